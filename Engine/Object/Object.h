// UObject: the base of every reflected engine and game object, with name, class, outer and lifetime.
#pragma once

#include "Engine/Core/Math.h"

class UClass;
class UWorld;
template <typename T> class FClassBuilder;

// Declares the reflection members of a class: place first in the class body.
#define TALMO_CLASS(ThisClass, SuperClass)                              \
public:                                                                 \
    using Super = SuperClass;                                           \
    static UClass* StaticClass();                                       \
    UClass* GetClass() const override { return StaticClass(); }         \
    template <typename TBuilder>                                        \
    static void DescribeClass(TBuilder& B);                             \
                                                                        \
public:

// Opens the reflection block of a class, written after the class in its header.
#define TALMO_REFLECT(ThisClass) \
    template <typename TBuilder> \
    void ThisClass::DescribeClass(TBuilder& B)

// Registers one member as a reflected property inside a reflection block.
#define TALMO_PROPERTY(Member, Flags) B.template Property<&TBuilder::Type::Member>(#Member, Flags)

// Registers a class with no reflected members.
#define TALMO_REFLECT_EMPTY(ThisClass) \
    TALMO_REFLECT(ThisClass) {}

class UObject
{
public:
    UObject();
    virtual ~UObject();
    UObject(const UObject&) = delete;
    UObject& operator=(const UObject&) = delete;

    static UClass* StaticClass();
    virtual UClass* GetClass() const { return StaticClass(); }
    template <typename TBuilder>
    static void DescribeClass(TBuilder&) {}

    FName GetFName() const { return Name; }
    FString GetName() const { return Name.ToString(); }
    UObject* GetOuter() const { return Outer; }
    // The world this object lives in, through its outers; null for assets and free objects.
    virtual UWorld* GetWorld() const;
    bool IsA(const UClass* Class) const;
    template <typename T> bool IsA() const { return IsA(T::StaticClass()); }

    // Marked for destruction: weak pointers no longer resolve to it, and it is deleted at the end of the frame.
    bool IsPendingKill() const { return PendingKill; }
    void MarkAsGarbage();
    uint32 GetUniqueID() const { return InternalIndex; }

    // Calls a reflected function that takes no parameters; false when there is none by that name.
    bool CallFunctionByName(FName FunctionName);

protected:
    FName Name;

private:
    friend class FObjectRegistry;
    template <typename T> friend class TWeakObjectPtr;
    UObject* Outer = nullptr;
    UClass* ConstructedClass = nullptr;
    int32 InternalIndex = -1;
    uint32 SerialNumber = 0;
    bool PendingKill = false;
};

// True for a live object: not null and not marked for destruction.
inline bool IsValid(const UObject* Object) { return Object && !Object->IsPendingKill(); }

template <typename To>
To* Cast(UObject* From)
{
    return From && From->IsA(To::StaticClass()) ? static_cast<To*>(From) : nullptr;
}

template <typename To>
const To* Cast(const UObject* From)
{
    return From && From->IsA(To::StaticClass()) ? static_cast<const To*>(From) : nullptr;
}

template <typename To>
To* CastChecked(UObject* From) { return static_cast<To*>(From); }

// Creates an object of Class (a subclass of T) inside Outer; constructors may read their outer and name.
UObject* NewObjectOfClass(UObject* Outer, UClass* Class, FName Name);

template <typename T>
T* NewObject(UObject* Outer = nullptr, UClass* Class = nullptr, FName Name = NAME_None)
{
    return static_cast<T*>(NewObjectOfClass(Outer, Class ? Class : T::StaticClass(), Name));
}

// Deletes every object marked as garbage and clears the reflected references that pointed at them.
void CollectGarbage();
// Changes each time an object is marked as garbage and each time garbage is deleted (the references to it cleared):
// while it reads the same, no object's IsPendingKill changed and no reflected reference was cleared.
uint64 GetGarbageEpoch();

// Every live object, in creation order (for reference clearing and tests).
void ForEachObject(const TFunction<void(UObject*)>& Visit);

// A reference that resolves to null once its object is destroyed, and tells that case from "never set".
template <typename T>
class TWeakObjectPtr
{
public:
    TWeakObjectPtr() = default;
    TWeakObjectPtr(std::nullptr_t) {}
    TWeakObjectPtr(const T* Object) { Set(Object); }
    TWeakObjectPtr& operator=(const T* Object) { Set(Object); return *this; }
    TWeakObjectPtr& operator=(std::nullptr_t) { Index = -1; Serial = 0; return *this; }

    T* Get() const;
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool IsValid() const { return Get() != nullptr; }
    // Was set to an object that no longer lives.
    bool IsStale() const { return Index >= 0 && Get() == nullptr; }
    void Reset() { Index = -1; Serial = 0; }
    bool operator==(const TWeakObjectPtr& O) const { return Index == O.Index && Serial == O.Serial; }
    bool operator==(const T* O) const { return Get() == O; }

private:
    // Objects derive from UObject alone, so the pointer is the UObject's own; T may be incomplete here.
    void Set(const T* Typed)
    {
        if (const UObject* Object = reinterpret_cast<const UObject*>(Typed))
        {
            Index = Object->InternalIndex;
            Serial = Object->SerialNumber;
        }
        else
        {
            Index = -1;
            Serial = 0;
        }
    }
    int32 Index = -1;
    uint32 Serial = 0;
};

namespace ObjectRegistry
{
// The object in slot Index when its serial number still matches, else null.
UObject* Resolve(int32 Index, uint32 Serial);
}  // namespace ObjectRegistry

template <typename T>
T* TWeakObjectPtr<T>::Get() const
{
    return reinterpret_cast<T*>(ObjectRegistry::Resolve(Index, Serial));
}

// Reflection: classes, structures, enumerations and their properties and functions, found by path.
#pragma once

#include "Engine/Object/Object.h"

#include <type_traits>

class UEnum;
class UScriptStruct;

// Property specifiers.
enum EPropertyFlags : uint32
{
    CPF_None = 0,
    CPF_EditAnywhere = 1u << 0,
    CPF_VisibleAnywhere = 1u << 1,
    CPF_BlueprintReadWrite = 1u << 2,
    CPF_BlueprintReadOnly = 1u << 3,
    CPF_Config = 1u << 4,
    CPF_Transient = 1u << 5,
};

enum class EPropertyKind : uint8
{
    Bool, Int32, Float, Double, String, Name, Vector, Vector2D, Vector4, Rotator, Transform,
    LinearColor, Color, Enum, Struct, Array, Object, WeakObject, Class,
};

// One reflected field of a class or structure (or the element of an array property).
struct FProperty
{
    FName Name;
    EPropertyKind Kind = EPropertyKind::Bool;
    uint32 Flags = CPF_None;
    void* (*Access)(void* Container) = nullptr;  // address of the value inside its container
    UEnum* Enum = nullptr;                       // Enum
    UScriptStruct* Struct = nullptr;             // Struct
    // Object, WeakObject, Class: the pointee's base class. Resolved on first use, because two classes may
    // point at each other (a vehicle's driver, the player's vehicle) while they are being registered.
    UClass* (*ResolvePropertyClass)() = nullptr;
    std::unique_ptr<FProperty> Inner;            // Array: the element
    // Array operations on the address of the array value.
    int32 (*ArrayNum)(const void* Array) = nullptr;
    void (*ArraySetNum)(void* Array, int32 N) = nullptr;
    void* (*ArrayElement)(void* Array, int32 Index) = nullptr;

    bool HasAnyFlags(uint32 F) const { return (Flags & F) != 0; }
    UClass* GetPropertyClass() const { return ResolvePropertyClass ? ResolvePropertyClass() : nullptr; }
    void* ValuePtr(void* Container) const { return Access(Container); }
    template <typename T> T* ValuePtrAs(void* Container) const { return static_cast<T*>(Access(Container)); }
};

// A reflected function. Params are the arguments in order; Invoke receives their addresses.
struct FFunction
{
    FName Name;
    TArray<FName> ParamNames;
    TArray<EPropertyKind> ParamKinds;
    void (*Invoke)(UObject* Self, void** Args) = nullptr;
};

// Common part of classes and structures: an ordered list of properties.
class UStruct : public UObject
{
public:
    const TArray<FProperty*>& GetOwnProperties() const { return OwnProperties; }
    // Own and inherited properties, base first (built once, on first use).
    const TArray<FProperty*>& GetAllProperties() const;
    FProperty* FindPropertyByName(FName PropName) const;
    UStruct* GetSuperStruct() const { return SuperStruct; }
    const FString& GetPackage() const { return Package; }
    // "/Script/Package.Name".
    FString GetPathName() const { return Package + "." + GetName(); }

    FProperty* AddProperty(std::unique_ptr<FProperty> P);

protected:
    TArray<FProperty*> OwnProperties;
    mutable TArray<FProperty*> AllProperties;
    mutable bool AllPropertiesBuilt = false;
    std::vector<std::unique_ptr<FProperty>> PropertyStorage;
    UStruct* SuperStruct = nullptr;
    FString Package;
    friend class UClass;
    friend class UScriptStruct;
};

class UClass : public UStruct
{
public:
    static UClass* StaticClass();
    UClass* GetClass() const override { return StaticClass(); }

    // Name without the A/U prefix, as the engine names it ("TalmoPlayer").
    UClass* GetSuperClass() const { return static_cast<UClass*>(SuperStruct); }
    bool IsChildOf(const UClass* Other) const;
    template <typename T> bool IsChildOf() const { return IsChildOf(T::StaticClass()); }
    // The C++ name with its prefix ("ATalmoPlayer").
    const FString& GetCppName() const { return CppName; }
    // Configuration file name ("Game", "Engine") whose section holds the class's Config properties; empty for none.
    const FString& GetConfigName() const { return ConfigName; }
    bool CanCreate() const { return Factory != nullptr; }
    UObject* CreateInstance() const { return Factory ? Factory() : nullptr; }

    const TArray<FFunction>& GetOwnFunctions() const { return Functions; }
    const FFunction* FindFunctionByName(FName FuncName) const;

    // Finds a class by "/Script/Package.Name"; null when none is registered there.
    static UClass* FindByPath(const FString& Path);
    // Finds a class by its engine name ("TalmoPlayer") or C++ name ("ATalmoPlayer") in any package.
    static UClass* FindByName(const FString& Name);
    static const TArray<UClass*>& GetAllClasses();

    // Used by the registration macros.
    static UClass* Create(const char* CppName, const char* Package, UClass* Super, UObject* (*Factory)());
    void SetConfigName(const char* Name) { ConfigName = Name; }
    void AddFunction(FFunction F) { Functions.Add(std::move(F)); }

private:
    FString CppName;
    FString ConfigName;
    UObject* (*Factory)() = nullptr;
    TArray<FFunction> Functions;
};

class UScriptStruct : public UStruct
{
public:
    static UClass* StaticClass();
    UClass* GetClass() const override { return StaticClass(); }
    int32 GetSize() const { return Size; }
    static UScriptStruct* FindByPath(const FString& Path);
    static UScriptStruct* Create(const char* CppName, const char* Package, int32 Size);

private:
    int32 Size = 0;
};

class UEnum : public UObject
{
public:
    static UClass* StaticClass();
    UClass* GetClass() const override { return StaticClass(); }
    int32 NumEnums() const { return Names.Num(); }
    FName GetNameByIndex(int32 I) const { return Names[I]; }
    int64 GetValueByIndex(int32 I) const { return Values[I]; }
    // Name of a value, or none.
    FName GetNameByValue(int64 V) const;
    // Value of a name (case-insensitive, with or without "EName::"), or INDEX_NONE.
    int64 GetValueByName(FName N) const;
    FString GetPathName() const { return Package + "." + GetName(); }
    static UEnum* FindByPath(const FString& Path);
    // "A, B = 3, C" as written in the enumeration's declaration.
    static UEnum* Create(const char* CppName, const char* Package, const char* Declaration);

private:
    TArray<FName> Names;
    TArray<int64> Values;
    FString Package;
};

template <typename T> UEnum* StaticEnum();

// Declares a reflected, scoped enumeration with an 8-bit underlying type; IMPLEMENT_ENUM registers it.
#define TALMO_ENUM(EnumName, ...)                                 \
    enum class EnumName : uint8 { __VA_ARGS__ };                  \
    inline constexpr const char* EnumName##_Declaration = #__VA_ARGS__; \
    template <> UEnum* StaticEnum<EnumName>();

#define IMPLEMENT_ENUM(EnumName)                                                                        \
    template <> UEnum* StaticEnum<EnumName>()                                                           \
    {                                                                                                   \
        static UEnum* E = UEnum::Create(#EnumName, TALMO_MODULE_PACKAGE, EnumName##_Declaration);        \
        return E;                                                                                       \
    }                                                                                                   \
    static UEnum* const EnumName##_AutoRegister = StaticEnum<EnumName>();

// Declares the reflection members of a structure: place first in the structure body.
#define TALMO_STRUCT(ThisStruct)          \
public:                                   \
    static UScriptStruct* StaticStruct(); \
    template <typename TBuilder>          \
    static void DescribeClass(TBuilder& B);

// --- property type traits ------------------------------------------------------------------

template <typename T> struct TIsTArray : std::false_type {};
template <typename T> struct TIsTArray<TArray<T>> : std::true_type { using Element = T; };
template <typename T> struct TIsWeakPtr : std::false_type {};
template <typename T> struct TIsWeakPtr<TWeakObjectPtr<T>> : std::true_type { using Pointee = T; };
template <typename T> concept CHasStaticStruct = requires { T::StaticStruct(); };

template <typename T>
void DescribePropertyType(FProperty& P)
{
    if constexpr (std::is_same_v<T, bool>) P.Kind = EPropertyKind::Bool;
    else if constexpr (std::is_same_v<T, int32>) P.Kind = EPropertyKind::Int32;
    else if constexpr (std::is_same_v<T, float>) P.Kind = EPropertyKind::Float;
    else if constexpr (std::is_same_v<T, double>) P.Kind = EPropertyKind::Double;
    else if constexpr (std::is_same_v<T, FString>) P.Kind = EPropertyKind::String;
    else if constexpr (std::is_same_v<T, FName>) P.Kind = EPropertyKind::Name;
    else if constexpr (std::is_same_v<T, FVector>) P.Kind = EPropertyKind::Vector;
    else if constexpr (std::is_same_v<T, FVector2D>) P.Kind = EPropertyKind::Vector2D;
    else if constexpr (std::is_same_v<T, FVector4>) P.Kind = EPropertyKind::Vector4;
    else if constexpr (std::is_same_v<T, FRotator>) P.Kind = EPropertyKind::Rotator;
    else if constexpr (std::is_same_v<T, FTransform>) P.Kind = EPropertyKind::Transform;
    else if constexpr (std::is_same_v<T, FLinearColor>) P.Kind = EPropertyKind::LinearColor;
    else if constexpr (std::is_same_v<T, FColor>) P.Kind = EPropertyKind::Color;
    else if constexpr (std::is_same_v<T, UClass*>) { P.Kind = EPropertyKind::Class; P.ResolvePropertyClass = &UObject::StaticClass; }
    else if constexpr (std::is_enum_v<T>) { P.Kind = EPropertyKind::Enum; P.Enum = StaticEnum<T>(); }
    else if constexpr (CHasStaticStruct<T>) { P.Kind = EPropertyKind::Struct; P.Struct = T::StaticStruct(); }
    else if constexpr (std::is_pointer_v<T>)
    {
        P.Kind = EPropertyKind::Object;
        P.ResolvePropertyClass = &std::remove_cv_t<std::remove_pointer_t<T>>::StaticClass;
    }
    else if constexpr (TIsWeakPtr<T>::value)
    {
        P.Kind = EPropertyKind::WeakObject;
        P.ResolvePropertyClass = &TIsWeakPtr<T>::Pointee::StaticClass;
    }
    else if constexpr (TIsTArray<T>::value)
    {
        using E = typename TIsTArray<T>::Element;
        P.Kind = EPropertyKind::Array;
        P.Inner = std::make_unique<FProperty>();
        P.Inner->Name = P.Name;
        DescribePropertyType<E>(*P.Inner);
        P.ArrayNum = [](const void* A) { return static_cast<const T*>(A)->Num(); };
        P.ArraySetNum = [](void* A, int32 N) { static_cast<T*>(A)->SetNum(N); };
        P.ArrayElement = [](void* A, int32 I) -> void* { return &(*static_cast<T*>(A))[I]; };
    }
    else
    {
        static_assert(sizeof(T) == 0, "type cannot be a reflected property");
    }
}

template <typename C, typename M> M MemberTypeOf(M C::*);

// Collects the reflected members of class or structure T.
template <typename T>
class FClassBuilder
{
public:
    using Type = T;
    explicit FClassBuilder(UStruct* InTarget) : Target(InTarget) {}

    template <auto Member>
    FProperty* Property(const char* Name, uint32 Flags)
    {
        using M = decltype(MemberTypeOf(Member));
        auto P = std::make_unique<FProperty>();
        P->Name = FName(Name);
        P->Flags = Flags;
        P->Access = [](void* Container) -> void* { return &(static_cast<T*>(Container)->*Member); };
        DescribePropertyType<M>(*P);
        return Target->AddProperty(std::move(P));
    }

    // Names the configuration file whose section of this class holds its Config properties.
    void Config(const char* FileName) { static_cast<UClass*>(Target)->SetConfigName(FileName); }

    // Registers a member function returning nothing; parameters are named in order.
    template <auto Fn>
    void Function(const char* Name, std::initializer_list<const char*> ParamNames = {})
    {
        FFunction F;
        F.Name = FName(Name);
        for (const char* N : ParamNames) F.ParamNames.Add(FName(N));
        TInvoker<Fn>::Kinds(F.ParamKinds);
        F.Invoke = &TInvoker<Fn>::Invoke;
        static_cast<UClass*>(Target)->AddFunction(std::move(F));
    }

private:
    template <auto Fn, typename = decltype(Fn)> struct TInvoker;
    template <auto Fn, typename C, typename... A>
    struct TInvoker<Fn, void (C::*)(A...)>
    {
        static void Invoke(UObject* Self, void** Args) { Call(Self, Args, std::index_sequence_for<A...>{}); }
        template <size_t... I>
        static void Call(UObject* Self, void** Args, std::index_sequence<I...>)
        {
            (static_cast<C*>(Self)->*Fn)(*static_cast<std::remove_reference_t<A>*>(Args[I])...);
        }
        static void Kinds(TArray<EPropertyKind>& Out)
        {
            (Out.Add(KindOf<std::remove_cvref_t<A>>()), ...);
        }
    };

    template <typename P>
    static EPropertyKind KindOf()
    {
        FProperty Probe;
        DescribePropertyType<P>(Probe);
        return Probe.Kind;
    }

    UStruct* Target;
};

// --- registration -------------------------------------------------------------------------

template <typename T>
UObject* MakeObjectFactory()
{
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) return new T();
    else return nullptr;
}

template <typename T>
UClass* RegisterClass(const char* CppName, const char* Package)
{
    UClass* Super = nullptr;
    if constexpr (!std::is_same_v<T, UObject>) Super = T::Super::StaticClass();
    constexpr bool Creatable = std::is_default_constructible_v<T> && !std::is_abstract_v<T>;
    UClass* C = UClass::Create(CppName, Package, Super, Creatable ? &MakeObjectFactory<T> : nullptr);
    FClassBuilder<T> Builder(C);
    T::DescribeClass(Builder);
    return C;
}

// Defines StaticClass and registers the class at start-up; write once in the class's source file.
#define IMPLEMENT_CLASS(ThisClass)                                                        \
    UClass* ThisClass::StaticClass()                                                      \
    {                                                                                     \
        static UClass* C = RegisterClass<ThisClass>(#ThisClass, TALMO_MODULE_PACKAGE);     \
        return C;                                                                         \
    }                                                                                     \
    static UClass* const ThisClass##_AutoRegister = ThisClass::StaticClass();

#define IMPLEMENT_STRUCT(ThisStruct)                                                                   \
    UScriptStruct* ThisStruct::StaticStruct()                                                          \
    {                                                                                                  \
        static UScriptStruct* S = [] {                                                                 \
            UScriptStruct* R = UScriptStruct::Create(#ThisStruct, TALMO_MODULE_PACKAGE, sizeof(ThisStruct)); \
            FClassBuilder<ThisStruct> Builder(R);                                                      \
            ThisStruct::DescribeClass(Builder);                                                        \
            return R;                                                                                  \
        }();                                                                                           \
        return S;                                                                                      \
    }                                                                                                  \
    static UScriptStruct* const ThisStruct##_AutoRegister = ThisStruct::StaticStruct();

// The object registry: slots for weak pointers, construction context, garbage collection.
#include "Engine/Object/Object.h"

#include "Engine/Object/Class.h"
#include "Engine/Platform/Config.h"

#include <unordered_set>

namespace
{
// Tracks each UObject in a slot table, creates objects by class and deletes those marked as
// garbage. The UObject constructor and destructor take and release a slot; its index and serial
// number are what a weak pointer stores and Resolve checks. NewObjectOfClass hands outer, name and
// class to the constructor through a stack of contexts, since a factory takes no arguments.
// MarkAsGarbage only queues an object; CollectGarbage later nulls the reflected references to it
// and deletes it. All of this shares one state without locks, so calls must not overlap between
// threads.
struct FSlot
{
    UObject* Object = nullptr;
    uint32 Serial = 0;
};

struct FConstructContext
{
    UObject* Outer = nullptr;
    FName Name;
    UClass* Class = nullptr;
    bool Consumed = false;
};

struct FRegistryState
{
    std::vector<FSlot> Slots;
    std::vector<int32> FreeSlots;
    // A stack, because a constructor may itself call NewObjectOfClass.
    std::vector<FConstructContext> Contexts;
    std::vector<UObject*> Garbage;
    uint64 GarbageEpoch = 0;   // see GetGarbageEpoch
    // Starts at 1, leaving 0 to cleared slots and unset weak pointers.
    uint32 NextSerial = 1;
    std::unordered_map<const UClass*, int32> NameCounters;

    static FRegistryState& Get()
    {
        static FRegistryState* S = new FRegistryState();  // never destroyed: objects may outlive static teardown
        return *S;
    }
};
}  // namespace

class FObjectRegistry
{
public:
    static void Add(UObject* O)
    {
        FRegistryState& R = FRegistryState::Get();
        int32 Index;
        if (!R.FreeSlots.empty())
        {
            Index = R.FreeSlots.back();
            R.FreeSlots.pop_back();
        }
        else
        {
            Index = static_cast<int32>(R.Slots.size());
            R.Slots.push_back({});
        }
        // A reused slot gets a new serial: if the object with serial 9 in slot 5 dies and one with
        // serial 12 moves in, a weak pointer holding (5, 9) resolves to null.
        R.Slots[static_cast<size_t>(Index)] = {O, R.NextSerial++};
        O->InternalIndex = Index;
        O->SerialNumber = R.Slots[static_cast<size_t>(Index)].Serial;
        if (!R.Contexts.empty() && !R.Contexts.back().Consumed)
        {
            FConstructContext& C = R.Contexts.back();
            // The UObject base is built first, so the requested object takes the context before
            // derived constructors run. Marking it consumed keeps objects they create with plain
            // new from taking the same outer and name.
            C.Consumed = true;
            O->Outer = C.Outer;
            O->Name = C.Name;
            O->ConstructedClass = C.Class;
        }
    }

    static void Remove(UObject* O)
    {
        FRegistryState& R = FRegistryState::Get();
        if (O->InternalIndex < 0) return;
        R.Slots[static_cast<size_t>(O->InternalIndex)] = {};
        R.FreeSlots.push_back(O->InternalIndex);
        O->InternalIndex = -1;
    }

};

UObject::UObject() { FObjectRegistry::Add(this); }

UObject::~UObject() { FObjectRegistry::Remove(this); }

UWorld* UObject::GetWorld() const { return Outer ? Outer->GetWorld() : nullptr; }

bool UObject::IsA(const UClass* Class) const
{
    const UClass* Mine = GetClass();
    return Mine && Mine->IsChildOf(Class);
}

void UObject::MarkAsGarbage()
{
    // Queuing an object twice would delete it twice.
    if (PendingKill) return;
    PendingKill = true;
    FRegistryState& R = FRegistryState::Get();
    R.Garbage.push_back(this);
    ++R.GarbageEpoch;
}

bool UObject::CallFunctionByName(FName FunctionName)
{
    for (const UClass* C = GetClass(); C; C = C->GetSuperClass())
    {
        if (const FFunction* F = C->FindFunctionByName(FunctionName))
        {
            // The nearest function of that name decides: if it takes parameters the call fails,
            // even when a parent has one without. This also makes the null argument array below
            // valid.
            if (!F->ParamKinds.IsEmpty()) return false;
            F->Invoke(this, nullptr);
            return true;
        }
    }
    return false;
}

UObject* NewObjectOfClass(UObject* Outer, UClass* Class, FName Name)
{
    if (!Class || !Class->CanCreate()) return nullptr;
    FRegistryState& R = FRegistryState::Get();
    if (Name.IsNone())
    {
        // Counts per exact class and never rewinds, so unnamed objects of class "TalmoPlayer"
        // become TalmoPlayer_0, TalmoPlayer_1 and so on.
        const int32 N = R.NameCounters[Class]++;
        Name = FName(FString::Printf("%s_%d", *Class->GetName(), N));
    }
    R.Contexts.push_back({Outer, Name, Class, false});
    UObject* O = Class->CreateInstance();
    R.Contexts.pop_back();
    // Config properties come from the class's ini section once the constructor has set the defaults.
    if (O && !Class->GetConfigName().IsEmpty()) FConfigCacheIni::Get().LoadConfigProperties(O);
    return O;
}

UObject* ObjectRegistry::Resolve(int32 Index, uint32 Serial)
{
    FRegistryState& R = FRegistryState::Get();
    if (Index < 0 || static_cast<size_t>(Index) >= R.Slots.size()) return nullptr;
    const FSlot& S = R.Slots[static_cast<size_t>(Index)];
    // The pending-kill test makes weak pointers fail as soon as an object is marked, before it is
    // deleted.
    if (S.Serial != Serial || !S.Object || S.Object->IsPendingKill()) return nullptr;
    return S.Object;
}

void ForEachObject(const TFunction<void(UObject*)>& Visit)
{
    FRegistryState& R = FRegistryState::Get();
    // Indexes and rereads the size because Visit may create objects, which can reallocate Slots.
    // Objects marked but not yet deleted are visited too.
    for (size_t i = 0; i < R.Slots.size(); ++i)
        if (UObject* O = R.Slots[i].Object) Visit(O);
}

namespace
{
// Nulls every reflected object reference inside Container (described by Props) that points into Dead.
void ClearReferences(void* Container, const TArray<FProperty*>& Props, const std::unordered_set<UObject*>& Dead);

// Weak pointers need no clearing, since they check the serial on each read. Array elements are
// nulled in place, so the array keeps its length.
void ClearValue(void* Value, const FProperty& P, const std::unordered_set<UObject*>& Dead)
{
    switch (P.Kind)
    {
    case EPropertyKind::Object:
    {
        UObject*& Ref = *static_cast<UObject**>(Value);
        if (Ref && Dead.count(Ref)) Ref = nullptr;
        break;
    }
    case EPropertyKind::Struct:
        if (P.Struct) ClearReferences(Value, P.Struct->GetAllProperties(), Dead);
        break;
    case EPropertyKind::Array:
    {
        const EPropertyKind K = P.Inner->Kind;
        if (K != EPropertyKind::Object && K != EPropertyKind::Struct) break;
        const int32 N = P.ArrayNum(Value);
        for (int32 i = 0; i < N; ++i) ClearValue(P.ArrayElement(Value, i), *P.Inner, Dead);
        break;
    }
    default:
        break;
    }
}

void ClearReferences(void* Container, const TArray<FProperty*>& Props, const std::unordered_set<UObject*>& Dead)
{
    for (const FProperty* P : Props) ClearValue(P->ValuePtr(Container), *P, Dead);
}
}  // namespace

// Raw pointers not registered as properties are left untouched, so their holders must drop them
// before this runs.
void CollectGarbage()
{
    FRegistryState& R = FRegistryState::Get();
    while (!R.Garbage.empty())
    {
        std::vector<UObject*> Batch;
        // Destructors may mark more objects; the swap sends those to a fresh queue, handled by the
        // next round of the loop.
        Batch.swap(R.Garbage);
        const std::unordered_set<UObject*> Dead(Batch.begin(), Batch.end());
        for (size_t i = 0; i < R.Slots.size(); ++i)
        {
            UObject* O = R.Slots[i].Object;
            if (!O || Dead.count(O)) continue;
            const UClass* C = O->GetClass();
            // The accessors cast this address straight to the derived type, so UObject must sit at
            // the very start of each object.
            if (C && C != UClass::StaticClass()) ClearReferences(O, C->GetAllProperties(), Dead);
        }
        // The last marked goes first: if A is marked before B, A still exists while B's destructor
        // runs.
        for (auto It = Batch.rbegin(); It != Batch.rend(); ++It) delete *It;
        ++R.GarbageEpoch;
    }
}

uint64 GetGarbageEpoch() { return FRegistryState::Get().GarbageEpoch; }

// Class, structure and enumeration registries.
#include "Engine/Object/Class.h"

#include <cctype>

namespace
{
// Builds and looks up the run-time descriptions of classes, structures and enumerations. The
// Create functions allocate a descriptor, name it and enter it in one shared registry, which the
// Find functions search; path keys are lower-cased on both sides, so lookups ignore case.
// Registration macros run this code during static initialisation, in no fixed order between source
// files, so the registry is made on first use and never freed. A class's parent is registered
// before it, and its properties and functions are added after Create returns.
struct FTypeRegistry
{
    TArray<UClass*> Classes;
    std::unordered_map<std::string, UClass*> ClassesByPath;  // lower-case path
    std::unordered_map<std::string, UScriptStruct*> StructsByPath;
    std::unordered_map<std::string, UEnum*> EnumsByPath;

    static FTypeRegistry& Get()
    {
        static FTypeRegistry* R = new FTypeRegistry();
        return *R;
    }
};

std::string LowerKey(const FString& S) { return S.ToLower().Std(); }

// "ATalmoPlayer" -> "TalmoPlayer": engine names drop the one-letter prefix.
FString EngineName(const char* CppName)
{
    const FString N(CppName);
    // The second letter must be a capital too, so "Actor" keeps its A while "AActor" becomes
    // "Actor".
    if (N.Len() > 1 && (N[0] == 'A' || N[0] == 'U' || N[0] == 'F' || N[0] == 'E') && std::isupper(static_cast<unsigned char>(N[1])))
        return N.Mid(1);
    return N;
}
}  // namespace

// UObject has no Super; it is registered by hand, as are the reflection types themselves.
UClass* UObject::StaticClass()
{
    // The null factory makes CanCreate false, so NewObjectOfClass returns null for this class.
    static UClass* C = UClass::Create("UObject", "/Script/CoreUObject", nullptr, nullptr);
    return C;
}

UClass* UClass::StaticClass()
{
    // Evaluating the parent argument registers UObject first, whichever StaticClass is called
    // first.
    static UClass* C = UClass::Create("UClass", "/Script/CoreUObject", UObject::StaticClass(), nullptr);
    return C;
}

UClass* UScriptStruct::StaticClass()
{
    static UClass* C = UClass::Create("UScriptStruct", "/Script/CoreUObject", UObject::StaticClass(), nullptr);
    return C;
}

UClass* UEnum::StaticClass()
{
    static UClass* C = UClass::Create("UEnum", "/Script/CoreUObject", UObject::StaticClass(), nullptr);
    return C;
}

// A child copies its parent's list once, so the parent's properties must all be added before the
// child's list is first asked for.
const TArray<FProperty*>& UStruct::GetAllProperties() const
{
    if (!AllPropertiesBuilt)
    {
        if (SuperStruct) AllProperties = SuperStruct->GetAllProperties();
        AllProperties.Append(OwnProperties);
        AllPropertiesBuilt = true;
    }
    return AllProperties;
}

// Searches from the most derived level upwards, so a property hides an inherited one of the same
// name; GetAllProperties lists both.
FProperty* UStruct::FindPropertyByName(FName PropName) const
{
    for (const UStruct* S = this; S; S = S->SuperStruct)
        for (FProperty* P : S->OwnProperties)
            if (P->Name == PropName) return P;
    return nullptr;
}

FProperty* UStruct::AddProperty(std::unique_ptr<FProperty> P)
{
    // Taken before the move empties P. PropertyStorage owns the property, and its address stays
    // valid when the vector grows because only the unique_ptrs move.
    FProperty* Raw = P.get();
    PropertyStorage.push_back(std::move(P));
    OwnProperties.Add(Raw);
    AllPropertiesBuilt = false;
    return Raw;
}

// A class counts as a child of itself; a null Other gives false.
bool UClass::IsChildOf(const UClass* Other) const
{
    for (const UClass* C = this; C; C = C->GetSuperClass())
        if (C == Other) return true;
    return false;
}

// Looks at this class alone; CallFunctionByName does the walk through the parents.
const FFunction* UClass::FindFunctionByName(FName FuncName) const
{
    for (const FFunction& F : Functions)
        if (F.Name == FuncName) return &F;
    return nullptr;
}

UClass* UClass::Create(const char* CppName, const char* Package, UClass* Super, UObject* (*Factory)())
{
    UClass* C = new UClass();
    C->Name = FName(EngineName(CppName));
    C->CppName = CppName;
    C->Package = Package;
    C->SuperStruct = Super;
    C->Factory = Factory;
    // Config files are inherited from the parent unless the class names its own.
    if (Super) C->ConfigName = Super->ConfigName;
    FTypeRegistry& R = FTypeRegistry::Get();
    R.Classes.Add(C);
    R.ClassesByPath[LowerKey(C->GetPathName())] = C;
    return C;
}

UClass* UClass::FindByPath(const FString& Path)
{
    FTypeRegistry& R = FTypeRegistry::Get();
    auto It = R.ClassesByPath.find(LowerKey(Path));
    return It == R.ClassesByPath.end() ? nullptr : It->second;
}

// Scans in registration order, so when two packages share a class name the one registered first
// wins; FindByPath tells them apart.
UClass* UClass::FindByName(const FString& Name)
{
    for (UClass* C : FTypeRegistry::Get().Classes)
        if (C->GetName().Equals(Name, ESearchCase::IgnoreCase) || C->CppName.Equals(Name, ESearchCase::IgnoreCase)) return C;
    return nullptr;
}

const TArray<UClass*>& UClass::GetAllClasses() { return FTypeRegistry::Get().Classes; }

UScriptStruct* UScriptStruct::Create(const char* CppName, const char* Package, int32 Size)
{
    UScriptStruct* S = new UScriptStruct();
    S->Name = FName(EngineName(CppName));
    S->Package = Package;
    S->Size = Size;
    FTypeRegistry::Get().StructsByPath[LowerKey(S->GetPathName())] = S;
    return S;
}

UScriptStruct* UScriptStruct::FindByPath(const FString& Path)
{
    FTypeRegistry& R = FTypeRegistry::Get();
    auto It = R.StructsByPath.find(LowerKey(Path));
    return It == R.StructsByPath.end() ? nullptr : It->second;
}

UEnum* UEnum::Create(const char* CppName, const char* Package, const char* Declaration)
{
    UEnum* E = new UEnum();
    // Unlike classes and structures, an enumeration keeps its whole C++ name, so its path must
    // include the E prefix.
    E->Name = FName(CppName);
    E->Package = Package;
    TArray<FString> Items;
    FString(Declaration).ParseIntoArray(Items, ",");
    // Value for the next item without an initialiser: "A, B = 3, C" gives A 0, B 3 and C 4.
    int64 Next = 0;
    for (const FString& Raw : Items)
    {
        const FString Item = Raw.TrimStartAndEnd();
        // A blank item, such as one after a trailing comma, uses up no value.
        if (Item.IsEmpty()) continue;
        const int32 Eq = Item.Find("=");
        FString Name = Item;
        if (Eq != INDEX_NONE)
        {
            Name = Item.Left(Eq).TrimStartAndEnd();
            // Base 0 lets strtoll read hexadecimal too, so "0x10" gives 16.
            Next = std::strtoll(*Item.Mid(Eq + 1).TrimStartAndEnd(), nullptr, 0);
        }
        E->Names.Add(FName(Name));
        E->Values.Add(Next++);
    }
    FTypeRegistry::Get().EnumsByPath[LowerKey(E->GetPathName())] = E;
    return E;
}

UEnum* UEnum::FindByPath(const FString& Path)
{
    FTypeRegistry& R = FTypeRegistry::Get();
    auto It = R.EnumsByPath.find(LowerKey(Path));
    return It == R.EnumsByPath.end() ? nullptr : It->second;
}

// When several names share a value, the one declared first is returned.
FName UEnum::GetNameByValue(int64 V) const
{
    for (int32 i = 0; i < Values.Num(); ++i)
        if (Values[i] == V) return Names[i];
    return NAME_None;
}

int64 UEnum::GetValueByName(FName N) const
{
    FString S = N.ToString();
    const int32 Colons = S.Find("::");
    // Skips both colons, so "EName::B" is looked up as "B", the form stored by Create.
    if (Colons != INDEX_NONE) S = S.Mid(Colons + 2);
    const FName Short(S);
    for (int32 i = 0; i < Names.Num(); ++i)
        if (Names[i] == Short) return Values[i];
    return INDEX_NONE;
}

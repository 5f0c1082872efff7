// Enhanced Input assets, their loaders, the component and the local player's subsystem.
#include "Engine/Input/EnhancedInput.h"

#include "Engine/Content/Asset.h"
#include "Engine/Object/Class.h"
#include "Engine/Platform/FileHelper.h"
#include "Engine/Platform/Json.h"

// Turns JSON text into input action and mapping context objects, and keeps a player's active
// contexts in priority order. Two file loaders are registered during static initialisation; each
// reads a file and hands its text to the matching parser, which checks everything before it
// creates an object and otherwise returns null with a message. Parsing a context also loads the
// actions it refers to. The subsystem keeps its list of contexts apart from its per-action states,
// so changing one does not touch the other.
IMPLEMENT_ENUM(EInputActionValueType)
IMPLEMENT_CLASS(UInputAction)
IMPLEMENT_CLASS(UInputMappingContext)
IMPLEMENT_CLASS(UEnhancedInputComponent)
IMPLEMENT_CLASS(UEnhancedInputLocalPlayerSubsystem)
IMPLEMENT_CLASS(ULocalPlayer)

FEnhancedActionKeyMapping& UInputMappingContext::MapKey(const UInputAction* Action, const FKey& Key)
{
    // The new mapping has no modifiers; the caller adds them through the returned reference. Use
    // it before mapping another key, since growing the array may move its elements.
    FEnhancedActionKeyMapping& M = Mappings.Emplace_GetRef();
    M.Action = Action;
    M.Key = Key;
    return M;
}

// --- asset files ---------------------------------------------------------------------------

namespace
{
bool ParseObject(const FString& Text, const FString& FileName, TSharedPtr<FJsonObject>& Out, FString& OutError)
{
    FString JsonError;
    // Success also requires an object in Out, so callers can dereference it without a check of
    // their own.
    if (!FJsonSerializer::Deserialize(Text, Out, &JsonError) || !Out)
    {
        OutError = FileName + ": " + JsonError;
        return false;
    }
    return true;
}

// Ignores case and leaves Out untouched when the name is unknown, so the result must be tested
// before Out is read.
bool ParseModifier(const FString& Name, EInputModifier& Out)
{
    static const std::pair<const char*, EInputModifier> Table[] = {
        {"Negate", EInputModifier::Negate},         {"SwizzleYXZ", EInputModifier::SwizzleYXZ},
        {"SwizzleZYX", EInputModifier::SwizzleZYX}, {"SwizzleXZY", EInputModifier::SwizzleXZY},
        {"SwizzleYZX", EInputModifier::SwizzleYZX}, {"SwizzleZXY", EInputModifier::SwizzleZXY},
    };
    for (const auto& [N, M] : Table)
        if (Name.Equals(N, ESearchCase::IgnoreCase))
        {
            Out = M;
            return true;
        }
    return false;
}

UObject* LoadInputActionFile(const FString& AssetPath, const FString& FilePath, FString& OutError)
{
    FString Text;
    if (!FFileHelper::LoadFileToString(Text, FilePath))
    {
        OutError = FilePath + ": cannot be read";
        return nullptr;
    }
    // The path is passed as the file name, so parse errors start with it just as the read error
    // above does.
    return ParseInputActionJson(Text, FilePath, OutError);
}

UObject* LoadMappingContextFile(const FString& AssetPath, const FString& FilePath, FString& OutError)
{
    FString Text;
    if (!FFileHelper::LoadFileToString(Text, FilePath))
    {
        OutError = FilePath + ": cannot be read";
        return nullptr;
    }
    return ParseInputMappingContextJson(Text, FilePath, OutError);
}

// The variable exists so that its initialiser runs; the lambda ties each asset class to its file
// suffix and loader.
const bool GInputLoadersRegistered = [] {
    RegisterAssetLoader(UInputAction::StaticClass(), ".ia.json", &LoadInputActionFile);
    RegisterAssetLoader(UInputMappingContext::StaticClass(), ".imc.json", &LoadMappingContextFile);
    return true;
}();
}  // namespace

UInputAction* ParseInputActionJson(const FString& Text, const FString& FileName, FString& OutError)
{
    TSharedPtr<FJsonObject> Root;
    if (!ParseObject(Text, FileName, Root, OutError)) return nullptr;
    EInputActionValueType Type = EInputActionValueType::Boolean;
    FString TypeName;
    // Presence is tested apart from type: a missing field keeps the Boolean default, while one of
    // the wrong type is an error.
    if (Root->HasField("valueType"))
    {
        if (!Root->TryGetStringField("valueType", TypeName))
        {
            OutError = FileName + ": valueType: must be a string";
            return nullptr;
        }
        const int64 V = StaticEnum<EInputActionValueType>()->GetValueByName(FName(TypeName));
        if (V == INDEX_NONE)
        {
            OutError = FileName + ": valueType: unknown value type \"" + TypeName + "\" (Boolean, Axis1D, Axis2D or Axis3D)";
            return nullptr;
        }
        Type = static_cast<EInputActionValueType>(V);
    }
    bool bConsume = true;
    if (Root->HasField("consumeInput") && !Root->TryGetBoolField("consumeInput", bConsume))
    {
        OutError = FileName + ": consumeInput: must be true or false";
        return nullptr;
    }
    // Created only after both fields have passed, so a broken file leaves no half-filled action.
    // bTriggerWhenPaused is not read from the file and keeps its class default.
    UInputAction* Action = NewObject<UInputAction>();
    Action->ValueType = Type;
    Action->bConsumeInput = bConsume;
    return Action;
}

UInputMappingContext* ParseInputMappingContextJson(const FString& Text, const FString& FileName, FString& OutError)
{
    TSharedPtr<FJsonObject> Root;
    if (!ParseObject(Text, FileName, Root, OutError)) return nullptr;
    const TArray<TSharedPtr<FJsonValue>>* List = nullptr;
    if (!Root->TryGetArrayField("mappings", List))
    {
        OutError = FileName + ": mappings: missing or not an array";
        return nullptr;
    }
    // Entries gather in a local array and reach a context only at the end, so one bad entry
    // rejects the whole file.
    TArray<FEnhancedActionKeyMapping> Mappings;
    for (int32 i = 0; i < List->Num(); ++i)
    {
        // A prefix for every message about this entry, such as "x.imc.json: mappings[2]", to which
        // the field name is added.
        const FString Where = FString::Printf("%s: mappings[%d]", *FileName, i);
        const TSharedPtr<FJsonObject>* Entry = nullptr;
        // The order matters: an empty slot, then a value that is not an object, then a null
        // object. The code below dereferences Entry relying on all three.
        if (!(*List)[i] || !(*List)[i]->TryGetObject(Entry) || !*Entry)
        {
            OutError = Where + ": must be an object";
            return nullptr;
        }
        FString ActionPath, KeyName;
        if (!(*Entry)->TryGetStringField("action", ActionPath))
        {
            OutError = Where + ".action: missing or not a string";
            return nullptr;
        }
        if (!(*Entry)->TryGetStringField("key", KeyName))
        {
            OutError = Where + ".key: missing or not a string";
            return nullptr;
        }
        FEnhancedActionKeyMapping M;
        // The key is checked before the action, so an unknown key is reported without loading an
        // asset.
        M.Key = EKeys::FromName(KeyName);
        if (!M.Key.IsValid())
        {
            OutError = Where + ".key: unknown key \"" + KeyName + "\"";
            return nullptr;
        }
        M.Action = LoadObject<UInputAction>(nullptr, ActionPath);
        if (!M.Action)
        {
            OutError = Where + ".action: no input action at \"" + ActionPath + "\"";
            return nullptr;
        }
        // Modifiers are optional; without the field the list stays empty.
        if ((*Entry)->HasField("modifiers"))
        {
            const TArray<TSharedPtr<FJsonValue>>* Mods = nullptr;
            if (!(*Entry)->TryGetArrayField("modifiers", Mods))
            {
                OutError = Where + ".modifiers: must be an array of names";
                return nullptr;
            }
            for (int32 m = 0; m < Mods->Num(); ++m)
            {
                FString ModName;
                EInputModifier Mod;
                // Mod has no value until ParseModifier succeeds, and the short-circuit keeps the
                // failing cases from reaching the Add below.
                if (!(*Mods)[m] || !(*Mods)[m]->TryGetString(ModName) || !ParseModifier(ModName, Mod))
                {
                    // The string from AsString is a temporary that lives until the end of this
                    // statement, long enough for Printf to read its characters.
                    OutError = FString::Printf("%s.modifiers[%d]: unknown modifier \"%s\" (Negate or Swizzle...)", *Where, m,
                                               (*Mods)[m] ? *(*Mods)[m]->AsString() : "");
                    return nullptr;
                }
                // File order and repeated names are kept as written.
                M.Modifiers.Add(Mod);
            }
        }
        Mappings.Add(std::move(M));
    }
    UInputMappingContext* Context = NewObject<UInputMappingContext>();
    Context->Mappings = std::move(Mappings);
    return Context;
}

// --- subsystem -----------------------------------------------------------------------------

void UEnhancedInputLocalPlayerSubsystem::AddMappingContext(const UInputMappingContext* Context, int32 Priority, const FModifyContextOptions&)
{
    if (!Context) return;
    // Removing the context first means adding it again changes its priority instead of listing it
    // twice. It also goes behind others of equal priority, even if it stood before them.
    Contexts.RemoveAll([Context](const FActiveContext& C) { return C.Context == Context; });
    // Using >= steps past equal priorities, so earlier contexts stay ahead. Adding 3 to 5, 3, 3, 1
    // stops at index 3 and gives 5, 3, 3, 3, 1.
    int32 At = 0;
    while (At < Contexts.Num() && Contexts[At].Priority >= Priority) ++At;
    Contexts.Insert({Context, Priority}, At);
}

void UEnhancedInputLocalPlayerSubsystem::RemoveMappingContext(const UInputMappingContext* Context, const FModifyContextOptions&)
{
    // Does nothing for a context that is not active. Action states stay as they are, including
    // that of an action which was actuated through this context.
    Contexts.RemoveAll([Context](const FActiveContext& C) { return C.Context == Context; });
}

void UEnhancedInputLocalPlayerSubsystem::ClearAllMappings() { Contexts.Reset(); }

bool UEnhancedInputLocalPlayerSubsystem::HasMappingContext(const UInputMappingContext* Context) const
{
    return Contexts.ContainsByPredicate([Context](const FActiveContext& C) { return C.Context == Context; });
}

FInputActionValue UEnhancedInputLocalPlayerSubsystem::GetActionValue(const UInputAction* Action) const
{
    for (const FActionState& S : ActionStates)
        if (S.Action == Action) return S.Value;
    // An action without a state gives a zero of its own type, and null gives a Boolean zero. No
    // state is added by asking.
    return FInputActionValue(Action ? Action->ValueType : EInputActionValueType::Boolean, FVector::ZeroVector);
}

// Action must not be null, since a new state reads its value type. Don't hold the reference across
// a call with another action: adding a state may move the existing ones.
UEnhancedInputLocalPlayerSubsystem::FActionState& UEnhancedInputLocalPlayerSubsystem::FindOrAddActionState(const UInputAction* Action)
{
    for (FActionState& S : ActionStates)
        if (S.Action == Action) return S;
    FActionState& S = ActionStates.Emplace_GetRef();
    S.Action = Action;
    S.Value = FInputActionValue(Action->ValueType, FVector::ZeroVector);
    return S;
}

// Made together with the player, so GetSubsystem can simply return the pointer without creating
// anything on demand.
ULocalPlayer::ULocalPlayer() { InputSubsystem = NewObject<UEnhancedInputLocalPlayerSubsystem>(this); }

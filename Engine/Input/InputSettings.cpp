// Reading the mapping lines of the input configuration.
#include "Engine/Input/InputSettings.h"

#include "Engine/Platform/FileHelper.h"
#include "Engine/Platform/Paths.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// Splits "(Name="X",Key=F,Scale=1.0)" into its fields; false when the parentheses are missing.
bool ParseStructFields(const FString& Text, TArray<std::pair<FString, FString>>& Out, FString& OutProblem)
{
    const FString T = Text.TrimStartAndEnd();
    // The length test comes first so that indexing is valid and a lone parenthesis cannot serve as
    // both ends. "()" passes and yields no fields.
    if (T.Len() < 2 || T[0] != '(' || T[T.Len() - 1] != ')')
    {
        OutProblem = "value must be written in parentheses";
        return false;
    }
    const std::string& S = T.Std();
    size_t i = 1;
    // End is the index of the closing parenthesis: "(Key=F)" has 7 characters, so End is 6 and
    // fields are read from 1 to 5.
    const size_t End = S.size() - 1;
    while (i < End)
    {
        while (i < End && (S[i] == ' ' || S[i] == ',')) ++i;
        if (i >= End) break;
        const size_t Eq = S.find('=', i);
        if (Eq == std::string::npos || Eq >= End)
        {
            OutProblem = "field without '=' at \"" + S.substr(i, End - i) + "\"";
            return false;
        }
        FString Name = FString(S.substr(i, Eq - i)).TrimStartAndEnd();
        i = Eq + 1;
        std::string Value;
        // A quoted value may hold commas: Name="A,B" gives A,B. The quote must follow the '='
        // directly; after a space it is taken as part of an unquoted value.
        if (i < End && S[i] == '"')
        {
            const size_t Close = S.find('"', i + 1);
            if (Close == std::string::npos || Close >= End)
            {
                OutProblem = "unclosed quote in field " + Name.Std();
                return false;
            }
            Value = S.substr(i + 1, Close - i - 1);
            i = Close + 1;
        }
        else
        {
            const size_t Comma = S.find(',', i);
            // An unquoted value ends at the next comma or at the closing parenthesis. In
            // "(Key=F,Scale=1.0)" the value starts at 5 and the comma is at 6, so it is "F", and
            // the next pass skips the comma.
            const size_t Stop = Comma == std::string::npos || Comma > End ? End : Comma;
            Value = S.substr(i, Stop - i);
            i = Stop;
        }
        Out.Add({Name, FString(Value).TrimStartAndEnd()});
    }
    return true;
}

// Any other text counts as false and reports no error.
bool ParseBool(const FString& V) { return V.Equals("True", ESearchCase::IgnoreCase) || V == "1"; }
}  // namespace

UInputSettings* UInputSettings::Get()
{
    // The initialiser runs once, on the first call. The object is never deleted, so the pointer
    // stays good until the program ends.
    static UInputSettings* Settings = [] {
        auto* S = new UInputSettings();
        TArray<FString> Errors;
        const FString Path = FPaths::Combine(FPaths::ProjectConfigDir(), "DefaultInput.ini");
        // A project without this file is no error here. The test keeps LoadFromFile from reporting
        // it.
        if (FPaths::FileExists(Path)) S->LoadFromFile(Path, Errors);
        for (const FString& E : Errors) std::fprintf(stderr, "Input settings: %s\n", *E);
        return S;
    }();
    return Settings;
}

bool UInputSettings::LoadFromFile(const FString& Path, TArray<FString>& OutErrors)
{
    FString Text;
    if (!FFileHelper::LoadFileToString(Text, Path))
    {
        // LoadFromString, which otherwise clears the old mappings, is not reached on this path.
        RemoveAllMappings();
        OutErrors.Add(Path + ": cannot be read");
        return false;
    }
    return LoadFromString(Text, Path, OutErrors);
}

bool UInputSettings::LoadFromString(const FString& Text, const FString& FileName, TArray<FString>& OutErrors)
{
    RemoveAllMappings();
    // The caller's array may already hold messages, so success is judged by whether it grew.
    const int32 ErrorsBefore = OutErrors.Num();
    TArray<FString> Lines;
    // Empty lines are kept, so that LineIndex + 1 is the line number in the file.
    Text.Replace("\r", "").ParseIntoArray(Lines, "\n", false);
    bool bInSection = false;
    for (int32 LineIndex = 0; LineIndex < Lines.Num(); ++LineIndex)
    {
        const FString Line = Lines[LineIndex].TrimStartAndEnd();
        const auto Fail = [&](const FString& Field, const FString& Problem) {
            OutErrors.Add(FString::Printf("%s:%d: %s: %s", *FileName, LineIndex + 1, *Field, *Problem));
        };
        if (Line.IsEmpty() || Line[0] == ';' || Line[0] == '#') continue;
        if (Line[0] == '[')
        {
            // Every header sets the flag anew, so another section ends the reading and a repeated
            // one resumes it.
            bInSection = Line.Equals("[/Script/Engine.InputSettings]", ESearchCase::IgnoreCase);
            continue;
        }
        if (!bInSection) continue;
        const int32 Eq = Line.Find("=");
        // Lines without '=', and keys other than the two below, are passed over without a message.
        if (Eq == INDEX_NONE) continue;
        FString Key = Line.Left(Eq).TrimStartAndEnd();
        // "+ActionMappings" and "ActionMappings" mean the same here: each line adds one mapping.
        if (Key.StartsWith("+")) Key = Key.Mid(1);
        const bool bAction = Key.Equals("ActionMappings", ESearchCase::IgnoreCase);
        const bool bAxis = Key.Equals("AxisMappings", ESearchCase::IgnoreCase);
        if (!bAction && !bAxis) continue;

        TArray<std::pair<FString, FString>> Fields;
        FString Problem;
        // Only the first '=' of the line splits key from value; those inside the parentheses reach
        // the parser untouched.
        if (!ParseStructFields(Line.Mid(Eq + 1), Fields, Problem))
        {
            Fail(Key, Problem);
            continue;
        }
        FName MappingName;
        FKey MappedKey;
        float Scale = 1.f;
        FInputActionKeyMapping Action;
        // A bad field sets this flag instead of leaving the loop, so one line can report both an
        // unknown key and a bad scale.
        bool bLineOk = true;
        for (const auto& [Name, Value] : Fields)
        {
            // Fields that match no branch are ignored, such as Scale in an action mapping. When a
            // field is repeated, the later value replaces the earlier.
            if (Name.Equals(bAction ? "ActionName" : "AxisName", ESearchCase::IgnoreCase))
                MappingName = FName(Value);
            else if (Name.Equals("Key", ESearchCase::IgnoreCase))
            {
                MappedKey = EKeys::FromName(Value);
                if (!MappedKey.IsValid())
                {
                    Fail("Key", "unknown key \"" + Value + "\"");
                    bLineOk = false;
                }
            }
            else if (bAxis && Name.Equals("Scale", ESearchCase::IgnoreCase))
            {
                char* EndPtr = nullptr;
                Scale = std::strtof(*Value, &EndPtr);
                // strtof stops at the first character it cannot use: for "1.0x" EndPtr is left at
                // the 'x'. Empty text leaves it at the terminator, which would look like success,
                // so that is tested separately.
                if (Value.IsEmpty() || *EndPtr != '\0')
                {
                    Fail("Scale", "not a number: \"" + Value + "\"");
                    bLineOk = false;
                }
            }
            else if (bAction && Name.Equals("bShift", ESearchCase::IgnoreCase)) Action.bShift = ParseBool(Value);
            else if (bAction && Name.Equals("bCtrl", ESearchCase::IgnoreCase)) Action.bCtrl = ParseBool(Value);
            else if (bAction && Name.Equals("bAlt", ESearchCase::IgnoreCase)) Action.bAlt = ParseBool(Value);
            else if (bAction && Name.Equals("bCmd", ESearchCase::IgnoreCase)) Action.bCmd = ParseBool(Value);
        }
        if (!bLineOk) continue;
        if (MappingName.IsNone())
        {
            Fail(bAction ? "ActionName" : "AxisName", "missing");
            continue;
        }
        // An unknown key was rejected above, so a key without a name here means that the line had
        // no Key field.
        if (MappedKey.GetFName().IsNone())
        {
            Fail("Key", "missing");
            continue;
        }
        if (bAction)
        {
            Action.ActionName = MappingName;
            Action.Key = MappedKey;
            ActionMappings.Add(Action);
        }
        else
        {
            // Scale is still 1 when the line did not give one.
            AxisMappings.Add({MappingName, MappedKey, Scale});
        }
    }
    // False does not mean that nothing was loaded: the good lines' mappings stay.
    return OutErrors.Num() == ErrorsBefore;
}

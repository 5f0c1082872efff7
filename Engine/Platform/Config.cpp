// Ini reading and the Config properties of reflected objects.
#include "Engine/Platform/Config.h"

#include "Engine/Object/Class.h"
#include "Engine/Platform/ConsoleVariables.h"
#include "Engine/Platform/FileHelper.h"
#include "Engine/Platform/Paths.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// "Game", "game", "DefaultGame.ini", ".../Config/DefaultGame.ini" -> "game".
FString FileKey(const FString& FileName)
{
    FString Name = FPaths::GetBaseFilename(FileName).ToLower();
    // The name is already lower case here, and 7 is the length of "default", so "DefaultGame" and
    // "game" meet under one key.
    if (Name.StartsWith("default")) Name = Name.Mid(7);
    return Name;
}

// Removes one outer pair only: quotes inside the value stay, and a lone quote mark is returned as
// it is because of the length test.
FString Unquote(const FString& V)
{
    if (V.Len() >= 2 && V[0] == '"' && V[V.Len() - 1] == '"') return V.Mid(1, V.Len() - 2);
    return V;
}

// Numbers are decimal text only; the whole value must be the number (a NUL inside it included).
bool ParseDouble(const FString& Text, double& Out)
{
    // T owns the characters that Body views, so it must live until the parse returns. "0.5f" is
    // passed on as its first 3 characters; a lone "f" keeps its length and is left for the parser
    // to judge.
    const FString T = Text.TrimStartAndEnd();
    // Ini files often write floats with a trailing "f" ("0.5f").
    const std::string_view Body(T.Std().data(), T.Std().size() - (T.Len() > 1 && T.EndsWith("f") ? 1 : 0));
    return ParseDecimalNumber(Body, Out);
}

// Accepts an optional sign and then digits only. The digits are checked by hand because strtol
// would skip leading blanks and stop quietly at trailing text, turning "12abc" into 12. Out is
// written only on success.
bool ParseInt(const FString& Text, int32& Out)
{
    const FString Trimmed = Text.TrimStartAndEnd();
    const std::string& T = Trimmed.Std();
    const size_t Sign = !T.empty() && (T[0] == '-' || T[0] == '+') ? 1 : 0;
    if (T.size() == Sign) return false;
    for (size_t i = Sign; i < T.size(); ++i)
        if (T[i] < '0' || T[i] > '9') return false;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number. The comparison below catches what fits a 64-bit long but not an int32,
    // such as 2147483648.
    errno = 0;
    const long V = std::strtol(T.c_str(), nullptr, 10);
    if (errno == ERANGE || V < INT32_MIN || V > INT32_MAX) return false;
    Out = static_cast<int32>(V);
    return true;
}

// Takes these eight words and nothing else: "2" fails here, although the console variables' own
// ParseBool reads it as true.
bool ParseBool(const FString& Text, bool& Out)
{
    const FString T = Text.TrimStartAndEnd().ToLower();
    if (T == "true" || T == "1" || T == "yes" || T == "on") { Out = true; return true; }
    if (T == "false" || T == "0" || T == "no" || T == "off") { Out = false; return true; }
    return false;
}

// Parses Text into the value at Address; empty Error on success, else what was expected.
FString SetScalar(const FProperty& P, void* Address, const FString& Text)
{
    // Address must point at a live value of the type P.Kind names. The parsed kinds go through a
    // local first, so a failed parse leaves the target as it was.
    switch (P.Kind)
    {
    case EPropertyKind::Bool:
    {
        bool V;
        if (!ParseBool(Text, V)) return "true or false";
        *static_cast<bool*>(Address) = V;
        return {};
    }
    case EPropertyKind::Int32:
    {
        int32 V;
        if (!ParseInt(Text, V)) return "a whole number";
        *static_cast<int32*>(Address) = V;
        return {};
    }
    case EPropertyKind::Float:
    {
        double V;
        if (!ParseDouble(Text, V)) return "a number";
        *static_cast<float*>(Address) = static_cast<float>(V);
        return {};
    }
    case EPropertyKind::Double:
    {
        double V;
        if (!ParseDouble(Text, V)) return "a number";
        *static_cast<double*>(Address) = V;
        return {};
    }
    // Strings take the text whole, without the trimming that the parsed kinds do, so blanks kept
    // by quotes in the file survive.
    case EPropertyKind::String: *static_cast<FString*>(Address) = Text; return {};
    case EPropertyKind::Name: *static_cast<FName*>(Address) = FName(Text); return {};
    case EPropertyKind::Enum:
    {
        // A property without an enumeration takes the same failure path as an unknown name. The
        // text is looked up as a name, not read as a number.
        const int64 V = P.Enum ? P.Enum->GetValueByName(FName(Text.TrimStartAndEnd())) : INDEX_NONE;
        if (V == INDEX_NONE) return FString("a name of ") + (P.Enum ? P.Enum->GetName() : FString("the enumeration"));
        *static_cast<uint8*>(Address) = static_cast<uint8>(V);
        return {};
    }
    // Arrays end up here too if passed directly; LoadConfigProperties takes them apart and calls
    // this for each element.
    default: return "a value of a type config files do not set";
    }
}

// Expected completes the sentence, so it has to be a noun phrase such as "a number": "Game.ini:12:
// [S] Speed=fast: expected a number; the default is kept".
void Report(const FString& File, int32 Line, const FString& Section, const FString& Key, const FString& Value, const FString& Expected)
{
    // The value is shown cut short and with control bytes escaped: it may be anything the file holds.
    std::fprintf(stderr, "%s:%d: [%s] %s=%s: expected %s; the default is kept\n", *File, Line, *Section, *EscapeForMessage(Key.Std()),
                 *EscapeForMessage(Value.Std()), *Expected);
}
}  // namespace

const FConfigCacheIni::FKey* FConfigCacheIni::FSection::Find(const FString& Key) const
{
    // A linear scan over an array rather than a map, which keeps the keys in file order. The key
    // found may have no values left.
    for (const FKey& K : Keys)
        if (K.Name.Equals(Key, ESearchCase::IgnoreCase)) return &K;
    return nullptr;
}

// The reference points into Keys, so it holds only until the next call that adds a key.
FConfigCacheIni::FKey& FConfigCacheIni::FSection::FindOrAdd(const FString& Key)
{
    for (FKey& K : Keys)
        if (K.Name.Equals(Key, ESearchCase::IgnoreCase)) return K;
    return Keys.Emplace_GetRef(FKey{Key, {}});
}

FConfigCacheIni& FConfigCacheIni::Get()
{
    // Built on the first call, so static initializers in other source files can use it whatever
    // order they run in.
    static FConfigCacheIni Instance;
    return Instance;
}

// Only the pointer is set here; the disk is not touched until a read reaches EnsureLoaded.
FConfigCacheIni* GConfig = &FConfigCacheIni::Get();

void FConfigCacheIni::LoadAll()
{
    Files.clear();
    bLoaded = true;
    for (const char* Name : {"Engine", "Game", "Input"})
    {
        const FString Path = FPaths::ProjectConfigDir() + "Default" + Name + ".ini";
        FString Text;
        if (!FFileHelper::LoadFileToString(Text, Path)) Text.Empty();  // a missing file is an empty one
        LoadFromString(Name, Text, Path);
    }
}

void FConfigCacheIni::LoadFromString(const FString& FileName, const FString& Text, const FString& DisplayPath)
{
    // Also marks the cache as loaded, so text supplied before the first read keeps LoadAll from
    // running and replacing it. Files not supplied then count as absent.
    bLoaded = true;
    FFile& File = Files[FileKey(FileName)];
    File = FFile{DisplayPath, {}};
    // Reports are remembered by line number, which means nothing once the text changes, so those
    // of this file are dropped and its unknown keys can be reported again.
    for (auto It = ReportedUnknownKeys.begin(); It != ReportedUnknownKeys.end();)
        It = It->first == DisplayPath.Std() ? ReportedUnknownKeys.erase(It) : std::next(It);
    FSection* Current = nullptr;
    TArray<FString> Lines;
    // Empty lines must stay in the array, since the line numbers in messages are the index plus
    // one.
    Text.ParseIntoArray(Lines, "\n", false);
    for (int32 i = 0; i < Lines.Num(); ++i)
    {
        const int32 LineNo = i + 1;
        const FString Line = Lines[i].TrimStartAndEnd();
        if (Line.IsEmpty() || Line[0] == ';' || Line[0] == '#') continue;
        if (Line[0] == '[')
        {
            if (!Line.EndsWith("]"))
            {
                std::fprintf(stderr, "%s:%d: section header without \"]\": %s\n", *DisplayPath, LineNo, *EscapeForMessage(Line.Std()));
                // Keys after a broken header are reported as outside any section instead of
                // landing in the previous one.
                Current = nullptr;
                continue;
            }
            // A header that appears twice continues the same section. The pointer stays valid
            // while further sections are added, because unordered_map does not move its elements.
            Current = &File.Sections[Line.Mid(1, Line.Len() - 2).TrimStartAndEnd().ToLower()];
            continue;
        }
        // Splits at the first "=", so "Key=A=B" gives the value "A=B". The test below rejects both
        // a line without "=" and one that starts with it.
        const int32 Eq = Line.Find("=");
        if (Eq <= 0)
        {
            std::fprintf(stderr, "%s:%d: expected Key=Value: %s\n", *DisplayPath, LineNo, *EscapeForMessage(Line.Std()));
            continue;
        }
        if (!Current)
        {
            std::fprintf(stderr, "%s:%d: key outside any section: %s\n", *DisplayPath, LineNo, *EscapeForMessage(Line.Std()));
            continue;
        }
        FString Key = Line.Left(Eq).TrimStartAndEnd();
        const FString Value = Unquote(Line.Mid(Eq + 1).TrimStartAndEnd());
        // Key has at least one character here: the trimmed line starts with neither a blank nor
        // "=".
        const char Op = Key[0];
        if (Op == '+' || Op == '-' || Op == '.' || Op == '!') Key = Key.Mid(1).TrimStartAndEnd();
        // Catches a line such as "+=5", where the operator was the whole key.
        if (Key.IsEmpty())
        {
            std::fprintf(stderr, "%s:%d: expected Key=Value: %s\n", *DisplayPath, LineNo, *EscapeForMessage(Line.Std()));
            continue;
        }
        // Even "-" and "!" create the key when it is new, leaving it without values; the readers
        // treat such a key as absent.
        FKey& K = Current->FindOrAdd(Key);
        switch (Op)
        {
        case '+':  // appends unless the value is already there
            if (!K.Values.ContainsByPredicate([&](const FEntry& E) { return E.Value == Value; })) K.Values.Add({Value, LineNo});
            break;
        case '.': K.Values.Add({Value, LineNo}); break;
        case '-': K.Values.RemoveAll([&](const FEntry& E) { return E.Value == Value; }); break;
        case '!': K.Values.Reset(); break;
        // A plain key replaces all earlier values. "A=1", "+A=2", "+A=2", ".A=2" gives 1, 2, 2;
        // "-A=2" then leaves 1, and "A=3" leaves only 3.
        default:
            K.Values.Reset();
            K.Values.Add({Value, LineNo});
        }
    }
}

void FConfigCacheIni::EnsureLoaded() const
{
    if (!bLoaded) const_cast<FConfigCacheIni*>(this)->LoadAll();
}

// The pointer leads into Files and must not be kept across LoadAll or LoadFromString, which
// replace the contents.
const FConfigCacheIni::FFile* FConfigCacheIni::FindFile(const FString& FileName) const
{
    EnsureLoaded();
    const auto It = Files.find(FileKey(FileName));
    return It == Files.end() ? nullptr : &It->second;
}

const FConfigCacheIni::FKey* FConfigCacheIni::FindKey(const FString& Section, const FString& Key, const FString& FileName) const
{
    const FFile* File = FindFile(FileName);
    if (!File) return nullptr;
    const auto It = File->Sections.find(Section.ToLower());
    if (It == File->Sections.end()) return nullptr;
    const FKey* K = It->second.Find(Key);
    // A key emptied by "!" or "-" counts as missing, so callers may read Values[0] without a
    // check.
    return K && !K->Values.IsEmpty() ? K : nullptr;
}

bool FConfigCacheIni::GetString(const FString& Section, const FString& Key, FString& Out, const FString& FileName) const
{
    const FKey* K = FindKey(Section, Key, FileName);
    if (!K) return false;
    Out = K->Values[0].Value;
    return true;
}

bool FConfigCacheIni::GetInt(const FString& Section, const FString& Key, int32& Out, const FString& FileName) const
{
    FString S;
    // A missing key and a malformed value both give false and leave Out alone, so a caller can
    // preset its default.
    return GetString(Section, Key, S, FileName) && ParseInt(S, Out);
}

bool FConfigCacheIni::GetDouble(const FString& Section, const FString& Key, double& Out, const FString& FileName) const
{
    FString S;
    return GetString(Section, Key, S, FileName) && ParseDouble(S, Out);
}

bool FConfigCacheIni::GetFloat(const FString& Section, const FString& Key, float& Out, const FString& FileName) const
{
    double D = 0.0;
    if (!GetDouble(Section, Key, D, FileName)) return false;
    Out = static_cast<float>(D);
    return true;
}

bool FConfigCacheIni::GetBool(const FString& Section, const FString& Key, bool& Out, const FString& FileName) const
{
    FString S;
    return GetString(Section, Key, S, FileName) && ParseBool(S, Out);
}

int32 FConfigCacheIni::GetArray(const FString& Section, const FString& Key, TArray<FString>& Out, const FString& FileName) const
{
    // Unlike the single-value reads, this clears Out even when the key is absent.
    Out.Reset();
    if (const FKey* K = FindKey(Section, Key, FileName))
        for (const FEntry& E : K->Values) Out.Add(E.Value);
    return Out.Num();
}

bool FConfigCacheIni::GetSectionKeys(const FString& Section, TArray<FString>& Out, const FString& FileName) const
{
    Out.Reset();
    const FFile* File = FindFile(FileName);
    if (!File) return false;
    const auto It = File->Sections.find(Section.ToLower());
    if (It == File->Sections.end()) return false;
    for (const FKey& K : It->second.Keys)
        if (!K.Values.IsEmpty()) Out.Add(K.Name);
    // True means that the section exists; Out may still be empty.
    return true;
}

// Variables are found by name at this moment, so they must be registered before the call. A
// missing file or section also returns 0.
int32 FConfigCacheIni::ApplyConsoleVariables(const FString& Section, const FString& FileName) const
{
    const FFile* File = FindFile(FileName);
    if (!File) return 0;
    const auto SectionIt = File->Sections.find(Section.ToLower());
    if (SectionIt == File->Sections.end()) return 0;
    int32 Errors = 0;
    for (const FKey& K : SectionIt->second.Keys)
    {
        if (K.Values.IsEmpty()) continue;
        // Takes the last value, where GetString takes the first: "+r.X=1" and "+r.X=2" set 2, and
        // messages name the second line.
        const FEntry& E = K.Values.Last();
        IConsoleVariable* Variable = IConsoleManager::Get().FindConsoleVariable(K.Name);
        if (!Variable)
        {
            std::fprintf(stderr, "%s:%d: [%s] %s: no console variable of that name; it is ignored\n", *File->DisplayPath, E.Line, *Section,
                         *EscapeForMessage(K.Name.Std()));
            ++Errors;
        }
        else if (!Variable->Set(E.Value.TrimStartAndEnd()))
        {
            Report(File->DisplayPath, E.Line, Section, K.Name, E.Value, FString("a value for ") + Variable->GetName());
            ++Errors;
        }
    }
    return Errors;
}

void FConfigCacheIni::LoadConfigProperties(UObject* Object) const
{
    if (!Object) return;
    UClass* Class = Object->GetClass();
    if (!Class || Class->GetConfigName().IsEmpty()) return;
    bool bAnyConfig = false;
    // Checked before FindFile so that an object without Config properties does not cause the ini
    // files to be loaded.
    for (const FProperty* P : Class->GetAllProperties()) bAnyConfig |= P->HasAnyFlags(CPF_Config);
    if (!bAnyConfig) return;
    const FFile* File = FindFile(Class->GetConfigName());
    if (!File) return;

    // Base sections first, so a subclass's own section has the last word.
    TArray<UClass*> Chain;
    for (UClass* C = Class; C; C = C->GetSuperClass()) Chain.Insert(C, 0);
    for (UClass* C : Chain)
    {
        const auto SectionIt = File->Sections.find(C->GetPathName().ToLower());
        if (SectionIt == File->Sections.end()) continue;
        const FString SectionName = C->GetPathName();
        // The class's own section holds only its settings: any other key is a typo that would go unnoticed.
        if (C == Class)
            for (const FKey& K : SectionIt->second.Keys)
            {
                if (K.Values.IsEmpty()) continue;
                // Both calls must return the same container, or the iterator pair would not form a
                // range.
                const bool bKnown = std::any_of(Class->GetAllProperties().begin(), Class->GetAllProperties().end(), [&](const FProperty* P) {
                    return P->HasAnyFlags(CPF_Config) && P->Name.ToString().Equals(K.Name, ESearchCase::IgnoreCase);
                });
                // The insert succeeds once per file and line, so creating many objects of a class
                // prints the message once. Known keys are never inserted.
                if (!bKnown && ReportedUnknownKeys.insert({File->DisplayPath.Std(), K.Values[0].Line}).second)
                    std::fprintf(stderr, "%s:%d: [%s] %s: unknown key; it is ignored\n", *File->DisplayPath, K.Values[0].Line, *SectionName,
                                 *EscapeForMessage(K.Name.Std()));
            }
        // Goes through all properties of the object's class, not just those of C, so a base
        // class's section can also set a property that a subclass declares.
        for (const FProperty* P : Class->GetAllProperties())
        {
            if (!P->HasAnyFlags(CPF_Config)) continue;
            const FKey* K = SectionIt->second.Find(P->Name.ToString());
            if (!K || K->Values.IsEmpty()) continue;
            void* Address = P->ValuePtr(Object);
            if (P->Kind != EPropertyKind::Array)
            {
                // Of several values the first counts: "+Speed=1" and "+Speed=2" set 1, while
                // "Speed=1" and "Speed=2" set 2, because a plain key has already replaced the
                // earlier one.
                const FEntry& E = K->Values[0];
                const FString Expected = SetScalar(*P, Address, E.Value);
                if (!Expected.IsEmpty()) Report(File->DisplayPath, E.Line, SectionName, K->Name, E.Value, Expected);
                continue;
            }
            // An array is set only when every element parses, so a bad line never leaves half a list.
            std::vector<uint8> Probe(64);
            bool bAllValid = true;
            for (const FEntry& E : K->Values)
            {
                // Strings and names accept any text, so they need no trial. They must not be tried
                // either: Probe is raw bytes, with no constructed FString or FName to assign to.
                const FString Expected = P->Inner && P->Inner->Kind != EPropertyKind::String && P->Inner->Kind != EPropertyKind::Name
                                             ? SetScalar(*P->Inner, Probe.data(), E.Value)
                                             : FString();
                if (!P->Inner || !Expected.IsEmpty())
                {
                    // The loop goes on after a bad element, so one run reports every bad line of
                    // the list.
                    Report(File->DisplayPath, E.Line, SectionName, K->Name, E.Value, P->Inner ? Expected : FString("a list element"));
                    bAllValid = false;
                }
            }
            if (!bAllValid) continue;
            // The list replaces the property's elements instead of adding to them, including those
            // set from a base section. The results of SetScalar can be ignored because the same
            // texts passed the trial above.
            P->ArraySetNum(Address, K->Values.Num());
            for (int32 i = 0; i < K->Values.Num(); ++i) SetScalar(*P->Inner, P->ArrayElement(Address, i), K->Values[i].Value);
        }
    }
}

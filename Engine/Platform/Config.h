// The ini configuration: Config/DefaultEngine.ini, DefaultGame.ini and DefaultInput.ini, read once and
// never written back.
#pragma once

#include "Engine/Core/String.h"

#include <set>

class UObject;

// File names accepted wherever a config file is named: "Engine", "Game", "Input" (or "DefaultGame.ini").
inline const FString GEngineIni = "Engine";
inline const FString GGameIni = "Game";
inline const FString GInputIni = "Input";

class FConfigCacheIni
{
public:
    // The process's configuration (GConfig points here); safe to call at any time.
    static FConfigCacheIni& Get();

    // Reads the three files from FPaths::ProjectConfigDir(), replacing whatever was loaded.
    void LoadAll();
    // Replaces one file's contents with Text; DisplayPath names it in messages (tests, tools).
    void LoadFromString(const FString& FileName, const FString& Text, const FString& DisplayPath);

    // Sections are written "[/Script/Package.ClassName]"; section and key names ignore case. A key set
    // several times ("+Key=") is an array; the single-value reads give its first value.
    bool GetString(const FString& Section, const FString& Key, FString& Out, const FString& FileName) const;
    bool GetInt(const FString& Section, const FString& Key, int32& Out, const FString& FileName) const;
    bool GetFloat(const FString& Section, const FString& Key, float& Out, const FString& FileName) const;
    bool GetDouble(const FString& Section, const FString& Key, double& Out, const FString& FileName) const;
    bool GetBool(const FString& Section, const FString& Key, bool& Out, const FString& FileName) const;
    // Every value of the key in file order; 0 when absent.
    int32 GetArray(const FString& Section, const FString& Key, TArray<FString>& Out, const FString& FileName) const;
    // Keys of a section in file order, each once.
    bool GetSectionKeys(const FString& Section, TArray<FString>& Out, const FString& FileName) const;

    // Sets obj's Config properties from the section of its class (and, before it, of each base class) in
    // the class's config file. A value that does not parse prints one line on stderr naming the file, line
    // and key, and the property keeps its value. A key of the class's own section that names none of its
    // Config properties is reported once, with file, line and key.
    void LoadConfigProperties(UObject* Object) const;

    // Sets each key of the section as the console variable of that name ("r.ScreenPercentage=100"); the last
    // value of a key set several times wins. A key that names no console variable, or a value that does not fit
    // the variable, prints one line on stderr naming the file, line and key, and the variable keeps its value.
    // Returns the number of such lines.
    int32 ApplyConsoleVariables(const FString& Section, const FString& FileName) const;

    struct FEntry
    {
        FString Value;
        int32 Line = 0;
    };
    struct FKey
    {
        FString Name;  // spelling of the first occurrence
        TArray<FEntry> Values;
    };
    struct FSection
    {
        TArray<FKey> Keys;
        const FKey* Find(const FString& Key) const;
        FKey& FindOrAdd(const FString& Key);
    };
    struct FFile
    {
        FString DisplayPath;
        std::unordered_map<FString, FSection> Sections;  // by lower-case name
    };

private:
    const FFile* FindFile(const FString& FileName) const;
    const FKey* FindKey(const FString& Section, const FString& Key, const FString& FileName) const;
    void EnsureLoaded() const;

    mutable std::unordered_map<FString, FFile> Files;  // by "engine", "game", "input"
    mutable bool bLoaded = false;
    // Unknown keys already reported (file, line): each object of a class reads its section again.
    mutable std::set<std::pair<std::string, int32>> ReportedUnknownKeys;
};

// The process's configuration; loaded on first use.
extern FConfigCacheIni* GConfig;

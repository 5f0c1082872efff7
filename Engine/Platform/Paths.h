// The project's folders and path helpers. Paths use "/" separators.
#pragma once

#include "Engine/Core/String.h"

class FPaths
{
public:
    // The repository (or install) root with a trailing "/"; "-ProjectDir=DIR" on the command line overrides it.
    static FString ProjectDir();
    // ProjectDir() + "Saved/": reports, screenshots and logs of runs.
    static FString ProjectSavedDir();
    static FString ProjectContentDir();
    static FString ProjectConfigDir();

    // Joins with exactly one "/" between non-empty parts.
    static FString Combine(const FString& A, const FString& B);
    static FString Combine(const FString& A, const FString& B, const FString& C) { return Combine(Combine(A, B), C); }

    static bool FileExists(const FString& Path);
    static bool DirectoryExists(const FString& Path);
    // Creates the folder and every missing folder above it; true when it exists afterwards.
    static bool MakeDirectoryTree(const FString& Path);

    // "a/b/c.json" -> "a/b"; "c.json" -> "".
    static FString GetPath(const FString& Path);
    // "a/b/c.json" -> "c.json".
    static FString GetCleanFilename(const FString& Path);
    // "a/b/c.json" -> "c".
    static FString GetBaseFilename(const FString& Path);
    // "a/b/c.json" -> "json".
    static FString GetExtension(const FString& Path);
    static bool IsRelative(const FString& Path) { return Path.IsEmpty() || Path[0] != '/'; }
};

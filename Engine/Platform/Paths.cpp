// Project folders from the build's project root, and path helpers on std::filesystem.
#include "Engine/Platform/Paths.h"

#include "Engine/Platform/CommandLine.h"

#include <filesystem>
#include <system_error>

namespace
{
// Turns the build's project root, or a command-line override, into the project's folders, and
// answers questions about paths. The Saved, Content and Config folders append to ProjectDir, whose
// trailing slash makes plain concatenation enough. The string helpers split at '/' alone and do
// not touch the disk, while the disk queries report file system errors as false instead of
// throwing.
FString WithTrailingSlash(FString Dir)
{
    if (!Dir.EndsWith("/")) Dir += '/';
    return Dir;
}
}  // namespace

FString FPaths::ProjectDir()
{
    static uint32 CachedGeneration = ~0u;
    static FString Cached;
    // The folder is worked out again only when the command line's generation has changed, so
    // repeated calls skip the parsing.
    if (CachedGeneration != FCommandLine::GetGeneration())
    {
        FString Override;
        if (FParse::Value(FCommandLine::Get(), "ProjectDir=", Override) && !Override.IsEmpty())
            Cached = WithTrailingSlash(Override);
        else
            Cached = WithTrailingSlash(TALMO_PROJECT_DIR);
        CachedGeneration = FCommandLine::GetGeneration();
    }
    return Cached;
}

FString FPaths::ProjectSavedDir() { return ProjectDir() + "Saved/"; }
FString FPaths::ProjectContentDir() { return ProjectDir() + "Content/"; }
FString FPaths::ProjectConfigDir() { return ProjectDir() + "Config/"; }

FString FPaths::Combine(const FString& A, const FString& B)
{
    if (A.IsEmpty()) return B;
    if (B.IsEmpty()) return A;
    const bool bASlash = A.EndsWith("/");
    const bool bBSlash = B.StartsWith("/");
    // Both sides bring a slash, so B's is dropped: "a/" and "/b" give "a/b".
    if (bASlash && bBSlash) return A + B.Mid(1);
    if (bASlash || bBSlash) return A + B;
    return A + "/" + B;
}

bool FPaths::FileExists(const FString& Path)
{
    std::error_code Ec;
    return std::filesystem::is_regular_file(Path.Std(), Ec);
}

bool FPaths::DirectoryExists(const FString& Path)
{
    std::error_code Ec;
    return std::filesystem::is_directory(Path.Std(), Ec);
}

bool FPaths::MakeDirectoryTree(const FString& Path)
{
    if (Path.IsEmpty()) return false;
    std::error_code Ec;
    std::filesystem::create_directories(Path.Std(), Ec);
    // The disk decides, not Ec: a folder that was already there counts as success, a file in its
    // place as failure.
    return DirectoryExists(Path);
}

FString FPaths::GetPath(const FString& Path)
{
    const size_t Slash = Path.Std().find_last_of('/');
    if (Slash == std::string::npos) return FString();
    // A file directly under the root keeps the slash: "/c.json" gives "/", not an empty string.
    if (Slash == 0) return FString("/");
    return FString(Path.Std().substr(0, Slash));
}

FString FPaths::GetCleanFilename(const FString& Path)
{
    const size_t Slash = Path.Std().find_last_of('/');
    return Slash == std::string::npos ? Path : FString(Path.Std().substr(Slash + 1));
}

FString FPaths::GetBaseFilename(const FString& Path)
{
    const FString Clean = GetCleanFilename(Path);
    const size_t Dot = Clean.Std().find_last_of('.');
    // Only the last dot splits, and a leading one does not: "walk.anim.json" gives "walk.anim",
    // and ".profile" stays whole.
    return Dot == std::string::npos || Dot == 0 ? Clean : FString(Clean.Std().substr(0, Dot));
}

FString FPaths::GetExtension(const FString& Path)
{
    const FString Clean = GetCleanFilename(Path);
    const size_t Dot = Clean.Std().find_last_of('.');
    return Dot == std::string::npos || Dot == 0 ? FString() : FString(Clean.Std().substr(Dot + 1));
}

// The asset registry: "/Game/..." paths resolve to files under the content folder through each class's loader,
// "/Engine/BasicShapes/..." to the built-in shapes. Every answer, hit or miss, is cached for the program's life.
#include "Engine/Content/Asset.h"

#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Platform/Paths.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace
{
struct FLoaderEntry
{
    UClass* Class = nullptr;
    std::string Extension;
    FAssetLoader Loader = nullptr;
};

struct FAssetRegistry
{
    TArray<FLoaderEntry> Loaders;
    std::map<std::string, UObject*> ByFile;                    // file read (or found missing) -> asset or null
    std::map<std::pair<const UClass*, std::string>, UObject*> ByPath;  // question asked -> answer

    static FAssetRegistry& Get()
    {
        static FAssetRegistry* R = new FAssetRegistry();
        return *R;
    }
};

// "/Root/A/B/Name.Name" or "/Root/A/B/Name" -> "A/B/Name" for Root ("/Game/"); empty when the path is not
// under Root, is empty, or climbs out of it.
FString PackageRelativePath(const FString& AssetPath, std::string_view Root)
{
    if (!AssetPath.StartsWith(Root, ESearchCase::CaseSensitive)) return FString();
    FString Rel = AssetPath.Mid(static_cast<int32>(Root.size()));
    const int32 Slash = static_cast<int32>(Rel.Std().rfind('/'));
    const int32 Dot = static_cast<int32>(Rel.Std().find('.', Slash == INDEX_NONE ? 0 : static_cast<size_t>(Slash)));
    if (Dot != INDEX_NONE) Rel = Rel.Left(Dot);
    TArray<FString> Parts;
    Rel.ParseIntoArray(Parts, "/", false);
    for (const FString& P : Parts)
        if (P.IsEmpty() || P == "." || P == "..") return FString();
    return Rel;
}
}  // namespace

FString GetContentDir() { return FPaths::ProjectContentDir(); }

FString AssetObjectName(const FString& AssetPath)
{
    FString Name = AssetPath;
    if (const size_t Slash = Name.Std().rfind('/'); Slash != std::string::npos) Name = Name.Mid(static_cast<int32>(Slash) + 1);
    if (const int32 Dot = Name.Find("."); Dot != INDEX_NONE) Name = Name.Left(Dot);
    return Name;
}

FString AssetPathToFile(const FString& AssetPath, const char* Extension)
{
    const FString Rel = PackageRelativePath(AssetPath, "/Game/");
    if (Rel.IsEmpty()) return FString();
    return GetContentDir() + Rel + Extension;
}

void RegisterAssetLoader(UClass* Class, const char* Extension, FAssetLoader Loader)
{
    if (!Class || !Extension || !Loader) return;
    FAssetRegistry::Get().Loaders.Add({Class, Extension, Loader});
}

UObject* LoadAssetByPath(UClass* Class, const FString& Path)
{
    if (!Class || Path.IsEmpty()) return nullptr;
    FAssetRegistry& R = FAssetRegistry::Get();
    const auto Key = std::make_pair(static_cast<const UClass*>(Class), Path.Std());
    if (auto It = R.ByPath.find(Key); It != R.ByPath.end()) return It->second;

    UObject* Result = nullptr;
    if (const FString Shape = PackageRelativePath(Path, "/Engine/BasicShapes/"); !Shape.IsEmpty())
    {
        UObject* BuiltIn = Shape.Equals("BasicShapeMaterial", ESearchCase::IgnoreCase) ? static_cast<UObject*>(GetBasicShapeMaterial())
                                                                                      : GetBasicShapeMesh(Shape);
        if (BuiltIn && BuiltIn->IsA(Class)) Result = BuiltIn;
    }
    else
    {
        // Loaders of the class itself, its subclasses (a material asked for as UMaterialInterface) or its bases.
        // Index loop: a loader may load other assets and so reach this registry again.
        for (int32 i = 0; i < R.Loaders.Num() && !Result; ++i)
        {
            const FLoaderEntry Entry = R.Loaders[i];
            if (!Entry.Class->IsChildOf(Class) && !Class->IsChildOf(Entry.Class)) continue;
            const FString File = AssetPathToFile(Path, Entry.Extension.c_str());
            if (File.IsEmpty()) break;
            UObject* Loaded = nullptr;
            if (auto It = R.ByFile.find(File.Std()); It != R.ByFile.end())
                Loaded = It->second;
            else
            {
                std::error_code Ec;
                if (std::filesystem::is_regular_file(File.Std(), Ec))
                {
                    FString Error;
                    Loaded = Entry.Loader(Path, File, Error);
                    if (!Loaded) std::fprintf(stderr, "%s\n", Error.IsEmpty() ? *(File + ": cannot be loaded") : *Error);
                }
                R.ByFile[File.Std()] = Loaded;
            }
            if (Loaded && Loaded->IsA(Class)) Result = Loaded;
        }
    }
    R.ByPath[Key] = Result;
    return Result;
}

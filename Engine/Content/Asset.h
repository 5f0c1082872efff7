// Assets loaded by path: "/Game/A/B.B" (or "/Game/A/B") resolves to files under Content/A/, "/Engine/BasicShapes/..."
// are built in. Each asset class has a file ending its loader reads; a missing asset is null (and cached as missing).
#pragma once

#include "Engine/Object/Class.h"

// Loads (once) the asset at Path as Class; null when there is none or it is of another class.
UObject* LoadAssetByPath(UClass* Class, const FString& Path);

template <typename T>
T* LoadObject(UObject* /*Outer*/, const FString& Path)
{
    return Cast<T>(LoadAssetByPath(T::StaticClass(), Path));
}

// A loader turns the file at FilePath into an asset of its class, or returns null and fills OutError.
using FAssetLoader = UObject* (*)(const FString& AssetPath, const FString& FilePath, FString& OutError);

// Registers the loader of Class for files ending in Extension (".mesh.json", ".wav", ...).
void RegisterAssetLoader(UClass* Class, const char* Extension, FAssetLoader Loader);

// The content folder "/Game/" maps to, with a trailing "/".
FString GetContentDir();

// "/Game/A/B.B" and "/Game/A/B" -> "B": an asset's object name is its file's base name.
FString AssetObjectName(const FString& AssetPath);

// The file a "/Game/..." path would be read from for Extension ("" when the path is not a /Game path).
FString AssetPathToFile(const FString& AssetPath, const char* Extension);

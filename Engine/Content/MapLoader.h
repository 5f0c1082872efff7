// Maps: JSON files under Content/Maps/ that place actors, with their properties and components, in a world.
#pragma once

#include "Engine/Core/Math.h"

class UWorld;

// The map's light and sky. A map and its includes may each set some fields; the later file wins.
struct FMapEnvironment
{
    FRotator SunRotation{-50, 30, 0};          // direction the sunlight travels
    FLinearColor SunColor{1.f, 0.96f, 0.9f};
    float SunIntensity = 3.f;
    FLinearColor SkyColor{0.45f, 0.62f, 0.85f};
    FLinearColor HorizonColor{0.8f, 0.85f, 0.9f};
    FLinearColor GroundColor{0.3f, 0.28f, 0.25f};
    FLinearColor FogColor{0.7f, 0.75f, 0.8f};
    float FogDensity = 0.00002f;               // per cm
    FLinearColor Ambient{0.35f, 0.37f, 0.4f};
};

struct FMapLoadResult
{
    FString GameModePath;          // the map's "gameMode"; empty: the configured default
    FMapEnvironment Environment;
    int32 ActorCount = 0;          // actors placed by the map and its includes
};

// Loads Content/Maps/<MapName>.json into World. On any error nothing of the map stays in the world
// (its actors are destroyed before they begin play), OutError names the file, line, actor and field, and
// the result is false.
bool LoadMap(UWorld* World, const FString& MapName, FMapLoadResult& Out, FString& OutError);
// Loads the map file at FilePath; its includes are relative to the file's folder.
bool LoadMapFile(UWorld* World, const FString& FilePath, FMapLoadResult& Out, FString& OutError);

// The file LoadMap reads for MapName.
FString GetMapFilePath(const FString& MapName);

// The environment of the map last loaded into World; the defaults for a world without one.
const FMapEnvironment& GetMapEnvironment(const UWorld* World);

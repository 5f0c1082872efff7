// The fuzzed readers: the map loader (through a file, as the game reads it) and the ini reader.
#include "Tests/Fuzz/FuzzTargets.h"

#include "Engine/Content/MapLoader.h"
#include "Engine/Object/Class.h"
#include "Engine/Object/Object.h"
#include "Engine/Platform/Config.h"
#include "Engine/World/World.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

TALMO_ENUM(EFuzzIniMode, Walk, Run)
IMPLEMENT_ENUM(EFuzzIniMode)

// Settings of every kind the ini reader sets.
class UFuzzIniSettings : public UObject
{
    TALMO_CLASS(UFuzzIniSettings, UObject)

    float SpeedCm = 1.f;
    double Precise = 1.0;
    int32 Count = 1;
    bool bOn = false;
    FString Label;
    FName Key;
    EFuzzIniMode Mode = EFuzzIniMode::Walk;
    TArray<float> Steps;
    TArray<FString> Labels;
};

TALMO_REFLECT(UFuzzIniSettings)
{
    B.Config("Game");
    TALMO_PROPERTY(SpeedCm, CPF_Config);
    TALMO_PROPERTY(Precise, CPF_Config);
    TALMO_PROPERTY(Count, CPF_Config);
    TALMO_PROPERTY(bOn, CPF_Config);
    TALMO_PROPERTY(Label, CPF_Config);
    TALMO_PROPERTY(Key, CPF_Config);
    TALMO_PROPERTY(Mode, CPF_Config);
    TALMO_PROPERTY(Steps, CPF_Config);
    TALMO_PROPERTY(Labels, CPF_Config);
}
IMPLEMENT_CLASS(UFuzzIniSettings)

namespace Fuzz
{
namespace
{
// Messages about bad input are the expected outcome; they would only slow the fuzzer down.
struct FQuietStderr
{
    FQuietStderr() : Saved(dup(2))
    {
        if (FILE* Null = std::fopen("/dev/null", "w"))
        {
            std::fflush(stderr);
            dup2(fileno(Null), 2);
            std::fclose(Null);
        }
    }
    ~FQuietStderr()
    {
        std::fflush(stderr);
        if (Saved >= 0) dup2(Saved, 2), close(Saved);
    }
    int Saved;
};

const std::filesystem::path& MapFolder()
{
    static const std::filesystem::path Folder = [] {
        const std::filesystem::path P = std::filesystem::temp_directory_path() / ("talmo_fuzz_maps_" + std::to_string(getpid()));
        std::filesystem::create_directories(P);
        return P;
    }();
    return Folder;
}
}  // namespace

void LoadMapBytes(const uint8_t* Data, size_t Size)
{
    const std::filesystem::path File = MapFolder() / "Fuzzed.json";
    std::ofstream(File, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    const FQuietStderr Quiet;
    // One world for every input (making its physics scene costs more than most loads); what a load placed is
    // destroyed and purged before the next.
    static UWorld* World = UWorld::CreateWorld();
    FMapLoadResult Result;
    FString Error;
    LoadMapFile(World, FString(File.string()), Result, Error);
    for (AActor* Actor : TArray<AActor*>(World->GetActors())) World->DestroyActor(Actor);
    World->Tick(0.f);
}

void ReadIniBytes(const uint8_t* Data, size_t Size)
{
    const FQuietStderr Quiet;
    FConfigCacheIni Config;
    Config.LoadFromString("Game", FString(std::string(reinterpret_cast<const char*>(Data), Size)), "Fuzzed.ini");
    UFuzzIniSettings* Settings = NewObject<UFuzzIniSettings>();
    Config.LoadConfigProperties(Settings);
    TArray<FString> Values;
    Config.GetArray("/Script/Tests.FuzzIniSettings", "Labels", Values, "Game");
    int32 I = 0;
    Config.GetInt("/Script/Tests.FuzzIniSettings", "Count", I, "Game");
    Settings->MarkAsGarbage();
    CollectGarbage();
}
}  // namespace Fuzz

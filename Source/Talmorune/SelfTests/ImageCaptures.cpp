/*
 * Changes and records rendering settings, mostly through the engine's console variables.
 * RunConsoleLines and ApplyMode alter them, and SettingsReport reads the values back, so the
 * record shows what the engine holds and not what was asked for. The image capture test calls them
 * in that order, with the report after the last picture.
 */
#include "Talmorune/SelfTests/ImageCaptures.h"

#include "Engine/Platform/ConsoleVariables.h"
#include "Engine/World/World.h"

namespace ImageCaptures
{
namespace
{
void SetVariable(const char* Name, int32 Value)
{
    // A variable the engine does not have is skipped silently.
    if (IConsoleVariable* V = IConsoleManager::Get().FindConsoleVariable(Name)) V->Set(Value);
}
}  // namespace

void RunConsoleLines(const FString& Lines)
{
    TArray<FString> Pieces;
    Lines.ParseIntoArray(Pieces, ";", true);
    for (const FString& Line : Pieces) IConsoleManager::Get().ProcessUserConsoleInput(Line);
}

// One keyword is matched per call, so modes do not combine. World is used only by HideInterior,
// which hides matching actors and sets no variable.
void ApplyMode(UWorld* World, const FString& Mode)
{
    if (Mode.Equals("FXAA", ESearchCase::IgnoreCase)) SetVariable("r.AntiAliasingMethod", 1);
    else if (Mode.Equals("TAA", ESearchCase::IgnoreCase)) SetVariable("r.AntiAliasingMethod", 2);
    else if (Mode.Equals("NoShadow", ESearchCase::IgnoreCase)) SetVariable("r.ShadowQuality", 0);
    else if (Mode.Equals("NoScreen", ESearchCase::IgnoreCase))
    {
        SetVariable("r.SSR.Quality", 0);
        SetVariable("r.AmbientOcclusionLevels", 0);
    }
    else if (Mode.Equals("HideInterior", ESearchCase::IgnoreCase))
        for (TActorIterator<AActor> It(World); It; ++It)
            if (It->GetName().Equals("StaticMeshActor_24", ESearchCase::IgnoreCase)) It->SetActorHiddenInGame(true);
}

TSharedPtr<FJsonObject> SettingsReport()
{
    TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
    Report->SetBoolField("finished", true);
    // A variable that is not found is left out of the report, so an absent entry differs from a
    // value of 0.
    for (const char* Name : {"r.AntiAliasingMethod", "r.ScreenPercentage", "r.TSR.History.ScreenPercentage", "r.TSR.History.SampleCount",
                             "r.Shadow.Virtual.Enable", "r.ShadowQuality", "r.MaxAnisotropy"})
        if (const IConsoleVariable* V = IConsoleManager::Get().FindConsoleVariable(Name)) Report->SetNumberField(Name, V->GetFloat());
    return Report;
}
}  // namespace ImageCaptures

/*
 * Declares the renderer's quality settings as console variables and turns two of them, shadow
 * quality and screen percentage, into values the renderer can use directly. The variables sit in
 * an unnamed namespace, so other code reaches them by console name or through the accessors here.
 * Both accessors read their variable on each call, so a changed value takes effect the next time
 * one is asked.
 */
#include "Engine/Render/RenderSettings.h"

#include "Engine/Platform/ConsoleVariables.h"

#include <algorithm>

namespace
{
TAutoConsoleVariable<int32> CVarShadowQuality("r.ShadowQuality", 3, "0 turns the sun's shadows off; above 0 the sun casts shadows");
TAutoConsoleVariable<int32> CVarAntiAliasing("r.AntiAliasingMethod", 0, "0 none, 1 FXAA, 2 TAA, 4 TSR (only 0 is drawn)");
TAutoConsoleVariable<int32> CVarTsrThinGeometry("r.TSR.ThinGeometryDetection", 0, "temporal upscaler's thin-geometry stabilisation (not drawn)");
TAutoConsoleVariable<float> CVarScreenPercentage("r.ScreenPercentage", 100.f, "scene resolution, percent of the window (10 to 200)");
TAutoConsoleVariable<float> CVarTsrHistoryPercentage("r.TSR.History.ScreenPercentage", 100.f, "temporal history resolution (not drawn)");
TAutoConsoleVariable<int32> CVarTsrHistorySamples("r.TSR.History.SampleCount", 16, "temporal history samples (not drawn)");
TAutoConsoleVariable<int32> CVarVirtualShadows("r.Shadow.Virtual.Enable", 0, "virtual shadow maps (not drawn)");
TAutoConsoleVariable<int32> CVarMaxAnisotropy("r.MaxAnisotropy", 0, "texture filtering anisotropy (not applied)");
TAutoConsoleVariable<int32> CVarReflections("r.SSR.Quality", 0, "screen-space reflections (not drawn)");
TAutoConsoleVariable<int32> CVarAmbientOcclusion("r.AmbientOcclusionLevels", 0, "screen-space ambient occlusion levels (not drawn)");
}  // namespace

namespace RenderSettings
{
bool SunShadowsOn() { return CVarShadowQuality.GetValueOnGameThread() > 0; }

// The comparison is written so that NaN fails it and lands on 10 with zero and negative values: 5
// gives 10, 150 stays 150, 500 gives 200.
float ScreenPercentage()
{
    const float Percent = CVarScreenPercentage.GetValueOnGameThread();
    // NaN, zero or a huge value would leave no picture or one larger than the GPU allows.
    return Percent >= 10.f ? std::min(Percent, 200.f) : 10.f;
}

// The names are repeated by hand from the declarations above, so a renamed variable must be
// changed here too.
const TArray<FString>& NotHonoured()
{
    static const TArray<FString> Names = {"r.AntiAliasingMethod", "r.TSR.ThinGeometryDetection", "r.TSR.History.ScreenPercentage",
                                          "r.TSR.History.SampleCount", "r.Shadow.Virtual.Enable", "r.MaxAnisotropy",
                                          "r.SSR.Quality", "r.AmbientOcclusionLevels"};
    return Names;
}
}  // namespace RenderSettings

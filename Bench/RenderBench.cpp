// Renders the test map headless (offscreen context, software rasteriser) at 1280x720 from its player start
// and reports the frame time; Google Benchmark prints the median over the repetitions.
#include "Engine/Content/MapLoader.h"
#include "Engine/Render/Renderer.h"
#include "Engine/World/GameFramework.h"
#include "Engine/World/World.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

static void BM_RenderTestMap(benchmark::State& State)
{
    FString Error;
    if (!FRenderer::Get().StartUp(true, Error))
    {
        State.SkipWithError(*Error);
        return;
    }
    UWorld* World = UWorld::CreateWorld();
    FMapLoadResult Result;
    if (std::filesystem::exists(*GetMapFilePath("Test")) && !LoadMap(World, "Test", Result, Error))
        std::fprintf(stderr, "Test map: %s\n", *Error);
    FRenderView View;
    View.Location = FVector(0, 0, 170);
    for (TActorIterator<APlayerStart> It(World); It; ++It)
    {
        View.Location = It->GetActorLocation() + FVector(0, 0, 70);
        View.Rotation = FRotator(-5, It->GetActorRotation().Yaw, 0);
        break;
    }
    for (auto _ : State)
    {
        FRenderer::Get().RenderView(World, View, 1280, 720);
        FRenderer::Get().WaitForGPU();
    }
    const FRenderStats& Stats = FRenderer::Get().GetLastStats();
    State.counters["draws"] = Stats.DrawCalls;
    State.counters["triangles"] = double(Stats.Triangles);
    UWorld::DestroyWorld(World);
}
BENCHMARK(BM_RenderTestMap)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();

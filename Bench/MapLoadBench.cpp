// Loading a map of N placed actors (meshes, tags, and every tenth attached to an earlier one) and answering
// its first query: the cost per actor must stay flat as N grows. Also the parse of the largest content file the
// game reads at start (a hand's skinned mesh, read once per hand). Usage: bench_MapLoadBench [--benchmark_filter=...]
#include "Engine/Content/Asset.h"
#include "Engine/Content/ContentJson.h"
#include "Engine/Content/MapLoader.h"
#include "Engine/World/World.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
std::string WriteMap(int64_t Count)
{
    const std::filesystem::path File =
        std::filesystem::temp_directory_path() / ("talmo_mapload_" + std::to_string(getpid()) + "_" + std::to_string(Count) + ".json");
    std::ofstream Out(File, std::ios::binary | std::ios::trunc);
    Out << "{\"actors\": [\n";
    for (int64_t i = 0; i < Count; ++i)
    {
        Out << (i ? ",\n" : "") << "{\"class\": \"StaticMeshActor\", \"name\": \"Crate_" << i << "\", \"location\": [" << (i % 200) * 150
            << ", " << (i / 200) * 150 << ", 50], \"tags\": [\"Stack\"]";
        if (i % 10 == 9) Out << ", \"attachTo\": \"Crate_" << i - 9 << "\"";
        Out << ", \"components\": {\"StaticMeshComponent\": {\"mesh\": \"/Engine/BasicShapes/Cube\", \"mobility\": \"Static\"}}}";
    }
    Out << "\n]}\n";
    return File.string();
}
}  // namespace

static void BM_LoadMap(benchmark::State& State)
{
    const std::string File = WriteMap(State.range(0));
    for (auto _ : State)
    {
        UWorld* World = UWorld::CreateWorld();
        FMapLoadResult Result;
        FString Error;
        if (!LoadMapFile(World, FString(File), Result, Error)) State.SkipWithError(*Error);
        FHitResult Hit;  // the first query readies the broadphase for queries; it belongs to the load
        World->LineTraceSingleByChannel(Hit, FVector(0, 0, 500), FVector(0, 0, -500), ECC_Visibility);
        State.PauseTiming();
        UWorld::DestroyWorld(World);
        State.ResumeTiming();
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
    std::filesystem::remove(File);
}
BENCHMARK(BM_LoadMap)->Arg(5000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ParseHandMesh(benchmark::State& State)
{
    const FString File = GetContentDir() + "Talmorune/HandsOnly/SK_HandOnlyLeft.skel.json";
    for (auto _ : State)
    {
        FContentJson Root;
        FString Error;
        if (!FContentJson::ParseFile(File, Root, Error)) State.SkipWithError(*Error);
        benchmark::DoNotOptimize(Root.Items.data());
    }
}
BENCHMARK(BM_ParseHandMesh)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

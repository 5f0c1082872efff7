// Loads a map without a renderer and steps it a fixed number of frames at a fixed step, printing the median
// and 99th-percentile frame time. Usage: bench_FrameBench [Map] [-Frames=N] [-FixedDeltaSeconds=S]
// Google Benchmark cases for hot engine paths join this program as they appear.
#include "Engine/App/Application.h"
#include "Engine/Platform/App.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/Config.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
// Every self-test step tests its switch once per frame, so this runs about a hundred times a frame.
void BM_SwitchTest(benchmark::State& State)
{
    const FString Line = "Port -nullrhi -FixedDeltaSeconds=0.0166667 -WatchdogSeconds=600 -TalmoSwimReport=Saved/TalmoSwimTest.json";
    for (auto _ : State) benchmark::DoNotOptimize(FParse::Param(Line, "TalmoSwimTest"));
}
BENCHMARK(BM_SwitchTest);

int RunFrameBench(int Argc, char** Argv)
{
    FCommandLine::Set(Argc, Argv);
    // Headless, whatever the caller passed.
    FCommandLine::Set(FCommandLine::Get() + " -nullrhi");
    GConfig->LoadAll();
    const FString Map = FApp::GetMapName().IsEmpty() ? FString("Port") : FApp::GetMapName();
    int32 Frames = 600;
    FParse::Value(FCommandLine::Get(), "Frames=", Frames);
    Frames = std::max(Frames, 1);
    const float Delta = FApp::UseFixedTimeStep() ? static_cast<float>(FApp::GetFixedDeltaTime()) : 1.f / 60.f;

    UWorld* World = nullptr;
    FString Error;
    if (!CreateGameWorld(Map, World, Error))
    {
        std::fprintf(stderr, "%s\n", *Error);
        return 2;
    }
    std::vector<double> Times;
    Times.reserve(static_cast<size_t>(Frames));
    for (int32 i = 0; i < Frames; ++i)
    {
        const auto Start = std::chrono::steady_clock::now();
        StepGameFrame(World, Delta, Delta);
        Times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
    }
    DestroyGameWorld(World);

    std::sort(Times.begin(), Times.end());
    const double Median = Times[Times.size() / 2];
    const double P99 = Times[std::min(Times.size() - 1, static_cast<size_t>(static_cast<double>(Times.size()) * 0.99))];
    std::printf("map %s: %d frames of %.4f s: median %.4f ms, 99th percentile %.4f ms\n", *Map, Frames, Delta, Median, P99);
    return 0;
}
}  // namespace

int main(int Argc, char** Argv)
{
    const int Status = RunFrameBench(Argc, Argv);
    if (Status != 0) return Status;
    // Only benchmark flags reach Google Benchmark; the map and engine switches were ours.
    std::vector<char*> BenchArgs{Argv[0]};
    for (int i = 1; i < Argc; ++i)
        if (FString(Argv[i]).StartsWith("--benchmark")) BenchArgs.push_back(Argv[i]);
    int BenchArgc = static_cast<int>(BenchArgs.size());
    benchmark::Initialize(&BenchArgc, BenchArgs.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

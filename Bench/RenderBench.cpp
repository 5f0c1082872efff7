// Draws the Port at 1280x720 on the offscreen context (software rasteriser here) from fixed views and prints,
// per view, the median and 99th-percentile frame time with its draws and triangles.
// Usage: bench_RenderBench [Map] [-Frames=N]. A frame is what the game draws: the captures due, then the view.
#include "Engine/App/Application.h"
#include "Engine/Platform/App.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/Config.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/World/GameFramework.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Vehicles/Truck.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace
{
constexpr int32 Width = 1280;
constexpr int32 Height = 720;

// The process's processor time, all threads (the software rasteriser's included): on a shared machine it
// says what a frame costs better than the wall clock does.
double CpuMs()
{
    timespec T{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
    return double(T.tv_sec) * 1e3 + double(T.tv_nsec) * 1e-6;
}

struct FBenchView
{
    const char* Name;
    FRenderView View;
    std::function<void()> BeforeFrame;  // what the game would have asked for in that frame (captures)
};

template <typename T>
T* FirstActor(UWorld* World)
{
    for (TActorIterator<T> It(World); It; ++It) return *It;
    return nullptr;
}

std::vector<FBenchView> MakeViews(UWorld* World)
{
    std::vector<FBenchView> Views;
    const FRenderView Start = FRenderer::GetPlayerView(World);
    for (const double Yaw : {0.0, 90.0, 180.0, 270.0})
    {
        FBenchView& V = Views.emplace_back();
        V.Name = Yaw == 0.0 ? "start yaw 0" : Yaw == 90.0 ? "start yaw 90" : Yaw == 180.0 ? "start yaw 180" : "start yaw 270";
        V.View = Start;
        V.View.Rotation = FRotator(0.0, Yaw, 0.0);
    }
    if (ATalmoTruck* Truck = FirstActor<ATalmoTruck>(World))
    {
        FBenchView& V = Views.emplace_back();
        V.Name = "truck cab";
        V.View = Start;
        V.View.ViewActor = Truck;
        V.View.Location = Truck->GetDriverViewLocation();
        V.View.Rotation = FRotator(-8.0, Truck->GetActorRotation().Yaw, 0.0);
    }
    if (ATalmoSTS73* Crane = FirstActor<ATalmoSTS73>(World))
    {
        // The operator faces the crane's -Y, over the console, with both monitors fed: the frames where
        // they refresh are the dear ones, so every frame here refreshes them.
        TArray<USceneCaptureComponent2D*> Cameras;
        for (UActorComponent* C : Crane->GetComponents())
            if (auto* Capture = Cast<USceneCaptureComponent2D>(C)) Cameras.Add(Capture);
        FBenchView& Cab = Views.emplace_back();
        Cab.Name = "crane cab, monitors live";
        Cab.View = Start;
        Cab.View.ViewActor = Crane;
        Cab.View.Location = Crane->GetDriverViewLocation();
        Cab.View.Rotation = FRotator(-30.0, Crane->GetActorRotation().Yaw - 90.0, 0.0);
        Cab.BeforeFrame = [Cameras] {
            for (USceneCaptureComponent2D* C : Cameras)
                if (C->TextureTarget) C->CaptureScene();
        };
        FBenchView& Quay = Views.emplace_back();
        Quay.Name = "quay from the crane";
        Quay.View = Cab.View;
        Quay.View.Rotation = FRotator(-25.0, Crane->GetActorRotation().Yaw + 90.0, 0.0);
    }
    return Views;
}

int RunRenderBench(int Argc, char** Argv)
{
    FCommandLine::Set(Argc, Argv);
    GConfig->LoadAll();
    FString Error;
    // Started before the world, so the game's start-up finds it running and opens no window of its own.
    if (!FRenderer::Get().StartUp(true, Error))
    {
        std::fprintf(stderr, "no rendering context: %s\n", *Error);
        return 1;
    }
    const FString Map = FApp::GetMapName().IsEmpty() ? FString("Port") : FApp::GetMapName();
    int32 Frames = 60;
    FParse::Value(FCommandLine::Get(), "Frames=", Frames);
    Frames = std::max(Frames, 2);

    UWorld* World = nullptr;
    if (!CreateGameWorld(Map, World, Error))
    {
        std::fprintf(stderr, "%s\n", *Error);
        return 2;
    }
    // A few steps so begin-play placement, doors and monitor materials have settled.
    for (int32 i = 0; i < 3; ++i) StepGameFrame(World, 1.f / 60.f, 1.f / 60.f);

    std::printf("map %s at %dx%d, %d frames per view\n", *Map, Width, Height, Frames);
    std::vector<double> Times;
    for (const FBenchView& V : MakeViews(World))
    {
        Times.clear();
        double CpuTotal = 0;
        FRenderStats Stats;
        int32 FrameCaptures = 0;
        for (int32 i = 0; i <= Frames; ++i)
        {
            const int32 CapturesBefore = FRenderer::Get().GetLastStats().Captures;
            const auto T0 = std::chrono::steady_clock::now();
            const double Cpu0 = CpuMs();
            if (V.BeforeFrame) V.BeforeFrame();
            FRenderer::Get().FlushSceneCaptures(World, true);
            FRenderer::Get().RenderView(World, V.View, Width, Height);
            FRenderer::Get().WaitForGPU();
            const double Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - T0).count();
            if (i > 0)  // the first frame uploads meshes and textures
            {
                Times.push_back(Ms);
                CpuTotal += CpuMs() - Cpu0;
            }
            Stats = FRenderer::Get().GetLastStats();
            FrameCaptures = Stats.Captures - CapturesBefore;
        }
        std::sort(Times.begin(), Times.end());
        const double Median = Times[Times.size() / 2];
        const double P99 = Times[std::min(Times.size() - 1, size_t(double(Times.size()) * 0.99))];
        std::printf("%-26s median %7.2f ms  p99 %7.2f ms  cpu %7.2f ms  draws %5d  instances %6d  triangles %8lld  captures %d\n",
                    V.Name, Median, P99, CpuTotal / double(Times.size()), Stats.DrawCalls, Stats.Instances,
                    static_cast<long long>(Stats.Triangles), FrameCaptures);
    }
    DestroyGameWorld(World);
    FRenderer::Get().ShutDown();
    return 0;
}
}  // namespace

int main(int Argc, char** Argv) { return RunRenderBench(Argc, Argv); }

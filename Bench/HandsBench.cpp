// The hands' per-frame work on the shipped hand-only rig: the whole hands-and-arms update of an idle player,
// one pose solve (settled, so skipped, and moving), the finger closure search of one hand on a handle, on a
// cache miss and on a hit, and replays of whole grips (a desktop grab of the torch and of the wrench, a wheel
// lock in the forklift) frame by frame.
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Engine/Content/Asset.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Player/Tool.h"
#include "Talmorune/Vehicles/Forklift.h"
#include "Tests/Game/GameTestWorld.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
struct FHandsScene
{
    FHandsScene()
    {
        World = UWorld::CreateWorld();
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 100)));
        World->BeginPlay();
        Player->SolveHandPose(1, FVector(0, 20, 140), FVector(20, 30, 120), Wrist, WristRotation, 0.f);
        HandBone = Player->RightArm->GetSkeletalMeshAsset()->GetRefSkeleton().FindBoneIndex(FName("Hand_1"));
        Handle.Valid = true;
        Handle.Profile.Axis = FVector(0, 1, 0);
        Handle.Transform = FTransform(WristRotation, Wrist + WristRotation.RotateVector(FVector(7.8, 0, -3.6)));
        // A thick steering rim (2.8 cm) through the point where the hand would take it.
        Rim.Valid = true;
        Rim.Profile.Type = ETalmoGripType::SteeringWheel;
        Rim.Profile.Surface = ETalmoGripSurface::Torus;
        Rim.Profile.Radius = 2.8f;
        Rim.Profile.Axis = FVector(1, 0, 0);
        const FVector RimPoint = Wrist + WristRotation.RotateVector(FVector(7.8, 0, -4.9));
        Rim.Transform = FTransform(WristRotation, RimPoint - WristRotation.RotateVector(FVector(0, 0, -18)));
    }
    ~FHandsScene() { UWorld::DestroyWorld(World); }

    // Kind 0: a plain handle; 1: the same handle as a contact grip (contact grid for the fingers); 2: a thick rim.
    void Fit(int64_t Kind)
    {
        Player->FitFingers(1, Kind == 2 ? Rim : Handle, 0.78f, Wrist, WristRotation, FVector(0, 0, 1), HandBone, Kind != 0, false, false);
    }

    UWorld* World = nullptr;
    ATalmoPlayer* Player = nullptr;
    FVector Wrist{40, 20, 120};
    FQuat WristRotation = FQuat::Identity;
    int32 HandBone = INDEX_NONE;
    FTalmoGripTarget Handle, Rim;
};
}  // namespace

static void BM_HandsAndArmsUpdate(benchmark::State& State)
{
    FHandsScene Scene;
    for (auto _ : State) Scene.Player->UpdateHandsAndArms(1.f / 60.f);
}
BENCHMARK(BM_HandsAndArmsUpdate)->Unit(benchmark::kMicrosecond);

static void BM_SolveHandPose(benchmark::State& State)
{
    FHandsScene Scene;
    for (auto _ : State)
        Scene.Player->SolveHandPose(1, FVector(0, 20, 140), FVector(20, 30, 120), Scene.Wrist, Scene.WristRotation, 0.5f);
}
BENCHMARK(BM_SolveHandPose)->Unit(benchmark::kMicrosecond);

// The same solve with the wrist stepping between two places: every solve runs in full.
static void BM_SolveHandPoseMoving(benchmark::State& State)
{
    FHandsScene Scene;
    int64_t Frame = 0;
    for (auto _ : State)
    {
        const FVector Wrist = Scene.Wrist + FVector(0, 0, (++Frame & 1) ? 0.5 : 0.0);
        Scene.Player->SolveHandPose(1, FVector(0, 20, 140), FVector(20, 30, 120), Wrist, Scene.WristRotation, 0.5f);
    }
}
BENCHMARK(BM_SolveHandPoseMoving)->Unit(benchmark::kMicrosecond);

// Arg: the grip kind of FHandsScene::Fit.
static void BM_FitFingersMiss(benchmark::State& State)
{
    FHandsScene Scene;
    for (auto _ : State)
    {
        Scene.Player->FitCacheValid[1] = false;
        Scene.Fit(State.range(0));
    }
}
BENCHMARK(BM_FitFingersMiss)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

static void BM_FitFingersHit(benchmark::State& State)
{
    FHandsScene Scene;
    Scene.Fit(State.range(0));
    for (auto _ : State) Scene.Fit(State.range(0));
}
BENCHMARK(BM_FitFingersHit)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

namespace
{
// Frame times of one replay, ms: a frame is the world's whole tick, in a world that holds little but the player,
// so it is the player's frame and nearly all of it the hands'.
struct FReplayTimes
{
    std::vector<double> Frames;
    int32 FitRuns = 0;
    bool bLocked = false;

    void Report(benchmark::State& State)
    {
        if (Frames.empty()) return;
        std::sort(Frames.begin(), Frames.end());
        const size_t N = Frames.size();
        State.counters["p50_ms"] = Frames[N / 2];
        State.counters["p99_ms"] = Frames[std::min(N - 1, static_cast<size_t>(static_cast<double>(N) * 0.99))];
        State.counters["max_ms"] = Frames.back();
        State.counters["fit_runs"] = FitRuns;
        if (!bLocked) State.SkipWithError("the grip never locked");
    }
};

void TimeFrames(FGameTestWorld& W, int32 N, FReplayTimes& Times)
{
    for (int32 i = 0; i < N; ++i)
    {
        const auto Start = std::chrono::steady_clock::now();
        W.World->Tick(FGameTestWorld::Step);
        Times.Frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
    }
}
}  // namespace

// Arg 0: the torch, 1: the wrench, each on a bench an arm's length ahead of the player; the right hand grabs it and holds
// it for two seconds.
static void BM_GrabReplay(benchmark::State& State)
{
    const bool bTorch = State.range(0) == 0;
    FReplayTimes Times;
    for (auto _ : State)
    {
        FGameTestWorld W;
        W.Create(2000);
        W.Box(FVector(35, 0, 55), FVector(15, 30, 55));
        ATalmoTool* Tool = W.World->SpawnActor<ATalmoTool>(ATalmoTool::StaticClass(), FTransform(FRotator(0, -90, 0), FVector(32, 0, 114)));
        Tool->IsTorch = bTorch;
        Tool->ItemMesh->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, bTorch ? "/Game/Talmorune/Evolution/Geometry/SM_Torch"
                                                                             : "/Game/Talmorune/Evolution/Geometry/SM_Wrench"));
        W.World->BeginPlay();
        W.Frames(30);
        const FVector Eye = W.Player->Camera->GetComponentLocation();
        W.Player->Camera->SetWorldRotation((Tool->GetActorLocation() - Eye).Rotation());
        const int32 RunsBefore = W.Player->HandGripStates[1].FitRuns;
        W.Player->OnGrabRightPressed();
        if (!W.Player->PendingRight && !W.Player->HeldRight)
        {
            State.SkipWithError("the tool was not in reach");
            break;
        }
        TimeFrames(W, 120, Times);
        Times.FitRuns = W.Player->HandGripStates[1].FitRuns - RunsBefore;
        Times.bLocked = W.Player->HandGripStates[1].State == EGripState::GRIP_LOCKED;
        W.Destroy();
    }
    Times.Report(State);
}
BENCHMARK(BM_GrabReplay)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// The driver of a forklift clicks the steering wheel and the hands close on the rim for two seconds.
static void BM_WheelLockReplay(benchmark::State& State)
{
    FReplayTimes Times;
    for (auto _ : State)
    {
        FGameTestWorld W;
        W.Create(5000, FTransform(FVector(0, 200, 92)));
        ATalmoForklift* Forklift = W.World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(0, 0, 91)));
        W.World->BeginPlay();
        if (!Forklift->TryEnter(W.Player)) State.SkipWithError("the seat was refused");
        W.Frames(10);
        const FVector Wheel = Forklift->FindPart(FName("SteeringWheel"))->GetComponentLocation();
        W.Player->Camera->SetWorldLocationAndRotation(Wheel + FVector(-60, 0, 20), FRotator());
        W.Player->ClickCabControl();
        if (!W.Player->HandsOnWheel) State.SkipWithError("the wheel was not taken");
        TimeFrames(W, 120, Times);
        Times.bLocked = W.Player->HandGripStates[0].State == EGripState::GRIP_LOCKED &&
                        W.Player->HandGripStates[1].State == EGripState::GRIP_LOCKED;
        W.Destroy();
    }
    Times.Report(State);
}
BENCHMARK(BM_WheelLockReplay)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

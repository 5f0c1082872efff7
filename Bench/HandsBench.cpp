// The hands' per-frame work on the shipped hand-only rig: the whole hands-and-arms update of an idle player,
// one pose solve, and the finger closure search of one hand on a handle, on a cache miss and on a hit.
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Player/Player.h"

#include <benchmark/benchmark.h>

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
    }
    ~FHandsScene() { UWorld::DestroyWorld(World); }

    void Fit(bool bContact) { Player->FitFingers(1, Handle, 0.78f, Wrist, WristRotation, FVector(0, 0, 1), HandBone, bContact, false, false); }

    UWorld* World = nullptr;
    ATalmoPlayer* Player = nullptr;
    FVector Wrist{40, 20, 120};
    FQuat WristRotation = FQuat::Identity;
    int32 HandBone = INDEX_NONE;
    FTalmoGripTarget Handle;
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

// Arg 0: a plain handle; 1: the same handle as a contact grip (contact grid for the fingers).
static void BM_FitFingersMiss(benchmark::State& State)
{
    FHandsScene Scene;
    for (auto _ : State)
    {
        Scene.Player->FitCacheValid[1] = false;
        Scene.Fit(State.range(0) != 0);
    }
}
BENCHMARK(BM_FitFingersMiss)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_FitFingersHit(benchmark::State& State)
{
    FHandsScene Scene;
    Scene.Fit(State.range(0) != 0);
    for (auto _ : State) Scene.Fit(State.range(0) != 0);
}
BENCHMARK(BM_FitFingersHit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// What the renderer pays each drawn frame for the player's arms: both hand-only meshes skinned on the CPU after
// the frame's hands-and-arms update has moved their bones (the update itself is not timed).
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"

#include <benchmark/benchmark.h>

static void BM_SkinBothArms(benchmark::State& State)
{
    UWorld* World = UWorld::CreateWorld();
    ATalmoPlayer* Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 100)));
    World->BeginPlay();
    int64_t Vertices = 0;
    for (auto _ : State)
    {
        State.PauseTiming();
        const uint32 Before = Player->LeftArm->GetPoseRevision() + Player->RightArm->GetPoseRevision();
        Player->UpdateHandsAndArms(1.f / 60.f);
        if (Player->LeftArm->GetPoseRevision() + Player->RightArm->GetPoseRevision() == Before)
        {
            State.SkipWithError("the update left both arms' poses as they were: nothing to skin");
            break;
        }
        State.ResumeTiming();
        for (UPoseableMeshComponent* Arm : {Player->LeftArm, Player->RightArm})
        {
            Vertices = Arm->GetSkinnedPositions().Num();
            benchmark::DoNotOptimize(Arm->GetSkinnedPositions().GetData());
        }
    }
    State.counters["vertices per arm"] = static_cast<double>(Vertices);
    UWorld::DestroyWorld(World);
}
BENCHMARK(BM_SkinBothArms)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

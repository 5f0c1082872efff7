// Per-query costs in a world of 2000 static boxes, and one character movement step on open floor.
#include "Engine/Character/Character.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"

#include <benchmark/benchmark.h>

namespace
{
// A static box placed at run time (benchmarks define no classes of their own).
void AddBlock(UWorld* W, const FVector& At, const FVector& Extent, const FRotator& Rot = FRotator())
{
    AActor* A = W->SpawnActor<AActor>(At, Rot);
    UBoxComponent* Box = NewObject<UBoxComponent>(A, nullptr, FName("Box"));
    Box->SetBoxExtent(Extent);
    Box->SetMobility(EComponentMobility::Static);
    Box->SetCollisionProfileName(FName("BlockAll"));
    Box->SetWorldTransform(FTransform(Rot, At));
    A->SetRootComponent(Box);
    Box->RegisterComponent();
}

// A floor and a 50 x 40 grid of 2000 boxes, 150 cm apart.
UWorld* MakeBoxWorld()
{
    UWorld* W = UWorld::CreateWorld();
    W->BeginPlay();
    AddBlock(W, FVector(0, 0, -50), FVector(20000, 20000, 50));
    for (int32 i = 0; i < 2000; ++i)
        AddBlock(W, FVector((i % 50) * 150.0 - 3750, (i / 50) * 150.0 - 3000, 50), FVector(40, 30, 50), FRotator(0, i * 7.0, 0));
    return W;
}
}  // namespace

static void BM_LineTrace(benchmark::State& State)
{
    UWorld* W = MakeBoxWorld();
    FHitResult Hit;
    int32 i = 0;
    for (auto _ : State)
    {
        const double Y = (i++ % 40) * 150.0 - 3000 + 75;
        benchmark::DoNotOptimize(W->LineTraceSingleByChannel(Hit, FVector(-4000, Y, 50), FVector(4000, Y + 300, 50), ECC_Visibility));
    }
    UWorld::DestroyWorld(W);
}
BENCHMARK(BM_LineTrace);

static void BM_CapsuleSweep(benchmark::State& State)
{
    UWorld* W = MakeBoxWorld();
    FHitResult Hit;
    int32 i = 0;
    for (auto _ : State)
    {
        const double X = (i++ % 50) * 150.0 - 3750 + 75;
        benchmark::DoNotOptimize(W->SweepSingleByChannel(Hit, FVector(X, -3100, 92), FVector(X, -2500, 92), FQuat::Identity, ECC_Pawn,
                                                         FCollisionShape::MakeCapsule(34, 88)));
    }
    UWorld::DestroyWorld(W);
}
BENCHMARK(BM_CapsuleSweep);

static void BM_BoxOverlap(benchmark::State& State)
{
    UWorld* W = MakeBoxWorld();
    TArray<FOverlapResult> Overlaps;
    int32 i = 0;
    for (auto _ : State)
    {
        const double X = (i++ % 50) * 150.0 - 3750;
        benchmark::DoNotOptimize(W->OverlapMultiByChannel(Overlaps, FVector(X, 0, 50), FQuat::Identity, ECC_WorldDynamic, FCollisionShape::MakeBox(FVector(100, 100, 60))));
    }
    UWorld::DestroyWorld(W);
}
BENCHMARK(BM_BoxOverlap);

static void BM_CharacterMovementStep(benchmark::State& State)
{
    UWorld* W = MakeBoxWorld();
    ACharacter* C = W->SpawnActor<ACharacter>(FVector(-3750 + 75, -3100, 92));
    C->GetCharacterMovement()->MaxWalkSpeed = 280.f;
    int32 Frame = 0;
    for (auto _ : State)
    {
        // Walk back and forth along a free lane between the box rows.
        C->AddMovementInput(FVector((Frame++ / 240) % 2 ? -1 : 1, 0, 0));
        C->GetCharacterMovement()->TickComponent(1.f / 60.f);
    }
    UWorld::DestroyWorld(W);
}
BENCHMARK(BM_CharacterMovementStep);

BENCHMARK_MAIN();

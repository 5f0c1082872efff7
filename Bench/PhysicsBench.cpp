// Per-query costs in a world of 2000 static boxes and on the Port map, and one character movement step on open
// floor. Line traces and capsule sweeps also run as the physics library's own call on the same world, alone and
// in alternating blocks with ours, and the program ends by printing each query's cost over the library's from
// the alternating blocks.
#include "Engine/App/Application.h"
#include "Engine/Character/Character.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/Config.h"
#include "Engine/Physics/PhysicsScene.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

// The i-th trace across the rows of boxes, and the i-th capsule sweep along a lane into the first row.
void TraceEnds(int32 i, FVector& Start, FVector& End)
{
    const double Y = (i % 40) * 150.0 - 3000 + 75;
    Start = FVector(-4000, Y, 50);
    End = FVector(4000, Y + 300, 50);
}
void SweepEnds(int32 i, FVector& Start, FVector& End)
{
    const double X = (i % 50) * 150.0 - 3750 + 75;
    Start = FVector(X, -3100, 92);
    End = FVector(X, -2500, 92);
}
const FCollisionShape Capsule = FCollisionShape::MakeCapsule(34, 88);

// The Port map as the game loads it, with a grid of query points over the area its actors stand in.
struct FPortWorld
{
    UWorld* World = nullptr;
    TArray<FVector> Points;

    FPortWorld()
    {
        FCommandLine::Set("-nullrhi");
        GConfig->LoadAll();
        FString Error;
        if (!CreateGameWorld("Port", World, Error)) return;
        FBox Site;
        for (const AActor* A : World->GetActors()) Site += A->GetActorLocation();
        for (int32 i = 0; i < 32; ++i)
            for (int32 j = 0; j < 32; ++j)
                Points.Add(FVector(FMath::Lerp(Site.Min.X, Site.Max.X, (i + 0.5) / 32), FMath::Lerp(Site.Min.Y, Site.Max.Y, (j + 0.5) / 32), 120));
    }
    ~FPortWorld()
    {
        if (World) DestroyGameWorld(World);
    }
    // The i-th query: 6 m across the site at a walker's height, in one of eight directions.
    auto Ends() const
    {
        return [this](int32 i, FVector& Start, FVector& End) {
            Start = Points[i % Points.Num()];
            End = Start + FRotator(0, (i % 8) * 45.0, 0).Vector() * 600.0;
        };
    }
};
}  // namespace

namespace
{
// Runs Query(Start, End) on the i-th query of Ends in iteration i.
template <class FEnds, class FQuery>
void QueryLoop(benchmark::State& State, FEnds&& Ends, FQuery&& Query)
{
    FVector Start, End;
    int32 i = 0;
    for (auto _ : State)
    {
        Ends(i++, Start, End);
        benchmark::DoNotOptimize(Query(Start, End));
    }
}

// Runs Ours and Library on the same queries in alternating blocks, so that a change in the machine's speed during
// the run falls on both alike, and counts the median of the blocks' time ratios as "ratio". Each pair of blocks
// takes the two in the other order from the last: the second of a pair finds the first's data in the caches.
template <class FEnds, class FOurs, class FLibrary>
void SideBySide(benchmark::State& State, FEnds&& Ends, FOurs&& Ours, FLibrary&& Library)
{
    using FClock = std::chrono::steady_clock;
    constexpr int32 Blocks = 400, PerBlock = 512;
    std::vector<double> Ratios;
    FVector Start, End;
    const auto Time = [&](int32 Block, auto&& Query) {
        const FClock::time_point T0 = FClock::now();
        for (int32 i = 0; i < PerBlock; ++i)
        {
            Ends(Block * PerBlock + i, Start, End);
            benchmark::DoNotOptimize(Query(Start, End));
        }
        return std::chrono::duration<double>(FClock::now() - T0).count();
    };
    for (auto _ : State)
        for (int32 b = 0; b < Blocks; ++b)
        {
            double OursTime, LibraryTime;
            if (b % 2)
            {
                LibraryTime = Time(b, Library);
                OursTime = Time(b, Ours);
            }
            else
            {
                OursTime = Time(b, Ours);
                LibraryTime = Time(b, Library);
            }
            Ratios.push_back(OursTime / LibraryTime);
        }
    std::nth_element(Ratios.begin(), Ratios.begin() + Ratios.size() / 2, Ratios.end());
    State.counters["ratio"] = Ratios[Ratios.size() / 2];
}
}  // namespace

static void BM_LineTrace(benchmark::State& State)
{
    UWorld* W = MakeBoxWorld();
    FHitResult Hit;
    QueryLoop(State, TraceEnds, [&](const FVector& S, const FVector& E) { return W->LineTraceSingleByChannel(Hit, S, E, ECC_Visibility); });
    UWorld::DestroyWorld(W);
}
BENCHMARK(BM_LineTrace);

static void BM_LineTraceLibrary(benchmark::State& State)
{
    UWorld* W = MakeBoxWorld();
    FVector Point;
    QueryLoop(State, TraceEnds, [&](const FVector& S, const FVector& E) { return W->GetPhysicsScene()->LibraryLineTrace(S, E, Point); });
    UWorld::DestroyWorld(W);
}
BENCHMARK(BM_LineTraceLibrary);

static void BM_CapsuleSweep(benchmark::State& State)
{
    UWorld* W = MakeBoxWorld();
    FHitResult Hit;
    QueryLoop(State, SweepEnds,
              [&](const FVector& S, const FVector& E) { return W->SweepSingleByChannel(Hit, S, E, FQuat::Identity, ECC_Pawn, Capsule); });
    UWorld::DestroyWorld(W);
}
BENCHMARK(BM_CapsuleSweep);

static void BM_CapsuleSweepLibrary(benchmark::State& State)
{
    UWorld* W = MakeBoxWorld();
    FVector Point;
    QueryLoop(State, SweepEnds,
              [&](const FVector& S, const FVector& E) { return W->GetPhysicsScene()->LibrarySweep(S, E, FQuat::Identity, Capsule, Point); });
    UWorld::DestroyWorld(W);
}
BENCHMARK(BM_CapsuleSweepLibrary);

static void BM_PortLineTrace(benchmark::State& State)
{
    const FPortWorld Port;
    FHitResult Hit;
    QueryLoop(State, Port.Ends(), [&](const FVector& S, const FVector& E) { return Port.World->LineTraceSingleByChannel(Hit, S, E, ECC_Visibility); });
}
BENCHMARK(BM_PortLineTrace);

static void BM_PortLineTraceLibrary(benchmark::State& State)
{
    const FPortWorld Port;
    FVector Point;
    QueryLoop(State, Port.Ends(), [&](const FVector& S, const FVector& E) { return Port.World->GetPhysicsScene()->LibraryLineTrace(S, E, Point); });
}
BENCHMARK(BM_PortLineTraceLibrary);

static void BM_PortCapsuleSweep(benchmark::State& State)
{
    const FPortWorld Port;
    FHitResult Hit;
    QueryLoop(State, Port.Ends(),
              [&](const FVector& S, const FVector& E) { return Port.World->SweepSingleByChannel(Hit, S, E, FQuat::Identity, ECC_Pawn, Capsule); });
}
BENCHMARK(BM_PortCapsuleSweep);

static void BM_PortCapsuleSweepLibrary(benchmark::State& State)
{
    const FPortWorld Port;
    FVector Point;
    QueryLoop(State, Port.Ends(), [&](const FVector& S, const FVector& E) {
        return Port.World->GetPhysicsScene()->LibrarySweep(S, E, FQuat::Identity, Capsule, Point);
    });
}
BENCHMARK(BM_PortCapsuleSweepLibrary);

namespace
{
// Line traces, or capsule sweeps, on W beside the library's own call in alternating blocks (the ratios the
// program ends with).
template <class FEnds>
void QueriesSideBySide(benchmark::State& State, UWorld* W, FEnds&& Ends, bool bSweeps)
{
    FHitResult Hit;
    FVector Point;
    const FPhysicsScene* Scene = W->GetPhysicsScene();
    if (bSweeps)
        SideBySide(
            State, Ends, [&](const FVector& S, const FVector& E) { return W->SweepSingleByChannel(Hit, S, E, FQuat::Identity, ECC_Pawn, Capsule); },
            [&](const FVector& S, const FVector& E) { return Scene->LibrarySweep(S, E, FQuat::Identity, Capsule, Point); });
    else
        SideBySide(
            State, Ends, [&](const FVector& S, const FVector& E) { return W->LineTraceSingleByChannel(Hit, S, E, ECC_Visibility); },
            [&](const FVector& S, const FVector& E) { return Scene->LibraryLineTrace(S, E, Point); });
}
}  // namespace

static void BM_LineTraceSideBySide(benchmark::State& State)
{
    UWorld* W = MakeBoxWorld();
    QueriesSideBySide(State, W, TraceEnds, false);
    UWorld::DestroyWorld(W);
}
BENCHMARK(BM_LineTraceSideBySide)->Iterations(1);

static void BM_CapsuleSweepSideBySide(benchmark::State& State)
{
    UWorld* W = MakeBoxWorld();
    QueriesSideBySide(State, W, SweepEnds, true);
    UWorld::DestroyWorld(W);
}
BENCHMARK(BM_CapsuleSweepSideBySide)->Iterations(1);

static void BM_PortLineTraceSideBySide(benchmark::State& State)
{
    const FPortWorld Port;
    QueriesSideBySide(State, Port.World, Port.Ends(), false);
}
BENCHMARK(BM_PortLineTraceSideBySide)->Iterations(1);

static void BM_PortCapsuleSweepSideBySide(benchmark::State& State)
{
    const FPortWorld Port;
    QueriesSideBySide(State, Port.World, Port.Ends(), true);
}
BENCHMARK(BM_PortCapsuleSweepSideBySide)->Iterations(1);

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

namespace
{
// The console report, keeping the side-by-side runs' ratios.
class FRatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> Ratios;
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& R : Runs)
            if (const auto Ratio = R.counters.find("ratio"); Ratio != R.counters.end()) Ratios[R.benchmark_name()] = Ratio->second;
        ConsoleReporter::ReportRuns(Runs);
    }
};
}  // namespace

int main(int Argc, char** Argv)
{
    benchmark::Initialize(&Argc, Argv);
    FRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    for (const char* Name : {"BM_LineTrace", "BM_CapsuleSweep", "BM_PortLineTrace", "BM_PortCapsuleSweep"})
    {
        const auto Ratio = Reporter.Ratios.find(std::string(Name) + "SideBySide/iterations:1");
        if (Ratio != Reporter.Ratios.end())
            std::printf("%s: %.2f times the library's own call (median of 400 alternating blocks of 512 queries)\n", Name, Ratio->second);
    }
    benchmark::Shutdown();
    return 0;
}

// One frame of six parked passenger cars and the floating motor boat: what they cost the Port map each frame.
#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Vehicles/Boat.h"
#include "Talmorune/Vehicles/PassengerCar.h"

#include <benchmark/benchmark.h>

namespace
{
// Builds the scene and hands it back already playing and ticked; the caller owns the world and
// must destroy it. Actors are spawned and linked before BeginPlay, so they start with their
// visuals and water bounds set.
UWorld* MakeCarsWorld()
{
    UWorld* W = UWorld::CreateWorld();
    AActor* Floor = W->SpawnActor<AActor>(FVector(0, 0, -10), FRotator());
    UBoxComponent* Box = NewObject<UBoxComponent>(Floor, nullptr, FName("Floor"));
    Box->SetBoxExtent(FVector(20000, 20000, 10));
    Box->SetMobility(EComponentMobility::Static);
    Box->SetCollisionProfileName(FName("BlockAll"));
    // Centred at -10 with a half-height of 10, the floor has its top at Z 0, where the cars are
    // placed.
    Box->SetWorldTransform(FTransform(FVector(0, 0, -10)));
    Floor->SetRootComponent(Box);
    Box->RegisterComponent();

    UStaticMesh* Mesh = NewObject<UStaticMesh>();
    FMeshPrimitive Body;
    Body.Size = FVector(440, 180, 140);
    // Raised by half its 140 height, so the body spans Z 0 to 140 above the actor's origin.
    Body.Transform = FTransform(FVector(0, 0, 70));
    Mesh->Primitives.Add(Body);
    Mesh->MarkGeometryChanged();
    for (int32 i = 0; i < 6; ++i)
    {
        const FVector At(0, i * 300.0, 0);
        AStaticMeshActor* Visual = W->SpawnActor<AStaticMeshActor>(AStaticMeshActor::StaticClass(), FTransform(At));
        Visual->GetStaticMeshComponent()->SetStaticMesh(Mesh);
        ATalmoPassengerCar* Car = W->SpawnActor<ATalmoPassengerCar>(ATalmoPassengerCar::StaticClass(), FTransform(At));
        Car->VisualCar = Visual;
    }
    ATalmoBoat* Boat = W->SpawnActor<ATalmoBoat>(ATalmoBoat::StaticClass(), FTransform(FVector(3000, -3000, -90)));
    Boat->WaterMin = FVector2D(-20000, -20000);
    Boat->WaterMax = FVector2D(20000, 20000);
    W->BeginPlay();
    // These ten frames run before timing, which keeps first-frame work out of the measured loop.
    for (int32 i = 0; i < 10; ++i) W->Tick(1.f / 60.f);
    return W;
}
}  // namespace

// Each iteration ticks the same world on, so state carries over between iterations.
static void BM_ParkedCarsAndBoatFrame(benchmark::State& State)
{
    UWorld* W = MakeCarsWorld();
    for (auto _ : State) W->Tick(1.f / 60.f);
    UWorld::DestroyWorld(W);
}
BENCHMARK(BM_ParkedCarsAndBoatFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

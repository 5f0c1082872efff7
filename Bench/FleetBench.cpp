// One frame of the Port's parked fleet: ten road trucks with their two cab doors each and six jeeps, standing
// idle on a floor, as they stand on the truck parking every frame.
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Vehicles/Jeep.h"
#include "Talmorune/Vehicles/Truck.h"

#include <benchmark/benchmark.h>

namespace
{
// Returns a playing world that the caller must destroy. Doors are placed, attached and listed on
// their truck before BeginPlay, so trucks and doors start already linked.
UWorld* MakeFleetWorld()
{
    UWorld* W = UWorld::CreateWorld();
    AActor* Floor = W->SpawnActor<AActor>(FVector(0, 0, -10), FRotator());
    UBoxComponent* Box = NewObject<UBoxComponent>(Floor, nullptr, FName("Floor"));
    Box->SetBoxExtent(FVector(20000, 20000, 10));
    Box->SetMobility(EComponentMobility::Static);
    Box->SetCollisionProfileName(FName("BlockAll"));
    Box->SetWorldTransform(FTransform(FVector(0, 0, -10)));
    Floor->SetRootComponent(Box);
    Box->RegisterComponent();

    for (int32 i = 0; i < 10; ++i)
    {
        // Two columns 3600 apart and five rows 550 apart, by integer division: truck 7 stands at X
        // 3600, Y 1650.
        const FVector At((i % 2) * 3600.0, (i / 2) * 550.0, 205.575);
        ATalmoTruck* Truck = W->SpawnActor<ATalmoTruck>(ATalmoTruck::StaticClass(), FTransform(At));
        for (const double Side : {-1.0, 1.0})
        {
            ATalmoDoor* Door = W->SpawnActor<ATalmoDoor>(ATalmoDoor::StaticClass(), FTransform(At + FVector(150, Side * 146, 40)));
            // Taking off the truck's own 205.575 puts the exit at Z 0, the top of the floor.
            Door->ExitLocation = At + FVector(60, Side * 250, -205.575);
            Door->SeatLocation = At + FVector(11, Side * 63, 79.425);
            // The loop's first pass, Side -1, makes the driver's door, on the truck's -Y side.
            Door->DriverSide = Side < 0;
            // The door was spawned in world coordinates, so attaching must keep its world
            // transform or it would shift.
            Door->AttachToActor(Truck, FAttachmentTransformRules::KeepWorldTransform);
            Truck->Doors.Add(Door);
        }
    }
    for (int32 i = 0; i < 6; ++i) W->SpawnActor<ATalmoJeep>(ATalmoJeep::StaticClass(), FTransform(FVector(-3000, i * 600.0, 90)));
    W->BeginPlay();
    for (int32 i = 0; i < 10; ++i) W->Tick(1.f / 60.f);
    return W;
}
}  // namespace

static void BM_ParkedFleetFrame(benchmark::State& State)
{
    UWorld* W = MakeFleetWorld();
    for (auto _ : State) W->Tick(1.f / 60.f);
    UWorld::DestroyWorld(W);
}
BENCHMARK(BM_ParkedFleetFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

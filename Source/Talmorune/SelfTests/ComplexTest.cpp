// The port complex self-test: the level's jeeps, forklifts, trucks, reach stackers and shared scenery are
// counted and its floors probed; one vehicle of each family is entered, driven to its top speed, boosted with a
// double W (slow taps and a held key must not count), braked, reversed and left; last the player walks from the
// hall to the yard and through the wall gate to the quay.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/Loader.h"
#include "Talmorune/Machines/Reach.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Boat.h"
#include "Talmorune/Vehicles/Jeep.h"
#include "Talmorune/World/SceneInstances.h"

using namespace SelfTest;

namespace
{
// Jump targets in the table of TickComplexTest, counted from 0. Rows 1 to 6 form the loop run once
// per vehicle, and row 7 starts the walk.
constexpr int32 NextVehicleRow = 1;
constexpr int32 WalkRow = 7;

// A vehicle to drive and where it stood during the survey, so that it can be put back after its
// turn on the yard.
struct FVehicleUnderTest
{
    TWeakObjectPtr<ATalmoForklift> Vehicle;
    FTransform Start;
};

// State kept between frames. Survey fills GVehicles, PlaceNextVehicle picks the entry at GIndex
// and sets GVehicle and GTopSpeed, the driving rows measure against them, and the last driving row
// raises GIndex and loops.
FSelfTestState GState;
TArray<FVehicleUnderTest> GVehicles;
int32 GIndex = 0;
TWeakObjectPtr<ATalmoForklift> GVehicle;  // the one being driven; empty during the walk
float GTopSpeed = 0.f;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, true); }

// Dereferences without a test, so it may be called only while GVehicle points to a live vehicle,
// as it does after PlaceNextVehicle has chosen one.
ATalmoForklift& V() { return *GVehicle.Get(); }

// Puts the class name in front, so the same check run on several vehicles gives separate entries
// in the report.
void VehicleCheck(const char* Name, bool bOk) { AddCheck(V().GetClass()->GetName() + "_" + Name, bOk); }

// A jeep also counts as a truck by class, so it has to be excluded by name. Road trucks are placed
// at another height and entered from a door.
bool IsRoadTruck(const ATalmoForklift& Vehicle) { return Vehicle.IsA<ATalmoTruck>() && !Vehicle.IsA<ATalmoJeep>(); }

// The boost in effect: it multiplies only while driven, running, unbraked and with the throttle forward.
float EffectiveBoost(const ATalmoForklift& Vehicle)
{
    // The same conditions are spelled out here independently of the vehicle's own drive code, so a
    // set SpeedBoost flag alone does not count as a boost.
    const bool bInEffect = Vehicle.SpeedBoost && Vehicle.Driver && Vehicle.Ignition == ETalmoIgnition::Running && !Vehicle.BrakeHeld &&
                           Vehicle.ThrottleInput > 0.f;
    return bInEffect ? Vehicle.BoostMultiplier : 1.f;
}

FTransform RootTransform(const AActor& Actor)
{
    return Actor.GetRootComponent() ? Actor.GetRootComponent()->GetComponentTransform() : FTransform::Identity;
}

void Survey(ATalmoPlayer& P)
{
    UWorld* World = P.GetWorld();
    int32 Jeeps = 0, Reaches = 0, Trucks = 0, Forklifts = 0;
    // Each pointer ends up at the last vehicle of its family that the iterator meets, and that is
    // the one driven.
    ATalmoForklift *Jeep = nullptr, *Reach = nullptr, *Truck = nullptr, *Forklift = nullptr;
    for (TActorIterator<ATalmoForklift> It(World); It; ++It)
    {
        ATalmoForklift* A = *It;
        // Loaders and boats share the forklift base class but belong to none of the four families,
        // so without this line they could be counted as forklifts.
        if (A->IsA<ATalmoLoader>() || A->IsA<ATalmoBoat>()) continue;
        // The order of the tests matters: a jeep would also pass the truck test, and plain
        // forklifts are whatever is left at the end.
        if (A->IsA<ATalmoJeep>()) ++Jeeps, Jeep = A;
        else if (A->IsA<ATalmoReach>()) ++Reaches, Reach = A;
        else if (A->IsA<ATalmoTruck>()) ++Trucks, Truck = A;
        else ++Forklifts, Forklift = A;
    }
    int32 Scenery = 0;
    for (TActorIterator<ATalmoSceneInstances> It(World); It; ++It) ++Scenery;
    AddCheck("four_drivable_jeeps", Jeeps == 4);
    AddCheck("original_forklift_preserved", Forklifts >= 1);
    AddCheck("original_truck_preserved", Trucks >= 1);
    AddCheck("two_original_reach_stackers", Reaches == 2);
    AddCheck("shared_exterior_assets", Scenery >= 10);
    GVehicles.Reset();
    // A family with no vehicle leaves a null pointer and is dropped here. Its count check above
    // has already failed by then.
    for (ATalmoForklift* A : {Jeep, Forklift, Truck, Reach})
        if (A) GVehicles.Add({A, RootTransform(*A)});

    // Each probe looks straight down from 300 cm above zero to 300 cm below it. The hit must face
    // upward with a normal Z above 0.8, a slope of less than about 37 degrees, so a wall or steep
    // face does not pass as floor.
    static const FVector Probes[] = {{0, 0, 300}, {2500, 5200, 300}, {10000, 10000, 300}, {7700, -5500, 300}, {7700, -9000, 300}};
    FCollisionQueryParams Params(FName("ComplexFloorProbe"), false, &P);
    for (int32 i = 0; i < 5; ++i)
    {
        FHitResult Hit;
        const bool bHit = World->LineTraceSingleByChannel(Hit, Probes[i], Probes[i] - FVector(0, 0, 600), ECC_Visibility, Params);
        AddCheck(FString::Printf("continuous_floor_probe_%d", i), bHit && Hit.ImpactNormal.Z > 0.8);
    }
}

// The next vehicle on the open yard, entered and running; or, after the last, the player at the hall's door.
void PlaceNextVehicle(ATalmoPlayer& P)
{
    // Reached after the last vehicle, and also when the next one no longer exists.
    if (GIndex >= GVehicles.Num() || !GVehicles[GIndex].Vehicle.IsValid())
    {
        GVehicle = nullptr;
        // The walk starts at Y 4350 facing yaw 90, which is along +Y.
        P.SetActorLocation(FVector(2500, 4350, 95));
        if (AController* C = P.GetController()) C->SetControlRotation(FRotator(0, 90, 0));
        return GState.GoTo(WalkRow);
    }
    GVehicle = GVehicles[GIndex].Vehicle;
    ATalmoForklift& Vehicle = V();
    const bool bRoadTruck = IsRoadTruck(Vehicle);
    Vehicle.SetActorLocationAndRotation(FVector(10000, 10000, bRoadTruck ? 205.575 : 90.0), FRotator::ZeroRotator, false, nullptr,
                                        ETeleportType::TeleportPhysics);
    // Speed and inputs left from earlier would carry over into the timed acceleration, so each
    // vehicle starts at rest with the brake off.
    Vehicle.Speed = 0.f;
    Vehicle.SteeringInput = 0.f;
    Vehicle.ThrottleInput = 0.f;
    Vehicle.BrakeHeld = false;
    if (bRoadTruck)
    {
        ATalmoTruck& Truck = static_cast<ATalmoTruck&>(Vehicle);
        // The doors must follow the teleported truck before ExitLocation is read, or the player
        // would be set down beside its old position.
        Truck.UpdateDoorsFollow();
        for (const ATalmoDoor* Door : Truck.Doors)
            if (Door && Door->DriverSide)
            {
                P.SetActorLocation(Door->ExitLocation + FVector(0, 0, 92));
                break;
            }
    }
    else
    {
        P.SetActorLocation(Vehicle.GetActorLocation() + FVector(0, 180, 10));
    }
    const bool bIn = Vehicle.TryEnter(&P);
    VehicleCheck("enter", bIn && P.Driving == &Vehicle);
    // Clears the double tap memory. A last press at -1000 lies so far back that the next W cannot
    // pair with it.
    P.WHeld = false;
    P.LastVehicleWPressTime = -1000;
    P.BoostVehicle = nullptr;
    P.HandsOnWheel = true;
    Vehicle.Ignition = ETalmoIgnition::Running;
    const ATalmoTruck* AsTruck = Cast<ATalmoTruck>(&Vehicle);
    // The speed expected without boost: the truck's own limit, or 200 for vehicles that are not
    // trucks.
    GTopSpeed = AsTruck ? AsTruck->ForwardLimit : 200.f;
    P.OnForwardPressed();
    VehicleCheck("single_W_normal", !Vehicle.SpeedBoost);
    P.OnForwardReleased();
    // The press just tested is forgotten again, so it cannot become the first half of a double tap
    // later.
    P.LastVehicleWPressTime = -1000;
    P.MoveForward(1.f);
}

void WriteReport()
{
    int32 Passed = 0, Failed = 0;
    // An entry that is not an object, or whose "ok" is false, counts as failed.
    for (const TSharedPtr<FJsonValue>& Check : GState.Checks)
    {
        const TSharedPtr<FJsonObject> O = Check->AsObject();
        (O && O->GetBoolField("ok") ? Passed : Failed) += 1;
    }
    // The file is written only if the switch gives a path. The run ends either way.
    const FString Path = ReadSwitchValue("TalmoComplexReport=");
    if (!Path.IsEmpty())
    {
        TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
        Report->SetArrayField("checks", GState.Checks);
        Report->SetNumberField("failed", Failed);
        Report->SetNumberField("passed", Passed);
        SaveJsonReport(Report, Path);
    }
    EndTestRun();
}
}  // namespace

void ATalmoPlayer::TickComplexTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    // Helpers for the rows that keep a direction held during their wait. The two driving ones do
    // nothing once the vehicle is gone.
    static constexpr auto DriveForward = [](ATalmoPlayer& P) { if (GVehicle.IsValid()) P.MoveForward(1.f); };
    static constexpr auto DriveBack = [](ATalmoPlayer& P) { if (GVehicle.IsValid()) P.MoveForward(-1.f); };
    static constexpr auto Walk = [](ATalmoPlayer& P) { P.MoveForward(1.f); };
    static const FRow Steps[] = {
        {"count the vehicles and the shared scenery, probe the floors", 2.f, nullptr, [](ATalmoPlayer& P) { Survey(P); }},
        {"the next vehicle on the open yard: enter, start, one W press", 0.f, nullptr, [](ATalmoPlayer& P) { PlaceNextVehicle(P); }},
        {"W held: normal top speed; a slow second tap, a press while held, then a double W", 4.f, DriveForward,
         [](ATalmoPlayer& P) {
             ATalmoForklift& Vehicle = V();
             VehicleCheck("normal_top_speed", FMath::Abs(Vehicle.Speed - GTopSpeed) < 5.f);
             // Stages a first tap half a second ago on this vehicle with the key now up, without
             // waiting for it. The press below must be judged too late to pair with it.
             P.LastVehicleWPressTime = P.GetWorld()->GetTimeSeconds() - 0.5;
             P.BoostVehicle = &Vehicle;
             P.WHeld = false;
             P.OnForwardPressed();
             VehicleCheck("slow_two_taps_not_boost", !Vehicle.SpeedBoost);
             // A second press with no release in between stands for key repeat and must not count
             // as a tap.
             P.OnForwardPressed();
             VehicleCheck("held_key_not_double_tap", !Vehicle.SpeedBoost);
             // Now the key really goes up and down again right after the last press, which makes a
             // true double tap.
             P.OnForwardReleased();
             P.OnForwardPressed();
             VehicleCheck("double_W_activates", Vehicle.SpeedBoost);
             // For a vehicle with a limit of 200 and a multiplier of 2, the next row then expects
             // a speed between 392 and 408.
             const float Expected = Vehicle.IsA<ATalmoJeep>() ? 3.f : 2.f;
             VehicleCheck("correct_multiplier", FMath::Abs(static_cast<double>(EffectiveBoost(Vehicle)) - Expected) <= 1e-8);
         }},
        {"W held boosted: boosted top speed; release, Space", 3.5f, DriveForward,
         [](ATalmoPlayer& P) {
             ATalmoForklift& Vehicle = V();
             VehicleCheck("boost_top_speed", FMath::Abs(Vehicle.Speed - GTopSpeed * Vehicle.BoostMultiplier) < 8.f);
             // Letting go of W must drop the boost at once, before the throttle is zeroed and the
             // brake is applied.
             P.OnForwardReleased();
             VehicleCheck("release_resets_multiplier", !Vehicle.SpeedBoost);
             P.MoveForward(0.f);
             P.OnBrakePressed();
         }},
        {"Space held: it stops; S", 2.8f, nullptr,
         [](ATalmoPlayer& P) {
             VehicleCheck("Space_stops_boosted_vehicle", FMath::Abs(V().Speed) < 1.f);
             P.OnBrakeReleased();
             P.MoveForward(-1.f);
         }},
        {"S held: reverse without boost; Space", 1.8f, DriveBack,
         [](ATalmoPlayer& P) {
             ATalmoForklift& Vehicle = V();
             // Reverse is a negative speed. The boost must read 1 because the throttle is not
             // forward.
             VehicleCheck("reverse_works_without_boost", Vehicle.Speed < -50.f && EffectiveBoost(Vehicle) == 1.f);
             P.MoveForward(0.f);
             P.OnBrakePressed();
         }},
        {"Space held: stopped; F leaves; the vehicle back where it was, off", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift& Vehicle = V();
             VehicleCheck("stop_before_exit", FMath::Abs(Vehicle.Speed) < 1.f);
             const bool bOut = Vehicle.TryExit();
             VehicleCheck("exit_restores_walking", bOut && !P.Driving && P.GetCharacterMovement()->MovementMode == MOVE_Walking);
             // Done only after the exit, so the player stays on the yard while the vehicle returns
             // to its place. A truck's doors are then moved along with it.
             Vehicle.SetActorTransform(GVehicles[GIndex].Start);
             if (ATalmoTruck* Truck = Cast<ATalmoTruck>(&Vehicle)) Truck->UpdateDoorsFollow();
             Vehicle.Ignition = ETalmoIgnition::Off;
             P.OnBrakeReleased();
             ++GIndex;
             GState.GoTo(NextVehicleRow);
         }},
        {"W held on foot: out of the hall to the yard; then at the wall gate facing the quay", 7.f, Walk,
         [](ATalmoPlayer& P) {
             P.MoveForward(0.f);
             // From Y 4350 the player has to cover more than 1050 cm in 7 s, so anything that
             // blocks the way out of the hall fails the check.
             AddCheck("walk_original_hall_to_yard", P.GetActorLocation().Y > 5400);
             P.SetActorLocation(FVector(7700, -5200, 95));
             if (AController* C = P.GetController()) C->SetControlRotation(FRotator(0, -90, 0));
         }},
        {"W held on foot: through the gate onto the quay", 7.f, Walk,
         [](ATalmoPlayer& P) {
             P.MoveForward(0.f);
             // Starting at Y -5200 and facing -Y, the player must get more than 800 cm further,
             // past the gate.
             AddCheck("walk_through_wall_gate_to_quay", P.GetActorLocation().Y < -6000);
         }},
        {"the report", 0.f, nullptr, [](ATalmoPlayer&) { WriteReport(); }},
    };
    if (GState.Run("TalmoComplexTest", DeltaSeconds)) RunSteps(GState, Steps, *this);
}

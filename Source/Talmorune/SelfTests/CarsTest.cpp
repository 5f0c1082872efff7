// The passenger cars' self-test: the cars are counted, every vehicle's engine recordings checked, and each car
// driven inside one frame by stepping it and its engine sound at 1/60 s (ten entries from alternating doors, the
// key reach, forward, brake, reverse, double-W boost, steering, a spawned obstacle, power off, exit and the car
// following its visual body after a tow drop); and the car and jeep previews that seat the player.
#include "Engine/Platform/Paths.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/TowTruck.h"
#include "Talmorune/SelfTests/CarScript.h"
#include "Talmorune/Vehicles/Jeep.h"

using namespace SelfTest;

namespace
{
FSelfTestState GState;
// Set on the first frame that qualifies, before any work, so the test or preview is not started
// again on later frames.
bool GHasRun = false;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, true); }

// The car's per-script records beyond the shared ones.
struct FCarsRun : FCarRun
{
    using FCarRun::FCarRun;
    // The first wheel's rotation just before W is held, compared with its rotation 2.5 s later to
    // show that it rolled.
    FQuat WheelRotation = FQuat::Identity;
    // Set by the row that spawns the box and cleared by the row that destroys it.
    AActor* Obstacle = nullptr;
};

// A blocking box across the car's path, turned with the car, just beyond its body.
AActor* SpawnObstacle(const FCarsRun& R)
{
    AActor* Box = R.Player->GetWorld()->SpawnActor<AActor>(AActor::StaticClass());
    UBoxComponent* Collision = NewObject<UBoxComponent>(Box, UBoxComponent::StaticClass(), FName("CarsTestObstacle"));
    // A plain AActor comes without a root component, so the box becomes the root before it is
    // registered; without a root the actor could not be placed below.
    Box->SetRootComponent(Collision);
    Collision->RegisterComponent();
    Collision->SetBoxExtent(FVector(15, 180, 100), true);
    Collision->SetCollisionProfileName(FName("BlockAll"));
    // The extents are half sizes, so the box is 30 cm deep and its near face lies 80 - 15 = 65 cm
    // beyond the body, taking the body as centred on the actor. The obstacle row allows less than
    // 90 cm of travel, which leaves about 25 cm to spare over that gap.
    const FVector At = R.Car->GetActorLocation() + R.Car->GetActorForwardVector() * (R.Car->ParkedBodyExtent.X + 80.0) + FVector(0, 0, 25);
    Box->SetActorLocationAndRotation(At, R.Car->GetActorRotation());
    return Box;
}

bool WheelTurned(const FQuat& From, const FQuat& To)
{
    // The same rotation has two quaternions: it turned only when it differs from both.
    const auto Differs = [](const FQuat& A, const FQuat& B) {
        // The threshold is per component. Starting from no rotation, a turn of 2 degrees about one
        // axis changes a component by sin 1 degree, about 0.017, and counts; a turn of 1 degree
        // changes it by about 0.009 and does not.
        return FMath::Abs(A.X - B.X) > 0.01 || FMath::Abs(A.Y - B.Y) > 0.01 || FMath::Abs(A.Z - B.Z) > 0.01 || FMath::Abs(A.W - B.W) > 0.01;
    };
    return Differs(From, To) && Differs(From, FQuat(-To.X, -To.Y, -To.Z, -To.W));
}

using FCarsRow = TCarRow<FCarsRun>;

// The rows share one run record and one car, so each starts from what the row before it left: the
// engine started in the second row stays on until the key-off row, and a throttle set in one row
// holds until another changes it. The whole script passes within one frame, so time moves for the
// car just by the steps counted here.
const FCarsRow CarScript[] = {
    {"ten times: F at the left door (even) or the right (odd), then out",
     [](FCarsRun& R) {
         for (int32 i = 0; i < 10; ++i)
         {
             R.Enter(i % 2 == 0);
             // While the car is driven its visual body hangs on it as an attached actor; after the
             // exit it has to be loose again, which bLoose checks below.
             const AActor* Parent = R.Car->VisualCar ? R.Car->VisualCar->GetAttachParentActor() : nullptr;
             R.Check(FString::Printf("entry_%d_via_F", i), R.Player->Driving == R.Car && Parent == R.Car);
             const bool bOut = R.Exits();
             const bool bLoose = R.Car->VisualCar && !R.Car->VisualCar->GetAttachParentActor();
             R.Check(FString::Printf("exit_%d_restores_walking_and_parked_model", i), bOut && bLoose && R.ParkedModelRestored());
         }
     },
     0, nullptr},
    {"F at the left door, E: the hand reaches the key (3 s)", [](FCarsRun& R) { R.EnterAndStart(); }, 0,
     [](FCarsRun& R) {
         // The 180 steps for the key reach already ran inside EnterAndStart, with the hands
         // advanced, so this row has no steps of its own. Rows after it step without the hands.
         R.Check("E_key_hand_gesture_starts_engine", R.Car->Ignition == ETalmoIgnition::Running);
         R.Player->PutHandsOnWheel();
         const AStaticMeshActor* Visual = R.Car->VisualCar;
         R.Check("animated_body_and_four_wheels_active", Visual && Visual->GetStaticMeshComponent()->GetStaticMesh() == R.Car->DrivingBody &&
                                                            R.Car->AnimatedWheels.Num() == 4 && R.FirstWheel()->IsVisible());
     }},
    {"W held (2.5 s)",
     [](FCarsRun& R) {
         // Forward() measures from this point along the car's current heading, so it has to be
         // taken before the throttle goes on.
         R.Point = R.Car->GetActorLocation();
         if (R.FirstWheel()) R.WheelRotation = R.FirstWheel()->GetRelativeRotation().Quaternion();
         R.Player->MoveForward(1.f);
     },
     150,
     [](FCarsRun& R) {
         R.Check("W_moves_forward", R.Forward() > 150.0 && R.Car->Speed > 100.f);
         R.Check("wheels_roll_and_engine_load_rises", R.FirstWheel() &&
                                                          WheelTurned(R.WheelRotation, R.FirstWheel()->GetRelativeRotation().Quaternion()) &&
                                                          R.Audio && R.Audio->SmoothedLoad > 0.6f);
     }},
    {"Space held, the throttle still on (2 s)", [](FCarsRun& R) { R.Player->OnBrakePressed(); }, 120,
     [](FCarsRun& R) { R.Check("space_stops", FMath::Abs(R.Car->Speed) < 0.1f); }},
    {"S held (2 s)",
     [](FCarsRun& R) {
         // The throttle was still forward during the braking row. Here the brake comes off, the
         // throttle turns to reverse, and the point is taken again where the car stopped, so
         // backing away gives a negative Forward().
         R.Player->OnBrakeReleased();
         R.Player->MoveForward(-1.f);
         R.Point = R.Car->GetActorLocation();
     },
     120, [](FCarsRun& R) { R.Check("S_reverses", R.Forward() < -80.0 && R.Car->Speed < -50.f); }},
    {"stop, back to the start", [](FCarsRun& R) { R.StopAndReset(60); }, 6, nullptr},
    {"W, W again: boost (4.2 s)",
     [](FCarsRun& R) {
         R.Player->MoveForward(1.f);
         // Both presses fall in the same frame with a release between them, so no game time passes
         // from one to the other and they count as a double tap.
         R.Player->OnForwardPressed();
         R.Player->OnForwardReleased();
         R.Player->OnForwardPressed();
     },
     252,
     [](FCarsRun& R) {
         const ATalmoPassengerCar& C = *R.Car;
         // The flag and multiplier alone would not show that the boost reaches the motion, so the
         // speed must also pass the normal limit: with a limit of 500 the car has to go faster
         // than 520.
         R.Check("double_W_boosts_x2", C.SpeedBoost && C.Driver && C.Ignition == ETalmoIgnition::Running && !C.BrakeHeld && C.ThrottleInput > 0.f &&
                                           C.BoostMultiplier == 2.f && C.Speed > C.ForwardLimit + 20.f);
     }},
    {"stop, back to the start",
     [](FCarsRun& R) {
         // StopAndReset clears the throttle but does not release the W key, so the press left by
         // the double tap is ended here first.
         R.Player->OnForwardReleased();
         R.StopAndReset(120);
     },
     6, nullptr},
    {"W and D held (1.5 s)",
     [](FCarsRun& R) {
         // YawChange() unwinds the difference, so a turn across the half circle stays small: from
         // 179 to -179 is -358, which becomes 2 degrees.
         R.Yaw = R.CarYaw();
         R.Player->MoveForward(1.f);
         R.Player->MoveRight(1.f);
     },
     90,
     [](FCarsRun& R) {
         // The wheel's rotation is relative to its parent, so it shows the steering angle and not
         // the car's heading. Without a wheel the yaw is 0 and the check fails instead of reading
         // a null pointer.
         const double WheelYaw = R.FirstWheel() ? R.FirstWheel()->GetRelativeRotation().Yaw : 0.0;
         R.Check("D_steers_vehicle_and_front_wheels", FMath::Abs(R.YawChange()) > 1.0 && FMath::Abs(WheelYaw) > 20.0);
     }},
    {"stop, back to the start", [](FCarsRun& R) { R.StopAndReset(120); }, 12, nullptr},
    {"an obstacle ahead; W held into it (3 s)",
     [](FCarsRun& R) {
         // The box is placed from the car's current pose, so the reset in the row before has to
         // come first.
         R.Obstacle = SpawnObstacle(R);
         // The reversing row keeps this point, so its check asks for the car to be more than 30 cm
         // behind where it stood before it drove at the box, not merely clear of the box.
         R.Point = R.Car->GetActorLocation();
         R.Player->MoveForward(1.f);
     },
     180, [](FCarsRun& R) { R.Check("body_stops_at_real_obstacle", FVector::Dist2D(R.Car->GetActorLocation(), R.Point) < 90.0); }},
    {"S held away from it (2 s)", [](FCarsRun& R) { R.Player->MoveForward(-1.f); }, 120,
     [](FCarsRun& R) { R.Check("can_reverse_away_without_trapping", R.Forward() < -30.0); }},
    {"the obstacle gone; stop, back to the start",
     [](FCarsRun& R) {
         // The box has to go before the car returns to its start, or it would still stand in front
         // of it.
         if (R.Obstacle) R.Obstacle->Destroy();
         R.Obstacle = nullptr;
         R.StopAndReset(120);
     },
     6, nullptr},
    {"the key off (0.4 s)", [](FCarsRun& R) { R.Car->ToggleIgnition(); }, 24,
     [](FCarsRun& R) {
         R.Check("E_off_stops_idle_layer", R.Car->Ignition == ETalmoIgnition::Off && R.Audio && R.Audio->Idle && R.Audio->IdleSound &&
                                               R.Audio->Idle->Sound == R.Audio->IdleSound);
     }},
    {"F: out", nullptr, 0, [](FCarsRun& R) { R.Check("final_exit_after_driving", R.Car->TryExit()); }},
    {"the visual car dropped 1 m along x: the car follows it, then both go back", nullptr, 0,
     [](FCarsRun& R) {
         AStaticMeshActor* Visual = R.Car->VisualCar;
         if (!Visual)
         {
             R.Check("entry_controller_follows_after_tow_drop", false);
             return;
         }
         const FVector Was = Visual->GetActorLocation();
         // The car was left in the row before, so its visual body is loose and can be moved alone,
         // as a tow truck would set it down elsewhere. The car's X then has to match within 0.1 cm
         // after the sync.
         Visual->SetActorLocation(Was + FVector(100, 0, 0));
         R.Car->SyncToParkedBody();
         R.Check("entry_controller_follows_after_tow_drop", FMath::Abs(R.Car->GetActorLocation().X - Visual->GetActorLocation().X) <= 0.1);
         Visual->SetActorLocation(Was);
         // The second sync brings the car back along with its body, so the script leaves both
         // where it found them.
         R.Car->SyncToParkedBody();
     }},
};

void RunCarsTest(ATalmoPlayer& Player, const TArray<ATalmoPassengerCar*>& Cars)
{
    UWorld* World = Player.GetWorld();
    // The count is tested first, so Cars[0] is not read when the list is empty.
    AddCheck("one_driveable_sedan", Cars.Num() == 1 && Cars[0]->Kind == FName("Sedan"));
    if (Cars.Num() == 1)
        AddCheck("initial_player_at_driver_door", FVector::Dist2D(Player.GetActorLocation(), Cars[0]->GetDoorPoint(true)) < 100.0);

    // Every vehicle's recordings: one idle and, but for the forklift's single layer, a distinct load recording.
    TSet<FName> Profiles;
    TSet<FString> IdleSounds;
    for (TActorIterator<ATalmoForklift> It(World); It; ++It)
    {
        const UTalmoEngineAudio40* Audio = It->FindComponentByClass<UTalmoEngineAudio40>();
        // Vehicles without an engine sound and the electric carts are left out of both the sets
        // and the checks.
        if (!Audio || Audio->Profile == FName("ElectricCart")) continue;
        Profiles.insert(Audio->Profile);
        if (Audio->IdleSound) IdleSounds.insert(Audio->IdleSound->GetName());
        // The forklift passes when it has no load recording; the other profiles need one that
        // differs from their idle.
        const bool bLoadOk = Audio->Profile == FName("Forklift") ? !Audio->LoadSound : Audio->LoadSound && Audio->LoadSound != Audio->IdleSound;
        AddCheck(It->GetName() + "_recorded_idle_and_load_available", Audio->IdleSound && bLoadOk);
    }
    // The sets drop repeats, so three vehicles sharing one profile and one idle recording still
    // count as 1 and 1.
    AddCheck("sedan_engine_recording", Profiles.size() == 1 && IdleSounds.size() == 1);

    // The tow trucks are put 900 m out along X, so they cannot stand in the way of the drives.
    for (TActorIterator<ATalmoTowTruck> It(World); It; ++It) It->SetActorLocation(FVector(-90000, 0, 175));

    for (ATalmoPassengerCar* Car : Cars)
    {
        // A new record for each car takes the car's present transform as the place that Reset()
        // returns to, and its kind as prefix, so a check reads Sedan_W_moves_forward.
        FCarsRun Run(GState, Player, *Car, Car->Kind.ToString());
        RunCarRows(Run, CarScript);
    }
    FString Path = ReadSwitchValue("TalmoCars40Report=");
    if (Path.IsEmpty()) Path = FPaths::ProjectSavedDir() + "cars40.json";
    SaveCarReportAndEnd(GState, Path);
}
}  // namespace

void ATalmoPlayer::TickCars40Test(float /*DeltaSeconds*/)
{
    const bool bTest = HasSwitch("TalmoCars40Test");
    const bool bPreview = HasSwitch("TalmoCars40Preview");
    if ((!bTest && !bPreview) || GHasRun || GetWorld()->GetTimeSeconds() < 3.0) return;
    GHasRun = true;
    TArray<ATalmoPassengerCar*> Cars;
    for (TActorIterator<ATalmoPassengerCar> It(GetWorld()); It; ++It)
        if (It->Kind != FName("ElectricCart")) Cars.Add(*It);

    if (bPreview)
    {
        AController* C = GetController();
        if (HasSwitch("TalmoJeep45Preview"))
        {
            TActorIterator<ATalmoJeep> It(GetWorld());
            // GHasRun is already set by now, so a level without a jeep ends the preview here and
            // it is not tried again.
            if (!It) return;
            ATalmoJeep* Jeep = *It;
            SetActorLocation(Jeep->GetActorLocation() + Jeep->GetActorRightVector() * 140.0);
            Jeep->TryEnter(this);
            PutHandsOnWheel();
            if (C) C->SetControlRotation(FRotator(-18, Jeep->GetActorRotation().Yaw, 0));
            ResetLookInput();
            return;
        }
        // Beetle wins when both switches are given, and Sedan is the choice when neither is. If no
        // car of the wanted kind is found, the player stays where they are.
        const FName Wanted = HasSwitch("TalmoPreviewBeetle") ? FName("Beetle") : HasSwitch("TalmoPreviewPickup") ? FName("Pickup") : FName("Sedan");
        const int32 Found = Cars.IndexOfByPredicate([&](const ATalmoPassengerCar* Car) { return Car->Kind == Wanted; });
        if (Found != INDEX_NONE)
        {
            ATalmoPassengerCar* Car = Cars[Found];
            SetActorLocation(Car->GetDoorPoint(true));
            Car->TryEnter(this);
            if (HasSwitch("TalmoPreviewGrip43")) HandsOnWheel = true;
            const float Pitch = Wanted == FName("Pickup") ? -22.f : Wanted == FName("Beetle") ? -18.f : -10.f;
            if (C) C->SetControlRotation(FRotator(Pitch, Car->GetActorRotation().Yaw, 0));
            ResetLookInput();
        }
    }
    // With both switches set, the car preview comes first and then the test runs in the same
    // frame; the jeep preview has returned before this point.
    if (bTest) RunCarsTest(*this, Cars);
}

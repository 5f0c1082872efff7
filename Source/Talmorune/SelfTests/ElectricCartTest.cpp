// The electric carts' self-test: every cart is checked and driven inside one frame by stepping the cart and its
// engine sound at 1/60 s (model, parked pose, slow configuration, the one electric layer, both doors, the key
// reach, silence at rest, the whine under load, brake, reverse, both turns, power off, exit); a three-view
// screenshot tour and a preview that stands the player before a cart.
#include "Engine/World/World.h"
#include "Talmorune/SelfTests/CarScript.h"

using namespace SelfTest;

namespace
{
// Results for every cart go into this one state, so the run ends with a single report. RunCartTest
// writes it after the last cart.
FSelfTestState GState;
bool GHasRun = false;  // the test or the preview ran (they run once)
// Doubles as the index of the next screenshot: it picks both the file name and the time at which
// the shot is due.
int32 GShotsTaken = 0;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, true); }

// An empty folder yields the bare name, so no path begins with a stray slash: "" gives
// "electric55.json", "out" gives "out/electric55.json".
FString InFolder(const FString& Dir, const FString& Name) { return Dir.IsEmpty() ? Name : Dir + "/" + Name; }

using FCartRun = FCarRun;

using FCartRow = TCarRow<FCartRun>;

// Heading of the first road wheel's right axis in the car's frame: its steering angle, degrees.
double WheelSteer(const FCartRun& R)
{
    // A missing wheel reads as 0 degrees, which fails the 15 degree limit in Turn instead of
    // crashing.
    const UStaticMeshComponent* Wheel = R.FirstWheel();
    if (!Wheel) return 0.0;
    // A yaw of a turns (0, 1, 0) into (-sin a, cos a, 0), so Atan2(-X, Y) gives a back: 20 degrees
    // makes (-0.34, 0.94) and returns 20. A pure pitch leaves this axis in place, so the rolling
    // of the wheel does not disturb the reading.
    const FVector Right = Wheel->GetRelativeRotation().RotateVector(FVector(0, 1, 0));
    return FMath::RadiansToDegrees(FMath::Atan2(-Right.X, Right.Y));
}

// S is both the steering input and the expected sign. Multiplying the measured angles by it lets
// one comparison serve both directions: a yaw change of -30 with S = -1 becomes 30 and passes.
void Turn(FCartRun& R, float S)
{
    // The heading is stored before any input, so the change is measured from the start of this
    // turn.
    R.Yaw = R.CarYaw();
    R.Player->MoveRight(S);
    R.Player->MoveForward(1.f);
    R.Steps(84);
    // Tested while the inputs are still held. After the reset below, the wheels and the heading
    // would no longer show the turn.
    R.Check(S < 0 ? "A_turns_left" : "D_turns_right", R.YawChange() * S > 1.0 && WheelSteer(R) * S > 15.0);
    R.StopAndReset(120);
    R.Steps(12);
}

// A row holds a label, an opening action, a number of steps at 1/60 s and the checks made after
// them; 150 steps are 2.5 s. The order matters: the two entry rows leave the cart again, the
// ignition row stays inside with the motor on, and the driving rows rely on that until the key is
// turned off.
const FCartRow CartScript[] = {
    {"the model, its parked pose, its limits and its one sound layer", nullptr, 0,
     [](FCartRun& R) {
         ATalmoPassengerCar& C = *R.Car;
         R.Check("full_model_body_steering_four_wheels", C.VisualCar && C.DrivingBody && C.InteriorSteeringMesh && C.WheelMeshes.Num() == 4);
         R.Check("parked_pose_clear", C.CheckPose(R.Start.GetLocation(), R.Start.GetRotation(), nullptr));
         // Exact comparison works here because these are set limits, not computed results. A boost
         // multiplier of 1 multiplies a speed without changing it.
         R.Check("low_speed_electric_configuration", C.ForwardLimit == 450.f && C.ReverseLimit == 150.f && C.BoostMultiplier == 1.f);
         // Besides the right idle sound, the load sound must be null: a second layer would fail
         // the check even if it were never heard.
         R.Check("dedicated_single_layer_electric_sound",
                 R.Audio && R.Audio->IdleSound && R.Audio->IdleSound->GetName().Contains("Electric55_Idle", ESearchCase::IgnoreCase) &&
                     !R.Audio->LoadSound);
     }},
    {"F at the left door, then out", [](FCartRun& R) { R.Enter(true); }, 0,
     [](FCartRun& R) {
         R.Check("F_left_entry", R.Player->Driving == R.Car);
         R.Check("safe_exit", R.Exits());
     }},
    {"F at the right door, then out", [](FCartRun& R) { R.Enter(false); }, 0,
     [](FCartRun& R) {
         R.Check("F_right_entry", R.Player->Driving == R.Car);
         R.Check("safe_exit", R.Exits());
     }},
    {"F at the left door, E: the hand reaches the key (3 s)", [](FCartRun& R) { R.EnterAndStart(); }, 0,
     [](FCartRun& R) {
         R.Check("E_ignition", R.Car->Ignition == ETalmoIgnition::Running);
         R.Player->PutHandsOnWheel();
         const UStaticMeshComponent* Wheel = R.Car->FindPart(FName("SteeringWheel"));
         R.Check("wheels_and_steering_visible_when_driving", R.FirstWheel() && R.FirstWheel()->IsVisible() && Wheel && Wheel->IsVisible());
         // The motor is on at this point, so the silence has to come from the volume, not from a
         // stopped sound.
         R.Check("silent_when_stopped", R.Audio && R.Audio->Idle && R.IdleVolume() < 0.001f);
     }},
    {"W held (2.5 s)",
     [](FCartRun& R) {
         R.Point = R.Car->GetActorLocation();
         R.Player->MoveForward(1.f);
     },
     150,
     [](FCartRun& R) {
         R.Check("W_forward", R.Forward() > 150.0 && R.Car->Speed > 100.f);
         // The upper bound of 0.301 leaves room for float rounding around a volume of 0.3.
         R.Check("quiet_whine_under_load", R.Audio && R.Audio->Idle && R.IdleVolume() > 0.05f && R.IdleVolume() <= 0.301f);
     }},
    {"Space held (2 s)",
     [](FCartRun& R) {
         // The throttle is let go first, so the brake does not work against a held W. The brake
         // itself stays pressed until the next row releases it.
         R.Player->MoveForward(0.f);
         R.Player->OnBrakePressed();
     },
     120, [](FCartRun& R) { R.Check("space_brakes", FMath::Abs(R.Car->Speed) < 0.1f); }},
    {"S held (2 s)",
     [](FCartRun& R) {
         R.Player->OnBrakeReleased();
         // A new reference point, so the distance in reverse is not mixed with the earlier drive
         // forward.
         R.Point = R.Car->GetActorLocation();
         R.Player->MoveForward(-1.f);
     },
     120, [](FCartRun& R) { R.Check("S_reverse", R.Forward() < -70.0); }},
    {"stop, back to the start", [](FCartRun& R) { R.StopAndReset(120); }, 6, nullptr},
    {"A with W (1.4 s), stop, back to the start", [](FCartRun& R) { Turn(R, -1.f); }, 0, nullptr},
    {"D with W (1.4 s), stop, back to the start", [](FCartRun& R) { Turn(R, 1.f); }, 0, nullptr},
    {"the key off (0.5 s)", [](FCartRun& R) { R.Car->ToggleIgnition(); }, 30,
     [](FCartRun& R) {
         R.Check("power_off", R.Car->Ignition == ETalmoIgnition::Off && R.Audio && R.Audio->Idle && !R.Audio->Idle->IsPlaying());
     }},
    {"F: out, parked again", nullptr, 0,
     [](FCartRun& R) {
         // The exit is attempted before the model is examined, and a refused exit fails the check
         // without looking at the model.
         const bool bOut = R.Car->TryExit();
         R.Check("exit_restores_complete_parked_model", bOut && R.ParkedModelRestored());
     }},
};

void RunCartTest(ATalmoPlayer& Player, const FString& Dir)
{
    TArray<ATalmoPassengerCar*> Carts;
    for (TActorIterator<ATalmoPassengerCar> It(Player.GetWorld()); It; ++It)
        if (It->Kind == FName("ElectricCart")) Carts.Add(*It);
    // A wrong count is recorded but does not stop the test; the carts that were found are still
    // driven.
    AddCheck("three_electric_shuttles_present", Carts.Num() == 3);
    for (ATalmoPassengerCar* Cart : Carts)
    {
        FCartRun Run(GState, Player, *Cart, Cart->GetName());
        RunCarRows(Run, CartScript);
    }
    SaveCarReportAndEnd(GState, InFolder(Dir, "electric55.json"));
}
}  // namespace

void ATalmoPlayer::TickElectric55Test(float /*DeltaSeconds*/)
{
    const bool bShots = HasSwitch("TalmoElectric55Shots");
    const bool bPreview = HasSwitch("TalmoElectric55Preview");
    if (!bShots && !bPreview && !HasSwitch("TalmoElectric55Test")) return;
    const double Now = GetWorld()->GetTimeSeconds();
    if (Now < 4.0) return;
    const FString Dir = ReadSwitchValue("TalmoElectric55Dir=");

    if (bShots)
    {
        struct FView
        {
            FVector Position, Target;
        };
        static const FView Views[] = {
            {FVector(12600, 7850, 92), FVector(13480, 8360, 105)},
            {FVector(2650, 3450, 92), FVector(3500, 4150, 105)},
            {FVector(2500, 19800, 92), FVector(3300, 20750, 105)},
        };
        // Views change at 7 and 11 s and the tour ends at 15 s. Shots fall due just after 6, 10
        // and 14 s, so a view has stood for at least 2 s before its picture and stays about 1 s
        // after it. Changing one set of times means changing the other.
        const int32 View = Now < 7.0 ? 0 : Now < 11.0 ? 1 : Now < 15.0 ? 2 : -1;
        if (View < 0)
        {
            EndTestRun();
            return;
        }
        // Repeated every frame, so falling or stray input cannot move the viewpoint between shots.
        SetActorLocation(Views[View].Position);
        // The aim starts 70 above the actor's location, at eye level, so the target lands in the
        // middle of the picture.
        if (AController* C = GetController())
            C->SetControlRotation((Views[View].Target - (Views[View].Position + FVector(0, 0, 70))).Rotation());
        ResetLookInput();
        if (GShotsTaken < 3 && Now > 6.0 + 4.0 * GShotsTaken)
        {
            CaptureShot(InFolder(Dir, FString::Printf("electric55_%d.png", GShotsTaken)));
            ++GShotsTaken;
        }
        return;
    }
    if (GHasRun) return;
    // Set before the work starts, so later frames neither repeat the test nor pull the player back
    // to the preview spot.
    GHasRun = true;
    if (bPreview)
    {
        SetActorLocation(FVector(12600, 7850, 92));
        if (AController* C = GetController()) C->SetControlRotation(FRotator(-5, 30, 0));
        ResetLookInput();
        ShowTimedMessage("TRANSPORTE ELETRICO | Aproxime-se do banco dianteiro | F entrar | E ligar | Clique no volante | WASD dirigir");
        return;
    }
    RunCartTest(*this, Dir);
}

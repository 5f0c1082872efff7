// The electric carts' self-test: every cart is checked and driven inside one frame by stepping the cart and its
// engine sound at 1/60 s (model, parked pose, slow configuration, the one electric layer, both doors, the key
// reach, silence at rest, the whine under load, brake, reverse, both turns, power off, exit); a three-view
// screenshot tour and a preview that stands the player before a cart.
#include "Engine/Audio/AudioComponent.h"
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/EngineAudio40.h"
#include "Talmorune/Vehicles/PassengerCar.h"

using namespace SelfTest;

namespace
{
constexpr float Step60 = 1.f / 60.f;

FSelfTestState GState;
bool GHasRun = false;  // the test or the preview ran (they run once)
int32 GShotsTaken = 0;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, true); }

FString InFolder(const FString& Dir, const FString& Name) { return Dir.IsEmpty() ? Name : Dir + "/" + Name; }

// One cart under test and what its script remembers between rows.
struct FCartRun
{
    ATalmoPlayer* Player = nullptr;
    ATalmoPassengerCar* Cart = nullptr;
    UTalmoEngineAudio40* Audio = nullptr;  // none until the player's upkeep has added it
    FTransform Start;
    FVector Point;
    float Yaw = 0.f;

    void Check(const char* Name, bool bOk) const { AddCheck(Cart->GetName() + "_" + Name, bOk); }
    // The cart's own tick, then its engine sound's, as one frame of the level.
    void Steps(int32 N, bool bWithHands = false) const
    {
        for (int32 i = 0; i < N; ++i)
        {
            if (bWithHands)
            {
                Player->UpdateHandsAndArms(Step60);
                Player->TickKeyReach(Step60);
            }
            Cart->Tick(Step60);
            if (Audio) Audio->TickComponent(Step60);
        }
    }
    void Reset() const { Cart->SetActorTransform(Start); }
    void Enter(bool bLeft) const
    {
        Player->SetActorLocation(Cart->GetDoorPoint(bLeft));
        Player->OnEnterAction();
    }
    bool Exits() const { return Cart->TryExit() && !Player->Driving; }
    double Forward() const { return FVector::DotProduct(Cart->GetActorLocation() - Point, Cart->GetActorForwardVector()); }
    float IdleVolume() const { return Audio && Audio->Idle ? Audio->Idle->VolumeMultiplier : -1.f; }
    float CartYaw() const { return static_cast<float>(Cart->GetRootComponent()->GetComponentRotation().Yaw); }
    // Heading of the first road wheel's right axis in the car's frame: its steering angle, degrees.
    double WheelSteer() const
    {
        if (Cart->AnimatedWheels.IsEmpty() || !Cart->AnimatedWheels[0]) return 0.0;
        const FVector Right = Cart->AnimatedWheels[0]->GetRelativeRotation().RotateVector(FVector(0, 1, 0));
        return FMath::RadiansToDegrees(FMath::Atan2(-Right.X, Right.Y));
    }
};

// The script of one cart, read top to bottom: what each row does, how many 1/60 s steps follow, what it records.
struct FCartRow
{
    const char* Name;
    void (*Before)(FCartRun&);
    int32 Steps;
    void (*After)(FCartRun&);
};

void Turn(FCartRun& R, float S)
{
    R.Yaw = R.CartYaw();
    R.Player->MoveRight(S);
    R.Player->MoveForward(1.f);
    R.Steps(84);
    const double YawChange = FMath::UnwindDegrees(static_cast<double>(R.CartYaw() - R.Yaw)) * S;
    R.Check(S < 0 ? "A_turns_left" : "D_turns_right", YawChange > 1.0 && R.WheelSteer() * S > 15.0);
    R.Player->MoveRight(0.f);
    R.Player->MoveForward(0.f);
    R.Player->OnBrakePressed();
    R.Steps(120);
    R.Player->OnBrakeReleased();
    R.Reset();
    R.Steps(12);
}

const FCartRow CartScript[] = {
    {"the model, its parked pose, its limits and its one sound layer", nullptr, 0,
     [](FCartRun& R) {
         ATalmoPassengerCar& C = *R.Cart;
         R.Check("full_model_body_steering_four_wheels", C.VisualCar && C.DrivingBody && C.InteriorSteeringMesh && C.WheelMeshes.Num() == 4);
         R.Check("parked_pose_clear", C.CheckPose(R.Start.GetLocation(), R.Start.GetRotation(), nullptr));
         R.Check("low_speed_electric_configuration", C.ForwardLimit == 450.f && C.ReverseLimit == 150.f && C.BoostMultiplier == 1.f);
         R.Check("dedicated_single_layer_electric_sound",
                 R.Audio && R.Audio->IdleSound && R.Audio->IdleSound->GetName().Contains("Electric55_Idle", ESearchCase::IgnoreCase) &&
                     !R.Audio->LoadSound);
     }},
    {"F at the left door, then out", [](FCartRun& R) { R.Enter(true); }, 0,
     [](FCartRun& R) {
         R.Check("F_left_entry", R.Player->Driving == R.Cart);
         R.Check("safe_exit", R.Exits());
     }},
    {"F at the right door, then out", [](FCartRun& R) { R.Enter(false); }, 0,
     [](FCartRun& R) {
         R.Check("F_right_entry", R.Player->Driving == R.Cart);
         R.Check("safe_exit", R.Exits());
     }},
    {"F at the left door, E: the hand reaches the key (3 s)",
     [](FCartRun& R) {
         R.Enter(true);
         R.Player->OnInteractAction();
         R.Steps(180, true);
     },
     0,
     [](FCartRun& R) {
         R.Check("E_ignition", R.Cart->Ignition == ETalmoIgnition::Running);
         R.Player->HandsOnWheel = true;
         const UStaticMeshComponent* Wheel = R.Cart->FindPart(FName("SteeringWheel"));
         R.Check("wheels_and_steering_visible_when_driving",
                 !R.Cart->AnimatedWheels.IsEmpty() && R.Cart->AnimatedWheels[0] && R.Cart->AnimatedWheels[0]->IsVisible() && Wheel &&
                     Wheel->IsVisible());
         R.Check("silent_when_stopped", R.Audio && R.Audio->Idle && R.IdleVolume() < 0.001f);
     }},
    {"W held (2.5 s)",
     [](FCartRun& R) {
         R.Point = R.Cart->GetActorLocation();
         R.Player->MoveForward(1.f);
     },
     150,
     [](FCartRun& R) {
         R.Check("W_forward", R.Forward() > 150.0 && R.Cart->Speed > 100.f);
         R.Check("quiet_whine_under_load", R.Audio && R.Audio->Idle && R.IdleVolume() > 0.05f && R.IdleVolume() <= 0.301f);
     }},
    {"Space held (2 s)",
     [](FCartRun& R) {
         R.Player->MoveForward(0.f);
         R.Player->OnBrakePressed();
     },
     120, [](FCartRun& R) { R.Check("space_brakes", FMath::Abs(R.Cart->Speed) < 0.1f); }},
    {"S held (2 s)",
     [](FCartRun& R) {
         R.Player->OnBrakeReleased();
         R.Point = R.Cart->GetActorLocation();
         R.Player->MoveForward(-1.f);
     },
     120, [](FCartRun& R) { R.Check("S_reverse", R.Forward() < -70.0); }},
    {"stop, back to the start",
     [](FCartRun& R) {
         R.Player->MoveForward(0.f);
         R.Player->OnBrakePressed();
         R.Steps(120);
         R.Player->OnBrakeReleased();
         R.Reset();
     },
     6, nullptr},
    {"A with W (1.4 s), stop, back to the start", [](FCartRun& R) { Turn(R, -1.f); }, 0, nullptr},
    {"D with W (1.4 s), stop, back to the start", [](FCartRun& R) { Turn(R, 1.f); }, 0, nullptr},
    {"the key off (0.5 s)", [](FCartRun& R) { R.Cart->ToggleIgnition(); }, 30,
     [](FCartRun& R) {
         R.Check("power_off", R.Cart->Ignition == ETalmoIgnition::Off && R.Audio && R.Audio->Idle && !R.Audio->Idle->IsPlaying());
     }},
    {"F: out, parked again", nullptr, 0,
     [](FCartRun& R) {
         const bool bOut = R.Cart->TryExit();
         const AStaticMeshActor* Visual = R.Cart->VisualCar;
         R.Check("exit_restores_complete_parked_model",
                 bOut && Visual && Visual->GetStaticMeshComponent()->GetStaticMesh() == R.Cart->ParkedBody &&
                     R.Player->GetCapsuleComponent()->IsCollisionEnabled());
     }},
};

void RunCartTest(ATalmoPlayer& Player, const FString& Dir)
{
    TArray<ATalmoPassengerCar*> Carts;
    for (TActorIterator<ATalmoPassengerCar> It(Player.GetWorld()); It; ++It)
        if (It->Kind == FName("ElectricCart")) Carts.Add(*It);
    AddCheck("three_electric_shuttles_present", Carts.Num() == 3);
    for (ATalmoPassengerCar* Cart : Carts)
    {
        FCartRun Run;
        Run.Player = &Player;
        Run.Cart = Cart;
        Run.Audio = Cart->FindComponentByClass<UTalmoEngineAudio40>();
        Run.Start = Cart->GetRootComponent() ? Cart->GetRootComponent()->GetComponentTransform() : FTransform::Identity;
        for (const FCartRow& Row : CartScript)
        {
            if (Row.Before) Row.Before(Run);
            Run.Steps(Row.Steps);
            if (Row.After) Row.After(Run);
        }
    }
    TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
    Report->SetBoolField("passed", AllChecksPassed(GState.Checks));
    Report->SetArrayField("checks", GState.Checks);
    SaveJsonReport(Report, InFolder(Dir, "electric55.json"));
    EndTestRun();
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
        const int32 View = Now < 7.0 ? 0 : Now < 11.0 ? 1 : Now < 15.0 ? 2 : -1;
        if (View < 0)
        {
            EndTestRun();
            return;
        }
        SetActorLocation(Views[View].Position);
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

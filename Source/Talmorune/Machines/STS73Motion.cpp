// ATalmoSTS73: the per-frame motion of gantry, trolley, hoist and spreader rotation, the spreader sweeps,
// the self-raise on blocked rail travel, the assisted positioning and the pose of the moving parts.
#include "Talmorune/Machines/STS73.h"

#include "Talmorune/Machines/Container.h"
#include "Talmorune/Player/Player.h"

#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <algorithm>
#include <cmath>

namespace
{
// StepMotion recognises its own raising message by this prefix, so RaisingText must keep starting
// with it. Otherwise the message would be set again on each raising step and would not give way to
// RailFreeText.
const char* const RaisingPrefix = "SUBINDO PARA LIBERAR";
const FString RaisingText{"SUBINDO PARA LIBERAR O TRILHO | SOLTE A / D PARA PARAR"};
const FString RailFreeText{"TRILHO LIVRE | A / D PARA DESLOCAR"};
const FString BlockedText{"PASSAGEM BLOQUEADA | SUBA A PLATAFORMA OU RECOLHA COM S"};
const FString RailEndText{"FIM DO TRILHO"};
const FString ArrivedText{"POSICAO ATINGIDA | VERIFIQUE OS QUATRO CANTOS"};

constexpr float MaxStep = 0.05f;          // s; longer frames move as if 0.05 s long
constexpr float TravelHeight = 2200.f;    // cm; the assisted program travels with the head this high
constexpr float SlowDescent = 80.f;       // cm; the last part of an assisted descent runs at 18 cm/s
constexpr float SelfRaiseLookAhead = 150.f;
constexpr float CraneOriginY = -8000.f;   // world Y of the crane origin the assisted targets assume

float Sign(float V) { return V > 0.f ? 1.f : (V < 0.f ? -1.f : 0.f); }

// The pose runs every frame even for an idle crane: a rotation that did not change is not re-applied, since
// each set moves the component's whole subtree.
void SetRotationIfChanged(USceneComponent* C, const FRotator& R)
{
    // The comparison is exact, so even a tiny change is applied.
    if (!(C->GetRelativeRotation() == R)) C->SetRelativeRotation(R);
}
}  // namespace

// Moves at a constant rate and stops on the target without overshoot. At 220 cm/s and a 0.05 s
// step the hoist moves at most 11 cm.
float StepToward(float Current, float Target, float Dt, int32 Speed) { return FMath::FInterpConstantTo(Current, Target, Dt, float(Speed)); }

// Keys are read first, then the axes step, then the components take the new pose, and the monitors
// capture last so that they show this frame's position. The pose and the cameras are also updated
// without a driver, though UpdateLiveCameras then returns at once.
void ATalmoSTS73::Tick(float DeltaSeconds)
{
    AActor::Tick(DeltaSeconds);
    if (Driver)
    {
        // The player's Driving pointer decides who is in the cab. Once it points elsewhere the
        // crane lets go of the player and stops, and the tick order is released while Driver still
        // refers to that player.
        if (Driver->Driving != this)
        {
            ReleaseDriverTickOrder();
            Driver = nullptr;
            StopAllMotion();
        }
        else
        {
            PollCraneKeys();
            if (BrakeHeld)
            {
                StopAllMotion();
                // Cleared once acted on, so one brake request causes one stop.
                BrakeHeld = false;
            }
            if (Ignition == ETalmoIgnition::Running && !StopLatched) StepMotion(DeltaSeconds);
            // The driver's eye stands at the cab's view point, power on or off.
            if (Driver)
            {
                const UCapsuleComponent* Capsule = Driver->GetCapsuleComponent();
                // The actor's location is the capsule centre, while the eye height counts from the
                // feet. With an eye at 170 cm and a scaled half height of 90 cm, the actor is set
                // 80 cm below the view point.
                const double Lower = Capsule ? Driver->EyeHeightCm - Capsule->GetUnscaledCapsuleHalfHeight() * Capsule->GetComponentScale().Z
                                             : Driver->EyeHeightCm;
                Driver->SetActorLocation(GetDriverViewLocation() - FVector(0, 0, Lower));
            }
        }
    }
    ApplySpreaderPose();
    UpdateLiveCameras(DeltaSeconds);
}

// Sets up the three phases that StepMotion runs: hoist to TravelHeight, then gantry, trolley and
// yaw together, then the descent. The assisted branch of StepMotion does not clamp its steps, so
// the gantry, trolley and hoist targets are limited here.
void ATalmoSTS73::StartAssistedPositioning(const FVector& Target, float Yaw)
{
    StopAllMotion();
    Assisted = true;
    AssistPhase = 0;
    AssistTargetYaw = Yaw;
    AssistTargetX = std::clamp(float(Target.X), GantryMin, GantryMax);
    // Turns a world Y into trolley travel: -7000 becomes 1000 before the clamp.
    AssistTargetTrolley = std::clamp(float(Target.Y) - CraneOriginY, TrolleyMin, TrolleyMax);
    AssistTargetHoist = std::clamp(float(Target.Z), HoistMin, HoistMax);
    SetCraneMessage(FString("POSICIONAMENTO ASSISTIDO | PARAR cancela"));
}

void ATalmoSTS73::RailEndCheck(float NewX)
{
    // Exact equality works because std::clamp returns the limit itself once it is reached. The
    // text comparison keeps a held key from setting the same message on every frame.
    if (!Assisted && GantryCommand != 0.f && (NewX == GantryMin || NewX == GantryMax) && !Message.Equals(RailEndText, ESearchCase::IgnoreCase))
        SetCraneMessage(RailEndText);
}

// Works out a candidate position for all four axes, sweeps the spreader to it, and then takes it
// whole or not at all. Blocked plain rail travel may raise the hoist instead; any other blocked
// move stops the crane.
void ATalmoSTS73::StepMotion(float Dt)
{
    const float T = std::min(Dt, MaxStep);
    const FVector Location = GetActorLocation();
    const float X = float(Location.X);
    float NewX = X, NewTrolley = TrolleyY, NewHoist = HoistHeight, NewYaw = HeadYaw;
    bool bCompareX = true;

    if (Assisted)
    {
        if (AssistPhase == 0)
        {
            NewHoist = StepToward(HoistHeight, TravelHeight, T, 220);
            // Travel waits until the head is within 0.1 cm of 2200 cm. A head that starts higher
            // is lowered to it. From 1000 cm the climb takes about 5.5 s.
            if (std::fabs(NewHoist - TravelHeight) < 0.1f) AssistPhase = 1;
            bCompareX = false;
        }
        else if (AssistPhase == 1)
        {
            NewX = StepToward(X, AssistTargetX, T, 240);
            NewTrolley = StepToward(TrolleyY, AssistTargetTrolley, T, 300);
            NewYaw = StepToward(HeadYaw, AssistTargetYaw, T, 10);
            // The descent waits for all three axes, since they run at different speeds and finish
            // at different times.
            if (std::fabs(NewX - AssistTargetX) < 0.1f && std::fabs(NewTrolley - AssistTargetTrolley) < 0.1f &&
                std::fabs(NewYaw - AssistTargetYaw) < 0.1f)
                AssistPhase = 2;
        }
        else
        {
            // With 80 cm or more to go the head drops at 180 cm/s; the last 80 cm take about 4.4 s
            // at 18 cm/s. A target above the head gives a negative difference, so that climb is
            // slow as well.
            const int32 S = HoistHeight - AssistTargetHoist >= SlowDescent ? 180 : 18;
            NewHoist = StepToward(HoistHeight, AssistTargetHoist, T, S);
            if (std::fabs(NewHoist - AssistTargetHoist) < 0.1f)
            {
                Assisted = false;
                SetCraneMessage(ArrivedText);
            }
        }
    }
    else
    {
        const float F = Fine ? FineFactor : 1.f;
        NewX = std::clamp(X + GantrySpeed * F * GantryCommand * T, GantryMin, GantryMax);
        NewHoist = std::clamp(HoistHeight + HoistSpeed * F * HoistCommand * T, HoistMin, HoistMax);
        NewYaw = std::clamp(HeadYaw + YawSpeed * F * YawCommand * T, -YawLimit, YawLimit);
        NewTrolley = std::clamp(TrolleyY + TrolleySpeed * F * TrolleyCommand * T, TrolleyMin, TrolleyMax);
    }

    const FVector Candidate(NewX, Location.Y, Location.Z);
    const bool bChanged = (bCompareX && NewX != X) || NewTrolley != TrolleyY || NewHoist != HoistHeight || NewYaw != HeadYaw;
    // Self-raise applies to gantry travel alone at normal speed. With fine mode on or another axis
    // commanded, a blocked path stops the crane. NewX equal to X means the rail end, where there
    // is nothing to clear.
    const bool bPlainRail = !Assisted && !Fine && GantryCommand != 0.f && TrolleyCommand == 0.f && HoistCommand == 0.f &&
                            YawCommand == 0.f && NewX != X;
    // An unchanged candidate is not swept and leaves bClear false, so the end of the method has to
    // look at bChanged to tell an idle crane from a blocked one.
    const bool bClear = bChanged && IsSpreaderPathClear(Candidate, NewTrolley, NewHoist, NewYaw);

    // Only the actor moves here. The trolley, hoist and yaw values reach the components in
    // ApplySpreaderPose later in the same tick.
    const auto ApplyCandidate = [&] {
        SetActorLocation(Candidate);
        TrolleyY = NewTrolley;
        HoistHeight = NewHoist;
        HeadYaw = NewYaw;
        if (Message.StartsWith(RaisingPrefix, ESearchCase::IgnoreCase)) SetCraneMessage(RailFreeText);
    };

    // Plain rail travel that is blocked now or just ahead lifts the spreader clear before moving on.
    if (bPlainRail && HoistHeight < HoistMax)
    {
        // Looking 150 cm ahead starts the lift before the load meets the obstacle. The clamp keeps
        // the probe within the rail.
        const float Ahead = std::clamp(X + SelfRaiseLookAhead * Sign(GantryCommand), GantryMin, GantryMax);
        const float Raised = std::min(HoistHeight + HoistSpeed * T, HoistMax);
        if (bClear && IsSpreaderPathClear(FVector(Ahead, Location.Y, Location.Z), NewTrolley, NewHoist, NewYaw))
        {
            ApplyCandidate();
            return;
        }
        // Rises straight up by one step while the gantry holds its X, and repeats each frame until
        // the way ahead is clear. If the rise is blocked or the hoist is at its top, control falls
        // through and the gantry may still take its own step when that step is clear.
        if (IsSpreaderPathClear(Location, TrolleyY, Raised, HeadYaw))
        {
            HoistHeight = Raised;
            if (!Message.StartsWith(RaisingPrefix, ESearchCase::IgnoreCase)) SetCraneMessage(RaisingText);
            RailEndCheck(NewX);
            return;
        }
    }
    if (bClear)
    {
        ApplyCandidate();
        return;
    }
    if (bChanged)
    {
        // One blocked axis stops them all, because the sweep tests the combined move and cannot
        // tell which axis met the obstacle.
        StopAllMotion();
        SetCraneMessage(BlockedText);
        return;
    }
    RailEndCheck(NewX);
}

// Sweeps one box in a straight line from the head's present position to the candidate position and
// returns true when nothing blocks it. Without a world there is nothing to hit, so the path counts
// as clear.
bool ATalmoSTS73::IsSpreaderPathClear(const FVector& CraneLocation, float InTrolleyY, float InHoistHeight, float InHeadYaw) const
{
    const UWorld* World = GetWorld();
    if (!World) return true;
    // SweepParams is kept between calls, so its lists are emptied first; otherwise they would grow
    // with each sweep and go on ignoring earlier cargo or drivers.
    SweepParams.IgnoredActors.Reset();
    SweepParams.bTraceComplex = true;
    SweepParams.AddIgnoredActor(Driver);
    SweepParams.AddIgnoredActor(Cargo);
    SweepParams.AddIgnoredActor(Elevator);
    // The walkway beside the boom stands at the top of the hoist's travel, outside the spreader's working box.
    SweepParams.IgnoredComponents.Reset();
    SweepParams.AddIgnoredComponent(UpperWalkway);

    // The box is the carried container when there is one, else the spreader frame.
    const double Drop = Cargo ? -CargoDrop : 17.0;
    const FVector Start = Head->GetComponentLocation() + FVector(0, 0, Drop);
    // Trolley and hoist offsets are added along world axes, which holds as long as the crane actor
    // itself is not rotated.
    const FVector End(CraneLocation.X, CraneLocation.Y + InTrolleyY, CraneLocation.Z + InHoistHeight + Drop);
    // Half sizes: a carried container is swept 257 cm tall, the bare frame 32 cm.
    const FCollisionShape Shape = FCollisionShape::MakeBox(FVector(303, 120, Cargo ? 128.5 : 16));
    FHitResult Hit;
    return !World->SweepSingleByChannel(Hit, Start, End, FRotator(0, InHeadYaw, 0).Quaternion(), ECC_Pawn, Shape, SweepParams);
}

// Compares the head's present position with TrolleyY and HoistHeight, so an idle crane leaves
// trolley and ropes alone. The first call creates their instances and later calls move them.
// LockTwistlocks and UnlockTwistlocks also call it to show their result at once.
void ATalmoSTS73::ApplySpreaderPose()
{
    const FVector HeadLocation = Head->GetRelativeLocation();
    const bool bTrolleyMoved = HeadLocation.Y != TrolleyY;
    const bool bHoistMoved = HeadLocation.Z != HoistHeight;
    if (bTrolleyMoved || bHoistMoved) Head->SetRelativeLocation(FVector(0, TrolleyY, HoistHeight));
    SetRotationIfChanged(Head, FRotator(0, HeadYaw, 0));

    const FTransform TrolleyPose(FQuat::Identity, FVector(0, TrolleyY, 3200), FVector(2.6, 3.8, 0.6));
    if (Trolley->GetInstanceCount() == 0)
        Trolley->AddInstance(TrolleyPose);
    else if (bTrolleyMoved)
        Trolley->UpdateInstanceTransform(0, TrolleyPose, false, true);

    // Read before the loop, because the first AddInstance would change the count and send the
    // other three bars to the update branch.
    const bool bNoRopes = Ropes->GetInstanceCount() == 0;
    if (bNoRopes || bTrolleyMoved || bHoistMoved)
    {
        // 2.5 cm bars from the head up to the trolley at 3250 cm.
        const double RopeXY[4][2] = {{-90, -90}, {-90, 90}, {90, -90}, {90, 90}};
        for (int32 r = 0; r < 4; ++r)
        {
            // The bar's centre lies midway between head and 3250 cm. At a hoist height of 2200 it
            // is at 2725, and the length of 1050 cm gives a Z scale of 10.5.
            const FTransform Rope(FQuat::Identity, FVector(RopeXY[r][0], TrolleyY + RopeXY[r][1], HoistHeight / 2 + 1625),
                                  FVector(0.025, 0.025, (3250 - HoistHeight) / 100));
            if (bNoRopes)
                Ropes->AddInstance(Rope);
            else
                Ropes->UpdateInstanceTransform(r, Rope, false, r == 3);
        }
    }

    // A full deflection tilts a stick 18 degrees.
    for (int32 i = 0; i < StickPivots.Num() && i < 2; ++i)
        SetRotationIfChanged(StickPivots[i], FRotator(18 * JoystickDeflection[i].Y, 0, 18 * JoystickDeflection[i].X));

    for (UStaticMeshComponent* Lock : Locks) SetRotationIfChanged(Lock, FRotator(0, Cargo ? 90 : 0, 0));

    // The container's long side is its local Y, hence the extra 90 degrees that lay it along the
    // head's X.
    if (Cargo)
        Cargo->SetActorLocationAndRotation(Head->GetComponentLocation() - FVector(0, 0, CargoDrop),
                                                                      FRotator(0, HeadYaw + 90, 0));
}

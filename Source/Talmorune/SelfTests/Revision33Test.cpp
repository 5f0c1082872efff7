// The quay access down to the lower boarding pier: the access line sampled from above, every vehicle door closed
// by a real click trace, the jeep's idle engine volume, the upscaler settings, and a walk down to the pier with
// the step assistance cut to 5 cm. The probe switch runs the access sampling alone.
#include "Engine/Audio/AudioComponent.h"
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/ConsoleVariables.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Jeep.h"

#include <cmath>

using namespace SelfTest;

namespace
{
// The sampling traces and the walk share this line: the player later starts walking at the same X
// and top Y that the first trace uses. The last sample has index 72, so it lies 720 cm beyond the
// first.
constexpr double AccessX = 5700.0, AccessTopY = -9700.0;
constexpr int32 AccessSamples = 73;  // every 10 cm from y -9700 down to -10420

FSelfTestState GState;
bool GProbe = false;
TArray<TSharedPtr<FJsonValue>> GSamples;
// Both values are taken before the player is moved or the step height cut, and are put back after
// the walk, just before the report ends the run.
FTransform GSavedTransform;
float GSavedStepHeight = 0.f;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

void WriteReport()
{
    TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
    R->SetArrayField("checks", GState.Checks);
    R->SetArrayField("access_samples", GSamples);
    SaveJsonReport(R, ReadSwitchValue("TalmoRevision33Report="));
    GState.Finish();
    EndTestRun();
}

// The console variable's integer value, or Fallback when no such variable is declared.
int32 ConsoleInt(const char* Name, int32 Fallback)
{
    // The callers pass -1, which equals none of the values they expect, so an undeclared variable
    // fails its check instead of passing by accident.
    const IConsoleVariable* V = IConsoleManager::Get().FindConsoleVariable(Name);
    return V ? V->GetInt() : Fallback;
}

void SampleAccess(ATalmoPlayer& P)
{
    // The player is ignored, so a trace that passes through the capsule still reports the ground
    // below it.
    const FCollisionQueryParams Params(FName("Revision33Access"), false, &P);
    bool bAllHit = true;
    double Largest = 0.0, PreviousZ = 0.0;
    bool bPreviousHit = false;
    for (int32 i = 0; i < AccessSamples; ++i)
    {
        const double Y = AccessTopY - 10.0 * i;
        FHitResult Hit;
        const bool bHit = P.GetWorld()->LineTraceSingleByChannel(Hit, FVector(AccessX, Y, 300), FVector(AccessX, Y, -200), ECC_Visibility, Params);
        const double Z = bHit ? Hit.ImpactPoint.Z : 0.0;
        TSharedPtr<FJsonObject> S = MakeShared<FJsonObject>();
        S->SetNumberField("y", Y);
        S->SetBoolField("hit", bHit);
        S->SetNumberField("z", Z);
        S->SetStringField("actor", bHit && Hit.GetActor() ? Hit.GetActor()->GetName() : FString("None"));
        GSamples.Add(MakeShared<FJsonValueObject>(S));
        bAllHit = bAllHit && bHit;
        // Only two neighbouring hits are compared. After a miss PreviousZ holds 0, not a ground
        // height, so without the flag a gap would look like a huge step. The absolute value makes
        // a rise count as much as a drop: -12 after -8 gives 4, which passes the 4.1 limit.
        if (bHit && bPreviousHit) Largest = std::max(Largest, std::fabs(Z - PreviousZ));
        bPreviousHit = bHit;
        PreviousZ = Z;
    }
    AddCheck("continuous_quay_to_lower_pier_ground", bAllHit);
    AddCheck("access_has_no_step_above_4cm_per_10cm", Largest < 4.1);
}

// Opens the door, then clicks it from each side of its leaf in turn until a click closes it.
bool ClosesByClick(ATalmoPlayer& P, ATalmoDoor& Door)
{
    static const FVector Offsets[4] = {{95, 0, 0}, {-95, 0, 0}, {0, 95, 0}, {0, -95, 0}};
    Door.IsOpen = true;
    // The door is ticked by hand so that it can act on IsOpen before the leaf's position is read;
    // the offsets and the aim below depend on that position.
    Door.Tick(1.f);
    const FVector Leaf = Door.DoorMesh->GetComponentLocation();
    for (const FVector& Offset : Offsets)
    {
        P.ArmRaiseUntil = 0.f;
        P.DoorReachTarget = nullptr;
        P.SetActorLocation(FVector(Leaf.X + Offset.X, Leaf.Y + Offset.Y, Leaf.Z + 5.0 - 78.0));
        // The aim is computed after the move, because the direction starts from the camera's new
        // location.
        P.GetController()->SetControlRotation((Leaf - P.Camera->GetComponentLocation()).Rotation());
        // A click counts only if it is reported as taken and the door is then no longer open;
        // otherwise the next side is tried.
        if (P.TryClickDoor(false) && !Door.IsOpen) return true;
    }
    return false;
}

void AuditDoors(ATalmoPlayer& P)
{
    int32 Closed = 0;
    for (TActorIterator<ATalmoDoor> It(P.GetWorld()); It; ++It)
    {
        const bool bOk = ClosesByClick(P, **It);
        AddCheck(It->GetName() + "_mouse_closes_open_door", bOk);
        Closed += bOk ? 1 : 0;
        // The door is left closed whatever the result, so an open leaf cannot stand in the way
        // while later doors are tested.
        It->IsOpen = false;
        It->Tick(1.f);
    }
    AddCheck("at_least_twenty_doors_closed_by_actual_click_trace", Closed >= 20);
}

void AuditJeepAudio(ATalmoPlayer& P)
{
    TActorIterator<ATalmoJeep> It(P.GetWorld());
    if (!It || !It->EngineAudio) return;
    ATalmoJeep& Jeep = **It;
    const float Noted = Jeep.EngineAudio->VolumeMultiplier;
    // Thirty ticks of 0.05 s give the jeep 1.5 s of simulated time within one frame, so the volume
    // read next is the one its own tick settles on, not the starting value.
    for (int32 i = 0; i < 30; ++i) Jeep.Tick(0.05f);
    const float Volume = Jeep.EngineAudio->VolumeMultiplier;
    AddCheck("jeep_idle_volume_audibly_raised_without_parent_overwrite", Volume > 0.9f && Volume < 1.05f);
    Jeep.EngineAudio->SetVolumeMultiplier(Noted);
}
}  // namespace

void ATalmoPlayer::TickRevision33Test(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"the access line, the doors, the jeep and the upscaler; then down to the pier", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             GSavedTransform = P.GetActorTransform();
             GSavedStepHeight = P.GetCharacterMovement()->MaxStepHeight;
             SampleAccess(P);
             // The probe ends here with only the two access checks. Nothing has been moved or
             // changed yet, so nothing needs restoring.
             if (GProbe) return WriteReport();
             AuditDoors(P);
             AuditJeepAudio(P);
             AddCheck("TSR_and_thin_geometry_stabilization_enabled",
                      ConsoleInt("r.AntiAliasingMethod", -1) == 4 && ConsoleInt("r.TSR.ThinGeometryDetection", -1) == 1);
             AddCheck("native_resolution_and_32_history_samples",
                      ConsoleInt("r.ScreenPercentage", -1) == 100 && ConsoleInt("r.TSR.History.SampleCount", -1) == 32);
             P.SetActorLocation(FVector(AccessX, AccessTopY, 92));
             // A yaw of -90 faces negative Y, the way the access descends, so plain forward input
             // walks down it.
             P.GetController()->SetControlRotation(FRotator(0, -90, 0));
             P.GetCharacterMovement()->MaxStepHeight = 5.f;
         }},
        {"walking down to the boarding pier", 7.f, [](ATalmoPlayer& P) { P.MoveForward(1.f); },
         [](ATalmoPlayer& P) {
             P.MoveForward(0.f);
             const FVector At = P.GetActorLocation();
             // The walk can end early beyond y -10400, but 50 cm less is enough to pass if time
             // runs out first. The Z limit rejects a player who got that far by dropping below the
             // pier.
             AddCheck("walk_to_boarding_pier_without_jump_or_step_assist", At.Y < -10350.0 && At.Z > -20.0);
             P.GetCharacterMovement()->MaxStepHeight = GSavedStepHeight;
             P.SetActorTransform(GSavedTransform);
             WriteReport();
         },
         [](ATalmoPlayer& P) { return P.GetActorLocation().Y < -10400.0; }},
    };
    if (!GState.bSwitchesRead)
    {
        GProbe = HasSwitch("TalmoRevision33Probe");
        GState.bSwitchesRead = true;
        GState.bActive = GProbe || HasSwitch("TalmoRevision33Test");
    }
    // The controller is required because the steps use it without a null check. Advance is
    // evaluated first, so it is called even on frames that have no controller.
    if (!GState.Advance(DeltaSeconds) || !GetController()) return;
    RunSteps(GState, Steps, *this);
}

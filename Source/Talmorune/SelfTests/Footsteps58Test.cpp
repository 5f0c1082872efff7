// The footsteps self-test: one short recorded impact at fixed pitch and volume, no steps standing, stopping,
// pushing into a wall or in the air, and a cadence that follows walking and running.
#include "Engine/Audio/Sound.h"
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/GameSounds.h"

using namespace SelfTest;

namespace
{
FSelfTestState GState;
bool GPreviewPlaced = false;
// FootstepCount is a running total, so each phase stores it here first and judges the difference.
// A phase that forgot to would count the steps of the one before.
int32 GCountAtStart = 0;
// Kept after the walking phase because the running phase is compared with it and the report lists
// both.
int32 GWalkSteps = 0;
int32 GRunSteps = 0;
FVector GWalkStart, GRunStart;
// The wall is spawned in one step and destroyed two steps later; a weak pointer copes with it
// having gone in between.
TWeakObjectPtr<AActor> GWall;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

// Standing still on open ground, looking along +X.
void PlaceAtStart(ATalmoPlayer& P)
{
    P.SetActorLocation(FVector(6500, 11000, 93), false, nullptr, ETeleportType::TeleportPhysics);
    if (AController* C = P.GetController()) C->SetControlRotation(FRotator(0, 0, 0));
    P.ResetLookInput();
    // The key is released before the speed is cleared, so no held W sets the player off again.
    P.OnForwardReleased();
    P.GetCharacterMovement()->StopMovementImmediately();
}

// Compared exactly on purpose: the least random variation of pitch or volume from step to step has
// to fail.
bool FixedPitchAndVolume(const ATalmoPlayer& P) { return P.LastFootstepPitch == 1.f && P.LastFootstepVolume == 0.65f; }
// The name covers just the last step; the change counter at zero shows that no other recording
// came in between.
bool OneRecording(const ATalmoPlayer& P) { return P.LastFootstepSound == FName("Footstep59_Grave") && P.FootstepSoundChanges == 0; }

void WriteReport(const ATalmoPlayer& P)
{
    TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
    Report->SetBoolField("passed", AllChecksPassed(GState.Checks));
    Report->SetArrayField("checks", GState.Checks);
    Report->SetStringField("recording", P.LastFootstepSound.ToString());
    Report->SetNumberField("recording_changes", P.FootstepSoundChanges);
    Report->SetNumberField("pitch", P.LastFootstepPitch);
    Report->SetNumberField("volume", P.LastFootstepVolume);
    Report->SetNumberField("walk_steps_in_four_seconds", GWalkSteps);
    Report->SetNumberField("run_steps_in_four_seconds", GRunSteps);
    // Steps over four seconds, so a quarter of the count is the rate: 8 steps give 2 Hz and 12
    // give 3 Hz.
    Report->SetNumberField("walk_cadence_hz", GWalkSteps * 0.25);
    Report->SetNumberField("run_cadence_hz", GRunSteps * 0.25);
    SaveJsonReport(Report, ReadSwitchValue("TalmoFootsteps58Report="));
}
}  // namespace

void ATalmoPlayer::TickFootsteps58Test(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    // Passed as the action during a wait, so the forward input is given again for as long as the
    // step lasts.
    static constexpr auto Forward = [](ATalmoPlayer& P) { P.MoveForward(1.f); };
    static const FRow Steps[] = {
        {"stand still on open ground; the step recording is one short impact at its own pitch", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             PlaceAtStart(P);
             const USoundBase* Clip = LoadGameSound("Footstep59_Grave");
             AddCheck(FString::Printf("owner_recording_clip_%d_loaded", 0), Clip != nullptr);
             // A single impact has to be short and must not loop; a longer clip could hold several
             // steps and falsify the count.
             AddCheck(FString::Printf("clip_%d_is_one_short_impact", 0),
                      Clip && Clip->GetDuration() > 0.25f && Clip->GetDuration() < 0.3f && !Clip->IsLooping());
             AddCheck(FString::Printf("clip_%d_keeps_original_pitch", 0), Clip && FMath::Abs(Clip->Pitch - 1.0) <= 1e-8);
         }},
        {"settle, then count", 0.6f, nullptr, [](ATalmoPlayer& P) { GCountAtStart = P.FootstepCount; }},
        {"stand: no steps; W", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("standing_still_has_no_steps", P.FootstepCount == GCountAtStart);
             GWalkStart = P.GetActorLocation();
             // Position and count are taken together, so the distance and the steps of the walk
             // cover the same stretch.
             GCountAtStart = P.FootstepCount;
         }},
        {"W held 4 s: a walking cadence of the one recording; double W", 4.f, Forward,
         [](ATalmoPlayer& P) {
             GWalkSteps = P.FootstepCount - GCountAtStart;
             const double Walked = FVector::Dist2D(GWalkStart, P.GetActorLocation());
             AddCheck("walking_uses_selected_bass_impact_only", OneRecording(P));
             AddCheck("walking_fixed_pitch_and_volume", FixedPitchAndVolume(P));
             AddCheck("walking_generates_natural_recorded_cadence", GWalkSteps >= 7 && GWalkSteps <= 9);
             // One step per 140 cm: 1200 cm gives 8.57, which fits 8 counted steps with 0.57 to
             // spare for the part-strides at both ends. Beyond 1.1 the steps would no longer
             // follow the ground covered.
             AddCheck("walking_count_tracks_actual_distance", FMath::Abs(Walked / 140.0 - GWalkSteps) < 1.1);
             P.OnForwardReleased();
             // Double W is staged by dating the last press 0.1 s back, so the press that follows
             // counts as the second. W is released before it, as a real second press would need.
             P.LastWPressTime = P.GetWorld()->GetTimeSeconds() - 0.1;
             P.OnForwardPressed();
             // Called here so that Running is judged at once instead of after another frame.
             P.UpdateWalkSpeed();
             AddCheck("existing_double_W_running_active", P.Running);
             // The player does not stop between the phases, so the running phase is measured from
             // this point and from the count at this moment.
             GRunStart = P.GetActorLocation();
             GCountAtStart = P.FootstepCount;
         }},
        {"W held 4 s running: a faster cadence of the same recording; release W", 4.f, Forward,
         [](ATalmoPlayer& P) {
             GRunSteps = P.FootstepCount - GCountAtStart;
             const double Ran = FVector::Dist2D(GRunStart, P.GetActorLocation());
             AddCheck("running_repeats_identical_recording", OneRecording(P));
             AddCheck("running_keeps_identical_pitch_and_volume", FixedPitchAndVolume(P));
             // Two bounds are needed: at least three steps more than the walk, and no more than
             // 14. After a walk of 8 steps, 11 to 14 pass here, and the next check narrows that to
             // 13.
             AddCheck("running_steps_are_faster_than_walking", GRunSteps >= GWalkSteps + 3 && GRunSteps <= 14);
             AddCheck("running_cadence_is_about_three_impacts_per_second", GRunSteps >= 11 && GRunSteps <= 13);
             // The running stride is 180 cm, so 12 steps should cover about 2160 cm.
             AddCheck("running_count_tracks_longer_stride", FMath::Abs(Ran / 180.0 - GRunSteps) < 1.2);
             P.OnForwardReleased();
         }},
        {"coast to a stop, then count", 0.5f, nullptr, [](ATalmoPlayer& P) { GCountAtStart = P.FootstepCount; }},
        {"stopped: no steps; a wall 180 cm ahead", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             // The count was taken after half a second of coasting, so steps made while slowing
             // down are not held against the player.
             AddCheck("stopping_does_not_leave_a_loop_playing_steps", P.FootstepCount == GCountAtStart);
             AActor* Wall = P.GetWorld()->SpawnActor<AActor>(AActor::StaticClass());
             UBoxComponent* Box = NewObject<UBoxComponent>(Wall, UBoxComponent::StaticClass(), FName("Wall"));
             Wall->SetRootComponent(Box);
             // These are half-sizes. With the centre 180 cm ahead along +X, the direction the
             // player has faced since the start, the near face stands 165 cm from the player's
             // centre.
             Box->SetBoxExtent(FVector(15, 180, 150));
             Box->SetCollisionProfileName(FName("BlockAll"));
             Box->RegisterComponent();
             // Placed after the box has become the root, since moving an actor moves its root
             // component.
             Wall->SetActorLocation(P.GetRootComponent()->GetComponentLocation() + FVector(180, 0, 0));
             GWall = Wall;
         }},
        {"W held: walk up to the wall, then count", 1.5f, Forward, [](ATalmoPlayer& P) { GCountAtStart = P.FootstepCount; }},
        {"W held against the wall: no steps; release W, the wall goes, jump straight up", 1.f, Forward,
         [](ATalmoPlayer& P) {
             // The count was taken after 1.5 s of walking up to the wall, so steps on the way
             // there do not matter. Only the second of pushing is judged.
             AddCheck("pushing_against_wall_has_no_ghost_steps", P.FootstepCount == GCountAtStart);
             P.OnForwardReleased();
             UCharacterMovementComponent* Move = P.GetCharacterMovement();
             Move->StopMovementImmediately();
             // The wall is removed before the jump, so it cannot touch the player in the air.
             if (AActor* Wall = GWall.Get()) Wall->Destroy();
             GCountAtStart = P.FootstepCount;
             // Straight up: the vertical speed replaced, the horizontal kept.
             Move->Velocity.Z = 550.0;
             // Without the falling mode the walking movement would keep the player on the ground
             // and the upward speed would be lost.
             Move->SetMovementMode(MOVE_Falling);
         }},
        {"in the air: no steps; report and exit", 0.25f, nullptr,
         [](ATalmoPlayer& P) {
             // Being off the ground is part of the check: an unchanged count from a player who
             // never took off would prove nothing. At a gravity of 980, a start at 550 is still
             // rising after 0.25 s.
             AddCheck("airborne_has_no_footsteps", !P.GetCharacterMovement()->IsMovingOnGround() && P.FootstepCount == GCountAtStart);
             WriteReport(P);
             GState.Finish();
             EndTestRun();
         }},
    };
    const bool bTest = HasSwitch("TalmoFootsteps58Test");
    const bool bPreview = HasSwitch("TalmoFootsteps58Preview");
    if (!bTest && !bPreview) return;
    if (GetWorld()->GetTimeSeconds() < 3.0) return;   // the level settles first
    // The preview runs only without the test switch. It sets the player down once and then leaves
    // the controls alone.
    if (!bTest)
    {
        if (GPreviewPlaced) return;
        GPreviewPlaced = true;
        PlaceAtStart(*this);
        ShowTimedMessage("PASSOS | WASD caminhar | W duplo e segurar para correr | Mesmo som com cadencia mais rapida");
        return;
    }
    if (GState.Run("TalmoFootsteps58Test", DeltaSeconds)) RunSteps(GState, Steps, *this);
}

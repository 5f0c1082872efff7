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
constexpr int32 Finished = 99;

FSelfTestState GState;
int32 GCountAtStart = 0;
int32 GWalkSteps = 0;
int32 GRunSteps = 0;
FVector GWalkStart, GRunStart;
TWeakObjectPtr<AActor> GWall;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

bool FixedPitchAndVolume(const ATalmoPlayer& P) { return P.LastFootstepPitch == 1.f && P.LastFootstepVolume == 0.65f; }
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
    Report->SetNumberField("walk_cadence_hz", GWalkSteps * 0.25);
    Report->SetNumberField("run_cadence_hz", GRunSteps * 0.25);
    SaveJsonReport(Report, ReadSwitchValue("TalmoFootsteps58Report="));
}
}  // namespace

void ATalmoPlayer::TickFootsteps58Test(float DeltaSeconds)
{
    const bool bTest = HasSwitch("TalmoFootsteps58Test");
    const bool bPreview = HasSwitch("TalmoFootsteps58Preview");
    if (!bTest && !bPreview) return;
    if (GetWorld()->GetTimeSeconds() < 3.0 || GState.Step == Finished) return;
    GState.TimeInStep += DeltaSeconds;
    const float T = GState.TimeInStep;
    UCharacterMovementComponent* Move = GetCharacterMovement();

    switch (GState.Step)
    {
    case 0:
    {
        SetActorLocation(FVector(6500, 11000, 93), false, nullptr, ETeleportType::TeleportPhysics);
        if (AController* C = GetController()) C->SetControlRotation(FRotator(0, 0, 0));
        ResetLookInput();
        OnForwardReleased();
        Move->StopMovementImmediately();
        if (bPreview && !bTest)
        {
            ShowTimedMessage("PASSOS | WASD caminhar | W duplo e segurar para correr | Mesmo som com cadencia mais rapida");
            GState.GoTo(Finished);
            return;
        }
        const USoundBase* Clip = LoadGameSound("Footstep59_Grave");
        AddCheck(FString::Printf("owner_recording_clip_%d_loaded", 0), Clip != nullptr);
        AddCheck(FString::Printf("clip_%d_is_one_short_impact", 0),
                 Clip && Clip->GetDuration() > 0.25f && Clip->GetDuration() < 0.3f && !Clip->IsLooping());
        AddCheck(FString::Printf("clip_%d_keeps_original_pitch", 0), Clip && FMath::Abs(Clip->Pitch - 1.0) <= 1e-8);
        GState.GoTo(1);
        break;
    }
    case 1:
        if (T <= 0.6f) return;
        GCountAtStart = FootstepCount;
        GState.GoTo(2);
        break;
    case 2:
        if (T <= 1.f) return;
        AddCheck("standing_still_has_no_steps", FootstepCount == GCountAtStart);
        GWalkStart = GetActorLocation();
        GCountAtStart = FootstepCount;
        GState.GoTo(3);
        break;
    case 3:
    {
        MoveForward(1.f);
        if (T < 4.f) return;
        GWalkSteps = FootstepCount - GCountAtStart;
        const double Walked = FVector::Dist2D(GWalkStart, GetActorLocation());
        AddCheck("walking_uses_selected_bass_impact_only", OneRecording(*this));
        AddCheck("walking_fixed_pitch_and_volume", FixedPitchAndVolume(*this));
        AddCheck("walking_generates_natural_recorded_cadence", GWalkSteps >= 7 && GWalkSteps <= 9);
        AddCheck("walking_count_tracks_actual_distance", FMath::Abs(Walked / 140.0 - GWalkSteps) < 1.1);
        OnForwardReleased();
        LastWPressTime = GetWorld()->GetTimeSeconds() - 0.1;
        OnForwardPressed();
        UpdateWalkSpeed();
        AddCheck("existing_double_W_running_active", Running);
        GRunStart = GetActorLocation();
        GCountAtStart = FootstepCount;
        GState.GoTo(4);
        break;
    }
    case 4:
    {
        MoveForward(1.f);
        if (T < 4.f) return;
        GRunSteps = FootstepCount - GCountAtStart;
        const double Ran = FVector::Dist2D(GRunStart, GetActorLocation());
        AddCheck("running_repeats_identical_recording", OneRecording(*this));
        AddCheck("running_keeps_identical_pitch_and_volume", FixedPitchAndVolume(*this));
        AddCheck("running_steps_are_faster_than_walking", GRunSteps >= GWalkSteps + 3 && GRunSteps <= 14);
        AddCheck("running_cadence_is_about_three_impacts_per_second", GRunSteps >= 11 && GRunSteps <= 13);
        AddCheck("running_count_tracks_longer_stride", FMath::Abs(Ran / 180.0 - GRunSteps) < 1.2);
        OnForwardReleased();
        GState.GoTo(5);
        break;
    }
    case 5:
        if (T <= 0.5f) return;
        GCountAtStart = FootstepCount;
        GState.GoTo(6);
        break;
    case 6:
    {
        if (T <= 1.f) return;
        AddCheck("stopping_does_not_leave_a_loop_playing_steps", FootstepCount == GCountAtStart);
        AActor* Wall = GetWorld()->SpawnActor<AActor>(AActor::StaticClass());
        UBoxComponent* Box = NewObject<UBoxComponent>(Wall, UBoxComponent::StaticClass(), FName("Wall"));
        Wall->SetRootComponent(Box);
        Box->SetBoxExtent(FVector(15, 180, 150));
        Box->SetCollisionProfileName(FName("BlockAll"));
        Box->RegisterComponent();
        Wall->SetActorLocation(GetRootComponent()->GetComponentLocation() + FVector(180, 0, 0));
        GWall = Wall;
        GState.GoTo(7);
        break;
    }
    case 7:
        MoveForward(1.f);
        if (T <= 1.5f) return;
        GCountAtStart = FootstepCount;
        GState.GoTo(8);
        break;
    case 8:
    {
        MoveForward(1.f);
        if (T <= 1.f) return;
        AddCheck("pushing_against_wall_has_no_ghost_steps", FootstepCount == GCountAtStart);
        OnForwardReleased();
        Move->StopMovementImmediately();
        if (AActor* Wall = GWall.Get()) Wall->Destroy();
        GCountAtStart = FootstepCount;
        // Straight up: the vertical speed replaced, the horizontal kept.
        Move->Velocity.Z = 550.0;
        Move->SetMovementMode(MOVE_Falling);
        GState.GoTo(9);
        break;
    }
    case 9:
        if (T <= 0.25f) return;
        AddCheck("airborne_has_no_footsteps", !Move->IsMovingOnGround() && FootstepCount == GCountAtStart);
        WriteReport(*this);
        GState.GoTo(Finished);
        EndTestRun();
        break;
    default:
        break;
    }
}

// The forklift engine-sound self-test: in one row the ignition, throttle and vehicle are driven and the engine
// sound is ticked with a fixed step, so the idle, full-throttle, held and released levels do not depend on the
// frame rate. Also checks that no other vehicle plays the forklift's recording.
#include "Engine/Audio/AudioComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/EngineAudio40.h"
#include "Talmorune/Vehicles/Forklift.h"

using namespace SelfTest;

namespace
{
// The test's time step, handed to the sound component and to the vehicle's own tick alike, so a
// stretch of simulated time is a tick count: 90 ticks are 1.5 s.
constexpr float Step60 = 1.f / 60.f;

// Index of the last row, where the first row jumps when there is nothing to measure. A row added
// or removed must change it too; the static_assert in the tick holds the two together.
constexpr int32 ReportRow = 3;

FSelfTestState GState;
bool GPreviewDone = false;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

// False for a null asset, so a caller that negates the result has to test for null itself.
bool NameHas(const UObject* Asset, const char* Part) { return Asset && Asset->GetName().Contains(Part, ESearchCase::IgnoreCase); }

void StepEngineAudio(UTalmoEngineAudio40* Audio, float Duration)
{
    // Rounds up, so a duration that is not a whole number of steps still gets its last partial
    // one: 4 s gives 240 ticks, 0.51 s gives 31.
    const int32 Ticks = static_cast<int32>(FMath::CeilToInt(Duration * 60.0));
    for (int32 I = 0; I < Ticks; ++I) Audio->TickComponent(Step60);
}

UTalmoEngineAudio40* EngineSoundOf(const AActor* Actor) { return Actor->FindComponentByClass<UTalmoEngineAudio40>(); }

struct FMeasured
{
    double IdleVolume = 0, IdlePitch = 0, FullVolume = 0, FullPitch = 0;
    // The extremes start outside the levels the checks expect (0.4 to 1.14), so the first sample
    // replaces them all. When the run skips the measuring row they stay as they are and both
    // reported ranges come out as -10 - 10 = -20.
    double MinVolume = 10, MinPitch = 10, MaxVolume = -10, MaxPitch = -10;
};

TWeakObjectPtr<ATalmoForklift> GForklift;
UTalmoEngineAudio40* GAudio = nullptr;   // the forklift's own engine sound
FMeasured GMeasured;

// The first forklift whose engine sound carries the forklift profile, with that sound.
ATalmoForklift* FindForkliftWithItsSound(UWorld* World, UTalmoEngineAudio40*& OutAudio)
{
    // The class does not single out the wanted vehicle, since the iterator also visits vehicles
    // derived from it; the profile name on the sound component decides.
    for (TActorIterator<ATalmoForklift> It(World); It; ++It)
        if (UTalmoEngineAudio40* A = EngineSoundOf(*It); A && A->Profile == FName("Forklift"))
        {
            OutAudio = A;
            return *It;
        }
    // Cleared as well, so the caller gets either both pointers or neither.
    OutAudio = nullptr;
    return nullptr;
}

// The steps build on each other: the settled idle is the start of the ramp, the ramp's end is the
// level held under the vehicle's tick, and the release falls back from there. Changing the order
// changes what the later checks compare against.
void RunChecks(ATalmoForklift* F, UTalmoEngineAudio40* Audio, FMeasured& M)
{
    UAudioComponent* Idle = Audio->Idle;
    // Both lambdas read the layer anew at every call. Without an idle layer they return 0, which
    // fails the 0.4 and 0.96 level checks instead of dereferencing null.
    const auto Volume = [Idle] { return Idle ? static_cast<double>(Idle->VolumeMultiplier) : 0.0; };
    const auto Pitch = [Idle] { return Idle ? static_cast<double>(Idle->PitchMultiplier) : 0.0; };

    AddCheck("uses_owner_recording", NameHas(Audio->IdleSound, "Forklift54_Idle") && Idle && Idle->Sound == Audio->IdleSound);
    // The second layer has to exist but be silent, with no sound on the controller or on the
    // component, so the idle layer is the one motor loop that can be heard.
    AddCheck("one_playable_motor_layer_no_beating_crossfade", Audio->Load && !Audio->LoadSound && !Audio->Load->Sound);
    const USoundWave* Wave = Cast<USoundWave>(Audio->IdleSound);
    AddCheck("recording_loops_continuously", Wave && Wave->IsLooping() && Wave->GetDuration() > 1.5f);
    AddCheck("start_uses_owner_recording", Audio->Starter && NameHas(Audio->Starter->Sound, "Forklift54_Start"));

    // One tick with the ignition off comes first, so the starting tick follows a change from Off
    // whatever state the forklift was found in.
    F->Ignition = ETalmoIgnition::Off;
    Audio->TickComponent(0.016f);
    F->Ignition = ETalmoIgnition::Starting;
    Audio->TickComponent(0.016f);
    // The tolerance is tight but leaves room for single precision: 0.4 stored as a float is off by
    // about 6e-9, under the 1e-8 allowed.
    AddCheck("ignition_quieter_than_full_throttle", Audio->Starter && FMath::Abs(Audio->Starter->VolumeMultiplier - 0.4) <= 1e-8);

    F->Ignition = ETalmoIgnition::Running;
    F->ThrottleInput = 0.f;
    // Four seconds, 240 ticks, for the levels to settle before they are recorded as idle.
    StepEngineAudio(Audio, 4.f);
    M.IdleVolume = Volume();
    M.IdlePitch = Pitch();
    AddCheck("idle_is_quiet_at_40_percent", FMath::Abs(M.IdleVolume - 0.4) <= 1e-4);
    AddCheck("idle_pitch_is_natural", FMath::Abs(M.IdlePitch - 0.96) <= 1e-4);

    F->ThrottleInput = 1.f;
    bool bNoDip = true;
    double LastVolume = M.IdleVolume, LastPitch = M.IdlePitch;
    for (int32 I = 0; I < 90; ++I)
    {
        Audio->TickComponent(Step60);
        // Compared with the previous tick and not with the start of the ramp, so one falling tick
        // in the middle fails the check even when the end level is right. The 1e-5 leaves room for
        // rounding.
        bNoDip = bNoDip && Volume() >= LastVolume - 1e-5 && Pitch() >= LastPitch - 1e-5;
        LastVolume = Volume();
        LastPitch = Pitch();
    }
    M.FullVolume = LastVolume;
    M.FullPitch = LastPitch;
    AddCheck("acceleration_ramps_without_volume_or_pitch_dips", bNoDip);
    AddCheck("accelerator_reaches_maximum_channel_volume", FMath::Abs(M.FullVolume - 1.0) <= 1e-4);
    AddCheck("accelerated_pitch_is_slightly_higher", M.FullPitch > M.IdlePitch && FMath::Abs(M.FullPitch - 1.14) <= 1e-4);

    // The vehicle's own tick runs between the sound's ticks with its speed and levers disturbed: it must
    // leave the layers to the sound component.
    bool bClean = true;
    // The three disturbances repeat every 4, 2 and 3 ticks, so their combination repeats every 12;
    // 360 ticks run through it 30 times. The throttle stays at the 1 set above.
    static const float Speeds[4] = {0.f, 50.f, 200.f, -120.f};
    for (int32 I = 0; I < 360; ++I)
    {
        F->Speed = Speeds[I % 4];
        F->LiftLeverInput = I % 2 == 1 ? 1.f : 0.f;
        F->TiltLeverInput = I % 3 == 0 ? -1.f : 0.f;
        // Read immediately before the vehicle's tick and compared immediately after it. The
        // sound's own tick comes later, so a change it makes is not blamed on the vehicle.
        const double V = Volume(), P = Pitch();
        F->Tick(Step60);
        bClean = bClean && FMath::Abs(Volume() - V) <= 1e-5 && FMath::Abs(Pitch() - P) <= 1e-5;
        Audio->TickComponent(Step60);
        M.MinVolume = FMath::Min(M.MinVolume, Volume());
        M.MaxVolume = FMath::Max(M.MaxVolume, Volume());
        M.MinPitch = FMath::Min(M.MinPitch, Pitch());
        M.MaxPitch = FMath::Max(M.MaxPitch, Pitch());
    }
    AddCheck("legacy_vehicle_tick_does_not_overwrite_audio", bClean);
    // A small range alone would also accept a steady but low level: a constant 0.4 has range 0 and
    // fails on the 0.999 floor.
    AddCheck("held_accelerator_volume_has_no_control_oscillation", M.MaxVolume - M.MinVolume < 1e-5 && M.MinVolume > 0.999);
    AddCheck("held_accelerator_pitch_has_no_control_oscillation", M.MaxPitch - M.MinPitch < 1e-5);

    F->ThrottleInput = -1.f;
    StepEngineAudio(Audio, 1.f);
    AddCheck("reverse_acceleration_also_holds_full_volume", FMath::Abs(Volume() - 1.0) <= 1e-4);

    F->ThrottleInput = 0.f;
    // The mirror of the ramp check: over 180 ticks, 3 s, neither level may rise from one tick to
    // the next, and both must end at the idle values, 0.4 and 0.96.
    bool bNoRise = true;
    LastVolume = Volume();
    LastPitch = Pitch();
    for (int32 I = 0; I < 180; ++I)
    {
        Audio->TickComponent(Step60);
        bNoRise = bNoRise && Volume() <= LastVolume + 1e-5 && Pitch() <= LastPitch + 1e-5;
        LastVolume = Volume();
        LastPitch = Pitch();
    }
    AddCheck("release_returns_smoothly_to_idle",
             bNoRise && FMath::Abs(LastVolume - 0.4) <= 1e-4 && FMath::Abs(LastPitch - 0.96) <= 1e-4);

    F->Ignition = ETalmoIgnition::Off;
    Audio->TickComponent(0.016f);
    AddCheck("turning_off_stops_loop", Idle && !Idle->IsPlaying());

    // The levers, throttle and speed that were disturbed go back to zero, so the forklift is not
    // left driving; the ignition stays off.
    F->LiftLeverInput = 0.f;
    F->TiltLeverInput = 0.f;
    F->ThrottleInput = 0.f;
    F->Speed = 0.f;
}
}  // namespace

// Two modes behind command line switches. The preview seats the player in the forklift once and
// starts it; the test runs the rows, which share the forklift, its sound and the measured levels
// through the file's globals. The first row fills the pointers the second one dereferences.
void ATalmoPlayer::TickForklift54Test(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"find the forklift that carries the forklift engine sound", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             GForklift = FindForkliftWithItsSound(P.GetWorld(), GAudio);
             AddCheck("forklift_and_audio_controller_found", GForklift.Get() && GAudio);
             // The rows in between use both pointers unchecked, so a failed search goes straight
             // to the report, which then holds the failed check.
             if (!GForklift.Get() || !GAudio) GState.GoTo(ReportRow);
         }},
        {"ignition, idle, full throttle, throttle held under the vehicle's own tick, reverse, release, off", 0.f, nullptr,
         [](ATalmoPlayer&) { RunChecks(GForklift.Get(), GAudio, GMeasured); }},
        {"no other vehicle plays the forklift's recording", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             for (TActorIterator<ATalmoForklift> It(P.GetWorld()); It; ++It)
             {
                 const UTalmoEngineAudio40* Other = EngineSoundOf(*It);
                 if (!Other || Other == GAudio) continue;
                 // The sound is tested for null first, because the negated name test would
                 // otherwise pass a vehicle with no recording. The actor's name in front keeps the
                 // checks of several vehicles apart.
                 AddCheck(It->GetName() + "_other_vehicle_audio_not_replaced", Other->IdleSound && !NameHas(Other->IdleSound, "Forklift54"));
             }
         }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             const FMeasured& M = GMeasured;
             TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
             Report->SetBoolField("passed", AllChecksPassed(GState.Checks));
             Report->SetArrayField("checks", GState.Checks);
             Report->SetNumberField("idle_volume", M.IdleVolume);
             Report->SetNumberField("idle_pitch", M.IdlePitch);
             Report->SetNumberField("full_volume", M.FullVolume);
             Report->SetNumberField("full_pitch", M.FullPitch);
             Report->SetNumberField("held_volume_range", M.MaxVolume - M.MinVolume);
             Report->SetNumberField("held_pitch_range", M.MaxPitch - M.MinPitch);
             SaveJsonReport(Report, ReadSwitchValue("TalmoForklift54Report="));
             GState.Finish();
             EndTestRun();
         }},
    };
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    const bool bPreview = HasSwitch("TalmoForklift54Preview");
    // Both modes wait until the world is 3 s old. With both switches given, the preview wins and
    // the test rows are not reached.
    if ((!bPreview && !HasSwitch("TalmoForklift54Test")) || GetWorld()->GetTimeSeconds() < 3.0) return;
    if (bPreview)
    {
        if (GPreviewDone) return;
        // Set before the search, so the preview is tried a single time even when no forklift is
        // found.
        GPreviewDone = true;
        UTalmoEngineAudio40* Audio = nullptr;
        ATalmoForklift* F = FindForkliftWithItsSound(GetWorld(), Audio);
        if (!F) return;
        SetActorLocation(F->GetActorLocation() + F->GetActorRightVector() * 150.0);
        F->TryEnter(this);
        PutHandsOnWheel();
        SetSeatView(FRotator(-8, F->GetActorRotation().Yaw, 0));
        ResetLookInput();
        F->ToggleIgnition();
        ShowTimedMessage("EMPILHADEIRA | E motor | W acelera | Espaco freia");
        return;
    }
    if (GState.Run("TalmoForklift54Test", DeltaSeconds)) RunSteps(GState, Steps, *this);
}

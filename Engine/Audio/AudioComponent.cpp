// UAudioComponent: play state and fades; the device mixes, places and times the voice.
#include "Engine/Audio/AudioComponent.h"

#include "Engine/Audio/AudioDevice.h"

// Tracks whether a sound plays and how far its fade has come, while FAudioDevice owns the voice.
// Play asks the device for a voice; each device update then calls StepFade and reads the current
// volume. A voice that ends by itself reaches OnVoiceEnded through the device, and Stop calls it
// directly, so both paths reset the same state and honour bAutoDestroy.
IMPLEMENT_CLASS(UAudioComponent)

namespace
{
// Fades run on summed frame times: a fade of 1 s stepped ten times by 0.1 s must end on the tenth step.
constexpr float FadeEndTolerance = 1e-5f;
}  // namespace

UAudioComponent::UAudioComponent() = default;

UAudioComponent::~UAudioComponent()
{
    // The device's voice holds a raw pointer to this component, so it must be released first.
    if (Voice != INDEX_NONE) FAudioDevice::Get().StopVoice(this);
}

void UAudioComponent::SetSound(USoundBase* NewSound)
{
    if (NewSound == Sound) return;
    const bool bWasPlaying = bPlaying;
    if (bPlaying)
    {
        // StopVoice does not call OnVoiceEnded, so changing the sound does not trigger
        // bAutoDestroy.
        FAudioDevice::Get().StopVoice(this);
        bPlaying = false;
    }
    Sound = NewSound;
    if (bWasPlaying) Play();
}

void UAudioComponent::Play(float StartTime)
{
    if (bPlaying) FAudioDevice::Get().StopVoice(this);
    bPlaying = false;
    bFading = false;
    bStopWhenFadeEnds = false;
    FadeLevel = 1.f;
    if (!Sound || !IsRegistered() || IsPendingKill()) return;
    bPlaying = FAudioDevice::Get().StartVoice(this, StartTime);
    // A sound that never started will never report its end, so an auto-destroying component is
    // ended here.
    if (!bPlaying && bAutoDestroy) OnVoiceEnded();
}

void UAudioComponent::Stop()
{
    if (!bPlaying) return;
    FAudioDevice::Get().StopVoice(this);
    OnVoiceEnded();
}

void UAudioComponent::FadeIn(float FadeInDuration, float FadeVolumeLevel, float StartTime)
{
    Play(StartTime);
    if (!bPlaying) return;
    // Set after Play, which resets the level to 1.
    FadeLevel = 0.f;
    StartFade(FadeInDuration, FadeVolumeLevel, false);
}

void UAudioComponent::FadeOut(float FadeOutDuration, float FadeVolumeLevel)
{
    if (!bPlaying) return;
    StartFade(FadeOutDuration, FadeVolumeLevel, true);
}

void UAudioComponent::AdjustVolume(float AdjustVolumeDuration, float AdjustVolumeLevel)
{
    if (!bPlaying) return;
    StartFade(AdjustVolumeDuration, AdjustVolumeLevel, false);
}

void UAudioComponent::StartFade(float Duration, float Target, bool bStopAtEnd)
{
    // Starting from the present level avoids a jump when one fade interrupts another.
    FadeStartLevel = FadeLevel;
    FadeTargetLevel = FMath::Max(Target, 0.f);
    FadeDuration = Duration;
    FadeElapsed = 0.f;
    bStopWhenFadeEnds = bStopAtEnd;
    bFading = Duration > 0.f;
    // A duration of zero or less takes effect at once.
    if (bFading) return;
    FadeLevel = FadeTargetLevel;
    if (bStopAtEnd) Stop();
}

void UAudioComponent::StepFade(float DeltaSeconds)
{
    if (!bFading) return;
    FadeElapsed += DeltaSeconds;
    if (FadeElapsed < FadeDuration - FadeEndTolerance)
    {
        // Fading from 1 to 0 over 2 s gives 0.75 after 0.5 s.
        FadeLevel = FMath::Lerp(FadeStartLevel, FadeTargetLevel, FadeElapsed / FadeDuration);
        return;
    }
    FadeLevel = FadeTargetLevel;
    bFading = false;
    if (bStopWhenFadeEnds) Stop();
}

void UAudioComponent::OnVoiceEnded()
{
    // State is cleared before destruction, so OnUnregister finds nothing left to stop.
    Voice = INDEX_NONE;
    bPlaying = false;
    bFading = false;
    bStopWhenFadeEnds = false;
    if (!bAutoDestroy || IsPendingKill()) return;
    // A component whose world is gone cannot unregister from it; it is only freed.
    if (SpawnWorld.IsStale()) MarkAsGarbage();
    else DestroyComponent();
}

float UAudioComponent::GetPlaybackTime() const
{
    return bPlaying ? FAudioDevice::Get().GetVoiceTime(this) : 0.f;
}

float UAudioComponent::GetCurrentVolume() const
{
    return FadeLevel * VolumeMultiplier * (Sound ? Sound->Volume : 1.f);
}

const FSoundAttenuationSettings* UAudioComponent::GetAttenuationSettingsToApply() const
{
    if (bOverrideAttenuation) return &AttenuationOverrides;
    if (AttenuationSettings) return &AttenuationSettings->Attenuation;
    if (Sound && Sound->AttenuationSettings) return &Sound->AttenuationSettings->Attenuation;
    return nullptr;
}

void UAudioComponent::Activate(bool bReset)
{
    const bool bWasActive = IsActive();
    Super::Activate(bReset);
    // Without bReset, a component that is already active and playing carries on undisturbed.
    if (Sound && (bReset || !bWasActive || !bPlaying)) Play();
}

void UAudioComponent::Deactivate()
{
    Stop();
    Super::Deactivate();
}

void UAudioComponent::OnUnregister()
{
    // Quietly: an unregistering component is being taken down already and must not destroy itself again.
    if (bPlaying) FAudioDevice::Get().StopVoice(this);
    bPlaying = false;
    bFading = false;
    Super::OnUnregister();
}

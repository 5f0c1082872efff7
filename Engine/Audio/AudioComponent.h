// UAudioComponent: plays a sound at its place in the world, with volume and pitch multipliers, fades and attenuation.
#pragma once

#include "Engine/Audio/Sound.h"
#include "Engine/World/SceneComponent.h"

class UAudioComponent : public USceneComponent
{
    TALMO_CLASS(UAudioComponent, USceneComponent)

    UAudioComponent();
    ~UAudioComponent() override;

    USoundBase* Sound = nullptr;
    float VolumeMultiplier = 1.f;
    float PitchMultiplier = 1.f;
    bool bAllowSpatialization = true;   // false: never panned, whatever the attenuation says
    // Attenuation used, first present: the overrides when bOverrideAttenuation, AttenuationSettings, the sound's own;
    // with none the sound is heard everywhere at full volume.
    bool bOverrideAttenuation = false;
    FSoundAttenuationSettings AttenuationOverrides;
    USoundAttenuation* AttenuationSettings = nullptr;
    bool bIsUISound = false;   // an interface sound; kept for callers (the engine has no pause that would matter)
    bool bAutoDestroy = false; // destroys itself when its sound ends or is stopped

    // Replaces the sound; a component that was playing starts the new sound from its beginning.
    void SetSound(USoundBase* NewSound);
    // Starts the sound from StartTime seconds (any earlier playback stops; no fade). Needs a registered component.
    void Play(float StartTime = 0.f);
    void Stop();
    bool IsPlaying() const { return bPlaying; }
    // Plays from StartTime, rising from silence to FadeVolumeLevel over FadeInDuration seconds (linear).
    void FadeIn(float FadeInDuration, float FadeVolumeLevel = 1.f, float StartTime = 0.f);
    // Fades from the present level to FadeVolumeLevel over FadeOutDuration seconds (linear), then stops.
    void FadeOut(float FadeOutDuration, float FadeVolumeLevel);
    // Moves the fade level to AdjustVolumeLevel over AdjustVolumeDuration seconds and keeps playing.
    void AdjustVolume(float AdjustVolumeDuration, float AdjustVolumeLevel);
    void SetVolumeMultiplier(float NewVolumeMultiplier) { VolumeMultiplier = NewVolumeMultiplier; }
    void SetPitchMultiplier(float NewPitchMultiplier) { PitchMultiplier = NewPitchMultiplier; }

    // Seconds into the sound (within the loop for a looping sound); 0 when not playing.
    float GetPlaybackTime() const;
    // The fade level times VolumeMultiplier times the sound's own volume; distance attenuation not included.
    float GetCurrentVolume() const;
    float GetFadeLevel() const { return FadeLevel; }
    // The attenuation this component applies (see above); null for none.
    const FSoundAttenuationSettings* GetAttenuationSettingsToApply() const;

    void Activate(bool bReset = false) override;
    void Deactivate() override;

protected:
    void OnUnregister() override;

private:
    friend class FAudioDevice;
    friend class UGameplayStatics;  // marks the components it spawns without an owner
    // Advances the fade by DeltaSeconds; a finished fade-out stops the sound.
    void StepFade(float DeltaSeconds);
    // The device's voice ended or was taken away.
    void OnVoiceEnded();
    void StartFade(float Duration, float Target, bool bStopAtEnd);

    // --- run-time state ---
    bool bPlaying = false;
    int32 Voice = INDEX_NONE;   // the device's voice, while playing
    float FadeLevel = 1.f;      // 0..1 fade applied on top of VolumeMultiplier
    float FadeStartLevel = 1.f;
    float FadeTargetLevel = 1.f;
    float FadeDuration = 0.f;
    float FadeElapsed = 0.f;
    bool bFading = false;
    bool bStopWhenFadeEnds = false;
    TWeakObjectPtr<UObject> SpawnWorld;  // the world of a component spawned without an owner
};

TALMO_REFLECT(UAudioComponent)
{
    TALMO_PROPERTY(Sound, CPF_EditAnywhere);
    TALMO_PROPERTY(VolumeMultiplier, CPF_EditAnywhere);
    TALMO_PROPERTY(PitchMultiplier, CPF_EditAnywhere);
    TALMO_PROPERTY(bAllowSpatialization, CPF_EditAnywhere);
    TALMO_PROPERTY(bOverrideAttenuation, CPF_EditAnywhere);
    TALMO_PROPERTY(AttenuationSettings, CPF_EditAnywhere);
    TALMO_PROPERTY(bIsUISound, CPF_EditAnywhere);
}

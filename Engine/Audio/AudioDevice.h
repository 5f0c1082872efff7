// The audio device: the output (speakers, or a loopback mix stepped with the world's time when there are none),
// the listener, and a fixed pool of voices shared by audio components and fire-and-forget sounds.
#pragma once

#include "Engine/Audio/Sound.h"

class UAudioComponent;

enum class EAudioOutput : uint8
{
    None,      // no mixer at all: voices keep time but make no sound
    Speakers,  // the system's default output; mixing follows real time
    Loopback,  // a mix rendered by Update, DeltaSeconds at a time, so time follows the world's clock
};

class FAudioDevice
{
public:
    static FAudioDevice& Get();
    ~FAudioDevice();

    // Opens the output once: the default device, or the loopback device when none opens or bForceLoopback.
    // Called by the first use; tests call Initialize(true) so that play position follows their Update steps.
    // Asking for the loopback device while speakers are open reopens the output (every voice stops).
    void Initialize(bool bForceLoopback = false);
    void Shutdown();
    EAudioOutput GetOutput();
    int32 GetMixSampleRate() const;

    // Where sounds are heard from; the frame hook sets it from the first player's view before Update.
    void SetListener(const FVector& Location, const FRotator& Rotation);
    FVector GetListenerLocation() const { return ListenerLocation; }

    // One audio frame: advances fades, follows moving components, frees finished voices and, on the loopback
    // device, renders DeltaSeconds of sound.
    void Update(float DeltaSeconds);

    // Loopback only: the largest absolute sample (0..1) of the sound rendered by the last Update.
    float GetLastMixPeak() const { return LastMixPeak; }
    int32 GetNumActiveVoices() const;

    // Plays Sound once from StartTime at Location. Attenuation null: heard everywhere at full volume, unpanned.
    // False when nothing plays (no sound, a one-shot started past its end, or every voice busy).
    bool PlayOneShot(USoundBase* Sound, const FVector& Location, float Volume, float Pitch, float StartTime,
                     const FSoundAttenuationSettings* Attenuation);
    // Stops every voice, components' included.
    void StopAll();

    // Stops the voices playing Wave and frees the device's copy of its samples; called when the wave is destroyed.
    static void ReleaseWave(USoundWave* Wave);

    // --- used by UAudioComponent ---
    // Starts Component's sound from StartTime; false when nothing plays.
    bool StartVoice(UAudioComponent* Component, float StartTime);
    void StopVoice(UAudioComponent* Component);
    // Seconds into the sound of the component's voice (wrapped into the loop for looping sounds).
    float GetVoiceTime(const UAudioComponent* Component) const;

    FAudioDevice(const FAudioDevice&) = delete;
    FAudioDevice& operator=(const FAudioDevice&) = delete;

private:
    FAudioDevice();
    struct FImpl;
    std::unique_ptr<FImpl> Impl;
    FVector ListenerLocation;
    FRotator ListenerRotation;
    float LastMixPeak = 0.f;
};

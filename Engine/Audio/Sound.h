// Sound assets: the sound base, PCM sound waves read from WAV files, and attenuation (how a sound fades with distance).
#pragma once

#include "Engine/Object/Class.h"

enum class EAttenuationShape : uint8 { Sphere, Capsule, Box };

// How loud a sound is heard at a distance. Inside the shape the sound is at full volume; beyond it the volume
// falls linearly to silence over FalloffDistance.
struct FSoundAttenuationSettings
{
    bool bAttenuate = true;    // volume falls off with distance
    bool bSpatialize = true;   // panned to where the sound is, relative to the listener
    EAttenuationShape AttenuationShape = EAttenuationShape::Sphere;
    // Sphere: X is the radius. Capsule: X the half height (along the component's up axis), Y the radius.
    // Box: the half extents in the component's frame. Centimetres.
    FVector AttenuationShapeExtents{400, 0, 0};
    float FalloffDistance = 3600.f;  // cm beyond the shape to silence

    // Volume factor 0..1 for a listener at ListenerLocation from a sound with the transform SoundTransform.
    float GetAttenuationGain(const FTransform& SoundTransform, const FVector& ListenerLocation) const;
};

class USoundAttenuation : public UObject
{
    TALMO_CLASS(USoundAttenuation, UObject)

    FSoundAttenuationSettings Attenuation;
};

TALMO_REFLECT_EMPTY(USoundAttenuation)

class USoundBase : public UObject
{
    TALMO_CLASS(USoundBase, UObject)

    float Duration = 0.f;     // seconds at pitch 1 (one pass of a looping sound)
    bool bLooping = false;    // plays until stopped
    float Volume = 1.f;       // the asset's own volume, multiplied with the player's
    float Pitch = 1.f;        // the asset's own pitch, multiplied with the player's
    USoundAttenuation* AttenuationSettings = nullptr;  // the asset's own attenuation; none: heard everywhere, not panned

    virtual float GetDuration() const { return Duration; }
    virtual bool IsLooping() const { return bLooping; }
};

TALMO_REFLECT(USoundBase)
{
    TALMO_PROPERTY(Duration, CPF_VisibleAnywhere);
    TALMO_PROPERTY(bLooping, CPF_EditAnywhere);
    TALMO_PROPERTY(Volume, CPF_EditAnywhere);
    TALMO_PROPERTY(Pitch, CPF_EditAnywhere);
    TALMO_PROPERTY(AttenuationSettings, CPF_EditAnywhere);
}

// Uncompressed PCM. Read from ".wav" files (8-, 16- or 24-bit integer or 32-bit float PCM, one or two channels);
// a file is looping when it carries a "smpl" chunk with at least one loop, and a loop that covers only part
// of the file repeats that part.
class USoundWave : public USoundBase
{
    TALMO_CLASS(USoundWave, USoundBase)

    USoundWave() = default;
    ~USoundWave() override;

    int32 SampleRate = 44100;
    int32 NumChannels = 1;
    TArray<int16> PCMData;   // interleaved frames
    int32 LoopStartFrame = 0;   // the looped range of a looping wave, in frames; end exclusive
    int32 LoopEndFrame = 0;

    int32 GetNumFrames() const { return NumChannels > 0 ? PCMData.Num() / NumChannels : 0; }
    // Sets the samples and derives the duration; a looping wave loops the whole of it.
    void SetPCM(TArray<int16> Samples, int32 InSampleRate, int32 InNumChannels, bool bInLooping);

    // Parses a WAV file in memory. On failure returns false and says what is wrong in OutError ("chunk 'fmt ':
    // 3 channels, only 1 or 2 are supported").
    static bool ParseWav(const uint8* Data, size_t Size, USoundWave& Out, FString& OutError);
    // Reads the WAV file at FilePath into a new wave; null with OutError naming the file on failure.
    static USoundWave* LoadWavFile(const FString& FilePath, FString& OutError);

    // The audio device's handle to this wave's uploaded samples; 0 before its first play.
    uint32 DeviceBuffer = 0;
};

TALMO_REFLECT(USoundWave)
{
    TALMO_PROPERTY(SampleRate, CPF_VisibleAnywhere);
    TALMO_PROPERTY(NumChannels, CPF_VisibleAnywhere);
}

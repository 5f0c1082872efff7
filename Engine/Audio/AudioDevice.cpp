// The audio device on OpenAL Soft: output selection with the loopback fallback, the voice pool and the mix step.
#include "Engine/Audio/AudioDevice.h"

#include "Engine/Audio/AudioComponent.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int32 MaxVoices = 64;
constexpr int32 LoopbackRate = 44100;  // the rate of the game's sounds: no resampling at pitch 1
constexpr int32 MixChunkFrames = 4096;  // loopback frames rendered per call; longer steps render several chunks
constexpr float MaxPitch = 8.f;
constexpr float MinPitch = 0.05f;      // OpenAL refuses a pitch of 0 or below
constexpr float MaxSourceGain = 8.f;   // OpenAL caps gain at 1 unless told otherwise; volumes above 1 are allowed

FAudioDevice* GDevice = nullptr;  // the live device, for wave destructors that may run after it is gone

// Our world is X forward, Y right, Z up, in centimetres; OpenAL's is X right, Y up, -Z forward. Metres.
void ToAL(const FVector& V, ALfloat Out[3])
{
    Out[0] = static_cast<ALfloat>(V.Y * 0.01);
    Out[1] = static_cast<ALfloat>(V.Z * 0.01);
    Out[2] = static_cast<ALfloat>(-V.X * 0.01);
}

// Runs Fn with stderr sent to /dev/null: probing for a sound card prints pages of errors on machines without one.
template <typename F>
auto WithStderrMuted(F Fn)
{
    std::fflush(stderr);
    const int Saved = dup(STDERR_FILENO);
    const int Null = open("/dev/null", O_WRONLY);
    if (Saved >= 0 && Null >= 0) dup2(Null, STDERR_FILENO);
    auto Result = Fn();
    std::fflush(stderr);
    if (Saved >= 0)
    {
        dup2(Saved, STDERR_FILENO);
        close(Saved);
    }
    if (Null >= 0) close(Null);
    return Result;
}
// Once per run: the device is reopened after every shutdown, and a test run may do that often.
void SaySoundIsOff()
{
    static bool bSaid = false;
    if (bSaid) return;
    bSaid = true;
    std::fprintf(stderr, "Sound is off: no sound output device could be opened (no sound card, or no sound server running); "
                         "the game runs silently\n");
}
}  // namespace

struct FAudioDevice::FImpl
{
    struct FVoice
    {
        ALuint Source = 0;
        bool bInUse = false;
        USoundWave* Wave = nullptr;
        UAudioComponent* Component = nullptr;  // null for a fire-and-forget sound
        // Fire-and-forget sounds keep their own placement and levels.
        FVector Location;
        FSoundAttenuationSettings Attenuation;
        bool bHasAttenuation = false;
        float Volume = 1.f;
        float Pitch = 1.f;
        double SimTime = 0;  // seconds into the sound, kept when there is no mixer
        // What OpenAL was last told about this voice; the initial values match nothing, so a new voice sends all.
        struct
        {
            float Gain = NAN;
            float Pitch = NAN;
            ALint Relative = -1;
            ALfloat Position[3] = {NAN, NAN, NAN};
        } Sent;
    };

    bool bInitialized = false;
    EAudioOutput Output = EAudioOutput::None;
    ALCdevice* Device = nullptr;
    ALCcontext* Context = nullptr;
    int32 MixRate = 0;
    double PendingFrames = 0;  // fraction of a frame carried to the next step
    TArray<float> MixBuffer;
    FVoice Voices[MaxVoices];
    TArray<USoundWave*> Uploaded;  // waves whose samples the device holds

    bool HasMixer() const { return Context != nullptr; }

    bool OpenSpeakers()
    {
        Device = WithStderrMuted([] { return alcOpenDevice(nullptr); });
        if (!Device) return false;
        Context = alcCreateContext(Device, nullptr);
        if (!Context || !alcMakeContextCurrent(Context))
        {
            CloseOutput();
            return false;
        }
        ALCint Rate = 0;
        alcGetIntegerv(Device, ALC_FREQUENCY, 1, &Rate);
        MixRate = Rate;
        Output = EAudioOutput::Speakers;
        return true;
    }

    bool OpenLoopback()
    {
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
        Device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (!Device) return false;
        if (!alcIsRenderFormatSupportedSOFT(Device, LoopbackRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT))
        {
            CloseOutput();
            return false;
        }
        const ALCint Attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY, LoopbackRate, ALC_HRTF_SOFT, ALC_FALSE, 0};
        Context = alcCreateContext(Device, Attributes);
        if (!Context || !alcMakeContextCurrent(Context))
        {
            CloseOutput();
            return false;
        }
        MixRate = LoopbackRate;
        MixBuffer.SetNumZeroed(MixChunkFrames * 2);
        Output = EAudioOutput::Loopback;
        return true;
    }

    void CloseOutput()
    {
        if (Context)
        {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(Context);
        }
        if (Device) alcCloseDevice(Device);
        Context = nullptr;
        Device = nullptr;
        Output = EAudioOutput::None;
        MixRate = 0;
    }

    void CreateSources()
    {
        if (!HasMixer()) return;
        // Gains and pitches are computed here each frame; OpenAL only pans.
        alDistanceModel(AL_NONE);
        for (FVoice& V : Voices)
        {
            alGenSources(1, &V.Source);
            if (alGetError() != AL_NO_ERROR)
            {
                V.Source = 0;
                break;
            }
            alSourcef(V.Source, AL_MAX_GAIN, MaxSourceGain);
            alSourcef(V.Source, AL_ROLLOFF_FACTOR, 0.f);
        }
    }

    // Uploads the wave's samples on its first play; false when it has none or the mixer refuses them.
    bool Upload(USoundWave* Wave)
    {
        if (Wave->DeviceBuffer) return true;
        if (Wave->GetNumFrames() == 0) return false;
        ALuint Buffer = 0;
        alGetError();
        alGenBuffers(1, &Buffer);
        const ALenum Format = Wave->NumChannels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        alBufferData(Buffer, Format, Wave->PCMData.GetData(), static_cast<ALsizei>(Wave->PCMData.Num() * sizeof(int16)), Wave->SampleRate);
        const bool bPartialLoop = Wave->LoopStartFrame > 0 || Wave->LoopEndFrame < Wave->GetNumFrames();
        if (Wave->bLooping && bPartialLoop && Wave->LoopEndFrame > Wave->LoopStartFrame)
        {
            const ALint Points[2] = {Wave->LoopStartFrame, Wave->LoopEndFrame};
            alBufferiv(Buffer, AL_LOOP_POINTS_SOFT, Points);
        }
        if (alGetError() != AL_NO_ERROR)
        {
            alDeleteBuffers(1, &Buffer);
            return false;
        }
        Wave->DeviceBuffer = Buffer;
        Uploaded.Add(Wave);
        return true;
    }

    int32 FindFreeVoice() const
    {
        for (int32 i = 0; i < MaxVoices; ++i)
            if (!Voices[i].bInUse && (Voices[i].Source || !HasMixer())) return i;
        return INDEX_NONE;
    }

    // Seconds into the wave a start at StartTime lands on; negative when a one-shot would start past its end.
    static double StartPosition(const USoundWave* Wave, float StartTime)
    {
        const double T = FMath::Max(static_cast<double>(StartTime), 0.0);
        const double Rate = Wave->SampleRate;
        if (!Wave->bLooping) return T < Wave->Duration ? T : -1.0;
        const double LoopStart = Wave->LoopStartFrame / Rate;
        const double LoopEnd = Wave->LoopEndFrame / Rate;
        if (T < LoopEnd || LoopEnd <= LoopStart) return FMath::Min(T, LoopEnd);
        return LoopStart + std::fmod(T - LoopStart, LoopEnd - LoopStart);
    }

    int32 Start(USoundWave* Wave, float StartTime)
    {
        if (Wave->GetNumFrames() == 0 || Wave->SampleRate <= 0) return INDEX_NONE;
        const double Position = StartPosition(Wave, StartTime);
        if (Position < 0) return INDEX_NONE;
        const int32 Index = FindFreeVoice();
        if (Index == INDEX_NONE) return INDEX_NONE;
        if (HasMixer() && !Upload(Wave)) return INDEX_NONE;
        FVoice& V = Voices[Index];
        V.bInUse = true;
        V.Wave = Wave;
        V.Component = nullptr;
        V.SimTime = Position;
        if (HasMixer())
        {
            alSourcei(V.Source, AL_BUFFER, static_cast<ALint>(Wave->DeviceBuffer));
            alSourcei(V.Source, AL_LOOPING, Wave->bLooping ? AL_TRUE : AL_FALSE);
            alSourcei(V.Source, AL_SAMPLE_OFFSET, static_cast<ALint>(Position * Wave->SampleRate));
        }
        return Index;
    }

    void Play(FVoice& V)
    {
        if (HasMixer()) alSourcePlay(V.Source);
    }

    // Frees the voice; tells its component unless the component itself asked.
    void Free(int32 Index, bool bNotifyComponent)
    {
        FVoice& V = Voices[Index];
        if (!V.bInUse) return;
        if (HasMixer())
        {
            alSourceStop(V.Source);
            alSourcei(V.Source, AL_BUFFER, 0);
        }
        UAudioComponent* Component = V.Component;
        const ALuint Source = V.Source;
        V = FVoice{};
        V.Source = Source;
        if (Component && bNotifyComponent) Component->OnVoiceEnded();
    }

    // Sets gain, pitch and placement of a voice for this frame.
    void Apply(FVoice& V, const FVector& Listener)
    {
        float Gain = V.Volume;
        float Pitch = V.Pitch;
        bool bSpatial = false;
        FVector Where = V.Location;
        if (UAudioComponent* C = V.Component)
        {
            const FTransform& T = C->GetComponentTransform();
            const FSoundAttenuationSettings* Att = C->GetAttenuationSettingsToApply();
            Gain = C->GetCurrentVolume() * (Att ? Att->GetAttenuationGain(T, Listener) : 1.f);
            Pitch = C->PitchMultiplier * (C->Sound ? C->Sound->Pitch : 1.f);
            bSpatial = Att && Att->bSpatialize && C->bAllowSpatialization;
            Where = T.GetLocation();
        }
        else if (V.bHasAttenuation)
        {
            Gain *= V.Attenuation.GetAttenuationGain(FTransform(FRotator(), V.Location), Listener);
            bSpatial = V.Attenuation.bSpatialize;
        }
        Pitch = FMath::Clamp(std::isfinite(Pitch) ? Pitch : 1.f, MinPitch, MaxPitch);
        Gain = std::isfinite(Gain) ? FMath::Clamp(Gain, 0.f, MaxSourceGain) : 0.f;
        V.Pitch = Pitch;
        if (!HasMixer()) return;
        // Only changes reach OpenAL: every changed property makes the mixer recompute the source's panning.
        ALfloat P[3] = {0, 0, 0};
        if (bSpatial) ToAL(Where, P);
        if (Gain != V.Sent.Gain) alSourcef(V.Source, AL_GAIN, Gain);
        if (Pitch != V.Sent.Pitch) alSourcef(V.Source, AL_PITCH, Pitch);
        const ALint Relative = bSpatial ? AL_FALSE : AL_TRUE;
        if (Relative != V.Sent.Relative) alSourcei(V.Source, AL_SOURCE_RELATIVE, Relative);
        if (P[0] != V.Sent.Position[0] || P[1] != V.Sent.Position[1] || P[2] != V.Sent.Position[2]) alSourcefv(V.Source, AL_POSITION, P);
        V.Sent = {Gain, Pitch, Relative, {P[0], P[1], P[2]}};
    }

    bool IsFinished(const FVoice& V) const
    {
        if (HasMixer())
        {
            ALint State = AL_STOPPED;
            alGetSourcei(V.Source, AL_SOURCE_STATE, &State);
            return State == AL_STOPPED;
        }
        return !V.Wave->bLooping && V.SimTime >= V.Wave->Duration;
    }

    // Keeps time for voices when there is no mixer.
    static void AdvanceSimTime(FVoice& V, float DeltaSeconds)
    {
        V.SimTime += static_cast<double>(DeltaSeconds) * V.Pitch;
        const USoundWave* W = V.Wave;
        const double LoopStart = W->LoopStartFrame / static_cast<double>(W->SampleRate);
        const double LoopEnd = W->LoopEndFrame / static_cast<double>(W->SampleRate);
        if (W->bLooping && LoopEnd > LoopStart && V.SimTime >= LoopEnd)
            V.SimTime = LoopStart + std::fmod(V.SimTime - LoopStart, LoopEnd - LoopStart);
    }

    double VoiceTime(const FVoice& V) const
    {
        if (!HasMixer()) return V.SimTime;
        ALint Offset = 0;
        alGetSourcei(V.Source, AL_SAMPLE_OFFSET, &Offset);
        return Offset / static_cast<double>(V.Wave->SampleRate);
    }

    float Render(float DeltaSeconds)
    {
        PendingFrames += static_cast<double>(DeltaSeconds) * MixRate;
        int64 Frames = static_cast<int64>(PendingFrames);
        PendingFrames -= static_cast<double>(Frames);
        float Peak = 0.f;
        while (Frames > 0)
        {
            const int32 N = static_cast<int32>(FMath::Min<int64>(Frames, MixChunkFrames));
            alcRenderSamplesSOFT(Device, MixBuffer.GetData(), N);
            for (int32 i = 0; i < N * 2; ++i) Peak = FMath::Max(Peak, std::fabs(MixBuffer[i]));
            Frames -= N;
        }
        return Peak;
    }
};

FAudioDevice& FAudioDevice::Get()
{
    static FAudioDevice Instance;
    return Instance;
}

FAudioDevice::FAudioDevice() : Impl(std::make_unique<FImpl>()) { GDevice = this; }

FAudioDevice::~FAudioDevice()
{
    // At exit: components are not told (the object system may already be gone), only unlinked.
    for (FImpl::FVoice& V : Impl->Voices)
        if (V.bInUse && V.Component)
        {
            V.Component->Voice = INDEX_NONE;
            V.Component->bPlaying = false;
            V.Component = nullptr;
        }
    Shutdown();
    GDevice = nullptr;
}

void FAudioDevice::Initialize(bool bForceLoopback)
{
    if (Impl->bInitialized)
    {
        if (!bForceLoopback || Impl->Output == EAudioOutput::Loopback) return;
        Shutdown();
    }
    Impl->bInitialized = true;
    if (bForceLoopback || !Impl->OpenSpeakers())
    {
        if (!bForceLoopback) SaySoundIsOff();
        Impl->OpenLoopback();
    }
    Impl->CreateSources();
    Impl->PendingFrames = 0;
}

void FAudioDevice::Shutdown()
{
    if (!Impl->bInitialized) return;
    StopAll();
    if (Impl->HasMixer())
    {
        for (FImpl::FVoice& V : Impl->Voices)
            if (V.Source) alDeleteSources(1, &V.Source);
        for (USoundWave* W : Impl->Uploaded)
        {
            const ALuint Buffer = W->DeviceBuffer;
            alDeleteBuffers(1, &Buffer);
            W->DeviceBuffer = 0;
        }
    }
    for (FImpl::FVoice& V : Impl->Voices) V = FImpl::FVoice{};
    Impl->Uploaded.Reset();
    Impl->CloseOutput();
    Impl->bInitialized = false;
}

EAudioOutput FAudioDevice::GetOutput()
{
    Initialize();
    return Impl->Output;
}

int32 FAudioDevice::GetMixSampleRate() const { return Impl->MixRate; }

void FAudioDevice::SetListener(const FVector& Location, const FRotator& Rotation)
{
    ListenerLocation = Location;
    ListenerRotation = Rotation;
}

void FAudioDevice::Update(float DeltaSeconds)
{
    Initialize();
    FImpl& I = *Impl;
    const float Dt = std::isfinite(DeltaSeconds) ? FMath::Max(DeltaSeconds, 0.f) : 0.f;
    if (I.HasMixer())
    {
        ALfloat Position[3];
        ToAL(ListenerLocation, Position);
        const FQuat Q = ListenerRotation.Quaternion();
        ALfloat Orientation[6];
        ToAL(Q.GetForwardVector(), Orientation);
        ToAL(Q.GetUpVector(), Orientation + 3);
        alListenerfv(AL_POSITION, Position);
        alListenerfv(AL_ORIENTATION, Orientation);
    }
    for (int32 i = 0; i < MaxVoices; ++i)
    {
        FImpl::FVoice& V = I.Voices[i];
        if (!V.bInUse) continue;
        if (V.Component)
        {
            UAudioComponent* C = V.Component;
            // A component spawned without an owner outlives nothing: its world going away ends it.
            if (C->SpawnWorld.IsStale())
            {
                I.Free(i, true);
                continue;
            }
            C->StepFade(Dt);
            if (!V.bInUse) continue;  // the fade ended the sound
        }
        I.Apply(V, ListenerLocation);
    }
    // Silence needs no mixing: with no voice the loopback device is not rendered at all.
    LastMixPeak = I.Output == EAudioOutput::Loopback && GetNumActiveVoices() > 0 ? I.Render(Dt) : 0.f;
    for (int32 i = 0; i < MaxVoices; ++i)
    {
        FImpl::FVoice& V = I.Voices[i];
        if (!V.bInUse) continue;
        if (!I.HasMixer()) FImpl::AdvanceSimTime(V, Dt);
        if (I.IsFinished(V)) I.Free(i, true);
    }
}

int32 FAudioDevice::GetNumActiveVoices() const
{
    int32 N = 0;
    for (const FImpl::FVoice& V : Impl->Voices) N += V.bInUse ? 1 : 0;
    return N;
}

bool FAudioDevice::PlayOneShot(USoundBase* Sound, const FVector& Location, float Volume, float Pitch, float StartTime,
                               const FSoundAttenuationSettings* Attenuation)
{
    Initialize();
    USoundWave* Wave = Cast<USoundWave>(Sound);
    if (!Wave) return false;
    const int32 Index = Impl->Start(Wave, StartTime);
    if (Index == INDEX_NONE) return false;
    FImpl::FVoice& V = Impl->Voices[Index];
    V.Location = Location;
    V.Volume = Volume * Wave->Volume;
    V.Pitch = Pitch * Wave->Pitch;
    V.bHasAttenuation = Attenuation != nullptr;
    if (Attenuation) V.Attenuation = *Attenuation;
    Impl->Apply(V, ListenerLocation);
    Impl->Play(V);
    return true;
}

void FAudioDevice::StopAll()
{
    for (int32 i = 0; i < MaxVoices; ++i) Impl->Free(i, true);
}

void FAudioDevice::ReleaseWave(USoundWave* Wave)
{
    if (!GDevice || !Wave) return;
    FImpl& I = *GDevice->Impl;
    for (int32 i = 0; i < MaxVoices; ++i)
        if (I.Voices[i].bInUse && I.Voices[i].Wave == Wave) I.Free(i, true);
    if (!Wave->DeviceBuffer) return;
    if (I.HasMixer())
    {
        const ALuint Buffer = Wave->DeviceBuffer;
        alDeleteBuffers(1, &Buffer);
    }
    Wave->DeviceBuffer = 0;
    I.Uploaded.Remove(Wave);
}

bool FAudioDevice::StartVoice(UAudioComponent* Component, float StartTime)
{
    Initialize();
    StopVoice(Component);
    USoundWave* Wave = Cast<USoundWave>(Component->Sound);
    if (!Wave) return false;
    const int32 Index = Impl->Start(Wave, StartTime);
    if (Index == INDEX_NONE) return false;
    FImpl::FVoice& V = Impl->Voices[Index];
    V.Component = Component;
    Component->Voice = Index;
    Impl->Apply(V, ListenerLocation);
    Impl->Play(V);
    return true;
}

void FAudioDevice::StopVoice(UAudioComponent* Component)
{
    const int32 Index = Component->Voice;
    Component->Voice = INDEX_NONE;
    if (Index != INDEX_NONE && Impl->Voices[Index].Component == Component) Impl->Free(Index, false);
}

float FAudioDevice::GetVoiceTime(const UAudioComponent* Component) const
{
    const int32 Index = Component->Voice;
    if (Index == INDEX_NONE || Impl->Voices[Index].Component != Component) return 0.f;
    return static_cast<float>(Impl->VoiceTime(Impl->Voices[Index]));
}

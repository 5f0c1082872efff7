// Audio components on the loopback device: play position against pitch, fades, volume in the rendered mix,
// attenuation, and voices that end with their component, actor or wave.
#include "Engine/Audio/AudioComponent.h"
#include "Engine/Audio/AudioDevice.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A 220 Hz sine at half scale, Seconds long.
USoundWave* MakeTone(float Seconds, bool bLooping, int32 Rate = 44100)
{
    TArray<int16> Samples;
    Samples.SetNum(static_cast<int32>(Seconds * Rate));
    for (int32 i = 0; i < Samples.Num(); ++i)
        Samples[i] = static_cast<int16>(16000.0 * std::sin(2.0 * 3.14159265358979 * 220.0 * i / Rate));
    USoundWave* Wave = NewObject<USoundWave>();
    Wave->SetPCM(std::move(Samples), Rate, 1, bLooping);
    return Wave;
}

class AudioLoopback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FAudioDevice& Device = FAudioDevice::Get();
        Device.Initialize(true);
        ASSERT_EQ(Device.GetOutput(), EAudioOutput::Loopback);
        Device.StopAll();
        Device.SetListener(FVector(), FRotator());
        World = UWorld::CreateWorld();
        World->BeginPlay();
        Loop = MakeTone(4.f, true);
        Short = MakeTone(0.3f, false);
    }

    void TearDown() override
    {
        FAudioDevice::Get().StopAll();
        Loop->MarkAsGarbage();
        Short->MarkAsGarbage();
        UWorld::DestroyWorld(World);
    }

    UAudioComponent* MakeComponent(USoundBase* Sound, bool bAutoActivate = false, FVector Location = FVector())
    {
        AActor* Owner = World->SpawnActor<AActor>(Location);
        UAudioComponent* C = NewObject<UAudioComponent>(Owner, nullptr, FName("Audio"));
        Owner->SetRootComponent(C);
        C->SetWorldLocation(Location);
        C->bAutoActivate = bAutoActivate;
        C->SetSound(Sound);
        C->RegisterComponent();
        return C;
    }

    // Steps the device like the frame loop does, Seconds in frames of Dt.
    void Run(float Seconds, float Dt = 1.f / 60.f)
    {
        const int32 Steps = static_cast<int32>(std::lround(Seconds / Dt));
        for (int32 i = 0; i < Steps; ++i) FAudioDevice::Get().Update(Dt);
    }

    UWorld* World = nullptr;
    USoundWave* Loop = nullptr;
    USoundWave* Short = nullptr;
};
}  // namespace

// Rendering is sample-exact on the loopback device; 2 ms covers the resampler's fixed-point step.
TEST_F(AudioLoopback, PitchScalesHowFastThePlayPositionAdvances)
{
    UAudioComponent* Normal = MakeComponent(Loop);
    UAudioComponent* Fast = MakeComponent(Loop);
    Fast->SetPitchMultiplier(1.5f);
    Normal->Play();
    Fast->Play();
    Run(1.f);
    EXPECT_NEAR(Normal->GetPlaybackTime(), 1.f, 0.002);
    EXPECT_NEAR(Fast->GetPlaybackTime(), 1.5f, 0.003);
    Run(1.f);
    EXPECT_NEAR(Fast->GetPlaybackTime() / Normal->GetPlaybackTime(), 1.5f, 0.002);
    // Past the end of the 4 s loop the position wraps and the sound plays on.
    Run(1.f);
    EXPECT_TRUE(Fast->IsPlaying());
    EXPECT_NEAR(Fast->GetPlaybackTime(), 0.5f, 0.005);
}

TEST_F(AudioLoopback, OneShotEndsAfterItsDurationOverPitch)
{
    UAudioComponent* C = MakeComponent(Short);
    C->SetPitchMultiplier(1.5f);
    C->Play();
    Run(0.15f, 0.05f);
    EXPECT_TRUE(C->IsPlaying());
    Run(0.1f, 0.05f);  // 0.25 s of world time > 0.3 s / 1.5
    EXPECT_FALSE(C->IsPlaying());
    EXPECT_EQ(FAudioDevice::Get().GetNumActiveVoices(), 0);
}

TEST_F(AudioLoopback, PlayStartsAtTheGivenTime)
{
    UAudioComponent* C = MakeComponent(Loop);
    C->Play(1.25f);
    EXPECT_NEAR(C->GetPlaybackTime(), 1.25f, 0.001);
    C->Play(9.5f);  // a looping sound starts within its loop
    EXPECT_NEAR(C->GetPlaybackTime(), 1.5f, 0.001);
    UAudioComponent* OneShot = MakeComponent(Short);
    OneShot->Play(0.5f);  // past its end: nothing plays
    EXPECT_FALSE(OneShot->IsPlaying());
    USoundWave* Empty = NewObject<USoundWave>();  // a wave without samples has nothing to play
    Empty->bLooping = true;
    UAudioComponent* Silent = MakeComponent(Empty);
    Silent->Play();
    EXPECT_FALSE(Silent->IsPlaying());
    Empty->MarkAsGarbage();
}

TEST_F(AudioLoopback, FadeOutReachesSilenceInItsTime)
{
    UAudioComponent* C = MakeComponent(Loop);
    C->Play();
    Run(0.2f, 0.1f);
    const float FullPeak = FAudioDevice::Get().GetLastMixPeak();
    ASSERT_GT(FullPeak, 0.1f);

    C->FadeOut(1.f, 0.f);
    Run(0.5f, 0.1f);
    EXPECT_NEAR(C->GetCurrentVolume(), 0.5f, 1e-4);
    Run(0.4f, 0.1f);
    EXPECT_TRUE(C->IsPlaying());
    EXPECT_LT(FAudioDevice::Get().GetLastMixPeak(), 0.2f * FullPeak);
    Run(0.1f, 0.1f);  // the tenth step of 0.1 s ends the one-second fade
    EXPECT_FALSE(C->IsPlaying());
    Run(0.1f, 0.1f);
    EXPECT_EQ(FAudioDevice::Get().GetLastMixPeak(), 0.f);
}

TEST_F(AudioLoopback, FadeInAndAdjustVolumeMoveLinearlyAndKeepPlaying)
{
    UAudioComponent* C = MakeComponent(Loop);
    C->FadeIn(0.5f, 0.8f, 0.f);
    EXPECT_EQ(C->GetCurrentVolume(), 0.f);
    Run(0.25f, 0.05f);
    EXPECT_NEAR(C->GetCurrentVolume(), 0.4f, 1e-4);
    Run(0.5f, 0.05f);
    EXPECT_NEAR(C->GetCurrentVolume(), 0.8f, 1e-6);

    C->AdjustVolume(0.2f, 0.2f);
    Run(0.1f, 0.05f);
    EXPECT_NEAR(C->GetCurrentVolume(), 0.5f, 1e-4);
    Run(0.5f, 0.05f);
    EXPECT_NEAR(C->GetCurrentVolume(), 0.2f, 1e-6);
    EXPECT_TRUE(C->IsPlaying());

    C->SetVolumeMultiplier(0.5f);
    EXPECT_NEAR(C->GetCurrentVolume(), 0.1f, 1e-6);
}

// The mixer hears what the component asks for: the rendered peak follows the volume multiplier.
TEST_F(AudioLoopback, VolumeMultiplierScalesTheRenderedMix)
{
    UAudioComponent* C = MakeComponent(Loop);
    C->Play();
    Run(0.2f);
    const float Full = FAudioDevice::Get().GetLastMixPeak();
    C->SetVolumeMultiplier(0.25f);
    Run(0.2f);
    EXPECT_NEAR(FAudioDevice::Get().GetLastMixPeak() / Full, 0.25f, 0.02);
    C->SetVolumeMultiplier(0.f);
    Run(0.2f);
    EXPECT_EQ(FAudioDevice::Get().GetLastMixPeak(), 0.f);
    EXPECT_TRUE(C->IsPlaying());
}

TEST_F(AudioLoopback, AttenuationSilencesAListenerBeyondTheFalloff)
{
    UAudioComponent* C = MakeComponent(Loop, false, FVector(5000, 0, 0));
    C->bOverrideAttenuation = true;
    C->AttenuationOverrides.AttenuationShapeExtents = FVector(160, 160, 160);
    C->AttenuationOverrides.FalloffDistance = 1800.f;
    C->Play();
    Run(0.1f);
    EXPECT_EQ(FAudioDevice::Get().GetLastMixPeak(), 0.f);
    FAudioDevice::Get().SetListener(FVector(4900, 0, 0), FRotator());
    Run(0.1f);
    EXPECT_GT(FAudioDevice::Get().GetLastMixPeak(), 0.1f);
}

TEST_F(AudioLoopback, AutoActivatePlaysOnRegistrationOnlyWithASound)
{
    EXPECT_TRUE(MakeComponent(Loop, true)->IsPlaying());
    EXPECT_FALSE(MakeComponent(Loop, false)->IsPlaying());
    EXPECT_FALSE(MakeComponent(nullptr, true)->IsPlaying());
}

TEST_F(AudioLoopback, VoicesEndWithTheirComponentActorOrWave)
{
    UAudioComponent* A = MakeComponent(Loop);
    UAudioComponent* B = MakeComponent(Loop);
    A->Play();
    B->Play();
    ASSERT_EQ(FAudioDevice::Get().GetNumActiveVoices(), 2);

    A->GetOwner()->Destroy();
    EXPECT_EQ(FAudioDevice::Get().GetNumActiveVoices(), 1);
    World->Tick(0.01f);  // frees the destroyed actor and its component
    Run(0.1f);

    USoundWave* Doomed = MakeTone(1.f, true);
    B->SetSound(Doomed);  // was playing: the new sound starts
    EXPECT_TRUE(B->IsPlaying());
    Doomed->MarkAsGarbage();
    CollectGarbage();
    EXPECT_FALSE(B->IsPlaying());
    EXPECT_EQ(B->Sound, nullptr);
    EXPECT_EQ(FAudioDevice::Get().GetNumActiveVoices(), 0);
    Run(0.1f);
}

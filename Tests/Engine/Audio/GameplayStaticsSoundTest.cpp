// Sounds played and spawned through UGameplayStatics on the loopback device: attenuation and volume of
// fire-and-forget sounds, and the lifetime of spawned audio components.
#include "Engine/Audio/AudioComponent.h"
#include "Engine/Audio/AudioDevice.h"
#include "Engine/World/GameplayStatics.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Plays generated noise through the sound functions of UGameplayStatics and checks the results by
// voice count, mix peak and component lifetime. The fixture builds a one-shot and a looping wave,
// a world and a context actor, and shares one global device with other tests, so it silences that
// device before and after each test. Sound time moves when the device is updated, while
// World->Tick frees destroyed objects, so lifetime tests have to drive both clocks.
USoundWave* MakeNoiseBurst(float Seconds, bool bLooping)
{
    TArray<int16> Samples;
    Samples.SetNum(static_cast<int32>(Seconds * 44100));
    uint32 State = 59;
    for (int16& S : Samples)
    {
        // The unsigned product wraps modulo 2^32, which is well defined, and the fixed seed gives
        // the same noise on each run, so peaks can be compared.
        State = State * 1664525u + 1013904223u;
        // The upper 16 bits are centred on zero and then halved: 0 becomes -32768 and then -16384,
        // 65535 becomes 32767 and then 16383. The burst therefore peaks near half scale.
        S = static_cast<int16>(static_cast<int32>(State >> 16) - 32768) / 2;
    }
    USoundWave* Wave = NewObject<USoundWave>();
    Wave->SetPCM(std::move(Samples), 44100, 1, bLooping);
    return Wave;
}

class GameplayStaticsSound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FAudioDevice::Get().Initialize(true);
        FAudioDevice::Get().StopAll();
        FAudioDevice::Get().SetListener(FVector(), FRotator());
        World = UWorld::CreateWorld();
        World->BeginPlay();
        Context = World->SpawnActor<AActor>(FVector());
        Step = MakeNoiseBurst(0.3f, false);
        Loop = MakeNoiseBurst(1.f, true);
    }
    void TearDown() override
    {
        FAudioDevice::Get().StopAll();
        Step->MarkAsGarbage();
        Loop->MarkAsGarbage();
        // A test that destroys the world itself must null this pointer, or the world would be
        // destroyed twice.
        if (World) UWorld::DestroyWorld(World);
    }
    // Measuring also advances the sounds: each call renders Seconds of mix, which counts towards
    // the end of a one-shot.
    float MixPeak(float Seconds = 0.05f)
    {
        FAudioDevice::Get().Update(Seconds);
        return FAudioDevice::Get().GetLastMixPeak();
    }

    UWorld* World = nullptr;
    AActor* Context = nullptr;
    USoundWave* Step = nullptr;
    USoundWave* Loop = nullptr;
};
}  // namespace

TEST_F(GameplayStaticsSound, PlaySoundAtLocationHearsTheSoundsOwnAttenuationAndVolume)
{
    USoundAttenuation* Near = NewObject<USoundAttenuation>();
    Near->Attenuation.AttenuationShapeExtents = FVector(100, 0, 0);
    Near->Attenuation.FalloffDistance = 500.f;
    Step->AttenuationSettings = Near;

    // The listener is at the origin, 2000 units away and so far past 100 + 500, where the falloff
    // ends. The voice still counts as active; it just adds nothing to the mix.
    UGameplayStatics::PlaySoundAtLocation(Context, Step, FVector(2000, 0, 0), FRotator(), 1.f, 1.f);
    EXPECT_EQ(FAudioDevice::Get().GetNumActiveVoices(), 1);
    EXPECT_EQ(MixPeak(), 0.f);
    FAudioDevice::Get().StopAll();

    UGameplayStatics::PlaySoundAtLocation(Context, Step, FVector(50, 0, 0), 1.f, 1.f);
    const float Full = MixPeak();
    EXPECT_GT(Full, 0.1f);
    FAudioDevice::Get().StopAll();
    // StopAll and a fresh start make this block cover the same first 0.05 s of noise as the
    // full-volume one, so the ratio of the peaks is the volume.
    UGameplayStatics::PlaySoundAtLocation(Context, Step, FVector(50, 0, 0), 0.5f, 1.f);
    EXPECT_NEAR(MixPeak() / Full, 0.5f, 0.03);

    // The one-shot frees its voice when it ends.
    FAudioDevice::Get().Update(0.3f);
    // The measured 0.05 s plus this 0.3 s exceeds the 0.3 s length of the wave.
    EXPECT_EQ(FAudioDevice::Get().GetNumActiveVoices(), 0);

    // Nothing without a sound or a world.
    UGameplayStatics::PlaySoundAtLocation(Context, nullptr, FVector(), 1.f, 1.f);
    UGameplayStatics::PlaySoundAtLocation(nullptr, Step, FVector(), 1.f, 1.f);
    EXPECT_EQ(FAudioDevice::Get().GetNumActiveVoices(), 0);
    // Step lives on until TearDown, so it must let go of the settings before they are marked as
    // garbage.
    Step->AttenuationSettings = nullptr;
    Near->MarkAsGarbage();
}

TEST_F(GameplayStaticsSound, SpawnedSoundDestroysItselfWhenItEndsUnlessKept)
{
    UAudioComponent* Gone = UGameplayStatics::SpawnSoundAtLocation(Context, Step, FVector(10, 0, 0));
    // The final false turns off automatic destruction; this component has to survive its sound.
    UAudioComponent* Kept = UGameplayStatics::SpawnSoundAtLocation(Context, Step, FVector(10, 0, 0), FRotator(), 1.f, 1.f, 0.f, nullptr, false);
    ASSERT_NE(Gone, nullptr);
    ASSERT_NE(Kept, nullptr);
    EXPECT_TRUE(Gone->IsPlaying());
    EXPECT_EQ(Gone->GetWorld(), World);
    // The weak pointer can be asked about the component after it is freed, when Gone itself must
    // not be dereferenced.
    const TWeakObjectPtr<UAudioComponent> WeakGone(Gone);
    // 0.35 s outlasts both 0.3 s one-shots; the world tick then frees the component that destroyed
    // itself.
    FAudioDevice::Get().Update(0.35f);
    World->Tick(0.01f);
    EXPECT_TRUE(WeakGone.IsStale());
    EXPECT_FALSE(Kept->IsPlaying());
    EXPECT_FALSE(Kept->IsPendingKill());
    Kept->DestroyComponent();

    // A one-shot started past its end plays nothing and leaves nothing behind.
    EXPECT_EQ(UGameplayStatics::SpawnSoundAtLocation(Context, Step, FVector(), FRotator(), 1.f, 1.f, 5.f), nullptr);
}

TEST_F(GameplayStaticsSound, AttachedSoundFollowsItsParentAndEndsWithTheActor)
{
    AActor* Truck = World->SpawnActor<AActor>(FVector());
    USceneComponent* Root = NewObject<USceneComponent>(Truck, nullptr, FName("Root"));
    Truck->SetRootComponent(Root);
    Root->RegisterComponent();

    UAudioComponent* Engine = UGameplayStatics::SpawnSoundAttached(Loop, Root, NAME_None, FVector(0, 0, 50));
    ASSERT_NE(Engine, nullptr);
    EXPECT_EQ(Engine->GetOwner(), Truck);
    Truck->SetActorLocation(FVector(300, 200, 0));
    // The parent's new place plus the (0, 0, 50) offset given at the spawn.
    EXPECT_TRUE(Engine->GetComponentLocation().Equals(FVector(300, 200, 50)));
    MixPeak();
    EXPECT_TRUE(Engine->IsPlaying());

    Truck->Destroy();
    // Checked before the tick: the voice ends with Destroy itself and does not wait for the actor
    // to be freed.
    EXPECT_EQ(FAudioDevice::Get().GetNumActiveVoices(), 0);
    World->Tick(0.01f);
    EXPECT_EQ(MixPeak(), 0.f);
}

TEST_F(GameplayStaticsSound, OwnerlessSoundEndsWithItsWorld)
{
    UAudioComponent* Hum = UGameplayStatics::SpawnSoundAtLocation(Context, Loop, FVector());
    ASSERT_NE(Hum, nullptr);
    const TWeakObjectPtr<UAudioComponent> WeakHum(Hum);
    UWorld::DestroyWorld(World);
    // Tells TearDown that the world is already gone.
    World = nullptr;
    // The device runs once more without the world, which must leave no voice playing for the
    // component.
    FAudioDevice::Get().Update(0.05f);
    EXPECT_EQ(FAudioDevice::Get().GetNumActiveVoices(), 0);
    CollectGarbage();
    EXPECT_TRUE(WeakHum.IsStale());
}

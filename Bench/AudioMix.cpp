// One audio frame on the loopback device: fades, placement and the mix of a few looping engine-like voices.
#include "Engine/Audio/AudioComponent.h"
#include "Engine/Audio/AudioDevice.h"
#include "Engine/World/World.h"

#include <benchmark/benchmark.h>

#include <cmath>

// Times Device.Update in steps of 1/60 s while a chosen number of components play one shared sine
// wave, each at its own place and pitch. Building the wave, world and voices stays outside the
// timed loop, and the voices are stopped before the world holding their actors is destroyed.
static void BM_AudioFrame(benchmark::State& State)
{
    FAudioDevice& Device = FAudioDevice::Get();
    Device.Initialize(true);
    UWorld* World = UWorld::CreateWorld();
    World->BeginPlay();
    TArray<int16> Samples;
    Samples.SetNum(44100 * 2);
    for (int32 i = 0; i < Samples.Num(); ++i) Samples[i] = static_cast<int16>(8000.0 * std::sin(i * 0.05));
    USoundWave* Wave = NewObject<USoundWave>();
    Wave->SetPCM(Samples, 44100, 1, true);
    const int32 Voices = static_cast<int32>(State.range(0));
    for (int32 i = 0; i < Voices; ++i)
    {
        AActor* Vehicle = World->SpawnActor<AActor>(FVector());
        UAudioComponent* C = NewObject<UAudioComponent>(Vehicle);
        Vehicle->SetRootComponent(C);
        C->bAutoActivate = false;
        C->bOverrideAttenuation = true;
        C->AttenuationOverrides.AttenuationShapeExtents = FVector(160, 160, 160);
        C->AttenuationOverrides.FalloffDistance = 1800.f;
        C->SetSound(Wave);
        C->RegisterComponent();
        // Voices stand 300 apart: the seventh, at X 1800, is still within 160 + 1800 = 1960 of the
        // origin, the eighth at 2100 is beyond.
        C->SetWorldLocation(FVector(300.0 * i, 200, 0));
        C->SetPitchMultiplier(0.9f + 0.05f * i);
        C->Play();
    }
    for (auto _ : State) Device.Update(1.f / 60.f);
    Device.StopAll();
    UWorld::DestroyWorld(World);
}
// Zero voices gives the device's idle cost to compare against.
BENCHMARK(BM_AudioFrame)->Arg(0)->Arg(3)->Arg(12)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

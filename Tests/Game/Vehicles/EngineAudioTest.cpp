// The engine-sound component: profiles per vehicle family, the attachment pass every 2 s, and the layers'
// volume and pitch through ignition, throttle and speed, stepped at 120 Hz as the self-tests do.
#include "Engine/Audio/AudioComponent.h"
#include "Engine/Audio/AudioDevice.h"
#include "Engine/World/World.h"
#include "Talmorune/Vehicles/EngineAudio40.h"
#include "Talmorune/Vehicles/Forklift.h"

#include <gtest/gtest.h>

namespace
{
constexpr float Step = 1.f / 120.f;

// The tests write ignition, throttle and speed straight into the forklift and step only the sound
// component. The forklift is not ticked along with it, so those inputs stay exactly as set for the
// whole of a Run.
class EngineAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        World->BeginPlay();
        Vehicle = World->SpawnActor<ATalmoForklift>(FVector(0, 0, 100));
        // The component is created with the vehicle as its outer, after the vehicle has spawned
        // into a world that has begun play. Registering it then starts it at once, with the
        // vehicle's own engine loop already there to take over.
        Sound = NewObject<UTalmoEngineAudio40>(Vehicle, UTalmoEngineAudio40::StaticClass(), FName("EngineAudio40"));
        Sound->RegisterComponent();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }
    void Run(float Seconds)
    {
        // Rounding matters: 0.2 s is 24 steps, but the float quotient may fall just short of 24,
        // and truncation would then lose a step and miss the exact load values checked below.
        for (int32 i = 0; i < FMath::RoundToInt(Seconds / Step); ++i) Sound->TickComponent(Step);
    }
    // Treats the forklift as another family: the table's profile, then the first tick sees the ignition afresh.
    void UseProfile(const char* Profile, float Gain = 1.f)
    {
        Sound->Profile = FName(Profile);
        Sound->ProfileGain = Gain;
        // -1 matches no ignition state, so the next tick treats the current one as a change. The
        // smoothed load and pitch carry over from the profile before, which is why the tests that
        // compare them run for seconds first.
        Sound->LastIgnition = -1;
    }

    UWorld* World = nullptr;
    ATalmoForklift* Vehicle = nullptr;
    UTalmoEngineAudio40* Sound = nullptr;
};
}  // namespace

// The table is plain data and needs no world, hence no fixture.
TEST(EngineAudioProfiles, EachFamilyHasItsRecordingsGainAndStarter)
{
    struct FCase
    {
        const char* Family;
        const char* Kind;
        const char* Profile;
        const char* Base;
        float Gain;
        const char* Starter;
    };
    // The kind tells the passenger cars apart and is empty for the other families. The recording
    // base is a separate column because it can differ from the profile name, as Beetle51 does from
    // Beetle.
    const FCase Cases[] = {
        {"ATalmoPassengerCar", "Sedan", "Sedan", "Sedan", 1.f, "Starter"},
        {"ATalmoPassengerCar", "Pickup", "Pickup", "Pickup", 1.15f, "Starter"},
        {"ATalmoPassengerCar", "Beetle", "Beetle", "Beetle51", 1.f, "BeetleStart"},
        {"ATalmoPassengerCar", "ElectricCart", "ElectricCart", "Electric55", 1.f, "Electric55_Start"},
        {"ATalmoJeep", "", "Jeep", "Jeep", 1.24f, "Starter"},
        {"ATalmoLoader", "", "Loader", "Loader", 1.f, "Starter"},
        {"ATalmoReach", "", "Reach", "Reach", 1.f, "Starter"},
        {"ATalmoTruck", "", "Truck", "Truck", 1.f, "Starter"},
        {"ATalmoForklift", "", "Forklift", "Forklift54", 1.f, "Forklift54_Start"},
    };
    for (const FCase& C : Cases)
    {
        FTalmoEngineProfile P;
        // This asserts, as the fields of P mean nothing when the lookup fails.
        ASSERT_TRUE(GetEngineProfile(FName(C.Family), FName(C.Kind), P)) << C.Family;
        EXPECT_EQ(P.Profile, FName(C.Profile)) << C.Family << " " << C.Kind;
        EXPECT_EQ(P.RecordingBase, FString(C.Base)) << C.Kind;
        EXPECT_EQ(P.ProfileGain, C.Gain) << C.Kind;
        EXPECT_EQ(P.StarterRecording, FString(C.Starter)) << C.Kind;
    }
    FTalmoEngineProfile None;
    EXPECT_FALSE(GetEngineProfile(FName("AActor"), NAME_None, None));

    AActor* Plain = NewObject<AActor>();
    ATalmoForklift* Forklift = NewObject<ATalmoForklift>();
    EXPECT_EQ(GetEngineFamily(Forklift), FName("ATalmoForklift"));
    EXPECT_EQ(GetEngineFamily(Plain), NAME_None);
    // These two objects belong to no world that would destroy them, so they are marked and
    // collected here instead of lingering into later tests.
    Plain->MarkAsGarbage();
    Forklift->MarkAsGarbage();
    CollectGarbage();
}

TEST_F(EngineAudioTest, BeginPlayTakesOverTheEngineLoopAndAddsTwoLayers)
{
    EXPECT_EQ(Sound->GetVehicle(), Vehicle);
    EXPECT_EQ(Sound->Profile, FName("Forklift"));
    // The idle layer is the vehicle's own component, not a copy, so the engine loop cannot sound
    // twice. Load and Starter are new and hang on the vehicle's root.
    EXPECT_EQ(Sound->Idle, Vehicle->EngineAudio);
    ASSERT_NE(Sound->Load, nullptr);
    ASSERT_NE(Sound->Starter, nullptr);
    EXPECT_EQ(Sound->Load->GetName(), FString("Engine40Load"));
    EXPECT_EQ(Sound->Starter->GetName(), FString("Engine40Starter"));
    EXPECT_EQ(Sound->Load->GetAttachParent(), Vehicle->GetRootComponent());
    EXPECT_EQ(Sound->LoadSound, nullptr) << "the forklift has no load layer";
    // The loop includes the component taken over from the vehicle: it must get the same falloff as
    // the two new ones, or the layers would fade differently with distance.
    for (UAudioComponent* Layer : {Sound->Idle, Sound->Load, Sound->Starter})
    {
        EXPECT_TRUE(Layer->bOverrideAttenuation);
        EXPECT_EQ(Layer->AttenuationOverrides.AttenuationShapeExtents, FVector(160, 160, 160));
        EXPECT_EQ(Layer->AttenuationOverrides.FalloffDistance, 1800.f);
    }
    EXPECT_EQ(Sound->IdleSound, Vehicle->EngineAudio->Sound);
}

TEST_F(EngineAudioTest, AttachmentPassEveryTwoSecondsSkipsVehiclesThatHaveOneAndRefitsOneThatLostIt)
{
    // The forklift of the fixture already has its component, so this pass must leave it alone; it
    // also starts the 2 s interval that the ticks below count against.
    EnsureEngineAudio(World);  // a new world: the pass runs at once
    TArray<UTalmoEngineAudio40*> Found;
    Vehicle->GetComponents(Found);
    EXPECT_EQ(Found.Num(), 1) << "a second component is never added";

    // Spawned just after a pass, this vehicle has to wait: one second later there is still
    // nothing, and after the second one the pass finds it.
    ATalmoForklift* Late = World->SpawnActor<ATalmoForklift>(FVector(1000, 0, 100));
    World->Tick(1.f);
    EnsureEngineAudio(World);
    EXPECT_EQ(Late->FindComponentByClass<UTalmoEngineAudio40>(), nullptr) << "not before the next 2 s pass";
    World->Tick(1.f);
    EnsureEngineAudio(World);
    UTalmoEngineAudio40* Added = Late->FindComponentByClass<UTalmoEngineAudio40>();
    ASSERT_NE(Added, nullptr);
    EXPECT_TRUE(Added->HasBegunPlay());
    EXPECT_EQ(Added->Profile, FName("Forklift"));

    // A vehicle whose sound is destroyed gets a new one at the next pass, even with no actor come or gone.
    World->Tick(2.f);
    EnsureEngineAudio(World);
    EXPECT_EQ(Late->FindComponentByClass<UTalmoEngineAudio40>(), Added) << "nothing changed: nothing added";
    // Only the component goes and the set of actors stays the same, so a pass that looked just for
    // new or removed actors would miss the loss.
    Added->DestroyComponent();
    World->Tick(2.f);
    EnsureEngineAudio(World);
    // GetComponents replaces what the array held from its first use; if it appended, the count
    // would be 2.
    Late->GetComponents(Found);
    ASSERT_EQ(Found.Num(), 1) << "the lost sound is replaced";
    EXPECT_TRUE(Found[0]->HasBegunPlay());
}

TEST_F(EngineAudioTest, ForkliftIdleRisesWithTheLoadAndNeverHasALoadLayer)
{
    Vehicle->Ignition = ETalmoIgnition::Starting;
    // A Run of one Step is a single tick, enough for the starter to take its volume and pitch.
    Run(Step);
    EXPECT_FLOAT_EQ(Sound->Starter->VolumeMultiplier, 0.4f);
    EXPECT_FLOAT_EQ(Sound->Starter->PitchMultiplier, 1.f);

    Vehicle->Ignition = ETalmoIgnition::Running;
    Run(0.5f);
    EXPECT_FLOAT_EQ(Sound->Idle->VolumeMultiplier, 0.4f) << "at rest";
    // With full throttle the load climbs from 0 by 2.5 x 0.2 = 0.5. One more second would add 2.5,
    // but it stops at 1, where the idle volume has gone from 0.4 to 1.
    Vehicle->ThrottleInput = 0.97f;  // above 0.95 counts as full
    Run(0.2f);
    EXPECT_NEAR(Sound->SmoothedLoad, 0.5f, 1e-4) << "rising at 2.5 per second";
    Run(1.f);
    EXPECT_NEAR(Sound->Idle->VolumeMultiplier, 1.f, 1e-5);
    EXPECT_FALSE(Sound->Load->IsPlaying());
    Vehicle->ThrottleInput = 0.04f;  // below 0.05 counts as none
    Run(0.2f);
    // Throttle this small aims for no load, so the load falls from 1 by 1.5 x 0.2 = 0.3.
    EXPECT_NEAR(Sound->SmoothedLoad, 0.7f, 1e-4) << "falling at 1.5 per second";
}

TEST_F(EngineAudioTest, StarterVolumeAndPitchPerProfile)
{
    struct FCase
    {
        const char* Profile;
        float Gain, Volume, Pitch;
    };
    // The gain multiplies the base volume: the Jeep gets 0.58 x 1.24 = 0.7192. Truck and Reach
    // share the volume of the Jeep before its gain, but turn over at a lower pitch.
    const FCase Cases[] = {
        {"Truck", 1.f, 0.58f, 0.82f},
        {"Reach", 1.f, 0.58f, 0.82f},
        {"Jeep", 1.24f, 0.58f * 1.24f, 1.f},
        {"ElectricCart", 1.f, 0.16f, 1.f},
    };
    Vehicle->Ignition = ETalmoIgnition::Starting;
    for (const FCase& C : Cases)
    {
        // The ignition stays at Starting throughout the loop, so each profile relies on this call
        // to make the state look new.
        UseProfile(C.Profile, C.Gain);
        Run(Step);
        EXPECT_FLOAT_EQ(Sound->Starter->VolumeMultiplier, C.Volume) << C.Profile;
        EXPECT_FLOAT_EQ(Sound->Starter->PitchMultiplier, C.Pitch) << C.Profile;
    }
}

TEST_F(EngineAudioTest, RoadProfileCrossFadesIdleToLoadWithGearSawTooth)
{
    UseProfile("Truck");
    Vehicle->Ignition = ETalmoIgnition::Running;
    Run(3.f);
    EXPECT_NEAR(Sound->Idle->VolumeMultiplier, 0.63f, 1e-4) << "idle at rest";
    EXPECT_NEAR(Sound->Load->VolumeMultiplier, 0.f, 1e-4);

    // Top speed 200 cm/s for a vehicle without ForwardLimit: full throttle there is full load.
    Vehicle->ThrottleInput = 1.f;
    Vehicle->Speed = 200.f;
    Run(4.f);
    EXPECT_NEAR(Sound->SmoothedLoad, 1.f, 1e-4);
    // The fade goes by the square root: at full load the idle keeps sqrt(0.08), about 0.283, of
    // its 0.63, which is 0.178. It stays faintly audible under the load layer.
    EXPECT_NEAR(Sound->Idle->VolumeMultiplier, FMath::Sqrt(0.08) * 0.63, 1e-4);
    EXPECT_NEAR(Sound->Load->VolumeMultiplier, 0.78f, 1e-4);

    // The pitch target drops by about 0.42 from just below to just above 190 cm/s.
    Vehicle->Speed = 189.f;
    Run(3.f);
    const float Below = Sound->SmoothedPitch;
    Vehicle->Speed = 191.f;
    Run(3.f);
    // The pitch climbs by 0.0022105263 per cm/s, which is 0.42 over a gear of 190 cm/s, and then
    // starts again. At 189 that is 189 steps of it, at 191 just one, so the drop is 188 steps,
    // about 0.416.
    EXPECT_NEAR(Below - Sound->SmoothedPitch, 188 * 0.0022105263, 2e-3);

    UseProfile("Reach");  // hydraulic machines have no gear steps
    Vehicle->Ignition = ETalmoIgnition::Running;
    Vehicle->Speed = 189.f;
    Run(3.f);
    const float ReachBelow = Sound->SmoothedPitch;
    Vehicle->Speed = 191.f;
    Run(3.f);
    // Without gears the pitch keeps rising with the share of top speed: 2 of 200 cm/s at 0.3 adds
    // 0.003. The subtraction is the other way round from the truck's, since this pitch goes up.
    EXPECT_NEAR(Sound->SmoothedPitch - ReachBelow, 0.3 * 2 / 200.0, 1e-3);
}

TEST_F(EngineAudioTest, SwitchingOffFadesTheLoadLayerAndCutsTheRest)
{
    UseProfile("Truck");
    // The forklift has no load sound and UseProfile does not load one, so the layer borrows the
    // idle's or the starter's recording to have something to fade.
    Sound->Load->SetSound(Sound->Idle->Sound ? Sound->Idle->Sound : Sound->Starter->Sound);
    Vehicle->Ignition = ETalmoIgnition::Running;
    Vehicle->ThrottleInput = 1.f;
    Run(1.f);
    // Where no recording could be loaded, nothing plays and there is no fade to measure, so the
    // test is skipped rather than failed.
    if (!Sound->Load->IsPlaying()) GTEST_SKIP() << "no recordings to play here";
    Vehicle->Ignition = ETalmoIgnition::Off;
    Run(Step);
    EXPECT_FALSE(Sound->Idle->IsPlaying());
    EXPECT_FALSE(Sound->Starter->IsPlaying());
    EXPECT_TRUE(Sound->Load->IsPlaying()) << "the load layer fades";
    // The fade advances with the audio device and not with the component's tick. After 0.1 s the
    // level is 1 - 0.1 / 0.22, about 0.545; the next update brings the total to 0.23 s, past the
    // end.
    FAudioDevice::Get().Update(0.1f);
    EXPECT_TRUE(Sound->Load->IsPlaying());
    EXPECT_NEAR(Sound->Load->GetFadeLevel(), 1.f - 0.1f / 0.22f, 1e-3) << "a linear fade";
    FAudioDevice::Get().Update(0.13f);
    EXPECT_FALSE(Sound->Load->IsPlaying()) << "gone after 0.22 s";
}

// The motor boat: tap boost, its speed laws, the sea rectangle, floating on the waves, the ignition's
// debounce and disembarking at a pier.
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Boat.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
// Open water with no water surface (the default sea level), a pier deck at z -65 north of a boat that floats
// at the origin, the player standing on the pier next to it, begun play.
class BoatTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    // The landing and the sea bounds are set between the spawn and BeginPlay, so the first frame
    // already sees them. The boat keeps identity rotation, so "ahead" is world +X in these tests.
    void SetUp() override
    {
        CreateWorld();
        // The arguments are centre and half extents: the deck spans y 150 to 650 and its top lies
        // at -75 + 10 = -65, the height of the landing point set below.
        Box(FVector(0, 400, -75), FVector(400, 250, 10));
        AddPlayer(FTransform(FVector(0, 200, 30)));
        Boat = World->SpawnActor<ATalmoBoat>(ATalmoBoat::StaticClass(), FTransform(FVector(0, 0, -90)));
        Boat->Landings = {FVector(0, 250, -65)};
        Boat->WaterMin = FVector2D(-20000, -20000);
        Boat->WaterMax = FVector2D(20000, 20000);
        World->BeginPlay();
        Frames(2);
    }
    void TearDown() override { Destroy(); }
    // An ASSERT that fails in here ends this helper alone; the calling test goes on. The 60 frames
    // are one second, by which the motor must have gone from Starting to Running.
    void EnterAndStart()
    {
        ASSERT_TRUE(Boat->TryEnter(Player));
        Boat->ToggleIgnition();
        Frames(60);
        ASSERT_EQ(Boat->Ignition, ETalmoIgnition::Running);
    }
    double Now() const { return World->GetTimeSeconds(); }

    ATalmoBoat* Boat = nullptr;
};
}  // namespace

// The taps are judged by the times passed in, not by the world clock: ten seconds of frames run
// between the second and third tap, yet these count as 0.3 s apart. Both settled speeds are 350
// cm/s times the tap count: 700 for two, 1050 for three.
TEST_F(BoatTest, ForwardTapsMultiplyTheTopSpeed)
{
    EnterAndStart();
    EXPECT_EQ(Player->TimedMessage, "Ligando o motor de popa...");
    const double T = Now();
    Boat->RegisterForwardTap(T);
    EXPECT_EQ(Boat->ForwardTapCount, 1);
    EXPECT_FALSE(Boat->SpeedBoost);
    Boat->RegisterForwardTap(T + 0.2);
    EXPECT_EQ(Boat->ForwardTapCount, 2);
    EXPECT_TRUE(Boat->SpeedBoost);
    Player->WHeld = true;  // the boost holds while W is held
    Boat->ThrottleInput = 1.f;
    Frames(600);
    EXPECT_NEAR(Boat->Speed, 700.f, 0.5f);

    Boat->RegisterForwardTap(T + 0.5);
    EXPECT_EQ(Boat->ForwardTapCount, 3) << "within 0.32 s after the press before";
    Frames(600);
    EXPECT_NEAR(Boat->Speed, 1050.f, 0.5f);

    Boat->RegisterForwardTap(T + 1.0);
    EXPECT_EQ(Boat->ForwardTapCount, 1) << "0.5 s later the count restarts";
    EXPECT_FALSE(Boat->SpeedBoost);
    // This time lies just 0.1 s before the last tap. A test on the absolute gap would accept it
    // and count 2, so a negative gap has to be refused explicitly.
    Boat->RegisterForwardTap(T + 0.9);
    EXPECT_EQ(Boat->ForwardTapCount, 1) << "time going back restarts too";
}

TEST_F(BoatTest, DecelerationByState)
{
    // Each case starts at 300 cm/s ahead with no throttle and runs 30 frames (0.5 s).
    struct FCase
    {
        const char* Name;
        bool bRunning;
        bool bBrake;
        float Expected;
    };
    // Over half a second, losing 60 cm/s means 120 cm/s² with the engine running, and losing 45
    // means 90 cm/s² with it off. The brake has to shed all 300, at least 600 cm/s², and must then
    // hold at 0 instead of running on into reverse.
    const FCase Cases[] = {
        {"coasting, engine running", true, false, 300.f - 60.f},
        {"coasting, engine off", false, false, 300.f - 45.f},
        {"brake held", true, true, 0.f},
    };
    EnterAndStart();
    for (const FCase& C : Cases)
    {
        // The state is written directly, which bypasses the toggle and its debounce. Every input
        // and the speed are set again for each case, so no case depends on the one before.
        Boat->Ignition = C.bRunning ? ETalmoIgnition::Running : ETalmoIgnition::Off;
        Boat->BrakeHeld = C.bBrake;
        Boat->ThrottleInput = 0.f;
        Boat->Speed = 300.f;
        Frames(30);
        EXPECT_NEAR(Boat->Speed, C.Expected, 0.05f) << C.Name;
    }
}

// The rate halves once the boat has stopped: 240 - 240 x 0.5 = 120, then 0, then -120 x 0.5 = -60.
// Five more seconds at that rate would give -660, so the last check shows the astern limit of 140
// cm/s.
TEST_F(BoatTest, ReverseFirstStopsThenBacksUpSlowly)
{
    EnterAndStart();
    Boat->Speed = 240.f;
    Boat->ThrottleInput = -1.f;
    Frames(30);
    EXPECT_NEAR(Boat->Speed, 120.f, 0.05f) << "240 cm/s² while the push opposes the motion";
    Frames(30);
    EXPECT_NEAR(Boat->Speed, 0.f, 0.05f);
    Frames(30);
    EXPECT_NEAR(Boat->Speed, -60.f, 0.05f) << "then 120 cm/s² astern";
    Frames(300);
    EXPECT_NEAR(Boat->Speed, -140.f, 0.05f);
}

TEST_F(BoatTest, NeverLeavesTheSeaRectangle)
{
    const FQuat Level = FQuat::Identity;
    // At y -100 the hull is well clear of the pier, whose near edge is at y 150, so the poses
    // along X are decided by the rectangle and not by the deck.
    EXPECT_TRUE(Boat->CheckPose(FVector(100, -100, -90), Level, nullptr));
    for (const FVector& Outside : {FVector(20001, -100, -90), FVector(-20001, -100, -90), FVector(0, 20001, -90), FVector(0, -20001, -90)})
        EXPECT_FALSE(Boat->CheckPose(Outside, Level, nullptr)) << Outside.X << ", " << Outside.Y;

    // The bound is moved after BeginPlay, so the boat has to read it live. It applies to the
    // actor's location, not to the bow. The lower limit of 190 proves that the boat really drove
    // up to the edge and did not just stay at the origin.
    Boat->WaterMax = FVector2D(200, 20000);
    EnterAndStart();
    Boat->ThrottleInput = 1.f;
    Frames(300);
    EXPECT_LE(Boat->GetActorLocation().X, 200.0);
    EXPECT_GT(Boat->GetActorLocation().X, 190.0);
}

TEST_F(BoatTest, FloatsAboveTheWavesAndLevelsItsBox)
{
    // The waves move the target; the springs follow within a few centimetres of it.
    for (int32 i = 0; i < 600; ++i)
    {
        // Ticking one frame at a time lets every frame after settling be checked, and the time is
        // read after the tick so that the waves are sampled at the moment of the boat's pose.
        World->Tick(Step);
        const FVector L = Boat->GetActorLocation();
        const float T = static_cast<float>(Now());
        float Sum = 0.f;
        // The corners of a 460 x 180 cm rectangle are added along the world axes, which holds as
        // long as the boat has not turned; nobody is driving it here.
        for (const FVector& Corner : {FVector(230, -90, 0), FVector(230, 90, 0), FVector(-230, -90, 0), FVector(-230, 90, 0)})
            Sum += WaveHeight(static_cast<float>(L.X + Corner.X), static_cast<float>(L.Y + Corner.Y), T) - 115.f;
        if (i < 300) continue;  // settling from the spawn height
        // The target is the mean water height at the corners plus 25. In flat water that is -115 +
        // 25 = -90, the height the boat was spawned at.
        EXPECT_NEAR(L.Z, Sum / 4.f + 25.f, 20.0);
        const FRotator Tilt = Boat->ModelRoot->GetRelativeRotation();
        EXPECT_LE(FMath::Abs(Tilt.Pitch), 8.5);
        EXPECT_LE(FMath::Abs(Tilt.Roll), 9.5);
        // Only the model root leans with the waves. The actor itself stays level, so its collision
        // box never pitches or rolls.
        EXPECT_NEAR(Boat->GetActorRotation().Pitch, 0.0, 1e-6);
        EXPECT_NEAR(Boat->GetActorRotation().Roll, 0.0, 1e-6);
    }
}

TEST_F(BoatTest, IgnitionTogglesOncePerQuarterSecond)
{
    ASSERT_TRUE(Boat->TryEnter(Player));
    Boat->ToggleIgnition();
    // No frame has passed since the first toggle, so this one must be dropped; if it counted, the
    // motor would be Off again.
    Boat->ToggleIgnition();
    EXPECT_EQ(Boat->Ignition, ETalmoIgnition::Starting);
    // 16 frames are about 0.267 s, just past the debounce yet still inside the starting phase.
    Frames(16);
    Boat->ToggleIgnition();
    EXPECT_EQ(Boat->Ignition, ETalmoIgnition::Off) << "E during Starting switches off";
    EXPECT_EQ(Player->TimedMessage, "Motor desligado. Espaco: frear.");
}

TEST_F(BoatTest, DisembarksOnlyAtRestNextToAFreePier)
{
    EnterAndStart();
    // No frame runs before TryExit, so the brake cannot slow the boat first: 5.5 cm/s alone is
    // enough to refuse.
    Boat->Speed = 5.5f;
    Boat->BrakeHeld = true;
    EXPECT_FALSE(Boat->TryExit());
    EXPECT_EQ(Player->TimedMessage, "Pare a lancha com Espaco antes de desembarcar.");

    Boat->Speed = 0.f;
    // The landing is at y 250, so the distance is 310 cm here and 250 cm from the origin, where
    // leaving works. The limit lies between the two.
    Boat->SetActorLocation(FVector(0, -60, -90));
    EXPECT_FALSE(Boat->TryExit()) << "310 cm from the landing";
    EXPECT_EQ(Player->TimedMessage, "Aproxime-se de um dos dois pieres para desembarcar. Nao e possivel sair em mar aberto.");

    Boat->SetActorLocation(FVector(0, 0, -90));
    ASSERT_TRUE(Boat->TryExit());
    EXPECT_EQ(Player->Driving, nullptr);
    EXPECT_EQ(Boat->Driver, nullptr);
    EXPECT_EQ(Boat->Ignition, ETalmoIgnition::Off);
    EXPECT_TRUE(Boat->BrakeHeld);
    const FVector Stand = Player->GetActorLocation();
    EXPECT_NEAR(Stand.Y, 250.0, 1e-3);
    // Teleported 3 cm above the deck; walking then settles it onto the deck.
    EXPECT_NEAR(Stand.Z, -65.0 + Player->GetCapsuleComponent()->GetScaledCapsuleHalfHeight(), 3.5);
    EXPECT_EQ(Player->TimedMessage, "Desembarque concluido no pier. WASD: caminhar.");
}

TEST_F(BoatTest, PlayerKeysReachTheBoat)
{
    ASSERT_TRUE(Boat->TryEnter(Player));
    Player->OnInteractAction();
    EXPECT_EQ(Boat->Ignition, ETalmoIgnition::Starting) << "E starts the motor at once, with no key reach";
    EXPECT_TRUE(Player->HandsOnWheel);
    EXPECT_EQ(Player->KeyReachTime, -1.f);
    Frames(60);
    ASSERT_EQ(Boat->Ignition, ETalmoIgnition::Running);
    // Through the player the taps take their time from the running world. Six frames are 0.1 s,
    // well within 0.32 s, and the release in between must not reset the count.
    Player->OnForwardPressed();
    Player->OnForwardReleased();
    Frames(6);
    Player->OnForwardPressed();
    EXPECT_EQ(Boat->ForwardTapCount, 2);
    EXPECT_TRUE(Boat->SpeedBoost);
}

// The outboard and the propeller are turned only when their rotation differs: one turned by others is turned back,
// and the propeller spins once the engine runs.
TEST_F(BoatTest, OutboardAndPropellerFollowTheirStateWhateverTurnedThem)
{
    // Both parts are turned without the boat knowing. An update that compared only its own last
    // values would see no change and leave them, so it has to compare with the components' actual
    // rotation.
    Boat->OutboardPivot->SetRelativeRotation(FRotator(0, 25, 0));
    Boat->Propeller->SetRelativeRotation(FRotator(0, 0, 90));
    Frames(1);
    EXPECT_EQ(Boat->OutboardPivot->GetRelativeRotation().Yaw, -Boat->SteeringAngle);
    EXPECT_EQ(Boat->Propeller->GetRelativeRotation().Roll, Boat->PropellerAngle);
    const FVector Pivot = Boat->OutboardPivot->GetComponentLocation();
    EXPECT_TRUE(Boat->Propeller->GetComponentLocation().Equals(
        Pivot + Boat->OutboardPivot->GetComponentQuat().RotateVector(FVector(-25, 0, -83)), 1e-6))
        << "the propeller hangs under the pivot it was turned back with";

    EnterAndStart();
    const float Before = Boat->PropellerAngle;
    Frames(1);
    EXPECT_NE(Boat->PropellerAngle, Before);
    EXPECT_EQ(Boat->Propeller->GetRelativeRotation().Roll, Boat->PropellerAngle);
}

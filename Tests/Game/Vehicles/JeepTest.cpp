// The jeep: proximity entry with its own help line, the triple boost, its short wheelbase, the road wheels'
// roll, its engine law and what it does to a parked truck it rams.
#include "Engine/Audio/AudioComponent.h"
#include "Engine/Audio/AudioDevice.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/ContactFeedback.h"
#include "Talmorune/Vehicles/Jeep.h"
#include "Talmorune/Vehicles/Truck.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
// A flat floor, the player and a jeep 150 cm beside it standing at its ride height, begun play.
class JeepTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        Create(20000);
        Jeep = World->SpawnActor<ATalmoJeep>(ATalmoJeep::StaticClass(), FTransform(FVector(0, 150, 90)));
        World->BeginPlay();
        Frames(2);
    }
    void TearDown() override { Destroy(); }
    void EnterAndStart()
    {
        ASSERT_TRUE(Jeep->TryEnter(Player));
        Jeep->ToggleIgnition();
        Frames(60);
        ASSERT_EQ(Jeep->Ignition, ETalmoIgnition::Running);
        Player->HandsOnWheel = true;
    }

    ATalmoJeep* Jeep = nullptr;
};
}  // namespace

TEST_F(JeepTest, BoardedByProximityWithItsOwnHelpLine)
{
    Jeep->SpeedBoost = true;
    ASSERT_TRUE(Jeep->TryEnter(Player));
    EXPECT_EQ(Player->Driving, Jeep);
    EXPECT_FALSE(Jeep->SpeedBoost) << "entering clears the boost";
    EXPECT_EQ(Player->TimedMessage, Jeep->GetControlsHelp());
    Jeep->SpeedBoost = true;
    EXPECT_TRUE(Jeep->TryExit());
    EXPECT_FALSE(Jeep->SpeedBoost);
    EXPECT_EQ(Player->TimedMessage, "Voce saiu da empilhadeira. WASD: andar.");
}

TEST_F(JeepTest, TripleBoostAndShortWheelbase)
{
    EnterAndStart();
    Player->WHeld = true;
    Jeep->SpeedBoost = true;
    Jeep->ThrottleInput = 1.f;
    Frames(60);
    EXPECT_NEAR(Jeep->Speed, 270.f, 1.f) << "boost 3 accelerates at 270 cm/s²";
    Frames(120);
    EXPECT_NEAR(Jeep->Speed, 810.f, 1.f);
    Frames(12);
    EXPECT_NEAR(Jeep->Speed, 840.f, 0.5f) << "target 280 x 3";

    Jeep->SpeedBoost = false;
    Jeep->Speed = 280.f;
    Jeep->SteeringAngle = 30.f;
    Jeep->SteeringInput = 1.f;
    const double Before = Jeep->GetActorRotation().Yaw;
    Frames(60);
    EXPECT_NEAR(FRotator::NormalizeAxis(Jeep->GetActorRotation().Yaw - Before), 45.2, 0.5);
}

TEST_F(JeepTest, WheelsRollBackwardsWhenReversingAndTheEngineKeepsItsOwnLaw)
{
    EnterAndStart();
    Jeep->ThrottleInput = -1.f;
    Frames(120);
    EXPECT_LT(Jeep->RoadWheelRoll, 0.f);
    EXPECT_GT(Jeep->RoadWheelRoll, -360.f);
    EXPECT_NEAR(Jeep->RoadWheels[0]->GetRelativeRotation().Roll, 180.0, 1e-3);
    // At rest the law eases to 0.84 pitch and 0.98 volume (the truck's would be 0.78 and 0.6). The engine is
    // switched off so the engine-sound component, which sets the idle layer again while the engine runs,
    // leaves the jeep's own values in place.
    Jeep->ThrottleInput = 0.f;
    Jeep->BrakeHeld = true;
    Jeep->ToggleIgnition();
    Frames(300);
    EXPECT_NEAR(Jeep->EngineAudio->PitchMultiplier, 0.84f, 1e-3f);
    EXPECT_NEAR(Jeep->EngineAudio->VolumeMultiplier, 0.98f, 1e-3f);
}

// Driven at 35 degrees from a rest flush against a wall, where every sweep of its body touches the face at once,
// the jeep slides along the wall instead of sticking, and never enters it.
TEST_F(JeepTest, SlidesAlongAWallItRestsFlushAgainst)
{
    EnterAndStart();
    const double Face = 1000.0;
    Box(FVector(0, Face + 25.0, 200), FVector(9000, 25, 400));
    const double S = FMath::Sin(FMath::DegreesToRadians(35.0)), C = FMath::Cos(FMath::DegreesToRadians(35.0));
    const double Reach = S * 173.0 + C * 91.0;  // the pose box's reach toward +y at 35 degrees
    Jeep->SetActorLocationAndRotation(FVector(0, Face - Reach, 90), FRotator(0, 35, 0));
    Jeep->ThrottleInput = 1.f;
    double Deepest = -1e9;
    for (int32 i = 0; i < 240; ++i)
    {
        Frames(1);
        Deepest = FMath::Max(Deepest, Jeep->GetActorLocation().Y + S * 174.0 + C * 92.0 - Face);
    }
    EXPECT_GT(Jeep->GetActorLocation().X, 100.0) << "4 s along the wall";
    EXPECT_GT(Jeep->Speed, 50.f);
    EXPECT_LT(Deepest, 6.0) << "its body box never reaches 6 cm into the wall";
}

// Boarded the forklift way, the driver does not sink through the seat: a second later the camera still rides at
// the jeep's driver view point, and stays there while it drives.
TEST_F(JeepTest, SeatedDriverStaysAtTheDriverViewPoint)
{
    EnterAndStart();
    Frames(60);
    EXPECT_LT(FVector::Dist(Player->Camera->GetComponentLocation(), Jeep->GetDriverViewLocation()), 3.0);
    Jeep->ThrottleInput = 1.f;
    Frames(120);
    EXPECT_GT(Jeep->Speed, 100.f);
    EXPECT_LT(FVector::Dist(Player->Camera->GetComponentLocation(), Jeep->GetDriverViewLocation()), 3.0);
}

// A parked truck with a suspension contact body in its cab, as every truck on the site has: the jeep driven into
// its side stops there, the truck's body swings on the suspension and comes back, and one clank starts.
TEST_F(JeepTest, RammingAParkedTruckBouncesItsBodyAndClanks)
{
    FAudioDevice::Get().Initialize(true);
    FAudioDevice::Get().StopAll();
    const FVector TruckAt(0, 800, 205.575);
    FActorSpawnParameters Deferred;
    Deferred.bDeferConstruction = true;
    ATalmoTruck* Truck = World->SpawnActor<ATalmoTruck>(ATalmoTruck::StaticClass(), FTransform(TruckAt), Deferred);
    ATalmoContactBody* Cab = World->SpawnActor<ATalmoContactBody>(ATalmoContactBody::StaticClass(), FTransform(TruckAt - FVector(0, 0, 60)), Deferred);
    Cab->Suspension = true;
    Cab->FinishSpawning(FTransform(TruckAt - FVector(0, 0, 60)));
    Cab->AttachToActor(Truck, FAttachmentTransformRules::KeepWorldTransform);
    Truck->ContactFeedback = Cab;
    Truck->FinishSpawning(FTransform(TruckAt));
    const FVector BodyAtRest = Truck->Body->GetComponentLocation();

    EnterAndStart();
    Jeep->SetActorRotation(FRotator(0, 90, 0));
    Jeep->ThrottleInput = 1.f;
    double Swing = 0;
    int32 VoicesBefore = 0;  // the engines' own loops play too
    for (int32 Frame = 0; Frame < 600 && Cab->ImpactCount == 0; ++Frame)
    {
        VoicesBefore = FAudioDevice::Get().GetNumActiveVoices();
        Frames(1);
    }
    ASSERT_EQ(Cab->ImpactCount, 1) << "the jeep reached the truck within 10 s";
    EXPECT_EQ(FAudioDevice::Get().GetNumActiveVoices(), VoicesBefore + 1) << "the clank started";
    Jeep->ThrottleInput = 0.f;
    for (int32 i = 0; i < 30; ++i)
    {
        Frames(1);
        Swing = FMath::Max(Swing, FVector::Dist(Truck->Body->GetComponentLocation(), BodyAtRest));
    }
    EXPECT_GT(Swing, 0.5) << "the truck's body bounced";
    EXPECT_LE(Swing, 3.5 + 1e-6);
    EXPECT_NEAR(Truck->GetActorLocation().Y, TruckAt.Y, 1e-6) << "a parked truck is not pushed";
    Frames(240);
    EXPECT_LT(FVector::Dist(Truck->Body->GetComponentLocation(), BodyAtRest), 0.05) << "and settled back";
    EXPECT_LT(Jeep->GetActorLocation().Y, TruckAt.Y) << "the jeep stopped at the truck's side";
    FAudioDevice::Get().StopAll();
}

// Parked on a deck 21 cm high, where the ground traces from slightly different heights land a few float steps
// apart, the jeep's transform stays bit for bit the same frame after frame; driven off the deck's edge it still
// sinks onto the floor below and rides at its height there.
TEST_F(JeepTest, ParkedOnADeckStaysBitForBitStillAndStillFollowsTheGroundWhenDriven)
{
    Box(FVector(0, 260, 10.5), FVector(400, 150, 10.5));
    Jeep->SetActorLocation(FVector(0, 260, 111.0000076));
    Frames(10);
    const FTransform Parked = Jeep->GetActorTransform();
    EXPECT_NEAR(Parked.GetLocation().Z, 111.0, 1e-3);
    for (int32 Frame = 0; Frame < 300; ++Frame)
    {
        Frames(1);
        const FTransform Now = Jeep->GetActorTransform();
        ASSERT_EQ(Now.GetLocation(), Parked.GetLocation()) << "frame " << Frame;
        ASSERT_EQ(Now.GetRotation(), Parked.GetRotation()) << "frame " << Frame;
    }

    Player->SetActorLocation(FVector(0, 110, 92));
    EnterAndStart();
    Jeep->ThrottleInput = 1.f;
    Frames(240);
    EXPECT_GT(Jeep->GetActorLocation().X, 700.0) << "driven off the deck";
    EXPECT_NEAR(Jeep->GetActorLocation().Z, 90.0, 1e-3) << "riding on the floor below";
}

TEST_F(JeepTest, ParkedJeepLooksForTheGroundAgainWhenItOrTheGroundMoves)
{
    AActor* Deck = Box(FVector(0, 260, 10.5), FVector(400, 150, 10.5));
    Jeep->SetActorLocation(FVector(0, 260, 111));
    Frames(30);
    ASSERT_NEAR(Jeep->GetActorLocation().Z, 111.0, 1e-3);

    // The deck rises 20 cm under the parked jeep: it eases up onto it.
    Deck->SetActorLocation(FVector(0, 260, 30.5));
    Frames(120);
    EXPECT_NEAR(Jeep->GetActorLocation().Z, 131.0, 1e-3);

    // Put back over the floor beside the deck, it settles there.
    Jeep->SetActorLocation(FVector(0, -200, 100));
    Frames(120);
    EXPECT_NEAR(Jeep->GetActorLocation().Z, 90.0, 1e-3);
}

// Cab controls of the driven forklift: picking the wheel, the key or a lever with the crosshair, the right
// hand's ignition-key reach, the lever pulse, and where each hand belongs while seated.
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
const char* const NothingAimed = "Aponte a mira para o volante, a chave ou uma alavanca e clique.";
const char* const LeverText = "Roda do mouse: mover alavanca. Clique no volante para retornar.";

// A floor, the player seated as the driver of a forklift facing +X at the origin. The world is not ticked:
// each test drives the player's members directly, so nothing else moves the camera or the hands.
class CabControlsTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        Create(5000, FTransform(FVector(0, 200, 92)));
        Forklift = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(0, 0, 91)));
        World->BeginPlay();
        ASSERT_TRUE(Forklift->TryEnter(Player));
        Player->TimedMessage = FString();
    }
    void TearDown() override { Destroy(); }

    FVector PartLocation(const char* Name) const { return Forklift->FindPart(FName(Name))->GetComponentLocation(); }
    // The camera at Eye looking along Rotation, then the click.
    void ClickFrom(const FVector& Eye, const FRotator& Rotation)
    {
        Player->TimedMessage = FString();
        Player->Camera->SetWorldLocationAndRotation(Eye, Rotation);
        Player->ClickCabControl();
    }
    // Key reach frames of Dt seconds with the right hand held on its target, as if it had already arrived.
    void ReachFrames(int32 N, float Dt, bool bHandAtTarget)
    {
        for (int32 i = 0; i < N; ++i)
        {
            const FVector Target = Player->GetCabHandTransform(false).GetLocation();
            Player->RightHand->SetWorldLocation(bHandAtTarget ? Target : Target + FVector(0, 0, 30));
            Player->TickKeyReach(Dt);
        }
    }

    ATalmoForklift* Forklift = nullptr;
};
}  // namespace

TEST_F(CabControlsTest, KeyPickCountsOnlyWithinItsRadiusAndReach)
{
    // Looking along -Y at the key: the wheel then lies 26 cm or more off the ray, beyond its own pick radius,
    // and the levers lie beyond the reach.
    const FVector Key = PartLocation("IgnitionKey");
    struct FCase
    {
        double Beside, Along;
        bool bSelects;
    };
    const FCase Cases[] = {{8, 100, true}, {10, 100, false}, {0, 129, true}, {0, 131, false}};
    for (const FCase& C : Cases)
    {
        Player->KeyReachTime = -1.f;
        ClickFrom(Key + FVector(C.Beside, C.Along, 0), FRotator(0, -90, 0));
        EXPECT_EQ(Player->KeyReachTime >= 0.f, C.bSelects) << C.Beside << " beside, " << C.Along << " along";
        EXPECT_EQ(Player->TimedMessage, FString(C.bSelects ? "Alcancando a chave..." : NothingAimed));
    }
}

TEST_F(CabControlsTest, WheelWinsATieWithTheKey)
{
    // The key moved onto the wheel's pivot and the ray exactly through both: both score 0.
    const FVector Wheel = PartLocation("SteeringWheel");
    Forklift->FindPart(FName("IgnitionKey"))->SetWorldLocation(Wheel);
    ClickFrom(Wheel - FVector(50, 0, 0), FRotator());
    EXPECT_TRUE(Player->HandsOnWheel);
    EXPECT_LT(Player->KeyReachTime, 0.f);
    EXPECT_EQ(Player->TimedMessage, FString("Maos no volante. WASD: dirigir."));
}

TEST_F(CabControlsTest, WheelPickReachesTheRimAndTogglesTheHands)
{
    // 20 cm off the wheel's centre is on the rim: inside its pick radius (rim + tube + 3 cm) but far outside 9 cm.
    const FVector Wheel = PartLocation("SteeringWheel");
    Player->SelectedLever = 1;
    ClickFrom(Wheel + FVector(-60, 0, 20), FRotator());
    EXPECT_TRUE(Player->HandsOnWheel);
    EXPECT_EQ(Player->SelectedLever, 0);
    const FTransform Grip = Forklift->GetSteeringGripTransform(true);
    EXPECT_TRUE(Player->GetCabHandTransform(true).GetLocation().Equals(Grip.GetLocation(), 1e-6));

    ClickFrom(Wheel + FVector(-60, 0, 20), FRotator());
    EXPECT_FALSE(Player->HandsOnWheel);
    EXPECT_EQ(Player->TimedMessage, FString("Volante solto."));
}

TEST_F(CabControlsTest, LeverClickSelectsAtTheKnobAndASecondClickDeselects)
{
    const UStaticMeshComponent* Lift = Forklift->FindPart(FName("ControlLever_Lift"));
    const FTransform& LiftTransform = Lift->GetComponentTransform();
    const FVector Knob = LiftTransform.GetLocation() + LiftTransform.GetUnitAxis(EAxis::Z) * 20.0;
    const FVector Eye = Knob + FVector(-40, 0, 40);
    const FRotator Aim = (Knob - Eye).Rotation();

    ClickFrom(Eye, Aim);
    ASSERT_EQ(Player->SelectedLever, 1);
    EXPECT_EQ(Player->TimedMessage, FString(LeverText));
    // The left hand moves to the lever's grip.
    FTalmoGripProfile LeverGrip;
    LeverGrip.Type = ETalmoGripType::Lever;
    LeverGrip.Center = FVector(0, 0, 18);
    LeverGrip.Axis = FVector(0, 0, 1);
    LeverGrip.PalmRotation = FRotator(0, 0, -90);
    LeverGrip.Radius = 1.6f;
    const FTransform OnLever = ComputeGripHandTransform(LeverGrip, LiftTransform, true);
    EXPECT_TRUE(Player->GetCabHandTransform(true).GetLocation().Equals(OnLever.GetLocation(), 1e-6));

    ClickFrom(Eye, Aim);
    EXPECT_EQ(Player->SelectedLever, 0);
    // Back at the seated rest point: 22 forward, 25 left, 59 down from the driver's eye.
    const FVector Rest = Forklift->GetDriverViewLocation() + Forklift->GetActorQuat().RotateVector(FVector(22, -25, -59));
    EXPECT_TRUE(Player->GetCabHandTransform(true).GetLocation().Equals(Rest, 1e-6));
    // A lever input still moving keeps the hand on that lever.
    Forklift->LiftLeverInput = 0.5f;
    EXPECT_TRUE(Player->GetCabHandTransform(true).GetLocation().Equals(OnLever.GetLocation(), 1e-6));
}

TEST_F(CabControlsTest, KeyTurnsOnceAfterTheEarliestTimeAndTheReachEnds)
{
    Player->StartKeyReach();
    EXPECT_EQ(Player->KeyReachTime, 0.f);
    EXPECT_EQ(Player->TimedMessage, FString("Alcancando a chave..."));

    ReachFrames(3, 0.1f, true);  // 0.3 s: too early although the hand is there
    EXPECT_FALSE(Player->KeyTurned);
    EXPECT_EQ(Forklift->Ignition, ETalmoIgnition::Off);

    // E again during the reach neither restarts it nor says anything.
    Player->TimedMessage = FString();
    Player->StartKeyReach();
    EXPECT_NEAR(Player->KeyReachTime, 0.3f, 1e-5);
    EXPECT_TRUE(Player->TimedMessage.IsEmpty());

    ReachFrames(1, 0.1f, true);  // 0.4 s
    EXPECT_TRUE(Player->KeyTurned);
    EXPECT_EQ(Forklift->Ignition, ETalmoIgnition::Starting);

    ReachFrames(7, 0.1f, true);  // 1.1 s: still reaching, the key turned only once
    EXPECT_GE(Player->KeyReachTime, 0.f);
    EXPECT_EQ(Forklift->Ignition, ETalmoIgnition::Starting);
    ReachFrames(1, 0.1f, true);  // 1.2 s
    EXPECT_EQ(Player->KeyReachTime, -1.f);
}

TEST_F(CabControlsTest, ReachGivesUpWhenTheHandNeverArrives)
{
    Player->StartKeyReach();
    ReachFrames(25, 0.1f, false);
    EXPECT_GE(Player->KeyReachTime, 0.f);
    ReachFrames(1, 0.1f, false);
    EXPECT_EQ(Player->KeyReachTime, -1.f);
    EXPECT_FALSE(Player->KeyTurned);
    EXPECT_EQ(Forklift->Ignition, ETalmoIgnition::Off);
    EXPECT_EQ(Player->TimedMessage, FString("Nao foi possivel alcancar a chave."));
}

TEST_F(CabControlsTest, LeverPulseEndsBothLeverInputs)
{
    Player->LeverPulseTime = 0.25f;
    Forklift->LiftLeverInput = 1.f;
    Forklift->TiltLeverInput = -1.f;
    Player->TickKeyReach(0.1f);
    Player->TickKeyReach(0.1f);
    EXPECT_EQ(Forklift->LiftLeverInput, 1.f);
    Player->TickKeyReach(0.1f);
    EXPECT_EQ(Forklift->LiftLeverInput, 0.f);
    EXPECT_EQ(Forklift->TiltLeverInput, 0.f);
}

TEST_F(CabControlsTest, NothingHappensOrLingersWithoutAVehicle)
{
    Player->KeyReachTime = 0.5f;
    Player->SelectedLever = 2;
    Player->Driving = nullptr;
    Player->TickKeyReach(0.1f);
    EXPECT_EQ(Player->KeyReachTime, -1.f);
    EXPECT_EQ(Player->SelectedLever, 0);

    Player->StartKeyReach();
    ClickFrom(PartLocation("IgnitionKey") + FVector(0, 100, 0), FRotator(0, -90, 0));
    EXPECT_EQ(Player->KeyReachTime, -1.f);
    EXPECT_TRUE(Player->TimedMessage.IsEmpty());
    EXPECT_TRUE(Player->GetCabHandTransform(false).Equals(FTransform()));
}

TEST_F(CabControlsTest, HandsOnAMissingWheelStayAtTheSeatedRest)
{
    // Without a "SteeringWheel" part the rim has no place: the hands keep the rest pose, not the world origin.
    Player->HandsOnWheel = false;
    const FTransform Rest[2] = {Player->GetCabHandTransform(true), Player->GetCabHandTransform(false)};
    Forklift->Parts.RemoveAll([](const UStaticMeshComponent* Part) { return Part && Part->GetFName() == FName("SteeringWheel"); });
    ASSERT_EQ(Forklift->FindPart(FName("SteeringWheel")), nullptr);
    Player->HandsOnWheel = true;
    for (int32 h = 0; h < 2; ++h)
    {
        const FTransform T = Player->GetCabHandTransform(h == 0);
        EXPECT_TRUE(T.Equals(Rest[h], 1e-9)) << h << " " << T.GetLocation().ToString();
        EXPECT_GT(T.GetLocation().Size(), 100.0) << "not the world origin";
    }
}

TEST_F(CabControlsTest, ArmsOnTheWheelRunBackOnTheirOwnSides)
{
    // Both hands on the rim: each forearm leaves its wrist toward its own side and back, so the sleeves never
    // cross in front of the driver and hide the gloves.
    const FVector Wheel = PartLocation("SteeringWheel");
    ClickFrom(Wheel + FVector(-60, 0, 20), FRotator());
    ASSERT_TRUE(Player->HandsOnWheel);
    for (int32 i = 0; i < 90; ++i) Player->UpdateHandsAndArms(1.f / 60.f);
    const FVector Right = Forklift->GetActorRightVector();
    double ElbowSide[2];
    for (int32 h = 0; h < 2; ++h)
    {
        const UPoseableMeshComponent* Arm = h == 0 ? Player->LeftArm : Player->RightArm;
        const FVector Elbow = Arm->GetBoneLocationByName(FName("Arm_2"), EBoneSpaces::WorldSpace);
        const FVector Wrist = Arm->GetBoneLocationByName(FName("Hand_1"), EBoneSpaces::WorldSpace);
        const double Outward = h == 0 ? -1.0 : 1.0;
        EXPECT_GE(((Elbow - Wrist) | Right) * Outward, 0.0) << "hand " << h << ": the forearm runs across";
        EXPECT_LT((Elbow - Wrist) | Forklift->GetActorForwardVector(), 0.0) << "hand " << h << ": the elbow lies behind the wrist";
        ElbowSide[h] = (Elbow - Forklift->GetActorLocation()) | Right;
    }
    EXPECT_LT(ElbowSide[0], ElbowSide[1]) << "the left elbow lies left of the right one";
}

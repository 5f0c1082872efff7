// The reach stacker's boom: spreader kinematics, the sub-stepped boom motion with its clamps, the sweep of the
// whole machine, the exit refusal with a load, the slew wrap, the lever lookup and the Z/X keys.
#include "Engine/Input/InputComponent.h"
#include "Engine/Input/Keys.h"
#include "Engine/World/StaticMeshComponent.h"

#include "Talmorune/World/SeaIncident.h"
#include "Tests/Game/Machines/ReachTestWorld.h"

#include <cmath>

namespace
{
class ReachTest : public ReachTestWorld
{
protected:
    // The boom tip relative to the pivot, in the vehicle frame.
    FVector Tip() const
    {
        const double A = FMath::DegreesToRadians(static_cast<double>(Reach->BoomAngle));
        return FVector(Reach->BoomLength * std::cos(A), 0, Reach->BoomLength * std::sin(A));
    }
};
}  // namespace

TEST_F(ReachTest, SpreaderHangsUnderTheTipAndTurnsWithTheVehicleOnly)
{
    Begin();
    // The default boom puts the spreader at (800, 0, 489) in the vehicle frame; 1 cm covers the rounded defaults.
    const FTransform Here = Reach->ComputeSpreaderTransform(FTransform(FVector(0, 0, 0)), Reach->BoomAngle, Reach->BoomLength, 0);
    EXPECT_TRUE(Here.GetLocation().Equals(FVector(800, 0, 489), 1.0)) << Here.GetLocation().ToString();

    // A tilted, turned base: the spreader keeps the base's pitch and roll, adds its yaw, and never takes the boom's pitch.
    const FTransform Base(FRotator(5, 90, -3), FVector(100, 200, 300));
    const FTransform S = Reach->ComputeSpreaderTransform(Base, 40, 900, 30);
    const FVector Expected = Base.TransformPosition(Reach->BoomPivotLocal + FVector(900 * std::cos(FMath::DegreesToRadians(40.0)), 0,
                                                                                      900 * std::sin(FMath::DegreesToRadians(40.0)) - 216));
    EXPECT_TRUE(S.GetLocation().Equals(Expected, 1e-3));
    EXPECT_TRUE(S.GetRotation().Equals(Base.GetRotation() * FRotator(0, 30, 0).Quaternion(), 1e-6));

    // The pose puts the spreader component there, and it follows the machine.
    EXPECT_TRUE(Reach->Spreader->GetComponentLocation().Equals(SpreaderAt, 1.0));
}

TEST_F(ReachTest, BoomMovesOnlyWithADriverAndTheEngineRunning)
{
    Begin();
    Reach->LiftLeverInput = 1.f;
    Reach->TiltLeverInput = 1.f;
    Reach->SpreaderYawInput = 1.f;
    const float Angle = Reach->BoomAngle, Length = Reach->BoomLength;
    Frames(30);
    EXPECT_EQ(Reach->BoomAngle, Angle) << "nobody in the cab";
    Drive(false);
    Frames(30);
    EXPECT_EQ(Reach->BoomLength, Length) << "engine off";
    EXPECT_EQ(Reach->SpreaderYaw, 0.f);

    // The pose still follows the machine while the boom stands.
    Reach->Driver = nullptr;
    Player->Driving = nullptr;
    Reach->SetActorLocation(FVector(0, 500, RootZ));
    Frames(1);
    EXPECT_TRUE(Reach->Spreader->GetComponentLocation().Equals(SpreaderAt + FVector(0, 500, 0), 1.0));
}

// A machine the sea has taken does nothing of its own after the truck's tick hands it over.
TEST_F(ReachTest, BoomStandsWhileTheSeaIncidentHoldsTheMachine)
{
    ATalmoSeaIncident* Incident = World->SpawnActor<ATalmoSeaIncident>(ATalmoSeaIncident::StaticClass());
    Begin();
    Drive();
    Incident->Vehicle = Reach;
    Incident->Phase = ETalmoSeaIncident::Sinking;
    Reach->LiftLeverInput = 1.f;
    const float Angle = Reach->BoomAngle;
    Frames(30);
    EXPECT_EQ(Reach->BoomAngle, Angle);
    Incident->Phase = ETalmoSeaIncident::Idle;
    Frames(30);
    EXPECT_GT(Reach->BoomAngle, Angle) << "back on land the lever works again";
}

TEST_F(ReachTest, TipMovesInStraightLinesAndSlidesAlongTheAngleClamp)
{
    Begin();
    Drive();
    const FVector Start = Tip();
    Reach->LiftLeverInput = 1.f;
    Reach->TiltLeverInput = 1.f;
    Frames(60);
    // One second of T and Y: 70 cm up and 90 cm out. The float steps add rounding well below 0.5 cm.
    EXPECT_TRUE((Tip() - Start).Equals(FVector(90, 0, 70), 0.5)) << (Tip() - Start).ToString();

    // At 55 degrees the angle holds while the length keeps growing.
    Reach->BoomAngle = 55.f;
    Reach->BoomLength = 900.f;
    Reach->TiltLeverInput = 0.f;
    Frames(30);
    EXPECT_EQ(Reach->BoomAngle, 55.f);
    EXPECT_GT(Reach->BoomLength, 900.f);
    EXPECT_LE(Reach->BoomLength, 1350.f);

    // Pulled in with the boom low, the length stops at 650 cm.
    Reach->BoomAngle = 0.f;
    Reach->BoomLength = 660.f;
    Reach->LiftLeverInput = 0.f;
    Reach->TiltLeverInput = -1.f;
    Frames(30);
    EXPECT_FLOAT_EQ(Reach->BoomLength, 650.f);
}

TEST_F(ReachTest, BoomStepIntoAnObstacleIsRefusedAndReversingMovesAgain)
{
    // A block 60 cm under the spreader's underside.
    Box(SpreaderAt - FVector(0, 0, 60 + 100), FVector(150, 700, 100));
    Begin();
    Drive();
    Reach->LiftLeverInput = -1.f;  // G: lower
    Frames(120);
    // The spreader stops within one 8 ms step (0.56 cm) of touching the block: its box bottom is 7 cm above the pins.
    const double Gap = Reach->Spreader->GetComponentLocation().Z - (SpreaderAt.Z - 60);
    EXPECT_GE(Gap, -7.0 - 0.6);
    EXPECT_LT(Gap, 10.0) << "it did come down to the block";
    const float Stuck = Reach->BoomAngle;
    Frames(10);
    EXPECT_EQ(Reach->BoomAngle, Stuck) << "held keys keep pressing without moving";
    Reach->LiftLeverInput = 1.f;
    Frames(10);
    EXPECT_GT(Reach->BoomAngle, Stuck);
}

TEST_F(ReachTest, VehicleMoveIsSweptWithTheExtendedBoom)
{
    // A wall across the spreader's path 30 cm ahead of its front edge, far from the body (which ends at x 340).
    Box(FVector(800 + 119 + 30 + 20, 0, 700), FVector(20, 1000, 100));
    Begin();
    FHitResult Hit;
    EXPECT_TRUE(Reach->CheckPose(FVector(20, 0, RootZ), FQuat::Identity, &Hit));
    EXPECT_FALSE(Reach->CheckPose(FVector(40, 0, RootZ), FQuat::Identity, &Hit)) << "the spreader would cross the wall";
    // The same move with the boom raised clear of the wall is free.
    Reach->BoomAngle = 45.f;
    EXPECT_TRUE(Reach->CheckPose(FVector(40, 0, RootZ), FQuat::Identity, nullptr));
}

TEST_F(ReachTest, ExitRefusedWhileAContainerIsLocked)
{
    ATalmoContainer* Box = ContainerUnderSpreader();
    Begin();
    Drive();
    ASSERT_TRUE(AttachContainer(Reach, Box));
    EXPECT_FALSE(Reach->TryExit());
    EXPECT_EQ(Player->TimedMessage, "Deposite e destrave a carga antes de sair.");
    EXPECT_EQ(Reach->Driver, Player);
}

TEST_F(ReachTest, SlewPastPlusHalfTurnContinuesFromMinus)
{
    Begin();
    Drive();
    Reach->SpreaderYaw = 179.f;
    Reach->SpreaderYawInput = 1.f;
    for (int32 i = 0; i < 30; ++i)
    {
        Frames(1);
        EXPECT_GT(Reach->SpreaderYaw, -180.f);
        EXPECT_LE(Reach->SpreaderYaw, 180.f);
    }
    // 0.5 s at 20 degrees per second: 179 + 10 wraps to -171.
    EXPECT_NEAR(Reach->SpreaderYaw, -171.f, 0.01f);
}

TEST_F(ReachTest, OneLeverServesBothInputsAndCylindersSpanTheirAnchors)
{
    Begin();
    UStaticMeshComponent* Lift = Reach->FindPart(FName("ControlLever_Lift"));
    ASSERT_NE(Lift, nullptr);
    EXPECT_EQ(Reach->FindPart(FName("ControlLever_Tilt")), Lift);
    EXPECT_FALSE(Lift->bHiddenInGame) << "the lever is shown again after the truck hides its parts";
    EXPECT_NE(Reach->FindPart(FName("SteeringWheel")), nullptr);
    EXPECT_EQ(Reach->FindPart(FName("Mast")), nullptr);

    Reach->LiftLeverInput = 1.f;
    Reach->TiltLeverInput = -0.5f;
    Reach->PoseBoomParts();
    EXPECT_TRUE(Lift->GetRelativeRotation().Equals(FRotator(15, -7.5, 0), 1e-3));

    // Barrel 0 runs from A to A + 0.65 (B - A); its mesh is 100 cm long.
    const FVector A = Reach->GetActorTransform().TransformPosition(FVector(180, -85, -25));
    const FVector B = Reach->Boom->GetComponentTransform().TransformPosition(FVector(400, -85, 0));
    const UStaticMeshComponent* Barrel = Reach->Hydraulics[0];
    EXPECT_TRUE(Barrel->GetComponentLocation().Equals(A + (B - A) * 0.325, 1e-3));
    EXPECT_NEAR(Barrel->GetComponentScale().Z, (B - A).Size() * 0.65 * 0.01, 1e-4);
    EXPECT_NEAR(Barrel->GetComponentScale().X, 0.19, 1e-6);
    EXPECT_TRUE(Barrel->GetUpVector().Equals((B - A).GetSafeNormal(), 1e-4));
    EXPECT_NE(Barrel->GetStaticMesh(), nullptr) << "the basic cylinder stands in for a missing mesh";
}

TEST_F(ReachTest, ReleasingZWhileXIsHeldStopsTheSlew)
{
    Begin();
    Drive();
    const auto Key = [this](const FKey& K, EInputEvent E) { Controller->InputKey(FInputKeyEventArgs(K, E, E == IE_Pressed ? 1.f : 0.f)); };
    Key(EKeys::Z, IE_Pressed);
    Frames(1);
    EXPECT_EQ(Reach->SpreaderYawInput, -1.f);
    Key(EKeys::X, IE_Pressed);
    Frames(1);
    EXPECT_EQ(Reach->SpreaderYawInput, 1.f);
    Key(EKeys::Z, IE_Released);
    Frames(1);
    EXPECT_TRUE(Controller->IsInputKeyDown(EKeys::X));
    EXPECT_EQ(Reach->SpreaderYawInput, 0.f) << "either release stops the slew";
}

// A parked machine poses its boom and the guide's markers once and then only compares: whatever the pose reads,
// moved by anyone, must bring the pose back.
TEST_F(ReachTest, ParkedMachineRePosesWhateverMovedItsPartsOrInputs)
{
    ATalmoContainer* Load = ContainerUnderSpreader();
    Begin();
    ASSERT_TRUE(AttachContainer(Reach, Load));
    Frames(3);
    const auto Where = [&] {
        TArray<FVector> At{Reach->Spreader->GetComponentLocation(), Load->GetActorLocation(), Reach->Hydraulics[1]->GetComponentLocation(),
                           Reach->Hydraulics[1]->GetComponentScale(), Reach->DockMarkers[0]->GetComponentLocation(),
                           Reach->DockMarkers[5]->GetComponentLocation()};
        return At;
    };
    const TArray<FVector> Parked = Where();
    const struct
    {
        const char* Moved;
        void (*Move)(ATalmoReach&);
    } Others[] = {
        {"spreader", [](ATalmoReach& R) { R.Spreader->SetWorldLocation(R.Spreader->GetComponentLocation() + FVector(0, 40, 0)); }},
        {"load", [](ATalmoReach& R) { R.Cargo->SetActorLocation(R.Cargo->GetActorLocation() + FVector(30, 0, 0)); }},
        {"cylinder", [](ATalmoReach& R) { R.Hydraulics[1]->SetWorldScale3D(FVector(2, 2, 2)); }},
        {"marker", [](ATalmoReach& R) { R.DockMarkers[5]->SetWorldLocation(FVector(1, 2, 3)); }},
    };
    for (const auto& C : Others)
    {
        C.Move(*Reach);
        Frames(1);
        const TArray<FVector> Now = Where();
        for (int32 i = 0; i < Now.Num(); ++i) EXPECT_TRUE(Now[i].Equals(Parked[i], 1e-9)) << C.Moved << " point " << i;
    }

    // Its inputs: the vehicle moved by others, and the boom set.
    const auto SpreaderGoal = [&] {
        return Reach->ComputeSpreaderTransform(Reach->GetActorTransform(), Reach->BoomAngle, Reach->BoomLength, Reach->SpreaderYaw);
    };
    Reach->SetActorLocation(Reach->GetActorLocation() + FVector(200, 0, 0));
    Frames(1);
    EXPECT_TRUE(Reach->Spreader->GetComponentLocation().Equals(SpreaderGoal().GetLocation(), 1e-6));
    EXPECT_TRUE(Load->GetActorLocation().Equals((Reach->CargoOffset * SpreaderGoal()).GetLocation(), 1e-6));
    Reach->BoomAngle = 30.f;
    Frames(1);
    EXPECT_EQ(Reach->Boom->GetRelativeRotation().Pitch, 30.0);
    EXPECT_TRUE(Reach->Spreader->GetComponentLocation().Equals(SpreaderGoal().GetLocation(), 1e-6));
    EXPECT_TRUE(Reach->DockMarkers[0]->GetComponentLocation().Equals(Parked[4] + (SpreaderGoal().GetLocation() - Parked[0]), 1e-6))
        << "the markers follow the spreader";
}

// The spreader transform and the dock corners are kept from the last call: each input alone must give a fresh
// answer, the one a machine that never answered before gives.
TEST_F(ReachTest, SpreaderAndDockCornerAnswersFollowEachInput)
{
    ATalmoContainer* A = ContainerUnderSpreader(20);
    ATalmoContainer* B = ContainerUnderSpreader(0, 90, FVector(0, 300, 0));
    ATalmoReach* Fresh = World->SpawnActor<ATalmoReach>(ATalmoReach::StaticClass(), FTransform(FVector(0, 0, RootZ)));
    const auto Same = [](const FTransform& X, const FTransform& Y) {
        return X.GetLocation() == Y.GetLocation() && X.GetRotation().Equals(Y.GetRotation(), 0.0);
    };
    const FTransform Base = Reach->GetActorTransform();
    const FTransform Turned(FRotator(0, 30, 0), FVector(100, 0, RootZ));
    // Asked something else first, the other machine works the answer out anew.
    const auto Forget = [&] { Fresh->ComputeSpreaderTransform(FTransform(FVector(-1, -2, -3)), 1.f, 700.f, 5.f); };
    const struct
    {
        FTransform Base;
        float Angle, Length, Yaw;
    } Asks[] = {{Base, 23.f, 1000.f, 0.f}, {Turned, 23.f, 1000.f, 0.f}, {Turned, 40.f, 1000.f, 0.f}, {Turned, 40.f, 1200.f, 0.f},
                {Turned, 40.f, 1200.f, 15.f}, {Base, 23.f, 1000.f, 0.f}};
    for (const auto& Ask : Asks)
    {
        Forget();
        EXPECT_TRUE(Same(Reach->ComputeSpreaderTransform(Ask.Base, Ask.Angle, Ask.Length, Ask.Yaw),
                         Fresh->ComputeSpreaderTransform(Ask.Base, Ask.Angle, Ask.Length, Ask.Yaw)))
            << Ask.Angle << " " << Ask.Length << " " << Ask.Yaw;
    }
    Reach->BoomPivotLocal = Fresh->BoomPivotLocal = FVector(-100, 0, 300);
    Forget();
    EXPECT_TRUE(Same(Reach->ComputeSpreaderTransform(Base, 23.f, 1000.f, 0.f), Fresh->ComputeSpreaderTransform(Base, 23.f, 1000.f, 0.f)))
        << "the boom pivot";

    TArray<FVector> Locks, Corners, FreshLocks, FreshCorners;
    const auto Corners0 = [&](ATalmoContainer* C) {
        Reach->GetDockCorners(C, Locks, Corners);
        Forget();
        Fresh->GetDockCorners(C == A ? B : A, FreshLocks, FreshCorners);
        Forget();
        Fresh->GetDockCorners(C, FreshLocks, FreshCorners);
        return Locks == FreshLocks && Corners == FreshCorners;
    };
    EXPECT_TRUE(Corners0(A));
    EXPECT_TRUE(Corners0(B)) << "another container";
    B->SetActorLocationAndRotation(B->GetActorLocation() + FVector(0, 10, 0), FRotator(0, 80, 0));
    EXPECT_TRUE(Corners0(B)) << "the container moved";
    EXPECT_TRUE(Corners0(nullptr)) << "no container";
    Reach->SetActorLocation(FVector(50, 0, RootZ));
    Fresh->SetActorLocation(FVector(50, 0, RootZ));
    EXPECT_TRUE(Corners0(nullptr)) << "the machine moved";
    Reach->SpreaderYaw = Fresh->SpreaderYaw = 10.f;
    EXPECT_TRUE(Corners0(A)) << "the spreader turned";
}

// The forklift's frame: speed with boost, brake and coasting, steering and yaw, ground following at the edge of a
// step, walls, the forks under a ceiling, the mast tilt and the posed parts, and the driver carried along.
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
// A floor x -3000..3000 at z 0, a forklift at the origin facing +X with its driver seated, hands on the wheel
// and the engine running.
class ForkliftDrivingTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    // Entering comes before the remaining assignments because TryEnter clears HandsOnWheel; hands
    // put on the wheel earlier would be lost. Setting Ignition straight to Running skips the 0.8 s
    // start, so frame counts in the tests begin with full drive.
    void SetUp() override
    {
        Create(3000, FTransform(FVector(0, 200, 92)));
        Forklift = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(0, 0, 91)));
        World->BeginPlay();
        ASSERT_TRUE(Forklift->TryEnter(Player));
        Forklift->Ignition = ETalmoIgnition::Running;
        Player->HandsOnWheel = true;
        Player->WHeld = true;   // the player's frame keeps a boost only while W is held
    }
    void TearDown() override { Destroy(); }

    ATalmoForklift* Forklift = nullptr;
};
}  // namespace

// Speeds integrate at 1/60 s, so after N frames they are within one frame's change of the exact value.
TEST_F(ForkliftDrivingTest, SpeedFollowsThrottleBoostBrakeAndCoasting)
{
    // Each expected speed is the start plus rate times time, cut at the target. Boost for 60
    // frames gives 220 x 1 s = 220; for 150 frames it would give 550 and stops at 400. Braking
    // from 200 for 30 frames leaves 200 - 300 x 0.5 = 50.
    struct FCase
    {
        const char* What;
        float StartSpeed;
        float Throttle;
        bool bBoost, bBrake, bHands, bEngine, bDriver;
        int32 Frames;
        float Expected;
    };
    const FCase Cases[] = {
        {"full throttle accelerates at 110", 0, 1, false, false, true, true, true, 60, 110},
        {"full throttle tops out at 200", 0, 1, false, false, true, true, true, 150, 200},
        {"half reverse tops out at -50", 0, -0.5f, false, false, true, true, true, 60, -50},
        {"boost accelerates at 220", 0, 1, true, false, true, true, true, 60, 220},
        {"boost tops out at 400", 0, 1, true, false, true, true, true, 150, 400},
        {"hands off the wheel: rolls down at 110", 100, 1, false, false, false, true, true, 30, 45},
        {"brake held: 300", 200, 1, false, true, true, true, true, 30, 50},
        {"engine off: 410", 300, 1, false, false, true, false, true, 30, 95},
        {"engine off with the brake: 600", 300, 1, false, true, true, false, true, 30, 0},
        {"no driver: 410", 300, 0, false, false, true, true, false, 30, 95},
    };
    for (const FCase& C : Cases)
    {
        // Each case starts from the same spot and heading, so no motion carries over. The longest
        // run, 2.5 s at up to 400 cm/s, covers less than 1000 cm and stays on the floor.
        Forklift->SetActorLocationAndRotation(FVector(-2000, 0, 91), FRotator());
        Forklift->Speed = C.StartSpeed;
        Forklift->ThrottleInput = C.Throttle;
        Forklift->SpeedBoost = C.bBoost;
        Forklift->BrakeHeld = C.bBrake;
        Player->HandsOnWheel = C.bHands;
        Forklift->Ignition = C.bEngine ? ETalmoIgnition::Running : ETalmoIgnition::Off;
        // The seat is emptied directly, without TryExit, so the player is neither moved nor
        // released. The pointer must be put back before the next case, which expects a driver
        // again.
        ATalmoPlayer* Saved = Forklift->Driver;
        if (!C.bDriver) Forklift->Driver = nullptr;
        Frames(C.Frames);
        EXPECT_NEAR(Forklift->Speed, C.Expected, 0.5f) << C.What;
        Forklift->Driver = Saved;
    }
}

TEST_F(ForkliftDrivingTest, ReleasingTheBoostFallsBackAt110)
{
    // Two seconds at 220 would reach 440, so the speed sits at the boosted limit of 400 when the
    // boost ends. The throttle stays at full, so one second later the speed is 400 - 110 = 290,
    // still on its way down to 200.
    Forklift->ThrottleInput = 1.f;
    Forklift->SpeedBoost = true;
    Frames(120);
    ASSERT_NEAR(Forklift->Speed, 400.f, 0.5f);
    Forklift->SetActorLocation(FVector(-2000, 0, 91));
    Forklift->SpeedBoost = false;
    Frames(60);
    EXPECT_NEAR(Forklift->Speed, 290.f, 0.5f);
}

TEST_F(ForkliftDrivingTest, SteeringSmoothsTheWheelAndTurnsByTheRawInput)
{
    // One frame moves the wheel 7/60 of the way to 35 degrees, about 4.08. The speed is still zero
    // here, which separates the wheel's own motion from the vehicle's turn.
    Forklift->SteeringInput = 1.f;
    Frames(1);
    EXPECT_NEAR(Forklift->SteeringAngle, 35.f * 7.f / 60.f, 1e-4);
    EXPECT_NEAR(Forklift->GetActorRotation().Yaw, 0.0, 1e-6) << "standing still, no turn";

    // Half throttle holds 100 cm/s; the yaw rate is input x speed x 0.1882353 degrees per second.
    Forklift->Speed = 100.f;
    Forklift->ThrottleInput = 0.5f;
    // The yaw is 1 x 100 x 0.1882353 x 1 s = 18.82 degrees. A turn driven by the smoothed wheel
    // angle would end about 2 degrees short, well outside the tolerance. The wheel has had 61
    // frames by now, counting the first one, which leaves about 0.02 degrees of its 35.
    Frames(60);
    EXPECT_NEAR(Forklift->GetActorRotation().Yaw, 18.82353, 0.05);
    EXPECT_NEAR(Forklift->SteeringAngle, 35.f, 0.05f) << "the approach is exponential: (1 - 7/60)^61 of the way is left";
}

TEST_F(ForkliftDrivingTest, WheelsRollWithTheMotionAndTheRearWheelsSteer)
{
    // The rear wheels turn against the sign of the input and take it unsmoothed: -0.5 gives the
    // full +16 degrees after a single frame.
    Forklift->SteeringInput = -0.5f;
    Frames(1);
    EXPECT_NEAR(Forklift->FindPart(FName("Wheel_RL"))->GetRelativeRotation().Yaw, 16.0, 1e-3);
    EXPECT_NEAR(Forklift->FindPart(FName("Wheel_RR"))->GetRelativeRotation().Yaw, 16.0, 1e-3);
    EXPECT_NEAR(Forklift->FindPart(FName("Wheel_FL"))->GetRelativeRotation().Yaw, 0.0, 1e-3);

    Forklift->SteeringInput = 0.f;
    Forklift->ThrottleInput = -1.f;
    Forklift->Speed = -100.f;
    Frames(240);   // about 2.4 m reversed, several wheel turns
    // The roll keeps the sign of the motion and wraps within one turn; an angle that merely
    // accumulated would have passed -360 after several turns.
    EXPECT_LT(Forklift->WheelRollAngle, 0.f);
    EXPECT_GT(Forklift->WheelRollAngle, -360.f);
    EXPECT_LT(Forklift->GetActorLocation().X, -200.0);
}

TEST_F(ForkliftDrivingTest, StopsAtTheEdgeOfAStepDown)
{
    // The floor ends at x 400 with a 20 cm drop to a lower floor.
    Floor->Destroy();
    // This frame runs with the throttle still at zero, so the forklift has not left x 0 when the
    // two new floors are placed.
    Frames(1);
    Box(FVector(-1300, 0, -10), FVector(1700, 3000, 10));
    Box(FVector(1900, 0, -30), FVector(1500, 3000, 10));
    Forklift->ThrottleInput = 1.f;
    // Five seconds at full throttle would carry the forklift about 818 cm, far past the edge at
    // 400, so a missing stop shows clearly. The lower bound for X allows 10 cm plus one frame's
    // travel at top speed, 200 / 60 = 3.3 cm.
    Frames(300);
    EXPECT_EQ(Forklift->Speed, 0.f);
    EXPECT_LT(Forklift->GetActorLocation().X, 400.01) << "the centre stops over the upper floor";
    EXPECT_GT(Forklift->GetActorLocation().X, 390.0 - 200.0 / 60.0);
    EXPECT_NEAR(Forklift->GetActorLocation().Z, 91.0, 1e-3);
}

TEST_F(ForkliftDrivingTest, StaysOutOfAWallDrivenInto)
{
    // The wall's near face is at x 400 - 20 = 380. Four seconds of free driving would cover about
    // 618 cm, so the forklift has ample time to reach it.
    Box(FVector(400, 0, 150), FVector(20, 500, 150));
    Forklift->ThrottleInput = 1.f;
    Frames(240);
    EXPECT_TRUE(Forklift->OverlapCandidatePose(Forklift->GetActorLocation(), Forklift->GetActorQuat()));
    // The point 69.5 cm ahead of the tine's centre is its tip, the foremost point checked against
    // the wall.
    const double TineTip = Forklift->TineLeft->GetComponentTransform().TransformPosition(FVector(69.5, 0, 0)).X;
    EXPECT_LT(TineTip, 380.0 + 0.5) << "the tines never enter the wall";
    EXPECT_GT(TineTip, 380.0 - 5.0) << "the forklift drove up to the wall";
    EXPECT_LT(Forklift->Speed, 200.f) << "a blocked move loses speed";
}

TEST_F(ForkliftDrivingTest, ForksRiseAndTiltWithinTheirLimitsAndStopUnderACeiling)
{
    // The lift lever stays at 1 through the tilt checks. Those 480 frames would raise the forks 8
    // s x 32 = 256 cm, so the height ends at its limit of 190.
    Forklift->LiftLeverInput = 1.f;
    Forklift->TiltLeverInput = 1.f;
    Frames(60);
    EXPECT_NEAR(Forklift->ForkHeight, 32.f, 0.05f);
    EXPECT_NEAR(Forklift->MastTilt, 8.f, 1e-4) << "8 degrees per second, capped at 8";
    Forklift->TiltLeverInput = -1.f;
    // Two seconds at 8 degrees per second would take the mast from 8 to -8; the backward limit
    // stops it at -5.
    Frames(120);
    EXPECT_NEAR(Forklift->MastTilt, -5.f, 1e-4);
    Forklift->TiltLeverInput = 0.f;
    Frames(300);
    EXPECT_NEAR(Forklift->ForkHeight, 190.f, 1e-4);

    // Positive tilt lowers the fork tips.
    Forklift->MastTilt = 0.f;
    // MastTilt was written without running a frame, so the parts must be posed by hand before the
    // tine's transform is read.
    Forklift->PoseForkliftParts();
    const double TipLevel = Forklift->TineLeft->GetComponentTransform().TransformPosition(FVector(69.5, 0, 0)).Z;
    Forklift->MastTilt = 8.f;
    Forklift->PoseForkliftParts();
    EXPECT_LT(Forklift->TineLeft->GetComponentTransform().TransformPosition(FVector(69.5, 0, 0)).Z, TipLevel - 15.0);
    Forklift->MastTilt = 0.f;

    // A ceiling over the tines 100 cm above the floor: the forks stop below it.
    Forklift->ForkHeight = 0.f;
    // The fork height goes back to 0 first, because forks left at 190 would start above this slab,
    // which spans z 100 to 120.
    Box(FVector(200, 0, 110), FVector(60, 100, 10));
    Forklift->LiftLeverInput = 1.f;
    Frames(300);
    // Adding 2.3 to the tine's centre gives its top face. The lift moves 32 / 60 = 0.53 cm a
    // frame, so the tine may stop up to one such step below the slab.
    const double TineTop = Forklift->TineLeft->GetComponentLocation().Z + 2.3;
    EXPECT_LE(TineTop, 100.0 + 0.01);
    EXPECT_GT(TineTop, 100.0 - 32.0 / 60.0 - 0.01);
    Forklift->LiftLeverInput = -1.f;
    // Half a second down is 16 cm, so a drop of over 10 shows that the ceiling blocks upward
    // motion only.
    Frames(30);
    EXPECT_LT(Forklift->TineLeft->GetComponentLocation().Z + 2.3, TineTop - 10.0);
}

TEST_F(ForkliftDrivingTest, PartsFollowTheControlsAndTheDriverRidesAlong)
{
    Forklift->ThrottleInput = 1.f;
    Forklift->BrakeHeld = false;
    Forklift->SteeringInput = 0.4f;
    Frames(60);
    EXPECT_NEAR(Forklift->FindPart(FName("AcceleratorPedal"))->GetRelativeRotation().Pitch, -12.0, 1e-3);
    EXPECT_NEAR(Forklift->FindPart(FName("BrakePedal"))->GetRelativeRotation().Pitch, 0.0, 1e-3);
    EXPECT_NEAR(Forklift->FindPart(FName("IgnitionKey"))->GetRelativeRotation().Roll, 35.0, 1e-3);
    EXPECT_NEAR(Forklift->FindPart(FName("Fork_Left"))->GetRelativeLocation().Y, 18.75, 1e-3);
    EXPECT_NEAR(Forklift->FindPart(FName("Fork_Left"))->GetRelativeLocation().Z, 4.7, 1e-3);

    // This is the centre of the player's capsule: the driver's eye lowered by the eye height, then
    // raised by the capsule's half height. The player's actor location is that centre, not the
    // soles.
    const FVector Feet = Forklift->GetDriverViewLocation() -
                         FVector(0, 0, Player->EyeHeightCm - Player->GetCapsuleComponent()->GetScaledCapsuleHalfHeight());
    EXPECT_LT(FVector::Dist(Player->GetActorLocation(), Feet), 0.01);
    // With the speed rising to 110 and an input of 0.4, the forklift turns about 4 degrees, so a
    // view left behind would fail. Normalizing the difference keeps angles on either side of a
    // full turn comparable.
    EXPECT_NEAR(FRotator::NormalizeAxis(Controller->GetControlRotation().Yaw - Forklift->GetActorRotation().Yaw), 0.0, 0.01)
        << "the view turns with the forklift";
}

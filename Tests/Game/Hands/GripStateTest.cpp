// The hand grip state machine, driven through the pose solver with a pickup the hand reaches for and then
// holds: approach, contact, closing by search, the lock and its replay, release and the return to idle.
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/GripState.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Player/Player.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class GripStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 100)));
        Pickup = World->SpawnActor<ATalmoPickup>(ATalmoPickup::StaticClass(), FTransform(FVector(60, 0, 80)));
        World->BeginPlay();
        ASSERT_TRUE(Player->HandOnlyRig);
        Now = static_cast<float>(World->GetTimeSeconds());
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    // One solve of the right hand with its wrist Offset cm from the pickup's grip point.
    void SolveAt(const FVector& Offset)
    {
        const FTransform Grip = Pickup->GetHandGripTransform(false);
        const FVector W = Grip.GetLocation() + Offset;
        Player->SolveHandPose(1, W + FVector(-50, 20, 20), W + FVector(-25, 20, -5), W, Grip.GetRotation(), 0.78f);
    }
    FHandGripState& State() { return Player->HandGripStates[1]; }
    // Moves the state's clock back, as if that much world time had passed in the state.
    void Wait(float Seconds) { State().StateTime -= Seconds; }

    UWorld* World = nullptr;
    ATalmoPlayer* Player = nullptr;
    ATalmoPickup* Pickup = nullptr;
    float Now = 0.f;
};
}  // namespace

TEST_F(GripStateTest, ReachCloseLockAndReplay)
{
    Player->PendingRight = Pickup;
    SolveAt(FVector(50, 0, 0));
    EXPECT_EQ(State().State, EGripState::GRIP_APPROACH) << "a pending pickup 50 cm away is still approached";
    EXPECT_EQ(State().Target.Get(), Pickup);
    SolveAt(FVector(0, 5, 0));
    EXPECT_EQ(State().State, EGripState::GRIP_CONTACT);
    Wait(0.1f);
    SolveAt(FVector(0, 5, 0));
    EXPECT_EQ(State().State, EGripState::GRIP_CONTACT) << "contact waits 0.12 s";
    Wait(0.05f);
    SolveAt(FVector(0, 5, 0));
    EXPECT_EQ(State().State, EGripState::GRIP_CLOSING);
    EXPECT_EQ(State().FitRuns, 1) << "the search runs in the call that starts closing";

    // Closing by search never locks while the pickup is still pending.
    Wait(1.f);
    SolveAt(FVector(0, 0, 0));
    EXPECT_EQ(State().FitRuns, 2);
    EXPECT_EQ(State().State, EGripState::GRIP_CLOSING);

    Player->PendingRight = nullptr;
    Player->HeldRight = Pickup;
    for (int32 i = 0; i < 12 && State().State != EGripState::GRIP_LOCKED; ++i)
    {
        Wait(0.3f);
        SolveAt(FVector(0, 0, 0));
    }
    ASSERT_EQ(State().State, EGripState::GRIP_LOCKED);
    const int32 Runs = State().FitRuns;
    EXPECT_LE(State().WristLiftCm, 6.f + 1.2f);

    // A locked grip replays its captured fingers, whatever the closure, and searches no more.
    const FReferenceSkeleton& Skeleton = Player->RightArm->GetSkeletalMeshAsset()->GetRefSkeleton();
    Player->SolveHandPose(1, FVector(0, 20, 140), FVector(20, 30, 120), FVector(45, 20, 120), FQuat::Identity, 0.f);
    EXPECT_EQ(State().FitRuns, Runs);
    for (int32 i = 0; i < 15; ++i)
    {
        const int32 b = Player->HandFingerBones[1][i];
        const FQuat Local = Player->HandWorkPose[1][Skeleton.GetParentIndex(b)].GetRotation().Inverse() * Player->HandWorkPose[1][b].GetRotation();
        EXPECT_TRUE(Local.Equals(State().JointRotations[i], 1e-6)) << i;
    }
}

TEST_F(GripStateTest, ReleaseThenIdleWithoutATarget)
{
    struct FCase
    {
        float SinceRelease;
        EGripState Expected;
    };
    for (const FCase Case : {FCase{0.1f, EGripState::GRIP_RELEASED}, FCase{0.2f, EGripState::GRIP_IDLE}})
    {
        State().Release(Now - Case.SinceRelease);
        SolveAt(FVector(0, 0, 0));
        EXPECT_EQ(State().State, Case.Expected) << Case.SinceRelease;
        EXPECT_FALSE(Player->FitCacheValid[1]);
    }
    // Losing a target that still exists releases at once.
    State().State = EGripState::GRIP_LOCKED;
    State().Target = Pickup;
    SolveAt(FVector(0, 0, 0));
    EXPECT_EQ(State().State, EGripState::GRIP_RELEASED);
    EXPECT_FALSE(State().Target.IsValid());
    EXPECT_FLOAT_EQ(State().StateTime, Now);
}

TEST_F(GripStateTest, ChangedGripTypeOnTheSameObjectStartsOver)
{
    Player->HeldRight = Pickup;
    SolveAt(FVector(0, 0, 0));
    State().State = EGripState::GRIP_LOCKED;
    State().WristLiftCm = 2.f;
    State().GripType = static_cast<uint8>(ETalmoGripType::Lever);
    Player->FitCacheValid[1] = true;
    SolveAt(FVector(0, 0, 0));
    // A new target without a pending pickup is in contact after the call, with the lift reset.
    EXPECT_EQ(State().State, EGripState::GRIP_CONTACT);
    EXPECT_EQ(State().GripType, static_cast<uint8>(Pickup->GripProfile.Type));
    EXPECT_EQ(State().WristLiftCm, 0.f);
    EXPECT_FALSE(Player->FitCacheValid[1]);
}

TEST_F(GripStateTest, DroppedPickupReleasesTheHand)
{
    Player->HeldRight = Pickup;
    Pickup->Held = false;
    State().State = EGripState::GRIP_LOCKED;
    State().Target = Pickup;
    Player->UpdateHandsAndArms(1.f / 60.f);
    EXPECT_EQ(Player->HeldRight, nullptr);
    EXPECT_EQ(State().State, EGripState::GRIP_RELEASED);
}

// The finger chain solver (one digit's joints and clearance) and the finger closure search (sweep, grids,
// cache) on the shipped hand-only rig, with grip targets built in the test.
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/FingerChain.h"
#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Player/Player.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{
double AngleBetween(const FQuat& A, const FQuat& B)
{
    const double Dot = FMath::Min(1.0, std::abs(FQuat::Dot(A.GetNormalized(), B.GetNormalized())));
    return 2.0 * std::acos(Dot);
}

class FingerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 100)));
        World->BeginPlay();
        ASSERT_TRUE(Player->HandOnlyRig);
        // Pose the right hand once with nothing gripped, so every bone has this frame's world transform.
        Wrist = FVector(40, 20, 120);
        WristRotation = FRotator(0, 0, 0).Quaternion();
        Player->SolveHandPose(1, FVector(0, 20, 140), FVector(20, 30, 120), Wrist, WristRotation, 0.f);
        Skeleton = &Player->RightArm->GetSkeletalMeshAsset()->GetRefSkeleton();
        HandBone = Skeleton->FindBoneIndex(FName("Hand_1"));
        // A capsule across the palm where a hand would hold it.
        Target.Valid = true;
        Target.Profile.Surface = ETalmoGripSurface::Capsule;
        Target.Profile.Axis = FVector(0, 1, 0);
        Target.Profile.Radius = 1.5f;
        Target.Transform = FTransform(WristRotation, Wrist + WristRotation.RotateVector(FVector(3.8 + 4, 0, -(1.5 + 2.1))));
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    // The context the closure search fills for a digit of the right hand.
    FFingerChainContext Context(int32 Digit)
    {
        FFingerChainContext C(Player->HandRig(1), *Skeleton, Target);
        C.Digit = Digit;
        for (int32 j = 0; j < 3; ++j) C.ChainBones[j] = Player->HandFingerBones[1][3 * Digit + j];
        C.BaseParent = Skeleton->GetParentIndex(C.ChainBones[0]);
        const TArray<FTransform>& Ref = Player->HandRefComponentPose[1];
        const FVector T2 = Ref[C.ChainBones[1]].GetLocation(), T3 = Ref[C.ChainBones[2]].GetLocation();
        C.RefTip = T3 + (T3 - T2) * 0.78;
        C.TipOffset = Ref[C.ChainBones[2]].InverseTransformPosition(C.RefTip);
        C.PalmNormal = FVector(0, 0, 1);
        return C;
    }
    // Joint j's rotation relative to its parent after a solve.
    FQuat LocalRotation(const FFingerChainContext& C, int32 j) const
    {
        const FQuat Parent = j == 0 ? Player->HandWorkPose[1][C.BaseParent].GetRotation() : C.JointTransforms[j - 1].GetRotation();
        return Parent.Inverse() * C.JointTransforms[j].GetRotation();
    }
    void Amounts(FFingerChainContext& C, float A0, float A1, float A2)
    {
        C.JointAmounts[0] = A0;
        C.JointAmounts[1] = A1;
        C.JointAmounts[2] = A2;
    }

    UWorld* World = nullptr;
    ATalmoPlayer* Player = nullptr;
    const FReferenceSkeleton* Skeleton = nullptr;
    int32 HandBone = INDEX_NONE;
    FVector Wrist;
    FQuat WristRotation;
    FTalmoGripTarget Target;
};
}  // namespace

TEST_F(FingerTest, ChainOpensAtZeroAndReachesTheFistAtOne)
{
    for (int32 Digit = 0; Digit < 5; ++Digit)
    {
        FFingerChainContext C = Context(Digit);
        Amounts(C, 0, 0, 0);
        SolveFingerChain(C, false);
        for (int32 j = 0; j < 3; ++j)
            EXPECT_LT(AngleBetween(LocalRotation(C, j), Player->HandRefLocalPose[1][C.ChainBones[j]].GetRotation()), 1e-6) << Digit << j;
        Amounts(C, 1, 1, 1);
        SolveFingerChain(C, false);
        // Joints beyond the thumb's base reach the fist.
        for (int32 j = Digit == 0 ? 1 : 0; j < 3; ++j)
            EXPECT_LT(AngleBetween(LocalRotation(C, j), Player->HandClosedRotations[1][C.ChainBones[j]]), 1e-6) << Digit << j;
    }
}

TEST_F(FingerTest, ThumbBaseOpposesBeforeItCloses)
{
    struct FCase
    {
        bool bTool;
        double Turn;  // rad at full opposition
    };
    for (const FCase Case : {FCase{false, 0.15}, FCase{true, 1.0}})
    {
        FFingerChainContext C = Context(0);
        C.bToolGrip = Case.bTool;
        const FQuat R0 = Player->HandRefLocalPose[1][C.ChainBones[0]].GetRotation();
        Amounts(C, 0.7f, 0, 0);
        SolveFingerChain(C, false);
        const FQuat Opp = LocalRotation(C, 0);
        EXPECT_NEAR(AngleBetween(Opp, R0), Case.Turn, 1e-5) << Case.bTool;
        Amounts(C, 0.35f, 0, 0);
        SolveFingerChain(C, false);
        EXPECT_LT(AngleBetween(LocalRotation(C, 0), FQuat::Slerp(R0, Opp, 0.5)), 1e-5) << "0.35 is half-way to opposition";
    }
}

TEST_F(FingerTest, PrecisionGripFollowsItsAuthoredPoseEvenInContact)
{
    Target.Profile.Type = ETalmoGripType::Precision;
    FFingerChainContext C = Context(1);
    C.bContactGrip = true;
    Amounts(C, 1, 1, 1);
    SolveFingerChain(C, false);
    const TArray<FQuat>& Pose = Player->HandPoseRotations[1][FName("PRECISION_GRIP")];
    for (int32 j = 0; j < 3; ++j) EXPECT_LT(AngleBetween(LocalRotation(C, j), Pose[C.ChainBones[j]]), 1e-6) << j;
}

TEST_F(FingerTest, ClearanceCountsTubesOnlyInContactGrips)
{
    // A sphere centred on the fingertip: the deepest sample is the tip itself, on the last, thinnest tube.
    struct FCase
    {
        int32 Digit;
        float TipRadius;
    };
    for (const FCase Case : {FCase{0, 0.72f}, FCase{4, 0.468f}})
    {
        Player->HandSkinBindings[1][Case.Digit].Reset();
        FFingerChainContext C = Context(Case.Digit);
        C.bContactGrip = true;
        Amounts(C, 0.2f, 0.2f, 0.2f);
        SolveFingerChain(C, false);
        const FVector Tip = C.JointTransforms[2].TransformPosition(C.TipOffset);
        Target.Profile.Surface = ETalmoGripSurface::Sphere;
        Target.Profile.Radius = 0.3f;
        Target.Transform = FTransform(Tip);
        EXPECT_NEAR(SolveFingerChain(C, false), -0.3f - Case.TipRadius, 1e-4) << Case.Digit;
        C.bContactGrip = false;
        EXPECT_EQ(SolveFingerChain(C, false), 1000.f) << "nothing is measured outside contact grips without skin";
        C.bContactGrip = true;
        C.bCraneJoystickHold = true;
        EXPECT_EQ(SolveFingerChain(C, false), 1000.f) << "the joystick hold counts skin samples only";
    }
}

TEST_F(FingerTest, SearchClosesOntoTheGripAndCachesItsResult)
{
    Player->FingerClearance[1] = 1000.f;
    Player->FitFingers(1, Target, 0.78f, Wrist, WristRotation, FVector(0, 0, 1), HandBone, false, false, false);
    EXPECT_TRUE(Player->FitCacheValid[1]);
    EXPECT_LT(Player->FingerClearance[1], 1000.f);
    // The fingers closed part of the way onto the handle and stopped at it.
    for (int32 d = 1; d < 5; ++d) EXPECT_GT(Player->FingerAmounts[1][d][0], 0.f) << d;
    const FTransform Work = Player->HandWorkPose[1][Player->HandFingerBones[1][3]];
    EXPECT_TRUE(Work.Equals(Player->RightArm->GetBoneTransformByName(FName("Finger_2_1"), EBoneSpaces::WorldSpace), 1e-6));

    // Unchanged placement: the next run starts from the stored amounts instead of searching.
    const float Marker[3] = {0.1f, 0.2f, 0.3f};
    for (int32 j = 0; j < 3; ++j) Player->FingerAmounts[1][0][j] = Marker[j];
    Player->FitFingers(1, Target, 0.78f, Wrist, WristRotation, FVector(0, 0, 1), HandBone, false, false, false);
    for (int32 j = 0; j < 3; ++j) EXPECT_EQ(Player->FingerAmounts[1][0][j], Marker[j]);

    // Closures count as the search reads them: past 0.78 the desktop demand is full, so closing on is still a hit,
    // while a change of 0.002 below that searches again.
    const auto Marked = [&] {
        return Player->FingerAmounts[1][0][0] == Marker[0] && Player->FingerAmounts[1][0][1] == Marker[1] &&
               Player->FingerAmounts[1][0][2] == Marker[2];
    };
    Player->FitFingers(1, Target, 0.95f, Wrist, WristRotation, FVector(0, 0, 1), HandBone, false, false, false);
    EXPECT_TRUE(Marked()) << "full demand either way";
    Player->FitFingers(1, Target, 0.70f, Wrist, WristRotation, FVector(0, 0, 1), HandBone, false, false, false);
    EXPECT_FALSE(Marked());
    for (int32 j = 0; j < 3; ++j) Player->FingerAmounts[1][0][j] = Marker[j];
    Player->FitFingers(1, Target, 0.702f, Wrist, WristRotation, FVector(0, 0, 1), HandBone, false, false, false);
    EXPECT_FALSE(Marked());
}

TEST_F(FingerTest, ClosureLimitsBeyondTheirRangeActAsTheNearestEnd)
{
    // Nothing to touch (the handle 2 m away): each joint closes to its limit, which is a share of the fist.
    struct FCase
    {
        float FingerMax, Thumb;   // FingerMax for all four fingers; ThumbMax x ThumbOpposition
        float Expected;           // the fingers' base joint amount at full closure
    };
    const FCase Cases[] = {{3.f, 4.f, 1.f}, {-1.f, -2.f, 0.f}, {0.5f, 0.25f, 0.5f}};
    FTalmoGripTarget Far = Target;
    Far.Transform.SetLocation(Far.Transform.GetLocation() + FVector(0, 0, 200));
    for (const FCase& C : Cases)
    {
        Far.Profile.FingerMax = FVector4(C.FingerMax, C.FingerMax, C.FingerMax, C.FingerMax);
        Far.Profile.ThumbMax = C.Thumb;
        Far.Profile.ThumbOpposition = 1.f;
        Player->FitCacheValid[1] = false;
        Player->FitFingers(1, Far, 1.f, Wrist, WristRotation, FVector(0, 0, 1), HandBone, false, false, false);
        for (int32 d = 1; d < 5; ++d) EXPECT_FLOAT_EQ(Player->FingerAmounts[1][d][0], C.Expected) << C.FingerMax << " " << d;
        for (int32 d = 0; d < 5; ++d)
            for (int32 j = 0; j < 3; ++j)
            {
                EXPECT_GE(Player->FingerAmounts[1][d][j], 0.f) << C.FingerMax << " " << d << j;
                EXPECT_LE(Player->FingerAmounts[1][d][j], 1.f) << C.FingerMax << " " << d << j;
            }
    }
}

TEST_F(FingerTest, ContactFingersSettleNearTheirPreferredWrap)
{
    // A thin steering-wheel rim through the palm: the index finger ends near (0.45, 0.75, 0.65).
    Target.Profile.Type = ETalmoGripType::SteeringWheel;
    Target.Profile.Surface = ETalmoGripSurface::Torus;
    Target.Profile.Axis = FVector(1, 0, 0);
    Target.Profile.RingRadius = 18.f;
    Target.Profile.Radius = 1.5f;
    const FVector RimPoint = Wrist + WristRotation.RotateVector(FVector(3.8 + 4, 0, -(1.5 + 2.1)));
    Target.Transform = FTransform(WristRotation, RimPoint - WristRotation.RotateVector(FVector(0, 0, -18)));
    Player->FitFingers(1, Target, 0.78f, Wrist, WristRotation, FVector(0, 0, 1), HandBone, true, false, false);
    const float* Index = Player->FingerAmounts[1][1];
    EXPECT_NEAR(Index[0], 0.45f, 0.176f);
    EXPECT_NEAR(Index[1], 0.75f, 0.2f);
    EXPECT_NEAR(Index[2], 0.65f, 0.18f);
    EXPECT_GE(Index[1], 0.32f);
    EXPECT_GE(Index[2], 0.25f);
}

namespace
{
// Every surface, and the grip kinds that change what a digit's evaluation does.
struct FChainCase
{
    ETalmoGripSurface Surface;
    ETalmoGripType Type;
    bool bContact, bTool, bCrane;
};
const FChainCase ChainCases[] = {
    {ETalmoGripSurface::Capsule, ETalmoGripType::Cylindrical, false, false, false},
    {ETalmoGripSurface::Capsule, ETalmoGripType::Cylindrical, true, true, false},
    {ETalmoGripSurface::Torus, ETalmoGripType::SteeringWheel, true, false, false},
    {ETalmoGripSurface::Sphere, ETalmoGripType::Pinch, false, false, false},
    {ETalmoGripSurface::Box, ETalmoGripType::Precision, true, true, false},
    {ETalmoGripSurface::Capsule, ETalmoGripType::Cylindrical, true, false, true},
};
}  // namespace

TEST_F(FingerTest, PreparedDigitMatchesTheSlotBySlotSolve)
{
    // A search prepares each digit once and varies only the amounts; every grip kind and amount must give
    // what the unprepared solve gives. Tolerance: 1e-4 cm, the prepared skinning only regroups the sums.
    using FCase = FChainCase;
    const auto& Cases = ChainCases;
    const float Amounts3[][3] = {{0, 0, 0}, {0.35f, 0.5f, 0.2f}, {0.7f, 0.7f, 0.7f}, {0.9f, 0.3f, 1.f}, {0.9f, 0.3f, 0.4f}};
    for (const FCase& Case : Cases)
    {
        Target.Profile.Surface = Case.Surface;
        Target.Profile.Type = Case.Type;
        for (int32 Digit = 0; Digit < 5; ++Digit)
        {
            FFingerChainContext Plain = Context(Digit), Ready = Context(Digit);
            for (FFingerChainContext* C : {&Plain, &Ready})
            {
                C->bContactGrip = Case.bContact;
                C->bToolGrip = Case.bTool;
                C->bCraneJoystickHold = Case.bCrane;
            }
            PrepareFingerChain(Ready);
            for (const auto& A : Amounts3)
            {
                Amounts(Plain, A[0], A[1], A[2]);
                Amounts(Ready, A[0], A[1], A[2]);
                const float Want = SolveFingerChain(Plain, false);
                const float Got = SolveFingerChain(Ready, false);
                EXPECT_NEAR(Got, Want, 1e-4) << int(Case.Surface) << " digit " << Digit << " a " << A[0];
                // The clearance is exactly the least of its parts.
                const float Parts = FMath::Min(Ready.FixedClearance, FMath::Min(MeasureFingerChainPart(Ready, 0, -FLT_MAX),
                                                                                 FMath::Min(MeasureFingerChainPart(Ready, 1, -FLT_MAX), MeasureFingerChainPart(Ready, 2, -FLT_MAX))));
                EXPECT_EQ(Parts, Got) << int(Case.Surface) << " digit " << Digit << " a " << A[0];
                for (int32 j = 0; j < 3; ++j) EXPECT_TRUE(Ready.JointTransforms[j].Equals(Plain.JointTransforms[j], 1e-9)) << j;
                // A measure told a floor stops below it, and above the clearance it gives the whole clearance.
                EXPECT_LT(MeasureFingerChain(Ready, Want + 0.01f), Want + 0.01f);
                EXPECT_NEAR(MeasureFingerChain(Ready, Want - 0.01f), Want, 1e-4);
            }
        }
    }
}

TEST_F(FingerTest, PreparedMeasureFindsTheNearestSampleWhereverTheSurfaceCuts)
{
    // A prepared measure passes over groups of samples that its bounds show cannot be nearest; a bound too small
    // drops the nearest sample. Surfaces centred on a digit's middle joint cut it at every pose of a lattice of
    // amounts, so the nearest sample moves from group to group; on a unit and on a stretched grip. Tolerance
    // as for the slot-by-slot solve (1e-4 cm): the next nearest sample lies hundredths of a centimetre away.
    const ETalmoGripSurface Surfaces[] = {ETalmoGripSurface::Capsule, ETalmoGripSurface::Sphere, ETalmoGripSurface::Torus, ETalmoGripSurface::Box};
    Target.Profile.Type = ETalmoGripType::Cylindrical;
    Target.Profile.RingRadius = 4.f;
    Target.Profile.BoxExtent = FVector(1, 3, 0.5);
    for (const FVector Scale : {FVector(1, 1, 1), FVector(0.5, 2, 1.5)})
        for (const ETalmoGripSurface Surface : Surfaces)
            for (int32 Digit = 0; Digit < 5; ++Digit)
            {
                Target.Profile.Surface = Surface;
                Target.Profile.Radius = Surface == ETalmoGripSurface::Torus ? 0.6f : 1.f;
                const int32 Middle = Player->HandFingerBones[1][3 * Digit + 1];
                Target.Transform = FTransform(FRotator(20, 40, 10).Quaternion(), Player->HandWorkPose[1][Middle].GetLocation(), Scale);
                FFingerChainContext Plain = Context(Digit), Ready = Context(Digit);
                for (FFingerChainContext* C : {&Plain, &Ready}) C->bContactGrip = true;
                PrepareFingerChain(Ready);
                for (const float A0 : {0.f, 0.3f, 0.6f, 1.f})
                    for (const float A1 : {0.f, 0.3f, 0.6f, 1.f})
                        for (const float A2 : {0.f, 0.5f, 1.f})
                        {
                            Amounts(Plain, A0, A1, A2);
                            Amounts(Ready, A0, A1, A2);
                            EXPECT_NEAR(SolveFingerChain(Ready, false), SolveFingerChain(Plain, false), 1e-4)
                                << "surface " << int(Surface) << " digit " << Digit << " scale " << Scale.Y << " a " << A0 << ", " << A1 << ", " << A2;
                        }
            }
}

TEST_F(FingerTest, ClearanceChangesNoMoreThanItsBound)
{
    // The search skips trials whose outcome the change bound already decides, so a bound that is too small
    // changes its results. Pairs of amounts near each other (where the bound is tightest) and far apart, on
    // every grip kind, on a grip of unit scale and on a stretched one, and on the thumb's two-stage base.
    const float Amounts3[][3] = {{0, 0, 0},       {0.02f, 0, 0},        {0, 0.03f, 0},   {0, 0, 0.05f},    {0.35f, 0.5f, 0.2f},
                                 {0.37f, 0.5f, 0.2f}, {0.69f, 0.7f, 0.7f}, {0.71f, 0.7f, 0.7f}, {0.9f, 0.3f, 1.f}, {1.f, 1.f, 1.f}};
    for (const FVector Scale : {FVector(1, 1, 1), FVector(0.5, 2, 1.5)})
        for (const FChainCase& Case : ChainCases)
        {
            Target.Profile.Surface = Case.Surface;
            Target.Profile.Type = Case.Type;
            Target.Transform.SetScale3D(Scale);
            for (int32 Digit = 0; Digit < 5; ++Digit)
            {
                FFingerChainContext C = Context(Digit);
                C.bContactGrip = Case.bContact;
                C.bToolGrip = Case.bTool;
                C.bCraneJoystickHold = Case.bCrane;
                PrepareFingerChain(C);
                float Clearance[std::size(Amounts3)], Distal[std::size(Amounts3)];
                for (size_t n = 0; n < std::size(Amounts3); ++n)
                {
                    Amounts(C, Amounts3[n][0], Amounts3[n][1], Amounts3[n][2]);
                    Clearance[n] = SolveFingerChain(C, false);
                    Distal[n] = MeasureFingerChainPart(C, 2, -FLT_MAX);
                }
                for (size_t a = 0; a < std::size(Amounts3); ++a)
                    for (size_t b = 0; b < std::size(Amounts3); ++b)
                    {
                        EXPECT_LE(std::abs(Clearance[a] - Clearance[b]), ClearanceChangeBound(C, Amounts3[a], Amounts3[b]))
                            << "surface " << int(Case.Surface) << " digit " << Digit << " scale " << Scale.X << " pair " << a << ", " << b;
                        EXPECT_LE(std::abs(Distal[a] - Distal[b]), DistalClearanceChangeBound(C, Amounts3[a], Amounts3[b]))
                            << "distal, surface " << int(Case.Surface) << " digit " << Digit << " scale " << Scale.X << " pair " << a << ", " << b;
                    }
            }
        }
}

// Pins what the finger closure search returns for a few fixed grips on the shipped hand-only rig: the joint
// amounts of every digit, the hand's least clearance and the finger bones' parent-relative rotations that a
// grip locks with. The search is discrete (sweep steps, bisection, grid lattices), so a change of its arithmetic
// that keeps it correct keeps these values up to rounding; a fault moves an amount by a whole step.
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Player/Player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace
{
// What one fit leaves behind for the right hand. Fit fills it, ExpectSame compares two of them,
// and the Cases table brace-initialises it, so the order of the members must stay in step with
// that table and with the row ExpectSame prints.
struct FFitResult
{
    // Indexed by digit, thumb first, then by joint from the base outwards. 0 is the open reference
    // pose and 1 full closure.
    float Amounts[5][3];
    // In centimetres, and negative when a digit's sample lies inside the grip surface: -0.91776
    // means the deepest one is about 9 mm in.
    float Clearance;
    // Rows run digit by digit with three joints each, so row 7 is digit 2, joint 1 (3 * 2 + 1).
    float Rotations[15][4];  // x, y, z, w of each finger bone relative to its parent
};

// One row of the table below, filled by position: a member added or moved here shifts every
// initialiser in Cases.
struct FGripCase
{
    const char* Name;
    ETalmoGripType Type;
    ETalmoGripSurface Surface;
    // Thickness of the handle or of the rim's tube, in centimetres. Target also uses it to place
    // the grip, so changing it moves the grip's centre as well as its surface.
    float Radius;
    // Handed to FitFingers as its last three arguments, in this order.
    bool bContact, bTool, bCrane;
    FFitResult Expected;
};

// Works on the right hand alone, which is index 1 in the player's per-hand arrays. SetUp poses
// that hand once, and each fit in a test then starts again from the saved pose.
class FingerResultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 100)));
        World->BeginPlay();
        // The expected numbers belong to the hand-only rig. A fatal failure here skips the test
        // body, while TearDown still runs and destroys the world.
        ASSERT_TRUE(Player->HandOnlyRig);
        // Closure 0 leaves the fingers open. The wrist point and rotation must be the ones Fit
        // passes on, or the search would measure the grip against bones posed for another wrist.
        Player->SolveHandPose(1, FVector(0, 20, 140), FVector(20, 30, 120), Wrist, WristRotation, 0.f);
        Skeleton = &Player->RightArm->GetSkeletalMeshAsset()->GetRefSkeleton();
        HandBone = Skeleton->FindBoneIndex(FName("Hand_1"));
        // A copy, taken before any fit has moved the fingers in the work pose.
        BonePass = Player->HandWorkPose[1];
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    // A handle across the palm where the hand would hold it, or a rim of that thickness through the same point.
    FTalmoGripTarget Target(const FGripCase& Case) const
    {
        FTalmoGripTarget T;
        T.Valid = true;
        T.Profile.Type = Case.Type;
        T.Profile.Surface = Case.Surface;
        T.Profile.Radius = Case.Radius;
        // In the wrist's frame the centre sits 7.8 cm forward and drops with the radius: 3.6 cm
        // down for a radius of 1.5, 4.9 cm for 2.8. The side facing the palm therefore stays 2.1
        // cm below the wrist point, whatever the thickness.
        const FVector GripPoint = Wrist + WristRotation.RotateVector(FVector(3.8 + 4, 0, -(Case.Radius + 2.1)));
        if (Case.Surface == ETalmoGripSurface::Torus)
        {
            T.Profile.Axis = FVector(1, 0, 0);
            // Subtracting the -18 offset puts the ring's centre 18 cm above the grip point in the
            // wrist's frame, at z 14.4 for a radius of 1.5. With its axis along x the ring's
            // lowest point then falls on the grip point, provided the profile's ring radius, left
            // at its default here, is 18 too.
            T.Transform = FTransform(WristRotation, GripPoint - WristRotation.RotateVector(FVector(0, 0, -18)));
        }
        else
        {
            T.Profile.Axis = FVector(0, 1, 0);
            T.Transform = FTransform(WristRotation, GripPoint);
        }
        return T;
    }

    FFitResult Fit(const FGripCase& Case, const FTalmoGripTarget& T)
    {
        // Every frame's fit starts from the pose solver's bone pass, not from the last fit's fingers.
        Player->HandWorkPose[1] = BonePass;
        // Back to the value that means nothing has been measured, so that the number read below
        // comes from this fit and not from the one before.
        Player->FingerClearance[1] = 1000.f;
        Player->FitFingers(1, T, 0.78f, Wrist, WristRotation, FVector(0, 0, 1), HandBone, Case.bContact, Case.bTool, Case.bCrane);
        FFitResult R{};
        for (int32 d = 0; d < 5; ++d)
            for (int32 j = 0; j < 3; ++j) R.Amounts[d][j] = Player->FingerAmounts[1][d][j];
        R.Clearance = Player->FingerClearance[1];
        const TArray<FTransform>& Work = Player->HandWorkPose[1];
        for (int32 i = 0; i < 15; ++i)
        {
            const int32 Bone = Player->HandFingerBones[1][i];
            // Taking the parent's rotation out leaves only the joint's own bend, so the turn of
            // the wrist and of the joints before it does not enter the table directly.
            const FQuat Q = (Work[Skeleton->GetParentIndex(Bone)].GetRotation().Inverse() * Work[Bone].GetRotation()).GetNormalized();
            // A quaternion and its negation are the same rotation, so the one with W not below 0
            // is kept: (0, -0.6, 0, -0.8) becomes (0, 0.6, 0, 0.8). Without this, equal poses
            // could differ in every component. A case with W close to 0 could still flip between
            // runs; the smallest W in the table is about 0.63.
            const FQuat P = Q.W < 0 ? FQuat(-Q.X, -Q.Y, -Q.Z, -Q.W) : Q;
            R.Rotations[i][0] = float(P.X);
            R.Rotations[i][1] = float(P.Y);
            R.Rotations[i][2] = float(P.Z);
            R.Rotations[i][3] = float(P.W);
        }
        return R;
    }

    // Tolerances: amounts 2e-4 (a bisection that ends one halving elsewhere moves by at least 3e-4 of a full
    // closure), clearance 1e-3 cm, rotation components 1e-4 (well under a tenth of a degree).
    static void ExpectSame(const char* Name, const FFitResult& Want, const FFitResult& Got)
    {
        // The comparisons ask for a difference within the tolerance, so a NaN makes them false and
        // counts as a change.
        bool bSame = std::abs(Want.Clearance - Got.Clearance) <= 1e-3f;
        for (int32 d = 0; d < 5; ++d)
            for (int32 j = 0; j < 3; ++j) bSame = bSame && std::abs(Want.Amounts[d][j] - Got.Amounts[d][j]) <= 2e-4f;
        for (int32 i = 0; i < 15; ++i)
            for (int32 k = 0; k < 4; ++k) bSame = bSame && std::abs(Want.Rotations[i][k] - Got.Rotations[i][k]) <= 1e-4f;
        if (bSame) return;
        // Printed as a table row, so a deliberate change of the results can be pasted back.
        std::string Row = "{{";
        // Each piece is formatted separately and appended. The longest, four signed rotation
        // components with their separator, takes about 50 characters; snprintf would cut a longer
        // one short.
        char Buf[96];
        for (int32 d = 0; d < 5; ++d)
        {
            std::snprintf(Buf, sizeof Buf, "{%.6ff, %.6ff, %.6ff}%s", Got.Amounts[d][0], Got.Amounts[d][1], Got.Amounts[d][2], d < 4 ? ", " : "");
            Row += Buf;
        }
        std::snprintf(Buf, sizeof Buf, "}, %.5ff, {", Got.Clearance);
        Row += Buf;
        for (int32 i = 0; i < 15; ++i)
        {
            std::snprintf(Buf, sizeof Buf, "{%.6ff, %.6ff, %.6ff, %.6ff}%s", Got.Rotations[i][0], Got.Rotations[i][1], Got.Rotations[i][2],
                          Got.Rotations[i][3], i < 14 ? ", " : "");
            Row += Buf;
        }
        // The row is the Expected initialiser alone: the name, types, radius and flags before it,
        // and the case's own closing brace, are not printed.
        Row += "}}";
        // Not fatal, so the loop goes on and one run prints a row for every case that changed.
        ADD_FAILURE() << Name << " changed:\n" << Row;
    }

    UWorld* World = nullptr;
    ATalmoPlayer* Player = nullptr;
    const FReferenceSkeleton* Skeleton = nullptr;
    int32 HandBone = INDEX_NONE;
    TArray<FTransform> BonePass;
    FVector Wrist{40, 20, 120};
    FQuat WristRotation = FRotator(10, 20, 5).Quaternion();
};

// Only the plain handle is fitted without contact. The two rims differ in radius alone, which
// shows in the index finger: its base joint stops at 0.485 on the thin rim and at 0.355 on the
// thick one.
const FGripCase Cases[] = {
    {"plain handle", ETalmoGripType::Cylindrical, ETalmoGripSurface::Capsule, 1.5f, false, false, false,
     {{{0.700000f, 0.310000f, 1.000000f}, {1.000000f, 0.865234f, 0.002279f}, {1.000000f, 0.955404f, 0.000977f}, {1.000000f, 0.891602f, 0.007487f}, {0.971680f, 0.416667f, 0.932617f}}, -0.91776f, {{-0.047969f, -0.057563f, 0.000000f, 0.997189f}, {0.059442f, 0.059443f, 0.000000f, 0.996460f}, {0.200266f, 0.240319f, -0.000000f, 0.949811f}, {0.074745f, 0.583013f, -0.000000f, 0.809017f}, {-0.030793f, 0.615859f, 0.000000f, 0.787255f}, {-0.000115f, 0.001148f, -0.000000f, 0.999999f}, {-0.013666f, 0.587626f, -0.000000f, 0.809017f}, {-0.098132f, 0.662391f, 0.000000f, 0.742704f}, {-0.000073f, 0.000489f, 0.000000f, 1.000000f}, {-0.124218f, 0.574510f, 0.000000f, 0.809017f}, {-0.147595f, 0.614978f, -0.000000f, 0.774608f}, {-0.000451f, 0.003762f, 0.000000f, 0.999993f}, {-0.250114f, 0.515861f, -0.000000f, 0.819348f}, {-0.140669f, 0.281337f, 0.000000f, 0.949243f}, {-0.079021f, 0.447785f, 0.000000f, 0.890643f}}}},
    {"tool handle", ETalmoGripType::Cylindrical, ETalmoGripSurface::Capsule, 1.5f, true, true, false,
     {{{0.000326f, 1.000000f, 1.000000f}, {0.450000f, 0.750000f, 0.650000f}, {0.485000f, 0.790000f, 0.650000f}, {0.350000f, 0.830000f, 0.650000f}, {0.190000f, 0.790000f, 0.650000f}}, -0.91776f, {{0.000149f, 0.000179f, 0.000000f, 1.000000f}, {-0.422038f, -0.527547f, 0.000000f, 0.737277f}, {-0.422038f, -0.527547f, 0.000000f, 0.737277f}, {0.000000f, 0.400749f, -0.000000f, 0.916188f}, {0.000000f, 0.659346f, -0.000000f, 0.751840f}, {-0.000000f, 0.438371f, -0.000000f, 0.898794f}, {-0.005889f, 0.429880f, 0.000000f, 0.902867f}, {-0.013223f, 0.687594f, -0.000000f, 0.725975f}, {-0.008429f, 0.438290f, 0.000000f, 0.898794f}, {-0.049804f, 0.311276f, 0.000000f, 0.949014f}, {-0.112976f, 0.706102f, 0.000000f, 0.699040f}, {-0.069258f, 0.432865f, 0.000000f, 0.898794f}, {-0.057492f, 0.163399f, -0.000000f, 0.984883f}, {-0.233581f, 0.646839f, 0.000000f, 0.725975f}, {-0.148890f, 0.412312f, 0.000000f, 0.898794f}}}},
    {"precision tool", ETalmoGripType::Precision, ETalmoGripSurface::Capsule, 1.2f, true, true, false,
     {{{0.000977f, 0.041016f, 1.000000f}, {1.000000f, 1.000000f, 1.000000f}, {1.000000f, 1.000000f, 1.000000f}, {1.000000f, 1.000000f, 1.000000f}, {1.000000f, 1.000000f, 1.000000f}}, -0.87472f, {{0.000056f, 0.000121f, 0.000432f, 1.000000f}, {0.005978f, 0.005978f, -0.000000f, 0.999964f}, {0.136153f, 0.163383f, -0.000000f, 0.977122f}, {0.054967f, 0.428742f, 0.000000f, 0.901753f}, {-0.024106f, 0.482117f, 0.000000f, 0.875775f}, {-0.027746f, 0.277463f, 0.000000f, 0.960336f}, {-0.006138f, 0.263953f, 0.000000f, 0.964516f}, {-0.037404f, 0.252477f, 0.000000f, 0.966880f}, {-0.014860f, 0.099067f, -0.000000f, 0.994970f}, {-0.013800f, 0.063824f, 0.000000f, 0.997866f}, {-0.006145f, 0.025605f, 0.000000f, 0.999653f}, {0.000000f, -0.000000f, 0.000000f, 1.000000f}, {-0.039734f, 0.081951f, -0.000000f, 0.995844f}, {-0.022336f, 0.044672f, 0.000000f, 0.998752f}, {-0.000044f, 0.000250f, -0.000000f, 1.000000f}}}},
    {"thin rim", ETalmoGripType::SteeringWheel, ETalmoGripSurface::Torus, 1.5f, true, false, false,
     {{{1.000000f, 1.000000f, 1.000000f}, {0.485000f, 0.750000f, 0.650000f}, {0.485000f, 0.790000f, 0.650000f}, {0.350000f, 0.830000f, 0.650000f}, {0.120000f, 0.750000f, 0.650000f}}, -1.65336f, {{-0.006644f, 0.093945f, 0.348776f, 0.932462f}, {-0.422038f, -0.527547f, -0.000000f, 0.737277f}, {-0.422038f, -0.527547f, -0.000000f, 0.737277f}, {-0.000000f, 0.429920f, -0.000000f, 0.902867f}, {0.000000f, 0.659346f, -0.000000f, 0.751840f}, {-0.000000f, 0.438371f, -0.000000f, 0.898794f}, {-0.005889f, 0.429880f, 0.000000f, 0.902867f}, {-0.013223f, 0.687594f, -0.000000f, 0.725975f}, {-0.008429f, 0.438290f, 0.000000f, 0.898794f}, {-0.049804f, 0.311276f, 0.000000f, 0.949014f}, {-0.112976f, 0.706102f, 0.000000f, 0.699040f}, {-0.069258f, 0.432865f, 0.000000f, 0.898794f}, {-0.036422f, 0.103514f, 0.000000f, 0.993961f}, {-0.223943f, 0.620150f, 0.000000f, 0.751840f}, {-0.148890f, 0.412312f, -0.000000f, 0.898794f}}}},
    {"thick rim", ETalmoGripType::SteeringWheel, ETalmoGripSurface::Torus, 2.8f, true, false, false,
     {{{0.003906f, 0.027344f, 1.000000f}, {0.355000f, 0.580000f, 0.495000f}, {0.425000f, 0.620000f, 0.495000f}, {0.155000f, 0.500000f, 0.450000f}, {0.050000f, 0.500000f, 0.450000f}}, -2.68642f, {{-0.000268f, -0.000322f, 0.000000f, 1.000000f}, {0.005249f, 0.005249f, 0.000000f, 0.999972f}, {0.200266f, 0.240319f, -0.000000f, 0.949811f}, {0.000000f, 0.319580f, -0.000000f, 0.947559f}, {-0.000000f, 0.528438f, -0.000000f, 0.848972f}, {0.000000f, 0.338738f, 0.000000f, 0.940881f}, {-0.005200f, 0.379622f, -0.000000f, 0.925127f}, {-0.010780f, 0.560535f, 0.000000f, 0.828060f}, {-0.006513f, 0.338675f, 0.000000f, 0.940881f}, {-0.022363f, 0.139771f, 0.000000f, 0.989931f}, {-0.072952f, 0.455949f, -0.000000f, 0.887011f}, {-0.048822f, 0.305136f, 0.000000f, 0.951057f}, {-0.015201f, 0.043203f, 0.000000f, 0.998951f}, {-0.156830f, 0.434299f, 0.000000f, 0.887011f}, {-0.104956f, 0.290647f, 0.000000f, 0.951057f}}}},
    {"crane joystick", ETalmoGripType::Cylindrical, ETalmoGripSurface::Capsule, 1.8f, true, false, true,
     {{{1.000000f, 1.000000f, 1.000000f}, {0.450000f, 0.710000f, 0.605000f}, {0.520000f, 0.790000f, 0.605000f}, {0.350000f, 0.830000f, 0.605000f}, {0.260000f, 0.790000f, 0.650000f}}, -0.93508f, {{-0.466546f, -0.582161f, 0.220621f, 0.628291f}, {0.099263f, 0.099263f, 0.000000f, 0.990098f}, {0.075959f, 0.091150f, 0.000000f, 0.992936f}, {0.000000f, 0.400749f, -0.000000f, 0.916188f}, {0.000000f, 0.629998f, -0.000000f, 0.776596f}, {0.000000f, 0.409923f, 0.000000f, 0.912120f}, {-0.006282f, 0.458607f, 0.000000f, 0.888617f}, {-0.013223f, 0.687594f, 0.000000f, 0.725975f}, {-0.007882f, 0.409847f, -0.000000f, 0.912120f}, {-0.049804f, 0.311276f, 0.000000f, 0.949014f}, {-0.112976f, 0.706102f, 0.000000f, 0.699040f}, {-0.064764f, 0.404775f, -0.000000f, 0.912120f}, {-0.078327f, 0.222612f, -0.000000f, 0.971755f}, {-0.233581f, 0.646839f, 0.000000f, 0.725975f}, {-0.148890f, 0.412312f, -0.000000f, 0.898794f}}}},
};
}  // namespace

TEST_F(FingerResultsTest, SearchKeepsItsResultsOnFixedGrips)
{
    for (const FGripCase& Case : Cases)
    {
        // Forces a full search, so that amounts stored by the previous case cannot answer for this
        // one.
        Player->FitCacheValid[1] = false;
        ExpectSame(Case.Name, Case.Expected, Fit(Case, Target(Case)));
    }
}

TEST_F(FingerResultsTest, CacheHitReproducesTheMiss)
{
    // A hit repeats only the contact grid and the final poses from the stored amounts: same result as the miss.
    for (const FGripCase& Case : Cases)
    {
        Player->FitCacheValid[1] = false;
        // Built once and shared by all the fits of the case, because a hit needs an unchanged
        // placement.
        const FTalmoGripTarget T = Target(Case);
        const FFitResult Miss = Fit(Case, T);
        const int32 Runs = 3;
        // Each repeat is compared with the first search and not with the table, so this test
        // checks the cache even when the pinned values have moved. Several repeats would also show
        // a result that drifts from hit to hit.
        for (int32 n = 0; n < Runs; ++n) ExpectSame(Case.Name, Miss, Fit(Case, T));
    }
}

// Conventions of the math types, pinned with worked numbers the game relies on (grip placement,
// rotations of vehicles and hands): Z up, X forward, Y right, degrees, yaw turns +X toward +Y.
#include "Engine/Core/Math.h"

#include <gtest/gtest.h>

namespace
{
// Quaternions q and -q are one rotation; compare up to sign.
void ExpectQuat(const FQuat& Q, double X, double Y, double Z, double W, double Tol = 1e-9)
{
    EXPECT_TRUE(Q.Equals(FQuat(X, Y, Z, W), Tol)) << "got (" << Q.X << ", " << Q.Y << ", " << Q.Z << ", " << Q.W << ")";
}
}  // namespace

TEST(Math, RotatorAxesFollowTheEngineConventions)
{
    struct FCase
    {
        FRotator Rot;
        FVector In, Out;
    };
    const FCase Cases[] = {
        {{0, 90, 0}, {1, 0, 0}, {0, 1, 0}},    // yaw turns forward toward right
        {{90, 0, 0}, {1, 0, 0}, {0, 0, 1}},    // pitch raises forward toward up
        {{90, 0, 0}, {0, 0, 1}, {-1, 0, 0}},
        {{0, 0, 90}, {0, 1, 0}, {0, 0, -1}},   // roll lowers right toward down
        {{0, 0, 90}, {0, 0, 1}, {0, 1, 0}},
        {{0, 180, 0}, {1, 2, 3}, {-1, -2, 3}},
    };
    for (const FCase& C : Cases)
    {
        const FVector Got = C.Rot.RotateVector(C.In);
        EXPECT_TRUE(Got.Equals(C.Out, 1e-9)) << C.Rot.ToString() << " on " << C.In.ToString() << " gave " << Got.ToString();
        EXPECT_TRUE(C.Rot.UnrotateVector(Got).Equals(C.In, 1e-9));
    }
    EXPECT_TRUE(FRotator(30, 40, 0).Vector().Equals(FRotator(30, 40, 0).RotateVector(FVector(1, 0, 0)), 1e-12));
}

TEST(Math, GripPlacementWorkedNumbers)
{
    // A hand offset of (0, 3.8, 3.6) with the hand turned by yaw -90 in the frame of a rotated mesh.
    const FQuat HandLocal = FRotator(0, -90, 0).Quaternion();
    const FVector Offset(0, 3.8, 3.6);

    const FQuat MeshPitch = FRotator(90, 0, 0).Quaternion();
    ExpectQuat(MeshPitch * HandLocal, 0.5, -0.5, -0.5, 0.5);
    EXPECT_TRUE(MeshPitch.RotateVector(Offset).Equals(FVector(-3.6, 3.8, 0), 1e-9));
    // The product in the other order is another rotation.
    EXPECT_FALSE((HandLocal * MeshPitch).Equals(MeshPitch * HandLocal, 1e-3));

    const FQuat MeshYaw = FRotator(0, 90, 0).Quaternion();
    EXPECT_TRUE((MeshYaw * HandLocal).IsIdentity(1e-12));
    EXPECT_TRUE(MeshYaw.RotateVector(Offset).Equals(FVector(-3.8, 0, 3.6), 1e-9));

    const FRotator R = HandLocal.Rotator();
    EXPECT_NEAR(R.Pitch, 0, 1e-9);
    EXPECT_NEAR(R.Yaw, -90, 1e-9);
    EXPECT_NEAR(R.Roll, 0, 1e-9);
}

TEST(Math, RotatorQuaternionRoundTrip)
{
    const FRotator Cases[] = {{10, 20, 30}, {-45, 170, -80}, {89, -179, 5}, {0, 0, 0}, {-30, 270, 0}};
    for (const FRotator& In : Cases)
    {
        const FRotator Out = In.Quaternion().Rotator();
        EXPECT_TRUE(Out.Equals(In, 1e-6)) << In.ToString() << " -> " << Out.ToString();
        // The matrix built from the axes describes the same rotation.
        EXPECT_TRUE(FRotationMatrix(In).ToQuat().Equals(In.Quaternion(), 1e-9));
        EXPECT_TRUE(FRotationMatrix(In).Rotator().Equals(In, 1e-6));
    }
    // At the pitch singularity the orientation survives even where the angles are not unique.
    const FQuat Up = FRotator(90, 30, 0).Quaternion();
    EXPECT_TRUE(Up.Rotator().Quaternion().Equals(Up, 1e-6));
}

TEST(Math, TransformCompositionAppliesChildThenParent)
{
    const FTransform Child(FRotator(0, 90, 0), FVector(10, 0, 0));
    const FTransform Parent(FRotator(0, 90, 0), FVector(0, 0, 100), FVector(2, 2, 2));
    const FTransform World = Child * Parent;
    const FVector P(1, 0, 0);
    EXPECT_TRUE(World.TransformPosition(P).Equals(Parent.TransformPosition(Child.TransformPosition(P)), 1e-9));
    EXPECT_TRUE(World.TransformPosition(P).Equals(FVector(-2, 20, 100), 1e-9)) << World.TransformPosition(P).ToString();
    // Relative transform inverts the composition.
    EXPECT_TRUE(World.GetRelativeTransform(Parent).Equals(Child, 1e-9));
    EXPECT_TRUE(World.InverseTransformPosition(World.TransformPosition(FVector(3, -4, 5))).Equals(FVector(3, -4, 5), 1e-9));
}

TEST(Math, InverseTreatsZeroScaleAsZero)
{
    const FTransform T(FRotator(0, 0, 0), FVector(5, 0, 0), FVector(0, 2, 1));
    const FTransform Inv = T.Inverse();
    EXPECT_EQ(Inv.GetScale3D().X, 0.0);
    EXPECT_DOUBLE_EQ(Inv.GetScale3D().Y, 0.5);
    EXPECT_TRUE(std::isfinite(Inv.GetLocation().X));
}

TEST(Math, AngleHelpers)
{
    struct FCase
    {
        double From, To, Delta;
    };
    const FCase Deltas[] = {{0, 90, 90}, {170, -170, 20}, {-170, 170, -20}, {0, 540, 180}, {10, 10, 0}};
    for (const FCase& C : Deltas) EXPECT_NEAR(FMath::FindDeltaAngleDegrees(C.From, C.To), C.Delta, 1e-9) << C.From << " -> " << C.To;
    EXPECT_NEAR(FMath::UnwindDegrees(370), 10, 1e-9);
    EXPECT_NEAR(FMath::UnwindDegrees(-190), 170, 1e-9);
    EXPECT_NEAR(FMath::UnwindDegrees(180), 180, 1e-9);
    EXPECT_NEAR(FMath::ClampAngle(100, -85, 85), 85, 1e-9);
    EXPECT_NEAR(FMath::ClampAngle(-100, -85, 85), -85, 1e-9);
    EXPECT_NEAR(FMath::ClampAngle(350, -85, 85), -10, 1e-9);
    // Interp-to moves a fraction of the gap; a speed of 0 jumps.
    EXPECT_NEAR(FMath::FInterpTo(0, 10, 0.1, 5), 5, 1e-9);
    EXPECT_NEAR(FMath::FInterpTo(0, 10, 1, 5), 10, 1e-9);
    EXPECT_NEAR(FMath::FInterpTo(0, 10, 0.1, 0), 10, 1e-9);
    EXPECT_NEAR(FMath::FInterpConstantTo(0, 10, 0.1, 20), 2, 1e-9);
}

// The ways of moving a value toward a target differ where it shows: inside the snap band, on a step that
// reaches the target, with a speed of 0 or less. Each is exact, in float for float values.
TEST(Math, ApproachVariantsKeepTheirOwnResults)
{
    const float A = -365.6357421875f, B = 347.4337463378906f;   // in float, A + (B - A) rounds off B
    ASSERT_NE(A + (B - A), B);
    const float NearOne = 1.00005f;                              // (NearOne - 1)² is inside the snap band
    struct FCase
    {
        const char* What;
        float Result, Expected;
    };
    const FCase Cases[] = {
        {"ease: the share dt x speed of the gap", FMath::FInterpTo(0.f, 10.f, 0.1f, 5.f), 5.f},
        {"ease: at most the whole gap", FMath::FInterpTo(0.f, 10.f, 1.f, 5.f), 10.f},
        {"ease: speed 0 jumps to the target", FMath::FInterpTo(0.f, 10.f, 0.1f, 0.f), 10.f},
        {"ease: snaps inside the band", FMath::FInterpTo(1.f, NearOne, 0.01f, 1.f), NearOne},
        {"constant: at most speed x dt", FMath::FInterpConstantTo(0.f, 10.f, 0.1f, 20.f), 2.f},
        {"constant: a reaching step is the float sum", FMath::FInterpConstantTo(A, B, 1.f, 1000.f), A + (B - A)},
        {"constant: snaps inside the band", FMath::FInterpConstantTo(1.f, NearOne, 0.1f, 0.f), NearOne},
        {"constant: a negative speed holds", FMath::FInterpConstantTo(0.f, 10.f, 0.1f, -20.f), 0.f},
        {"step: a reaching step lands on the target", FMath::FStepTo(A, B, 1000.f), B},
        {"step: otherwise by the step", FMath::FStepTo(0.f, -10.f, 2.f), -2.f},
        {"step: snaps inside the band", FMath::FStepTo(1.f, NearOne, 0.f), NearOne},
        {"step without snap: stays inside the band", FMath::FStepToWithoutSnap(1.f, NearOne, 1.f), 1.f},
        {"step without snap: otherwise at most the step", FMath::FStepToWithoutSnap(0.f, -10.f, 2.f), -2.f},
        {"step without snap: a reaching step is the float sum", FMath::FStepToWithoutSnap(A, B, 1000.f), A + (B - A)},
    };
    for (const FCase& C : Cases) EXPECT_EQ(C.Result, C.Expected) << C.What;
}

TEST(Math, DirectionsToRotationsAndFrames)
{
    EXPECT_TRUE(FVector(0, 1, 0).Rotation().Equals(FRotator(0, 90, 0), 1e-9));
    EXPECT_TRUE(FVector(1, 0, 1).Rotation().Equals(FRotator(45, 0, 0), 1e-9));
    const FRotationMatrix M = FRotationMatrix::MakeFromXZ(FVector(0, 1, 0), FVector(0, 0, 1));
    EXPECT_TRUE(M.Rotator().Equals(FRotator(0, 90, 0), 1e-9));
    EXPECT_TRUE(FRotationMatrix::MakeFromX(FVector(0, 0, 1)).AxisX.Equals(FVector(0, 0, 1), 1e-9));
    const FQuat Between = FQuat::FindBetweenNormals(FVector(1, 0, 0), FVector(0, 1, 0));
    EXPECT_TRUE(Between.RotateVector(FVector(1, 0, 0)).Equals(FVector(0, 1, 0), 1e-9));
    const FQuat Opposite = FQuat::FindBetweenNormals(FVector(1, 0, 0), FVector(-1, 0, 0));
    EXPECT_TRUE(Opposite.RotateVector(FVector(1, 0, 0)).Equals(FVector(-1, 0, 0), 1e-9));
}

// Grip profile defaults and reflection, surface distances per shape, and the wrist placement on a grip.
#include "Engine/Object/Class.h"
#include "Talmorune/Hands/GripGeometry.h"

#include <gtest/gtest.h>

namespace
{
// Checks the grip geometry against distances and wrist positions worked out by hand from the
// default profile. The distance tests take a default profile, through this helper or directly,
// change the surface or a few fields, and compare signed distances from the surface, negative
// inside it. The placement tests pass a profile and a mesh transform and compare the wrist's
// location, rotation and scale. The last test ties the prepared surface and its keys back to the
// plain distance function. No state passes between tests, as each builds its own profiles.
FTalmoGripProfile WithSurface(ETalmoGripSurface Surface)
{
    FTalmoGripProfile P;
    P.Surface = Surface;
    return P;
}
}  // namespace

// Pins the defaults that the tables further down rely on. Radius 1.5, HalfLength 6, RingRadius 18
// and BoxExtent (4, 2, 1) enter the expected distances, and the -90 yaw and the radius enter the
// wrist positions, so changing one here means reworking those numbers too.
TEST(GripProfile, DefaultsDescribeACapsuleAlongX)
{
    const FTalmoGripProfile P;
    EXPECT_EQ(P.Type, ETalmoGripType::Cylindrical);
    EXPECT_EQ(P.Surface, ETalmoGripSurface::Capsule);
    EXPECT_EQ(P.Center, FVector(0, 0, 0));
    EXPECT_EQ(P.GripPointOffset, FVector(0, 0, 0));
    EXPECT_EQ(P.Axis, FVector(1, 0, 0));
    EXPECT_EQ(P.PalmRotation, FRotator(0, -90, 0));
    EXPECT_EQ(P.LeftOffset, FVector(0, 0, 0));
    EXPECT_EQ(P.RightOffset, FVector(0, 0, 0));
    EXPECT_EQ(P.Radius, 1.5f);
    EXPECT_EQ(P.HalfLength, 6.f);
    EXPECT_EQ(P.RingRadius, 18.f);
    EXPECT_EQ(P.BoxExtent, FVector(4, 2, 1));
    EXPECT_EQ(P.ThumbOpposition, 1.f);
    EXPECT_EQ(P.ThumbMax, 1.f);
    EXPECT_EQ(P.FingerMax, FVector4(1, 1, 1, 1));
}

TEST(GripProfile, ReflectedUnderItsScriptNames)
{
    UScriptStruct* S = UScriptStruct::FindByPath("/Script/Talmorune.TalmoGripProfile");
    ASSERT_NE(S, nullptr);
    // The order matters, because the loop compares each name with the property at the same index.
    // A new, renamed or moved field in the struct has to be matched here and in the count of 15.
    const char* Names[] = {"Type", "Surface", "Center", "GripPointOffset", "Axis", "PalmRotation", "LeftOffset",
                           "RightOffset", "Radius", "HalfLength", "RingRadius", "BoxExtent", "ThumbOpposition",
                           "ThumbMax", "FingerMax"};
    const TArray<FProperty*>& Props = S->GetAllProperties();
    // Asserts rather than expects, so a shorter property list ends the test before the loop
    // indexes past its end.
    ASSERT_EQ(Props.Num(), 15);
    for (int32 i = 0; i < 15; ++i)
    {
        EXPECT_EQ(Props[i]->Name, FName(Names[i]));
        // The two flags are tested in separate calls because HasAnyFlags with a combined mask
        // would pass when just one of them is set.
        EXPECT_TRUE(Props[i]->HasAnyFlags(CPF_EditAnywhere) && Props[i]->HasAnyFlags(CPF_BlueprintReadWrite));
    }
    EXPECT_EQ(Props[0]->Kind, EPropertyKind::Enum);
    EXPECT_EQ(Props[0]->Enum, UEnum::FindByPath("/Script/Talmorune.ETalmoGripType"));
    EXPECT_EQ(Props[1]->Enum, UEnum::FindByPath("/Script/Talmorune.ETalmoGripSurface"));

    UEnum* Type = UEnum::FindByPath("/Script/Talmorune.ETalmoGripType");
    ASSERT_NE(Type, nullptr);
    EXPECT_EQ(Type->NumEnums(), 8);
    EXPECT_EQ(Type->GetValueByName(FName("ETalmoGripType::SteeringWheel")), 6);
    EXPECT_EQ(Type->GetValueByName(FName("ETalmoGripType::Lever")), 7);
    UEnum* Surface = UEnum::FindByPath("/Script/Talmorune.ETalmoGripSurface");
    ASSERT_NE(Surface, nullptr);
    EXPECT_EQ(Surface->NumEnums(), 4);
    EXPECT_EQ(Surface->GetValueByName(FName("ETalmoGripSurface::Torus")), 3);
}

// Each row measures one point against a default profile centred on the origin. The first capsule
// row is 5 cm off the X axis less the radius of 1.5, giving 3.5. The torus row at (2, 18, 0) lies
// 2 cm from the ring's centre line, giving 2 - 1.5 = 0.5.
TEST(GripSurfaceDistance, SignedDistancePerSurface)
{
    struct FCase
    {
        ETalmoGripSurface Surface;
        FVector Point;
        float Distance;
    };
    const FCase Cases[] = {
        {ETalmoGripSurface::Capsule, {0, 0, 5}, 3.5f},
        {ETalmoGripSurface::Capsule, {10, 0, 0}, 2.5f},   // beyond the segment's end at (6, 0, 0)
        {ETalmoGripSurface::Capsule, {6, 0, 1.5}, 0.f},
        {ETalmoGripSurface::Capsule, {0, 0, 0}, -1.5f},
        {ETalmoGripSurface::Sphere, {3, 4, 0}, 3.5f},
        {ETalmoGripSurface::Torus, {0, 0, 0}, 16.5f},     // ring radius less tube radius
        {ETalmoGripSurface::Torus, {0, 18, 0}, -1.5f},    // on the ring's centre line
        {ETalmoGripSurface::Torus, {2, 18, 0}, 0.5f},
        {ETalmoGripSurface::Box, {0, 5, 0}, 1.f},         // the 4 cm half extent lies along Y under yaw -90
        {ETalmoGripSurface::Box, {3, 0, 0}, 1.f},
        {ETalmoGripSurface::Box, {0, 0, 0}, -1.f},        // nearest face 1 cm away
        {ETalmoGripSurface::Box, {0, 6, 3}, static_cast<float>(FMath::Sqrt(8.0))},  // off an edge
    };
    for (const FCase& C : Cases)
    {
        EXPECT_NEAR(GripSurfaceDistance(WithSurface(C.Surface), C.Point), C.Distance, 1e-5)
            << "surface " << int(C.Surface) << " at " << C.Point.ToString();
    }
}

// The changed fields all shape the other surfaces, so a box distance must come out identical, not
// just close. The points cover a face, the inside and a spot beyond two faces at once.
TEST(GripSurfaceDistance, BoxIgnoresRadiusAndTheAxisFields)
{
    FTalmoGripProfile Plain = WithSurface(ETalmoGripSurface::Box);
    FTalmoGripProfile Odd = Plain;
    Odd.Radius = 7.f;
    Odd.Axis = FVector(0, 3, 1);
    Odd.HalfLength = 0.5f;
    Odd.RingRadius = 40.f;
    for (const FVector& X : {FVector(0, 5, 0), FVector(1, 1, 0.2), FVector(-7, 2, 9)})
    {
        EXPECT_EQ(GripSurfaceDistance(Plain, X), GripSurfaceDistance(Odd, X)) << X.ToString();
    }
}

// Unit and Long differ only in axis length, 1 against 2, so a projection onto an axis that was not
// normalised would separate their distances. The zero axis must also give finite results: at (0,
// 0, 10) the capsule expects 10 - 1.5 = 8.5 and the torus |10 - 18| - 1.5 = 6.5.
TEST(GripSurfaceDistance, AxisLengthDoesNotMatterAndNoAxisMakesRoundShapes)
{
    FTalmoGripProfile Unit;
    Unit.Axis = FVector(0, 0, 1);
    FTalmoGripProfile Long = Unit;
    Long.Axis = FVector(0, 0, 2);
    FTalmoGripProfile None = Unit;
    None.Axis = FVector(0, 0, 0);
    const FVector Points[] = {{0, 0, 10}, {3, 1, 2}, {0, 2, -7}};
    for (ETalmoGripSurface S : {ETalmoGripSurface::Capsule, ETalmoGripSurface::Torus})
    {
        Unit.Surface = Long.Surface = None.Surface = S;
        for (const FVector& X : Points)
        {
            EXPECT_NEAR(GripSurfaceDistance(Unit, X), GripSurfaceDistance(Long, X), 1e-5);
            // Without an axis a capsule is a sphere of Radius, a torus a shell at RingRadius.
            const double R = X.Size();
            const double Expected = S == ETalmoGripSurface::Capsule ? R - 1.5 : FMath::Abs(R - 18.0) - 1.5;
            EXPECT_NEAR(GripSurfaceDistance(None, X), Expected, 1e-5) << X.ToString();
        }
    }
}

TEST(ComputeGripHandTransform, PlacesTheWristBehindAndAboveTheGripPoint)
{
    struct FCase
    {
        const char* What;
        FTransform Mesh;
        FVector Center;
        FVector LeftOffset;
        FVector Left, Right;
    };
    // With the default profile the wrist sits 3.8 cm back along the hand's X, which the -90 yaw
    // turns into world +Y, and 3.6 cm up, which is the radius of 1.5 plus 2.1. The other rows move
    // or turn that result.
    const FCase Cases[] = {
        {"identity", FTransform::Identity, {}, {}, {0, 3.8, 3.6}, {0, 3.8, 3.6}},
        {"left offset", FTransform::Identity, {}, {0, 0, 1}, {0, 3.8, 4.6}, {0, 3.8, 3.6}},
        // The mesh's scale moves the grip point but not the hand's offset from it.
        {"scaled mesh", FTransform(FQuat::Identity, FVector(), FVector(2, 2, 2)), {1, 0, 0}, {}, {2, 3.8, 3.6}, {2, 3.8, 3.6}},
        // Rotations compose palm first, then the mesh; the other order would put the hand at (0, 3.6, -3.8).
        {"pitched mesh", FTransform(FRotator(90, 0, 0)), {}, {}, {-3.6, 3.8, 0}, {-3.6, 3.8, 0}},
        {"yawed mesh", FTransform(FRotator(0, 90, 0)), {}, {}, {-3.8, 0, 3.6}, {-3.8, 0, 3.6}},
        {"moved mesh", FTransform(FVector(10, 20, 30)), {}, {}, {10, 23.8, 33.6}, {10, 23.8, 33.6}},
    };
    for (const FCase& C : Cases)
    {
        FTalmoGripProfile P;
        P.Center = C.Center;
        P.LeftOffset = C.LeftOffset;
        // The last argument picks the hand, true for left. Only LeftOffset is set here, so the
        // "left offset" row must raise the left wrist by 1 cm and leave the right one where it
        // was.
        const FTransform L = ComputeGripHandTransform(P, C.Mesh, true);
        const FTransform R = ComputeGripHandTransform(P, C.Mesh, false);
        EXPECT_TRUE(L.GetLocation().Equals(C.Left, 1e-9)) << C.What << ": " << L.GetLocation().ToString();
        EXPECT_TRUE(R.GetLocation().Equals(C.Right, 1e-9)) << C.What << ": " << R.GetLocation().ToString();
        // Holds for the mesh scaled by 2 as well: the mesh's scale must not reach the hand's
        // transform.
        EXPECT_EQ(L.GetScale3D(), FVector(1, 1, 1)) << C.What;
    }

    const FTalmoGripProfile P;
    EXPECT_TRUE(ComputeGripHandTransform(P, FTransform::Identity, true).GetRotation().Equals(FRotator(0, -90, 0).Quaternion(), 1e-12));
    // Mesh pitch times palm yaw gives this quaternion. Composed the other way round, its X would
    // be -0.5, so the check catches a swapped order.
    EXPECT_TRUE(ComputeGripHandTransform(P, FTransform(FRotator(90, 0, 0)), true).GetRotation().Equals(FQuat(0.5, -0.5, -0.5, 0.5), 1e-9));
    EXPECT_TRUE(ComputeGripHandTransform(P, FTransform(FRotator(0, 90, 0)), false).GetRotation().Equals(FQuat::Identity, 1e-9));
}

TEST(ComputeGripHandTransform, GripPointOffsetAndRadiusMoveTheHand)
{
    FTalmoGripProfile P;
    P.GripPointOffset = FVector(0, 0, 5);
    P.Radius = 3.f;
    P.RightOffset = FVector(1, 2, 0);
    // Hand frame under yaw -90: its X is world -Y, its Y world +X.
    const FVector Got = ComputeGripHandTransform(P, FTransform::Identity, false).GetLocation();
    // RightOffset (1, 2, 0) is in the hand frame, so its Y of 2 becomes world X = 2 and its X of 1
    // lowers world Y to 3.8 - 1 = 2.8. The height adds the grip point offset, the radius and the
    // fixed 2.1.
    EXPECT_TRUE(Got.Equals(FVector(2, 2.8, 5 + 3 + 2.1), 1e-9)) << Got.ToString();
}

TEST(GripSurfaceDistance, PreparedSurfaceAndItsKeysGiveTheSameDistances)
{
    // The closure search measures with a prepared surface and takes the least distance from the least key;
    // both must agree with the plain distance exactly, for every surface and an axis that is not unit length.
    FTalmoGripProfile Profile;
    Profile.Axis = FVector(0.3, 2, -0.4);
    const FVector Points[] = {FVector(0, 0, 5), FVector(10, -3, 1), FVector(0.2, 18, 0.5), FVector(3, 0, 0), FVector(0, 0, 0), FVector(-1, 4, 2)};
    for (const ETalmoGripSurface Surface : {ETalmoGripSurface::Capsule, ETalmoGripSurface::Sphere, ETalmoGripSurface::Torus, ETalmoGripSurface::Box})
    {
        Profile.Surface = Surface;
        // Built inside the loop, after Surface is assigned, so that it is prepared for the shape
        // being tested.
        const FGripSurface Ready(Profile);
        for (const FVector& P : Points)
        {
            const float Want = GripSurfaceDistance(Profile, P);
            // Exact equality is intended, with no tolerance, so the prepared path has to round to
            // the same float as the plain function.
            EXPECT_EQ(Ready.Distance(P), Want) << int(Surface);
            EXPECT_EQ(Ready.FromKey(Ready.Key(P)), Want) << int(Surface);
        }
        for (const FVector& P : Points)
            for (const FVector& Q : Points)
                if (Ready.Key(P) < Ready.Key(Q))
                {
                    // A smaller key must never mean a larger distance, or picking the least key
                    // would pick the wrong point. Equal distances are accepted because two
                    // different keys may round to the same float.
                    EXPECT_LE(GripSurfaceDistance(Profile, P), GripSurfaceDistance(Profile, Q)) << int(Surface);
                }
    }
}

// The exact box geometry on its own, against contacts worked out by hand: no scene, no physics library.
#include "Engine/Physics/CollisionMath.h"

#include <gtest/gtest.h>

using namespace CollisionMath;

namespace
{
const FVector Half(100, 50, 20);   // the box of every sweep case, |x| <= Half
const double Root2 = std::sqrt(2.0);

// The features a capsule can meet first: a face, an edge or a corner with an end cap, and an edge with the side.
struct FSweepCase
{
    const char* Name;
    FVector A, B;        // core segment at the start (equal for a sphere)
    double Radius;
    FVector Delta;
    double Fraction;     // expected; negative: no contact
    FVector OnBox;       // expected contact point, when checked
    FVector Normal;      // expected, from the box toward the shape
    bool bCheckPoint = true;
};

TEST(CollisionMathTest, CapsuleSweepBoxMeetsTheFirstFeature)
{
    const double Edge = std::sqrt(100.0 - 25.0);     // sphere 5 cm beyond a face, meeting the edge
    const double Corner = std::sqrt(100.0 - 50.0);   // 5 cm beyond two faces, meeting the corner
    const FSweepCase Cases[] = {
        {"sphere onto the top face", {0, 0, 100}, {0, 0, 100}, 10, {0, 0, -100}, 0.7, {0, 0, 20}, {0, 0, 1}},
        {"sphere onto the top edge", {105, 0, 100}, {105, 0, 100}, 10, {0, 0, -100}, (80 - Edge) / 100, {100, 0, 20}, FVector(5, 0, Edge) / 10},
        {"sphere onto the corner", {105, 55, 100}, {105, 55, 100}, 10, {0, 0, -100}, (80 - Corner) / 100, {100, 50, 20},
         FVector(5, 5, Corner) / 10},
        {"lying capsule onto the top face", {0, -30, 100}, {0, 30, 100}, 10, {0, 0, -100}, 0.7, {}, {0, 0, 1}, false},
        {"standing capsule onto the top face", {0, 0, 100}, {0, 0, 160}, 10, {0, 0, -100}, 0.7, {0, 0, 20}, {0, 0, 1}},
        // The side of a capsule lying across the diagonal meets the vertical edge at (100, 50) with its middle.
        {"capsule side onto a vertical edge", FVector(150, 100, 0) + FVector(-30, 30, 0) / Root2, FVector(150, 100, 0) + FVector(30, -30, 0) / Root2,
         10, {-50, -50, 0}, (50 - 10 / Root2) / 50, {100, 50, 0}, FVector(1, 1, 0) / Root2},
        {"sphere passing beside the box", {0, 75, 100}, {0, 75, 100}, 10, {0, 0, -200}, -1, {}, {}, false},
        {"sphere stopping short", {0, 0, 100}, {0, 0, 100}, 10, {0, 0, -60}, -1, {}, {}, false},
        {"touching at the start, moving in", {0, 0, 30}, {0, 0, 30}, 10, {0, 0, -5}, 0, {0, 0, 20}, {0, 0, 1}},
        {"touching at the start, moving away", {0, 0, 30}, {0, 0, 30}, 10, {0, 0, 5}, -1, {}, {}, false},
        {"touching at the start, sliding along", {0, 0, 30}, {0, 0, 30}, 10, {20, 0, 0}, -1, {}, {}, false},
    };
    for (const FSweepCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        FVector OnBox, Normal;
        const double T = CapsuleSweepBox(C.A, C.B, C.Radius, C.Delta, Half, OnBox, Normal);
        if (C.Fraction < 0)
        {
            EXPECT_LT(T, 0);
            continue;
        }
        // Closed forms: only rounding separates them from the expected values.
        EXPECT_NEAR(T, C.Fraction, 1e-9);
        EXPECT_NEAR((Normal - C.Normal).Size(), 0, 1e-9);
        if (C.bCheckPoint)
        {
            EXPECT_NEAR((OnBox - C.OnBox).Size(), 0, 1e-6);
        }
    }
}

TEST(CollisionMathTest, SegmentBoxClosestFindsTheNearestPoints)
{
    struct FCase
    {
        const char* Name;
        FVector A, B;
        double Dist2;
        double U;          // negative: several points are nearest, not checked
        FVector OnBox;
    };
    const FCase Cases[] = {
        {"parallel above the top face", {-50, 0, 30}, {50, 0, 30}, 100, -1, {}},
        // Outside the top edge along Y: (20 - 20u)^2 + (40u - 20)^2 is least at u = 0.6.
        {"slanting past an edge", {120, 0, 0}, {100, 0, 40}, 80, 0.6, {100, 0, 20}},
        {"a point beyond a corner", {103, 54, 20}, {103, 54, 20}, 25, 0.5, {100, 50, 20}},
        {"nearest at an end", {130, 0, 0}, {200, 0, 0}, 900, 0, {100, 0, 0}},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        double U = -1;
        FVector OnBox;
        EXPECT_NEAR(SegmentBoxClosest(C.A, C.B, Half, U, OnBox), C.Dist2, 1e-6);
        if (C.U >= 0)
        {
            EXPECT_NEAR(U, C.U, 1e-6);
            EXPECT_NEAR((OnBox - C.OnBox).Size(), 0, 1e-5);
        }
    }
    // Through the box: touching everywhere inside, and the point on the box is the segment's own.
    double U;
    FVector OnBox;
    EXPECT_EQ(SegmentBoxClosest(FVector(-200, 0, 0), FVector(200, 10, 5), Half, U, OnBox), 0);
    EXPECT_NEAR((OnBox - FVector(-200, 0, 0) - (FVector(400, 10, 5) * U)).Size(), 0, 1e-9);
}

FOrientedBox MakeBox(const FVector& Centre, const FQuat& Rotation, const FVector& BoxHalf)
{
    FOrientedBox Box;
    Box.Centre = Centre;
    Box.Axes[0] = Rotation.RotateVector(FVector(1, 0, 0));
    Box.Axes[1] = Rotation.RotateVector(FVector(0, 1, 0));
    Box.Axes[2] = Rotation.RotateVector(FVector(0, 0, 1));
    Box.Half = BoxHalf;
    return Box;
}

TEST(CollisionMathTest, BoxBoxDepthTakesTheLeastOverlapOfAllFifteenAxes)
{
    const FVector Unit(1, 1, 1);
    const FQuat None = FQuat::Identity;
    const FQuat Yaw45(FVector(0, 0, 1), UE_PI / 4);
    // Two cubes standing on an edge each, the edges crossed above one another: every face axis reports an overlap,
    // and only the axis across both edges (Z) sees the gap between them.
    const FQuat EdgeUpA(FVector(1, 0, 0), UE_PI / 4);
    const FQuat EdgeUpB(FVector(0, 1, 0), UE_PI / 4);
    struct FCase
    {
        const char* Name;
        FOrientedBox A, B;
        double Depth;
    };
    const FCase Cases[] = {
        {"side by side, overlapping", MakeBox({}, None, Unit), MakeBox({1.8, 0, 0}, None, Unit), 0.2},
        {"side by side, apart", MakeBox({}, None, Unit), MakeBox({2.5, 0, 0}, None, Unit), -0.5},
        {"a turned cube's edge into a face", MakeBox({}, None, Unit), MakeBox({1 + Root2 - 0.1, 0, 0}, Yaw45, Unit), 0.1},
        {"crossed edges apart", MakeBox({}, EdgeUpA, Unit), MakeBox({0, 0, 2 * Root2 + 0.1}, EdgeUpB, Unit), -0.1},
        {"crossed edges overlapping", MakeBox({}, EdgeUpA, Unit), MakeBox({0, 0, 2 * Root2 - 0.1}, EdgeUpB, Unit), 0.1},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        EXPECT_NEAR(BoxBoxDepth(C.A, C.B), C.Depth, 1e-9);
        EXPECT_NEAR(BoxBoxDepth(C.B, C.A), C.Depth, 1e-9);   // symmetric
    }
}

TEST(CollisionMathTest, BoxFaceNormalPicksTheFaceAgainstTheSweep)
{
    const FTransform Box = FTransform::Identity;
    const FVector OnTopEdge(100, 0, 20);
    const FVector Toward = FVector(1, 0, 1).GetSafeNormal();
    EXPECT_EQ(BoxFaceNormal(Box, Half, OnTopEdge, Toward, FVector(0, 0, -1)), FVector(0, 0, 1));   // coming down: the top
    EXPECT_EQ(BoxFaceNormal(Box, Half, OnTopEdge, Toward, FVector(-1, 0, 0)), FVector(1, 0, 0));   // coming sideways: the side
    // Without a sweep the face nearest Toward wins; a point on no face keeps Toward.
    EXPECT_EQ(BoxFaceNormal(Box, Half, OnTopEdge, FVector(0.9, 0, 0.1).GetSafeNormal(), FVector::ZeroVector), FVector(1, 0, 0));
    EXPECT_EQ(BoxFaceNormal(Box, Half, FVector(0, 0, 0), Toward, FVector(0, 0, -1)), Toward);
    // A turned box answers in the world: yawed a quarter turn, its +X face looks along +Y.
    const FTransform Turned(FQuat(FVector(0, 0, 1), UE_PI / 2), FVector(0, 0, 0));
    const FVector N = BoxFaceNormal(Turned, Half, Turned.TransformPosition(OnTopEdge), FVector(0, 1, 0), FVector(0, -1, 0));
    EXPECT_NEAR((N - FVector(0, 1, 0)).Size(), 0, 1e-12);
}
}  // namespace

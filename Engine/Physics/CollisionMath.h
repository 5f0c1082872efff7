// Exact shape-against-box geometry for the physics scene's queries, in plain vectors: in the box's own frame and
// any length unit unless said otherwise. Free of the physics library, so it is tested on its own.
#pragma once

#include "Engine/Core/Math.h"

namespace CollisionMath
{
// The closest points of the segment A..B and the box |x| <= Half: OutU is the segment parameter (0..1), OutOnBox
// the point on the box; returns the squared distance.
double SegmentBoxClosest(const FVector& A, const FVector& B, const FVector& Half, double& OutU, FVector& OutOnBox);

// The first contact of a capsule (core segment A..B, radius R; a sphere when A equals B) moving by D with the box
// |x| <= Half: the fraction of D travelled, or a negative value when it misses, or when it starts touching and
// moves away or along the surface. A start deeper than touching is the contact query's, not the sweep's.
// OutOnBox is the contact point on the box, OutNormal the unit normal from the box toward the shape.
double CapsuleSweepBox(const FVector& A, const FVector& B, double R, const FVector& D, const FVector& Half, FVector& OutOnBox,
                       FVector& OutNormal);

// A box placed in some common frame: its centre, its three unit axes and its half extents along them.
struct FOrientedBox
{
    FVector Centre;
    FVector Axes[3];
    FVector Half;
};

// How deep two boxes overlap: the least overlap over the fifteen separating axes, negative when they are apart.
double BoxBoxDepth(const FOrientedBox& A, const FOrientedBox& B);

// The face normal (world, centimetres: a point within 2% plus 0.5 mm of a face lies on it) of a box at a contact point: of the faces the point lies on (more than one at an edge or
// corner), the one that most opposes the sweep's direction, so a shape coming down onto an edge lands on the top.
// Without a sweep direction the face nearest Toward wins; Toward is also the answer when the point is on no face.
FVector BoxFaceNormal(const FTransform& BoxWorld, const FVector& Half, const FVector& Point, const FVector& Toward, const FVector& SweepDir);
}  // namespace CollisionMath

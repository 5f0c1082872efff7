// The finger chain solver: poses one digit's three joints for given joint amounts and measures the digit's
// clearance to the grip surface. Also the small vector and rotation helpers the hand solvers share.
#pragma once

#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Hands/HandRig.h"

class FReferenceSkeleton;

// Everything one digit's evaluation reads; the closure search fills it once per digit and varies
// JointAmounts between calls.
struct FFingerChainContext
{
    FFingerChainContext(const FHandRigView& InRig, const FReferenceSkeleton& InSkeleton, const FTalmoGripTarget& InTarget)
        : Rig(InRig), RefSkeleton(InSkeleton), GripTarget(InTarget), Hand(InRig.Hand) {}

    FHandRigView Rig;                    // the hand's rig tables and this frame's bone pose
    const FReferenceSkeleton& RefSkeleton;
    const FTalmoGripTarget& GripTarget;  // only Profile and Transform are read
    int32 Hand = 0;
    int32 Digit = 0;                     // 0 thumb .. 4 little finger
    int32 ChainBones[3] = {0, 0, 0};     // joints 1..3, nearest the palm first
    int32 BaseParent = -1;               // parent bone of ChainBones[0]
    FVector PalmNormal;                  // reference component space, toward +Z
    FVector RefTip;                      // reference fingertip, component space
    FVector TipOffset;                   // RefTip in the reference frame of ChainBones[2]
    bool bContactGrip = false;
    bool bCraneJoystickHold = false;
    bool bToolGrip = false;
    float JointAmounts[3] = {0, 0, 0};   // 0 reference rotation, 1 closed target
    FTransform JointTransforms[3];       // output: world transform of each joint

    // Optional, filled by PrepareFingerChain for a search, while the bones outside the chain and the grip keep
    // their pose: everything an evaluation would otherwise work out again from the fields above.
    struct FPreparedJoint
    {
        FQuat Open;           // reference parent-relative rotation
        FQuat Target;         // closed target rotation for this grip
        FVector Translation;  // reference parent-relative translation and scale
        FVector Scale;
    };
    struct FPreparedChain
    {
        FPreparedJoint Joints[3];
        bool bOppose = false;  // the thumb base opposes (to Opp) before it closes (to Close)
        FQuat Opp, Close;
        FTransform Base;       // this frame's world transform of BaseParent
    };
    // A skin sample split into the part skinned by bones outside the chain, already in the grip frame, and per
    // chain joint its summed weighted offset and weight, so an evaluation skins it with at most three joints.
    struct FPreparedSample
    {
        FVector Fixed;        // grip frame, cm
        FVector Offset[3];    // per chain joint: sum of weight x local offset
        float Weight[3];      // per chain joint: sum of weights
        float FixedWeight;    // sum of the weights of the bones outside the chain
    };
    // Neighbouring samples of one part weighted on the same chain joints, bounded as a group: each member is a
    // weighted blend of its bones' images of its offsets, so it lies within a radius of the image of the group's
    // centre that the joints' poses give at once. A measure passes over a whole group whose nearest possible
    // distance cannot lower the clearance.
    struct FSampleCluster
    {
        int32 Begin = 0, End = 0;  // its sample blocks
        uint8 Mask = 0;            // bit j: the members are weighted on chain joint j
        int32 Lead = 0;            // chain joint whose image of its centre stands for the group; 3: the fixed point
        bool bUses[4] = {};        // chain joints 0..2 and (3) the bones outside the chain that weigh on a member
        FVector Local[3];          // per chain joint: centre of the members' offsets in the joint's frame, cm
        double Spread[4] = {};     // per chain joint, cm: the most a member's offset lies from Local; 3: from FixedPoint
        FVector FixedPoint;        // centre of the members' points on the bones outside the chain, grip axes, cm
        double WeightError = 0;    // the most a member's weights sum away from 1
    };
    // Two samples of one group, coordinate by coordinate, so that a measure skins and measures both at once. A
    // group of an odd count repeats its last sample.
    struct FSampleBlock
    {
        double Fixed[3][2];       // grip frame, cm
        double Offset[3][3][2];   // per chain joint and axis: sum of weight x local offset
        double Weight[3][2];      // per chain joint: sum of weights
    };
    static constexpr int32 MaxClusters = 48;
    static constexpr int32 ClusterSize = 12;
    static constexpr int32 MaxPreparedSamples = 160;
    bool bPrepared = false;
    FPreparedChain Chain;
    // Prepared contexts pose a joint again only when its amount or an earlier joint's amount changed since the
    // last pose: a grid that varies the last joint fastest recomposes mostly that joint. JointTransforms must
    // then be left alone between evaluations.
    int32 NumPosed = 0;                  // leading joints whose JointTransforms match PosedAmounts
    float PosedAmounts[3] = {0, 0, 0};
    // Per posed joint, its transform followed by the grip's inverse: the images of its scaled axes and of its
    // origin on the grip axes, and the most it lengthens a vector.
    FVector JointAxes[3][3], JointOrigin[3];
    double JointStretch[3] = {1, 1, 1};
    FGripSurface Surface;
    FVector GripOrigin, GripX, GripY, GripZ;  // inverse grip transform: q = GripX (p - O).X + GripY (p - O).Y + ...
    // Prepared contexts keep each joint's rotation by amount: the searches' lattices and sweeps come back to the
    // same amounts many times, and a rotation costs a slerp. Direct-mapped on the amount's bits; NaN marks empty.
    static constexpr int32 RotationMemoSize = 64;
    struct FRotationMemo
    {
        float Amount;
        FQuat Rotation;
    };
    FRotationMemo RotationMemo[3][RotationMemoSize];
    int32 NumPrepared = -1;              // -1: the samples are skinned slot by slot
    // The samples that a chain joint moves, in groups by part (the last chain joint that moves them): part j's
    // groups end at PartClusterEnd[j]. NumClusters -1: the samples are measured slot by slot.
    static constexpr int32 MaxBlocks = (MaxPreparedSamples + MaxClusters) / 2;
    FSampleBlock Blocks[MaxBlocks];
    FSampleCluster Clusters[MaxClusters];
    int32 NumClusters = -1;
    int32 PartClusterEnd[3] = {0, 0, 0};
    // The group that last took the clearance below a measure's floor; the least clearance does not depend on order.
    mutable int32 DeepestCluster = 0;
    double GripStretch = 1;   // the most the grip's inverse lengthens a vector
    FVector GripOriginAxes;   // the grip's origin on the grip axes (the prepared fixed parts have it taken off)
    // Per joint, the most the clearance can change per unit of that joint's amount, cm. A joint turns at most
    // its rate (rad per unit amount) and moves every measured point at most that angle times the point's reach
    // from the joint; the grip's inverse then scales by at most its largest axis. Filled by PrepareFingerChain.
    float ClearanceRate[3] = {0, 0, 0};
    // The same for the distal part alone (see MeasureFingerChainPart).
    float DistalClearanceRate[3] = {0, 0, 0};
    // The samples no chain joint moves are measured once, by PrepareFingerChain (cm; 1000 when there are none).
    float FixedClearance = 1000.f;
};

// Poses the digit for the context's JointAmounts into JointTransforms and returns its clearance in cm
// (negative inside the surface; 1000 when nothing is measured). bDebugDraw never changes the result.
float SolveFingerChain(FFingerChainContext& Context, bool bDebugDraw);

// Works out, for repeated evaluations of one digit on one grip, what does not depend on JointAmounts: the
// joints' target rotations, the grip's surface and inverse map, and the skin samples' fixed parts (left
// slot by slot when the digit has more samples than the context holds). Call again after changing any
// other field or the pose of a bone outside the chain.
void PrepareFingerChain(FFingerChainContext& Context);

// The two halves of SolveFingerChain for a search. PoseFingerChain writes JointTransforms for JointAmounts.
// MeasureFingerChain gives the clearance of the digit as PoseFingerChain last posed it, but stops as soon as it
// falls below Floor and returns that lower value: enough for a caller that only compares the clearance with Floor.
void PoseFingerChain(FFingerChainContext& Context);
float MeasureFingerChain(const FFingerChainContext& Context, float Floor);

// The clearance of one part of a prepared digit that fits in the context (NumPrepared >= 0), with the same
// floor: part j is the tube along bone j and the samples joint j moves but no later joint does. Part 0
// depends only on the amount of joint 0, part 1 on joints 0 and 1. The digit's clearance is the least of
// FixedClearance and the three parts.
float MeasureFingerChainPart(const FFingerChainContext& Context, int32 Part, float Floor);

// The most the prepared digit's clearance can differ between joint amounts From and To, cm, with a margin
// for rounding: a clearance known at From bounds the clearance at To without posing or measuring it.
inline float ClearanceChangeBound(const FFingerChainContext& C, const float (&From)[3], const float (&To)[3])
{
    // 1e-3 cm covers the rounding of the distances, single precision on points tens of cm from the grip.
    return C.ClearanceRate[0] * std::fabs(To[0] - From[0]) + C.ClearanceRate[1] * std::fabs(To[1] - From[1]) +
           C.ClearanceRate[2] * std::fabs(To[2] - From[2]) + 1e-3f;
}
// The same bound for part 2 alone.
inline float DistalClearanceChangeBound(const FFingerChainContext& C, const float (&From)[3], const float (&To)[3])
{
    return C.DistalClearanceRate[0] * std::fabs(To[0] - From[0]) + C.DistalClearanceRate[1] * std::fabs(To[1] - From[1]) +
           C.DistalClearanceRate[2] * std::fabs(To[2] - From[2]) + 1e-3f;
}

namespace HandMath
{
// The zero vector below a squared length of 1e-8; a unit vector is returned unchanged.
inline FVector SafeNormal(const FVector& V)
{
    const double S = V.SizeSquared();
    if (S == 1.0) return V;
    if (S < 1e-8) return FVector::ZeroVector;
    return V / std::sqrt(S);
}
// The identity below a squared length of 1e-8.
inline FQuat Normal(const FQuat& Q) { return Q.GetNormalized(); }
// (a sin(t/2), cos(t/2)) for a unit or zero axis a.
inline FQuat AxisAngle(const FVector& A, double Angle)
{
    const double S = std::sin(Angle * 0.5);
    return FQuat(A.X * S, A.Y * S, A.Z * S, std::cos(Angle * 0.5));
}
inline FQuat Conj(const FQuat& Q) { return FQuat(-Q.X, -Q.Y, -Q.Z, Q.W); }
// Normalised shortest-arc slerp.
inline FQuat Blend(const FQuat& A, const FQuat& B, double T) { return FQuat::Slerp(A, B, T); }
// The rotation whose X axis is X and whose Z axis is Z made orthogonal to it.
inline FQuat FrameXZ(const FVector& X, const FVector& Z) { return FRotationMatrix::MakeFromXZ(X, Z).ToQuat(); }
// Inverse point transform: a degenerate scale axis gives 0.
inline FVector InversePoint(const FTransform& M, const FVector& P) { return M.InverseTransformPosition(P); }
}  // namespace HandMath

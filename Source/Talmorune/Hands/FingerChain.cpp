// The finger chain solver: one digit's three joints for given amounts, and the digit's clearance to the grip
// surface measured at its skin samples and, in contact grips, along its bones taken as rounded tubes.
#include "Talmorune/Hands/FingerChain.h"

#include "Talmorune/Hands/GripGeometry.h"

#include "Engine/Render/SkeletalMesh.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

using namespace HandMath;

namespace
{
// Half angles of the contact bends, single precision: thumb 85 degrees, finger joints 105, 110 and 80.
constexpr float ThumbBendHalf = 0.74176493f;
constexpr float FingerBendHalf[3] = {0.91629786f, 0.95993109f, 0.69813170f};
constexpr float ThumbContactRadiusCm = 2.4f;
constexpr float SkinCm = 0.08f;
constexpr float TubeBase[5] = {1.0f, 0.85f, 0.85f, 0.85f, 0.65f};
constexpr float TubeFactor[3] = {1.0f, 0.86f, 0.72f};

// The engine's rotation of a vector, inline for the measure (the same operations in the same order, so the same bits).
inline FVector Rotate(const FQuat& Q, const FVector& V)
{
    const FVector U(Q.X, Q.Y, Q.Z);
    const FVector T = (U ^ V) * 2.0;
    return V + T * Q.W + (U ^ T);
}

FQuat HalfAngleRotation(const FVector& Axis, float Half)
{
    const double S = std::sin(static_cast<double>(Half));
    return FQuat(Axis.X * S, Axis.Y * S, Axis.Z * S, std::cos(static_cast<double>(Half)));
}

// The parts of an evaluation that do not depend on the joint amounts.
void BuildChain(const FFingerChainContext& C, FFingerChainContext::FPreparedChain& Out)
{
    const FHandRigView& P = C.Rig;
    const int32 h = C.Hand;
    const TArray<FTransform>& RefLocal = *P.RefLocalPose;
    const TArray<FTransform>& RefComp = *P.RefComponentPose;
    const TArray<FTransform>& Work = *P.WorkPose;
    const FTalmoGripProfile& Profile = C.GripTarget.Profile;
    const FTransform& Grip = C.GripTarget.Transform;

    const TArray<FQuat>* Authored = nullptr;
    if (Profile.Type == ETalmoGripType::Pinch || Profile.Type == ETalmoGripType::Precision)
    {
        static const FName Pinch("PINCH"), Precision("PRECISION_GRIP");
        const auto It = P.PoseRotations->find(Profile.Type == ETalmoGripType::Pinch ? Pinch : Precision);
        if (It != P.PoseRotations->end()) Authored = &It->second;
    }
    Out.Base = Work.IsValidIndex(C.BaseParent) ? Work[C.BaseParent] : FTransform::Identity;
    const FTransform& BaseParent = Out.Base;

    for (int32 i = 0; i < 3; ++i)
    {
        const int32 b = C.ChainBones[i];
        const FQuat R0 = RefLocal[b].Rotation;
        FQuat Target = (*P.ClosedRotations)[b];

        if (C.bContactGrip && (C.Digit > 0 || (i > 0 && Profile.Radius < ThumbContactRadiusCm)))
        {
            const FVector U = i < 2 ? SafeNormal(RefComp[C.ChainBones[i + 1]].Translation - RefComp[b].Translation)
                                    : SafeNormal(RefComp[C.ChainBones[2]].Translation - RefComp[C.ChainBones[1]].Translation);
            const FVector N = C.Digit == 0 ? C.PalmNormal : -C.PalmNormal;
            const FVector Axis = SafeNormal(U ^ N);
            const FQuat Bend = HalfAngleRotation(Axis, C.Digit == 0 ? ThumbBendHalf : FingerBendHalf[i]);
            const int32 Parent = C.RefSkeleton.GetParentIndex(b);
            const FQuat ParentRef = RefComp.IsValidIndex(Parent) ? RefComp[Parent].Rotation : FQuat::Identity;
            Target = Conj(ParentRef) * Bend * RefComp[b].Rotation;
        }

        if (C.bCraneJoystickHold && C.Digit == 0)
        {
            if (i > 0)
                Target = (*P.WheelRotations)[b];
            else
            {
                // Aim the thumb tip at its point on the joystick.
                const FVector Joint = BaseParent.TransformPosition(RefLocal[b].Translation);
                const FVector Aim = Grip.TransformPosition(FVector(h == 0 ? 3.1 : -3.1, 1.8, 24));
                const FVector D1 = SafeNormal(Aim - Joint);
                const FVector Tip0 = BaseParent.TransformPosition(RefLocal[b].TransformPosition(RefComp[b].InverseTransformPosition(C.RefTip)));
                const FVector D2 = SafeNormal(Tip0 - Joint);
                const FQuat Delta = FQuat::FindBetweenNormals(D2, D1);
                Target = (Conj(BaseParent.Rotation) * Delta * BaseParent.Rotation) * R0;
            }
        }

        if (Authored && Authored->IsValidIndex(b)) Target = (*Authored)[b];

        Out.Joints[i] = {R0, Target, RefLocal[b].Translation, RefLocal[b].Scale3D};
        if (i == 0)
        {
            Out.bOppose = !(C.Digit > 0 || C.bCraneJoystickHold || Profile.Type == ETalmoGripType::Precision);
            if (Out.bOppose)
            {
                // The thumb base opposes first, then closes.
                const FVector V = SafeNormal(RefComp[C.ChainBones[1]].Translation - RefComp[C.ChainBones[0]].Translation);
                const FVector E = SafeNormal(V ^ FVector(0, 0, -1));
                const FQuat O = RefComp.IsValidIndex(C.BaseParent) ? RefComp[C.BaseParent].Rotation : FQuat::Identity;
                Out.Opp = Conj(O) * HalfAngleRotation(E, C.bToolGrip ? 0.5f : -0.075f) * RefComp[b].Rotation;
                Out.Close = (Conj(O) * HalfAngleRotation(E, C.bToolGrip ? 0.25f : -0.1f) * O) * Target;
            }
        }
    }
}

FQuat JointRotation(const FFingerChainContext::FPreparedChain& Chain, int32 i, float A)
{
    const FFingerChainContext::FPreparedJoint& J = Chain.Joints[i];
    if (i > 0 || !Chain.bOppose) return Blend(J.Open, J.Target, A);
    return A < 0.7f ? Blend(J.Open, Chain.Opp, A * 1.4285715f) : Blend(Chain.Opp, Chain.Close, (A - 0.7f) * 3.3333333f);
}

// The angle of the rotation between two unit quaternions, rad.
double AngleBetween(const FQuat& A, const FQuat& B)
{
    const double Dot = FMath::Abs(A.X * B.X + A.Y * B.Y + A.Z * B.Z + A.W * B.W);
    return 2.0 * std::acos(FMath::Min(Dot, 1.0));
}

// Fills the context's clearance rates. A joint's amount moves its rotation along a slerp (the thumb base along
// two), so the rotation turns at a fixed rate per unit amount; the engine's blend of nearly equal rotations is
// a normalised lerp, whose rate the margin covers. Turning joint i swings every point it carries about the
// joint, each by at most the angle times its distance from the joint; bone lengths and offsets scale but do not
// stretch with rotation, so those distances are bounded by the same sums of lengths in every pose.
void FillClearanceRates(FFingerChainContext& C)
{
    const FFingerChainContext::FPreparedChain& Chain = C.Chain;
    double Rate[3];
    for (int32 i = 0; i < 3; ++i) Rate[i] = AngleBetween(Chain.Joints[i].Open, Chain.Joints[i].Target);
    if (Chain.bOppose)
        Rate[0] = FMath::Max(1.4285715 * AngleBetween(Chain.Joints[0].Open, Chain.Opp), 3.3333333 * AngleBetween(Chain.Opp, Chain.Close));

    // World scale of each joint and the length of the bone from it to the next joint (the last one to the tip).
    FVector Scale[3];
    double Length[3];
    for (int32 i = 0; i < 3; ++i) Scale[i] = Chain.Joints[i].Scale * (i == 0 ? Chain.Base.Scale3D : Scale[i - 1]);
    for (int32 i = 0; i < 2; ++i) Length[i] = (Scale[i] * Chain.Joints[i + 1].Translation).Size();
    Length[2] = (Scale[2] * C.TipOffset).Size();

    // Reach[i]: the farthest a point that joint i moves lies from it. The tubes run from joint 0 to the tip.
    double Reach[3] = {0, 0, 0};
    if (C.bContactGrip && !C.bCraneJoystickHold)
        for (int32 i = 0; i < 3; ++i)
            for (int32 m = i; m < 3; ++m) Reach[i] += Length[m];
    double DistalReach[3] = {Reach[0], Reach[1], Reach[2]};
    for (const FHandSkinBinding& Binding : C.Rig.SkinBindings[C.Digit])
    {
        double SampleReach[3] = {0, 0, 0};
        bool bDistal = false;
        for (int32 k = 0; k < 4; ++k)
        {
            if (Binding.BoneIndices[k] < 0 || !(Binding.Weights[k] > 0.f)) continue;
            for (int32 Joint = 0; Joint < 3; ++Joint)
            {
                if (Binding.BoneIndices[k] != C.ChainBones[Joint]) continue;
                bDistal = bDistal || Joint == 2;
                double FromJoint = (Scale[Joint] * Binding.LocalOffsets[k]).Size();
                for (int32 i = Joint; i >= 0; --i)
                {
                    SampleReach[i] += Binding.Weights[k] * FromJoint;
                    if (i > 0) FromJoint += Length[i - 1];
                }
            }
        }
        for (int32 i = 0; i < 3; ++i)
        {
            Reach[i] = FMath::Max(Reach[i], SampleReach[i]);
            if (bDistal) DistalReach[i] = FMath::Max(DistalReach[i], SampleReach[i]);
        }
    }
    // The grip's inverse divides by the grip's scale: its rows are orthogonal, the largest row bounds it.
    const double GripStretch = FMath::Max(FVector(C.GripX.X, C.GripY.X, C.GripZ.X).Size(),
                                          FMath::Max(FVector(C.GripX.Y, C.GripY.Y, C.GripZ.Y).Size(), FVector(C.GripX.Z, C.GripY.Z, C.GripZ.Z).Size()));
    C.GripStretch = GripStretch * 1.001;
    for (int32 i = 0; i < 3; ++i)
    {
        C.ClearanceRate[i] = static_cast<float>(Rate[i] * Reach[i] * GripStretch * 1.01);
        C.DistalClearanceRate[i] = static_cast<float>(Rate[i] * DistalReach[i] * GripStretch * 1.01);
    }
}

// Memo: null, or the context's rotation memo of this chain.
void PoseJoints(FFingerChainContext& C, const FFingerChainContext::FPreparedChain& Chain, int32 First,
                FFingerChainContext::FRotationMemo (*Memo)[FFingerChainContext::RotationMemoSize])
{
    for (int32 i = First; i < 3; ++i)
    {
        const FFingerChainContext::FPreparedJoint& J = Chain.Joints[i];
        const float A = C.JointAmounts[i];
        FQuat R;
        if (Memo)
        {
            const uint32 Bits = std::bit_cast<uint32>(A);
            FFingerChainContext::FRotationMemo& Slot = Memo[i][(Bits * 2654435761u) >> 26];
            if (std::bit_cast<uint32>(Slot.Amount) != Bits) Slot = {A, JointRotation(Chain, i, A)};
            R = Slot.Rotation;
        }
        else
            R = JointRotation(Chain, i, A);
        const FTransform& Parent = i == 0 ? Chain.Base : C.JointTransforms[i - 1];
        C.JointTransforms[i] = FTransform(R, J.Translation, J.Scale) * Parent;
        if (Memo)
        {
            // The joint as a linear map (rotation with the scale folded in) followed by the grip's inverse.
            const FTransform& M = C.JointTransforms[i];
            const auto ToGrip = [&C](const FVector& V) { return C.GripX * V.X + C.GripY * V.Y + C.GripZ * V.Z; };
            C.JointAxes[i][0] = ToGrip(Rotate(M.Rotation, FVector(M.Scale3D.X, 0, 0)));
            C.JointAxes[i][1] = ToGrip(Rotate(M.Rotation, FVector(0, M.Scale3D.Y, 0)));
            C.JointAxes[i][2] = ToGrip(Rotate(M.Rotation, FVector(0, 0, M.Scale3D.Z)));
            C.JointOrigin[i] = ToGrip(M.Translation);
            C.JointStretch[i] = M.Scale3D.GetAbs().GetMax() * C.GripStretch;
        }
    }
}

// The least distance, less its radius, of the tubes along bones First..Last, stopping once it is below Floor.
float MeasureTubes(const FFingerChainContext& C, const FGripSurface& Surface, int32 First, int32 Last, float Floor, float Clearance)
{
    // Only contact grips count the tubes, so only they measure them. The grip's inverse is affine, so the
    // points along a segment are taken between its ends brought into the grip frame.
    if (!C.bContactGrip || C.bCraneJoystickHold) return Clearance;
    const FTransform& Grip = C.GripTarget.Transform;
    const auto End = [&](int32 j) {
        return Grip.InverseTransformPosition(j < 3 ? C.JointTransforms[j].Translation : C.JointTransforms[2].TransformPosition(C.TipOffset));
    };
    FVector From = End(First);
    for (int32 j = First; j <= Last; ++j)
    {
        const FVector To = End(j + 1);
        const float Radius = TubeBase[C.Digit] * TubeFactor[j];
        const FVector Span = To - From;
        for (int32 k = 0; k < 5; ++k) Clearance = FMath::Min(Clearance, Surface.Distance(From + Span * (0.25 * k)) - Radius);
        if (Clearance < Floor) return Clearance;
        From = To;
    }
    return Clearance;
}

// Margin of a group's bound, cm: it covers the rounding of the single-precision distances, a millionth of the
// tens of centimetres that a grip frame's points lie from its centre.
constexpr double ClusterMarginCm = 1e-3;

// Two doubles or floats side by side: the arithmetic of two samples at once, operation for operation the
// arithmetic of one, so each lane gives the same bits.
typedef double FLanes __attribute__((vector_size(16)));
typedef float FFloatLanes __attribute__((vector_size(8)));
inline FLanes Lanes(const double (&V)[2]) { return FLanes{V[0], V[1]}; }

// The keys of a block's two skinned points, x, y and z by lane.
template <ETalmoGripSurface Kind>
inline void KeysOf(const FGripSurface& Surface, const FLanes& X, const FLanes& Y, const FLanes& Z, double (&Key)[2])
{
    if constexpr (Kind == ETalmoGripSurface::Capsule)
    {
        const FLanes DX = X - Surface.Center.X, DY = Y - Surface.Center.Y, DZ = Z - Surface.Center.Z;
        const FFloatLanes T = __builtin_convertvector(Surface.Axis.X * DX + Surface.Axis.Y * DY + Surface.Axis.Z * DZ, FFloatLanes);
        const FFloatLanes H = {Surface.HalfLength, Surface.HalfLength};
        const FFloatLanes Low = -H;
        const FFloatLanes Upper = H < T ? H : T;
        const FLanes Along = __builtin_convertvector(Low > Upper ? Low : Upper, FLanes);
        const FLanes EX = DX - Surface.Axis.X * Along, EY = DY - Surface.Axis.Y * Along, EZ = DZ - Surface.Axis.Z * Along;
        const FLanes K = EX * EX + EY * EY + EZ * EZ;
        Key[0] = K[0];
        Key[1] = K[1];
    }
    else
        for (int32 l = 0; l < 2; ++l) Key[l] = Surface.KeyOf<Kind>(FVector(X[l], Y[l], Z[l]));
}

// The least clearance of the samples of groups First..Last-1 (moving ones, skinned with this pose), stopping
// once it is below Floor. A group whose bound shows that none of its samples lies nearer than the clearance so
// far is not skinned: the least clearance is the same.
template <ETalmoGripSurface Kind>
float MeasureSamplesOf(const FFingerChainContext& C, const FGripSurface& Surface, int32 First, int32 Last, float Floor, float Clearance)
{
    const FVector (&Col)[3][3] = C.JointAxes;
    const FVector (&Origin)[3] = C.JointOrigin;
    const double (&Stretch)[3] = C.JointStretch;

    // A group's least possible clearance. A member is the blend, by weights summing to 1 + e (|e| at most the
    // group's WeightError), of its bones' images of its offsets; each image lies within that joint's Spread,
    // stretched by the joint, of the joint's image of the group's centre; so the member lies within the largest
    // of those centre images' distances from the lead's, plus their spreads, of the lead's image. The distance
    // to the surface changes no faster than the point.
    const auto Bound = [&](const FFingerChainContext::FSampleCluster& G) {
        FVector Image[4];
        for (int32 j = 0; j < 3; ++j)
            if (G.bUses[j]) Image[j] = Col[j][0] * G.Local[j].X + Col[j][1] * G.Local[j].Y + Col[j][2] * G.Local[j].Z + Origin[j];
        Image[3] = G.FixedPoint;
        const FVector& Centre = Image[G.Lead];
        double Reach = 0;
        for (int32 b = 0; b < 4; ++b)
            if (G.bUses[b]) Reach = FMath::Max(Reach, (Image[b] - Centre).Size() + G.Spread[b] * (b < 3 ? Stretch[b] : 1.0));
        Reach = Reach * (1 + G.WeightError) + G.WeightError * Centre.Size() + ClusterMarginCm;
        return Surface.FromKey(Surface.template KeyOf<Kind>(Centre - C.GripOriginAxes)) - SkinCm - Reach;
    };

    // Every sample takes the same skin thickness off, so the nearest sample is the one of least key and
    // the distance is worked out only when the key falls. The group that last went below a floor goes first:
    // neighbouring trials usually dip in at the same place.
    double LeastKey = DBL_MAX;
    const int32 Deepest = C.DeepestCluster >= First && C.DeepestCluster < Last ? C.DeepestCluster : First;
    for (int32 i = First; i < Last; ++i)
    {
        const int32 c = i == First ? Deepest : (i == Deepest ? First : i);
        const FFingerChainContext::FSampleCluster& G = C.Clusters[c];
        if (Bound(G) >= Clearance) continue;
        // Point = Fixed + per joint (Col0 O.X + Col1 O.Y + Col2 O.Z + Origin W), summed in that order; a group's
        // joints are known for all its blocks, so each mask has its own loop.
        const auto Skin = [&]<uint8 Mask>(const FFingerChainContext::FSampleBlock& B, FLanes (&P)[3]) {
            P[0] = Lanes(B.Fixed[0]);
            P[1] = Lanes(B.Fixed[1]);
            P[2] = Lanes(B.Fixed[2]);
            for (int32 j = 0; j < 3; ++j)
            {
                if (!(Mask & (1 << j))) continue;
                const FLanes OX = Lanes(B.Offset[j][0]), OY = Lanes(B.Offset[j][1]), OZ = Lanes(B.Offset[j][2]), W = Lanes(B.Weight[j]);
                P[0] = P[0] + (Col[j][0].X * OX + Col[j][1].X * OY + Col[j][2].X * OZ + Origin[j].X * W);
                P[1] = P[1] + (Col[j][0].Y * OX + Col[j][1].Y * OY + Col[j][2].Y * OZ + Origin[j].Y * W);
                P[2] = P[2] + (Col[j][0].Z * OX + Col[j][1].Z * OY + Col[j][2].Z * OZ + Origin[j].Z * W);
            }
        };
        for (int32 n = G.Begin; n < G.End; ++n)
        {
            const FFingerChainContext::FSampleBlock& B = C.Blocks[n];
            FLanes P[3];
            switch (G.Mask)
            {
            case 1: Skin.template operator()<1>(B, P); break;
            case 2: Skin.template operator()<2>(B, P); break;
            case 3: Skin.template operator()<3>(B, P); break;
            case 4: Skin.template operator()<4>(B, P); break;
            case 5: Skin.template operator()<5>(B, P); break;
            case 6: Skin.template operator()<6>(B, P); break;
            default: Skin.template operator()<7>(B, P); break;
            }
            double Key[2];
            KeysOf<Kind>(Surface, P[0], P[1], P[2], Key);
            for (const double K : Key)
            {
                if (!(K < LeastKey)) continue;
                LeastKey = K;
                Clearance = FMath::Min(Clearance, Surface.FromKey(K) - SkinCm);
                if (Clearance < Floor)
                {
                    C.DeepestCluster = c;
                    return Clearance;
                }
            }
        }
    }
    return Clearance;
}

float MeasureSamples(const FFingerChainContext& C, const FGripSurface& Surface, int32 First, int32 Last, float Floor, float Clearance)
{
    if (First >= Last) return Clearance;
    switch (Surface.Surface)
    {
    case ETalmoGripSurface::Sphere: return MeasureSamplesOf<ETalmoGripSurface::Sphere>(C, Surface, First, Last, Floor, Clearance);
    case ETalmoGripSurface::Torus: return MeasureSamplesOf<ETalmoGripSurface::Torus>(C, Surface, First, Last, Floor, Clearance);
    case ETalmoGripSurface::Box: return MeasureSamplesOf<ETalmoGripSurface::Box>(C, Surface, First, Last, Floor, Clearance);
    case ETalmoGripSurface::Capsule:
    default: return MeasureSamplesOf<ETalmoGripSurface::Capsule>(C, Surface, First, Last, Floor, Clearance);
    }
}

bool IsSplit(const FFingerChainContext& C) { return C.bPrepared && C.NumPrepared >= 0 && C.NumPrepared == C.Rig.SkinBindings[C.Digit].Num(); }

// The least of the segment tubes' and the skin samples' distances, stopping once it is below Floor.
float Measure(const FFingerChainContext& C, const FGripSurface& Surface, float Floor)
{
    const TArray<FTransform>& Work = *C.Rig.WorkPose;
    const FTransform& Grip = C.GripTarget.Transform;
    float Clearance = MeasureTubes(C, Surface, 0, 2, Floor, 1000.f);
    if (Clearance < Floor) return Clearance;

    const TArray<FHandSkinBinding>& Bindings = C.Rig.SkinBindings[C.Digit];
    if (IsSplit(C))
    {
        Clearance = FMath::Min(Clearance, C.FixedClearance);
        if (Clearance < Floor) return Clearance;
        return MeasureSamples(C, Surface, 0, C.PartClusterEnd[2], Floor, Clearance);
    }

    for (const FHandSkinBinding& Binding : Bindings)
    {
        FVector Point(0, 0, 0);
        for (int32 k = 0; k < 4; ++k)
        {
            const int32 Bone = Binding.BoneIndices[k];
            if (Bone < 0 || !(Binding.Weights[k] > 0.f)) continue;
            const FTransform* M = nullptr;
            for (int32 j = 0; j < 3 && !M; ++j)
                if (Bone == C.ChainBones[j]) M = &C.JointTransforms[j];
            if (!M)
            {
                if (!Work.IsValidIndex(Bone)) continue;
                M = &Work[Bone];
            }
            Point += M->TransformPosition(Binding.LocalOffsets[k]) * static_cast<double>(Binding.Weights[k]);
        }
        Clearance = FMath::Min(Clearance, Surface.Distance(Grip.InverseTransformPosition(Point)) - SkinCm);
        if (Clearance < Floor) return Clearance;
    }
    return Clearance;
}
}  // namespace

namespace
{
// The chain joints that weigh on a sample, bit j for joint j.
uint8 MaskOf(const FFingerChainContext::FPreparedSample& S)
{
    return static_cast<uint8>((S.Weight[0] != 0.f ? 1 : 0) | (S.Weight[1] != 0.f ? 2 : 0) | (S.Weight[2] != 0.f ? 4 : 0));
}
// A sample's point on one of its bones: its offset in chain joint Bone's frame, or (Bone 3) its point on the bones
// outside the chain, on the grip axes.
FVector PointOn(const FFingerChainContext& C, const FFingerChainContext::FPreparedSample& S, int32 Bone)
{
    return Bone < 3 ? S.Offset[Bone] / static_cast<double>(S.Weight[Bone]) : (S.Fixed + C.GripOriginAxes) / static_cast<double>(S.FixedWeight);
}

// How a digit's moving samples fall into groups, and what of the groups and their blocks depends only on the
// bindings and the chain's bones (the chain joints' offsets and weights): worked out once per digit of a rig and
// kept with a copy of the bindings it was made from, so it is used only for the same bindings.
struct FSampleGrouping
{
    int32 NumBindings = -1;
    int32 ChainBones[3] = {-1, -1, -1};
    FHandSkinBinding Bindings[FFingerChainContext::MaxPreparedSamples];
    int32 NumOrdered = 0, NumGroups = 0, NumBlocks = 0;
    int16 Order[FFingerChainContext::MaxPreparedSamples];  // binding indices, group after group
    int16 GroupEnd[FFingerChainContext::MaxClusters];
    uint8 GroupPart[FFingerChainContext::MaxClusters];
    FFingerChainContext::FSampleCluster Clusters[FFingerChainContext::MaxClusters];  // chain joints' fields only
    FFingerChainContext::FSampleBlock Blocks[FFingerChainContext::MaxBlocks];       // offsets and weights only
};

// Groups each part's samples into up to ClusterSize neighbours under the same mask, gathered around the
// sample farthest out of those left. Neighbours are judged by the samples' places on the reference hand.
void MakeGrouping(const FFingerChainContext& C, const int8* Part, const uint8* Mask, FSampleGrouping& Out)
{
    // Each part holds at most MaxPreparedSamples samples under at most four masks, ClusterSize at a time.
    static_assert(FFingerChainContext::MaxPreparedSamples / FFingerChainContext::ClusterSize + 7 <= FFingerChainContext::MaxClusters);
    constexpr int32 N = FFingerChainContext::MaxPreparedSamples;
    const TArray<FHandSkinBinding>& Bindings = C.Rig.SkinBindings[C.Digit];
    const TArray<FTransform>& RefComp = *C.Rig.RefComponentPose;
    FVector Rest[N];
    bool bTaken[N] = {};
    for (int32 n = 0; n < Bindings.Num(); ++n)
        for (int32 k = 0; k < 4; ++k)
        {
            const int32 Bone = Bindings[n].BoneIndices[k];
            if (Bone < 0 || !(Bindings[n].Weights[k] > 0.f) || !RefComp.IsValidIndex(Bone)) continue;
            Rest[n] = RefComp[Bone].TransformPosition(Bindings[n].LocalOffsets[k]);
            break;
        }
    Out.NumOrdered = Out.NumGroups = 0;
    for (int8 P = 0; P < 3; ++P)
        for (uint8 Of = 1; Of < 8; ++Of)
            for (;;)
            {
                FVector Middle(0, 0, 0);
                int32 Left = 0;
                for (int32 n = 0; n < Bindings.Num(); ++n)
                    if (!bTaken[n] && Part[n] == P && Mask[n] == Of) Middle += Rest[n], ++Left;
                if (Left == 0) break;
                Middle /= static_cast<double>(Left);
                int32 Seed = -1;
                double Far = -1;
                for (int32 n = 0; n < Bindings.Num(); ++n)
                    if (!bTaken[n] && Part[n] == P && Mask[n] == Of && FVector::DistSquared(Rest[n], Middle) > Far)
                        Far = FVector::DistSquared(Rest[n], Middle), Seed = n;
                // The seed and its nearest neighbours, nearest first.
                constexpr int32 Size = FFingerChainContext::ClusterSize;
                int32 Members[Size];
                double Near[Size];
                int32 Num = 0;
                for (int32 n = 0; n < Bindings.Num(); ++n)
                {
                    if (bTaken[n] || Part[n] != P || Mask[n] != Of) continue;
                    const double D = FVector::DistSquared(Rest[n], Rest[Seed]);
                    if (Num == Size && !(D < Near[Size - 1])) continue;
                    int32 At = Num < Size ? Num++ : Size - 1;
                    for (; At > 0 && Near[At - 1] > D; --At) Members[At] = Members[At - 1], Near[At] = Near[At - 1];
                    Members[At] = n;
                    Near[At] = D;
                }
                for (int32 m = 0; m < Num; ++m)
                {
                    bTaken[Members[m]] = true;
                    Out.Order[Out.NumOrdered++] = static_cast<int16>(Members[m]);
                }
                Out.GroupEnd[Out.NumGroups] = static_cast<int16>(Out.NumOrdered);
                Out.GroupPart[Out.NumGroups++] = static_cast<uint8>(P);
            }
}

// The chain joints' fields of the groups and their blocks' offsets and weights.
void BoundGroups(const FFingerChainContext& C, const FFingerChainContext::FPreparedSample* Samples, FSampleGrouping& Out)
{
    Out.NumBlocks = 0;
    for (int32 g = 0; g < Out.NumGroups; ++g)
    {
        const int16* Members = Out.Order + (g == 0 ? 0 : Out.GroupEnd[g - 1]);
        const int32 Num = static_cast<int32>(Out.Order + Out.GroupEnd[g] - Members);
        FFingerChainContext::FSampleCluster& G = Out.Clusters[g];
        G = {};
        G.Begin = Out.NumBlocks;
        double Count[3] = {0, 0, 0};
        FVector Sum[3];
        for (int32 m = 0; m < Num; ++m)
            for (int32 j = 0; j < 3; ++j)
                if (Samples[Members[m]].Weight[j] > 0.f)
                {
                    G.bUses[j] = true;
                    G.Mask = static_cast<uint8>(G.Mask | (1 << j));
                    Sum[j] += PointOn(C, Samples[Members[m]], j);
                    Count[j] += 1;
                }
        for (int32 j = 0; j < 3; ++j)
            if (G.bUses[j]) G.Local[j] = Sum[j] / Count[j];
        for (int32 m = 0; m < Num; ++m)
            for (int32 j = 0; j < 3; ++j)
                if (Samples[Members[m]].Weight[j] > 0.f) G.Spread[j] = FMath::Max(G.Spread[j], (PointOn(C, Samples[Members[m]], j) - G.Local[j]).Size());
        // Two by two; an odd group measures its last sample twice, which leaves the least the same.
        for (int32 m = 0; m < Num; m += 2)
        {
            FFingerChainContext::FSampleBlock& B = Out.Blocks[Out.NumBlocks++];
            for (int32 l = 0; l < 2; ++l)
            {
                const FFingerChainContext::FPreparedSample& S = Samples[Members[FMath::Min(m + l, Num - 1)]];
                for (int32 j = 0; j < 3; ++j)
                {
                    B.Offset[j][0][l] = S.Offset[j].X;
                    B.Offset[j][1][l] = S.Offset[j].Y;
                    B.Offset[j][2][l] = S.Offset[j].Z;
                    B.Weight[j][l] = S.Weight[j];
                }
            }
        }
        G.End = Out.NumBlocks;
    }
}

// The grouping of the context's digit, from the kept ones or worked out now. Game thread only: each thread
// keeps its own.
const FSampleGrouping& GroupingOf(const FFingerChainContext& C, const FFingerChainContext::FPreparedSample* Samples, const int8* Part)
{
    static thread_local FSampleGrouping Kept[16];
    static thread_local int32 NextKept = 0;
    const TArray<FHandSkinBinding>& Bindings = C.Rig.SkinBindings[C.Digit];
    for (const FSampleGrouping& G : Kept)
        if (G.NumBindings == Bindings.Num() && G.ChainBones[0] == C.ChainBones[0] && G.ChainBones[1] == C.ChainBones[1] &&
            G.ChainBones[2] == C.ChainBones[2] && std::memcmp(G.Bindings, Bindings.GetData(), sizeof(FHandSkinBinding) * Bindings.Num()) == 0)
            return G;
    FSampleGrouping& G = Kept[NextKept];
    NextKept = (NextKept + 1) % 16;
    G.NumBindings = Bindings.Num();
    for (int32 j = 0; j < 3; ++j) G.ChainBones[j] = C.ChainBones[j];
    std::copy(Bindings.GetData(), Bindings.GetData() + Bindings.Num(), G.Bindings);
    uint8 Mask[FFingerChainContext::MaxPreparedSamples];
    for (int32 n = 0; n < Bindings.Num(); ++n) Mask[n] = MaskOf(Samples[n]);
    MakeGrouping(C, Part, Mask, G);
    BoundGroups(C, Samples, G);
    return G;
}

// Writes the groups into the context: the kept chain joints' fields and blocks, and this frame's points on the
// bones outside the chain, with each group's bound of them.
void GroupSamples(FFingerChainContext& C, const FFingerChainContext::FPreparedSample* Samples, const int8* Part)
{
    const FSampleGrouping& Grouping = GroupingOf(C, Samples, Part);
    std::copy(Grouping.Clusters, Grouping.Clusters + Grouping.NumGroups, C.Clusters);
    std::copy(Grouping.Blocks, Grouping.Blocks + Grouping.NumBlocks, C.Blocks);
    C.NumClusters = Grouping.NumGroups;
    for (int32 g = 0; g < Grouping.NumGroups; ++g)
    {
        const int16* Members = Grouping.Order + (g == 0 ? 0 : Grouping.GroupEnd[g - 1]);
        const int32 Num = static_cast<int32>(Grouping.Order + Grouping.GroupEnd[g] - Members);
        FFingerChainContext::FSampleCluster& G = C.Clusters[g];
        double Weight[4] = {0, 0, 0, 0}, Count = 0;
        FVector Sum;
        for (int32 m = 0; m < Num; ++m)
        {
            const FFingerChainContext::FPreparedSample& S = Samples[Members[m]];
            const float W[4] = {S.Weight[0], S.Weight[1], S.Weight[2], S.FixedWeight};
            for (int32 b = 0; b < 4; ++b) Weight[b] += W[b];
            if (S.FixedWeight > 0.f)
            {
                G.bUses[3] = true;
                Sum += PointOn(C, S, 3);
                Count += 1;
            }
            G.WeightError = FMath::Max(G.WeightError, FMath::Abs(double(W[0]) + W[1] + W[2] + W[3] - 1.0));
        }
        if (G.bUses[3])
        {
            G.FixedPoint = Sum / Count;
            for (int32 m = 0; m < Num; ++m)
                if (Samples[Members[m]].FixedWeight > 0.f) G.Spread[3] = FMath::Max(G.Spread[3], (PointOn(C, Samples[Members[m]], 3) - G.FixedPoint).Size());
        }
        for (int32 b = 1; b < 4; ++b)
            if (Weight[b] > Weight[G.Lead]) G.Lead = b;
        for (int32 n = G.Begin, m = 0; n < G.End; ++n, m += 2)
            for (int32 l = 0; l < 2; ++l)
            {
                const FVector& Fixed = Samples[Members[FMath::Min(m + l, Num - 1)]].Fixed;
                C.Blocks[n].Fixed[0][l] = Fixed.X;
                C.Blocks[n].Fixed[1][l] = Fixed.Y;
                C.Blocks[n].Fixed[2][l] = Fixed.Z;
            }
        for (int32 p = Grouping.GroupPart[g]; p < 3; ++p) C.PartClusterEnd[p] = g + 1;
    }
}
}  // namespace

void PoseFingerChain(FFingerChainContext& C)
{
    if (C.bPrepared)
    {
        int32 First = 0;
        while (First < C.NumPosed && C.PosedAmounts[First] == C.JointAmounts[First]) ++First;
        PoseJoints(C, C.Chain, First, C.RotationMemo);
        for (int32 i = 0; i < 3; ++i) C.PosedAmounts[i] = C.JointAmounts[i];
        C.NumPosed = 3;
        return;
    }
    FFingerChainContext::FPreparedChain Chain;
    BuildChain(C, Chain);
    PoseJoints(C, Chain, 0, nullptr);
}

float MeasureFingerChainPart(const FFingerChainContext& C, int32 Part, float Floor)
{
    const float Tube = MeasureTubes(C, C.Surface, Part, Part, Floor, 1000.f);
    if (Tube < Floor) return Tube;
    return MeasureSamples(C, C.Surface, Part == 0 ? 0 : C.PartClusterEnd[Part - 1], C.PartClusterEnd[Part], Floor, Tube);
}

float MeasureFingerChain(const FFingerChainContext& C, float Floor)
{
    return C.bPrepared ? Measure(C, C.Surface, Floor) : Measure(C, FGripSurface(C.GripTarget.Profile), Floor);
}

float SolveFingerChain(FFingerChainContext& C, bool bDebugDraw)
{
    PoseFingerChain(C);
    // The grip inspection display has no drawing of its own for a digit; the result never depends on it.
    (void)bDebugDraw;
    return MeasureFingerChain(C, -FLT_MAX);
}

void PrepareFingerChain(FFingerChainContext& C)
{
    BuildChain(C, C.Chain);
    C.Surface = FGripSurface(C.GripTarget.Profile);
    const FTransform& Grip = C.GripTarget.Transform;
    C.GripOrigin = Grip.Translation;
    C.GripX = Grip.InverseTransformVector(FVector(1, 0, 0));
    C.GripY = Grip.InverseTransformVector(FVector(0, 1, 0));
    C.GripZ = Grip.InverseTransformVector(FVector(0, 0, 1));
    C.GripOriginAxes = C.GripX * C.GripOrigin.X + C.GripY * C.GripOrigin.Y + C.GripZ * C.GripOrigin.Z;
    C.bPrepared = true;
    C.NumPosed = 0;
    C.DeepestCluster = 0;
    for (auto& Joint : C.RotationMemo)
        for (FFingerChainContext::FRotationMemo& Slot : Joint) Slot.Amount = NAN;

    FillClearanceRates(C);

    const TArray<FHandSkinBinding>& Bindings = C.Rig.SkinBindings[C.Digit];
    const TArray<FTransform>& Work = *C.Rig.WorkPose;
    C.NumPrepared = -1;
    C.NumClusters = -1;
    if (Bindings.Num() > FFingerChainContext::MaxPreparedSamples) return;
    FFingerChainContext::FPreparedSample Prepared[FFingerChainContext::MaxPreparedSamples];
    for (int32 n = 0; n < Bindings.Num(); ++n)
    {
        const FHandSkinBinding& Binding = Bindings[n];
        FFingerChainContext::FPreparedSample& S = Prepared[n];
        FVector Fixed(0, 0, 0);
        for (int32 j = 0; j < 3; ++j)
        {
            S.Offset[j] = FVector(0, 0, 0);
            S.Weight[j] = 0.f;
        }
        S.FixedWeight = 0.f;
        for (int32 k = 0; k < 4; ++k)
        {
            const int32 Bone = Binding.BoneIndices[k];
            if (Bone < 0 || !(Binding.Weights[k] > 0.f)) continue;
            int32 Joint = -1;
            for (int32 j = 0; j < 3 && Joint < 0; ++j)
                if (Bone == C.ChainBones[j]) Joint = j;
            const double W = Binding.Weights[k];
            if (Joint >= 0)
            {
                S.Offset[Joint] += Binding.LocalOffsets[k] * W;
                S.Weight[Joint] += Binding.Weights[k];
            }
            else if (Work.IsValidIndex(Bone))
            {
                Fixed += Work[Bone].TransformPosition(Binding.LocalOffsets[k]) * W;
                S.FixedWeight += Binding.Weights[k];
            }
        }
        // The grip's inverse is affine: its translation goes with the fixed part, the chain joints' parts are
        // mapped linearly at each evaluation.
        const FVector D = Fixed - C.GripOrigin;
        S.Fixed = C.GripX * D.X + C.GripY * D.Y + C.GripZ * D.Z;
    }
    C.NumPrepared = Bindings.Num();

    // Measure once the samples that no chain joint moves, and sort the others by the last chain joint that
    // moves them.
    C.FixedClearance = 1000.f;
    double LeastKey = DBL_MAX;
    int8 Part[FFingerChainContext::MaxPreparedSamples];
    for (int32 n = 0; n < C.NumPrepared; ++n)
    {
        const FFingerChainContext::FPreparedSample& S = Prepared[n];
        Part[n] = static_cast<int8>(S.Weight[2] != 0.f ? 2 : (S.Weight[1] != 0.f ? 1 : (S.Weight[0] != 0.f ? 0 : -1)));
        if (Part[n] >= 0) continue;
        const double Key = C.Surface.Key(S.Fixed);
        if (!(Key < LeastKey)) continue;
        LeastKey = Key;
        C.FixedClearance = FMath::Min(C.FixedClearance, C.Surface.FromKey(Key) - SkinCm);
    }
    for (int32& End : C.PartClusterEnd) End = 0;
    GroupSamples(C, Prepared, Part);
}

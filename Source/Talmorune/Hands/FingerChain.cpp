// The finger chain solver: one digit's three joints for given amounts, and the digit's clearance to the grip
// surface measured at its skin samples and, in contact grips, along its bones taken as rounded tubes.
#include "Talmorune/Hands/FingerChain.h"

#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Player/Player.h"

#include "Engine/Render/SkeletalMesh.h"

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

FQuat HalfAngleRotation(const FVector& Axis, float Half)
{
    const double S = std::sin(static_cast<double>(Half));
    return FQuat(Axis.X * S, Axis.Y * S, Axis.Z * S, std::cos(static_cast<double>(Half)));
}
}  // namespace

float SolveFingerChain(FFingerChainContext& C, bool bDebugDraw)
{
    ATalmoPlayer& P = C.Player;
    const int32 h = C.Hand;
    const TArray<FTransform>& RefLocal = P.HandRefLocalPose[h];
    const TArray<FTransform>& RefComp = P.HandRefComponentPose[h];
    const TArray<FTransform>& Work = P.HandWorkPose[h];
    const FTalmoGripProfile& Profile = C.GripTarget.Profile;
    const FTransform& Grip = C.GripTarget.Transform;

    const TArray<FQuat>* Authored = nullptr;
    if (Profile.Type == ETalmoGripType::Pinch || Profile.Type == ETalmoGripType::Precision)
    {
        static const FName Pinch("PINCH"), Precision("PRECISION_GRIP");
        const auto It = P.HandPoseRotations[h].find(Profile.Type == ETalmoGripType::Pinch ? Pinch : Precision);
        if (It != P.HandPoseRotations[h].end()) Authored = &It->second;
    }
    const FTransform BaseParent = Work.IsValidIndex(C.BaseParent) ? Work[C.BaseParent] : FTransform::Identity;

    for (int32 i = 0; i < 3; ++i)
    {
        const int32 b = C.ChainBones[i];
        const FQuat R0 = RefLocal[b].Rotation;
        FQuat Target = P.HandClosedRotations[h][b];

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
                Target = P.HandWheelRotations[h][b];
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

        FQuat R;
        if (C.Digit > 0 || i > 0 || C.bCraneJoystickHold || Profile.Type == ETalmoGripType::Precision)
            R = Blend(R0, Target, C.JointAmounts[i]);
        else
        {
            // The thumb base opposes first, then closes.
            const FVector V = SafeNormal(RefComp[C.ChainBones[1]].Translation - RefComp[C.ChainBones[0]].Translation);
            const FVector E = SafeNormal(V ^ FVector(0, 0, -1));
            const FQuat O = RefComp.IsValidIndex(C.BaseParent) ? RefComp[C.BaseParent].Rotation : FQuat::Identity;
            const FQuat Opp = Conj(O) * HalfAngleRotation(E, C.bToolGrip ? 0.5f : -0.075f) * RefComp[b].Rotation;
            const FQuat Close = (Conj(O) * HalfAngleRotation(E, C.bToolGrip ? 0.25f : -0.1f) * O) * Target;
            const float A = C.JointAmounts[0];
            R = A < 0.7f ? Blend(R0, Opp, A * 1.4285715f) : Blend(Opp, Close, (A - 0.7f) * 3.3333333f);
        }
        const FTransform& Parent = i == 0 ? BaseParent : C.JointTransforms[i - 1];
        C.JointTransforms[i] = FTransform(R, RefLocal[b].Translation, RefLocal[b].Scale3D) * Parent;
    }

    float Clearance = 1000.f;
    const TArray<FHandSkinBinding>& Bindings = P.HandSkinBindings[h][C.Digit];
    if (C.NumPrepared >= 0 && C.NumPrepared == Bindings.Num())
    {
        // Each joint as a matrix (rotation with the scale folded in) and the grip's inverse as one affine map.
        FVector Col[3][3], Origin[3];
        for (int32 j = 0; j < 3; ++j)
        {
            const FTransform& M = C.JointTransforms[j];
            Col[j][0] = M.Rotation.RotateVector(FVector(M.Scale3D.X, 0, 0));
            Col[j][1] = M.Rotation.RotateVector(FVector(0, M.Scale3D.Y, 0));
            Col[j][2] = M.Rotation.RotateVector(FVector(0, 0, M.Scale3D.Z));
            Origin[j] = M.Translation;
        }
        const FVector GripOrigin = Grip.Translation;
        const FVector GX = Grip.InverseTransformVector(FVector(1, 0, 0));
        const FVector GY = Grip.InverseTransformVector(FVector(0, 1, 0));
        const FVector GZ = Grip.InverseTransformVector(FVector(0, 0, 1));
        for (int32 n = 0; n < C.NumPrepared; ++n)
        {
            const FFingerChainContext::FPreparedSample& S = C.Prepared[n];
            FVector Point = S.Fixed;
            for (int32 j = 0; j < 3; ++j)
            {
                if (S.Weight[j] == 0.f) continue;
                const FVector& O = S.Offset[j];
                Point += Col[j][0] * O.X + Col[j][1] * O.Y + Col[j][2] * O.Z + Origin[j] * static_cast<double>(S.Weight[j]);
            }
            const FVector D = Point - GripOrigin;
            Clearance = FMath::Min(Clearance, GripSurfaceDistance(Profile, GX * D.X + GY * D.Y + GZ * D.Z) - SkinCm);
        }
    }
    else
    {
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
            Clearance = FMath::Min(Clearance, GripSurfaceDistance(Profile, Grip.InverseTransformPosition(Point)) - SkinCm);
        }
    }

    const bool bCountSegments = C.bContactGrip && !C.bCraneJoystickHold;
    for (int32 j = 0; j < 3; ++j)
    {
        const FVector A = C.JointTransforms[j].Translation;
        const FVector B = j < 2 ? C.JointTransforms[j + 1].Translation : C.JointTransforms[2].TransformPosition(C.TipOffset);
        const float Radius = TubeBase[C.Digit] * TubeFactor[j];
        // Only contact grips count the tubes, so only they measure them.
        for (int32 k = 0; k < 5 && bCountSegments; ++k)
        {
            const FVector At = A + (B - A) * (0.25 * k);
            Clearance = FMath::Min(Clearance, GripSurfaceDistance(Profile, Grip.InverseTransformPosition(At)) - Radius);
        }
    }

    // The grip inspection display has no drawing of its own for a digit; the result never depends on it.
    (void)bDebugDraw;
    return Clearance;
}

void PrepareFingerChain(FFingerChainContext& C)
{
    const TArray<FHandSkinBinding>& Bindings = C.Player.HandSkinBindings[C.Hand][C.Digit];
    const TArray<FTransform>& Work = C.Player.HandWorkPose[C.Hand];
    C.NumPrepared = -1;
    if (Bindings.Num() > FFingerChainContext::MaxPreparedSamples) return;
    for (int32 n = 0; n < Bindings.Num(); ++n)
    {
        const FHandSkinBinding& Binding = Bindings[n];
        FFingerChainContext::FPreparedSample& S = C.Prepared[n];
        S.Fixed = FVector(0, 0, 0);
        for (int32 j = 0; j < 3; ++j)
        {
            S.Offset[j] = FVector(0, 0, 0);
            S.Weight[j] = 0.f;
        }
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
                S.Fixed += Work[Bone].TransformPosition(Binding.LocalOffsets[k]) * W;
        }
    }
    C.NumPrepared = Bindings.Num();
}

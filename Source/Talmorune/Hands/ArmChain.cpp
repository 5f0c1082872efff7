// The arm chain: eases one glove toward its target, keeps the wrist within the arm's reach, finds the elbow of
// a two-bone arm and limits the wrist's bend; and the posing of the older three-bone arm meshes.
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Hands/HandRig.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"

#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMeshComponent.h"
#include "Engine/World/StaticMeshComponent.h"

namespace
{
constexpr double HandOffsetCm = 7.0;              // the glove's origin lies this far beyond the wrist point
constexpr float UpperMinusForeSq = 748.5746f;     // upper arm squared minus forearm squared
constexpr float UpperSq = 1509.5399f;             // upper arm squared
constexpr double ForearmCm = 27.5856f;
// Just above the 11.27 cm difference of the two bones, the shortest span at which their triangle
// still closes.
constexpr double MinReachCm = 11.4f;
constexpr double FirstReachCapCm = 60.0;
// Below the bones' 66.4 cm sum, so an arm held to this span keeps a bent elbow.
constexpr double ShoulderFollowCm = 59.0;

// Vectors shorter than 1e-4 give zero instead of a division by almost nothing.
FVector Unit(const FVector& V) { return V.SizeSquared() < 1e-8 ? FVector::ZeroVector : V / V.Size(); }
// Takes off V's part along U, which is right only when U has unit length.
FVector Perpendicular(const FVector& V, const FVector& U) { return V - U * (V | U); }
bool Significant(const FVector& V) { return FMath::Abs(V.X) > 1e-4 || FMath::Abs(V.Y) > 1e-4 || FMath::Abs(V.Z) > 1e-4; }

// The engine's vector easing: a share of the gap per step, snapping when the gap is tiny.
FVector InterpTo(const FVector& Current, const FVector& Target, float DeltaSeconds, float Speed)
{
    const FVector Gap = Target - Current;
    if (Gap.SizeSquared() < 1e-4) return Target;
    // At speed 6 and a 1/60 s step this covers a tenth of the gap; the clamp keeps a long frame
    // from overshooting.
    return Current + Gap * FMath::Clamp(static_cast<double>(DeltaSeconds) * Speed, 0.0, 1.0);
}
}  // namespace

// Eases the glove, fits a first arm to it, then alternates between limiting the wrist's bend and
// solving the elbow again. Besides filling the outputs it moves the glove component, whose pose is
// the start of the next call's easing.
void Hands::SolveArmChain(const FHandRigView& Rig, const FHandInputs& In, const FVector& Shoulder, const FVector& TargetLocation,
                          const FQuat& TargetRotation, double ViewYaw, bool bControllerDriven, float DeltaSeconds, FVector& OutShoulder,
                          FVector& OutElbow, FVector& OutWrist, FVector& OutEasedTarget, FQuat& OutRotation)
{
    const int32 Hand = Rig.Hand;
    const double Side = Hand == 0 ? -1.0 : 1.0;
    ATalmoForklift* const Driving = In.Driving;
    const bool bDriving = Driving != nullptr;
    const FQuat Yaw = Hands::QuatOf(FRotator(0, ViewYaw, 0));
    USkeletalMeshComponent* Glove = Rig.Glove;

    // The shoulder leans toward a far target.
    const FVector Reach = (TargetLocation - TargetRotation.GetForwardVector() * HandOffsetCm) - Shoulder;
    // A wrist 65 cm away moves the shoulder 6 cm toward it, leaving 59; the lean stops at 16 cm,
    // or 12 when driving.
    FVector S = Shoulder + Unit(Reach) * FMath::Clamp(Reach.Size() - ShoulderFollowCm, 0.0, bDriving ? 12.0 : 16.0);

    FVector G0 = TargetLocation;
    FQuat Q = TargetRotation;
    // Hands not yet placed have no pose worth easing from, and a controller-driven hand follows
    // its target directly.
    if (In.HandsPlaced && !bControllerDriven)
    {
        G0 = InterpTo(Glove->GetComponentLocation(), TargetLocation, DeltaSeconds, 6.f);
        Q = FQuat::Slerp(Glove->GetComponentQuat(), TargetRotation, FMath::Clamp(8.0 * DeltaSeconds, 0.0, 1.0)).GetNormalized();
    }

    // The hand's forward axis, worked out again only where Q turns.
    FVector QForward = Q.GetForwardVector();
    const FVector D = (G0 - QForward * HandOffsetCm) - S;
    double Len = D.Size();
    if (!(bDriving && !In.VRMode && In.HandOnlyRig)) Len = FMath::Min(Len, FirstReachCapCm);
    Len = FMath::Max(Len, MinReachCm);
    FVector U = Unit(D);
    FVector W = S + U * Len;
    // The glove's place is settled here; the passes below turn the hand about this point and move
    // the wrist, elbow and shoulder.
    const FVector G = W + QForward * HandOffsetCm;

    // On the wheel the elbow rises as the hand moves ahead of the wheel's centre.
    double E = -1.0;
    if (bDriving && In.HandsOnWheel)
    {
        if (const USceneComponent* Wheel = Driving->FindPart(FName("SteeringWheel")))
        {
            const double Ahead = (G - Wheel->GetComponentLocation()) | Yaw.GetForwardVector();
            // Level with the wheel's centre gives -0.35, 10 cm or more ahead 0.05, and 5 cm or
            // more behind -0.55.
            E = FMath::Clamp(Ahead / 15.0 + 1.0 / 3.0, 0.0, 1.0) * 0.6 - 0.55;
        }
    }
    const FVector BendBase = Yaw.RotateVector(FVector(-0.25, 0.85 * Side, E));

    FVector N = Unit(Perpendicular(BendBase, U));
    // An arm lying along the bend direction leaves no perpendicular part, so the elbow goes out to
    // the hand's own side.
    if (!Significant(N)) N = Yaw.RotateVector(FVector(0, Side, 0));

    const bool bGripBend = bDriving && GetGripTarget(In, Hand).Valid;
    FVector Elbow;
    // Works on the captured S, U, W, QForward and N, so these must be up to date before each call;
    // a grip bend also overwrites N.
    const auto SolveElbow = [&](double Length) {
        const float L = static_cast<float>(Length);
        // Law of cosines: A is how far along the shoulder-wrist line the elbow's foot lies. A
        // length of 59 gives A about 35.8 and, below, H about 15.
        const float A = (L * L + UpperMinusForeSq) * (0.5f / L);
        if (bGripBend)
        {
            // The forearm laid straight back from the wrist along the hand shows where the elbow wants to be.
            const FVector V = Perpendicular((W - QForward * ForearmCm) - (S + U * A), U);
            if (Significant(V)) N = Unit(V);
        }
        // Past full stretch the difference turns negative; zero then puts the elbow on the line
        // instead of yielding NaN.
        const float H = std::sqrt(FMath::Max(UpperSq - A * A, 0.f));
        Elbow = S + U * A + N * H;
    };
    SolveElbow(Len);

    // Turning the hand moves the wrist, which moves the elbow and so changes the bend just
    // measured; a fixed four passes bring them toward agreement.
    for (int32 Pass = 0; Pass < 4; ++Pass)
    {
        const FVector Fore = Unit(W - Elbow);
        const float Theta = std::acos(static_cast<float>(FMath::Clamp(Fore | QForward, -1.0, 1.0)));
        if (!bDriving)
        {
            // 70 degrees for a controller-driven hand, 25 otherwise.
            const float Limit = bControllerDriven ? 1.2217305f : 0.4363323f;
            if (Theta > Limit)
            {
                const FQuat Turn = FQuat::FindBetweenNormals(QForward, Fore);
                // Only the excess is turned away: a bend of 40 degrees with a limit of 25 takes
                // 15/40 of the turn, leaving 25.
                Q = (FQuat::Slerp(FQuat::Identity, Turn, (Theta - Limit) / Theta).GetNormalized() * Q);
                QForward = Q.GetForwardVector();
            }
        }
        W = G - QForward * HandOffsetCm;
        const double Span = (W - S).Size();
        // The glove keeps its place, so the shoulder makes up the excess: a span of 62 cm draws it
        // 3 cm closer.
        if (Span > ShoulderFollowCm) S = S + Unit(W - S) * (Span - ShoulderFollowCm);
        Len = FMath::Max((W - S).Size(), MinReachCm);
        U = Unit(W - S);
        // Starts again from the base direction, since a grip bend may have replaced N in the
        // previous solve.
        N = Unit(Perpendicular(BendBase, U));
        SolveElbow(Len);
    }

    Glove->SetWorldLocationAndRotation(G, Q);
    OutShoulder = S;
    OutElbow = Elbow;
    OutWrist = W;
    // The target before the reach limits, so it can differ from where the glove was put.
    OutEasedTarget = G0;
    OutRotation = Q;
}

// Sets the bones in world space at the solved joints, turning the first two so that +X runs along
// their segment. ReferencePose must list upper arm, forearm and wrist in that order, because
// entries are matched by index.
void Hands::PoseThreeBoneArm(UPoseableMeshComponent* Arm, const TArray<FTransform>& ReferencePose, const FVector& Shoulder,
                             const FVector& Elbow, const FVector& Wrist, const FQuat& HandRotation)
{
    Arm->SetWorldTransform(FTransform(FQuat::Identity, Shoulder, FVector(1, 1, 1)));
    const FVector Upper = Unit(Elbow - Shoulder);
    const FVector Fore = Unit(Wrist - Elbow);
    const FVector XAxis(1, 0, 0);
    const FQuat Rotations[3] = {FQuat::FindBetweenNormals(XAxis, Upper), FQuat::FindBetweenNormals(XAxis, Fore), HandRotation};
    const FVector Locations[3] = {Shoulder, Elbow, Wrist};
    static const FName Bones[3] = {FName("upper_arm"), FName("forearm"), FName("wrist")};
    for (int32 k = 0; k < 3; ++k)
    {
        // A missing reference entry counts as identity, so the bone gets just the aimed rotation
        // at unit scale.
        const FTransform Ref = ReferencePose.IsValidIndex(k) ? ReferencePose[k] : FTransform::Identity;
        Arm->SetBoneTransformByName(Bones[k], FTransform(Rotations[k] * Ref.GetRotation(), Locations[k], Ref.GetScale3D()), EBoneSpaces::WorldSpace);
    }
    Arm->RefreshBoneTransforms();
}

// Supplies this hand's rig and inputs to the free solver, which also moves that hand's glove.
void ATalmoPlayer::SolveArmChain(int32 Hand, const FVector& Shoulder, const FVector& TargetLocation, const FQuat& TargetRotation,
                                 double ViewYaw, bool bControllerDriven, float DeltaSeconds, FVector& OutShoulder, FVector& OutElbow,
                                 FVector& OutWrist, FVector& OutEasedTarget, FQuat& OutRotation)
{
    Hands::SolveArmChain(HandRig(Hand), HandInputs(Hand), Shoulder, TargetLocation, TargetRotation, ViewYaw, bControllerDriven, DeltaSeconds,
                         OutShoulder, OutElbow, OutWrist, OutEasedTarget, OutRotation);
}

void ATalmoPlayer::PoseThreeBoneArm(int32 Hand, const FVector& Shoulder, const FVector& Elbow, const FVector& Wrist, const FQuat& HandRotation)
{
    // Both arms use the left arm's reference rotations and scales.
    Hands::PoseThreeBoneArm(Hand == 0 ? LeftArm : RightArm, LeftArmReferencePose, Shoulder, Elbow, Wrist, HandRotation);
}

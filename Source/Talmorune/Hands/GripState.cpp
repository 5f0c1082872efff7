// The grip state step of one hand: approach, contact, closing by record blend or by closure search, then a
// locked grip whose finger rotations and wrist placement are replayed every frame.
#include "Talmorune/Hands/GripState.h"

#include "Talmorune/Hands/FingerChain.h"
#include "Talmorune/Hands/HandPoseRecords.h"
#include "Talmorune/Hands/HandRig.h"
#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Player/Tool.h"
#include "Talmorune/Vehicles/Forklift.h"

#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/World.h"

namespace
{
constexpr float ReleaseToIdleSeconds = 0.18f;
constexpr double ContactDistSq = 144.0;        // 12 cm
constexpr float ContactWaitSeconds = 0.12f;
constexpr float RecordBlendRate = 5.5555553f;  // the record blend takes 0.18 s
// Longer than the blend's 0.18 s, so the fingers have already reached the record's rotations when
// the lock copies them, and locking causes no jump.
constexpr float RecordLockSeconds = 0.3f;
constexpr float SearchLockSeconds = 0.25f;
}  // namespace

bool IsShipToShoreCrane(const AActor* Actor)
{
    static const FName Crane("TalmoSTS73");
    // Walks up the superclass chain, so a class derived from the crane matches too. A null actor
    // leaves the loop without a first class and the answer is false.
    for (const UClass* Class = Actor ? Actor->GetClass() : nullptr; Class; Class = Class->GetSuperClass())
        if (Class->GetFName() == Crane) return true;
    return false;
}

// Runs once per hand and frame: settles the target first, then advances the state, then poses the
// fingers by replay, record or search. The early checks can restart or end any state, locked
// included. Finger poses build on Work, so it must already hold this frame's transforms for the
// bones the fingers hang from.
void Hands::StepGripState(const FHandRigView& Rig, const FHandInputs& In, const FHandPoseRecord* Record, bool bCraneJoystickHold,
                          bool bWheelGrip, const FVector& WristPoint, const FQuat& WristRotation, float ClosureAmount, int32 HandBone,
                          const FVector& PalmNormal)
{
    const int32 Hand = Rig.Hand;
    // Taken by reference, like the work pose and the cache flag below, because changes made here
    // must outlast the call.
    FHandGripState& State = *Rig.GripState;
    const float Now = In.Now;
    const bool bLeft = Hand == 0;
    ATalmoPickup* Pending = In.Pending;
    UPoseableMeshComponent* Arm = Rig.Arm;
    const USkeletalMesh* Mesh = Arm->GetSkeletalMeshAsset();
    if (!Mesh) return;
    const FReferenceSkeleton& Skeleton = Mesh->GetRefSkeleton();
    TArray<FTransform>& Work = *Rig.WorkPose;
    const TArray<FTransform>& RefLocal = *Rig.RefLocalPose;
    const TArray<int32>& Fingers = *Rig.FingerBones;
    bool& FitCacheValid = *Rig.FitCacheValid;

    const FTalmoGripTarget B = GetGripTarget(In, Hand);
    const ETalmoGripType GripType = B.Profile.Type;
    const bool bToolGrip = Cast<ATalmoTool>(B.Object.Get()) != nullptr;
    const bool bContactGrip = bToolGrip || bCraneJoystickHold || GripType == ETalmoGripType::SteeringWheel;

    // Release clears Target, so StateTime is stamped once and later frames without a target reach
    // the idle test. Releasing again each frame would keep restarting the 0.18 s.
    if (!B.Valid)
    {
        // A target destroyed under the grip leaves the state as it was until a new target is taken.
        if (State.Target.IsValid())
            State.Release(Now);
        else if (State.State == EGripState::GRIP_RELEASED && Now - State.StateTime > ReleaseToIdleSeconds)
            State.State = EGripState::GRIP_IDLE;
        FitCacheValid = false;
        return;
    }

    // Release leaves no target, so taking the same object again also counts as new. A changed grip
    // type on the same object restarts the approach as well.
    if (B.Object.Get() != State.Target.Get() || static_cast<uint8>(GripType) != State.GripType)
    {
        State.Target = B.Object;
        State.GripType = static_cast<uint8>(GripType);
        State.State = EGripState::GRIP_APPROACH;
        State.WristLiftCm = 0.f;
        State.StateTime = Now;
        FitCacheValid = false;
    }

    if (State.State == EGripState::GRIP_APPROACH)
    {
        // Only a pending pickup has a distance to cover. Held objects and controls pass to contact
        // in the frame they are taken.
        bool bArrived = true;
        if (Pending)
        {
            const FVector HandAt = Work.IsValidIndex(HandBone) ? Work[HandBone].GetLocation() : Arm->GetComponentLocation();
            bArrived = FVector::DistSquared(Pending->GetHandGripTransform(bLeft).GetLocation(), HandAt) < ContactDistSq;
        }
        if (bArrived)
        {
            State.State = EGripState::GRIP_CONTACT;
            State.StateTime = Now;
        }
    }
    // When contact began in this same call the elapsed time is 0, so closing starts in a later
    // frame at the earliest.
    if (State.State == EGripState::GRIP_CONTACT && Now - State.StateTime > ContactWaitSeconds)
    {
        State.State = EGripState::GRIP_CLOSING;
        State.StateTime = Now;
    }

    // Poses finger joint i with the given parent-local rotation on top of its parent's pose this frame.
    const auto PoseJoint = [&](int32 i, const FQuat& Rotation) {
        const int32 Bone = Fingers.IsValidIndex(i) ? Fingers[i] : INDEX_NONE;
        if (Bone < 0 || !Work.IsValidIndex(Bone) || !RefLocal.IsValidIndex(Bone)) return;
        // Keeps the reference pose's translation and scale, so replacing the rotation can't change
        // the finger's length.
        FTransform Local = RefLocal[Bone];
        Local.Rotation = Rotation;
        const int32 Parent = Skeleton.GetParentIndex(Bone);
        // Reads the parent's entry as it stands now, so a joint that hangs from another finger
        // joint needs that one posed first. The loops below therefore go through the joints in
        // ascending order.
        Work[Bone] = Parent == INDEX_NONE ? Local : Local * Work[Parent];
        Arm->SetBoneTransformByName(Skeleton.GetBoneName(Bone), Work[Bone], EBoneSpaces::WorldSpace);
    };

    // No search or lift happens once locked. Only the target checks above lead out of this state.
    if (State.State == EGripState::GRIP_LOCKED)
    {
        for (int32 i = 0; i < NumFingerJoints; ++i) PoseJoint(i, State.JointRotations[i]);
        return;
    }

    if (Record)
    {
        if (State.State != EGripState::GRIP_CLOSING)
        {
            FitCacheValid = false;
            return;
        }
        // The blend starts from the open reference pose, not from the bone pass's fingers.
        const float Share = FMath::Clamp((Now - State.StateTime) * RecordBlendRate, 0.f, 1.f);
        // Share grows linearly from the start of closing: after 0.09 s it is 0.5, and from 0.18 s
        // on it stays at 1.
        for (int32 i = 0; i < NumFingerJoints; ++i)
        {
            const int32 Bone = Fingers.IsValidIndex(i) ? Fingers[i] : INDEX_NONE;
            if (Bone >= 0 && RefLocal.IsValidIndex(Bone)) PoseJoint(i, HandMath::Blend(RefLocal[Bone].Rotation, Record->JointRotations[i], Share));
        }
        const USceneComponent* Glove = Rig.Glove;
        // Time alone isn't enough: the wrist lift must match the record's, and the glove must be
        // within 2 cm of the cab hand (4.0 is squared). Until then the branch keeps posing the
        // fingers and tests again next frame.
        if (Now - State.StateTime > RecordLockSeconds && FMath::Abs(State.WristLiftCm - Record->WristLiftCm) < 0.015f &&
            FVector::DistSquared(In.CabHand.GetLocation(), Glove->GetComponentLocation()) < 4.0)
        {
            for (int32 i = 0; i < NumFingerJoints; ++i) State.JointRotations[i] = Record->JointRotations[i];
            // A wheel grip takes its wrist placement from the rim, since the record's own
            // placement isn't used there.
            State.WristRelative = bWheelGrip ? GetRimHandTarget(In.Driving, bLeft)
                                             : FTransform(Record->WristRotation, Record->WristLocation, FVector(1, 1, 1));
            State.State = EGripState::GRIP_LOCKED;
            State.StateTime = Now;
        }
        return;
    }

    if (State.State != EGripState::GRIP_CLOSING)
    {
        FitCacheValid = false;
        return;
    }
    ++State.FitRuns;
    FitFingers(Rig, In, B, ClosureAmount, WristPoint, WristRotation, PalmNormal, HandBone, bContactGrip, bToolGrip, bCraneJoystickHold);
    const float Clearance = *Rig.FingerClearance;
    // A clearance of -0.5 adds 0.56 cm of lift, and -2 is held to 1.2 cm. Lifting stops once the
    // total reaches 6 cm, though the last step may pass it, as 5.9 + 1.2 = 7.1. Clearances below
    // -0.12 get to the lock test only after that, where a tool may still lock and other grips may
    // not.
    if (Clearance < -0.04f && State.WristLiftCm < 6.f)
    {
        // Inside the surface: lift the wrist for the next frame and search again from scratch.
        State.WristLiftCm += FMath::Clamp(0.06f - Clearance, 0.1f, 1.2f);
        FitCacheValid = false;
    }
    else if (!Pending && Now - State.StateTime > SearchLockSeconds && (bToolGrip || Clearance > -0.12f) &&
             (!bCraneJoystickHold || FVector::DistSquared(In.CabHand.GetLocation(), Rig.Glove->GetComponentLocation()) < 4.0))
    {
        // The joysticks are taken from the cab's rest place, farther than the hand eases in the search's wait: a
        // lock before the glove is on its stick would replay the wrist short of it for as long as the grip lasts.
        for (int32 i = 0; i < NumFingerJoints; ++i)
        {
            const int32 Bone = Fingers.IsValidIndex(i) ? Fingers[i] : INDEX_NONE;
            if (Bone < 0 || !Work.IsValidIndex(Bone)) continue;
            const int32 Parent = Skeleton.GetParentIndex(Bone);
            const FQuat ParentRotation = Parent == INDEX_NONE ? FQuat::Identity : Work[Parent].Rotation;
            // Undoes the parent's world rotation, the reverse of what PoseJoint composes, so the
            // replay gives the same finger shape however the hand has turned since.
            State.JointRotations[i] = (HandMath::Conj(ParentRotation) * Work[Bone].Rotation).GetNormalized();
        }
        // Stored in the target's frame rather than the world's, so the wrist can follow the object
        // when it moves.
        State.WristRelative = FTransform(WristRotation, WristPoint, FVector(1, 1, 1)).GetRelativeTransform(B.Transform);
        State.State = EGripState::GRIP_LOCKED;
        State.StateTime = Now;
    }
}

void ATalmoPlayer::StepGripState(int32 Hand, const FHandPoseRecord* Record, bool bCraneJoystickHold, bool bWheelGrip, const FVector& WristPoint,
                                 const FQuat& WristRotation, float ClosureAmount, int32 HandBone, const FVector& PalmNormal)
{
    // The view points at this hand's own state, so the step's results stay with the player between
    // frames.
    Hands::StepGripState(HandRig(Hand), HandInputs(Hand), Record, bCraneJoystickHold, bWheelGrip, WristPoint, WristRotation, ClosureAmount,
                         HandBone, PalmNormal);
}

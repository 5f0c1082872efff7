// The hand rig's constant tables (closed and wheel rotations per bone, the named hand poses) and the
// skin-sample binding record the rig set-up builds from them.
#pragma once

#include "Talmorune/TalmoTypes.h"

// One bone row: the component-space rotation, applied after the bone's reference rotation, of the closed
// fist and of the hand wrapped around a steering wheel.
struct FHandRigBoneRow
{
    int32 Hand;            // 0 left, 1 right
    const char* BoneName;
    FQuat Closed;
    FQuat Wheel;
};

// One named-pose row, with the same meaning of the rotation as a bone row.
struct FHandPoseRotationRow
{
    int32 Hand;
    const char* PoseName;
    const char* BoneName;
    FQuat Rotation;
};

inline constexpr int32 NumHandRigBones = 22;
inline constexpr int32 NumHandPoseNames = 13;

// The 22 bones every hand-only mesh carries, in table order.
extern const char* const HandRigBoneNames[NumHandRigBones];
// 44 rows: the left hand's 22 in bone order, then the right hand's.
extern const FHandRigBoneRow HandRigBoneTable[2 * NumHandRigBones];
// "HAND_OPEN" ... "SMALL_OBJECT"; F8 shows them in this order.
extern const char* const HandPoseNames[NumHandPoseNames];
// 572 rows: hand, then pose in name order, then bone in bone order.
extern const TArray<FHandPoseRotationRow> HandPoseRotationTable;

// One skin sample bound to the bones of one hand: position = sum of Weights[k] x bone k's transform applied
// to LocalOffsets[k], over the slots whose bone exists and whose weight is above 0.
struct FHandSkinBinding
{
    int32 BoneIndices[4] = {-1, -1, -1, -1};  // -1 where the mesh lacks the bone
    float Weights[4] = {0, 0, 0, 0};          // as the sample table holds them, not normalised
    FVector LocalOffsets[4];                  // cm, in the slot bone's reference component frame
};

class FReferenceSkeleton;

// Binds one skin sample to a hand's bones: each slot's offset is the sample's position in the reference
// component frame of that slot's bone (0 on an axis whose scale is 1e-8 or less), (0, 0, 0) for a missing bone.
FHandSkinBinding MakeSkinBinding(const FReferenceSkeleton& Skeleton, const TArray<FTransform>& RefComponentPose, const FVector& Position,
                                 const FName (&BoneNames)[4], const float (&Weights)[4]);

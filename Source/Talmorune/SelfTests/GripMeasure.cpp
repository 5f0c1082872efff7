// Skin points and surface gaps of a hand on its grip target.
#include "Talmorune/SelfTests/GripMeasure.h"

#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Hands/HandRigTables.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/PassengerCar.h"

#include <cfloat>

namespace GripMeasure
{
// Finds how far a hand's skin lies from the surface it grips, and where a driver boards a vehicle.
// The gap functions share one path: a point of the arm is taken to the world, then into the grip
// target's own frame, where GripSurfaceDistance compares it with the target's profile and the
// smallest value is kept. Nothing is stored between calls, so a result holds only for the arm's
// pose at that moment.
FVector SkinPoint(const UPoseableMeshComponent& Arm, const FHandSkinBinding& Sample)
{
    const USkeletalMesh* Mesh = Arm.GetSkeletalMeshAsset();
    if (!Mesh) return FVector::ZeroVector;
    const FReferenceSkeleton& Skeleton = Mesh->GetRefSkeleton();
    FVector Point(0, 0, 0);
    for (int32 k = 0; k < 4; ++k)
    {
        const int32 Bone = Sample.BoneIndices[k];
        // The negated comparison also drops a NaN weight. The remaining weights are not rescaled,
        // so they must add up to 1 for the sum to land on the skin.
        if (Bone < 0 || Bone >= Skeleton.GetNum() || !(Sample.Weights[k] > 0.f)) continue;
        const FTransform World = Arm.GetBoneTransformByName(Skeleton.GetBoneName(Bone), EBoneSpaces::WorldSpace);
        Point += World.TransformPosition(Sample.LocalOffsets[k]) * static_cast<double>(Sample.Weights[k]);
    }
    return Point;
}

FVector IntoGripFrame(const FTransform& Target, const FVector& World)
{
    // Undoes scale, rotate, translate in reverse order. For a target at X=10 with no rotation and
    // scale 2, world X=14 becomes 4 here and 2 after the division.
    const FVector Local = Target.GetRotation().UnrotateVector(World - Target.GetTranslation());
    const FVector& S = Target.GetScale3D();
    const auto Divide = [](double V, double Scale) { return FMath::Abs(Scale) <= 1e-8 ? 0.0 : V / Scale; };
    return FVector(Divide(Local.X, S.X), Divide(Local.Y, S.Y), Divide(Local.Z, S.Z));
}

// Hand picks both the arm and the row of bindings, so it must be 0 or 1. The search starts at
// FLT_MAX, so a real gap above NoSamples is returned unchanged.
float PartGap(const ATalmoPlayer& Player, int32 Hand, int32 Part, const FTalmoGripTarget& Target)
{
    const UPoseableMeshComponent* Arm = Hand == 0 ? Player.LeftArm : Player.RightArm;
    const TArray<FHandSkinBinding>& Samples = Player.HandSkinBindings[Hand][Part];
    if (!Arm || Samples.Num() == 0) return NoSamples;
    float Least = FLT_MAX;
    for (const FHandSkinBinding& Sample : Samples)
        Least = FMath::Min(Least, GripSurfaceDistance(Target.Profile, IntoGripFrame(Target.Transform, SkinPoint(*Arm, Sample))));
    return Least;
}

float MeshGap(const ATalmoPlayer& Player, int32 Hand, int32 Slot, const FTalmoGripTarget& Target)
{
    const UPoseableMeshComponent* Arm = Hand == 0 ? Player.LeftArm : Player.RightArm;
    const USkeletalMesh* Mesh = Arm ? Arm->GetSkeletalMeshAsset() : nullptr;
    const FSkeletalMeshLODRenderData* LOD = Mesh ? Mesh->GetLOD(0) : nullptr;
    if (!LOD) return NoSamples;
    const TArray<FVector>& Positions = Arm->GetSkinnedPositions();
    const FTransform& ToWorld = Arm->GetComponentTransform();
    // Unlike the other two searches this one starts at NoSamples, so a slot without triangles
    // needs no special case, but a larger gap is also reported as 1000.
    float Least = NoSamples;
    for (const FSkelMeshRenderSection& Section : LOD->Sections)
    {
        if (Section.MaterialIndex != Slot) continue;
        // A vertex shared by several triangles is measured once for each; the least is the same.
        for (int32 i = Section.BaseIndex; i < Section.BaseIndex + 3 * Section.NumTriangles; ++i)
        {
            const uint32 V = LOD->Indices[i];
            // With no skinned positions every index is skipped here and NoSamples is returned.
            if (V >= static_cast<uint32>(Positions.Num())) continue;
            const FVector Local = Target.Transform.InverseTransformPosition(ToWorld.TransformPosition(Positions[V]));
            Least = FMath::Min(Least, GripSurfaceDistance(Target.Profile, Local));
        }
    }
    return Least;
}

float ArmGap(const ATalmoPlayer& Player, int32 Hand, const FTalmoGripTarget& Target)
{
    const UPoseableMeshComponent* Arm = Hand == 0 ? Player.LeftArm : Player.RightArm;
    if (!Arm || Arm->GetSkinnedPositions().Num() == 0) return NoSamples;
    const FTransform ToWorld = Arm->GetComponentTransform();
    float Least = FLT_MAX;
    for (const FVector& Vertex : Arm->GetSkinnedPositions())
        Least = FMath::Min(Least, GripSurfaceDistance(Target.Profile, IntoGripFrame(Target.Transform, ToWorld.TransformPosition(Vertex))));
    return Least;
}

FVector DriverEntryPoint(const ATalmoForklift& V)
{
    if (const ATalmoPassengerCar* Car = Cast<ATalmoPassengerCar>(&V)) return Car->GetDoorPoint(true);
    // A truck without a driver-side door falls through to the actor location below.
    if (const ATalmoTruck* Truck = Cast<ATalmoTruck>(&V))
        for (const ATalmoDoor* Door : Truck->Doors)
            if (Door && Door->DriverSide) return Door->ExitLocation;
    return V.GetActorLocation();
}
}  // namespace GripMeasure

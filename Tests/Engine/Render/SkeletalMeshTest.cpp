// Skeletal meshes: the ".skel.json" reader, poseable bone edits in both spaces, CPU skinning and scrubbed animation.
#include "Engine/Render/AnimSequence.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/Render/SkeletalMeshComponent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

namespace
{
// Three bones along +X, 10 cm apart; vertex 0 rides the wrist, 1 the root, 2 is shared by forearm and wrist.
const char* ArmMesh = R"({
  "bones": [
    {"name": "upper_arm"},
    {"name": "forearm", "parent": "upper_arm", "location": [10, 0, 0]},
    {"name": "wrist", "parent": "forearm", "location": [10, 0, 0], "rotation": [0, 0, 0, 1]}
  ],
  "materials": [{"slot": "Skin", "material": null}],
  "vertices": [
    {"position": [20, 0, 0], "bones": ["wrist"]},
    {"position": [5, 0, 0], "normal": [0, 0, 1], "bones": [0]},
    {"position": [15, 0, 0], "bones": ["forearm", "wrist"], "weights": [1, 1]}
  ],
  "triangles": [[0, 1, 2]]
})";

// The forearm turns from straight (0 s) to 90 degrees of yaw (1 s): the closed end of a grip.
const char* CurlAnim = R"({
  "length": 1,
  "tracks": [{"bone": "forearm", "keys": [
    {"time": 0, "location": [10, 0, 0]},
    {"time": 1, "location": [10, 0, 0], "rotation": [0, 90, 0]}
  ]}]
})";

// Each test process writes its own files: ctest runs these tests side by side, and one process rewriting a file
// another is reading would hand it a truncated mesh.
FString WriteTemp(const char* Name, const char* Text)
{
    const std::string Path =
        (std::filesystem::temp_directory_path() / ("talmo_skel_" + std::to_string(::getpid()) + "_" + Name)).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so the loader that is handed the returned path reads the whole text.
    std::ofstream(Path) << Text;
    return FString(Path);
}

// A failed load is only recorded here, because ASSERT_ macros cannot be used in a function that
// returns a value. The null pointer still reaches the caller, so each test asserts on it before
// using the mesh.
USkeletalMesh* LoadArm()
{
    FString Error;
    auto* Mesh = Cast<USkeletalMesh>(LoadSkeletalMeshFile("/Game/Test/SK_Arm", WriteTemp("arm.skel.json", ArmMesh), Error));
    EXPECT_TRUE(Mesh) << Error;
    return Mesh;
}

UAnimSequence* LoadCurl()
{
    FString Error;
    auto* Anim = Cast<UAnimSequence>(LoadAnimSequenceFile("/Game/Test/A_Curl", WriteTemp("curl.anim.json", CurlAnim), Error));
    EXPECT_TRUE(Anim) << Error;
    return Anim;
}

// Positions are composed from doubles; 1e-6 cm absorbs the quaternion round trips.
constexpr double Tol = 1e-6;
}  // namespace

TEST(SkeletalMesh, LoadsBonesWeightsAndComponentSpaceReferencePose)
{
    USkeletalMesh* Mesh = LoadArm();
    ASSERT_TRUE(Mesh);
    const FReferenceSkeleton& Ref = Mesh->GetRefSkeleton();
    ASSERT_EQ(Ref.GetNum(), 3);
    // The file spells the bone in lower case; names match without regard to case, which is also
    // why "a" and "A" count as duplicates in the malformed cases below.
    EXPECT_EQ(Ref.FindBoneIndex(FName("WRIST")), 2);
    EXPECT_EQ(Ref.GetParentIndex(2), 1);
    EXPECT_EQ(Ref.GetParentIndex(0), INDEX_NONE);
    EXPECT_EQ(Ref.FindBoneIndex(FName("Finger_3_2")), INDEX_NONE);
    // Each bone's location is relative to its parent, so the wrist's place in component space is
    // the sum along the chain: 0 + 10 + 10 = 20 cm.
    EXPECT_TRUE(Mesh->GetComponentSpaceRefPose()[2].GetLocation().Equals(FVector(20, 0, 0), Tol));

    const FSkeletalMeshLODRenderData* LOD = Mesh->GetLOD(0);
    ASSERT_TRUE(LOD);
    EXPECT_EQ(LOD->GetNumVertices(), 3);
    EXPECT_EQ(LOD->Indices.Num(), 3);
    // Weights are stored normalised.
    EXPECT_FLOAT_EQ(LOD->SkinWeights[2].InfluenceWeights[0], 0.5f);
    // The file gives this vertex weights 1 and 1; divided by their sum of 2, each becomes 0.5.
    EXPECT_FLOAT_EQ(LOD->SkinWeights[2].InfluenceWeights[1], 0.5f);
    // The slot counts even though its material is null in the file.
    EXPECT_EQ(Mesh->GetMaterials().Num(), 1);
}

TEST(SkeletalMesh, MalformedFilesNameFileLineAndField)
{
    // One broken mesh text, with the field path and the 1-based line its error must name. Most
    // texts put a newline just before the fault, so a reader that reported the first line for
    // everything would fail.
    struct FCase
    {
        const char* Text;
        const char* Field;
        int32 Line;
    };
    // Among the rules held here: a parent must name a known bone, several bones on one vertex need
    // explicit weights (a single bone does not, as vertex 0 of ArmMesh shows), a weight may not be
    // negative, a triangle has three indices that each name an existing vertex, a quaternion may
    // not be all zeros, and an unknown field is an error, not something to skip. A missing field
    // is reported at the line of the object that lacks it.
    const FCase Cases[] = {
        {"{\"bones\": [{\"name\": \"a\"},\n {\"name\": \"b\", \"parent\": \"zz\"}]}", "bones[1].parent", 2},
        {"{\"bones\": [{\"name\": \"a\"},\n {\"name\": \"A\"}]}", "bones[1].name", 2},
        {"{\"bones\": [{\"name\": \"a\"}],\n \"vertices\": [{\"position\": [0, 0, 0], \"bones\": [\"b\"]}]}", "vertices[0].bones[0]", 2},
        {"{\"bones\": [{\"name\": \"a\"}],\n \"vertices\": [{\"position\": [0, 0, 0], \"bones\": [0, 0]}]}", "vertices[0].weights", 2},
        {"{\"bones\": [{\"name\": \"a\"}], \"vertices\": [{\"position\": [0, 0, 0], \"bones\": [0]}],\n \"triangles\": [[0, 0, 3]]}", "triangles[0]", 2},
        {"{\"bones\": [{\"name\": \"a\"}], \"vertices\": [{\"position\": [0, 0, 0], \"bones\": [0]},\n {\"bones\": [0]}]}", "vertices[1].position", 2},
        {"{\"bones\": [{\"name\": \"a\"}], \"vertices\": [{\"position\": [0, 0, 0], \"bones\": [0]},\n {\"position\": [0, 0], \"bones\": [0]}]}", "vertices[1].position", 2},
        {"{\"bones\": [{\"name\": \"a\"}], \"vertices\": [{\"position\": [0, 0, 0], \"bones\": [0]},\n {\"position\": [0, 0, 0], \"normal\": 1, \"bones\": [0]}]}", "vertices[1].normal", 2},
        {"{\"bones\": [{\"name\": \"a\"}], \"vertices\": [{\"position\": [0, 0, 0], \"bones\": [0]},\n {\"position\": [0, 0, 0], \"colour\": 1, \"bones\": [0]}]}", "vertices[1].colour", 2},
        {"{\"bones\": [{\"name\": \"a\"}], \"vertices\": [{\"position\": [0, 0, 0], \"bones\": [0]},\n {\"position\": [0, 0, 0], \"bones\": [0], \"weights\": [-1]}]}", "vertices[1].weights[0]", 2},
        {"{\"bones\": [{\"name\": \"a\"}], \"vertices\": [{\"position\": [0, 0, 0], \"bones\": [0]}],\n \"triangles\": [[0, 0, 0], [0, 0]]}", "triangles[1]", 2},
        {"{\"bones\": [{\"name\": \"a\", \"rotation\": [0, 0, 0, 0]}]}", "bones[0].rotation", 1},
        {"{\"bones\": []}", "bones", 1},
        {"{\"bones\": [{\"name\": \"a\"}], \"colour\": 1}", "colour", 1},
    };
    for (const FCase& C : Cases)
    {
        const FString Path = WriteTemp("bad.skel.json", C.Text);
        FString Error;
        EXPECT_EQ(LoadSkeletalMeshFile("/Game/Test/Bad", Path, Error), nullptr) << C.Text;
        EXPECT_TRUE(Error.Contains(Path.Std(), ESearchCase::CaseSensitive)) << Error;
        // The colons on both sides matter: a bare digit could also be found in the process id
        // within the path.
        EXPECT_TRUE(Error.Contains(FString::Printf(":%d:", C.Line).Std())) << Error;
        // With the quotes, 'bones' cannot be satisfied by a longer path such as 'bones[1].name'.
        EXPECT_TRUE(Error.Contains(FString::Printf("'%s'", C.Field).Std())) << Error;
    }
}

TEST(PoseableMesh, BoneTransformsRoundTripInComponentAndWorldSpaceAndChildrenFollow)
{
    USkeletalMesh* Mesh = LoadArm();
    ASSERT_TRUE(Mesh);
    auto* Arm = NewObject<UPoseableMeshComponent>();
    // A yaw of 90 degrees turns +X into +Y, so the wrist's 20 cm along X becomes (100, 0, 0) + (0,
    // 20, 0) = (100, 20, 0) in the world.
    Arm->SetWorldTransform(FTransform(FRotator(0, 90, 0), FVector(100, 0, 0)));
    Arm->SetSkeletalMesh(Mesh);
    ASSERT_EQ(Arm->GetNumBones(), 3);

    // Reference pose, read in world space: the arm points along world +Y from (100, 0, 0).
    EXPECT_TRUE(Arm->GetBoneLocationByName(FName("wrist"), EBoneSpaces::WorldSpace).Equals(FVector(100, 20, 0), Tol));

    const FTransform WorldTarget(FRotator(10, 20, 30), FVector(50, 60, 70));
    Arm->SetBoneTransformByName(FName("forearm"), WorldTarget, EBoneSpaces::WorldSpace);
    EXPECT_TRUE(Arm->GetBoneTransformByName(FName("forearm"), EBoneSpaces::WorldSpace).Equals(WorldTarget, Tol));
    EXPECT_TRUE(Arm->GetBoneTransformByName(FName("forearm"), EBoneSpaces::ComponentSpace)
                    .Equals(WorldTarget.GetRelativeTransform(Arm->GetComponentTransform()), Tol));
    // The wrist keeps its 10 cm along the forearm's own X axis.
    const FVector Wrist = Arm->GetBoneLocationByName(FName("wrist"), EBoneSpaces::WorldSpace);
    // Only the forearm was set. The wrist's transform relative to it is unchanged, so the wrist
    // must land where the forearm's new transform takes the point (10, 0, 0).
    EXPECT_TRUE(Wrist.Equals(WorldTarget.TransformPosition(FVector(10, 0, 0)), Tol));
    EXPECT_TRUE(Arm->GetSocketTransform(FName("wrist"), RTS_World).GetLocation().Equals(Wrist, Tol));

    const FTransform CompTarget(FRotator(0, 0, 45), FVector(1, 2, 3));
    // This bone has a parent that is itself edited and turned, so reading the target back shows
    // that the setter takes the parent's current pose into account, not its reference pose.
    Arm->SetBoneTransformByName(FName("wrist"), CompTarget, EBoneSpaces::ComponentSpace);
    EXPECT_TRUE(Arm->GetBoneTransformByName(FName("wrist"), EBoneSpaces::ComponentSpace).Equals(CompTarget, Tol));
    EXPECT_TRUE(Arm->GetSocketTransform(FName("wrist"), RTS_Component).Equals(CompTarget, Tol));

    // Unknown bones change nothing and read as the component (world) or identity (component space).
    Arm->SetBoneTransformByName(FName("nope"), WorldTarget, EBoneSpaces::WorldSpace);
    EXPECT_TRUE(Arm->GetBoneTransformByName(FName("nope"), EBoneSpaces::ComponentSpace).Equals(FTransform::Identity));

    // Both bones were edited, so both are reset before the wrist is expected back at 10 + 10 = 20
    // cm.
    Arm->ResetBoneTransformByName(FName("forearm"));
    Arm->ResetBoneTransformByName(FName("wrist"));
    EXPECT_TRUE(Arm->GetBoneLocationByName(FName("wrist"), EBoneSpaces::ComponentSpace).Equals(FVector(20, 0, 0), Tol));
}

namespace
{
// Two branches whose bones interleave: bone 4's parent (3) comes after bone 1, so setting bone 1 also composes
// bone 4 again although it does not hang below it. Rotated and scaled bones, so a round trip loses bits.
const char* BranchedMesh = R"({
  "bones": [
    {"name": "root", "location": [1, 2, 3], "rotation": [10, 20, 30]},
    {"name": "a1", "parent": "root", "location": [10, 0, 0], "rotation": [5, -40, 0], "scale": [1.1, 0.9, 1]},
    {"name": "a2", "parent": "a1", "location": [8, 1, 0], "rotation": [0, 15, 70]},
    {"name": "b3", "parent": "root", "location": [0, 9, 0], "rotation": [33, 0, -12]},
    {"name": "b4", "parent": "b3", "location": [0, 7, 2], "rotation": [-20, 45, 5], "scale": [0.8, 1.2, 1.05]},
    {"name": "a5", "parent": "a2", "location": [6, 0, 1], "rotation": [1, 2, 3]},
    {"name": "c6", "parent": "b4", "location": [3, 3, 3], "rotation": [60, -30, 90]}
  ],
  "vertices": [{"position": [0, 0, 0], "bones": [0]}],
  "triangles": []
})";

// Compares bytes instead of values: 0.0 and -0.0 differ here though == calls them equal, and two
// NaNs with the same bits match though == never lets them. Going member by member keeps any
// padding between the members out of the comparison.
bool SameBits(const FTransform& A, const FTransform& B)
{
    return std::memcmp(&A.Rotation, &B.Rotation, sizeof(FQuat)) == 0 && std::memcmp(&A.Translation, &B.Translation, sizeof(FVector)) == 0 &&
           std::memcmp(&A.Scale3D, &B.Scale3D, sizeof(FVector)) == 0;
}

// The pose as bone edits made it when every edit composed the bones after it at once: what the component's
// reads must keep returning, bit for bit, however late it composes them.
struct FEagerPose
{
    // Held by reference, so the mesh that owns the skeleton must outlive the pose.
    const FReferenceSkeleton& Ref;
    // Local holds each bone relative to its parent, Component relative to the component. Component
    // starts empty and is filled by Refresh in the constructor body, once Local has its reference
    // pose.
    TArray<FTransform> Local, Component;

    explicit FEagerPose(const FReferenceSkeleton& InRef) : Ref(InRef), Local(InRef.GetRefBonePose()) { Refresh(); }
    // Composes every bone again from Local. A bone that Set stored exactly as given is thereby
    // replaced by the product of its local transform and its parent, which can differ in the last
    // bits; that is why the test has to refresh both sides at the same step.
    void Refresh() { FillComponentSpaceTransforms(Ref, Local, Component); }
    void Set(int32 Index, const FTransform& InComponent)
    {
        const int32 Parent = Ref.GetParentIndex(Index);
        // The local transform is worked out against the parent as it stands at this moment. A
        // later edit of the parent leaves it alone and moves this bone with the parent. A root has
        // no parent, so its two transforms are the same.
        Local[Index] = Parent == INDEX_NONE ? InComponent : InComponent.GetRelativeTransform(Component[Parent]);
        // Stored as given, not as Local times parent, since the trip through the parent can lose
        // bits and a read straight after an edit must return the edit itself.
        Component[Index] = InComponent;
        // One ascending pass is enough because parents precede their children. The test is on the
        // parent's index, not on descent: in BranchedMesh, setting bone 1 composes 2, 4, 5 and 6,
        // but skips 3, whose parent is 0. If bone 4 had been set directly before, its exact value
        // gives way to the composed one here, and the component has to reproduce that too.
        for (int32 b = Index + 1; b < Component.Num(); ++b)
            if (const int32 P = Ref.GetParentIndex(b); P >= Index) Component[b] = Local[b] * Component[P];
    }
};
}  // namespace

// Drives a component and an FEagerPose with the same random edits and compares their bits at every
// read, so deferred composition in the component may change when work is done but not a single
// result.
TEST(PoseableMesh, BoneReadsMatchEagerCompositionBitForBitThroughAnySequenceOfEdits)
{
    FString Error;
    auto* Mesh = Cast<USkeletalMesh>(LoadSkeletalMeshFile("/Game/Test/SK_Branched", WriteTemp("branched.skel.json", BranchedMesh), Error));
    ASSERT_TRUE(Mesh) << Error;
    const FReferenceSkeleton& Ref = Mesh->GetRefSkeleton();
    const int32 N = Ref.GetNum();
    ASSERT_EQ(N, 7);
    // Guards the premise of the fixture: without a parent at index 3 for bone 4, the interleaved
    // branches would no longer be exercised.
    ASSERT_EQ(Ref.GetParentIndex(4), 3);

    auto* Arm = NewObject<UPoseableMeshComponent>();
    Arm->SetWorldTransform(FTransform(FRotator(3, 70, -8), FVector(100, -40, 12), FVector(1, 1, 1)));
    Arm->SetSkeletalMesh(Mesh);
    FEagerPose Eager(Ref);

    // Edits in both spaces, in rig order and out of it; reads of single bones, parent-bone space and whole poses
    // in between, and refreshes. A mark missed or a bone composed from a stale parent shows as differing bits.
    FRandomStream Random(18);
    // The seed is fixed, so the step number in a failure message leads back to the same sequence
    // when the test is run again.
    for (int32 Step = 0; Step < 400; ++Step)
    {
        const int32 Bone = Random.RandRange(0, N - 1);
        const FName Name = Ref.GetBoneName(Bone);
        // Both ends are included. 0 to 2 edit in world space and 3 to 4 in component space, 5 to 7
        // read, 8 refreshes and 9 sets a rotation, so six actions in ten are edits and several can
        // pile up before a read.
        const int32 Action = Random.RandRange(0, 9);
        if (Action <= 4)
        {
            const FTransform T(FRotator(Random.FRandRange(-90, 90), Random.FRandRange(-180, 180), Random.FRandRange(-180, 180)),
                               Random.VRand() * Random.FRandRange(1, 50), FVector(Random.FRandRange(0.8, 1.2)));
            const bool bWorld = Action <= 2;
            Arm->SetBoneTransformByName(Name, T, bWorld ? EBoneSpaces::WorldSpace : EBoneSpaces::ComponentSpace);
            // The world-space target is converted with the same GetRelativeTransform call the
            // component's result is measured by; an equivalent formula with another order of
            // operations could round differently and fail the comparison.
            Eager.Set(Bone, bWorld ? T.GetRelativeTransform(Arm->GetComponentTransform()) : T);
        }
        else if (Action == 5)
        {
            // Reads one bone while edits to others may still be pending, so the bone's ancestors
            // have to be brought up to date without a request for the whole pose. The assertion
            // stops at the first difference, as later steps would build on it.
            ASSERT_TRUE(SameBits(Arm->GetBoneTransformByName(Name, EBoneSpaces::ComponentSpace), Eager.Component[Bone])) << "step " << Step;
        }
        else if (Action == 6)
        {
            ASSERT_TRUE(SameBits(Arm->GetBoneTransformByName(Name, EBoneSpaces::WorldSpace), Eager.Component[Bone] * Arm->GetComponentTransform()))
                << "step " << Step;
            const int32 Parent = Ref.GetParentIndex(Bone);
            // The expected value comes from the two component-space transforms, not from
            // Eager.Local, because dividing the parent out again need not give the stored local
            // bits. For a root, parent space is component space.
            const FTransform InParent = Parent == INDEX_NONE ? Eager.Component[Bone] : Eager.Component[Bone].GetRelativeTransform(Eager.Component[Parent]);
            ASSERT_TRUE(SameBits(Arm->GetSocketTransform(Name, RTS_ParentBoneSpace), InParent)) << "step " << Step;
        }
        else if (Action == 7)
        {
            const TArray<FTransform>& Pose = Arm->GetComponentSpaceTransforms();
            ASSERT_EQ(Pose.Num(), N);
            for (int32 b = 0; b < N; ++b) ASSERT_TRUE(SameBits(Pose[b], Eager.Component[b])) << "step " << Step << " bone " << b;
        }
        else if (Action == 8)
        {
            // A refresh is not neutral for the bits: it replaces directly set values by composed
            // ones, so the reference pose must do the same at the same step.
            Arm->RefreshBoneTransforms();
            Eager.Refresh();
        }
        else
        {
            // A rotation alone: the setter reads the bone's place first.
            const FRotator R(0, Random.FRandRange(-90, 90), 0);
            Arm->SetBoneRotationByName(Name, R, EBoneSpaces::ComponentSpace);
            FTransform T = Eager.Component[Bone];
            T.SetRotation(R.Quaternion());
            Eager.Set(Bone, T);
        }
        // Checked after every step, reads included. A local transform depends on the parent's pose
        // at the time of the edit, so a stale parent would show up here at once, even if no
        // component-space read follows.
        for (int32 b = 0; b < N; ++b) ASSERT_TRUE(SameBits(Arm->GetBoneSpaceTransforms()[b], Eager.Local[b])) << "step " << Step << " bone " << b;
    }
    // The last steps may have been edits that nothing read, so the whole pose is compared once
    // more.
    const TArray<FTransform>& Pose = Arm->GetComponentSpaceTransforms();
    for (int32 b = 0; b < N; ++b) EXPECT_TRUE(SameBits(Pose[b], Eager.Component[b])) << "bone " << b;
}

TEST(PoseableMesh, WorldSpaceEditsUnderAMovedOnlyComponentGiveTheGeneralRelativeTransformsBits)
{
    // A rig that only moves its component (the hand rigs) has its world-space edits taken to component space
    // without the general arithmetic; every value must still come out as that arithmetic gives it, down to the
    // zeros' signs and NaNs, which is where the two could part.
    USkeletalMesh* Mesh = LoadArm();
    ASSERT_TRUE(Mesh);
    const double Inf = std::numeric_limits<double>::infinity(), NaN = std::numeric_limits<double>::quiet_NaN();
    const FQuat Turned = FRotator(-80, 33, 8).Quaternion();
    struct FCase
    {
        const char* Name;
        FVector ComponentAt;
        FTransform World;
    };
    // The zero X exists for the negative zero case: -0.0 - 0.0 stays -0.0, whereas adding +0.0
    // anywhere along the way would turn it into +0.0.
    const FVector At(7302, 24484, 170), AtZeroX(0, 24484, 170);
    // The finite locations subtract exactly in doubles: in the first case the offset is (7310.5 -
    // 7302, 24470.25 - 24484, 120 - 170) = (8.5, -13.75, -50). The others each put a zero, a
    // negative zero, an infinity or a NaN into one part of the transform. An offset of exactly 0
    // comes from placing the bone at the component's own X of 7302.
    const FCase Cases[] = {
        {"turned and moved", At, FTransform(Turned, FVector(7310.5, 24470.25, 120), FVector(1.12, 1.12, 1.12))},
        {"a zero rotation component", At, FTransform(FQuat(0, 0.6, 0.8, 0), FVector(7310.5, 24470.25, 120))},
        {"a negative zero rotation component", At, FTransform(FQuat(-0.0, 0.6, -0.0, 0.8), FVector(7310.5, 24470.25, 120))},
        {"at the component's own X", At, FTransform(Turned, FVector(7302, 24470.25, 120))},
        {"a negative zero offset", AtZeroX, FTransform(Turned, FVector(-0.0, 24470.25, 120))},
        {"an infinite offset", At, FTransform(Turned, FVector(Inf, 24470.25, 120))},
        {"a NaN rotation", At, FTransform(FQuat(NaN, 0.6, 0.8, 0), FVector(7310.5, 24470.25, 120))},
        {"an infinite scale", At, FTransform(Turned, FVector(7310.5, 24470.25, 120), FVector(1, Inf, 1))},
        {"a negative zero scale", At, FTransform(Turned, FVector(7310.5, 24470.25, 120), FVector(-0.0, 1, 1))},
    };
    for (const FCase& C : Cases)
    {
        auto* Arm = NewObject<UPoseableMeshComponent>();
        Arm->SetWorldTransform(FTransform(FQuat::Identity, C.ComponentAt, FVector(1, 1, 1)));
        Arm->SetSkeletalMesh(Mesh);
        const FTransform Component = Arm->GetComponentTransform();
        // Makes sure the case really has an unrotated component, down to the signs of the zeros;
        // otherwise it would not be testing what its name says.
        ASSERT_TRUE(std::memcmp(&Component.Rotation, &FQuat::Identity, sizeof(FQuat)) == 0) << C.Name;
        // The forearm's parent, read before the edit; it is needed below to work out the forearm's
        // expected local transform.
        const FTransform Upper = Arm->GetBoneTransformByName(FName("upper_arm"), EBoneSpaces::ComponentSpace);

        Arm->SetBoneTransformByName(FName("forearm"), C.World, EBoneSpaces::WorldSpace);
        // The reference result: the general conversion from world to component space. The local
        // transform is then expected to be this value taken relative to the upper arm, so both
        // stored forms of the edit are checked.
        const FTransform Expected = C.World.GetRelativeTransform(Component);
        EXPECT_TRUE(SameBits(Arm->GetBoneTransformByName(FName("forearm"), EBoneSpaces::ComponentSpace), Expected)) << C.Name;
        EXPECT_TRUE(SameBits(Arm->GetBoneSpaceTransforms()[1], Expected.GetRelativeTransform(Upper))) << C.Name;
    }
}

TEST(PoseableMesh, OnePassOfWorldSpaceBonesLeavesWhatEditsInBoneOrderLeave)
{
    FString Error;
    auto* Mesh = Cast<USkeletalMesh>(LoadSkeletalMeshFile("/Game/Test/SK_Branched", WriteTemp("branched.skel.json", BranchedMesh), Error));
    ASSERT_TRUE(Mesh) << Error;
    const int32 N = Mesh->GetRefSkeleton().GetNum();
    struct FCase
    {
        const char* Name;
        FTransform Component;
        int32 Num;   // bones passed; short of the skeleton: the bones one by one
    };
    // The last case passes 5 of the 7 bones. Bones 5 and 6 are left out and have to follow their
    // parents, 2 and 4, which are in the pass.
    const FCase Cases[] = {
        {"moved only", FTransform(FQuat::Identity, FVector(7302, 24484, 170), FVector(1, 1, 1)), N},
        {"turned and scaled", FTransform(FRotator(3, 70, -8), FVector(100, -40, 12), FVector(1.1, 0.9, 1)), N},
        {"some bones", FTransform(FQuat::Identity, FVector(7302, 24484, 170), FVector(1, 1, 1)), N - 2},
    };
    for (const FCase& C : Cases)
    {
        FRandomStream Random(7);
        // The first arm gets its bones one call at a time, the second gets them in one pass.
        // Everything else is done to both alike.
        UPoseableMeshComponent* Arms[2];
        for (UPoseableMeshComponent*& Arm : Arms)
        {
            Arm = NewObject<UPoseableMeshComponent>();
            Arm->SetWorldTransform(C.Component);
            Arm->SetSkeletalMesh(Mesh);
        }
        for (int32 Frame = 0; Frame < 6; ++Frame)
        {
            // A frame's pose, some of it at a zero offset from the component, after a few other edits and reads.
            TArray<FTransform> World;
            // The pose is drawn once and shared by both arms. Bone 2 is placed at the component's
            // location plus (0, 3, 1), which gives the exact zero offset in X.
            for (int32 b = 0; b < N; ++b)
                World.Add(FTransform(FRotator(Random.FRandRange(-90, 90), Random.FRandRange(-180, 180), 0),
                                     C.Component.GetLocation() + (b == 2 ? FVector(0, 3, 1) : Random.VRand() * 20.0), FVector(1.05)));
            // Varies with the frame: frame 0 has yaw 0 at (0, 2, 3), frame 5 has yaw 50 at (5, 2,
            // 3).
            const FTransform Edit(FRotator(0, 10.0 * Frame, 0), FVector(Frame, 2, 3));
            for (UPoseableMeshComponent* Arm : Arms)
            {
                Arm->SetBoneTransformByIndex(Frame % N, Edit, EBoneSpaces::ComponentSpace);
                if (Frame % 2) Arm->RefreshBoneTransforms();
                // Together with the line above, this starts the pass from different states: frames
                // 0 and 4 have only the edit, 1 and 3 a refresh after it, 2 a read of bone 4
                // alone, and 5 both.
                if (Frame % 3 == 2) Arm->GetBoneTransformByName(Mesh->GetRefSkeleton().GetBoneName(4), EBoneSpaces::ComponentSpace);
            }
            // Ascending order puts each parent in place before its children, so a child's local
            // transform is taken against the parent's new pose. The single pass must give the same
            // outcome.
            for (int32 b = 0; b < C.Num; ++b) Arms[0]->SetBoneTransformByIndex(b, World[b], EBoneSpaces::WorldSpace);
            Arms[1]->SetBoneTransformsInWorldSpace(World, C.Num);

            // The pass must also advance the revision as far as the separate calls do, not merely
            // make it differ from before.
            EXPECT_EQ(Arms[0]->GetPoseRevision(), Arms[1]->GetPoseRevision()) << C.Name << " frame " << Frame;
            // An edit after the pass: a bone left stale by the one and current by the other would read apart.
            for (UPoseableMeshComponent* Arm : Arms) Arm->SetBoneTransformByIndex(3, Edit, EBoneSpaces::WorldSpace);
            for (int32 b = 0; b < N; ++b)
            {
                EXPECT_TRUE(SameBits(Arms[0]->GetBoneSpaceTransforms()[b], Arms[1]->GetBoneSpaceTransforms()[b])) << C.Name << " bone " << b;
                EXPECT_TRUE(SameBits(Arms[0]->GetComponentSpaceTransforms()[b], Arms[1]->GetComponentSpaceTransforms()[b])) << C.Name << " bone " << b;
            }
        }
    }
}

TEST(PoseableMesh, SkinningMovesVerticesWithTheirRotatedBones)
{
    USkeletalMesh* Mesh = LoadArm();
    ASSERT_TRUE(Mesh);
    auto* Arm = NewObject<UPoseableMeshComponent>();
    Arm->SetSkeletalMesh(Mesh);
    const uint32 Before = Arm->GetPoseRevision();
    // In the reference pose skinning must give back the positions written in the file.
    EXPECT_TRUE(Arm->GetSkinnedPositions()[0].Equals(FVector(20, 0, 0), Tol));

    Arm->SetBoneRotationByName(FName("forearm"), FRotator(0, 90, 0), EBoneSpaces::ComponentSpace);
    EXPECT_NE(Arm->GetPoseRevision(), Before);
    // The forearm stays at (10, 0, 0) and turns, which carries the wrist to (10, 10, 0), where
    // vertex 0 sits. Vertex 2 lies 5 cm past the elbow and 5 cm short of the wrist: the forearm
    // takes it to (10, 0 + 5, 0), the wrist to (10, 10 - 5, 0), and the equal blend is (10, 5, 0).
    const TArray<FVector>& P = Arm->GetSkinnedPositions();
    ASSERT_EQ(P.Num(), 3);
    EXPECT_TRUE(P[0].Equals(FVector(10, 10, 0), Tol)) << P[0].ToString();  // rides the wrist around the elbow
    EXPECT_TRUE(P[1].Equals(FVector(5, 0, 0), Tol)) << P[1].ToString();    // the root did not move
    EXPECT_TRUE(P[2].Equals(FVector(10, 5, 0), Tol)) << P[2].ToString();   // half forearm, half wrist
    EXPECT_TRUE(Arm->GetSkinnedNormals()[1].Equals(FVector(0, 0, 1), Tol));
}

TEST(SkeletalMeshComponent, GripAnimationAtRateZeroScrubsFromOpenToClosed)
{
    USkeletalMesh* Mesh = LoadArm();
    UAnimSequence* Anim = LoadCurl();
    ASSERT_TRUE(Mesh && Anim);
    EXPECT_FLOAT_EQ(Anim->GetPlayLength(), 1.f);

    auto* Glove = NewObject<USkeletalMeshComponent>();
    Glove->SetSkeletalMesh(Mesh);
    Glove->PlayAnimation(Anim, false);
    Glove->SetPlayRate(0.f);
    Glove->SetPosition(0.f, false);
    EXPECT_TRUE(Glove->GetBoneLocation(FName("wrist"), EBoneSpaces::ComponentSpace).Equals(FVector(20, 0, 0), Tol));

    // The last key turns the forearm by 90 degrees of yaw about (10, 0, 0), so the wrist swings
    // from (20, 0, 0) to (10, 10, 0).
    Glove->SetPosition(Anim->GetPlayLength(), false);
    EXPECT_TRUE(Glove->GetBoneLocation(FName("wrist"), EBoneSpaces::ComponentSpace).Equals(FVector(10, 10, 0), Tol));
    EXPECT_TRUE(Glove->GetSkinnedPositions()[0].Equals(FVector(10, 10, 0), Tol));

    // At rate 0 ticking leaves the scrubbed pose; past the end the position clamps to the closed pose.
    Glove->TickComponent(0.5f);
    EXPECT_FLOAT_EQ(Glove->GetPosition(), 1.f);
    Glove->SetPosition(0.5f, false);
    // Halfway between the keys the yaw is 0.5 * 90 = 45 degrees; the first key gives no rotation
    // and counts as none. The upper arm is not turned, so the forearm's component-space rotation
    // equals its local one.
    const FQuat Half = Glove->GetBoneQuaternion(FName("forearm"), EBoneSpaces::ComponentSpace);
    EXPECT_NEAR(Half.Rotator().Yaw, 45.0, 1e-4);
    Glove->SetPosition(7.f, false);
    EXPECT_FLOAT_EQ(Glove->GetPosition(), 1.f);
    EXPECT_TRUE(Glove->GetBoneLocation(FName("wrist"), EBoneSpaces::ComponentSpace).Equals(FVector(10, 10, 0), Tol));
}

TEST(SkeletalMeshComponent, ScrubbingToTheSameTimeKeepsThePoseUnlessSomethingChangedIt)
{
    USkeletalMesh* Mesh = LoadArm();
    UAnimSequence* Curl = LoadCurl();
    ASSERT_TRUE(Mesh && Curl);
    auto* Other = NewObject<UAnimSequence>();
    Other->SequenceLength = Curl->SequenceLength;
    Other->Tracks = Curl->Tracks;
    // The tracks were copied by value, so this leaves Curl as it was. At 0.6 s the two animations
    // are far apart, at yaws of 54 and -54 degrees, and neither can pass for the other.
    Other->Tracks[0].KeyTransforms[1].Rotation = FRotator(0, -90, 0).Quaternion();

    struct FCase
    {
        const char* Between;
        // A plain function pointer, which only lambdas without captures convert to; the glove and
        // the other animation therefore come in as parameters.
        void (*Act)(UPoseableMeshComponent&, UAnimSequence& Other);
        bool bPoseMoves;  // the revision moves: the renderer skins again
        bool bOther;      // the pose is the other animation's
    };
    // A repeated scrub may skip its work only when nothing happened in between. After a bone edit
    // it has to pose again to undo the edit, and after a change of animation it has to take the
    // new one's pose, though the time is the same in both.
    const FCase Cases[] = {
        {"nothing", [](UPoseableMeshComponent&, UAnimSequence&) {}, false, false},
        {"a bone edit", [](UPoseableMeshComponent& G, UAnimSequence&) {
             G.SetBoneTransformByName(FName("forearm"), FTransform(FRotator(30, 0, 0), FVector(10, 0, 0)), EBoneSpaces::ComponentSpace);
         }, true, false},
        {"another animation", [](UPoseableMeshComponent& G, UAnimSequence& O) { G.PlayAnimation(&O, false); }, true, true},
    };
    for (const FCase& C : Cases)
    {
        auto* Glove = NewObject<UPoseableMeshComponent>();
        Glove->SetSkeletalMesh(Mesh);
        Glove->PlayAnimation(Curl, false);
        Glove->SetPlayRate(0.f);
        Glove->SetPosition(0.6f, false);
        // Taken after the first scrub, so that only the action and the second scrub can move it.
        const uint32 Revision = Glove->GetPoseRevision();
        C.Act(*Glove, *Other);
        Glove->SetPosition(0.6f, false);
        EXPECT_EQ(Glove->GetPoseRevision() != Revision, C.bPoseMoves) << C.Between;

        // What a glove scrubbed once to that time holds.
        auto* Fresh = NewObject<USkeletalMeshComponent>();
        Fresh->SetSkeletalMesh(Mesh);
        Fresh->PlayAnimation(C.bOther ? Other : Curl, false);
        Fresh->SetPosition(0.6f, false);
        // Bitwise equality rules out any trace of the edit or of the earlier animation in the
        // final pose.
        for (int32 b = 0; b < 3; ++b)
            EXPECT_TRUE(SameBits(Glove->GetComponentSpaceTransforms()[b], Fresh->GetComponentSpaceTransforms()[b])) << C.Between << ", bone " << b;
    }
}

TEST(AnimSequence, MalformedTracksAreRefusedWithTheirField)
{
    const char* Text = "{\"length\": 1, \"tracks\": [{\"bone\": \"a\", \"keys\": [\n{\"time\": 0.5}, {\"time\": 0.5}]}]}";
    const FString Path = WriteTemp("bad.anim.json", Text);
    FString Error;
    EXPECT_EQ(LoadAnimSequenceFile("/Game/Test/A_Bad", Path, Error), nullptr);
    EXPECT_TRUE(Error.Contains("'tracks[0].keys[1].time'")) << Error;
    EXPECT_TRUE(Error.Contains(":2:")) << Error;
}

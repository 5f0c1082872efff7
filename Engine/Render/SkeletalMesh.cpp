// Reference skeletons, skeletal meshes and the ".skel.json" reader.
#include "Engine/Render/SkeletalMesh.h"

#include "Engine/Content/Asset.h"
#include "Engine/Content/ContentJson.h"
#include "Engine/Content/Material.h"

#include <cmath>
#include <string>
#include <unordered_map>

// Turns a ".skel.json" file into a USkeletalMesh with a USkeleton of its own. LoadSkeletalMeshFile
// reads bones, then materials, vertices and triangles, because vertices refer to bones and
// triangles to vertices already read. FSkelReader checks each value and stops at the first bad
// one, leaving a message with file, line and field. The mesh and skeleton objects are created only
// once the whole file has passed, after which CalculateRefPoseAndBounds derives the data that
// skinning needs. The loader is registered by the initialiser of a static variable at the end.
IMPLEMENT_CLASS(USkeleton)
IMPLEMENT_CLASS(USkeletalMesh)

int32 FReferenceSkeleton::FindBoneIndex(FName BoneName) const
{
    // AddBone refuses nameless bones, so None can have no entry and needs no lookup.
    if (BoneName.IsNone()) return INDEX_NONE;
    const auto It = NameToIndex.find(BoneName);
    return It == NameToIndex.end() ? INDEX_NONE : It->second;
}

// Keeps BoneInfo, BonePose and NameToIndex in step: one index addresses the same bone in all of
// them. A refused bone changes nothing.
bool FReferenceSkeleton::AddBone(FName Name, int32 ParentIndex, const FTransform& LocalPose)
{
    // The parent must already be stored. With three bones present, -1 (a root) and 0 to 2 are
    // accepted, while 3 would be the new bone itself. FillComponentSpaceTransforms depends on this
    // order.
    if (Name.IsNone() || NameToIndex.count(Name) || ParentIndex < INDEX_NONE || ParentIndex >= BoneInfo.Num()) return false;
    // Read before the Add below, so the count is the index the new bone is about to get.
    NameToIndex[Name] = BoneInfo.Num();
    BoneInfo.Add({Name, ParentIndex});
    BonePose.Add(LocalPose);
    return true;
}

void FillComponentSpaceTransforms(const FReferenceSkeleton& Skeleton, const TArray<FTransform>& Local, TArray<FTransform>& Out)
{
    // Local may be shorter than the skeleton. Cutting both to the shorter length is sound because
    // a parent's index is below its child's, so a bone that is kept has its parent kept too.
    const int32 N = FMath::Min(Skeleton.GetNum(), Local.Num());
    Out.SetNum(N);
    // Parents precede children, so one pass in order composes every chain.
    for (int32 b = 0; b < N; ++b)
    {
        const int32 Parent = Skeleton.GetParentIndex(b);
        // The local transform is the left factor, so it applies first and the parent's after it.
        // With no rotation or scale, a root at X 10 and a child at local X 5 give the child X 15.
        Out[b] = Parent == INDEX_NONE ? Local[b] : Local[b] * Out[Parent];
    }
}

const FReferenceSkeleton& USkeletalMesh::GetRefSkeleton() const
{
    // The method returns a reference, so the fallback has to outlive the call. A mesh without a
    // skeleton then looks like one with zero bones, and callers need no null check.
    static const FReferenceSkeleton Empty;
    return Skeleton ? Skeleton->ReferenceSkeleton : Empty;
}

UMaterialInterface* USkeletalMesh::GetMaterial(int32 Slot) const
{
    // Null stands for both a slot that does not exist and a slot that has no material.
    return Materials.IsValidIndex(Slot) ? Materials[Slot].MaterialInterface : nullptr;
}

// Works in a fixed order: the inverses are taken from the component-space pose, so that pose has
// to be composed first. Every result is rebuilt from scratch, which makes repeated calls fine.
void USkeletalMesh::CalculateRefPoseAndBounds()
{
    const FReferenceSkeleton& Ref = GetRefSkeleton();
    FillComponentSpaceTransforms(Ref, Ref.GetRefBonePose(), RefComponentPose);
    // One inverse per composed bone. For a bone that only sits at height 10 the inverse moves down
    // by 10, so a vertex at height 12 lies at 2 in that bone's space.
    RefBasesInv.SetNum(RefComponentPose.Num());
    for (int32 b = 0; b < RefComponentPose.Num(); ++b)
        RefBasesInv[b] = RefComponentPose[b].Inverse();
    // Starts again from an empty box; otherwise a second call could only widen the earlier bounds
    // and never shrink them.
    Bounds = FBox();
    if (const FSkeletalMeshLODRenderData* LOD = GetLOD(0))
        for (const FVector& P : LOD->Positions)
            Bounds += P;
}

namespace
{
// Checks and converts the parts of one file. It holds references to the caller's path and error
// strings, so it must not outlive them. Its methods return false on bad input and set OutError
// through Fail, except Index, which leaves the message to its caller.
struct FSkelReader
{
    const FString& FilePath;
    FString& OutError;

    // The result is false in every case, so a reader can report and leave in one statement. A
    // message reads like "a.skel.json:12: field 'bones[2].parent': names no earlier bone".
    bool Fail(const FContentJson& At, const FString& Field, const char* What)
    {
        OutError = FString::Printf("%s:%d: field '%s': %s", *FilePath, At.Line, *Field, What);
        return false;
    }

    bool Vector(const FContentJson& J, const FString& Field, FVector& Out)
    {
        double V[3];
        if (!ReadJsonNumbers(J, 3, 3, V)) return Fail(J, Field, "expected [x, y, z]");
        Out = FVector(V[0], V[1], V[2]);
        return true;
    }

    // [x, y, z, w] is a quaternion (normalised here), [pitch, yaw, roll] a rotator in degrees.
    bool Rotation(const FContentJson& J, const FString& Field, FQuat& Out)
    {
        // Sized for the longer form; Count tells afterwards which of the two forms was given.
        double V[4];
        int32 Count = 0;
        if (!ReadJsonNumbers(J, 3, 4, V, &Count)) return Fail(J, Field, "expected a quaternion [x, y, z, w] or a rotator [pitch, yaw, roll]");
        if (Count == 3)
        {
            Out = FRotator(V[0], V[1], V[2]).Quaternion();
            return true;
        }
        const FQuat Q(V[0], V[1], V[2], V[3]);
        // Tested before normalising, which divides by the length. [0, 0, 0, 2] passes and becomes
        // [0, 0, 0, 1].
        if (Q.Size() < 1e-6) return Fail(J, Field, "a quaternion of zero length is no rotation");
        Out = Q.GetNormalized();
        return true;
    }

    // Accepts whole numbers from 0 to Num - 1: with Num 4, 3 passes while 2.5, -1 and 4 do not. On
    // failure Out keeps its value, which Vertices relies on to detect a bad bone index.
    bool Index(const FContentJson& J, int32 Num, int32& Out)
    {
        // The range is checked before the cast, so the conversion to int32 cannot overflow. With
        // Num 0 every number is refused.
        if (!J.IsNumber() || J.Number != std::floor(J.Number) || J.Number < 0 || J.Number >= Num) return false;
        Out = static_cast<int32>(J.Number);
        return true;
    }

    // The order in the file becomes the bone order, and parents are looked up among the bones
    // added so far. A child listed before its parent is therefore an error. More than one root is
    // accepted.
    bool Bones(const FContentJson& J, FReferenceSkeleton& Ref)
    {
        if (!J.IsArray() || J.Items.empty()) return Fail(J, "bones", "expected a non-empty array of bones");
        for (size_t i = 0; i < J.Items.size(); ++i)
        {
            const FContentJson& Bone = J.Items[i];
            const FString Field = FString::Printf("bones[%d]", static_cast<int32>(i));
            if (!Bone.IsObject()) return Fail(Bone, Field, "expected {\"name\", \"parent\", \"location\", \"rotation\", \"scale\"}");
            if (const char* Unknown = FindUnknownJsonKey(Bone, {"name", "parent", "location", "rotation", "scale"}))
                return Fail(*Bone.Find(Unknown), Field + "." + Unknown, "unknown field");
            const FContentJson* Name = Bone.Find("name");
            if (!Name || !Name->IsString() || Name->String.empty()) return Fail(Name ? *Name : Bone, Field + ".name", "expected a bone name");
            // Checked here, ahead of AddBone, so that a duplicate is reported with its line and
            // field.
            if (Ref.FindBoneIndex(FName(Name->String.c_str())) != INDEX_NONE) return Fail(*Name, Field + ".name", "a bone of this name comes earlier");
            int32 Parent = INDEX_NONE;
            if (const FContentJson* P = Bone.Find("parent"); P && !P->IsNull())
            {
                if (!P->IsString()) return Fail(*P, Field + ".parent", "expected the name of an earlier bone, or null for a root");
                Parent = Ref.FindBoneIndex(FName(P->String.c_str()));
                if (Parent == INDEX_NONE) return Fail(*P, Field + ".parent", "names no earlier bone");
            }
            // Location, rotation and scale are each optional; one left out keeps the value a
            // default FTransform has.
            FTransform Local;
            if (const FContentJson* V = Bone.Find("location"); V && !Vector(*V, Field + ".location", Local.Translation)) return false;
            if (const FContentJson* V = Bone.Find("rotation"); V && !Rotation(*V, Field + ".rotation", Local.Rotation)) return false;
            if (const FContentJson* V = Bone.Find("scale"); V && !Vector(*V, Field + ".scale", Local.Scale3D)) return false;
            Ref.AddBone(FName(Name->String.c_str()), Parent, Local);
        }
        return true;
    }

    // Checks and appends in one pass. After an error LOD holds the vertices read so far, and the
    // caller drops it.
    bool Vertices(const FContentJson& J, const FReferenceSkeleton& Ref, FSkeletalMeshLODRenderData& LOD)
    {
        if (!J.IsArray()) return Fail(J, "vertices", "expected an array of vertices");
        const int32 N = static_cast<int32>(J.Items.size());
        // A mesh's vertices name the same few bones over and over: each distinct name is looked up once.
        std::unordered_map<std::string, int32> BoneOfName;
        LOD.Positions.Reserve(N);
        LOD.Normals.Reserve(N);
        LOD.UVs.Reserve(N);
        LOD.SkinWeights.Reserve(N);
        for (int32 i = 0; i < N; ++i)
        {
            const FContentJson& V = J.Items[static_cast<size_t>(i)];
            // Named only for a message: a mesh has thousands of vertices.
            const auto Field = [i](const char* Member = "") { return FString::Printf("vertices[%d]%s", i, Member); };
            if (!V.IsObject()) return Fail(V, Field(), "expected {\"position\", \"normal\", \"uv\", \"bones\", \"weights\"}");
            if (const char* Unknown = FindUnknownJsonKey(V, {"position", "normal", "uv", "bones", "weights"}))
                return Fail(*V.Find(Unknown), Field(".") + Unknown, "unknown field");
            // A vertex without a normal gets +Z. The position has no such default and must be
            // given.
            FVector P, Nrm(0, 0, 1);
            const FContentJson* Pos = V.Find("position");
            if (!Pos) return Fail(V, Field(".position"), "missing");
            if (!ReadJsonVector(*Pos, P)) return Fail(*Pos, Field(".position"), "expected [x, y, z]");
            if (const FContentJson* Nj = V.Find("normal"))
            {
                if (!ReadJsonVector(*Nj, Nrm)) return Fail(*Nj, Field(".normal"), "expected [x, y, z]");
                // Brings the normal to unit length. One too short to have a direction, such as [0,
                // 0, 0], becomes +Z.
                Nrm = Nrm.GetSafeNormal(UE_SMALL_NUMBER, FVector(0, 0, 1));
            }
            FVector2D UV;
            if (const FContentJson* Uj = V.Find("uv"))
            {
                double T[2];
                if (!ReadJsonNumbers(*Uj, 2, 2, T)) return Fail(*Uj, Field(".uv"), "expected [u, v]");
                UV = FVector2D(T[0], T[1]);
            }
            FSkinWeightInfo W;
            const FContentJson* Bj = V.Find("bones");
            const FContentJson* Wj = V.Find("weights");
            if (!Bj) return Fail(V, Field(".bones"), "missing; one to four bone names or indices");
            if (!Bj->IsArray() || Bj->Items.empty() || Bj->Items.size() > MAX_TOTAL_INFLUENCES)
                return Fail(*Bj, Field(".bones"), "expected one to four bone names or indices");
            const size_t NumInf = Bj->Items.size();
            // A single bone may come without weights and then has the full weight of 1. With more
            // bones there is no sensible default split, so the weights are required.
            double Weights[MAX_TOTAL_INFLUENCES] = {1, 0, 0, 0};
            if (Wj)
            {
                if (!ReadJsonNumbers(*Wj, static_cast<int32>(NumInf), static_cast<int32>(NumInf), Weights))
                    return Fail(*Wj, Field(".weights"), "expected one number per bone");
            }
            else if (NumInf != 1)
                return Fail(*Bj, Field(".weights"), "missing; required with more than one bone");
            double Sum = 0;
            for (size_t k = 0; k < NumInf; ++k)
            {
                const FContentJson& B = Bj->Items[k];
                int32 Bone = INDEX_NONE;
                if (B.IsString())
                {
                    // Holds the result of FindBoneIndex for each name. Whether the name was found
                    // here or has just been added, Known ends up at its entry.
                    auto Known = BoneOfName.find(B.String);
                    if (Known == BoneOfName.end()) Known = BoneOfName.emplace(B.String, Ref.FindBoneIndex(FName(B.String.c_str()))).first;
                    Bone = Known->second;
                }
                else
                    Index(B, Ref.GetNum(), Bone);
                // Covers both forms: an unknown name gives INDEX_NONE, and an index refused by
                // Index leaves Bone at its starting value.
                if (Bone == INDEX_NONE) return Fail(B, FString::Printf("%s.bones[%d]", *Field(), static_cast<int32>(k)), "names no bone of the skeleton");
                // NaN compares false with 0, so it takes the isfinite test to catch it. Wj is set
                // whenever this fails, because without it the only weight is the default 1.
                if (Weights[k] < 0 || !std::isfinite(Weights[k]))
                    return Fail(*Wj, FString::Printf("%s.weights[%d]", *Field(), static_cast<int32>(k)), "weights are finite and not negative");
                W.InfluenceBones[k] = Bone;
                Sum += Weights[k];
            }
            // Rules out a division by zero below. Weights need not add up to 1 in the file: [2, 6]
            // has the sum 8 and is stored as 0.25 and 0.75.
            if (Sum <= 0) return Fail(Wj ? *Wj : *Bj, Field(".weights"), "the weights sum to zero");
            // Stored normalised so skinning needs no division.
            for (size_t k = 0; k < NumInf; ++k)
                W.InfluenceWeights[k] = static_cast<float>(Weights[k] / Sum);
            // Appended together and only after every check of this vertex, so one index reads the
            // same vertex from all four arrays.
            LOD.Positions.Add(P);
            LOD.Normals.Add(Nrm);
            LOD.UVs.Add(UV);
            LOD.SkinWeights.Add(W);
        }
        return true;
    }

    // Appends the triangles to the shared index array and describes them as one section. The
    // vertices must have been read before, since each index is checked against their number.
    bool Triangles(const FContentJson& J, const FString& Field, int32 Slot, FSkeletalMeshLODRenderData& LOD)
    {
        if (!J.IsArray()) return Fail(J, Field, "expected an array of [a, b, c] vertex index triples");
        FSkelMeshRenderSection S;
        S.MaterialIndex = Slot;
        // Taken before anything is added. If two triangles are already stored, the array holds six
        // indices and this section starts at 6.
        S.BaseIndex = LOD.Indices.Num();
        for (size_t t = 0; t < J.Items.size(); ++t)
        {
            const FContentJson& Tri = J.Items[t];
            const auto TriField = [&] { return FString::Printf("%s[%d]", *Field, static_cast<int32>(t)); };
            if (!Tri.IsArray() || Tri.Items.size() != 3) return Fail(Tri, TriField(), "expected [a, b, c]");
            for (const FContentJson& I : Tri.Items)
            {
                int32 V = 0;
                if (!Index(I, LOD.GetNumVertices(), V)) return Fail(I, TriField(), "vertex index out of range");
                LOD.Indices.Add(static_cast<uint32>(V));
            }
        }
        S.NumTriangles = static_cast<int32>(J.Items.size());
        // An empty list is valid but leaves no section behind.
        if (S.NumTriangles > 0) LOD.Sections.Add(S);
        return true;
    }
};
}  // namespace

// Returns the finished mesh, or null with OutError set at the first problem. Only "bones" is
// mandatory; materials, vertices, triangles and sections may each be absent.
UObject* LoadSkeletalMeshFile(const FString& AssetPath, const FString& FilePath, FString& OutError)
{
    FContentJson Root;
    if (!FContentJson::ParseFile(FilePath, Root, OutError)) return nullptr;
    FSkelReader R{FilePath, OutError};
    if (!Root.IsObject())
    {
        R.Fail(Root, "", "a skeletal mesh file holds one JSON object");
        return nullptr;
    }
    // A misspelt key stops the load with its name and line instead of being passed over in
    // silence.
    if (const char* Unknown = FindUnknownJsonKey(Root, {"bones", "materials", "vertices", "triangles", "sections"}))
    {
        R.Fail(*Root.Find(Unknown), Unknown, "unknown field");
        return nullptr;
    }

    FReferenceSkeleton Ref;
    const FContentJson* BonesJ = Root.Find("bones");
    if (!BonesJ)
    {
        R.Fail(Root, "bones", "missing");
        return nullptr;
    }
    if (!R.Bones(*BonesJ, Ref)) return nullptr;

    TArray<FSkeletalMaterial> Materials;
    if (const FContentJson* J = Root.Find("materials"))
    {
        if (!J->IsArray())
        {
            R.Fail(*J, "materials", "expected an array of {\"slot\", \"material\"}");
            return nullptr;
        }
        for (size_t i = 0; i < J->Items.size(); ++i)
        {
            const FContentJson& Entry = J->Items[i];
            const FString Field = FString::Printf("materials[%d]", static_cast<int32>(i));
            // Stays null when the entry is not an object, so the check below handles both cases
            // and Unknown selects which message is given.
            const char* Unknown = Entry.IsObject() ? FindUnknownJsonKey(Entry, {"slot", "material"}) : nullptr;
            if (!Entry.IsObject() || Unknown)
            {
                R.Fail(Unknown ? *Entry.Find(Unknown) : Entry, Unknown ? Field + "." + Unknown : Field,
                       Unknown ? "unknown field" : "expected {\"slot\": name, \"material\": path}");
                return nullptr;
            }
            FSkeletalMaterial Slot;
            if (const FContentJson* N = Entry.Find("slot"))
            {
                if (!N->IsString())
                {
                    R.Fail(*N, Field + ".slot", "expected a slot name");
                    return nullptr;
                }
                Slot.MaterialSlotName = FName(N->String.c_str());
            }
            if (const FContentJson* P = Entry.Find("material"); P && !P->IsNull())
            {
                if (!P->IsString())
                {
                    R.Fail(*P, Field + ".material", "expected a material path or null");
                    return nullptr;
                }
                // A material that is missing leaves the slot empty.
                Slot.MaterialInterface = Cast<UMaterialInterface>(LoadAssetByPath(UMaterialInterface::StaticClass(), P->String));
            }
            // Each entry takes a slot, even one without a material, so the position in the file
            // equals the index that sections use.
            Materials.Add(Slot);
        }
    }

    FSkeletalMeshLODRenderData LOD;
    // Without "vertices" the LOD stays empty, and then any triangle fails because no index is in
    // range.
    if (const FContentJson* J = Root.Find("vertices"); J && !R.Vertices(*J, Ref, LOD)) return nullptr;
    // Top-level triangles use slot 0. They can be combined with "sections", whose indices are
    // appended after them.
    if (const FContentJson* J = Root.Find("triangles"); J && !R.Triangles(*J, "triangles", 0, LOD)) return nullptr;
    if (const FContentJson* J = Root.Find("sections"))
    {
        if (!J->IsArray())
        {
            R.Fail(*J, "sections", "expected an array of {\"material\", \"triangles\"}");
            return nullptr;
        }
        for (size_t i = 0; i < J->Items.size(); ++i)
        {
            const FContentJson& S = J->Items[i];
            const FString Field = FString::Printf("sections[%d]", static_cast<int32>(i));
            const char* Unknown = S.IsObject() ? FindUnknownJsonKey(S, {"material", "triangles"}) : nullptr;
            // Null for an entry that is no object as well as for one without the key; both are
            // reported as missing triangles.
            const FContentJson* Tris = S.IsObject() ? S.Find("triangles") : nullptr;
            if (!Tris || Unknown)
            {
                R.Fail(Unknown ? *S.Find(Unknown) : S, Unknown ? Field + "." + Unknown : Field + ".triangles",
                       Unknown ? "unknown field" : "missing");
                return nullptr;
            }
            int32 Slot = 0;
            // The lower limit of 1 lets a file without materials still name slot 0, the default.
            // With three materials, 0 to 2 are accepted.
            if (const FContentJson* M = S.Find("material"); M && !R.Index(*M, FMath::Max(Materials.Num(), 1), Slot))
            {
                R.Fail(*M, Field + ".material", "expected the index of a material slot");
                return nullptr;
            }
            if (!R.Triangles(*Tris, Field + ".triangles", Slot, LOD)) return nullptr;
        }
    }

    // No check follows from here on, so a malformed file never leaves a half-built mesh. Ref,
    // Materials and LOD are moved into the new objects and must not be read afterwards.
    USkeleton* Skeleton = NewObject<USkeleton>();
    Skeleton->ReferenceSkeleton = std::move(Ref);
    USkeletalMesh* Mesh = NewObject<USkeletalMesh>();
    Mesh->Skeleton = Skeleton;
    Mesh->Materials = std::move(Materials);
    Mesh->LODs.Add(std::move(LOD));
    Mesh->AssetPath = AssetPath;
    // Comes after the skeleton and the LOD are in place, because it reads both.
    Mesh->CalculateRefPoseAndBounds();
    return Mesh;
}

// The comma expression calls RegisterAssetLoader and yields true. The variable exists so that its
// initialiser makes that call.
static const bool GSkeletalMeshLoaderRegistered =
    (RegisterAssetLoader(USkeletalMesh::StaticClass(), ".skel.json", &LoadSkeletalMeshFile), true);

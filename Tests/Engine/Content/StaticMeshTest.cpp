// Static meshes: the built-in shapes, triangles that face outward, mesh files and the asset registry's answers.
#include "Engine/Content/Asset.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Tests/Engine/Content/ContentTestFiles.h"

#include <gtest/gtest.h>

namespace
{
// Checks static meshes from three sources: the built-in shapes, primitives added in code, and JSON
// mesh files. The two helpers read the generated sections, one counting triangles and the other
// testing which way they face. The tests compare bounds, triangle counts, material slots and
// collision settings with worked numbers. The last two tests cover refusals, where a bad file
// gives null with a message that locates the field, and an unknown path gives null or an empty
// file name.
int32 CountTriangles(const UStaticMesh* Mesh)
{
    int32 N = 0;
    for (const FMeshSection& S : Mesh->GetSections()) N += S.Indices.Num() / 3;
    return N;
}

// Every triangle of a convex solid around Centre faces away from it, and its vertex normals agree with its face.
void ExpectOutwardTriangles(const UStaticMesh* Mesh, const FVector& Centre, const char* Label)
{
    for (const FMeshSection& S : Mesh->GetSections())
    {
        // The three arrays run in parallel and are indexed together below, so their lengths are
        // settled first. A failed ASSERT returns from this helper only; the calling test carries
        // on with its next shape.
        ASSERT_EQ(S.Positions.Num(), S.Normals.Num());
        ASSERT_EQ(S.Positions.Num(), S.UVs.Num());
        ASSERT_EQ(S.Indices.Num() % 3, 0);
        for (int32 t = 0; t < S.Indices.Num(); t += 3)
        {
            const FVector A = S.Positions[S.Indices[t]], B = S.Positions[S.Indices[t + 1]], C = S.Positions[S.Indices[t + 2]];
            // The cross product gives the facing from the order of the corners, with a length of
            // twice the area. For (-50,-50,50), (50,-50,50), (50,50,50) on a cube's top it is
            // (0,0,10000), which points up and out.
            const FVector Face = (B - A) ^ (C - A);
            if (Face.SizeSquared() < 1e-6) continue;  // a sliver at a pole carries no direction
            // Measures from Centre to the middle of the triangle. Centre must lie strictly inside
            // the solid: on a face the product is 0, and the check fails even for a correct
            // triangle.
            EXPECT_GT(Face | ((A + B + C) / 3.0 - Centre), 0.0) << Label << " triangle " << t / 3 << " faces inward";
            for (int32 k = 0; k < 3; ++k)
            {
                const FVector N = S.Normals[S.Indices[t + k]];
                EXPECT_NEAR(N.Size(), 1.0, 1e-6) << Label;
                // Smooth shading may tilt a vertex normal away from the face, so only an angle
                // below 90 degrees is asked for.
                EXPECT_GT(N | Face, 0.0) << Label << " vertex normal disagrees with triangle " << t / 3;
            }
        }
    }
}
}  // namespace

TEST(StaticMesh, BasicShapesAreHundredCentimetresCentredWithTheirTriangles)
{
    struct FCase
    {
        const char* Path;
        FVector Min, Max;
        int32 Triangles;  // 16 segments around: cylinder 4 x 16, cone 2 x 16, sphere 2 x 16 x 7
    };
    // Some paths carry the object name after a dot and some do not; both spellings must load. The
    // plane has no thickness, so its box has the same Z at both ends.
    const FCase Cases[] = {
        {"/Engine/BasicShapes/Cube.Cube", {-50, -50, -50}, {50, 50, 50}, 12},
        {"/Engine/BasicShapes/Sphere", {-50, -50, -50}, {50, 50, 50}, 224},
        {"/Engine/BasicShapes/Cylinder.Cylinder", {-50, -50, -50}, {50, 50, 50}, 64},
        {"/Engine/BasicShapes/Cone", {-50, -50, -50}, {50, 50, 50}, 32},
        {"/Engine/BasicShapes/Plane.Plane", {-50, -50, 0}, {50, 50, 0}, 2},
    };
    for (const FCase& C : Cases)
    {
        UStaticMesh* Mesh = LoadObject<UStaticMesh>(nullptr, C.Path);
        ASSERT_NE(Mesh, nullptr) << C.Path;
        const FBox B = Mesh->GetBoundingBox();
        EXPECT_TRUE(B.Min.Equals(C.Min, 1e-9) && B.Max.Equals(C.Max, 1e-9)) << C.Path;
        // Section 0 is indexed further down, so a wrong count has to end the test here.
        ASSERT_EQ(Mesh->GetSections().Num(), 1) << C.Path;
        EXPECT_EQ(CountTriangles(Mesh), C.Triangles) << C.Path;
        // Compares pointers: the slot must hold the very object that loading the material by path
        // returns.
        EXPECT_EQ(Mesh->GetMaterial(0), LoadObject<UMaterialInterface>(nullptr, "/Engine/BasicShapes/BasicShapeMaterial")) << C.Path;
        // The drawn vertices stay inside the bounds.
        FBox VertexBounds;
        for (const FVector& P : Mesh->GetSections()[0].Positions) VertexBounds += P;
        EXPECT_TRUE(VertexBounds.Min.Equals(C.Min, 1e-6) && VertexBounds.Max.Equals(C.Max, 1e-6)) << C.Path;
    }
    // The cone's tip is at +Z.
    FBox Top;
    for (const FVector& P : GetBasicShapeMesh("Cone")->GetSections()[0].Positions)
        if (P.Z > 49) Top += P;
    // Top took in only the points above Z 49, so equal corners mean that all of them sit at (0, 0,
    // 50). A cone standing on its tip would give a box as wide as its base.
    EXPECT_TRUE(Top.Min.Equals(FVector(0, 0, 50), 1e-9) && Top.Max.Equals(FVector(0, 0, 50), 1e-9));
}

TEST(StaticMesh, EveryShapeFacesOutward)
{
    UStaticMesh* Mesh = NewObject<UStaticMesh>();
    const EMeshPrimitive Shapes[] = {EMeshPrimitive::Box, EMeshPrimitive::Cylinder, EMeshPrimitive::Sphere,
                                     EMeshPrimitive::Capsule, EMeshPrimitive::Cone, EMeshPrimitive::Wedge};
    const char* Names[] = {"box", "cylinder", "sphere", "capsule", "cone", "wedge"};
    // Shapes and Names are parallel arrays, and the bound 6 is their length; a new shape needs all
    // three changed.
    for (int32 i = 0; i < 6; ++i)
    {
        Mesh->Primitives.Reset();
        FMeshPrimitive P;
        P.Shape = Shapes[i];
        P.Size = FVector(80, 60, 200);
        P.Segments = 12;
        // A turned and shifted primitive, and one mirrored by a negative scale.
        for (const FVector Scale : {FVector(1, 1, 1), FVector(-1, 1, 1)})
        {
            // Mirroring along one axis reverses the order in which a triangle's corners turn. With
            // the indices left as they were, the cross product in ExpectOutwardTriangles would
            // point inward for the scale of -1.
            P.Transform = FTransform(FRotator(10, 30, -20), FVector(100, -50, 20), Scale);
            // Drops the primitive of the previous scale, which would otherwise stay in the mesh
            // and be tested against the wrong centre.
            Mesh->Primitives.Reset();
            Mesh->Primitives.Add(P);
            // Primitives was edited directly, so the mesh has to be told before its sections are
            // read again.
            Mesh->MarkGeometryChanged();
            // The wedge's centroid (not its box centre) is inside it.
            const FVector Centre = P.Transform.TransformPosition(Shapes[i] == EMeshPrimitive::Wedge ? FVector(-40.0 / 3, 0, -100.0 / 3) : FVector::ZeroVector);
            // For the 80 x 60 x 200 wedge the centroid is at X -40 + 80/3 = -40/3 and Z -100 +
            // 200/3 = -100/3. The box centre lies on the slope itself, where the facing product
            // would be 0.
            ExpectOutwardTriangles(Mesh, Centre, Names[i]);
        }
    }
}

TEST(StaticMesh, MeshFileBuildsPrimitivesSlotsAndCollision)
{
    FTempContentDir Dir("mesh");
    // Deck and Ramp name no slot and land in slot 0, and Deck leaves out "collides", which then
    // counts as true.
    const FString File = Dir.Write("SM_Ramp.mesh.json", R"({
  "materials": [{"slot": "Body", "material": "/Game/Missing/M_Nothing"}, {"slot": "Trim", "material": null}],
  "lods": 2,
  "collision": "complex",
  "primitives": [
    {"shape": "box", "name": "Deck", "location": [0, 0, 50], "size": [400, 200, 100]},
    {"shape": "cylinder", "name": "Post", "location": [300, 0, 100], "size": [20, 20, 200], "segments": 8, "slot": 1},
    {"shape": "wedge", "name": "Ramp", "location": [-300, 0, 25], "rotation": [0, 180, 0], "size": [200, 200, 50], "collides": false}
  ]
})");
    FString Error;
    UStaticMesh* Mesh = Cast<UStaticMesh>(LoadStaticMeshFile("/Game/Test/SM_Ramp.SM_Ramp", File, Error));
    ASSERT_NE(Mesh, nullptr) << *Error;
    EXPECT_EQ(Mesh->GetName(), FString("SM_Ramp"));
    EXPECT_EQ(Mesh->GetNumLODs(), 2);
    EXPECT_EQ(Mesh->Collision, EMeshCollision::Complex);
    ASSERT_EQ(Mesh->GetStaticMaterials().Num(), 2);
    EXPECT_EQ(Mesh->GetStaticMaterials()[1].SlotName, FName("Trim"));
    EXPECT_EQ(Mesh->GetMaterial(0), nullptr) << "a missing material leaves its slot empty";
    ASSERT_EQ(Mesh->Primitives.Num(), 3);
    EXPECT_FALSE(Mesh->Primitives[2].bCollides);
    EXPECT_TRUE(Mesh->Primitives[0].bCollides);

    // Deck x -200..200; post reaches x 310 and z 200; the turned wedge spans x -400..-200.
    const FBox B = Mesh->GetBoundingBox();
    // All three parts stand on Z 0, for example the ramp at 25 - 50/2, and the deck's width of 200
    // gives Y -100..100.
    EXPECT_TRUE(B.Min.Equals(FVector(-400, -100, 0), 1e-6)) << B.Min.ToString();
    EXPECT_TRUE(B.Max.Equals(FVector(310, 100, 200), 1e-6)) << B.Max.ToString();

    // Slot 0: box 12 + wedge 8 triangles; slot 1: the 8-sided cylinder, 4 x 8.
    const TArray<FMeshSection>& S = Mesh->GetSections();
    // Sections follow material slots and not primitives, so three primitives give two sections.
    ASSERT_EQ(S.Num(), 2);
    EXPECT_EQ(S[0].MaterialSlot, 0);
    EXPECT_EQ(S[0].Indices.Num() / 3, 20);
    EXPECT_EQ(S[1].MaterialSlot, 1);
    EXPECT_EQ(S[1].Indices.Num() / 3, 32);

    // Turned by 180 degrees, the wedge's full height is at +X of its box (x -200) and its edge at -400.
    double TopAtBack = -1e9, TopAtFront = -1e9;
    for (const FVector& P : S[0].Positions)
    {
        // The deck shares this section and also has corners at X -200, up to Z 100. The limit of
        // 50 keeps its top out of the maximum, which then comes from the wedge.
        if (FMath::IsNearlyEqual(P.X, -200.0, 1e-6) && P.Y > -101 && P.Z <= 50.0 + 1e-6) TopAtBack = FMath::Max(TopAtBack, P.Z);
        if (FMath::IsNearlyEqual(P.X, -400.0, 1e-6)) TopAtFront = FMath::Max(TopAtFront, P.Z);
    }
    EXPECT_NEAR(TopAtBack, 50.0, 1e-6);
    // Without the turn, the full height would be at X -400 and this would read 50.
    EXPECT_NEAR(TopAtFront, 0.0, 1e-6);
}

TEST(StaticMesh, MalformedMeshFilesNameTheFileLineAndField)
{
    struct FCase
    {
        const char* Text;
        const char* Expect;  // in the message, after the file name
    };
    // Line numbers count from 1 at the opening brace. The slot case has one material, so only
    // index 0 exists. The last case is broken JSON, a brace where the array should go on or close,
    // so it reports line and column and no field.
    const FCase Cases[] = {
        {"{\n  \"primitives\": [\n    {\"shape\": \"torus\"}\n  ]\n}", ":3: field 'primitives[0].shape'"},
        {"{\n  \"lods\": 1,\n  \"colour\": 3\n}", ":3: field 'colour': unknown field"},
        {"{\"primitives\": [{\"shape\": \"box\", \"segments\": 2}]}", "field 'primitives[0].segments'"},
        {"{\"primitives\": [{\"shape\": \"box\", \"size\": [1, -2, 3]}]}", "field 'primitives[0].size'"},
        {"{\"collision\": \"convex\"}", "field 'collision'"},
        {"{\"materials\": [{\"slot\": \"A\"}], \"primitives\": [{\"shape\": \"box\", \"slot\": 1}]}", "field 'primitives[0].slot'"},
        {"{\n  \"lods\": 1,\n  \"primitives\": [\n}", ":4:1: "},
    };
    FTempContentDir Dir("badmesh");
    for (const FCase& C : Cases)
    {
        const FString File = Dir.Write("SM_Bad.mesh.json", C.Text);
        FString Error;
        EXPECT_EQ(LoadStaticMeshFile("/Game/SM_Bad", File, Error), nullptr) << C.Text;
        EXPECT_TRUE(Error.StartsWith(*File)) << *Error;
        EXPECT_TRUE(Error.Contains(C.Expect, ESearchCase::CaseSensitive)) << *Error << "\n  expected: " << C.Expect;
    }
}

TEST(AssetRegistry, PathsMapToContentFilesAndMissesStayNull)
{
    EXPECT_TRUE(AssetPathToFile("/Game/A/B/SM_Deck.SM_Deck", ".mesh.json").EndsWith("/Content/A/B/SM_Deck.mesh.json", ESearchCase::CaseSensitive));
    EXPECT_EQ(AssetPathToFile("/Game/A/B/SM_Deck", ".mesh.json"), AssetPathToFile("/Game/A/B/SM_Deck.SM_Deck", ".mesh.json"));
    // A refused path gives an empty string, and so does an /Engine path below, which has no
    // content file behind it.
    EXPECT_EQ(AssetPathToFile("/Game/../Secrets", ".mesh.json"), FString()) << "paths do not climb out of the content folder";
    EXPECT_EQ(AssetPathToFile("/Engine/BasicShapes/Cube", ".mesh.json"), FString());

    EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, "/Game/Nowhere/SM_Missing"), nullptr);
    EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, "/Game/Nowhere/SM_Missing.SM_Missing"), nullptr);
    EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Torus"), nullptr);
    // The built-in cube is a mesh, not a material; the same object answers both spellings.
    EXPECT_EQ(LoadObject<UMaterialInterface>(nullptr, "/Engine/BasicShapes/Cube"), nullptr);
    EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube"), LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube.Cube"));
    // Asking for the base class UObject accepts the mesh, and the result is the same object that
    // GetBasicShapeMesh hands out.
    EXPECT_EQ(LoadAssetByPath(UObject::StaticClass(), "/Engine/BasicShapes/Sphere"), GetBasicShapeMesh("Sphere"));
    EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube")->GetOuter(), nullptr);
}

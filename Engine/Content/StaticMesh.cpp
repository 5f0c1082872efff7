// Static meshes: triangles and bounds built from the primitives, the built-in basic shapes and the ".mesh.json" reader.
#include "Engine/Content/StaticMesh.h"

#include "Engine/Content/Asset.h"
#include "Engine/Content/ContentJson.h"
#include "Engine/Content/Material.h"

// Turns lists of simple shapes into triangles and bounds, and fills those lists from JSON files or
// for the built-in shapes. A mesh stores only its Primitives at first. GetSections and
// GetBoundingBox build their results on first use and cache them behind two flags. For triangles,
// AppendPrimitiveTriangles picks the shape and emits it through FPrimitiveWriter, which applies
// the primitive's transform and appends to the section of its material slot. Code that edits
// Primitives after a build must call MarkGeometryChanged, or the getters keep returning the old
// geometry.
IMPLEMENT_CLASS(UStaticMesh)

namespace
{
// Writes one primitive's vertices in mesh space. Normals go through the inverse transpose of the scale
// (its cofactors, which stay finite when an axis is flattened to 0, signed by the determinant); a mirroring
// scale reverses the winding.
struct FPrimitiveWriter
{
    // Both are references, so the writer must not outlive the transform or the section it was
    // given.
    const FTransform& T;
    FMeshSection& S;
    // Example: scale (2, 1, 1) gives cofactors (1, 2, 2), so the normal (1, 1, 0) becomes (1, 2,
    // 0) before normalising. It leans away from the stretched axis, as the stretched surface does.
    FVector Cofactor;
    bool bMirrored;

    FPrimitiveWriter(const FTransform& InT, FMeshSection& InS)
        : T(InT), S(InS),
          Cofactor(InT.Scale3D.Y * InT.Scale3D.Z, InT.Scale3D.X * InT.Scale3D.Z, InT.Scale3D.X * InT.Scale3D.Y),
          bMirrored(InT.Scale3D.X * InT.Scale3D.Y * InT.Scale3D.Z < 0)
    {
        // Scale (-1, 1, 1) gives cofactors (1, -1, -1). Negated they are (-1, 1, 1), which flips
        // only the X part of a normal, as the mirror does.
        if (bMirrored) Cofactor = -Cofactor;
    }

    // Returns the vertex's index in the whole section, which may already hold other primitives, so
    // shapes must use the returned indices and not count from 0. The three arrays grow together
    // and stay parallel.
    uint32 Vertex(const FVector& P, const FVector& N, const FVector2D& UV)
    {
        S.Positions.Add(T.TransformPosition(P));
        // The cofactors have already accounted for the scale, so only the rotation is applied
        // here.
        S.Normals.Add(T.TransformVectorNoScale(N * Cofactor).GetSafeNormal());
        S.UVs.Add(UV);
        return static_cast<uint32>(S.Positions.Num() - 1);
    }
    void Triangle(uint32 A, uint32 B, uint32 C)
    {
        S.Indices.Add(A);
        // Mirroring turns a triangle's corner order around. Swapping two corners turns it back, so
        // the winding still agrees with the normal.
        S.Indices.Add(bMirrored ? C : B);
        S.Indices.Add(bMirrored ? B : C);
    }
    // A flat quad C +- U +- V facing U ^ V.
    void Quad(const FVector& C, const FVector& U, const FVector& V)
    {
        const FVector N = (U ^ V).GetSafeNormal();
        // The corners run round the quad from U towards V, so the winding of both triangles agrees
        // with N. The shared diagonal is A to D.
        const uint32 A = Vertex(C - U - V, N, {0, 1});
        const uint32 B = Vertex(C + U - V, N, {1, 1});
        const uint32 D = Vertex(C + U + V, N, {1, 0});
        const uint32 E = Vertex(C - U + V, N, {0, 0});
        Triangle(A, B, D);
        Triangle(A, D, E);
    }
};

// One ring of a surface of revolution: radial factor (0 at a pole), height, the unit-sphere z used for the
// normal, and the z radius of the cap it belongs to (0 on a straight side).
struct FRing
{
    double Radial;
    double Z;
    double NormalZ;
    double CapRadius;
};

// Rings from top to bottom joined into strips around +Z; pole rings give one triangle per segment.
void WriteLathe(FPrimitiveWriter& W, const TArray<FRing>& Rings, double Rx, double Ry, int32 Segments)
{
    // Vertex indices of the previous ring and of the one being written.
    TArray<uint32> Above, Below;
    for (int32 r = 0; r < Rings.Num(); ++r)
    {
        const FRing& Ring = Rings[r];
        const double Rz = Ring.CapRadius;
        Below.Reset();
        // One vertex more than there are segments: the last lies where the first does but has U =
        // 1 instead of 0, so the texture does not run backwards across the closing segment. With 4
        // segments a ring has 5 vertices.
        for (int32 i = 0; i <= Segments; ++i)
        {
            const double A = 2.0 * UE_PI * i / Segments;
            const double C = std::cos(A), S = std::sin(A);
            const FVector P(Rx * Ring.Radial * C, Ry * Ring.Radial * S, Ring.Z);
            // Ellipsoid normal (x/rx^2, y/ry^2, z/rz^2) scaled by rx ry rz; a straight side has no z part.
            const FVector N = Rz > 0 ? FVector(Ring.Radial * C * Ry * Rz, Ring.Radial * S * Rx * Rz, Ring.NormalZ * Rx * Ry)
                                     : FVector(C * Ry, S * Rx, 0);
            // V follows the ring's index, not its height: with 5 rings it steps by 0.25. The Max
            // avoids dividing by zero for a single ring.
            Below.Add(W.Vertex(P, N, {static_cast<double>(i) / Segments, static_cast<double>(r) / FMath::Max(Rings.Num() - 1, 1)}));
        }
        if (r > 0)
        {
            const FRing& Prev = Rings[r - 1];
            // Two rings at the same place (a capsule whose caps meet) make no surface.
            if (!(Prev.Z == Ring.Z && Prev.Radial == Ring.Radial))
                for (int32 i = 0; i < Segments; ++i)
                {
                    // Between two open rings each segment is a quad of two triangles. At a pole,
                    // one of the two would have two corners at the same point, so only the other
                    // is written. The test is against exactly 0, so callers must pass poles as
                    // 0.0.
                    if (Prev.Radial > 0 && Ring.Radial > 0)
                    {
                        W.Triangle(Below[i], Below[i + 1], Above[i + 1]);
                        W.Triangle(Below[i], Above[i + 1], Above[i]);
                    }
                    else if (Ring.Radial > 0)
                        W.Triangle(Below[i], Below[i + 1], Above[i]);
                    else if (Prev.Radial > 0)
                        W.Triangle(Below[i], Above[i + 1], Above[i]);
                }
        }
        // The ring just written becomes the upper one for the next pass, and the old upper array
        // is reused after its Reset.
        std::swap(Above, Below);
    }
}

// Flat disc at height Z facing up (+Z) or down.
void WriteDisc(FPrimitiveWriter& W, double Rx, double Ry, double Z, bool bUp, int32 Segments)
{
    // The disc writes its own rim vertices instead of sharing the side's, because they need this
    // flat normal to keep the edge sharp.
    const FVector N(0, 0, bUp ? 1 : -1);
    const uint32 Centre = W.Vertex(FVector(0, 0, Z), N, {0.5, 0.5});
    TArray<uint32> Rim;
    for (int32 i = 0; i <= Segments; ++i)
    {
        const double A = 2.0 * UE_PI * i / Segments;
        Rim.Add(W.Vertex(FVector(Rx * std::cos(A), Ry * std::sin(A), Z), N, {0.5 + 0.5 * std::cos(A), 0.5 - 0.5 * std::sin(A)}));
    }
    // A disc facing down lists its rim the other way round, so that the winding agrees with the
    // normal.
    for (int32 i = 0; i < Segments; ++i)
        bUp ? W.Triangle(Centre, Rim[i], Rim[i + 1]) : W.Triangle(Centre, Rim[i + 1], Rim[i]);
}

// Builds a mesh of one primitive and one slot, with a path such as "/Engine/BasicShapes/Cube".
UStaticMesh* MakeBasicShape(const char* Name, EMeshPrimitive Shape, const FVector& Size)
{
    UStaticMesh* M = NewObject<UStaticMesh>(nullptr, nullptr, FName(Name));
    M->AssetPath = FString("/Engine/BasicShapes/") + Name;
    FMeshPrimitive P;
    P.Shape = Shape;
    P.Name = FName(Name);
    P.Size = Size;
    M->Primitives.Add(P);
    M->StaticMaterials.Add({FName("Material"), GetBasicShapeMaterial()});
    return M;
}

bool ReadInteger(const FContentJson& J, int32 Min, int32 Max, int32& Out)
{
    // The range is tested before the cast, because converting a double that does not fit an int32
    // is undefined. Both limits are included: 3.0 passes with Min 3, while 3.5 fails. Out keeps
    // its value on failure.
    if (!J.IsNumber() || J.Number != std::floor(J.Number) || J.Number < Min || J.Number > Max) return false;
    Out = static_cast<int32>(J.Number);
    return true;
}
}  // namespace

// Appends to what Section already holds, so several primitives can share one section.
void AppendPrimitiveTriangles(const FMeshPrimitive& P, FMeshSection& Section)
{
    FPrimitiveWriter W(P.Transform, Section);
    // Size is the full extent and shapes are centred on the origin, so E holds the half sizes.
    const FVector E = P.Size * 0.5;
    // Primitives can also be set from code, without the file reader's checks. Fewer than 3
    // segments would enclose no volume.
    const int32 N = FMath::Clamp(P.Segments, 3, 512);
    switch (P.Shape)
    {
        case EMeshPrimitive::Box:
            // The order of U and V decides which way a face looks: Y ^ Z is +X here, Z ^ Y is -X
            // in the next line. Swapping a pair turns that face inside out.
            W.Quad({E.X, 0, 0}, {0, E.Y, 0}, {0, 0, E.Z});
            W.Quad({-E.X, 0, 0}, {0, 0, E.Z}, {0, E.Y, 0});
            W.Quad({0, E.Y, 0}, {0, 0, E.Z}, {E.X, 0, 0});
            W.Quad({0, -E.Y, 0}, {E.X, 0, 0}, {0, 0, E.Z});
            W.Quad({0, 0, E.Z}, {E.X, 0, 0}, {0, E.Y, 0});
            W.Quad({0, 0, -E.Z}, {0, E.Y, 0}, {E.X, 0, 0});
            break;
        case EMeshPrimitive::Wedge:
        {
            W.Quad({0, 0, -E.Z}, {0, E.Y, 0}, {E.X, 0, 0});   // floor
            W.Quad({-E.X, 0, 0}, {0, 0, E.Z}, {0, E.Y, 0});   // the full-height back at -X
            // V climbs from the centre towards -X and +Z. For size (200, 100, 100), U ^ V is
            // (2500, 0, 5000), so the slope faces up and towards +X.
            W.Quad({0, 0, 0}, {0, E.Y, 0}, {-E.X, 0, E.Z});   // the slope
            for (const double Side : {1.0, -1.0})
            {
                const FVector N(0, Side, 0);
                const uint32 Low = W.Vertex({-E.X, Side * E.Y, -E.Z}, N, {0, 1});
                const uint32 Front = W.Vertex({E.X, Side * E.Y, -E.Z}, N, {1, 1});
                const uint32 Top = W.Vertex({-E.X, Side * E.Y, E.Z}, N, {0, 0});
                // The two sides are mirror images, so the corner order is reversed for -Y to keep
                // both facing outwards.
                Side > 0 ? W.Triangle(Low, Top, Front) : W.Triangle(Low, Front, Top);
            }
            break;
        }
        case EMeshPrimitive::Cylinder:
            // Two rings of full radius with cap radius 0, which makes WriteLathe use horizontal
            // normals. The discs then close the ends.
            WriteLathe(W, {{1, E.Z, 0, 0}, {1, -E.Z, 0, 0}}, E.X, E.Y, N);
            WriteDisc(W, E.X, E.Y, E.Z, true, N);
            WriteDisc(W, E.X, E.Y, -E.Z, false, N);
            break;
        case EMeshPrimitive::Cone:
        {
            // Side normal of the cone x = (1 - t) rx cos a, y = (1 - t) ry sin a, z = t h: (h ry cos a, h rx sin a, rx ry).
            const double H = P.Size.Z;
            TArray<uint32> Base;
            for (int32 i = 0; i < N; ++i)
            {
                const double A0 = 2.0 * UE_PI * i / N, A1 = 2.0 * UE_PI * (i + 1) / N, Am = 0.5 * (A0 + A1);
                const auto Normal = [&](double A) { return FVector(H * E.Y * std::cos(A), H * E.X * std::sin(A), E.X * E.Y); };
                const uint32 B0 = W.Vertex({E.X * std::cos(A0), E.Y * std::sin(A0), -E.Z}, Normal(A0), {static_cast<double>(i) / N, 1});
                const uint32 B1 = W.Vertex({E.X * std::cos(A1), E.Y * std::sin(A1), -E.Z}, Normal(A1), {static_cast<double>(i + 1) / N, 1});
                // The tip has no single normal, so each segment gets its own tip vertex with the
                // normal of its middle angle. With N = 4 the first tip uses 45 degrees and U =
                // 0.125.
                const uint32 Tip = W.Vertex({0, 0, E.Z}, Normal(Am), {(i + 0.5) / N, 0});
                W.Triangle(B0, B1, Tip);
            }
            WriteDisc(W, E.X, E.Y, -E.Z, false, N);
            break;
        }
        case EMeshPrimitive::Sphere:
        {
            // Half as many bands as segments gives equal angular steps both ways: N = 32 makes 16
            // bands of 11.25 degrees. At least 2 are needed, since N = 3 would otherwise leave two
            // poles with no ring between them and so no surface.
            const int32 R = FMath::Max(N / 2, 2);
            TArray<FRing> Rings;
            for (int32 j = 0; j <= R; ++j)
            {
                const double Phi = UE_PI * j / R;
                // Pole radii are written as 0.0 because std::sin of the rounded pi is not exactly
                // 0, and WriteLathe would then take the bottom pole for an open ring.
                Rings.Add({j == 0 || j == R ? 0.0 : std::sin(Phi), E.Z * std::cos(Phi), std::cos(Phi), E.Z});
            }
            WriteLathe(W, Rings, E.X, E.Y, N);
            break;
        }
        case EMeshPrimitive::Capsule:
        {
            // Hemispherical caps whose height is the smaller radius, joined by a straight side.
            const double Rc = FMath::Min(FMath::Min(E.X, E.Y), E.Z);
            // Height of the upper cap's centre. Size (100, 100, 300) gives Rc = 50 and Zc = 100,
            // so the cap spans z 100 to 150. Size (100, 100, 80) gives Rc = 40 and Zc = 0, so no
            // straight side is left.
            const double Zc = E.Z - Rc;
            const int32 H = FMath::Max(N / 4, 1);
            TArray<FRing> Rings;
            // Upper cap, from the pole down to its equator at +Zc.
            for (int32 k = 0; k <= H; ++k)
            {
                const double Phi = 0.5 * UE_PI * k / H;
                Rings.Add({k == 0 ? 0.0 : std::sin(Phi), Zc + Rc * std::cos(Phi), std::cos(Phi), Rc});
            }
            // Lower cap, from its equator at -Zc down to the pole. The equator is thus listed
            // twice, and the strip between the two copies is the straight side. N = 16 gives H = 4
            // and 10 rings in all.
            for (int32 k = 0; k <= H; ++k)
            {
                const double Phi = 0.5 * UE_PI + 0.5 * UE_PI * k / H;
                Rings.Add({k == H ? 0.0 : std::sin(Phi), -Zc + Rc * std::cos(Phi), std::cos(Phi), Rc});
            }
            WriteLathe(W, Rings, E.X, E.Y, N);
            break;
        }
        case EMeshPrimitive::Plane:
            // One quad facing +Z, with no back face. Size.Z is not used.
            W.Quad({0, 0, 0}, {E.X, 0, 0}, {0, E.Y, 0});
            break;
    }
}

UMaterialInterface* UStaticMesh::GetMaterial(int32 Slot) const
{
    // Null means either that the index is out of range or that the slot has no material.
    return StaticMaterials.IsValidIndex(Slot) ? StaticMaterials[Slot].Material : nullptr;
}

FBox UStaticMesh::GetBoundingBox() const
{
    if (!bBoundsBuilt)
    {
        Bounds = FBox();
        for (const FMeshPrimitive& P : Primitives)
        {
            const FVector E = P.Size * 0.5;
            // What is transformed is the box around the primitive, not its surface, so the bounds
            // of a rotated sphere can be larger than the sphere itself.
            Bounds += FBox(-E, E).TransformBy(P.Transform);
        }
        bBoundsBuilt = true;
    }
    return Bounds;
}

const TArray<FMeshSection>& UStaticMesh::GetSections() const
{
    if (!bSectionsBuilt)
    {
        // Primitives that share a slot are merged into one section, and unused slots get none.
        // Slots 2, 0, 2 give two sections, for slots 0 and 2, so a section's index is not its
        // slot. Read MaterialSlot instead.
        std::map<int32, FMeshSection> BySlot;  // sections in slot order
        for (const FMeshPrimitive& P : Primitives)
        {
            FMeshSection& S = BySlot[P.MaterialSlot];
            S.MaterialSlot = P.MaterialSlot;
            AppendPrimitiveTriangles(P, S);
        }
        Sections.Reset();
        for (auto& [Slot, S] : BySlot) Sections.Add(std::move(S));
        bSectionsBuilt = true;
    }
    // The reference is to the cached array, which MarkGeometryChanged empties, so fetch it again
    // after a change.
    return Sections;
}

namespace
{
// One counter for all meshes, so two meshes never receive the same revision from it. The first
// number handed out is 1.
uint64 LastGeometryRevision = 0;
}

uint64 UStaticMesh::NewGeometryRevision() { return ++LastGeometryRevision; }

// If this value has not moved since it was last read, no mesh has been given a new revision in
// between.
uint64 UStaticMesh::GetLatestGeometryRevision() { return LastGeometryRevision; }

// To be called after editing Primitives. The new revision lets holders of derived data notice the
// change. Nothing is rebuilt here: the cleared flags make the next getter call do it.
void UStaticMesh::MarkGeometryChanged()
{
    GeometryRevision = NewGeometryRevision();
    bSectionsBuilt = false;
    bBoundsBuilt = false;
    Sections.Empty();
}

UStaticMesh* GetBasicShapeMesh(const FString& Name)
{
    // The five meshes are made on the first call and then shared, so callers receive the same
    // object each time. The name match ignores case, so "cube" finds Cube, and an unknown name
    // gives null.
    static UStaticMesh* Cube = MakeBasicShape("Cube", EMeshPrimitive::Box, FVector(100));
    static UStaticMesh* Sphere = MakeBasicShape("Sphere", EMeshPrimitive::Sphere, FVector(100));
    static UStaticMesh* Cylinder = MakeBasicShape("Cylinder", EMeshPrimitive::Cylinder, FVector(100));
    static UStaticMesh* Cone = MakeBasicShape("Cone", EMeshPrimitive::Cone, FVector(100));
    static UStaticMesh* Plane = MakeBasicShape("Plane", EMeshPrimitive::Plane, FVector(100, 100, 0));
    for (UStaticMesh* M : {Cube, Sphere, Cylinder, Cone, Plane})
        if (M->GetName().Equals(Name, ESearchCase::IgnoreCase)) return M;
    return nullptr;
}

UObject* LoadStaticMeshFile(const FString& AssetPath, const FString& FilePath, FString& OutError)
{
    FContentJson Root;
    if (!FContentJson::ParseFile(FilePath, Root, OutError)) return nullptr;
    // Field is an FString because nested names are put together at run time, such as
    // "primitives[2].size".
    const auto Fail = [&](const FContentJson& At, const FString& Field, const char* What) -> UObject* {
        OutError = FString::Printf("%s:%d: field '%s': %s", *FilePath, At.Line, *Field, What);
        return nullptr;
    };
    if (!Root.IsObject()) return Fail(Root, "", "a mesh file holds one JSON object");
    if (const char* Unknown = FindUnknownJsonKey(Root, {"materials", "lods", "collision", "primitives"}))
        return Fail(*Root.Find(Unknown), Unknown, "unknown field");

    // Materials are read before primitives because a primitive's "slot" is checked against the
    // number of slots. The order of the keys in the file does not matter.
    TArray<FStaticMaterialSlot> Slots;
    if (const FContentJson* J = Root.Find("materials"))
    {
        if (!J->IsArray()) return Fail(*J, "materials", "expected an array of {\"slot\", \"material\"}");
        for (size_t i = 0; i < J->Items.size(); ++i)
        {
            const FContentJson& Entry = J->Items[i];
            const FString Field = FString::Printf("materials[%d]", static_cast<int32>(i));
            if (!Entry.IsObject()) return Fail(Entry, Field, "expected {\"slot\": name, \"material\": path}");
            if (const char* Unknown = FindUnknownJsonKey(Entry, {"slot", "material"})) return Fail(*Entry.Find(Unknown), Field + "." + Unknown, "unknown field");
            FStaticMaterialSlot Slot;
            if (const FContentJson* Name = Entry.Find("slot"))
            {
                if (!Name->IsString()) return Fail(*Name, Field + ".slot", "expected a slot name");
                Slot.SlotName = FName(Name->String.c_str());
            }
            if (const FContentJson* Path = Entry.Find("material"))
            {
                if (!Path->IsString() && !Path->IsNull()) return Fail(*Path, Field + ".material", "expected a material path or null");
                // A material that is missing leaves the slot empty.
                if (Path->IsString()) Slot.Material = Cast<UMaterialInterface>(LoadAssetByPath(UMaterialInterface::StaticClass(), Path->String));
            }
            // Added even when its material is missing, so the slots after it keep the indices that
            // primitives refer to.
            Slots.Add(Slot);
        }
    }

    int32 NumLODs = 1;
    if (const FContentJson* J = Root.Find("lods"); J && !ReadInteger(*J, 1, 8, NumLODs)) return Fail(*J, "lods", "expected a whole number from 1 to 8");

    EMeshCollision Collision = EMeshCollision::Simple;
    if (const FContentJson* J = Root.Find("collision"))
    {
        if (J->IsString() && J->String == "simple") Collision = EMeshCollision::Simple;
        else if (J->IsString() && J->String == "complex") Collision = EMeshCollision::Complex;
        else if (J->IsString() && J->String == "none") Collision = EMeshCollision::None;
        else return Fail(*J, "collision", "expected \"simple\", \"complex\" or \"none\"");
    }

    TArray<FMeshPrimitive> Primitives;
    if (const FContentJson* J = Root.Find("primitives"))
    {
        if (!J->IsArray()) return Fail(*J, "primitives", "expected an array of primitives");
        // The names a file may use. "plane" is not among them and is rejected. A new shape needs
        // an entry here and in the two error texts below.
        static const std::pair<const char*, EMeshPrimitive> Shapes[] = {
            {"box", EMeshPrimitive::Box},       {"cylinder", EMeshPrimitive::Cylinder}, {"sphere", EMeshPrimitive::Sphere},
            {"capsule", EMeshPrimitive::Capsule}, {"cone", EMeshPrimitive::Cone},       {"wedge", EMeshPrimitive::Wedge},
        };
        for (size_t i = 0; i < J->Items.size(); ++i)
        {
            const FContentJson& Entry = J->Items[i];
            const FString Field = FString::Printf("primitives[%d]", static_cast<int32>(i));
            if (!Entry.IsObject()) return Fail(Entry, Field, "expected a primitive object");
            if (const char* Unknown = FindUnknownJsonKey(Entry, {"shape", "name", "location", "rotation", "size", "slot", "segments", "collides"}))
                return Fail(*Entry.Find(Unknown), Field + "." + Unknown, "unknown field");
            FMeshPrimitive P;
            const FContentJson* Shape = Entry.Find("shape");
            if (!Shape) return Fail(Entry, Field + ".shape", "missing; one of box, cylinder, sphere, capsule, cone, wedge");
            bool bKnown = false;
            // A "shape" that is not a string matches no entry, so it ends in the same error as an
            // unknown name.
            for (const auto& [Name, Value] : Shapes)
                if (Shape->IsString() && Shape->String == Name)
                {
                    P.Shape = Value;
                    bKnown = true;
                }
            if (!bKnown) return Fail(*Shape, Field + ".shape", "expected one of box, cylinder, sphere, capsule, cone, wedge");
            if (const FContentJson* V = Entry.Find("name"))
            {
                if (!V->IsString()) return Fail(*V, Field + ".name", "expected a string");
                P.Name = FName(V->String.c_str());
            }
            FVector Location, Rotation;
            if (const FContentJson* V = Entry.Find("location"); V && !ReadJsonVector(*V, Location)) return Fail(*V, Field + ".location", "expected [x, y, z]");
            if (const FContentJson* V = Entry.Find("rotation"); V && !ReadJsonVector(*V, Rotation)) return Fail(*V, Field + ".rotation", "expected [pitch, yaw, roll]");
            // The JSON order is pitch, yaw, roll. No scale is passed, since a primitive's
            // dimensions are held in Size.
            P.Transform = FTransform(FRotator(Rotation.X, Rotation.Y, Rotation.Z), Location);
            // Zero is allowed and gives a flattened shape. A negative size would move faces to the
            // opposite side without turning them, leaving the shape inside out.
            if (const FContentJson* V = Entry.Find("size"))
                if (!ReadJsonVector(*V, P.Size) || P.Size.X < 0 || P.Size.Y < 0 || P.Size.Z < 0)
                    return Fail(*V, Field + ".size", "expected [x, y, z] of sizes not below 0");
            // With 3 slots the index may be 0 to 2. With none, the Max still lets 0 through, so a
            // mesh without materials may name slot 0.
            if (const FContentJson* V = Entry.Find("slot"); V && !ReadInteger(*V, 0, FMath::Max(Slots.Num() - 1, 0), P.MaterialSlot))
                return Fail(*V, Field + ".slot", "expected the index of one of the mesh's material slots");
            if (const FContentJson* V = Entry.Find("segments"); V && !ReadInteger(*V, 3, 256, P.Segments))
                return Fail(*V, Field + ".segments", "expected a whole number from 3 to 256");
            if (const FContentJson* V = Entry.Find("collides"))
            {
                if (!V->IsBool()) return Fail(*V, Field + ".collides", "expected true or false");
                P.bCollides = V->bBool;
            }
            Primitives.Add(P);
        }
    }

    // The mesh is made only once the whole file has been accepted. No triangles are built here:
    // the first GetSections call does that.
    UStaticMesh* M = NewObject<UStaticMesh>(nullptr, nullptr, FName(AssetObjectName(AssetPath)));
    M->AssetPath = AssetPath;
    M->StaticMaterials = std::move(Slots);
    M->NumLODs = NumLODs;
    M->Collision = Collision;
    M->Primitives = std::move(Primitives);
    return M;
}

// Registers the reader for ".mesh.json" as a side effect of initialising this constant.
static const bool GStaticMeshLoaderRegistered = (RegisterAssetLoader(UStaticMesh::StaticClass(), ".mesh.json", &LoadStaticMeshFile), true);

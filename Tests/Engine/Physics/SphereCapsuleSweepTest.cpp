// Sphere and capsule sweeps against turned boxes, checked against a brute-force walk along the path that measures
// the exact distance between the shape's core segment and the box.
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

namespace
{
class ASweepTestBox : public AActor
{
    TALMO_CLASS(ASweepTestBox, AActor)
    ASweepTestBox()
    {
        Box = CreateDefaultSubobject<UBoxComponent>(FName("Box"));
        SetRootComponent(Box);
    }
    UBoxComponent* Box = nullptr;
};
}  // namespace
TALMO_REFLECT_EMPTY(ASweepTestBox)
IMPLEMENT_CLASS(ASweepTestBox)

namespace
{
struct FTurnedBox
{
    FVector Centre;
    FQuat Rotation;
    FVector Half;
    FVector Local(const FVector& P) const { return Rotation.UnrotateVector(P - Centre); }
};

// A sphere (Axis zero) or capsule: the core segment Centre +- Axis, and the radius.
struct FRoundShape
{
    FQuat Rotation;
    double Radius = 0;
    double CoreHalf = 0;   // half the core segment's length
    FVector Axis() const { return Rotation.RotateVector(FVector(0, 0, CoreHalf)); }
    FCollisionShape Shape() const
    {
        return CoreHalf > 0 ? FCollisionShape::MakeCapsule(float(Radius), float(CoreHalf + Radius)) : FCollisionShape::MakeSphere(float(Radius));
    }
};

FVector ClampToBox(const FVector& P, const FVector& H)
{
    return FVector(FMath::Clamp(P.X, -H.X, H.X), FMath::Clamp(P.Y, -H.Y, H.Y), FMath::Clamp(P.Z, -H.Z, H.Z));
}

// Distance from the segment A..B to the box (box frame), with the closest points. The point-to-box distance along
// the segment is convex, so a ternary search converges on its minimum.
double SegmentBoxDistance(const FVector& A, const FVector& B, const FVector& H, FVector* OutOnSegment = nullptr, FVector* OutOnBox = nullptr)
{
    const auto At = [&](double U) { const FVector P = A + (B - A) * U; return (P - ClampToBox(P, H)).Size(); };
    double Lo = 0, Hi = 1;
    for (int32 i = 0; i < 50; ++i)
    {
        const double M1 = Lo + (Hi - Lo) / 3, M2 = Hi - (Hi - Lo) / 3;
        if (At(M1) <= At(M2)) Hi = M2;
        else Lo = M1;
    }
    double U = 0.5 * (Lo + Hi);
    if (At(0) <= At(U)) U = 0;
    if (At(1) < At(U)) U = 1;
    const FVector P = A + (B - A) * U;
    if (OutOnSegment) *OutOnSegment = P;
    if (OutOnBox) *OutOnBox = ClampToBox(P, H);
    return At(U);
}

struct FReference
{
    bool bHit = false;
    bool bAmbiguous = false;   // the path passes within the sampling tolerance of touching: no verdict
    double Distance = 0;       // cm travelled to first contact
    FVector Normal;            // world, from the box toward the shape
};

// Walks the path in small steps until the gap closes, then bisects the last step.
FReference BruteForce(const FTurnedBox& Box, const FRoundShape& S, const FVector& Start, const FVector& End)
{
    const FVector Axis = S.Axis();
    const auto Gap = [&](double T, FVector* OnSeg = nullptr, FVector* OnBox = nullptr) {
        const FVector C = Start + (End - Start) * T;
        return SegmentBoxDistance(Box.Local(C - Axis), Box.Local(C + Axis), Box.Half, OnSeg, OnBox) - S.Radius;
    };
    FReference R;
    const int32 Steps = 1500;
    double MinGap = Gap(0);
    double Prev = 0;
    for (int32 i = 1; i <= Steps && !R.bHit; ++i)
    {
        const double T = double(i) / Steps;
        const double G = Gap(T);
        MinGap = FMath::Min(MinGap, G);
        if (G > 0)
        {
            Prev = T;
            continue;
        }
        double Lo = Prev, Hi = T;
        for (int32 k = 0; k < 60; ++k)
        {
            const double M = 0.5 * (Lo + Hi);
            (Gap(M) > 0 ? Lo : Hi) = M;
        }
        R.bHit = true;
        R.Distance = (End - Start).Size() * Lo;
        FVector OnSeg, OnBox;
        Gap(Lo, &OnSeg, &OnBox);
        R.Normal = Box.Rotation.RotateVector(OnSeg - OnBox).GetSafeNormal();
    }
    // A step of the walk is at most 0.4 cm: a dip shallower than this between samples could go unseen.
    if (!R.bHit && MinGap < 0.01) R.bAmbiguous = true;
    return R;
}

FQuat RandomRotation(FRandomStream& Rng)
{
    return FQuat(Rng.VRand().GetSafeNormal(), Rng.FRandRange(0, 2 * UE_PI)).GetNormalized();
}

class SphereCapsuleSweepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        World->BeginPlay();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    ASweepTestBox* Spawn(const FTurnedBox& B)
    {
        auto* A = World->SpawnActor<ASweepTestBox>(nullptr, FTransform(B.Rotation, B.Centre));
        A->Box->SetBoxExtent(B.Half);
        A->Box->SetMobility(EComponentMobility::Static);
        A->Box->SetCollisionProfileName(FName("BlockAll"));
        return A;
    }

    // Sweeps S from Start to End against the box alone and compares with the brute-force walk: the same verdict,
    // the distance within 0.01 cm, the normal within 0.3 degrees, the impact point on the box at the radius from
    // the core, and an impact normal that is one of the box's faces. Returns whether it hit.
    bool Check(const FTurnedBox& B, const FRoundShape& S, const FVector& Start, const FVector& End, const char* What)
    {
        const FReference Ref = BruteForce(B, S, Start, End);
        ASweepTestBox* A = Spawn(B);
        FHitResult Hit;
        const bool bHit = World->SweepSingleByChannel(Hit, Start, End, S.Rotation, ECC_WorldDynamic, S.Shape());
        World->DestroyActor(A);
        if (Ref.bAmbiguous) return bHit;
        EXPECT_EQ(bHit, Ref.bHit) << What;
        if (!bHit || !Ref.bHit) return bHit;
        EXPECT_FALSE(Hit.bStartPenetrating) << What;
        EXPECT_NEAR(Hit.Distance, Ref.Distance, 0.01) << What;
        EXPECT_GT(Hit.Normal | Ref.Normal, 0.99999) << What << " normal " << Hit.Normal.ToString() << " expected " << Ref.Normal.ToString();
        const FVector Impact = B.Local(Hit.ImpactPoint);
        EXPECT_LT((Impact - ClampToBox(Impact, B.Half)).Size(), 0.01) << What << ": impact point off the box";
        const FVector Axis = S.Axis();
        const FVector C = Start + (End - Start) * double(Hit.Time);
        const FVector Core0 = B.Local(C - Axis), Core1 = B.Local(C + Axis);
        double Best = 1e30;
        for (int32 i = 0; i <= 400; ++i) Best = FMath::Min(Best, (Core0 + (Core1 - Core0) * (i / 400.0) - Impact).Size());
        EXPECT_NEAR(Best, S.Radius, 0.05) << What << ": impact point not on the shape";   // sampled core: within 0.05 cm
        const FVector LocalImpactNormal = B.Rotation.UnrotateVector(Hit.ImpactNormal);
        EXPECT_NEAR(LocalImpactNormal.GetAbs().GetMax(), 1.0, 1e-4) << What << ": impact normal is not a face normal";
        return true;
    }

    UWorld* World = nullptr;
};

// Random turned boxes, shapes and paths aimed at a face, an edge or a corner, from a fixed seed.
TEST_F(SphereCapsuleSweepTest, MatchesBruteForceOnFacesEdgesAndCornersOfTurnedBoxes)
{
    FRandomStream Rng(1234);
    int32 Hits = 0, Misses = 0;
    for (int32 Case = 0; Case < 400; ++Case)
    {
        FTurnedBox B{FVector(Rng.FRandRange(-300, 300), Rng.FRandRange(-300, 300), Rng.FRandRange(-100, 200)), RandomRotation(Rng),
                     FVector(Rng.FRandRange(10, 120), Rng.FRandRange(10, 120), Rng.FRandRange(10, 120))};
        FRoundShape S{RandomRotation(Rng), Rng.FRandRange(3, 45), (Case % 2) ? Rng.FRandRange(5, 80) : 0.0};
        // A feature point on the box: a face (one coordinate at its extent), an edge (two) or a corner (three).
        const int32 Pinned = 1 + Case % 3;
        FVector Target;
        for (int32 Axis = 0; Axis < 3; ++Axis) Target[Axis] = Rng.FRandRange(-B.Half[Axis], B.Half[Axis]);
        for (int32 k = 0; k < Pinned; ++k)
        {
            const int32 Axis = (Case / 3 + k) % 3;
            Target[Axis] = Rng.FRand() < 0.5 ? -B.Half[Axis] : B.Half[Axis];
        }
        // Aim a random point of the shape's core at the feature, a little beside it so some paths miss.
        const FVector Aim = B.Centre + B.Rotation.RotateVector(Target) + Rng.VRand() * Rng.FRandRange(0, S.Radius + S.CoreHalf + 20) -
                            S.Axis() * Rng.FRandRange(-1, 1);
        const FVector Out = B.Rotation.RotateVector(Target.GetSafeNormal());
        FVector Dir = (Rng.VRand().GetSafeNormal() - Out * 1.2).GetSafeNormal();
        const double Len = Rng.FRandRange(200, 500);
        const FVector Start = Aim - Dir * Len * 0.7;
        const FVector End = Start + Dir * Len;
        const FVector Axis = S.Axis();
        if (SegmentBoxDistance(B.Local(Start - Axis), B.Local(Start + Axis), B.Half) < S.Radius + 0.05) continue;   // starts in contact: tested below
        const char* Kinds[] = {"face", "edge", "corner"};
        const std::string What = std::string(S.CoreHalf > 0 ? "capsule" : "sphere") + " at a " + Kinds[Pinned - 1] + ", case " + std::to_string(Case);
        (Check(B, S, Start, End, What.c_str()) ? Hits : Misses)++;
    }
    // The fuzz is only worth something if it exercises both verdicts.
    EXPECT_GT(Hits, 60);
    EXPECT_GT(Misses, 20) << Hits << " hits";
}

// Paths that pass 0.05 cm clear of a face, an edge and a corner miss; the same paths 0.05 cm lower hit. Starts
// 0.02 cm outside a face hit at once when moving in, and never when moving away or along it.
TEST_F(SphereCapsuleSweepTest, GrazingPathsAndStartsJustOutside)
{
    const FTurnedBox B{FVector(40, -30, 60), FQuat(FVector(1, 2, 3).GetSafeNormal(), 0.7), FVector(60, 40, 30)};
    const FVector X = B.Rotation.RotateVector(FVector(1, 0, 0)), Z = B.Rotation.RotateVector(FVector(0, 0, 1));
    struct FShapeCase { const char* Name; FRoundShape Shape; };
    const FShapeCase Shapes[] = {
        {"sphere", {FQuat::Identity, 20, 0}},
        {"upright capsule", {B.Rotation, 15, 40}},   // core along the box's Z: its lower end leads onto the top
        {"flat capsule", {B.Rotation * FQuat(FVector(0, 1, 0), UE_PI / 2), 15, 40}},   // core along the box's X, lying on the top
        {"slanted capsule", {FQuat(FVector(1, -1, 0.5).GetSafeNormal(), 1.1), 12, 30}},
    };
    for (const FShapeCase& SC : Shapes)
    {
        const FRoundShape& S = SC.Shape;
        // How far the shape reaches below its centre along the box's Z.
        const double Reach = FMath::Abs(B.Rotation.UnrotateVector(S.Axis()).Z) + S.Radius;
        struct FPath { const char* Name; FVector Offset; FVector Dir; };   // centre offset across the path, box frame
        const FPath Paths[] = {
            {"over the top face", FVector(0, 5, B.Half.Z), FVector(1, 0, 0)},
            {"over a top edge", FVector(0, B.Half.Y, B.Half.Z), FVector(1, 0, 0)},
            {"past a corner", FVector(B.Half.X, B.Half.Y, B.Half.Z), FVector(1, -1, 0).GetSafeNormal()},
        };
        for (const FPath& P : Paths)
            for (const double Clearance : {0.05, -0.05})
            {
                // Lift the path so its closest approach is Clearance from the feature, as measured by brute force.
                const FVector LocalCentre = P.Offset + FVector(0, 0, Reach);
                const FVector Mid = B.Centre + B.Rotation.RotateVector(LocalCentre);
                const FVector Dir = B.Rotation.RotateVector(P.Dir);
                // Find the lift that makes the closest approach exactly zero, then offset it.
                double Lo = -S.Radius, Hi = S.Radius;
                const auto MinGap = [&](double Lift) {
                    const FVector C0 = Mid + Z * Lift - Dir * 300;
                    double Best = 1e30;
                    const FVector Ax = S.Axis();
                    for (int32 i = 0; i <= 600; ++i)
                    {
                        const FVector C = C0 + Dir * i;
                        Best = FMath::Min(Best, SegmentBoxDistance(B.Local(C - Ax), B.Local(C + Ax), B.Half) - S.Radius);
                    }
                    return Best;
                };
                for (int32 k = 0; k < 40; ++k)
                {
                    const double M = 0.5 * (Lo + Hi);
                    (MinGap(M) > 0 ? Hi : Lo) = M;
                }
                const FVector Start = Mid + Z * (Hi + Clearance) - Dir * 300;
                const std::string What = std::string(SC.Name) + " " + P.Name + (Clearance > 0 ? ", clear" : ", touching");
                const bool bHit = Check(B, S, Start, Start + Dir * 600, What.c_str());
                EXPECT_EQ(bHit, Clearance < 0) << What;
            }

        // Starts just outside the top face.
        const FVector Above = B.Centre + Z * (B.Half.Z + Reach + 0.02);
        struct FStart { const char* Name; FVector Dir; bool bHit; };
        const FStart Starts[] = {
            {"moving in", -Z, true},
            {"moving in at a slant", (X * 3 - Z).GetSafeNormal(), true},
            {"moving away", Z, false},
            {"moving along the face", X, false},
        };
        for (const FStart& St : Starts)
        {
            const std::string What = std::string(SC.Name) + " starting outside, " + St.Name;
            FHitResult Hit;
            ASweepTestBox* A = Spawn(B);
            const bool bHit = World->SweepSingleByChannel(Hit, Above, Above + St.Dir * 100, S.Rotation, ECC_WorldDynamic, S.Shape());
            World->DestroyActor(A);
            ASSERT_EQ(bHit, St.bHit) << What;
            if (!bHit) continue;
            EXPECT_FALSE(Hit.bStartPenetrating) << What;
            EXPECT_NEAR(Hit.Distance, 0.02 / (-(St.Dir | Z)), 0.01) << What;
            EXPECT_GT(Hit.Normal | Z, 0.9999) << What;
            EXPECT_GT(Hit.ImpactNormal | Z, 0.9999) << What;
        }
    }
}
}  // namespace

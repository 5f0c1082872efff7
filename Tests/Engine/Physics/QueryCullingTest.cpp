// Queries in fields of rotated boxes: nearest-first walks and quick rejections must not lose or invent hits.
#include "Engine/Physics/PhysicsScene.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

#include <random>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

class QueryCullingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        World->BeginPlay();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    UBoxComponent* Block(const FVector& At, const FVector& Extent, const FRotator& Rot = FRotator())
    {
        AActor* A = World->SpawnActor<AActor>(At, Rot);
        UBoxComponent* Box = NewObject<UBoxComponent>(A, nullptr, FName("Box"));
        Box->SetBoxExtent(Extent);
        Box->SetMobility(EComponentMobility::Static);
        Box->SetCollisionProfileName(FName("BlockAll"));
        Box->SetWorldTransform(FTransform(Rot, At));
        A->SetRootComponent(Box);
        Box->RegisterComponent();
        return Box;
    }
    UWorld* World = nullptr;
};

// Enough boxes in a row that the broadphase trees are rebuilt; from anywhere along the row, in either direction,
// a trace must stop at the neighbouring box, not at one found earlier in the walk.
TEST_F(QueryCullingTest, TracesAlongARowOfBoxesStopAtTheNeighbour)
{
    for (int32 i = 0; i < 200; ++i) Block(FVector(i * 100.0, (i % 3) * 10.0, 0), FVector(20, 40, 40), FRotator(0, (i % 5) * 4.0, 0));
    struct FCase
    {
        double StartX, EndX, ExpectX;   // the hit is on the face of the box centred next to StartX
    };
    const FCase Cases[] = {{50, 19950, 100}, {19950, 50, 19900}, {10050, 0, 10000}, {10050, 30000, 10100}, {-500, 5050, 0}};
    for (const FCase& C : Cases)
    {
        FHitResult Hit;
        ASSERT_TRUE(World->LineTraceSingleByChannel(Hit, FVector(C.StartX, 10, 0), FVector(C.EndX, 10, 0), ECC_Visibility));
        // The boxes are turned by up to 16 degrees: the face lies within 35 cm of the centre.
        EXPECT_NEAR(Hit.GetComponent()->GetComponentLocation().X, C.ExpectX, 1e-3) << C.StartX << " to " << C.EndX;
        TArray<FHitResult> Multi;
        ASSERT_TRUE(World->LineTraceMultiByChannel(Multi, FVector(C.StartX, 10, 0), FVector(C.EndX, 10, 0), ECC_Visibility));
        ASSERT_EQ(Multi.Num(), 1);
        EXPECT_EQ(Multi[0].GetComponent(), Hit.GetComponent());
        FHitResult Swept;
        ASSERT_TRUE(World->SweepSingleByChannel(Swept, FVector(C.StartX, 10, 0), FVector(C.EndX, 10, 0), FQuat::Identity, ECC_WorldDynamic,
                                                FCollisionShape::MakeSphere(5)));
        EXPECT_EQ(Swept.GetComponent(), Hit.GetComponent());
    }
}

// A sphere slides past a box turned 30 degrees, parallel to one of its faces, so the sweep runs slanted to the
// world axes and to the box's bounds.
TEST_F(QueryCullingTest, SlantedSweepsPastARotatedBoxHitOnlyWhenTheyReachIt)
{
    const FRotator Yaw(0, 30, 0);
    Block(FVector::ZeroVector, FVector(100, 40, 50), Yaw);
    const FVector Along = Yaw.RotateVector(FVector(1, 0, 0));
    const FVector Side = Yaw.RotateVector(FVector(0, 1, 0));
    const float Radius = 20.f;
    struct FCase
    {
        double Clearance;  // cm between the sphere and the box face it passes
        bool bHit;
    };
    const FCase Cases[] = {{3.0, false}, {0.5, false}, {-0.5, true}, {-5.0, true}};
    for (const FCase& C : Cases)
    {
        const FVector Offset = Side * (40.0 + Radius + C.Clearance);
        FHitResult Hit;
        const bool bHit = World->SweepSingleByChannel(Hit, Offset - Along * 400, Offset + Along * 400, FQuat::Identity, ECC_WorldDynamic,
                                                      FCollisionShape::MakeSphere(Radius));
        EXPECT_EQ(bHit, C.bHit) << "clearance " << C.Clearance;
        // The sphere reaches the box's end face region, about 400 - 100 - radius along a 800 cm sweep.
        if (bHit && C.Clearance > -1.0)
        {
            EXPECT_GT(Hit.Time, 0.2f);
        }
    }
}

// Box overlaps are decided without contact points; they must agree with the penetration found at the start of a
// zero-length sweep, and touching is not overlapping.
TEST_F(QueryCullingTest, BoxOverlapsCountOnlyRealPenetration)
{
    Block(FVector::ZeroVector, FVector(50, 50, 50), FRotator(0, 20, 0));
    const FRotator Turn(0, 20, 0);
    struct FCase
    {
        FVector LocalCenter;  // in the static box's frame
        FRotator LocalRot;
        bool bOverlap;
    };
    const double Corner = 30.0 * FMath::Sqrt(2.0);  // half diagonal of the 30 cm query box turned 45 degrees
    const FCase Cases[] = {
        {FVector(80, 0, 0), FRotator(), false},                  // faces touch
        {FVector(79, 0, 0), FRotator(), true},                   // 1 cm in
        {FVector(50 + Corner + 0.3, 0, 0), FRotator(0, 45, 0), false},  // corner short of the face
        {FVector(50 + Corner - 1.0, 0, 0), FRotator(0, 45, 0), true},   // corner 1 cm in
        {FVector(80.5, 80.5, 0), FRotator(), false},             // diagonal neighbour, apart
        {FVector(79, 79, 79), FRotator(), true},                 // corners interlocked
    };
    for (const FCase& C : Cases)
    {
        const FVector At = Turn.RotateVector(C.LocalCenter);
        const FQuat Rot = (Turn + C.LocalRot).Quaternion();
        const FCollisionShape Shape = FCollisionShape::MakeBox(FVector(30, 30, 30));
        TArray<FOverlapResult> Overlaps;
        EXPECT_EQ(World->OverlapMultiByChannel(Overlaps, At, Rot, ECC_WorldDynamic, Shape), C.bOverlap) << C.LocalCenter.X << " " << C.LocalCenter.Y;
        EXPECT_EQ(World->OverlapBlockingTestByChannel(At, Rot, ECC_WorldDynamic, Shape), C.bOverlap);
        FHitResult Hit;
        EXPECT_EQ(World->SweepSingleByChannel(Hit, At, At, Rot, ECC_WorldDynamic, Shape), C.bOverlap);
    }
}

namespace
{
// Where the segment Start..End first enters an oriented box (fraction 0..1), or a negative value when it misses.
// Grow widens the box on every side, so a margin around the faces can be tested from both sides.
double SegmentEntersBox(const FVector& Start, const FVector& End, const FVector& Center, const FQuat& Rot, const FVector& Extent, double Grow)
{
    const FVector S = Rot.UnrotateVector(Start - Center);
    const FVector D = Rot.UnrotateVector(End - Start);
    double Enter = 0, Exit = 1;
    for (int32 Axis = 0; Axis < 3; ++Axis)
    {
        const double E = Extent[Axis] + Grow;
        if (FMath::Abs(D[Axis]) < 1e-12)
        {
            if (FMath::Abs(S[Axis]) > E) return -1;
            continue;
        }
        double T0 = (-E - S[Axis]) / D[Axis], T1 = (E - S[Axis]) / D[Axis];
        if (T0 > T1) std::swap(T0, T1);
        Enter = FMath::Max(Enter, T0);
        Exit = FMath::Min(Exit, T1);
        if (Enter > Exit) return -1;
    }
    return Enter;
}
}  // namespace

// 400 boxes turned about every axis and rays through the field from a fixed seed: the world's trace and the trace
// against each single box must both agree with the exact segment against oriented box. Within Slack of a face or
// edge either answer is right (box margins are a millimetre), so a hit must come no earlier than the entry into
// the box grown by Slack and no later than the entry into the box shrunk by it.
TEST_F(QueryCullingTest, TracesThroughTurnedBoxesAgreeWithTheExactIntersection)
{
    std::mt19937 Rng(20240611u);
    const auto Uniform = [&](double Lo, double Hi) { return Lo + (Hi - Lo) * (double(Rng()) / double(Rng.max())); };
    struct FPlaced
    {
        UBoxComponent* Box;
        FVector Center, Extent;
        FQuat Rot;
    };
    TArray<FPlaced> Boxes;
    for (int32 i = 0; i < 400; ++i)
    {
        const FVector At((i % 20) * 120.0 + Uniform(-30, 30), (i / 20) * 120.0 + Uniform(-30, 30), Uniform(-40, 40));
        const FVector Extent(Uniform(5, 45), Uniform(5, 45), Uniform(5, 45));
        const FRotator Rot(Uniform(-90, 90), Uniform(-180, 180), Uniform(-180, 180));
        Boxes.Add({Block(At, Extent, Rot), At, Extent, Rot.Quaternion()});
    }
    const double Slack = 0.3;     // cm
    const double TimeEps = 1e-5;  // float time of a trace up to 2.5 km long
    for (int32 r = 0; r < 600; ++r)
    {
        const FVector Start(Uniform(-200, 2500), Uniform(-200, 2500), Uniform(-150, 150));
        const FVector End = Start + FVector(Uniform(-1, 1), Uniform(-1, 1), Uniform(-0.3, 0.3)).GetSafeNormal() * Uniform(200, 2500);
        double Latest = 2, Earliest = 2;  // the nearest entries into the shrunk and the grown boxes
        for (const FPlaced& B : Boxes)
        {
            const double Shrunk = SegmentEntersBox(Start, End, B.Center, B.Rot, B.Extent, -Slack);
            const double Grown = SegmentEntersBox(Start, End, B.Center, B.Rot, B.Extent, Slack);
            if (Shrunk >= 0) Latest = FMath::Min(Latest, Shrunk);
            if (Grown >= 0) Earliest = FMath::Min(Earliest, Grown);
            if (Grown == 0) continue;  // starts at or inside the box
            FHitResult One;
            const bool bOne = B.Box->LineTraceComponent(One, Start, End, FCollisionQueryParams());
            if (Shrunk > 0)
            {
                EXPECT_TRUE(bOne && One.Time <= Shrunk + TimeEps && One.Time >= Grown - TimeEps)
                    << "ray " << r << ": the box is entered at " << Shrunk << ", its own trace says " << (bOne ? One.Time : -1.f);
            }
            else if (Grown < 0)
            {
                EXPECT_FALSE(bOne) << "ray " << r << " passes the box, its own trace hits at " << One.Time;
            }
        }
        if (Earliest == 0) continue;
        FHitResult Hit;
        const bool bHit = World->LineTraceSingleByChannel(Hit, Start, End, ECC_Visibility);
        if (Latest <= 1)
        {
            EXPECT_TRUE(bHit && Hit.Time <= Latest + TimeEps) << "ray " << r << ": nearest entry " << Latest << ", trace " << (bHit ? Hit.Time : -1.f);
        }
        if (bHit)
        {
            EXPECT_GE(Hit.Time, Earliest - TimeEps) << "ray " << r << " hits before any box";
        }
    }
}

// Traces against spheres and capsules, standing and lying, meet the surface where it is: head on, on a cap off its
// axis and within half a centimetre of the rim; a trace from inside does not hit the shape it starts in.
TEST_F(QueryCullingTest, TracesMeetSpheresAndCapsulesOnTheirSurface)
{
    const auto Place = [&](UShapeComponent* Shape, const FVector& At, const FRotator& Rot) {
        Shape->SetMobility(EComponentMobility::Static);
        Shape->SetCollisionProfileName(FName("BlockAll"));
        Shape->SetWorldTransform(FTransform(Rot, At));
        Shape->GetOwner()->SetRootComponent(Shape);
        Shape->RegisterComponent();
        return Shape;
    };
    USphereComponent* Sphere = NewObject<USphereComponent>(World->SpawnActor<AActor>(FVector::ZeroVector, FRotator()), nullptr, FName("Sphere"));
    Sphere->SetSphereRadius(50);
    Place(Sphere, FVector::ZeroVector, FRotator());
    UCapsuleComponent* Standing = NewObject<UCapsuleComponent>(World->SpawnActor<AActor>(FVector(300, 0, 0), FRotator()), nullptr, FName("Standing"));
    Standing->SetCapsuleSize(30, 100);
    Place(Standing, FVector(300, 0, 0), FRotator());
    UCapsuleComponent* Lying = NewObject<UCapsuleComponent>(World->SpawnActor<AActor>(FVector(600, 0, 0), FRotator(90, 0, 0)), nullptr, FName("Lying"));
    Lying->SetCapsuleSize(30, 100);
    Place(Lying, FVector(600, 0, 0), FRotator(90, 0, 0));  // axis along X, caps centred at X 530 and 670
    struct FCase
    {
        UShapeComponent* Shape;
        FVector Start, End;
        double Time;     // exact entry, or negative for no hit
        FVector Normal;
    };
    const double Rim = FMath::Sqrt(50.0 * 50.0 - 49.5 * 49.5);
    const double Cap = 70 + FMath::Sqrt(30.0 * 30.0 - 20.0 * 20.0);
    const FCase Cases[] = {
        {Sphere, FVector(-200, 0, 0), FVector(200, 0, 0), 150.0 / 400, FVector(-1, 0, 0)},
        {Sphere, FVector(-200, 49.5, 0), FVector(200, 49.5, 0), (200 - Rim) / 400, FVector(-Rim, 49.5, 0) / 50},
        {Sphere, FVector(-200, 50.5, 0), FVector(200, 50.5, 0), -1, FVector()},
        {Sphere, FVector(10, 0, 0), FVector(200, 0, 0), -1, FVector()},
        {Standing, FVector(150, 0, 50), FVector(450, 0, 50), 120.0 / 300, FVector(-1, 0, 0)},
        {Standing, FVector(300, 0, 300), FVector(300, 0, 0), 200.0 / 300, FVector(0, 0, 1)},
        {Standing, FVector(320, 0, 300), FVector(320, 0, 0), (300 - Cap) / 300, FVector(20, 0, Cap - 70) / 30},
        {Standing, FVector(330.5, 0, 0), FVector(330.5, 0, 300), -1, FVector()},
        {Lying, FVector(600, 0, 200), FVector(600, 0, -200), 170.0 / 400, FVector(0, 0, 1)},
        {Lying, FVector(680, 0, 200), FVector(680, 0, -200), (200 - FMath::Sqrt(900.0 - 100.0)) / 400, FVector(10, 0, FMath::Sqrt(800.0)) / 30},
        {Lying, FVector(560, 0, 0), FVector(560, 0, 200), -1, FVector()},
    };
    for (const FCase& C : Cases)
    {
        FHitResult Hit, One;
        const bool bHit = World->LineTraceSingleByChannel(Hit, C.Start, C.End, ECC_Visibility);
        const bool bOne = C.Shape->LineTraceComponent(One, C.Start, C.End, FCollisionQueryParams());
        EXPECT_EQ(bHit, C.Time >= 0) << C.Start.ToString();
        EXPECT_EQ(bOne, C.Time >= 0) << C.Start.ToString();
        if (!bHit || !bOne || C.Time < 0) continue;
        EXPECT_EQ(Hit.GetComponent(), C.Shape);
        // Bullet keeps single-precision metres: a few hundredths of a millimetre on these lengths.
        EXPECT_NEAR(Hit.Time, C.Time, 1e-5) << C.Start.ToString();
        EXPECT_NEAR(One.Time, C.Time, 1e-5) << C.Start.ToString();
        EXPECT_TRUE(Hit.ImpactNormal.Equals(C.Normal, 1e-3)) << Hit.ImpactNormal.ToString() << " for " << C.Start.ToString();
    }
}

// Line traces pass over the parts of a compound body whose bounds they miss by far. Against a body of eleven
// parts welded together (boxes turned about every axis, a sphere, a capsule) far out on the site, traces from
// every side, traces lying in the planes of part faces, ending on them or starting inside parts must find, bit
// for bit, what they find when every part is tested.
TEST_F(QueryCullingTest, TracesPassOverOnlyThePartsOfABodyTheyMiss)
{
    const FVector Origin(40000, -30000, 200);
    UBoxComponent* Root = Block(Origin, FVector(100, 60, 40), FRotator(10, 35, 5));
    AActor* Owner = Root->GetOwner();
    struct FPart
    {
        FVector Offset, Extent;   // extent X: a sphere's radius; X and Z: a capsule's radius and half height
        FRotator Rot;
        int32 Kind;               // 0 box, 1 sphere, 2 capsule
    };
    const FPart Parts[] = {
        {{150, 0, 0}, {30, 30, 30}, {0, 45, 0}, 0},     {{0, 120, 50}, {20, 80, 10}, {30, 0, 0}, 0},
        {{-140, 0, -20}, {50, 10, 50}, {0, 0, 60}, 0},  {{0, -130, 0}, {40, 0, 0}, {}, 1},
        {{80, 80, 80}, {20, 0, 80}, {90, 0, 0}, 2},     {{-80, -80, 90}, {15, 15, 60}, {20, 20, 20}, 0},
        {{0, 0, 120}, {90, 5, 5}, {0, 0, 0}, 0},        {{200, 150, -30}, {25, 25, 25}, {45, 45, 0}, 0},
        {{-200, 100, 10}, {10, 40, 70}, {0, 80, 10}, 0}, {{60, -200, 40}, {35, 35, 8}, {5, 0, 85}, 0},
    };
    TArray<UPrimitiveComponent*> Shapes{Root};
    int32 Index = 0;
    for (const FPart& P : Parts)
    {
        const FName Name(*FString::Printf("Part%d", Index++));
        UShapeComponent* S = nullptr;
        if (P.Kind == 0)
        {
            auto* Box = NewObject<UBoxComponent>(Owner, nullptr, Name);
            Box->SetBoxExtent(P.Extent);
            S = Box;
        }
        else if (P.Kind == 1)
        {
            auto* Sphere = NewObject<USphereComponent>(Owner, nullptr, Name);
            Sphere->SetSphereRadius(static_cast<float>(P.Extent.X));
            S = Sphere;
        }
        else
        {
            auto* Capsule = NewObject<UCapsuleComponent>(Owner, nullptr, Name);
            Capsule->SetCapsuleSize(static_cast<float>(P.Extent.X), static_cast<float>(P.Extent.Z));
            S = Capsule;
        }
        S->SetMobility(EComponentMobility::Static);
        S->SetCollisionProfileName(FName("BlockAll"));
        S->SetWorldTransform(FTransform(P.Rot, P.Offset) * Root->GetComponentTransform());
        S->RegisterComponent();
        S->WeldTo(Root);
        Shapes.Add(S);
    }

    // Rays: random ones through the body's surroundings, and per box part rays in the plane of each face, rays
    // ending on a face and rays starting at the part's centre.
    std::mt19937 Random(7);
    std::uniform_real_distribution<double> Unit(-1.0, 1.0);
    const auto Around = [&](double R) { return Origin + FVector(Unit(Random), Unit(Random), Unit(Random)) * R; };
    struct FRay
    {
        FVector Start, End;
    };
    TArray<FRay> Rays;
    for (int32 i = 0; i < 1500; ++i) Rays.Add({Around(450), Around(450)});
    for (UPrimitiveComponent* S : Shapes)
    {
        const auto* Box = Cast<UBoxComponent>(S);
        if (!Box) continue;
        const FTransform T = Box->GetComponentTransform();
        const FVector E = Box->GetUnscaledBoxExtent();
        for (int32 Axis = 0; Axis < 3; ++Axis)
            for (const double Sign : {-1.0, 1.0})
                for (int32 k = 0; k < 12; ++k)
                {
                    FVector OnFace(Unit(Random) * E.X, Unit(Random) * E.Y, Unit(Random) * E.Z);
                    OnFace[Axis] = Sign * E[Axis];
                    FVector Along(Unit(Random), Unit(Random), Unit(Random));
                    Along[Axis] = 0;
                    const FVector P = T.TransformPosition(OnFace);
                    const FVector D = T.TransformVector(Along.GetSafeNormal()) * 300.0;
                    FVector Outward(0, 0, 0);
                    Outward[Axis] = Sign * 200.0;
                    Rays.Add({P - D, P + D});                                    // in the face's plane
                    Rays.Add({P + T.TransformVector(Outward) - D * 0.7, P});    // ending on it
                    Rays.Add({T.GetLocation(), P + D});                          // from inside the part
                }
    }

    bool bMetRoot = false, bMetPart = false;
    int32 Found = 0;
    for (const FRay& Ray : Rays)
    {
        FHitResult Hit[2], One[2];
        bool bHit[2], bOne[2];
        TArray<FHitResult> Multi[2];
        for (int32 Pass = 0; Pass < 2; ++Pass)
        {
            World->GetPhysicsScene()->SetSkipAtRest(Pass == 1);
            bHit[Pass] = World->LineTraceSingleByChannel(Hit[Pass], Ray.Start, Ray.End, ECC_Visibility);
            bOne[Pass] = Root->LineTraceComponent(One[Pass], Ray.Start, Ray.End, FCollisionQueryParams());
            World->LineTraceMultiByChannel(Multi[Pass], Ray.Start, Ray.End, ECC_Visibility);
        }
        const FString At = Ray.Start.ToString() + " to " + Ray.End.ToString();
        ASSERT_EQ(bHit[0], bHit[1]) << At;
        ASSERT_EQ(bOne[0], bOne[1]) << At;
        ASSERT_EQ(Multi[0].Num(), Multi[1].Num()) << At;
        // The single traces' hits are compared with the others.
        for (int32 Pass = 0; Pass < 2; ++Pass)
        {
            Multi[Pass].Insert(Hit[Pass], 0);
            Multi[Pass].Insert(One[Pass], 0);
        }
        for (int32 i = 0; i < Multi[0].Num(); ++i)
        {
            const FHitResult& A = Multi[0][i];
            const FHitResult& B = Multi[1][i];
            ASSERT_EQ(A.GetComponent(), B.GetComponent()) << At;
            ASSERT_EQ(A.Time, B.Time) << At;
            ASSERT_EQ(A.ImpactPoint, B.ImpactPoint) << At;
            ASSERT_EQ(A.ImpactNormal, B.ImpactNormal) << At;
            ASSERT_EQ(A.bStartPenetrating, B.bStartPenetrating) << At;
        }
        if (!bHit[0]) continue;
        ++Found;
        (Hit[0].GetComponent() == Root ? bMetRoot : bMetPart) = true;
    }
    EXPECT_GT(Found, 500) << "most rays must meet the body, or the comparison shows little";
    EXPECT_TRUE(bMetRoot && bMetPart) << "the root and the welded parts must both be met";
}

#if defined(__SSE2__)
namespace
{
// Leaves the stack below the caller full of denormal floats, as a frame's earlier work can leave it with small
// integers and pointers' halves.
[[gnu::noinline]] void FillStackWithDenormals()
{
    volatile float Junk[16384];
    for (float& F : const_cast<float(&)[16384]>(Junk)) F = 1e-40f;
}
}  // namespace

// The tree walks test three axes in one four-lane register. Whatever sits in the fourth lane must not reach the
// arithmetic: a denormal there costs some processors a slow assist at every node of every walk, every frame.
TEST_F(QueryCullingTest, TreeWalksDoNoArithmeticOnTheUnusedFourthLane)
{
    for (int32 i = 0; i < 100; ++i) Block(FVector(i * 100.0, (i % 3) * 10.0, 0), FVector(20, 40, 40), FRotator(0, (i % 5) * 4.0, 0));
    FHitResult Warm;
    World->LineTraceSingleByChannel(Warm, FVector(50, 10, 0), FVector(9950, 10, 0), ECC_Visibility);
    constexpr unsigned DenormalOperandFlag = 1u << 1;
    for (const bool bSweep : {false, true})
    {
        FillStackWithDenormals();
        _mm_setcsr(_mm_getcsr() & ~0x3fu);
        FHitResult Hit;
        const bool bHit = bSweep ? World->SweepSingleByChannel(Hit, FVector(50, 10, 0), FVector(9950, 10, 0), FQuat::Identity, ECC_WorldDynamic,
                                                               FCollisionShape::MakeSphere(5))
                                 : World->LineTraceSingleByChannel(Hit, FVector(50, 10, 0), FVector(9950, 10, 0), ECC_Visibility);
        const unsigned Flags = _mm_getcsr();
        EXPECT_TRUE(bHit);
        EXPECT_EQ(Flags & DenormalOperandFlag, 0u) << (bSweep ? "sweep" : "trace");
    }
}
#endif

// The authored port site: the places that later actors and the game's own tests rely on, probed in the
// loaded Port and Workshop maps. Rays run against the triangles of every colliding static mesh, which is
// what the world's collision is built from, so the facts hold without a physics step.
#include "Engine/Content/MapLoader.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/World/GameFramework.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct FWorldTriangle
{
    FVector A, B, C;
    UStaticMeshComponent* Component = nullptr;
    int32 Slot = 0;
};

struct FProbeHit
{
    bool bHit = false;
    FVector Point;
    FVector Normal;
    UStaticMeshComponent* Component = nullptr;
    int32 Slot = 0;
    FString MaterialName() const
    {
        UMaterialInterface* M = Component ? Component->GetMaterial(Slot) : nullptr;
        return M ? M->GetName() : FString();
    }
};

// The world's colliding mesh triangles, gathered once per loaded map.
class FSiteGeometry
{
public:
    void Build(UWorld* World)
    {
        for (UPrimitiveComponent* P : World->GetPrimitives())
        {
            UStaticMeshComponent* C = Cast<UStaticMeshComponent>(P);
            if (!C || !C->IsCollisionEnabled() || !C->GetStaticMesh() || C->GetStaticMesh()->Collision == EMeshCollision::None) continue;
            const FTransform& T = C->GetComponentTransform();
            for (const FMeshSection& S : C->GetStaticMesh()->GetSections())
                for (int32 i = 0; i + 2 < S.Indices.Num(); i += 3)
                    Triangles.push_back({T.TransformPosition(S.Positions[S.Indices[i]]), T.TransformPosition(S.Positions[S.Indices[i + 1]]),
                                         T.TransformPosition(S.Positions[S.Indices[i + 2]]), C, S.MaterialSlot});
        }
    }

    // Nearest triangle along Start..End, either side facing.
    FProbeHit Trace(const FVector& Start, const FVector& End) const
    {
        FProbeHit Best;
        const FVector D = End - Start;
        double BestT = 1.0 + 1e-9;
        for (const FWorldTriangle& Tri : Triangles)
        {
            const FVector E1 = Tri.B - Tri.A, E2 = Tri.C - Tri.A;
            const FVector P = FVector::CrossProduct(D, E2);
            const double Det = FVector::DotProduct(E1, P);
            if (std::abs(Det) < 1e-12) continue;
            const FVector S = Start - Tri.A;
            const double U = FVector::DotProduct(S, P) / Det;
            if (U < -1e-9 || U > 1 + 1e-9) continue;
            const FVector Q = FVector::CrossProduct(S, E1);
            const double V = FVector::DotProduct(D, Q) / Det;
            if (V < -1e-9 || U + V > 1 + 1e-9) continue;
            const double Tt = FVector::DotProduct(E2, Q) / Det;
            if (Tt < 0 || Tt >= BestT) continue;
            BestT = Tt;
            Best.bHit = true;
            Best.Point = Start + D * Tt;
            FVector N = FVector::CrossProduct(E1, E2).GetSafeNormal();
            if (FVector::DotProduct(N, D) > 0) N = N * -1.0;
            Best.Normal = N;
            Best.Component = Tri.Component;
            Best.Slot = Tri.Slot;
        }
        return Best;
    }

    FProbeHit Down(double X, double Y, double FromZ, double ToZ) const { return Trace(FVector(X, Y, FromZ), FVector(X, Y, ToZ)); }

private:
    std::vector<FWorldTriangle> Triangles;
};

class SiteTest : public ::testing::Test
{
protected:
    static void LoadInto(const char* MapName, UWorld*& World, FSiteGeometry& Geometry)
    {
        World = UWorld::CreateWorld();
        FMapLoadResult Result;
        FString Error;
        ASSERT_TRUE(LoadMap(World, MapName, Result, Error)) << *Error;
        Geometry.Build(World);
    }
    static void SetUpTestSuite()
    {
        LoadInto("Port", Port, PortGeometry);
        LoadInto("Workshop", Workshop, WorkshopGeometry);
    }
    static void TearDownTestSuite()
    {
        UWorld::DestroyWorld(Port);
        UWorld::DestroyWorld(Workshop);
        Port = Workshop = nullptr;
        PortGeometry = FSiteGeometry();
        WorkshopGeometry = FSiteGeometry();
    }
    void SetUp() override
    {
        if (!Port || !Workshop) GTEST_SKIP() << "a site map did not load";
    }

    static TArray<AStaticMeshActor*> Tagged(UWorld* World, const FString& Tag)
    {
        TArray<AStaticMeshActor*> Out;
        for (TActorIterator<AStaticMeshActor> It(World); It; ++It)
            if (It->ActorHasTag(FName(*Tag))) Out.Add(*It);
        return Out;
    }

    static UWorld* Port;
    static UWorld* Workshop;
    static FSiteGeometry PortGeometry;
    static FSiteGeometry WorkshopGeometry;
};
UWorld* SiteTest::Port = nullptr;
UWorld* SiteTest::Workshop = nullptr;
FSiteGeometry SiteTest::PortGeometry;
FSiteGeometry SiteTest::WorkshopGeometry;

struct FFloorFact
{
    const char* Place;
    double X, Y, FromZ, ToZ;
    double ExpectedZ;
    double Tolerance;   // cm; a floor this far off breaks the actor or test standing on it
    double MinNormalZ;
};

void ExpectFloors(const FSiteGeometry& G, std::initializer_list<FFloorFact> Facts)
{
    for (const FFloorFact& F : Facts)
    {
        const FProbeHit H = G.Down(F.X, F.Y, F.FromZ, F.ToZ);
        ASSERT_TRUE(H.bHit) << F.Place << ": no floor at (" << F.X << ", " << F.Y << ")";
        EXPECT_LT(std::abs(H.Point.Z - F.ExpectedZ), F.Tolerance) << F.Place << ": floor at z " << H.Point.Z;
        EXPECT_GT(H.Normal.Z, F.MinNormalZ) << F.Place << ": floor normal z " << H.Normal.Z;
    }
}
}  // namespace

TEST_F(SiteTest, PortStartsThePlayerOnTheTruckParking)
{
    const APlayerStart* Start = nullptr;
    for (TActorIterator<APlayerStart> It(Port); It; ++It) Start = *It;
    ASSERT_NE(Start, nullptr);
    EXPECT_TRUE(Start->GetActorLocation().Equals(FVector(7300, 24500, 113), 0.01));
    // The capsule (half height 92 above its feet) stands on the raised pavement.
    ExpectFloors(PortGeometry, {{"truck parking at the start", 7300, 24500, 113, -50, 21, 1.5, 0.99},
                                {"jeep place", 7300, 24700, 113, -50, 21, 1.5, 0.99}});
}

TEST_F(SiteTest, RoadProbesFindGroundAtTheirPlaces)
{
    ExpectFloors(PortGeometry, {{"road at the origin", 0, 0, 300, -300, 0, 3, 0.99},
                                {"hall exit", 2500, 5200, 300, -300, 0, 3, 0.99},
                                {"yard", 10000, 10000, 300, -300, 0, 3, 0.99},
                                {"quay gate", 7700, -5500, 300, -300, 0, 3, 0.99},
                                {"quay road", 7700, -9000, 300, -300, 0, 3, 0.99},
                                {"loader parking", 10000, 12000, 300, -300, 0, 3, 0.99}});
    for (double X = 6500; X <= 10240; X += 20)
        ExpectFloors(PortGeometry, {{"flat ground along y 11000", X, 11000, 300, -300, 0, 3, 0.99}});
}

TEST_F(SiteTest, QuayGateIsWideAndTheWallCloses)
{
    // Trace along the wall line: the gate between the posts is at least 12.3 m of free passage.
    for (double X = 7700 - 615; X <= 7700 + 615; X += 15)
        EXPECT_FALSE(PortGeometry.Trace(FVector(X, -5200, 150), FVector(X, -6000, 150)).bHit) << "gate blocked at x " << X;
    EXPECT_TRUE(PortGeometry.Trace(FVector(3000, -5200, 150), FVector(3000, -6000, 150)).bHit) << "no wall beside the gate";
}

TEST_F(SiteTest, AdministrationFloorsAreWalkableAtTheSurveyedHeights)
{
    // Same probe as the building's acceptance check: down from 120 to -30, within 3 cm, normal z above 0.9.
    ExpectFloors(PortGeometry, {{"entrance terrace", 12130, 17800, 120, -30, 42, 3, 0.9},
                                {"west ramp", 11800, 17800, 120, -30, 16, 3, 0.9},
                                {"south ramp 17000", 12100, 17000, 120, -30, 21.5, 3, 0.9},
                                {"south ramp 17200", 12100, 17200, 120, -30, 30.5, 3, 0.9},
                                {"south ramp 17400", 12100, 17400, 120, -30, 39.5, 3, 0.9},
                                {"preview point", 11400, 16600, 120, -30, 0, 3, 0.9}});
}

TEST_F(SiteTest, AdministrationGroupsTagsAndCounts)
{
    const char* Groups[] = {"Architecture", "Interior", "Site", "Landscape", "Lighting", "Flags"};
    for (const char* Group : Groups)
    {
        const FString Tag = FString("Admin56_") + Group;
        const TArray<AStaticMeshActor*> Found = Tagged(Port, Tag);
        ASSERT_EQ(Found.Num(), 1) << Group;
        const UStaticMesh* Mesh = Found[0]->GetStaticMeshComponent()->GetStaticMesh();
        ASSERT_NE(Mesh, nullptr) << Group;
        EXPECT_TRUE(Mesh->GetPathName().Contains("Admin56")) << Group << ": " << *Mesh->GetPathName();
        const FString G(Group);
        if (G != "Lighting" && G != "Flags")
        {
            EXPECT_GE(Mesh->GetNumLODs(), 3) << Group;
        }
        if (G == "Flags")
        {
            const UStaticMeshComponent* C = Found[0]->GetStaticMeshComponent();
            ASSERT_EQ(C->GetNumMaterials(), 2);
            EXPECT_EQ(C->GetMaterial(0)->GetName(), "M_AD56_Bandeira_Brasil");
            EXPECT_EQ(C->GetMaterial(1)->GetName(), "M_AD56_Bandeira_Santa_Catarina");
        }
        if (G == "Architecture")
        {
            FVector Origin, Extent;
            Found[0]->GetActorBounds(false, Origin, Extent);
            EXPECT_GT(Origin.X + Extent.X, 14400);
            EXPECT_LT(Origin.X + Extent.X, 14467);
            EXPECT_GT(Extent.Z, 450);
            EXPECT_LT(Extent.Z, 510);
        }
    }
    EXPECT_EQ(Tagged(Port, "Admin56Light").Num(), 15);
}

TEST_F(SiteTest, QuayEdgeDropsIntoDeepSea)
{
    for (double X : {-20000.0, -12000.0, -3500.0, 2500.0, 9000.0, 14000.0})
    {
        ExpectFloors(PortGeometry, {{"quay deck", X, -9800, 300, -300, 0, 3, 0.99}});
        // Seaward of the edge, away from the piers and the ship, nothing stands above the sea bed.
        for (double Y : {-9960.0, -10700.0, -11500.0, -18000.0, -40000.0})
        {
            if (X == 2500.0 && Y <= -11500.0 && Y >= -15500.0) continue;   // the ship lies there
            const FProbeHit H = PortGeometry.Down(X, Y, 2000, -1000);
            ASSERT_TRUE(H.bHit) << "no sea bed at (" << X << ", " << Y << ")";
            EXPECT_NEAR(H.Point.Z, -545, 5) << "ground above the sea bed at (" << X << ", " << Y << ")";
        }
    }
    // Drive-off opening: nothing but the deck at the edge near x 14000.
    for (double Y = -9450; Y >= -9940; Y -= 70) ExpectFloors(PortGeometry, {{"drive-off", 14000, Y, 400, -300, 0, 1, 0.99}});
    // Fall spot: five metres of air above the quay.
    EXPECT_FALSE(PortGeometry.Down(-3500, -9800, 520, 5).bHit);
}

TEST_F(SiteTest, PierDecksLandingsAndLadders)
{
    ExpectFloors(PortGeometry, {{"shore pier", 5700, -10300, 120, -200, -65, 1, 0.99},
                                {"access pier", 5700, -10120, 120, -200, -65, 3, 0.9},
                                {"stern pier", 750, -12275, 120, -200, -65, 1, 0.99},
                                {"stern pier foot of the stairs", 610, -12297, 120, -200, -65, 1, 0.99},
                                {"shore boat landing", 5700, -10465, 120, -200, -65, 1, 0.99},
                                {"ship boat landing", -1500, -11970, 120, -200, -65, 1, 0.99},
                                {"shore ladder", 5260, -10280, 55, -145, -65, 1, 0.8},
                                {"stern ladder", 990, -12275, 55, -145, -65, 1, 0.8}});
    // A swimmer rises beside each ladder: open water there from the sea bed to well above the deck.
    for (const FVector& Water : {FVector(5120, -10280, 0), FVector(1130, -12275, 0)})
    {
        const FProbeHit H = PortGeometry.Down(Water.X, Water.Y, 400, -1000);
        ASSERT_TRUE(H.bHit);
        EXPECT_NEAR(H.Point.Z, -545, 5) << "ladder water at x " << Water.X;
    }
    // Solid under the access above the pier.
    EXPECT_LE(PortGeometry.Down(5700, -10200, 300, -300).Point.Z, -42);
}

TEST_F(SiteTest, QuayAccessDescendsInFineSteps)
{
    double Previous = 0;
    for (int32 i = 0; i <= 72; ++i)
    {
        const double Y = -9700 - 10.0 * i;
        const FProbeHit H = PortGeometry.Down(5700, Y, 300, -200);
        ASSERT_TRUE(H.bHit) << "access gap at y " << Y;
        if (i > 0)
        {
            EXPECT_LT(std::abs(H.Point.Z - Previous), 4.1) << "step at y " << Y;
        }
        Previous = H.Point.Z;
        if (Y < -10350)
        {
            EXPECT_NEAR(H.Point.Z, -65, 1) << "boarding pier at y " << Y;
        }
    }
}

TEST_F(SiteTest, GrainHallEntryFloorIsExactlyLevel)
{
    int32 Missing = 0, Off = 0;
    for (int32 j = 0; j <= 16; ++j)
        for (int32 i = 0; i <= 34; ++i)
        {
            const FProbeHit H = PortGeometry.Down(4900 - 50 * j, 21200 - 200 * i, 100, -100);
            Missing += !H.bHit;
            Off += H.bHit && std::abs(H.Point.Z) > 0.05;
        }
    EXPECT_EQ(Missing, 0);
    EXPECT_EQ(Off, 0);
    // The entry opening is free for a machine the size of the largest vehicle.
    for (double Y : {17640.0, 17900.0, 18200.0, 18760.0})
        for (double Z : {10.0, 200.0, 400.0})
            EXPECT_FALSE(PortGeometry.Trace(FVector(6704, Y, Z), FVector(3751, Y, Z)).bHit) << "entry blocked at y " << Y << " z " << Z;
    for (double X = 5300; X >= 1700; X -= 100) ExpectFloors(PortGeometry, {{"hall lane y 17900", X, 17900, 300, -100, 0, 0.05, 0.99}});
}

TEST_F(SiteTest, ParkingStructureRoofsLevelBaysAndAClearAisle)
{
    int32 Structures = 0, Markings = 0;
    bool bBrownWall = false;
    for (TActorIterator<AStaticMeshActor> It(Port); It; ++It)
    {
        const UStaticMeshComponent* C = It->GetStaticMeshComponent();
        const UStaticMesh* M = C->GetStaticMesh();
        if (!M) continue;
        if (M->GetName() == "SM_ParkingStructure34")
        {
            Structures += 1;
            EXPECT_TRUE(C->IsCollisionEnabled());
        }
        if (M->GetName() == "SM_ParkingMarkings34")
        {
            Markings += 1;
            EXPECT_FALSE(C->IsCollisionEnabled());
        }
        for (int32 s = 0; s < C->GetNumMaterials(); ++s)
            bBrownWall |= C->GetMaterial(s) && C->GetMaterial(s)->GetName().Equals("M_Muro_Marrom_Escuro", ESearchCase::IgnoreCase);
    }
    EXPECT_EQ(Structures, 1);
    EXPECT_EQ(Markings, 1);
    EXPECT_TRUE(bBrownWall);
    for (int32 n = 1; n <= 12; ++n)
    {
        const double Y = 6960 + 280 * (n - 1);
        const FProbeHit Roof = PortGeometry.Down(13500, Y, 650, 200);
        ASSERT_TRUE(Roof.bHit) << "bay " << n;
        EXPECT_GT(Roof.Point.Z, 330) << "bay " << n;
        EXPECT_LT(Roof.Point.Z, 410) << "bay " << n;
        ExpectFloors(PortGeometry, {{"bay floor", 13450, Y, 180, -20, 0, 2, 0.99}});
        // The bay's parking box (x 13270..13630, z 30..160) and the rear path at x 13900 stay free.
        for (double X : {13270.0, 13450.0, 13630.0, 13870.0, 13930.0})
            EXPECT_FALSE(PortGeometry.Down(X, Y, 170, 5).bHit) << "bay " << n << " blocked at x " << X;
    }
    for (double Y = 6310; Y <= 10690; Y += 40)
        for (double X : {12710.0, 12800.0, 12890.0})
            EXPECT_FALSE(PortGeometry.Down(X, Y, 170, 30).bHit) << "aisle blocked at (" << X << ", " << Y << ")";
}

TEST_F(SiteTest, ShipDeckAndStairsToIt)
{
    const TArray<AStaticMeshActor*> Decks = Tagged(Port, "TalmoContainerDeck");
    ASSERT_FALSE(Decks.IsEmpty());
    const FProbeHit Deck = PortGeometry.Down(-3000, -12900, 1500, 0);
    ASSERT_TRUE(Deck.bHit);
    EXPECT_NEAR(Deck.Point.Z, 720, 0.01);
    EXPECT_TRUE(Decks.Contains(Cast<AStaticMeshActor>(Deck.Component->GetOwner())));
    // The superstructure stands on the trolley line high enough to stop a low trolley run.
    EXPECT_TRUE(PortGeometry.Trace(FVector(-3150, -12900, 1000), FVector(-12500, -12900, 1000)).bHit);
    EXPECT_FALSE(PortGeometry.Trace(FVector(-3150, -12900, 3130), FVector(-12500, -12900, 3130)).bHit);
    // 37 steps from the stern pier to the landing, each a fine rise.
    double Previous = -65;
    int32 Steps = 0;
    for (double X = 600; X >= -880; X -= 5)
    {
        const FProbeHit H = PortGeometry.Down(X, -12297, 900, -200);
        ASSERT_TRUE(H.bHit) << "stairs gap at x " << X;
        const double Rise = H.Point.Z - Previous;
        EXPECT_LT(Rise, 19) << "stair rise at x " << X;
        Steps += Rise > 1;
        Previous = H.Point.Z;
    }
    EXPECT_EQ(Steps, 37);
    ExpectFloors(PortGeometry, {{"stair landing", -950, -12297, 900, 0, 608, 0.5, 0.99},
                                {"deck through the guardrail opening", -990, -12700, 900, 0, 608, 0.5, 0.99}});
}

TEST_F(SiteTest, FarAreasAreEmpty)
{
    const FBox Boxes[] = {FBox(FVector(-10000, 40000, -5000), FVector(10000, 60000, 5000)),
                          FBox(FVector(37000, 37000, -5000), FVector(67000, 67000, 5000))};
    for (UWorld* World : {Port, Workshop})
        for (UPrimitiveComponent* P : World->GetPrimitives())
        {
            const FBox B = P->GetWorldBounds();
            for (const FBox& Far : Boxes)
                EXPECT_FALSE(B.Intersect(Far)) << *P->GetOwner()->GetName() << " reaches into a far test area";
        }
}

TEST_F(SiteTest, WorkshopFloorWallsAndContainerFromTheOpenFloor)
{
    // The open middle of the hall; racks, the office and the containers stand beyond it.
    for (double X = -2400; X <= 2400; X += 200)
        for (double Y = -2400; Y <= 2400; Y += 200)
        {
            const FProbeHit H = WorkshopGeometry.Down(X, Y, 300, -300);
            ASSERT_TRUE(H.bHit);
            EXPECT_LT(std::abs(H.Point.Z), 10) << "workshop floor at (" << X << ", " << Y << ")";
        }
    // Pads and lanes kept free for the machines and their tests.
    struct FClear { const char* Place; double X0, X1, Y0, Y1; };
    for (const FClear& C : {FClear{"forklift pad", -600, 1500, -600, 800}, FClear{"pallet pad", -1700, -700, -3000, -2000},
                            FClear{"reach-stacker yard", -500, 4000, -4800, -1500}, FClear{"hall exit lane", 2450, 2550, 1800, 7800},
                            FClear{"walk lane", -1400, -950, -3500, -3400}})
        for (double X = C.X0; X <= C.X1; X += 50)
            for (double Y = C.Y0; Y <= C.Y1; Y += 50)
                EXPECT_FALSE(WorkshopGeometry.Down(X, Y, 300, 1).bHit) << C.Place << " blocked at (" << X << ", " << Y << ")";
    // From the open floor, horizontal rays reach a warehouse wall and a container by their materials.
    bool bWall = false, bContainer = false;
    for (int32 Yaw = 0; Yaw < 360; Yaw += 5)
    {
        const double R = Yaw * 3.14159265358979 / 180.0;
        const FVector Start(-3000, -3000, 92);
        const FProbeHit H = WorkshopGeometry.Trace(Start, Start + FVector(std::cos(R), std::sin(R), 0) * 15000.0);
        if (!H.bHit || std::abs(H.Normal.Z) > 0.15) continue;
        const FString Name = H.MaterialName();
        bWall |= Name.Contains("Lona_PVC") || Name.Contains("Portas___aco");
        bContainer |= Name.Contains("Container");
    }
    EXPECT_TRUE(bWall);
    EXPECT_TRUE(bContainer);
}

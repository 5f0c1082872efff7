// The authored port site: the places that later actors and the game's own tests rely on, probed in the
// loaded Port and Workshop maps through the world's own collision queries, so a fact holds for what the
// player, the vehicles and the self-tests will meet, not only for what is drawn.
#include "Engine/Content/MapLoader.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/World/GameFramework.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/SelfTests/ImageCaptures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// The player's capsule: radius 18, half height 90 (its feet 90 below its centre).
constexpr float PlayerRadius = 18.f;
constexpr float PlayerHalfHeight = 90.f;

// The site's own pieces only: vehicles, machines, doors, pickups and the other placed actors stand in the
// places the site keeps free for them, so the site's checks look through them.
const FCollisionQueryParams& SiteOnly(const UWorld* W)
{
    // Rebuilt for every map loaded (a new world may take an old one's address).
    static FCollisionQueryParams Params;
    static const UWorld* Built = nullptr;
    static int32 BuiltActors = -1;
    if (Built != W || BuiltActors != W->GetActors().Num())
    {
        Params = FCollisionQueryParams();
        for (TActorIterator<AActor> It(const_cast<UWorld*>(W)); It; ++It)
        {
            if (It->IsA<AStaticMeshActor>()) continue;
            Params.AddIgnoredActor(*It);
            // What a placed actor points at belongs to it (a passenger car's parked body).
            for (const UClass* C = It->GetClass(); C; C = C->GetSuperClass())
                for (const FProperty* P : C->GetOwnProperties())
                    if (P->Kind == EPropertyKind::Object)
                        if (const AActor* Linked = Cast<AActor>(*P->ValuePtrAs<UObject*>(*It))) Params.AddIgnoredActor(Linked);
        }
        Built = W;
        BuiltActors = W->GetActors().Num();
    }
    return Params;
}

FString MaterialName(const FHitResult& H) { return H.PhysMaterialSource ? H.PhysMaterialSource->GetName() : FString(); }
std::string ActorName(const FHitResult& H) { return H.GetActor() ? *H.GetActor()->GetName() : "nothing"; }

// Floors, decks and anything a camera or a trace test sees: the visibility channel.
FHitResult Down(const UWorld* W, double X, double Y, double FromZ, double ToZ)
{
    FHitResult H;
    W->LineTraceSingleByChannel(H, FVector(X, Y, FromZ), FVector(X, Y, ToZ), ECC_Visibility, SiteOnly(W));
    return H;
}

FHitResult Trace(const UWorld* W, const FVector& Start, const FVector& End)
{
    FHitResult H;
    W->LineTraceSingleByChannel(H, Start, End, ECC_Visibility, SiteOnly(W));
    return H;
}

// The ground itself: static objects only, so a later vehicle or pallet parked on a probe point is not ground.
FHitResult GroundDown(const UWorld* W, double X, double Y, double FromZ, double ToZ)
{
    FHitResult H;
    W->LineTraceSingleByObjectType(H, FVector(X, Y, FromZ), FVector(X, Y, ToZ), FCollisionObjectQueryParams(ECC_WorldStatic), SiteOnly(W));
    return H;
}

// Names of whatever blocks a walker or a machine inside the box (empty when the box is free).
std::string BlockersIn(const UWorld* W, const FBox& Box, ECollisionChannel Channel = ECC_Pawn)
{
    TArray<FOverlapResult> Overlaps;
    W->OverlapMultiByChannel(Overlaps, Box.GetCenter(), FQuat::Identity, Channel, FCollisionShape::MakeBox(Box.GetExtent()), SiteOnly(W));
    std::string Names;
    for (const FOverlapResult& O : Overlaps)
        if (O.bBlockingHit) Names += (Names.empty() ? "" : ", ") + std::string(O.GetActor() ? *O.GetActor()->GetName() : "?");
    return Names;
}

// The player standing with its feet at FeetZ overlaps nothing blocking on the pawn channel.
bool PlayerFitsAt(const UWorld* W, double X, double Y, double FeetZ)
{
    return !W->OverlapBlockingTestByChannel(FVector(X, Y, FeetZ + PlayerHalfHeight), FQuat::Identity, ECC_Pawn,
                                            FCollisionShape::MakeCapsule(PlayerRadius, PlayerHalfHeight), SiteOnly(W));
}

FHitResult PlayerSweep(const UWorld* W, const FVector& From, const FVector& To)
{
    FHitResult H;
    W->SweepSingleByChannel(H, From, To, FQuat::Identity, ECC_Pawn, FCollisionShape::MakeCapsule(PlayerRadius, PlayerHalfHeight), SiteOnly(W));
    return H;
}

class SiteTest : public ::testing::Test
{
protected:
    static UWorld* Load(const char* MapName)
    {
        UWorld* World = UWorld::CreateWorld();
        FMapLoadResult Result;
        FString Error;
        if (LoadMap(World, MapName, Result, Error)) return World;
        ADD_FAILURE() << MapName << ": " << *Error;
        UWorld::DestroyWorld(World);
        return nullptr;
    }
    static void SetUpTestSuite()
    {
        Port = Load("Port");
        Workshop = Load("Workshop");
    }
    static void TearDownTestSuite()
    {
        if (Port) UWorld::DestroyWorld(Port);
        if (Workshop) UWorld::DestroyWorld(Workshop);
        Port = Workshop = nullptr;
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
};
UWorld* SiteTest::Port = nullptr;
UWorld* SiteTest::Workshop = nullptr;

struct FFloorFact
{
    const char* Place;
    double X, Y, FromZ, ToZ;
    double ExpectedZ;
    double Tolerance;   // cm; a floor this far off breaks the actor or test standing on it
    double MinNormalZ;
};

enum class EProbe : uint8 { Visibility, Ground };

void ExpectFloors(const UWorld* W, std::initializer_list<FFloorFact> Facts, EProbe Probe = EProbe::Visibility)
{
    for (const FFloorFact& F : Facts)
    {
        const FHitResult H = Probe == EProbe::Ground ? GroundDown(W, F.X, F.Y, F.FromZ, F.ToZ) : Down(W, F.X, F.Y, F.FromZ, F.ToZ);
        ASSERT_TRUE(H.bBlockingHit) << F.Place << ": no floor at (" << F.X << ", " << F.Y << ")";
        EXPECT_FALSE(H.bStartPenetrating) << F.Place << ": the probe starts inside " << ActorName(H);
        EXPECT_LT(std::abs(H.ImpactPoint.Z - F.ExpectedZ), F.Tolerance) << F.Place << ": floor at z " << H.ImpactPoint.Z << " on " << ActorName(H);
        EXPECT_GT(H.ImpactNormal.Z, F.MinNormalZ) << F.Place << ": floor normal z " << H.ImpactNormal.Z << " on " << ActorName(H);
    }
}

struct FClearBox
{
    const char* Place;
    FBox Box;
};

void ExpectClear(const UWorld* W, std::initializer_list<FClearBox> Boxes, ECollisionChannel Channel = ECC_Pawn)
{
    for (const FClearBox& C : Boxes) EXPECT_EQ(BlockersIn(W, C.Box, Channel), "") << C.Place << " is blocked";
}
}  // namespace

TEST_F(SiteTest, PortStartsThePlayerOnTheTruckParking)
{
    const APlayerStart* Start = nullptr;
    for (TActorIterator<APlayerStart> It(Port); It; ++It) Start = *It;
    ASSERT_NE(Start, nullptr);
    EXPECT_TRUE(Start->GetActorLocation().Equals(FVector(7300, 24500, 113), 0.01));
    // The capsule (half height 92 above its feet) stands on the raised pavement.
    ExpectFloors(Port, {{"truck parking at the start", 7300, 24500, 113, -50, 21, 1.5, 0.99},
                        {"jeep place", 7300, 24700, 113, -50, 21, 1.5, 0.99}});
    EXPECT_TRUE(PlayerFitsAt(Port, 7300, 24500, 22)) << "the player does not fit at its start";
    // The first view is over open ground: the first few steps ahead are free.
    for (const double Ahead : {100.0, 200.0, 300.0, 400.0})
    {
        const FVector At = Start->GetActorLocation() + Start->GetActorForwardVector() * Ahead;
        EXPECT_TRUE(PlayerFitsAt(Port, At.X, At.Y, 22)) << "blocked " << Ahead << " cm ahead of the start";
    }
    ExpectClear(Port, {{"jeep place", FBox(FVector(7150, 24600, 26), FVector(7450, 24800, 200))}});
}

TEST_F(SiteTest, RoadProbesFindGroundAtTheirPlaces)
{
    const std::initializer_list<FFloorFact> Roads = {{"road at the origin", 0, 0, 300, -300, 0, 3, 0.99},
                                                     {"hall exit", 2500, 5200, 300, -300, 0, 3, 0.99},
                                                     {"yard", 10000, 10000, 300, -300, 0, 3, 0.99},
                                                     {"quay gate", 7700, -5500, 300, -300, 0, 3, 0.99},
                                                     {"quay road", 7700, -9000, 300, -300, 0, 3, 0.99},
                                                     {"loader parking", 10000, 12000, 300, -300, 0, 3, 0.99}};
    ExpectFloors(Port, Roads, EProbe::Ground);
    // Nothing the visibility channel sees stands above the ground there either.
    ExpectFloors(Port, Roads);
    for (double X = 6500; X <= 10240; X += 20)
        ExpectFloors(Port, {{"flat ground along y 11000", X, 11000, 300, -300, 0, 3, 0.99}}, EProbe::Ground);
    // The loader's parking zone is free ground for the machine and the vehicles driving through.
    ExpectClear(Port, {{"loader parking zone", FBox(FVector(6000, 11000, 5), FVector(10500, 13000, 400))}});
}

TEST_F(SiteTest, QuayGateIsWideAndTheWallCloses)
{
    // The gate between the posts is at least 12.3 m of free passage through the wall's whole depth.
    ExpectClear(Port, {{"quay gate", FBox(FVector(7700 - 615, -6000, 5), FVector(7700 + 615, -5200, 300))}});
    for (double X = 7700 - 615; X <= 7700 + 615; X += 15)
        EXPECT_FALSE(Trace(Port, FVector(X, -5200, 150), FVector(X, -6000, 150)).bBlockingHit) << "gate blocked at x " << X;
    EXPECT_TRUE(Trace(Port, FVector(3000, -5200, 150), FVector(3000, -6000, 150)).bBlockingHit) << "no wall beside the gate";
    FHitResult Wall;
    EXPECT_TRUE(Port->SweepSingleByChannel(Wall, FVector(3000, -5200, 120), FVector(3000, -6000, 120), FQuat::Identity, ECC_Pawn,
                                           FCollisionShape::MakeCapsule(PlayerRadius, PlayerHalfHeight)))
        << "a walker passes the quay wall beside the gate";
}

TEST_F(SiteTest, AdministrationFloorsAreWalkableAtTheSurveyedHeights)
{
    // Same probe as the building's acceptance check: down from 120 to -30, within 3 cm, normal z above 0.9.
    ExpectFloors(Port, {{"entrance terrace", 12130, 17800, 120, -30, 42, 3, 0.9},
                        {"west ramp", 11800, 17800, 120, -30, 16, 3, 0.9},
                        {"south ramp 17000", 12100, 17000, 120, -30, 21.5, 3, 0.9},
                        {"south ramp 17200", 12100, 17200, 120, -30, 30.5, 3, 0.9},
                        {"south ramp 17400", 12100, 17400, 120, -30, 39.5, 3, 0.9},
                        {"preview point", 11400, 16600, 120, -30, 0, 3, 0.9}});
    // The preview stands the player at (11400, 16600, 93), on open ground.
    EXPECT_TRUE(PlayerFitsAt(Port, 11400, 16600, 3)) << "the player does not fit at the preview point";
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
        ExpectFloors(Port, {{"quay deck", X, -9800, 300, -300, 0, 3, 0.99}});
        // Seaward of the edge, away from the piers and the ship, no ground stands above the sea bed.
        for (double Y : {-9960.0, -10700.0, -11500.0, -18000.0, -40000.0})
        {
            if (X == 2500.0 && Y <= -11500.0 && Y >= -15500.0) continue;   // the ship lies there
            const FHitResult H = GroundDown(Port, X, Y, 2000, -1000);
            ASSERT_TRUE(H.bBlockingHit) << "no sea bed at (" << X << ", " << Y << ")";
            EXPECT_NEAR(H.ImpactPoint.Z, -545, 5) << "ground above the sea bed at (" << X << ", " << Y << "): " << ActorName(H);
            EXPECT_EQ(MaterialName(H), "M_SeaBed") << "at (" << X << ", " << Y << ")";
        }
    }
    // Drive-off opening: a machine leaves the deck at the edge near x 14000 with nothing in its way.
    for (double Y = -9450; Y >= -9940; Y -= 70) ExpectFloors(Port, {{"drive-off", 14000, Y, 400, -300, 0, 1, 0.99}});
    ExpectClear(Port, {{"drive-off", FBox(FVector(13700, -9948, 2), FVector(14300, -9450, 400))},
                       {"beyond the drive-off edge", FBox(FVector(13700, -10400, -140), FVector(14300, -9949, 400))}});
    // Fall spot: a player dropped from five metres reaches the quay without touching anything.
    const FHitResult Fall = PlayerSweep(Port, FVector(-3500, -9800, 500 + PlayerHalfHeight), FVector(-3500, -9800, 2 + PlayerHalfHeight));
    EXPECT_FALSE(Fall.bBlockingHit) << "the fall spot is blocked by " << ActorName(Fall);
}

TEST_F(SiteTest, PierDecksLandingsAndLadders)
{
    ExpectFloors(Port, {{"shore pier", 5700, -10300, 120, -200, -65, 1, 0.99},
                        {"access pier", 5700, -10120, 120, -200, -65, 3, 0.9},
                        {"stern pier", 750, -12275, 120, -200, -65, 1, 0.99},
                        {"stern pier foot of the stairs", 610, -12297, 120, -200, -65, 1, 0.99},
                        {"shore boat landing", 5700, -10465, 120, -200, -65, 1, 0.99},
                        {"ship boat landing", -1500, -11970, 120, -200, -65, 1, 0.99},
                        {"shore ladder", 5260, -10280, 55, -145, -65, 1, 0.8},
                        {"stern ladder", 990, -12275, 55, -145, -65, 1, 0.8}});
    // A swimmer (capsule centre near the water's -115 less 65) beside each ladder climbs out the way the player
    // does: up beside the ladder to 35 cm above the landing, then over the edge onto the deck.
    struct FLadder { const char* Name; FVector Exit, Swimmer; };
    for (const FLadder& L : {FLadder{"shore ladder", FVector(5260, -10280, -65), FVector(5120, -10280, -180)},
                             FLadder{"stern ladder", FVector(990, -12275, -65), FVector(1130, -12275, -180)}})
    {
        const FHitResult Water = GroundDown(Port, L.Swimmer.X, L.Swimmer.Y, 400, -1000);
        ASSERT_TRUE(Water.bBlockingHit);
        EXPECT_NEAR(Water.ImpactPoint.Z, -545, 5) << L.Name << ": ground in the water beside it: " << ActorName(Water);
        const FHitResult Deck = Down(Port, L.Exit.X, L.Exit.Y, L.Exit.Z + 120, L.Exit.Z - 80);
        ASSERT_TRUE(Deck.bBlockingHit) << L.Name;
        const FVector Landing = Deck.ImpactPoint + FVector(0, 0, PlayerHalfHeight + 3);
        EXPECT_TRUE(PlayerFitsAt(Port, Landing.X, Landing.Y, Landing.Z - PlayerHalfHeight)) << L.Name << ": landing blocked";
        const FVector Top(L.Swimmer.X, L.Swimmer.Y, Landing.Z + 35);
        const FHitResult Up = PlayerSweep(Port, L.Swimmer, Top);
        EXPECT_FALSE(Up.bBlockingHit) << L.Name << ": the climb up is blocked by " << ActorName(Up) << " at z " << Up.Location.Z;
        const FHitResult Over = PlayerSweep(Port, Top, Landing);
        EXPECT_FALSE(Over.bBlockingHit) << L.Name << ": the step onto the deck is blocked by " << ActorName(Over);
    }
    // Solid under the access above the pier.
    EXPECT_LE(Down(Port, 5700, -10200, 300, -300).ImpactPoint.Z, -42);
}

TEST_F(SiteTest, BoatRoutesRunThroughOpenWater)
{
    // The boat's mooring and its routes between the two landings, with no ground above -145 on them.
    ExpectClear(Port, {{"mooring lane y -10665", FBox(FVector(-4600, -10765, -140), FVector(9100, -10565, 300))},
                       {"ship lane y -11770", FBox(FVector(-4600, -11870, -140), FVector(9100, -11670, 300))},
                       {"east turn x 9000", FBox(FVector(8900, -11870, -140), FVector(9100, -10565, 300))},
                       {"west turn x -4500", FBox(FVector(-4600, -11870, -140), FVector(-4400, -10565, 300))},
                       {"open water south of the ship", FBox(FVector(-500, -18500, -140), FVector(11000, -15500, 300))}});
}

TEST_F(SiteTest, QuayAccessDescendsInFineSteps)
{
    double Previous = 0;
    for (int32 i = 0; i <= 72; ++i)
    {
        const double Y = -9700 - 10.0 * i;
        const FHitResult H = Down(Port, 5700, Y, 300, -200);
        ASSERT_TRUE(H.bBlockingHit) << "access gap at y " << Y;
        if (i > 0)
        {
            EXPECT_LT(std::abs(H.ImpactPoint.Z - Previous), 4.1) << "step at y " << Y;
        }
        Previous = H.ImpactPoint.Z;
        if (Y < -10350)
        {
            EXPECT_NEAR(H.ImpactPoint.Z, -65, 1) << "boarding pier at y " << Y;
        }
        // A walker fits on the access at its middle and at either side of the lane.
        for (double X : {5640.0, 5700.0, 5760.0})
            EXPECT_TRUE(PlayerFitsAt(Port, X, Y, H.ImpactPoint.Z + 2)) << "no room for a walker at (" << X << ", " << Y << ")";
    }
}

TEST_F(SiteTest, GrainHallEntryFloorIsExactlyLevel)
{
    int32 Missing = 0, Off = 0;
    for (int32 j = 0; j <= 16; ++j)
        for (int32 i = 0; i <= 34; ++i)
        {
            const FHitResult H = Down(Port, 4900 - 50 * j, 21200 - 200 * i, 100, -100);
            Missing += !H.bBlockingHit;
            Off += H.bBlockingHit && std::abs(H.ImpactPoint.Z) > 0.05;
        }
    EXPECT_EQ(Missing, 0);
    EXPECT_EQ(Off, 0);
    // The entry opening is free for a machine the size of the largest vehicle.
    ExpectClear(Port, {{"grain hall entry", FBox(FVector(3751, 17637, 6.6), FVector(6704, 18763, 404.6))}});
    for (double X = 5300; X >= 1700; X -= 100) ExpectFloors(Port, {{"hall lane y 17900", X, 17900, 300, -100, 0, 0.05, 0.99}});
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
        const FHitResult Roof = Down(Port, 13500, Y, 650, 200);
        ASSERT_TRUE(Roof.bBlockingHit) << "bay " << n;
        EXPECT_GT(Roof.ImpactPoint.Z, 330) << "bay " << n;
        EXPECT_LT(Roof.ImpactPoint.Z, 410) << "bay " << n;
        ExpectFloors(Port, {{"bay floor", 13450, Y, 180, -20, 0, 2, 0.99}});
        // The bay's parking box (x 13270..13630, z 30..160) holds a car with nothing else in it.
        ExpectClear(Port, {{"parking bay", FBox(FVector(13270, Y - 130, 30), FVector(13630, Y + 130, 160))}});
    }
    // The aisle has nothing below the deck along the whole structure, the pedestrian path between the end walls.
    ExpectClear(Port, {{"aisle", FBox(FVector(12710, 6310, 30), FVector(12890, 10690, 170))},
                       {"pedestrian path", FBox(FVector(13870, 6330, 5), FVector(13930, 10670, 170))}});
    // Looking along the deck from its middle finds the brown parapet at the end.
    const FHitResult Parapet = Trace(Port, FVector(13320, 8500, 430), FVector(13320, 12000, 430));
    EXPECT_EQ(MaterialName(Parapet), "M_Muro_Marrom_Escuro") << "the deck's end is " << ActorName(Parapet);
}

TEST_F(SiteTest, ShipDeckAndStairsToIt)
{
    const TArray<AStaticMeshActor*> Decks = Tagged(Port, "TalmoContainerDeck");
    ASSERT_FALSE(Decks.IsEmpty());
    const FHitResult Deck = Down(Port, -3000, -12900, 1500, 0);
    ASSERT_TRUE(Deck.bBlockingHit);
    EXPECT_NEAR(Deck.ImpactPoint.Z, 720, 0.01);
    EXPECT_TRUE(Decks.Contains(Cast<AStaticMeshActor>(Deck.GetActor()))) << "the container stands on " << ActorName(Deck);
    // The superstructure stands on the trolley line high enough to stop a low trolley run, not a high one.
    EXPECT_TRUE(Trace(Port, FVector(-3150, -12900, 1000), FVector(-12500, -12900, 1000)).bBlockingHit);
    EXPECT_FALSE(Trace(Port, FVector(-3150, -12900, 3130), FVector(-12500, -12900, 3130)).bBlockingHit);
    FHitResult Trolley;
    EXPECT_TRUE(Port->SweepSingleByChannel(Trolley, FVector(-3150, -12900, 1000), FVector(-12500, -12900, 1000), FQuat::Identity, ECC_WorldDynamic,
                                           FCollisionShape::MakeBox(FVector(10, 110, 10))));
    EXPECT_FALSE(Port->SweepSingleByChannel(Trolley, FVector(-3150, -12900, 3130), FVector(-12500, -12900, 3130), FQuat::Identity, ECC_WorldDynamic,
                                            FCollisionShape::MakeBox(FVector(10, 110, 10))))
        << "a high trolley run hits " << ActorName(Trolley);
    // 37 steps from the stern pier to the landing, each a fine rise.
    double Previous = -65;
    int32 Steps = 0;
    for (double X = 600; X >= -920; X -= 5)
    {
        const FHitResult H = Down(Port, X, -12297, 900, -200);
        ASSERT_TRUE(H.bBlockingHit) << "stairs gap at x " << X;
        const double Rise = H.ImpactPoint.Z - Previous;
        EXPECT_LT(Rise, 19) << "stair rise at x " << X;
        Steps += Rise > 1;
        Previous = H.ImpactPoint.Z;
        if (Rise > 1)
        {
            EXPECT_TRUE(PlayerFitsAt(Port, X, -12297, H.ImpactPoint.Z + 2)) << "no headroom on the stairs at x " << X;
        }
    }
    EXPECT_EQ(Steps, 37);
    ExpectFloors(Port, {{"stair landing", -950, -12297, 900, 0, 608, 0.5, 0.99},
                        {"deck through the guardrail opening", -990, -12700, 900, 0, 608, 0.5, 0.99}});
    // A walker crosses from the landing through the guardrail opening onto the deck.
    const FHitResult Walk = PlayerSweep(Port, FVector(-950, -12297, 612 + PlayerHalfHeight), FVector(-990, -12700, 612 + PlayerHalfHeight));
    EXPECT_FALSE(Walk.bBlockingHit) << "the guardrail opening is blocked by " << ActorName(Walk);
}

TEST_F(SiteTest, CraneQuayIsOpenAndTheParkedCraneBlocks)
{
    // The crane's own check: pawn-channel traces down from 155 to 25 against complex collision.
    const FCollisionQueryParams Complex(FName("SiteCraneBase"), true);
    FHitResult H;
    EXPECT_TRUE(Port->LineTraceSingleByChannel(H, FVector(-20500, -7100, 155), FVector(-20500, -7100, 25), ECC_Pawn, Complex))
        << "no parked crane base";
    EXPECT_FALSE(Port->LineTraceSingleByChannel(H, FVector(-6500, -7100, 155), FVector(-6500, -7100, 25), ECC_Pawn, Complex))
        << "something blocking at the crane's middle: " << ActorName(H);
    // The placed crane and its elevator stand on open quay.
    ExpectFloors(Port, {{"crane place", -3000, -8000, 300, -300, 0, 1, 0.99}, {"elevator place", -2470, -6850, 300, -300, 0, 1, 0.99}},
                 EProbe::Ground);
    ExpectClear(Port, {{"crane place", FBox(FVector(-3200, -8200, 2), FVector(-2800, -7800, 600))},
                       {"elevator shaft", FBox(FVector(-2620, -7000, 2), FVector(-2320, -6700, 5000))}});
}

TEST_F(SiteTest, FarAreasAreEmpty)
{
    const FBox Boxes[] = {FBox(FVector(-10000, 40000, -5000), FVector(10000, 60000, 5000)),
                          FBox(FVector(37000, 37000, -5000), FVector(67000, 67000, 5000))};
    for (UWorld* World : {Port, Workshop})
    {
        for (UPrimitiveComponent* P : World->GetPrimitives())
        {
            const FBox B = P->GetWorldBounds();
            for (const FBox& Far : Boxes)
                EXPECT_FALSE(B.Intersect(Far)) << *P->GetOwner()->GetName() << " reaches into a far test area";
        }
        // Nor does any collision reach there, whatever its channel.
        for (const FBox& Far : Boxes)
            EXPECT_FALSE(World->OverlapAnyTestByChannel(Far.GetCenter(), FQuat::Identity, ECC_WorldDynamic, FCollisionShape::MakeBox(Far.GetExtent())));
    }
}

TEST_F(SiteTest, WorkshopFloorWallsAndContainerFromTheOpenFloor)
{
    // The open middle of the hall; racks, the office and the containers stand beyond it, and the flatbed under
    // reach stacker 1's suspended container (x 1670..1930, y -2940..-1660) stands in it.
    for (double X = -2400; X <= 2400; X += 200)
        for (double Y = -2400; Y <= 2400; Y += 200)
        {
            if (X > 1660 && X < 1940 && Y > -2950 && Y < -1650) continue;
            const FHitResult H = Down(Workshop, X, Y, 300, -300);
            ASSERT_TRUE(H.bBlockingHit);
            EXPECT_LT(std::abs(H.ImpactPoint.Z), 10) << "workshop floor at (" << X << ", " << Y << ")";
        }
    ExpectFloors(Workshop, {{"reach-stacker yard", -500, -4800, 300, -300, 0, 0.5, 0.99}, {"reach-stacker yard", 4000, -1500, 300, -300, 0, 0.5, 0.99},
                            {"reach-stacker yard", 1750, -3150, 300, -300, 0, 0.5, 0.99}},
                 EProbe::Ground);
    // Pads and lanes kept free for the machines and their tests, from just above the floor.
    ExpectClear(Workshop, {{"forklift pad", FBox(FVector(-600, -600, 1), FVector(1500, 800, 300))},
                           {"pallet pad", FBox(FVector(-1700, -3000, 1), FVector(-700, -2000, 300))},
                           {"reach-stacker approach", FBox(FVector(-500, -3300, 1), FVector(1650, -1500, 300))},
                           {"beyond the flatbed", FBox(FVector(1950, -3300, 1), FVector(4000, -1500, 300))},
                           {"hall exit lane", FBox(FVector(2450, 1800, 1), FVector(2550, 7800, 300))},
                           {"walk lane", FBox(FVector(-1400, -3500, 1), FVector(-950, -3400, 300))}});
    // The viewpoints look from open air.
    for (const FVector& View : {FVector(2360, -1350, 240), FVector(-2900, -3000, 600)})
        EXPECT_FALSE(Workshop->OverlapBlockingTestByChannel(View, FQuat::Identity, ECC_Camera, FCollisionShape::MakeSphere(20)))
            << "viewpoint (" << View.X << ", " << View.Y << ", " << View.Z << ") is inside something";
    // From the open floor, horizontal traces reach a warehouse wall and a container by their materials.
    bool bWall = false, bContainer = false;
    for (int32 Yaw = 0; Yaw < 360; Yaw += 5)
    {
        const double R = Yaw * 3.14159265358979 / 180.0;
        const FVector Start(-3000, -3000, 92);
        const FHitResult H = Trace(Workshop, Start, Start + FVector(std::cos(R), std::sin(R), 0) * 15000.0);
        if (!H.bBlockingHit || std::abs(H.ImpactNormal.Z) > 0.15) continue;
        const FString Name = MaterialName(H);
        bWall |= Name.Contains("Lona_PVC") || Name.Contains("Portas___aco") || H.GetActor()->ActorHasTag(FName("TalmoRollingDoorCollision"));
        bContainer |= Name.Contains("Container");
    }
    EXPECT_TRUE(bWall);
    EXPECT_TRUE(bContainer);
}

// The image captures' HideInterior mode takes the workshop's tool wall out of the first outdoor scene, which
// sees it through the hall's open east door; nothing else of the site goes with it.
TEST_F(SiteTest, HideInteriorModeHidesOnlyTheWorkshopToolWall)
{
    TArray<AActor*> Shown;
    for (TActorIterator<AActor> It(Port); It; ++It)
        if (!It->IsHidden()) Shown.Add(*It);
    ImageCaptures::ApplyMode(Port, "hideinterior");
    TArray<AActor*> Hidden;
    for (AActor* A : Shown)
        if (A->IsHidden()) Hidden.Add(A);
    for (AActor* A : Hidden) A->SetActorHiddenInGame(false);
    ASSERT_EQ(Hidden.Num(), 1);
    const FVector At = Hidden[0]->GetActorLocation();
    EXPECT_LT(std::abs(At.X), 5070.0) << "outside the workshop hall";
    EXPECT_LT(std::abs(At.Y), 5070.0) << "outside the workshop hall";
}

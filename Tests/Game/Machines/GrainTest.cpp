// Grain pile and grain receiver: the receiver's accepted litres and grain layer, the pile's shape and the
// loose-grain filter.
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/GrainPile.h"
#include "Talmorune/Machines/GrainReceiver.h"

#include <gtest/gtest.h>

namespace
{
// Gives each test a fresh world that is already in play, so actors spawn into a running game. The
// tests keep raw pointers to what they spawn and leave the cleanup to DestroyWorld.
class GrainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        World->BeginPlay();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }
    UWorld* World = nullptr;
};

// Layer height scale of a default bed holding L litres: the volume in cm3 over 4 x 112 x 740 cm2, in metres.
double DefaultLayerScale(double L) { return L * 1000.0 / (4.0 * 112 * 740) * 0.01; }
}  // namespace

TEST_F(GrainTest, ReceiverAcceptsUpToItsCapacityAndShapesTheLayer)
{
    ATalmoGrainReceiver* Bed = World->SpawnActor<ATalmoGrainReceiver>(FVector(0, 0, 120));
    ASSERT_EQ(Bed->GetRootComponent(), Bed->Origin);
    EXPECT_EQ(Bed->Grain->GetAttachParent(), Bed->Origin);
    EXPECT_FALSE(Bed->Grain->IsCollisionEnabled());

    struct FStep
    {
        float Offered, Accepted, Stored;
        bool bVisible;
        const char* Why;
    };
    // The rows share one bed and build on each other, so their order matters: after 500 litres, an
    // offer of 12000 finds only 12000 - 500 = 11500 free, and the next row needs the bed full.
    const FStep Steps[] = {
        {500, 500, 500, true, "an empty bed takes it all"},
        {-50, 0, 500, true, "a negative amount is refused"},
        {12000, 11500, 12000, true, "only the free capacity is taken"},
        {10, 0, 12000, true, "a full bed takes nothing"},
    };
    for (const FStep& S : Steps)
    {
        EXPECT_FLOAT_EQ(Bed->AddGrain(S.Offered), S.Accepted) << S.Why;
        EXPECT_FLOAT_EQ(Bed->StoredLitres, S.Stored) << S.Why;
        EXPECT_EQ(Bed->Grain->IsVisible(), S.bVisible) << S.Why;
        const FVector Scale = Bed->Grain->GetRelativeScale3D();
        // X and Y are the bed's full sides in metres, 2 x 112 cm and 2 x 740 cm, and do not change
        // with the fill.
        EXPECT_NEAR(Scale.X, 2.24, 1e-6) << S.Why;
        EXPECT_NEAR(Scale.Y, 14.8, 1e-6) << S.Why;
        EXPECT_NEAR(Scale.Z, DefaultLayerScale(S.Stored), 1e-6) << S.Why;
    }
    // Checks the helper itself against a plain number, since it supplies the expected heights
    // above: 500000 cm3 over 331520 cm2 is 1.508 cm, a scale of 0.01508.
    EXPECT_NEAR(DefaultLayerScale(500), 0.0151, 1e-4);
}

TEST_F(GrainTest, ReceiverHidesATraceOfGrainAndKeepsAThinLayer)
{
    ATalmoGrainReceiver* Bed = World->SpawnActor<ATalmoGrainReceiver>(FVector());
    UStaticMeshComponent* Child = NewObject<UStaticMeshComponent>(Bed, UStaticMeshComponent::StaticClass(), FName("Heap"));
    Child->SetupAttachment(Bed->Grain);
    Child->RegisterComponent();

    // 0.1 litres would give a scale of about 0.000003. The height is held at 0.001 even while the
    // layer is hidden; about 33 litres are needed to rise above that floor.
    EXPECT_FLOAT_EQ(Bed->AddGrain(0.1f), 0.1f);
    EXPECT_FALSE(Bed->Grain->IsVisible());
    EXPECT_FALSE(Child->IsVisible());  // the layer's children go with it
    EXPECT_DOUBLE_EQ(Bed->Grain->GetRelativeScale3D().Z, 0.001);
    Bed->AddGrain(1.f);
    EXPECT_TRUE(Bed->Grain->IsVisible());
    EXPECT_TRUE(Child->IsVisible());
    EXPECT_DOUBLE_EQ(Bed->Grain->GetRelativeScale3D().Z, 0.001);  // 1.1 litres is thinner than the floor

    // A bed placed without an area keeps the thinnest layer instead of an infinite one.
    Bed->HalfSize = FVector2D(0, 740);
    // The bed now stores 101.1 litres, which would give about 0.003 with the default area, so a
    // result of 0.001 can only come from the handling of the zero area.
    Bed->AddGrain(100.f);
    EXPECT_DOUBLE_EQ(Bed->Grain->GetRelativeScale3D().Z, 0.001);
}

TEST_F(GrainTest, PileSurfaceFollowsTheWorldAlignedFootprint)
{
    ATalmoGrainPile* Pile = World->SpawnActor<ATalmoGrainPile>(FVector(-2200, 17900, 0), FRotator(0, 40, 0));
    Pile->SetActorScale3D(FVector(3));  // rotation and scale play no part
    EXPECT_EQ(Pile->GetRootComponent(), Pile->Origin);

    // The point lies 500 cm above the pile's origin and still measures 0: height is ignored.
    EXPECT_DOUBLE_EQ(Pile->GetFootprintDistance(FVector(-2200, 17900, 500)), 0.0);
    EXPECT_FLOAT_EQ(Pile->GetSurfaceHeight(0.0), 1380.f);
    // The distance is 5299 / 5300 = 0.9998. Had the 40 degree yaw counted, the point would fall
    // outside the ellipse at about 1.33; had the scale counted, it would be near 0.33, high up the
    // slope.
    const double Edge = Pile->GetFootprintDistance(FVector(-2200 + 5299, 17900, 0));  // 1 cm inside the edge
    EXPECT_LT(Edge, 1.0);
    EXPECT_NEAR(Pile->GetSurfaceHeight(Edge), 0.f, 1.f);
    EXPECT_NEAR(Pile->GetFootprintDistance(FVector(-2200, 17900 + 3150, 0)), 1.0, 1e-12);
    // The profile is (1 - distance)^0.88 times the peak height, so halfway out the surface is
    // still about 750 cm high, above a straight cone's 690.
    EXPECT_NEAR(Pile->GetSurfaceHeight(0.5), std::pow(0.5, 0.88) * 1380.0, 1e-3);
    // Beyond the rim 1 - distance is negative, and a fractional power of it would be NaN, so the
    // height must be exactly zero here.
    EXPECT_EQ(Pile->GetSurfaceHeight(1.2), 0.f);
}

TEST_F(GrainTest, FindsTheLiveActorsTaggedAsLooseGrain)
{
    AActor* Heap = World->SpawnActor<AActor>(FVector());
    Heap->Tags.Add(FName("LooseGrain19"));
    AActor* Ground = World->SpawnActor<AActor>(FVector());
    AActor* Other = World->SpawnActor<AActor>(FVector());
    // Shares only the beginning of the tag, so it fails a search that matches prefixes.
    Other->Tags.Add(FName("LooseGrain"));

    // Starts with an untagged actor in the array to show that the search replaces old contents
    // instead of appending.
    TArray<const AActor*> Found{Ground};
    FindLooseGrain(World, Found);
    EXPECT_EQ(Found, (TArray<const AActor*>{Heap}));
    // No tick follows, so the search itself has to skip an actor that is destroyed but may still
    // be listed.
    Heap->Destroy();
    FindLooseGrain(World, Found);
    EXPECT_TRUE(Found.IsEmpty()) << "a destroyed heap is no longer found";
}

// The kept answer against a fresh walk after every kind of change the world's actors and their tags can see,
// each made after the cache has just answered: a change it missed shows as the old set.
TEST_F(GrainTest, KeptLooseGrainFollowsEveryChangeOfActorsAndTags)
{
    AActor* Heap = World->SpawnActor<AActor>(FVector());
    Heap->Tags.Add(LooseGrainTag);
    AActor* Plain = World->SpawnActor<AActor>(FVector());
    AActor* Marked = World->SpawnActor<AActor>(FVector());
    Marked->Tags.Add(FName("Other"));
    // Declared outside the table because one case spawns it and a later one copies its tags.
    AActor* Spawned = nullptr;
    const struct
    {
        const char* Change;
        TFunction<void()> Make;
        int32 Expected;   // loose grain after the change
    } Cases[] = {
        {"a tag added to an untagged actor", [&] { Plain->Tags.Add(LooseGrainTag); }, 2},
        {"a tag added uniquely after another", [&] { Marked->Tags.AddUnique(LooseGrainTag); }, 3},
        {"a tag removed by name", [&] { Plain->Tags.Remove(LooseGrainTag); }, 2},
        {"a tag removed by index", [&] { Marked->Tags.RemoveAt(Marked->Tags.Find(LooseGrainTag)); }, 1},
        {"tags assigned", [&] { Marked->Tags = TArray<FName>{FName("Other"), LooseGrainTag}; }, 2},
        {"tags emptied", [&] { Heap->Tags.Reset(); }, 1},
        {"a tagged actor spawned",
         [&] {
             Spawned = World->SpawnActor<AActor>(FVector());
             Spawned->Tags.Add(LooseGrainTag);
         },
         2},
        {"a tagged actor spawned deferred and tagged before it finished",
         [&] {
             AActor* A = World->SpawnActorDeferred<AActor>(AActor::StaticClass(), FTransform());
             A->Tags.Add(LooseGrainTag);
             A->FinishSpawning(FTransform());
         },
         3},
        {"a tagged actor destroyed (still listed until the frame ends)", [&] { Marked->Destroy(); }, 2},
        {"the frame ended", [&] { World->Tick(1.f / 60); }, 2},
        {"tags copied from another actor", [&] { Heap->Tags = Spawned->Tags; }, 3},
        {"a tagged actor destroyed and the frame ended",
         [&] {
             // Whichever actor is last must carry the tag, or the count would not fall from 3 to
             // 2.
             World->GetActors().Last()->Destroy();
             World->Tick(1.f / 60);
         },
         2},
    };
    FLooseGrainCache Kept;
    TArray<const AActor*> Fresh;
    for (const auto& C : Cases)
    {
        // Fills the cache just before the change; without this call a stale answer could go
        // unnoticed.
        Kept.Find(World);
        C.Make();
        FindLooseGrain(World, Fresh);
        // Comparing the two searches alone would pass if both were wrong in the same way, so the
        // fresh one is also held to a fixed count.
        EXPECT_EQ(Fresh.Num(), C.Expected) << C.Change;
        EXPECT_EQ(Kept.Find(World), Fresh) << C.Change;
        // The second call follows no change and tests the answer kept by the call above.
        EXPECT_EQ(Kept.Find(World), Fresh) << C.Change << ", asked again";
    }

    // Another world, whatever its counts, is walked for itself.
    UWorld* Other = UWorld::CreateWorld();
    EXPECT_TRUE(Kept.Find(Other).IsEmpty());
    UWorld::DestroyWorld(Other);
    // Going back to the first world must bring its own set again, not the empty answer kept for
    // the world just destroyed.
    FindLooseGrain(World, Fresh);
    EXPECT_EQ(Kept.Find(World), Fresh);
}

// The water surface: the wave function's values and bounds, the surface height under a point, and the
// actor's construction defaults.
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/World/WaterSurface.h"

#include <gtest/gtest.h>

TEST(WaveHeight, KnownValues)
{
    EXPECT_EQ(WaveHeight(0, 0, 0), 0.f);  // all three sines start at zero phase
    struct FCase
    {
        float X, Y, Time, Expected;
    };
    // Expected values worked out by hand from the three sines in double precision; single precision
    // differs from them by far less than the 0.01 cm allowed.
    const FCase Cases[] = {
        {1000, -10000, 10, 13.665f},
        {0, 0, 1, 8.f * std::sin(1.5f) + 18.f * std::sin(1.05f) + 3.f * std::sin(2.1f)},
    };
    for (const FCase& C : Cases) EXPECT_NEAR(WaveHeight(C.X, C.Y, C.Time), C.Expected, 0.01f) << C.X << " " << C.Y << " " << C.Time;
}

TEST(WaveHeight, StaysWithinTwentyNineCentimetres)
{
    // Across the whole sea rectangle and minutes of play, including far-off points where the arguments grow large.
    float Highest = 0.f;
    for (float X = -60000.f; X <= 60000.f; X += 977.f)
        for (float Y = -80000.f; Y <= 0.f; Y += 1311.f)
            for (float T = 0.f; T < 600.f; T += 37.3f) Highest = FMath::Max(Highest, FMath::Abs(WaveHeight(X, Y, T)));
    EXPECT_LE(Highest, 29.f);
    EXPECT_GT(Highest, 20.f);  // the sum does reach near its bound: the waves are not accidentally damped
}

TEST(WaterSurface, HeightIsSeaLevelPlusWavesAtWorldTime)
{
    UWorld* World = UWorld::CreateWorld();
    ATalmoWaterSurface* Water = World->SpawnActor<ATalmoWaterSurface>(ATalmoWaterSurface::StaticClass());
    World->BeginPlay();
    for (int32 i = 0; i < 37; ++i) World->Tick(1.f / 30.f);
    Water->SeaLevel = -140.f;

    const float T = static_cast<float>(World->GetTimeSeconds());
    ASSERT_GT(T, 1.f);
    const FVector P(1234.5, -20000.25, 0);
    const float Expected = WaveHeight(1234.5f, -20000.25f, T) + -140.f;
    EXPECT_EQ(Water->GetWaterHeight(P), Expected);
    EXPECT_EQ(Water->GetWaterHeight(FVector(P.X, P.Y, -9000)), Expected);  // the point's height plays no part
    EXPECT_EQ(Water->GetWaterHeight(FVector(P.X, P.Y, 5000)), Expected);
    UWorld::DestroyWorld(World);
}

TEST(WaterSurface, ConstructionDefaults)
{
    UClass* C = UClass::FindByPath("/Script/Talmorune.TalmoWaterSurface");
    ASSERT_EQ(C, ATalmoWaterSurface::StaticClass());
    const TArray<FProperty*>& Props = C->GetOwnProperties();
    ASSERT_EQ(Props.Num(), 3);
    EXPECT_EQ(Props[0]->Name, FName("Tiles"));
    EXPECT_EQ(Props[1]->Name, FName("SeaLevel"));
    EXPECT_EQ(Props[2]->Name, FName("SwimExits"));
    EXPECT_TRUE(Props[1]->HasAnyFlags(CPF_EditAnywhere) && Props[2]->HasAnyFlags(CPF_EditAnywhere));

    UWorld* World = UWorld::CreateWorld();
    const ATalmoWaterSurface* Water = World->SpawnActor<ATalmoWaterSurface>(ATalmoWaterSurface::StaticClass());
    ASSERT_NE(Water->Tiles, nullptr);
    EXPECT_EQ(Water->GetRootComponent(), Water->Tiles);
    EXPECT_EQ(Water->Tiles->GetFName(), FName("WaterTiles"));
    EXPECT_EQ(Water->Tiles->GetCollisionEnabled(), ECollisionEnabled::NoCollision);
    EXPECT_FALSE(Water->Tiles->bCastShadow);
    EXPECT_EQ(Water->SeaLevel, -115.f);
    ASSERT_EQ(Water->SwimExits.Num(), 2);
    EXPECT_EQ(Water->SwimExits[0], FVector(5260, -10280, -65));
    EXPECT_EQ(Water->SwimExits[1], FVector(990, -12275, -65));
    EXPECT_FALSE(Water->PrimaryActorTick.bCanEverTick);
    UWorld::DestroyWorld(World);
}

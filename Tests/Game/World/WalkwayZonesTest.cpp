// Walkway safety zones: the strip table, the point test at the edges of each zone kind, and the warning.
#include "Talmorune/World/SafetyZones.h"

#include "Engine/World/World.h"
#include "Talmorune/Machines/TowTruck.h"
#include "Talmorune/Vehicles/Truck.h"

#include <gtest/gtest.h>

TEST(WalkwayZones, TableHoldsTheStripsWithTheirShape)
{
    ASSERT_EQ(GetSafetyZoneCount(), 106);
    // The ramp strip is the only one that rises; the two narrow strips close the parking structure's walkway.
    for (int32 i = 0; i < GetSafetyZoneCount(); ++i)
    {
        const FTalmoSafetyZone& Z = TalmoSafetyZones[i];
        EXPECT_EQ(Z.Start.Z, 0.0) << i;
        EXPECT_EQ(Z.End.Z, i == 102 ? 42.0 : 0.0) << i;
        EXPECT_EQ(Z.HalfWidth, (i == 104 || i == 105) ? 90.f : 100.f) << i;
    }
    // Polyline runs chain: each record of a run starts where the one before it ended.
    EXPECT_EQ(TalmoSafetyZones[12].End, FVector(5300, -5300, 0));
    EXPECT_EQ(TalmoSafetyZones[58].Start, FVector(-4810, 4700, 0));
    EXPECT_EQ(TalmoSafetyZones[58].End, FVector(4810, 4700, 0));
    EXPECT_EQ(TalmoSafetyZones[89].End, FVector(8900, 24500, 0));
    EXPECT_EQ(TalmoSafetyZones[93].End, FVector(-12700, -9200, 0));
}

TEST(WalkwayZones, PointsInsideAndOutsideEachKindOfZone)
{
    struct FCase
    {
        FVector Point;
        float Margin;
        bool bIn;
        const char* Why;
    };
    const FCase Cases[] = {
        {{11400, 17800, 0}, 0, true, "start of the ramp strip"},
        {{12130, 17800, 42}, 0, true, "top of the ramp strip"},
        {{12130, 17800, 163}, 0, false, "121 cm above the ramp's top"},
        {{14200, 17800, 0}, 0, false, "beside the administration building, no zone"},
        {{7000, 25000, 149}, 0, true, "truck parking box, inside its height"},
        {{7000, 25000, 151}, 0, false, "truck parking box, above its height"},
        {{10200, 25000, 4}, 0, false, "east of the truck parking box"},
        {{4850, -10300, 0}, 0, false, "350 cm west of the shore pier"},
        {{4850, -10300, 0}, 60, true, "the margin widens the quay border"},
        {{5700, -10300, -185}, 0, true, "pier floor at the lowest height"},
        {{5700, -10300, -186}, 0, false, "below every quay rectangle"},
        {{5700, -9900, 120}, 0, true, "access ramp rectangle to its top"},
        {{0, 5410, 0}, 0, false, "110 cm from strip 60's centre line"},
        {{0, 5410, 0}, 10, true, "the margin widens the strip"},
        {{0, 5300, 121}, 0, false, "121 cm above strip 60"},
        {{13000, 8000, 120}, 0, true, "box one, at its height limit"},
        {{14070, 8000, 0}, 40, true, "box one, widened"},
        {{14070, 8000, 0}, 0, false, "30 cm east of box one, between the strips"},
        {{-4810, -2000, 0}, 0, false, "the workshop walk's notch leaves x -4810 at y -2000 open"},
        {{-4200, -2000, 0}, 0, true, "the notch strip itself"},
        {{-5410, 0, 0}, 0, false, "110 cm outside the hall strip (strip 66 at x -5300)"},
        {{-5300, 5350, 0}, 0, true, "past the end of strip 66 but within strip 61's width"},
    };
    for (const FCase& C : Cases) EXPECT_EQ(IsInSafetyZone(C.Point, C.Margin), C.bIn) << C.Why;
}

TEST(WalkwayZones, NegativeMarginNarrowsBoxesAndStripsButNotTheQuayBorder)
{
    EXPECT_TRUE(IsInSafetyZone(FVector(2500, 24000, 0), 0));
    EXPECT_FALSE(IsInSafetyZone(FVector(2500, 24000, 0), -30));  // 20 cm inside the parking box's west edge
    EXPECT_TRUE(IsInSafetyZone(FVector(0, 5380, 0), 0));
    EXPECT_FALSE(IsInSafetyZone(FVector(0, 5380, 0), -30));  // 80 cm off strip 60's line, half width 100 - 30
    // 290 cm off the shore pier: the quay border stays 300 cm whatever the margin.
    EXPECT_TRUE(IsInSafetyZone(FVector(4910, -10300, 0), -500));
}

TEST(WalkwayZones, WarningRaisesCountsDownAndClears)
{
    FTalmoZoneWarning S;
    const FVector Outside(14200, 17800, 0);
    const FVector Inside(11400, 17800, 0);
    // 5 cm beyond strip 102's side: outside without margin, yet within the 10 cm slack before a warning.
    const FVector JustOutside(11800, 17800 + 105, 0);
    ASSERT_FALSE(IsInSafetyZone(JustOutside, 0));

    UpdateZoneWarning(S, JustOutside, true, 0.5f, false);
    EXPECT_FALSE(S.Warning);
    UpdateZoneWarning(S, Outside, true, 0.5f, false);
    EXPECT_TRUE(S.Warning);
    EXPECT_FLOAT_EQ(S.SecondsLeft, 5.f);
    for (int32 i = 0; i < 4; ++i) UpdateZoneWarning(S, Outside, true, 0.5f, false);
    EXPECT_FLOAT_EQ(S.SecondsLeft, 3.f);
    // Once raised, the slack is gone: 5 cm out keeps the warning.
    UpdateZoneWarning(S, JustOutside, true, 0.5f, false);
    EXPECT_TRUE(S.Warning);
    EXPECT_FLOAT_EQ(S.SecondsLeft, 2.5f);
    UpdateZoneWarning(S, Outside, true, -4.f, false);
    EXPECT_FLOAT_EQ(S.SecondsLeft, 2.5f);  // a negative step never raises it
    UpdateZoneWarning(S, Outside, true, 10.f, false);
    EXPECT_EQ(S.SecondsLeft, 0.f);
    EXPECT_TRUE(S.Warning);

    struct FClear
    {
        FVector Point;
        bool bActive, bExempt;
    };
    for (const FClear& C : {FClear{Inside, true, false}, FClear{Outside, false, false}, FClear{Outside, true, true}})
    {
        FTalmoZoneWarning W{true, 4.f};
        UpdateZoneWarning(W, C.Point, C.bActive, 0.5f, C.bExempt);
        EXPECT_FALSE(W.Warning);
        EXPECT_EQ(W.SecondsLeft, 0.f);
    }
}

TEST(WalkwayZones, IsTowTruckTellsTheTowTruckFromOtherVehicles)
{
    UWorld* World = UWorld::CreateWorld();
    const AActor* Tow = World->SpawnActor<ATalmoTowTruck>(ATalmoTowTruck::StaticClass());
    const AActor* Truck = World->SpawnActor<ATalmoTruck>(ATalmoTruck::StaticClass());
    const AActor* Forklift = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass());
    EXPECT_TRUE(IsTowTruck(Tow));
    EXPECT_FALSE(IsTowTruck(Truck));
    EXPECT_FALSE(IsTowTruck(Forklift));
    UWorld::DestroyWorld(World);
}

// Renders fixed viewpoints of the Port and Workshop maps to Saved/SiteViews/ so the site can be looked at.
// Skipped where no rendering context can be had.
#include "Engine/Content/MapLoader.h"
#include "Engine/Platform/Paths.h"
#include "Engine/Render/PngWriter.h"
#include "Engine/Render/Renderer.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

namespace
{
// Rows of the table below fill these fields by position, so their order matters. Map must match
// one of the names the test loops over, or the row is passed over without a failure.
struct FViewpoint
{
    const char* Map;
    const char* Name;
    FVector Location;
    FRotator Rotation;
};

const FViewpoint Viewpoints[] = {
    {"Port", "Start", {7300, 24500, 170}, {-8, -90, 0}},
    {"Port", "WorkshopHall", {2360, -1350, 240}, {-10, 200, 0}},
    {"Port", "WorkshopHigh", {-2900, -3000, 600}, {-20, 30, 0}},
    {"Port", "AdminBuilding", {9500, 14800, 250}, {-5, 30, 0}},
    {"Port", "ParkingStructure", {11500, 6600, 92}, {0, 20, 0}},
    {"Port", "QuayAccess", {5700, -9700, 170}, {-15, -90, 0}},
    {"Port", "ShipFromQuay", {2000, -9000, 900}, {-12, -120, 0}},
    {"Workshop", "WorkshopHall", {2360, -1350, 240}, {-10, 200, 0}},
};

// Distinct colours in the picture: a blank or single-colour frame has very few.
int32 CountColours(const TArray<FColor>& Pixels)
{
    TSet<uint32> Seen;
    // Sampling each seventh pixel keeps the set cheap: 640 x 360 gives 32915 samples. As 640 is
    // not a multiple of 7, the sampled columns shift from row to row. Alpha is left out of the
    // key.
    for (int32 i = 0; i < Pixels.Num(); i += 7)
        Seen.insert((uint32(Pixels[i].R) << 16) | (uint32(Pixels[i].G) << 8) | Pixels[i].B);
    return static_cast<int32>(Seen.size());
}
}  // namespace

TEST(SiteViews, ViewpointsRenderToPictures)
{
    FString Error;
    if (!FRenderer::Get().StartUp(true, Error)) GTEST_SKIP() << "no rendering context: " << Error;
    constexpr int32 W = 640, H = 360;
    for (const char* Map : {"Port", "Workshop"})
    {
        UWorld* World = UWorld::CreateWorld();
        FMapLoadResult Result;
        ASSERT_TRUE(LoadMap(World, Map, Result, Error)) << Error;
        for (const FViewpoint& V : Viewpoints)
        {
            // Both sides are char pointers, so they are wrapped to compare text instead of
            // addresses.
            if (FString(V.Map) != FString(Map)) continue;
            FRenderView View;
            View.Location = V.Location;
            View.Rotation = V.Rotation;
            View.FOV = 85.f;
            FRenderer::Get().RenderView(World, View, W, H);
            TArray<FColor> Pixels;
            int32 PW = 0, PH = 0;
            ASSERT_TRUE(FRenderer::Get().ReadFramePixels(Pixels, PW, PH));
            EXPECT_EQ(PW, W);
            EXPECT_EQ(PH, H);
            // At least 21 sampled colours are needed. A failure here does not end the test, so the
            // suspect picture is still written below.
            EXPECT_GT(CountColours(Pixels), 20) << V.Map << " " << V.Name << " looks blank";
            // The map name keeps files apart: both maps have a WorkshopHall viewpoint, and the
            // second would otherwise overwrite the first.
            const FString Path = FPaths::ProjectSavedDir() + "SiteViews/" + V.Map + "_" + V.Name + ".png";
            EXPECT_TRUE(SavePNGFile(Path, PW, PH, Pixels, Error)) << Error;
        }
        UWorld::DestroyWorld(World);
    }
}

// ATalmoWaterSurface and the wave function.
#include "Talmorune/World/WaterSurface.h"

#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/World.h"

#include <cmath>

IMPLEMENT_CLASS(ATalmoWaterSurface)

float WaveHeight(float X, float Y, float Time)
{
    // Each argument is the two spatial products first, then the time product, all in float: the boat's
    // hull samples and the swimmer must see the same surface to the last bit.
    const float A = std::sin(0.0033300885f * Y - 0.0015707965f * X + 1.5f * Time);
    const float B = std::sin(0.0025132741f * X + 0.0011309735f * Y + 1.05f * Time);
    const float C = std::sin(0.002576106f * Y + 0.0058433623f * X + 2.1f * Time);
    return (8.f * A + 18.f * B) + 3.f * C;
}

ATalmoWaterSurface::ATalmoWaterSurface()
{
    Tiles = CreateDefaultSubobject<UHierarchicalInstancedStaticMeshComponent>(FName("WaterTiles"));
    SetRootComponent(Tiles);
    Tiles->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    Tiles->SetCastShadow(false);
}

ATalmoWaterSurface::~ATalmoWaterSurface() = default;

float ATalmoWaterSurface::GetWaterHeight(const FVector& Location) const
{
    const UWorld* World = GetWorld();
    const float Time = World ? static_cast<float>(World->GetTimeSeconds()) : 0.f;
    return WaveHeight(static_cast<float>(Location.X), static_cast<float>(Location.Y), Time) + SeaLevel;
}

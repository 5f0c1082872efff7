// ATalmoWaterSurface: the sea around the quay — its tiles, the calm sea level, the pier-ladder exits for
// swimmers — and WaveHeight, the analytic waves the boat, the swimmer and the sea incident follow.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"

class UHierarchicalInstancedStaticMeshComponent;

// Wave elevation in cm above (or below) the sea level at ground-plane point (X, Y) at world time Time (s):
// three travelling sines of 8, 18 and 3 cm, so always within ±29 cm. Single precision throughout, stateless.
float WaveHeight(float X, float Y, float Time);

class ATalmoWaterSurface : public AActor
{
    TALMO_CLASS(ATalmoWaterSurface, AActor)

    ATalmoWaterSurface();
    ~ATalmoWaterSurface() override;

    // World Z (cm) of the water surface under Location at the current world time; Location.Z is ignored.
    float GetWaterHeight(const FVector& Location) const;

    // The sea tiles, root component. Mesh and instances are authored on the placed actor; no code moves them,
    // so the water's visual motion is the tile material's.
    UHierarchicalInstancedStaticMeshComponent* Tiles = nullptr;
    float SeaLevel = -115.f;   // world Z of the calm sea surface, cm
    // Points on the pier decks where a swimmer climbs out (world cm), tried in order.
    TArray<FVector> SwimExits{FVector(5260, -10280, -65), FVector(990, -12275, -65)};
};

TALMO_REFLECT(ATalmoWaterSurface)
{
    TALMO_PROPERTY(Tiles, CPF_VisibleAnywhere);
    TALMO_PROPERTY(SeaLevel, CPF_EditAnywhere);
    TALMO_PROPERTY(SwimExits, CPF_EditAnywhere);
}

// ATalmoGrainReceiver: a truck bed that counts the litres of grain it received and shows them as a layer.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"
#include "Engine/World/StaticMeshComponent.h"

class ATalmoGrainReceiver : public AActor
{
    TALMO_CLASS(ATalmoGrainReceiver, AActor)

    ATalmoGrainReceiver();

    USceneComponent* Origin = nullptr;      // the root, "BedFloor": centre of the bed, z = floor
    // "ReceivedGrain": a 100 cm block standing on its base, scaled to the bed and the fill height; content
    // gives its mesh, and it keeps its placed look until the first delivery.
    UStaticMeshComponent* Grain = nullptr;
    FVector2D HalfSize{112, 740};           // half width (local x) and half length (local y) of the bed, cm
    float CapacityLitres = 12000.f;         // what the bed can hold
    float StoredLitres = 0.f;               // what it holds

    // Adds up to the free capacity and returns the litres accepted (never negative); the layer then shows
    // the stored volume over the bed's area, hidden at 0.1 litres or less.
    float AddGrain(float Litres);
    // Shows or hides the layer and scales it to the stored litres.
    void UpdateGrainLayer();
};

TALMO_REFLECT(ATalmoGrainReceiver)
{
    TALMO_PROPERTY(Origin, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Grain, CPF_VisibleAnywhere);
    TALMO_PROPERTY(HalfSize, CPF_EditAnywhere);
    TALMO_PROPERTY(CapacityLitres, CPF_EditAnywhere);
    TALMO_PROPERTY(StoredLitres, CPF_VisibleAnywhere);
}

// ATalmoContainer: the 40-foot shipping container that the reach stacker and the crane lift and set down,
// with the four-corner support test that decides whether it may be released and the cover test.
#pragma once

#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"
#include "Engine/World/StaticMeshComponent.h"

class ATalmoForklift;

class ATalmoContainer : public AActor
{
    TALMO_CLASS(ATalmoContainer, AActor)

    ATalmoContainer();

    // Container-local frame, cm: x across, y along, z up, origin at the centre of the box.
    static constexpr double HalfWidth = 121.9;
    static constexpr double HalfLength = 609.6;
    static constexpr double HalfHeight = 129.55;
    // Corner points of the bottom and the top, 11.9 cm and 13.6 cm inside the box edges.
    static constexpr float CornerX = 110.f;
    static constexpr float CornerY = 596.f;

    UBoxComponent* Collision = nullptr;    // the root, "ContainerCollision"
    UStaticMeshComponent* Mesh = nullptr;  // "ContainerVisual"; its mesh comes from the placed actor
    ATalmoForklift* Carrier = nullptr;     // the reach stacker whose spreader holds this container; none: free
    AActor* Support = nullptr;             // the actor the container was last released onto
    FString ContainerName;                 // a label for the level; no machine reads it

    // True when one actor supports all four bottom corners and the centre, level within 2 cm. OutSupport is
    // that actor and OutTop the highest support height (world z, cm). Machine, and everything attached to
    // it, never counts as a support. On false OutSupport may hold an actor found before the failing probe.
    bool FindFourCornerSupport(AActor* Machine, float& OutTop, AActor*& OutSupport) const;
    // True when another free container's centre stands above this one's top within 90 % of its footprint.
    bool IsCovered() const;
};

TALMO_REFLECT(ATalmoContainer)
{
    TALMO_PROPERTY(Collision, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Mesh, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Carrier, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Support, CPF_EditAnywhere);
    TALMO_PROPERTY(ContainerName, CPF_EditAnywhere);
}

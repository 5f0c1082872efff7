// ATalmoGrainPile: the soy pile the front loader scoops from: its elliptic footprint, its height and the
// litres left. The visible heap is level content; this actor only describes its shape. Also the loose-grain
// tag that vehicles drive through rather than on.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"

struct FCollisionQueryParams;

// Actors with this tag are loose grain: the vehicles' ground snap, the loader's ground trace and its pose
// test do not take them as ground or obstacles.
inline const FName LooseGrainTag("LooseGrain19");

class ATalmoGrainPile : public AActor
{
    TALMO_CLASS(ATalmoGrainPile, AActor)

    ATalmoGrainPile();

    USceneComponent* Origin = nullptr;        // the root, "GrainSource"; its world location is the base centre
    FVector2D Radius{5300, 3150};             // semi-axes of the footprint along world x and y, cm
    float Height = 1380.f;                    // height of the top above Origin, cm
    double RemainingLitres = 2000000.0;       // grain left in the pile, litres

    // Normalised footprint distance of a world point: 0 at the centre, 1 on the footprint's edge. The
    // footprint follows the world axes; the actor's rotation and scale play no part.
    double GetFootprintDistance(const FVector& Point) const;
    // Height of the heap's surface above Origin at footprint distance D: (1 - D)^0.88 x Height inside, 0 outside.
    float GetSurfaceHeight(double D) const;
};

TALMO_REFLECT(ATalmoGrainPile)
{
    TALMO_PROPERTY(Origin, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Radius, CPF_EditAnywhere);
    TALMO_PROPERTY(Height, CPF_EditAnywhere);
    TALMO_PROPERTY(RemainingLitres, CPF_EditAnywhere);
}

// The world's live actors tagged as loose grain, in the world's order, into Out (emptied first).
void FindLooseGrain(const UWorld* World, TArray<const AActor*>& Out);

// FindLooseGrain's answer kept between calls. The walk over every actor's tags is made again only when the
// world's actors or any actor's tags may have changed; in between only the tagged actors are asked whether they
// are going (a destroyed actor stays in the world's list until the frame's end).
class FLooseGrainCache
{
public:
    // The live loose grain of World, as FindLooseGrain gives it; valid until the next call.
    const TArray<const AActor*>& Find(const UWorld* World);

private:
    TArray<const AActor*> Tagged;   // tagged actors in the world's order, going or not
    TArray<const AActor*> Live;
    TWeakObjectPtr<const UWorld> World;   // never taken for another world made at a freed one's address
    uint32 MembershipRevision = 0;
    uint64 TagsRevision = 0;
    bool bValid = false;
};

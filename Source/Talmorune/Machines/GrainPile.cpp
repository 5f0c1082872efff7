// ATalmoGrainPile: the pile's shape, and the loose-grain filter for queries.
#include "Talmorune/Machines/GrainPile.h"

#include "Engine/World/World.h"

#include <cmath>

// Models a grain heap as an ellipse with a height curve, and gathers the actors that queries treat
// as loose grain. A world point becomes a normalised distance, which the height curve takes as its
// input. The tag search exists as a fresh walk and as a cache that repeats the walk once its
// stamps are stale.
IMPLEMENT_CLASS(ATalmoGrainPile)

ATalmoGrainPile::ATalmoGrainPile()
{
    Origin = CreateDefaultSubobject<USceneComponent>(FName("GrainSource"));
    SetRootComponent(Origin);
}

double ATalmoGrainPile::GetFootprintDistance(const FVector& Point) const
{
    const FVector O = Origin->GetComponentLocation();
    const double DX = (Point.X - O.X) / Radius.X;
    const double DY = (Point.Y - O.Y) / Radius.Y;
    return std::sqrt(DX * DX + DY * DY);
}

float ATalmoGrainPile::GetSurfaceHeight(double D) const
{
    // Written as a negation so that a NaN distance also gives 0. At D = 0.5 with the default
    // height the result is 0.5^0.88 x 1380, about 750 cm.
    if (!(D <= 1.0)) return 0.f;
    return static_cast<float>(std::pow(1.0 - FMath::Max(D, 0.0), 0.88) * Height);
}

void FindLooseGrain(const UWorld* World, TArray<const AActor*>& Out)
{
    Out.Reset();
    if (!World) return;
    // Run on every loader tick over the whole world: most actors carry no tag at all, so that is asked first.
    for (const AActor* Actor : World->GetActors())
        if (Actor && !Actor->Tags.IsEmpty() && Actor->ActorHasTag(LooseGrainTag) && !Actor->IsPendingKill()) Out.Add(Actor);
}

const TArray<const AActor*>& FLooseGrainCache::Find(const UWorld* InWorld)
{
    Live.Reset();
    if (!InWorld) return Live;
    if (!bValid || !(World == TWeakObjectPtr<const UWorld>(InWorld)) || MembershipRevision != InWorld->GetMembershipRevision() || TagsRevision != FActorTags::GetRevision())
    {
        Tagged.Reset();
        for (const AActor* Actor : InWorld->GetActors())
            if (Actor && !Actor->Tags.IsEmpty() && Actor->ActorHasTag(LooseGrainTag)) Tagged.Add(Actor);
        World = InWorld;
        MembershipRevision = InWorld->GetMembershipRevision();
        TagsRevision = FActorTags::GetRevision();
        bValid = true;
    }
    // Tagged holds raw pointers, so the stamps must be compared before this loop reads through
    // them.
    for (const AActor* Actor : Tagged)
        if (!Actor->IsPendingKill()) Live.Add(Actor);
    return Live;
}

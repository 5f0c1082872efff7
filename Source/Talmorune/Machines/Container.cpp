// ATalmoContainer: construction, the four-corner support test and the cover test.
#include "Talmorune/Machines/Container.h"

#include "Engine/World/World.h"
#include "Talmorune/Vehicles/Forklift.h"

IMPLEMENT_CLASS(ATalmoContainer)

ATalmoContainer::ATalmoContainer()
{
    Collision = CreateDefaultSubobject<UBoxComponent>(FName("ContainerCollision"));
    SetRootComponent(Collision);
    Collision->SetBoxExtent(FVector(HalfWidth, HalfLength, HalfHeight), false);
    Collision->SetCollisionProfileName(FName("BlockAllDynamic"));
    Collision->CanCharacterStepUpOn = ECB_No;
    Collision->SetMobility(EComponentMobility::Movable);

    Mesh = CreateDefaultSubobject<UStaticMeshComponent>(FName("ContainerVisual"));
    Mesh->SetupAttachment(Collision);
    Mesh->SetCollisionEnabled(ECollisionEnabled::NoCollision);
}

namespace
{
// Adds Actor and every actor attached to it, at any depth, to the ignored actors. Attached holds one list per
// depth, kept between calls: the support test runs every frame a load is held.
void IgnoreWithAttached(FCollisionQueryParams& Params, const AActor* Actor, TArray<TArray<AActor*>>& Attached, int32 Depth = 0)
{
    if (!Actor || Params.IgnoredActors.Contains(Actor)) return;
    Params.AddIgnoredActor(Actor);
    if (Attached.Num() <= Depth) Attached.SetNum(Depth + 1);
    Actor->GetAttachedActors(Attached[Depth]);
    // By index: a deeper level may grow the outer list and move this one.
    for (int32 i = 0; i < Attached[Depth].Num(); ++i) IgnoreWithAttached(Params, Attached[Depth][i], Attached, Depth + 1);
}
}  // namespace

bool ATalmoContainer::FindFourCornerSupport(AActor* Machine, float& OutTop, AActor*& OutSupport) const
{
    UWorld* World = GetWorld();
    OutSupport = nullptr;
    if (!World || !Collision) return false;

    // The container, the machine and everything hanging on either (a driver, other held loads).
    static FCollisionQueryParams Params(FName("ContainerSupport"));
    static TArray<TArray<AActor*>> Attached;
    Params.IgnoredActors.Reset();
    IgnoreWithAttached(Params, this, Attached);
    IgnoreWithAttached(Params, Machine, Attached);

    float MaxZ = -3.4e38f;
    float MinZ = 3.4e38f;
    const FTransform& Root = Collision->GetComponentTransform();
    // The bottom level follows the root's height alone, so a tilted container probes one plane.
    const double Bottom = Root.GetLocation().Z - HalfHeight;
    static constexpr float Probes[5][2] = {{-CornerX, -CornerY}, {-CornerX, CornerY}, {CornerX, -CornerY}, {CornerX, CornerY}, {0.f, 0.f}};
    for (const auto& P : Probes)
    {
        const FVector Point = Root.TransformPosition(FVector(P[0], P[1], 0.0));
        FHitResult Hit;
        if (!World->LineTraceSingleByChannel(Hit, FVector(Point.X, Point.Y, Bottom + 3.0), FVector(Point.X, Point.Y, Bottom - 14.0),
                                             ECC_Visibility, Params))
            return false;
        // Steeper than about 18 degrees, or already sunk more than 1.5 cm into the support.
        if (Hit.ImpactNormal.Z < 0.95 || Hit.ImpactPoint.Z > Bottom + 1.5) return false;
        AActor* HitActor = Hit.GetActor();
        if (OutSupport && HitActor != OutSupport) return false;
        OutSupport = HitActor;
        const float Z = static_cast<float>(Hit.ImpactPoint.Z);
        MaxZ = FMath::Max(MaxZ, Z);
        MinZ = FMath::Min(MinZ, Z);
    }
    OutTop = MaxZ;
    return MaxZ - MinZ < 2.f;
}

bool ATalmoContainer::IsCovered() const
{
    UWorld* World = GetWorld();
    if (!World || !Collision) return false;
    const FTransform& Root = Collision->GetComponentTransform();
    for (TActorIterator<ATalmoContainer> It(World); It; ++It)
    {
        const ATalmoContainer* Other = *It;
        // A container held by a reach stacker never covers another.
        if (Other == this || Other->Carrier) continue;
        const FVector Local = Root.InverseTransformPosition(Other->GetActorLocation());
        if (Local.Z > HalfHeight && FMath::Abs(Local.X) < 219.42f && FMath::Abs(Local.Y) < 1097.28f) return true;
    }
    return false;
}

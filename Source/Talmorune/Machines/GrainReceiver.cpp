// ATalmoGrainReceiver: accepting grain and shaping the grain layer.
#include "Talmorune/Machines/GrainReceiver.h"

IMPLEMENT_CLASS(ATalmoGrainReceiver)

ATalmoGrainReceiver::ATalmoGrainReceiver()
{
    Origin = CreateDefaultSubobject<USceneComponent>(FName("BedFloor"));
    SetRootComponent(Origin);
    Grain = CreateDefaultSubobject<UStaticMeshComponent>(FName("ReceivedGrain"));
    Grain->SetupAttachment(Origin);
    Grain->SetCollisionProfileName(FName("NoCollision"));
}

float ATalmoGrainReceiver::AddGrain(float Litres)
{
    const float Accepted = FMath::Max(FMath::Min(CapacityLitres - StoredLitres, Litres), 0.f);
    StoredLitres += Accepted;
    UpdateGrainLayer();
    return Accepted;
}

void ATalmoGrainReceiver::UpdateGrainLayer()
{
    if (!Grain) return;
    Grain->SetVisibility(StoredLitres > 0.1f, true);
    // 1 litre = 1000 cm3; the layer's height is the stored volume over the bed's area.
    const double Area = 4.0 * HalfSize.X * HalfSize.Y;
    const double HeightCm = Area > 0.0 ? StoredLitres * 1000.0 / Area : 0.0;
    Grain->SetRelativeScale3D(FVector(HalfSize.X * 0.02, HalfSize.Y * 0.02, FMath::Max(HeightCm * 0.01, 0.001)));
}

// ATalmoSTS73: the spreader's four twistlock pins, the container corners they pair with, the alignment
// measure, the choice of container under the spreader, and the lock and release.
#include "Talmorune/Machines/STS73.h"

#include "Talmorune/Machines/Container.h"

#include "Engine/World/World.h"

#include <algorithm>
#include <cmath>

namespace
{
// Marks a container as held, so that FindCraneContainer passes over it.
const FName HeldTag("STS73Held");
const FName FlatbedTag("TalmoFlatbedSupport");
const FName DeckTag("TalmoContainerDeck");

constexpr double PinTolerance = 5.0;      // cm, horizontal, every pin over its corner
constexpr double HeightTolerance = 4.0;   // cm, head above the container top
constexpr double FindRadius = 180.0;      // cm, head to container centre, horizontal
constexpr double ReleaseLift = 0.4;       // cm; a released container floats this far above its support

double HorizontalDistance(const FVector& A, const FVector& B) { return std::hypot(A.X - B.X, A.Y - B.Y); }
}  // namespace

// Pin order must match GetContainerTopCorner, since MeasureCornerAlignment pairs them by index.
// Pin 0 is at (-298, -110). Corner 0 is (-CornerX, CornerY) in the container, and the container's
// 90 degree turn against the head brings it to (-CornerY, -CornerX), the same quadrant.
FVector ATalmoSTS73::GetSpreaderPinLocation(int32 Pin) const
{
    const FVector Local(Pin % 2 ? 298 : -298, Pin >= 2 ? 110 : -110, 0);
    return Head->GetComponentTransform().TransformPosition(Local);
}

FVector GetContainerTopCorner(const ATalmoContainer* Container, int32 Corner)
{
    if (!Container) return FVector(0, 0, 0);
    const FVector Local(Corner >= 2 ? ATalmoContainer::CornerX : -ATalmoContainer::CornerX,
                        Corner % 2 ? -ATalmoContainer::CornerY : ATalmoContainer::CornerY, ATalmoContainer::HalfHeight);
    return Container->GetActorTransform().TransformPosition(Local);
}

// True when the container can be locked now. OutMisalignment is written once the first check
// passes, even if the result is false, and is left untouched when that check fails.
bool ATalmoSTS73::MeasureCornerAlignment(const ATalmoContainer* Container, float* OutMisalignment) const
{
    if (!Container || Cargo || Container->Carrier || Container->IsCovered()) return false;
    double Worst = 0;
    for (int32 i = 0; i < 4; ++i)
        Worst = std::max(Worst, HorizontalDistance(GetSpreaderPinLocation(i), GetContainerTopCorner(Container, i)));
    if (OutMisalignment) *OutMisalignment = float(Worst);
    // Zero when the container's centre is exactly CargoDrop under the head, which is where
    // ApplySpreaderPose will hold it.
    const double Height = Head->GetComponentLocation().Z - Container->GetActorLocation().Z - CargoDrop;
    return Worst <= PinTolerance && std::fabs(Height) <= HeightTolerance && AxesIdle();
}

bool ATalmoSTS73::AxesIdle() const
{
    return GantryCommand == 0.f && TrolleyCommand == 0.f && HoistCommand == 0.f && YawCommand == 0.f && !Assisted;
}

ATalmoContainer* ATalmoSTS73::FindCraneContainer() const
{
    if (Cargo) return Cargo;
    const UWorld* World = GetWorld();
    if (!World) return nullptr;
    const FVector HeadLocation = Head->GetComponentLocation();
    ATalmoContainer* Best = nullptr;
    // Starting at the radius makes it the limit as well: a container exactly 180 cm away is not
    // taken. Height plays no part here; MeasureCornerAlignment checks it.
    double BestDistance = FindRadius;
    for (TActorIterator<ATalmoContainer> It(World); It; ++It)
    {
        ATalmoContainer* C = *It;
        if (C->Carrier || C->ActorHasTag(HeldTag)) continue;
        const double D = HorizontalDistance(HeadLocation, C->GetActorLocation());
        if (D < BestDistance)
        {
            Best = C;
            BestDistance = D;
        }
    }
    return Best;
}

bool ATalmoSTS73::LockTwistlocks()
{
    ATalmoContainer* C = FindCraneContainer();
    // This also covers finding no container and already holding one, since the measure refuses
    // both.
    if (!MeasureCornerAlignment(C))
    {
        SetCraneMessage(FString("ALINHE E APOIE OS QUATRO CANTOS | use velocidade fina"));
        return false;
    }
    // The container may still be attached to a flatbed or deck from an earlier release, and must
    // leave it before it follows the head.
    C->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
    C->Support = nullptr;
    Cargo = C;
    C->Tags.AddUnique(HeldTag);
    C->AttachToComponent(Head, FAttachmentTransformRules::KeepWorldTransform);
    SetCraneMessage(FString("4/4 TWISTLOCKS TRAVADOS | CARGA PRESA"));
    ApplySpreaderPose();
    return true;
}

bool ATalmoSTS73::UnlockTwistlocks()
{
    if (!Cargo) return false;
    float Top = 0.f;
    AActor* Support = nullptr;
    if (!AxesIdle() || !Cargo->FindFourCornerSupport(this, Top, Support) || !Support)
    {
        SetCraneMessage(FString("APOIE A CARGA E PARE ANTES DE DESTRAVAR"));
        return false;
    }
    ATalmoContainer* C = Cargo;
    C->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
    C->Tags.Remove(HeldTag);
    C->Support = Support;
    const FVector L = C->GetActorLocation();
    // Top is the height of the support, so the centre goes CargoDrop plus 0.4 cm above it.
    C->SetActorLocation(FVector(L.X, L.Y, double(Top) + CargoDrop + ReleaseLift));
    // Attached so that the container moves along with the flatbed or deck under it.
    if (Support->ActorHasTag(FlatbedTag) || Support->ActorHasTag(DeckTag))
        C->AttachToActor(Support, FAttachmentTransformRules::KeepWorldTransform);
    // Cleared before the pose is applied, which would otherwise pull the container back under the
    // head.
    Cargo = nullptr;
    SetCraneMessage(FString("CARGA APOIADA | TWISTLOCKS DESTRAVADOS"));
    ApplySpreaderPose();
    return true;
}

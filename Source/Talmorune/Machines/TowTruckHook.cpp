// ATalmoTowTruck: finding and hooking a parked car, the winch moving it along the bed on a continuous floor,
// the loaded carriage, the release, and the articulated visuals drawn every frame.
#include "Talmorune/Machines/TowTruck.h"

#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"

#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/TextRender.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <cstring>

namespace
{
// Takes a parked car from the ground onto the tilting bed and back. FindHookCandidate picks a car,
// and HookCargo attaches it to the deck, turns its collision off and fixes the winch's travel
// limits. StepWinch moves it between those limits through MoveCargoAlongBed, which poses it on two
// probed floor heights and refuses a blocked step. Positions along the bed are X values in
// ModelRoot's frame. A failed or finished step stops the winch by clearing WinchDirection.
// UpdateTowVisuals draws from the resulting state and lays out again just what changed.
const FVector DrumPoint(90, 0, 140);          // deck frame; where the cable leaves the drum
constexpr float WinchRate = 42.f;             // cm/s along the bed
constexpr float DrumRate = 130.f;             // degrees/s
constexpr int32 CableSegments = 18;
constexpr int32 MaxCargoSweeps = 4;

// Fmod leaves a value between -360 and 360, so one correction is enough to reach -180..180.
// Headings of 178 and -179 differ by 357, which wraps to -3.
double WrapDegrees(double D)
{
    D = FMath::Fmod(D, 360.0);
    if (D < -180.0) D += 360.0;
    if (D > 180.0) D -= 360.0;
    return D;
}

// Accepts a null car and returns null for it; HookCargo relies on this, as it asks for the mesh
// before it tests the car.
UStaticMeshComponent* CarMesh(const AActor* Car)
{
    if (const AStaticMeshActor* A = Cast<AStaticMeshActor>(Car)) return A->StaticMeshComponent;
    return Car ? Car->FindComponentByClass<UStaticMeshComponent>() : nullptr;
}

// A cylinder's height axis along From..To.
FQuat SegmentRotation(const FVector& From, const FVector& To)
{
    // The 90 degree pitch applies first and lays the mesh's Z on its X line; the orientation then
    // aims that line along the segment. Swapping the factors would give a different rotation.
    return (To - From).ToOrientationQuat() * FRotator(90, 0, 0).Quaternion();
}
}  // namespace

// RecordLoadedCargo treats an identity CargoDeckTransform as "nothing recorded yet". Both signs of
// the unit quaternion are accepted because q and -q are the same rotation.
bool ATalmoTowTruck::IsIdentityTransform(const FTransform& T)
{
    constexpr double Tol = 0.0001;
    const FQuat Q = T.GetRotation();
    const bool bRotation = Q.Equals(FQuat::Identity, Tol) || Q.Equals(FQuat(0, 0, 0, -1), Tol);
    return bRotation && T.GetTranslation().Equals(FVector::ZeroVector, Tol) && T.GetScale3D().Equals(FVector(1, 1, 1), Tol);
}

// Returns the nearest tagged, unattached car behind the truck that is roughly in line with it,
// small enough and within cable reach, or null. On equal distances the first one found stays.
AActor* ATalmoTowTruck::FindHookCandidate() const
{
    const FName TowableTag("Towable39");
    const FTransform Body = ModelRoot->GetComponentTransform();
    const FVector Drum = Deck->GetComponentTransform().TransformPosition(DrumPoint);
    // The hook may be 30 cm short of the car: with 500 cm paid out, cars up to but not including
    // 530 cm qualify. The 1601 cap holds however much cable is out.
    const double Reach = FMath::Min(static_cast<double>(CablePaidOut) + 30.0, 1601.0);
    const double TruckYaw = GetActorRotation().Yaw;
    AActor* Best = nullptr;
    double BestDistance = 0.0;
    for (TActorIterator<AStaticMeshActor> It(GetWorld()); It; ++It)
    {
        AStaticMeshActor* Car = *It;
        if (!IsValid(Car) || !Car->ActorHasTag(TowableTag) || Car->GetAttachParentActor()) continue;
        const FVector Local = Body.InverseTransformPosition(Car->GetActorLocation());
        if (!(Local.X < -458.0 && FMath::Abs(Local.Y) < 65.0)) continue;
        if (FMath::Abs(WrapDegrees(Car->GetActorRotation().Yaw - TruckYaw)) >= 15.0) continue;
        const UStaticMeshComponent* Mesh = CarMesh(Car);
        if (!Mesh) continue;
        const FBox Bounds = Mesh->GetLocalBounds();
        const double L = (Bounds.Max.X - Bounds.Min.X) / 2, W = (Bounds.Max.Y - Bounds.Min.Y) / 2;
        if (!(L < 325.0 && W < 145.0)) continue;
        // Distance runs from the drum to a point half a length ahead of the car's origin, so a
        // long car is not judged by its middle.
        const double Distance = FVector::Dist(Car->GetActorLocation() + Car->GetActorForwardVector() * L, Drum);
        if (Distance >= Reach) continue;
        if (!Best || Distance < BestDistance)
        {
            Best = Car;
            BestDistance = Distance;
        }
    }
    return Best;
}

// Does nothing for a null car or one without a mesh. The collision mode must be saved before it is
// switched off below, since ReleaseCargo puts the saved one back.
void ATalmoTowTruck::HookCargo(AActor* Car)
{
    UStaticMeshComponent* Mesh = CarMesh(Car);
    if (!Car || !Mesh) return;
    Cargo = Car;
    const FBox Bounds = Mesh->GetLocalBounds();
    CargoHalfExtent = (Bounds.Max - Bounds.Min) / 2;
    CargoCentre = (Bounds.Max + Bounds.Min) / 2;
    SavedCargoCollision = Mesh->GetCollisionEnabled();
    Mesh->SetMobility(EComponentMobility::Movable);
    Mesh->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    const FTransform Body = ModelRoot->GetComponentTransform();
    // The position tracked is the centre of the car's bounds, not its actor origin, hence the
    // added CargoCentre.X. The starting point is also where unwinding lets the car go.
    CargoPosition = CargoStart = static_cast<float>(Body.InverseTransformPosition(Car->GetActorLocation()).X + CargoCentre.X);
    // The end puts the car's front at deck X 85: with a half length of 220 the centre stops at
    // -135. It is converted to the body frame with the deck's pose at this moment, so a deck that
    // slides or tilts later does not shift it.
    CargoEnd = static_cast<float>(
        Body.InverseTransformPosition(Deck->GetComponentTransform().TransformPosition(FVector(85 - CargoHalfExtent.X, 0, 117))).X);
    CargoDeckTransform = FTransform::Identity;
    Car->AttachToComponent(Deck, FAttachmentTransformRules::KeepWorldTransform);
    Secured = false;
}

// MoveCargoAlongBed calls this before it probes, so components ignored for the previous step count
// as obstacles again. The truck, its cargo, driver and doors must not hold up or block the car.
void ATalmoTowTruck::ResetCargoQuery()
{
    CargoQuery.TraceTag = FName("TalmoTowCargo");
    CargoQuery.IgnoredActors.Reset();
    CargoQuery.IgnoredComponents.Reset();
    CargoQuery.AddIgnoredActor(this);
    CargoQuery.AddIgnoredActor(Cargo);
    CargoQuery.AddIgnoredActor(Driver);
    for (const ATalmoDoor* Door : Doors) CargoQuery.AddIgnoredActor(Door);
    WalkableComponents.Reset();
}

// Returns the world height that carries the car at Point, or -10000 when the trace finds no floor
// from 180 cm above to 300 cm below. Callers test for less than -9000. The trace must hit even
// over the deck, because a miss returns before the bed is considered.
float ATalmoTowTruck::FindCargoSupportHeight(FVector Point)
{
    FHitResult Hit;
    if (!GetWorld()->LineTraceSingleByChannel(Hit, Point + FVector(0, 0, 180), Point - FVector(0, 0, 300), ECC_Visibility, CargoQuery) ||
        !Hit.bBlockingHit)
        return -10000.f;
    float Height = static_cast<float>(Hit.ImpactPoint.Z);
    // Only surfaces sloping less than about 32 degrees count as floor. They are collected so that
    // the later body sweep does not collide with the ground the car rolls on.
    if (Hit.ImpactNormal.Z > 0.85 && Hit.GetComponent()) WalkableComponents.AddUnique(Hit.GetComponent());

    // Over the deck the bed's own surface carries the car: the deck is part of the truck, which queries ignore.
    const FTransform Body = ModelRoot->GetComponentTransform();
    const double X = Body.InverseTransformPosition(Point).X;
    const double TipX = Body.InverseTransformPosition(GetRampTipLocation()).X;
    if (TipX <= X && X < 110.0)
    {
        const double T = FMath::DegreesToRadians(static_cast<double>(Tilt));
        // Height of the bed surface in the body frame, hinged at X = -250. Level it is 117; at a
        // tilt of 10 degrees it is about 117.1 at the hinge and 99.5 at X = -350.
        const double Surface = 110.0 + 7.0 / FMath::Cos(T) + (X + 250.0) * FMath::Tan(T);
        // The higher of ground and bed wins, so the support passes from one to the other without a
        // drop at the ramp tip.
        Height = FMath::Max(Height, static_cast<float>(Body.TransformPosition(FVector(X, 0, Surface)).Z));
    }
    return Height;
}

// Tries to place the car's centre at Position. On failure the car and CargoPosition stay as they
// were, the winch stops and the driver is told why.
bool ATalmoTowTruck::MoveCargoAlongBed(float Position)
{
    if (!Cargo) return false;
    const FTransform Body = ModelRoot->GetComponentTransform();
    const double L = CargoHalfExtent.X;
    const FVector FrontPoint = Body.TransformPosition(FVector(Position + 0.6 * L, 0, 0));
    const FVector RearPoint = Body.TransformPosition(FVector(Position - 0.6 * L, 0, 0));
    ResetCargoQuery();
    const float Front = FindCargoSupportHeight(FrontPoint);
    const float Rear = FindCargoSupportHeight(RearPoint);
    if (Front < -9000.f || Rear < -9000.f)
    {
        Tell("Sem piso continuo para recuperar o carro.");
        WinchDirection = 0.f;
        return false;
    }

    // The probes stand 0.6 L either side of the centre, 1.2 L apart. With L = 200 and the front 24
    // cm higher, the pitch is atan(24 / 240), about 5.7 degrees.
    const double Pitch = FMath::RadiansToDegrees(FMath::Atan2(Front - Rear, 1.2 * L));
    const FQuat NewRotation = GetActorQuat() * FRotator(Pitch, 0, 0).Quaternion();
    const FVector P = Body.TransformPosition(FVector(Position, 0, 0));
    // R leads from the actor's origin to the bottom centre of its bounds after rotation.
    // Subtracting it below rests that bottom point, rather than the origin, 1 cm above the mean
    // support height.
    const FVector R = NewRotation.RotateVector(FVector(CargoCentre.X, 0, CargoCentre.Z - CargoHalfExtent.Z));
    const FVector NewLocation(P.X - R.X, P.Y - R.Y, (Front + Rear) / 2.0 + 1.0 - R.Z);

    const FVector From = Cargo->GetActorLocation() + Cargo->GetActorQuat().RotateVector(CargoCentre);
    const FVector To = NewLocation + NewRotation.RotateVector(CargoCentre);
    const FVector Motion = To - From;
    for (const UPrimitiveComponent* C : WalkableComponents) CargoQuery.AddIgnoredComponent(C);
    // The box is slightly smaller than the car, so light contact at its sides or underside does
    // not count as blocked.
    const FCollisionShape Shape = FCollisionShape::MakeBox(FVector(L - 8, CargoHalfExtent.Y - 10, CargoHalfExtent.Z - 8));
    // Each pass may drop one component that the car is already moving out of, then sweeps again.
    // The last pass always ends the loop on a hit, so at most three can be dropped.
    for (int32 Sweep = 0; Sweep < MaxCargoSweeps; ++Sweep)
    {
        FHitResult Hit;
        if (!GetWorld()->SweepSingleByChannel(Hit, From, To, NewRotation, ECC_Pawn, Shape, CargoQuery) || !Hit.bBlockingHit)
        {
            Cargo->SetActorLocationAndRotation(NewLocation, NewRotation, false, nullptr, ETeleportType::TeleportPhysics);
            CargoPosition = Position;
            return true;
        }
        // Already inside something it is moving out of: that overlap must not hold the car.
        const bool bLeaving = Hit.bStartPenetrating && FVector::DotProduct(Motion, Hit.ImpactNormal) > 0.0;
        if (!bLeaving || Sweep == MaxCargoSweeps - 1 || !Hit.GetComponent()) break;
        CargoQuery.AddIgnoredComponent(Hit.GetComponent());
    }
    WinchDirection = 0.f;
    Tell("Caminho do carro bloqueado. Pare e realinhe o guincho.");
    return false;
}

void ATalmoTowTruck::StepWinch(float Dt)
{
    float P = CargoPosition + WinchDirection * WinchRate * Dt;
    // The limits hold even after a long frame. CargoStart is applied last and so wins if the two
    // limits ever cross.
    P = FMath::Max(FMath::Min(P, CargoEnd), CargoStart);
    // Kept because MoveCargoAlongBed may clear WinchDirection; the drum still turns for this step.
    // A cleared direction also makes both end checks below fail, so a blocked step neither reports
    // a loaded car nor releases one.
    const float Direction = WinchDirection;
    MoveCargoAlongBed(P);
    DrumAngle += Direction * Dt * DrumRate;
    if (WinchDirection > 0.f && FMath::Abs(CargoPosition - CargoEnd) <= 1.f)
    {
        WinchDirection = 0.f;
        Tell("Carro carregado. Aperte CINTAS, depois VIAGEM.");
    }
    if (WinchDirection < 0.f && CargoPosition <= CargoStart + 0.1f)
    {
        WinchDirection = 0.f;
        ReleaseCargo();
    }
}

// Stores the car's place relative to the deck once, when the winch has stopped within 1 cm of the
// end. Later calls leave the stored value alone until it is reset to identity.
void ATalmoTowTruck::RecordLoadedCargo()
{
    if (!Cargo || WinchDirection != 0.f || CargoPosition < CargoEnd - 1.f || !IsIdentityTransform(CargoDeckTransform)) return;
    if (const USceneComponent* Root = Cargo->GetRootComponent())
        CargoDeckTransform = Root->GetComponentTransform().GetRelativeTransform(Deck->GetComponentTransform());
}

// Leaves the car where it stands in the world and clears the hooking state. Setting CableTarget to
// the present length keeps the freed cable from running in or out by itself.
void ATalmoTowTruck::ReleaseCargo()
{
    if (!Cargo) return;
    Cargo->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
    if (UPrimitiveComponent* Root = Cast<UPrimitiveComponent>(Cargo->GetRootComponent())) Root->SetCollisionEnabled(SavedCargoCollision);
    Cargo = nullptr;
    Secured = false;
    WinchDirection = 0.f;
    CargoDeckTransform = FTransform::Identity;
    CableTarget = CablePaidOut;
    Tell("Carro descarregado, apoiado e desengatado.");
}

void ATalmoTowTruck::AddSegmentInstance(UInstancedStaticMeshComponent* Mesh, FVector From, FVector To, float Thickness)
{
    if (!Mesh) return;
    // Length is divided by 100, which takes a mesh 100 cm tall. If it is also 100 cm wide,
    // Thickness is a radius: 0.45 gives a scale of 0.009, or 0.9 cm across.
    const double Across = 0.02 * Thickness;
    Mesh->AddInstance(FTransform(SegmentRotation(From, To), (From + To) / 2, FVector(Across, Across, FVector::Dist(From, To) / 100.0)), true);
}

bool ATalmoTowTruck::SameLayout(const FTowLayout& A, const FTowLayout& B)
{
    // Bit for bit, member by member (the struct's padding is no part of it).
    const auto Same = [](const auto& X, const auto& Y) { return std::memcmp(&X, &Y, sizeof(X)) == 0; };
    return A.bBuilt == B.bBuilt && Same(A.Frame, B.Frame) && Same(A.From, B.From) && Same(A.To, B.To) && Same(A.Deck, B.Deck) &&
           Same(A.Car, B.Car) && Same(A.Sag, B.Sag);
}

// The bed must be posed first, because the hook, cable, straps and rams are all placed from the
// deck's world transform read after it.
void ATalmoTowTruck::UpdateTowVisuals()
{
    BedMemo.Begin();
    BedMemo.Input(Tilt).Input(Slide).Input(DrumAngle).Part(BedPivot).Part(Deck).Part(Drum);
    if (!BedMemo.Holds())
    {
        BedPivot->SetRelativeRotation(FRotator(Tilt, 0, 0));
        Deck->SetRelativeLocation(FVector(250 - Slide, 0, -110));
        Drum->SetRelativeRotation(FRotator(0, 0, DrumAngle));
        BedMemo.Record();
    }
    const FTransform DeckFrame = Deck->GetComponentTransform();
    const FVector D = DeckFrame.TransformPosition(DrumPoint);
    const double L = CargoHalfExtent.X;
    FVector H;
    if (Cargo)
    {
        H = Cargo->GetActorTransform().TransformPosition(FVector(CargoCentre.X + L - 5, 0, 35));
        // With a car hooked, the cable length follows from the car's position instead of driving
        // it.
        CablePaidOut = CableTarget = static_cast<float>(FVector::Dist(H, D));
    }
    else
    {
        H = DeckFrame.TransformPosition(FVector(80 - CablePaidOut, 0, 126));
        H.Z = FMath::Max(H.Z, GetActorLocation().Z - 166.0);   // the free hook rests just above the ground
    }
    // The hook and the rams follow the hook point, the deck and the body alone.
    const FTransform Body = ModelRoot->GetComponentTransform();
    const FQuat TruckQuat = GetActorQuat();
    HookMemo.Begin();
    HookMemo.Input(H).Input(TruckQuat).Input(DeckFrame).Input(Body).Part(HookMesh);
    for (const UStaticMeshComponent* Ram : Rams) HookMemo.Part(Ram);
    const bool bHookPlaced = HookMemo.Holds();
    if (!bHookPlaced) HookMesh->SetWorldLocationAndRotation(H, TruckQuat);

    // A loaded cable is nearly taut. A free one sags 0.8 cm per metre paid out, up to 9 cm from
    // 1125 cm on; the sine below is zero at both ends and full at the middle.
    const double Sag = Cargo ? 1.0 : FMath::Min(0.008 * CablePaidOut, 9.0);
    FTowLayout Cable;
    Cable.Frame = CableMesh->GetComponentTransform();
    Cable.From = D;
    Cable.To = H;
    Cable.Sag = Sag;
    Cable.bBuilt = true;
    if (!SameLayout(Cable, CableLaid))
    {
        CableLaid = Cable;
        CableMesh->ClearInstances();
        FVector Previous = D;
        for (int32 i = 1; i <= CableSegments; ++i)
        {
            const double S = static_cast<double>(i) / CableSegments;
            const FVector Pi = D + (H - D) * S - FVector(0, 0, Sag * FMath::Sin(UE_PI * S));
            AddSegmentInstance(CableMesh, Previous, Pi, 0.45f);
            Previous = Pi;
        }
    }

    FTowLayout Straps;
    Straps.bBuilt = Cargo && Secured;
    if (Straps.bBuilt)
    {
        Straps.Frame = TieDowns->GetComponentTransform();
        Straps.Deck = DeckFrame;
        Straps.Car = Cargo->GetActorTransform();
    }
    // Unsecured straps give an unbuilt layout: it differs from a laid one, so the instances are
    // cleared and none are added. From here on bBuilt means "lay them now".
    if (!SameLayout(Straps, StrapsLaid))
    {
        StrapsLaid = Straps;
        TieDowns->ClearInstances();
    }
    else
    {
        Straps.bBuilt = false;   // laid out already
    }
    if (Straps.bBuilt)
    {
        // Each strap's deck anchor sits on the deck edge level with its car-side point, so the strap pulls across.
        const FTransform CarFrame = Cargo->GetActorTransform();
        for (const double T : {-0.6 * L, 0.6 * L})
            for (const double Side : {-1.0, 1.0})
            {
                const FVector CarSide = CarFrame.TransformPosition(FVector(CargoCentre.X + T, Side * 0.77 * CargoHalfExtent.Y, 28));
                const double AnchorX = DeckFrame.InverseTransformPosition(CarSide).X;
                AddSegmentInstance(TieDowns, DeckFrame.TransformPosition(FVector(AnchorX, Side * 104, 119)), CarSide, 2.1f);
            }
    }

    // Rams holds a barrel and a rod for each side, in that order. Both start at the body joint,
    // and the rod is stretched to reach the deck joint.
    for (int32 SideIndex = 0; !bHookPlaced && SideIndex < 2; ++SideIndex)
    {
        const double Y = SideIndex == 0 ? -58.0 : 58.0;
        const FVector A = DeckFrame.TransformPosition(FVector(-150, Y, 104));
        const FVector B = Body.TransformPosition(FVector(-210, Y, 65));
        const FQuat Rotation = SegmentRotation(B, A);
        UStaticMeshComponent* Barrel = Rams[SideIndex * 2];
        UStaticMeshComponent* Rod = Rams[SideIndex * 2 + 1];
        Barrel->SetWorldLocationAndRotation(B, Rotation);
        Rod->SetWorldLocationAndRotation(B, Rotation);
        Rod->SetWorldScale3D(FVector(1, 1, FVector::Dist(A, B) / 100.0));
    }
    // Recorded only after the rams are placed, since they belong to the same memo as the hook.
    if (!bHookPlaced) HookMemo.Record();

    // Only this truck writes its panel's text.
    const FPanelFacts Facts = GetPanelFacts();
    // Unchanged facts end the function here, so per-frame work added below would be skipped.
    // bPanelShown forces the first write.
    if (bPanelShown && Facts == PanelShown) return;
    PanelShown = Facts;
    bPanelShown = true;
    FormatPanelStatus(PanelScratch);
    PanelStatus->SetText(PanelScratch);
}

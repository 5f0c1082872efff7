// ATalmoAutomaticBarrier: the passage test against vehicles and people on foot, and the arm's swing.
#include "Talmorune/World/AutomaticBarrier.h"

#include "Engine/Core/SameBits.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"

IMPLEMENT_CLASS(ATalmoAutomaticBarrier)

namespace
{
constexpr double LineHalfDepthCm = 250.f;     // a vehicle reaching this close to the line stands in the passage
constexpr double TopCm = 1200.0;              // vehicle boxes count between these local heights
constexpr double BottomCm = -250.0;
constexpr double PersonSideMarginCm = 35.0;   // a person's half width beyond the passage
constexpr double PersonDepthCm = 700.0;
constexpr double PersonTopCm = 500.0;
constexpr double StillSpeed = 1.0;            // cm/s; slower counts as standing
constexpr float ThrottleDeadZone = 0.05f;
constexpr float MaxClearStep = 0.1f;          // s; one long frame counts as this much free time
constexpr double VehicleReachCm = 4000.0;     // no vehicle's parts reach farther than this from its origin

// Boats are vehicles too but never use a gate. Looked up by name so the barrier does not depend on them.
const UClass* BoatClass()
{
    static const UClass* Class = UClass::FindByName("ATalmoBoat");
    return Class;
}
}  // namespace

ATalmoAutomaticBarrier::ATalmoAutomaticBarrier()
{
    PrimaryActorTick.bCanEverTick = true;

    USceneComponent* Hinge = CreateDefaultSubobject<USceneComponent>(FName("BarrierHinge"));
    SetRootComponent(Hinge);

    Arm = CreateDefaultSubobject<UStaticMeshComponent>(FName("BarrierArm"));
    Arm->SetupAttachment(Hinge);
    Arm->SetMobility(EComponentMobility::Movable);
    Arm->SetCollisionProfileName(FName("BlockAllDynamic"));
}

bool ATalmoAutomaticBarrier::IsVehicleInPassage(const FTransform& WorldToLocal) const
{
    const double SlabMin = PassageCenter - PassageHalfWidth;
    const double SlabMax = PassageCenter + PassageHalfWidth;
    const UClass* Boat = BoatClass();
    const UWorld* World = GetWorld();
    // The vehicles' own list: walking every actor of the site for each barrier costs more than the test itself.
    const FVector Passage(PassageCenter, PassageHalfWidth, ApproachDistance);
    if (!SameBits(ReachFrame, WorldToLocal) || !SameBits(ReachPassage, Passage))
    {
        FarAt.Reset();
        NearAt.Reset();
        ReachBoxes.Reset();
        ReachFrame = WorldToLocal;
        ReachPassage = Passage;
    }
    const TArray<ATalmoForklift*>& Vehicles = ATalmoForklift::GetAllForklifts();
    if (FarAt.Num() < Vehicles.Num())
    {
        FarAt.SetNum(Vehicles.Num());
        NearAt.SetNum(Vehicles.Num());
        ReachBoxes.SetNum(Vehicles.Num());
    }
    for (int32 i = 0; i < Vehicles.Num(); ++i)
    {
        const ATalmoForklift* Vehicle = Vehicles[i];
        // Far vehicles cannot touch the passage: skip them before gathering their parts' bounds. A verdict stands
        // while the vehicle's components' revision does (its place is its root's transform), and that number names
        // one vehicle in one state, so it is all a standing verdict of far needs. Most vehicles stand far from most
        // barriers, so that is read first: it was made only for a live vehicle of this world, and a vehicle that
        // left it since is skipped all the same.
        const uint64 Revision = Vehicle->GetComponentsRevision();
        if (FarAt[i] == Revision) continue;
        if (Vehicle->GetWorld() != World || Vehicle->IsPendingKill()) continue;
        if (NearAt[i] != Revision && JudgeVehicleFar(i, Vehicle, WorldToLocal)) continue;
        if (Boat && Vehicle->IsA(Boat)) continue;
        const FBox Bounds = Vehicle->GetPartsBounds();
        if (!Bounds.IsValid) continue;
        // The box in the barrier's frame, turned again only when the vehicle's box changed (the frame's change
        // clears every entry).
        FReachBox& Kept = ReachBoxes[i];
        if (!Kept.bKnown || !SameBits(Kept.World.Min, Bounds.Min) || !SameBits(Kept.World.Max, Bounds.Max))
        {
            Kept.World = Bounds;
            Kept.Local = Bounds.TransformBy(WorldToLocal);
            Kept.bKnown = true;
        }
        const FBox& Local = Kept.Local;
        const bool bInSlab = Local.Min.X <= SlabMax && Local.Max.X >= SlabMin;
        const bool bInHeight = Local.Min.Z <= TopCm && Local.Max.Z >= BottomCm;
        if (!bInSlab || !bInHeight) continue;
        if (Local.Min.Y <= LineHalfDepthCm && Local.Max.Y >= -LineHalfDepthCm) return true;

        // Standing still, the held throttle shows where the vehicle is about to go.
        const bool bRolling = FMath::Abs(Vehicle->Speed) > StillSpeed;
        const double Motion = bRolling ? Vehicle->Speed : Vehicle->ThrottleInput;
        const bool bMoving = bRolling || (Vehicle->Ignition == ETalmoIgnition::Running && FMath::Abs(Vehicle->ThrottleInput) > ThrottleDeadZone);
        if (!bMoving) continue;
        const FVector LocalMotion = WorldToLocal.TransformVectorNoScale(Vehicle->GetActorForwardVector() * Motion);
        const bool bTowardLine = Local.GetCenter().Y * LocalMotion.Y < 0.0;
        if (bTowardLine && Local.Min.Y <= ApproachDistance && Local.Max.Y >= -ApproachDistance) return true;
    }
    return false;
}

bool ATalmoAutomaticBarrier::JudgeVehicleFar(int32 Index, const ATalmoForklift* Vehicle, const FTransform& WorldToLocal) const
{
    const FVector Near = WorldToLocal.TransformPosition(Vehicle->GetActorLocation());
    const bool bFar = FMath::Abs(Near.X - PassageCenter) > PassageHalfWidth + VehicleReachCm ||
                      FMath::Abs(Near.Y) > ApproachDistance + LineHalfDepthCm + VehicleReachCm;
    const uint64 Revision = Vehicle->GetComponentsRevision();
    FarAt[Index] = bFar ? Revision : 0;
    NearAt[Index] = bFar ? 0 : Revision;
    return bFar;
}

bool ATalmoAutomaticBarrier::IsPersonInPassage(const FTransform& WorldToLocal) const
{
    // The people, gathered again only when the world's actors changed: spawns append to its list and destroyed
    // actors leave it at the end of their frame, so its length and its last actor tell every change.
    static TArray<const ATalmoPlayer*> People;
    static const UWorld* PeopleWorld = nullptr;
    static int32 PeopleActorsSeen = -1;
    static TWeakObjectPtr<AActor> PeopleActorsLast;
    const TArray<AActor*>& Actors = GetWorld()->GetActors();
    if (Actors.IsEmpty()) return false;
    AActor* Last = Actors.Last();
    if (PeopleWorld != GetWorld() || PeopleActorsSeen != Actors.Num() || !(PeopleActorsLast == Last))
    {
        People.Reset();
        for (TActorIterator<ATalmoPlayer> It(GetWorld()); It; ++It) People.Add(*It);
        PeopleWorld = GetWorld();
        PeopleActorsSeen = Actors.Num();
        PeopleActorsLast = Last;
    }
    for (const ATalmoPlayer* Person : People)
    {
        if (!IsValid(Person) || Person->Driving || Person->Seat) continue;   // destroyed this frame
        const FVector P = WorldToLocal.TransformPosition(Person->GetActorLocation());
        if (FMath::Abs(P.X - PassageCenter) < PassageHalfWidth + PersonSideMarginCm && FMath::Abs(P.Y) < PersonDepthCm && P.Z > BottomCm &&
            P.Z < PersonTopCm)
            return true;
    }
    return false;
}

void ATalmoAutomaticBarrier::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);

    // A collapsed frame cannot be inverted; the barrier then judges in world coordinates. Barriers stand where
    // they were placed, so the inverse is made again only when the frame's bits changed.
    const FTransform& Frame = GetRootComponent()->GetComponentTransform();
    if (!bInverseBuilt || !SameBits(InverseOf, Frame))
    {
        const FVector Scale = Frame.GetScale3D();
        const bool bDegenerate = FMath::Abs(Scale.X) <= 1e-8 && FMath::Abs(Scale.Y) <= 1e-8 && FMath::Abs(Scale.Z) <= 1e-8;
        InverseOf = Frame;
        FrameInverse = bDegenerate ? FTransform() : Frame.Inverse();
        bInverseBuilt = true;
    }

    Occupied = IsVehicleInPassage(FrameInverse) || IsPersonInPassage(FrameInverse);

    float Target = 0.f;
    if (Occupied)
    {
        ClearTimer = 0.f;
        Target = UpAngle;
    }
    else
    {
        ClearTimer += FMath::Min(DeltaSeconds, MaxClearStep);
        // Once down, the arm stays down until the next occupation.
        if (Angle > 0.f && ClearTimer < HoldSeconds) Target = UpAngle;
    }

    const float Step = SwingRate * DeltaSeconds;
    Angle += FMath::Clamp(Target - Angle, -Step, Step);
    if ((Target - Angle) * (Target - Angle) < 1e-8f) Angle = Target;

    // A resting arm keeps its transform: most barriers stand still most frames.
    if (Arm->GetRelativeRotation().Pitch != -Angle) Arm->SetRelativeRotation(FRotator(-Angle, 0, 0));
    const ECollisionEnabled::Type Collision = Angle < BlockingBelow ? ECollisionEnabled::QueryAndPhysics : ECollisionEnabled::NoCollision;
    if (Arm->GetCollisionEnabled() != Collision) Arm->SetCollisionEnabled(Collision);
}

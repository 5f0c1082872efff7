// ATalmoPallet: the welded pallet body, its rest on the ground floor, and the forklift's side of the fork
// engagement (pick-up with both tines under a pallet, set-down once the load stands on something).
#include "Talmorune/Vehicles/Pallet.h"

#include "Engine/Physics/PhysicalMaterial.h"
#include "Engine/Physics/PhysicsConstraintComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"

// Simulates a loaded pallet, works out how it rests, and lets a forklift take it up and put it
// down. The pallet ticks after physics: UpdatePalletSupport looks for the ground floor beneath it,
// and SetGrounded switches the planar constraint, friction and damping to match.
// UpdatePalletEngagement belongs to the forklift but writes the pallet's Carried flag, damping and
// constraints, so both classes share that state. While Carried is set the floor test stands aside;
// after a set-down it takes over again and, on the ground floor, replaces the pin and damping the
// forklift left behind.
IMPLEMENT_CLASS(ATalmoPallet)

namespace
{
constexpr float GroundTestHeight = 50.f;      // world Z; a pallet centred higher is never on the ground floor
// A floor at the very top of this window gives a rest centre of 12 + 24.2 = 36.2, well below
// GroundTestHeight, so the height cut turns away no pallet that could still find its floor.
constexpr float FloorWindow = 12.f;           // the floor is looked for between world heights -12 and +12
constexpr float RestTolerance = 3.f;          // cm from the rest height that still counts as lying on the floor
constexpr float SnapTolerance = 0.2f;         // cm; a grounded pallet this close is left where it is

// Held as a function-local static so that the list exists on first use, however early a pallet is
// constructed.
TArray<ATalmoPallet*>& PalletRegistry()
{
    static TArray<ATalmoPallet*> Pallets;
    return Pallets;
}
}  // namespace

const TArray<ATalmoPallet*>& ATalmoPallet::GetAllPallets() { return PalletRegistry(); }

// Other pallets and forklifts walk the registry and dereference its entries, so a destroyed pallet
// must not stay listed.
ATalmoPallet::~ATalmoPallet() { PalletRegistry().Remove(this); }

ATalmoPallet::ATalmoPallet()
{
    PalletRegistry().Add(this);
    PrimaryActorTick.bCanEverTick = true;
    // Ticking after the physics step lets the support test see the pose the solver produced in
    // this frame.
    PrimaryActorTick.TickGroup = TG_PostPhysics;

    Collision = CreateDefaultSubobject<UBoxComponent>(FName("PalletCollision"));
    SetRootComponent(Collision);
    Collision->SetBoxExtent(BodyExtent);
    Collision->SetCollisionProfileName(FName("PhysicsActor"));
    Collision->CanCharacterStepUpOn = ECB_No;
    Collision->SetLinearDamping(0.15f);
    Collision->SetAngularDamping(0.8f);
    Collision->SetUseCCD(true);
    Collision->SetSolverIterations(16, 8);

    SurfaceSupport = CreateDefaultSubobject<UPhysicsConstraintComponent>(FName("DepositedSurfaceSupport"));
    SurfaceSupport->SetupAttachment(Collision);
    // The constraint is a child of the body it holds; absolute location, rotation and scale keep
    // its frame where the set-down put it instead of letting it travel with the pallet.
    SurfaceSupport->SetUsingAbsoluteLocation(true);
    SurfaceSupport->SetUsingAbsoluteRotation(true);
    SurfaceSupport->SetUsingAbsoluteScale(true);
    SurfaceSupport->SetLinearXLimit(LCM_Locked, 0.f);
    SurfaceSupport->SetLinearYLimit(LCM_Locked, 0.f);
    // Vertical travel and both swings stay free, so the pin stops sliding and twisting while
    // contact with the surface still carries the weight.
    SurfaceSupport->SetLinearZLimit(LCM_Free, 0.f);
    SurfaceSupport->SetAngularSwing1Limit(ACM_Free, 0.f);
    SurfaceSupport->SetAngularSwing2Limit(ACM_Free, 0.f);
    SurfaceSupport->SetAngularTwistLimit(ACM_Locked, 0.f);
    // The pallet keeps resting on the surface it is pinned to.
    SurfaceSupport->SetDisableCollision(false);
    SurfaceSupport->SetProjectionEnabled(true);
    SurfaceSupport->SetProjectionParams(1.f, 1.f, 0.5f, 2.f);

    Wood = CreateDefaultSubobject<UStaticMeshComponent>(FName("EuroPallet"));
    Wood->SetupAttachment(Collision);
    Wood->SetRelativeLocation(FVector(0, 0, -24));
    Wood->SetStaticMesh(MakePartMeshPath("Pallet"));
    Wood->SetCollisionEnabled(ECollisionEnabled::NoCollision);

    Bags = CreateDefaultSubobject<UInstancedStaticMeshComponent>(FName("FiveCementBags"));
    Bags->SetupAttachment(Wood);
    Bags->SetStaticMesh(MakePartMeshPath("CementBag"));
    Bags->SetCollisionEnabled(ECollisionEnabled::NoCollision);

    // The structure boxes in the body's frame; AddStructureBox lowers each by 24 cm, so the table is raised here.
    const FVector Raise(0, 0, 24);
    // Heights are relative to the body's centre. The bottom runners end at -22.8 - 1.2 = -24, the
    // underside that the forklift's corner probes start from. The blocks at Y 0 and 37.5, each
    // 9.0625 to a side, leave openings from 9.0625 to 28.4375 on both sides for the tines.
    const double DeckY[5] = {-41.25, -20.625, 0, 20.625, 41.25};
    const double DeckHalfWidth[5] = {8.75, 6.25, 8.75, 6.25, 8.75};
    for (int32 i = 0; i < 5; ++i) AddStructureBox(FVector(0, DeckY[i], -10.8) + Raise, FVector(60, DeckHalfWidth[i], 1.15));
    for (const double X : {-51.0, 0.0, 51.0})
    {
        AddStructureBox(FVector(X, 0, -13.5) + Raise, FVector(7.25, 50, 1.15));
        for (const double Y : {-37.5, 0.0, 37.5}) AddStructureBox(FVector(X, Y, -17.4) + Raise, FVector(7.25, 9.0625, 3.9));
    }
    for (const double Y : {-37.5, 0.0, 37.5}) AddStructureBox(FVector(0, Y, -22.8) + Raise, FVector(60, 9.0625, 1.2));
    // The load's box is not raised, so its centre lands at 37 - 24 = 13 and it spans 5.5 to 20.5
    // above the body's centre.
    AddStructureBox(FVector(0, 0, 37), FVector(27, 21.875, 7.5));
}

UBoxComponent* ATalmoPallet::AddStructureBox(const FVector& Location, const FVector& HalfExtent)
{
    // The number comes from the boxes made so far, which keeps names unique and ties them to the
    // order of calls in the constructor; reordering those calls renames the boxes.
    UBoxComponent* Box = CreateDefaultSubobject<UBoxComponent>(FName(FString::Printf("PalletStructure_%02d", Structure.Num())));
    Box->SetupAttachment(Collision);
    Box->SetRelativeLocation(Location - FVector(0, 0, 24));
    Box->SetBoxExtent(HalfExtent);
    Box->SetCollisionProfileName(FName("PhysicsActor"));
    Box->BodySettings.bWelded = true;
    Box->SetHiddenInGame(true);
    Structure.Add(Box);
    return Box;
}

void ATalmoPallet::OnConstruction(const FTransform& Transform)
{
    Super::OnConstruction(Transform);
    Collision->SetBoxExtent(BodyExtent);
    Wood->SetRelativeScale3D(FVector(1, 1.25, 1));
    // Construction can run more than once for the same actor, so the old bags go first or they
    // would pile up in the same places.
    Bags->ClearInstances();
    const FVector BagLocations[5] = {{-28, -19, 14.5}, {28, -19, 14.5}, {-28, 19, 14.5}, {28, 19, 14.5}, {0, 0, 29.5}};
    // The yaw runs from -2 degrees for the first bag to 1.2 * 4 - 2 = 2.8 for the last, so the
    // stack does not look perfectly aligned.
    for (int32 i = 0; i < 5; ++i) Bags->AddInstance(FTransform(FRotator(0, 1.2 * i - 2, 0), BagLocations[i]));
}

void ATalmoPallet::BeginPlay()
{
    Super::BeginPlay();

    // The material is made before the first support test, because SetGrounded skips the surface
    // change while it is null and would not repeat it later for an unchanged state.
    GripMaterial = NewObject<UPhysicalMaterial>(this);
    GripMaterial->Friction = 0.8f;
    GripMaterial->StaticFriction = 0.85f;
    GripMaterial->Restitution = 0.f;

    Collision->SetBoxExtent(BodyExtent);
    Collision->SetPhysMaterialOverride(GripMaterial);
    Collision->SetCollisionProfileName(FName("PhysicsActor"));
    Collision->SetSimulatePhysics(true);
    for (UBoxComponent* Box : Structure)
    {
        Box->SetPhysMaterialOverride(GripMaterial);
        Box->WeldTo(Collision);
    }
    // A pallet that starts out overlapping something is eased apart at no more than 10 cm/s
    // instead of being thrown clear.
    Collision->SetMaxDepenetrationVelocity(10.f);
    Collision->SetMassOverrideInKg(NAME_None, MassKg);
    Collision->WakeRigidBody();

    // Testing at once lets a pallet placed on the ground floor start out grounded, without waiting
    // for its first tick.
    UpdatePalletSupport();
}

void ATalmoPallet::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
    UpdatePalletSupport();
}

void ATalmoPallet::ApplySurfaceState(bool bGroundedState)
{
    // Grounded the pallet glides: low friction that the minimum rule keeps low against any floor.
    GripMaterial->Friction = bGroundedState ? 0.22f : 0.8f;
    GripMaterial->StaticFriction = bGroundedState ? 0.25f : 0.85f;
    GripMaterial->FrictionCombineMode = bGroundedState ? EFrictionCombineMode::Min : EFrictionCombineMode::Average;
    GripMaterial->bOverrideFrictionCombineMode = bGroundedState;
    GripMaterial->UpdatePhysicalMaterial();
    Collision->SetLinearDamping(bGroundedState ? 2.f : 0.15f);
    Collision->SetAngularDamping(bGroundedState ? 3.f : 0.8f);
}

void ATalmoPallet::SetGrounded(bool bNewGrounded)
{
    const bool bWasGrounded = Grounded;
    Grounded = bNewGrounded;
    const EDOFMode Mode = bNewGrounded ? EDOFMode::XYPlane : EDOFMode::SixDOF;
    // The constraint mode is checked before the early return, so a call that does not change the
    // state still repairs a mode that differs from it.
    if (Collision->BodySettings.DOFMode != Mode) Collision->SetConstraintMode(Mode);
    if (bWasGrounded == bNewGrounded) return;
    // The pin from a set-down locks X and Y, which would hold a grounded pallet still when it
    // should glide.
    if (bNewGrounded) SurfaceSupport->BreakConstraint();
    if (GripMaterial) ApplySurfaceState(bNewGrounded);
}

void ATalmoPallet::UpdatePalletSupport()
{
    const FVector Location = GetActorLocation();
    // This branch drops the grounded state itself. The recorded pose may stay behind, because the
    // shortcut below also asks for Grounded.
    if (Carried || Location.Z >= GroundTestHeight)
    {
        const bool bWasGrounded = Grounded;
        Grounded = false;
        if (Collision->BodySettings.DOFMode != EDOFMode::SixDOF) Collision->SetConstraintMode(EDOFMode::SixDOF);
        if (bWasGrounded && GripMaterial) ApplySurfaceState(false);
        return;
    }

    // A grounded pallet that has not moved since its last test is still grounded: the floor does not move.
    if (Grounded && bSupportChecked && GetActorTransform().Equals(SupportCheckedPose, 1e-4)) return;
    // The shortcut compares against the pose of the last successful test, not the last frame, so
    // slow creep adds up until it passes the tolerance. The flag stays down until this test
    // succeeds too.
    bSupportChecked = false;

    // Forklifts and pallets are never the floor: a pallet on the forks or on another pallet is not grounded.
    static thread_local FCollisionQueryParams Params(FName("PalletSupport"));
    // The parameters outlive the call, so the ignore list is emptied first; otherwise it would
    // keep growing and hold actors that may be gone.
    Params.IgnoredActors.Reset();
    Params.AddIgnoredActor(this);
    UWorld* World = GetWorld();
    for (ATalmoForklift* Forklift : ATalmoForklift::GetAllForklifts())
        if (Forklift->GetWorld() == World) Params.AddIgnoredActor(Forklift);
    for (ATalmoPallet* Pallet : GetAllPallets())
        if (Pallet->GetWorld() == World) Params.AddIgnoredActor(Pallet);

    const FVector Start(Location.X, Location.Y, FloorWindow);
    const FVector End(Location.X, Location.Y, -FloorWindow);
    FHitResult Hit;
    // A thin plate about as large as the pallet is swept down in the pallet's own rotation, so a
    // floor edge or gap under the centre can still count. The normal limit of 0.98 admits slopes
    // up to about 11 degrees.
    bool bSupported = World->SweepSingleByChannel(Hit, Start, End, GetActorQuat(), ECC_Visibility, FCollisionShape::MakeBox(FVector(60, 50, 0.05)), Params) &&
                      Hit.ImpactNormal.Z > 0.98;
    // If the plate misses or first meets something steep within the footprint, a single ray under
    // the centre gets a second try.
    if (!bSupported) bSupported = World->LineTraceSingleByChannel(Hit, Start, End, ECC_Visibility, Params) && Hit.ImpactNormal.Z > 0.98;
    const double RestZ = Hit.ImpactPoint.Z + RestHeight;
    // With the floor at 0 the rest centre is 24.2: a pallet centred at 27 is 2.8 off and is taken
    // as lying down, one at 28 is not. If neither query found a floor, RestZ means nothing, but
    // bSupported is already false.
    bSupported = bSupported && FMath::Abs(Location.Z - RestZ) < RestTolerance;

    if (!bSupported)
    {
        SetGrounded(false);
        return;
    }
    // A pallet that is newly grounded is always snapped; one already grounded is moved only when
    // it is more than SnapTolerance off, which avoids a teleport every frame while it glides.
    if (!(Grounded && FMath::Abs(Location.Z - RestZ) <= SnapTolerance))
    {
        const bool bWasGrounded = Grounded;
        SetActorLocationAndRotation(FVector(Location.X, Location.Y, RestZ), FRotator(0, GetActorRotation().Yaw, 0), false, nullptr,
                                    ETeleportType::TeleportPhysics);
        // The teleport levels the pallet but keeps its yaw. Vertical speed and tumbling are
        // removed to match, while sliding and turning about the vertical carry on.
        const FVector Linear = Collision->GetPhysicsLinearVelocity();
        Collision->SetPhysicsLinearVelocity(FVector(Linear.X, Linear.Y, 0));
        const FVector Angular = Collision->GetPhysicsAngularVelocityInDegrees();
        Collision->SetPhysicsAngularVelocityInDegrees(FVector(0, 0, Angular.Z));
        // SetGrounded leaves the mode alone when it already matches, so a grounded pallet moved to
        // a new height has its plane set again here.
        if (bWasGrounded) Collision->SetConstraintMode(EDOFMode::XYPlane);
    }
    SetGrounded(true);
    SupportCheckedPose = GetActorTransform();
    bSupportChecked = true;
}

// The lift lever's sign chooses the direction: with a load, lowering may set it down; without one,
// raising may pick one up. The dead band of 0.01 on both sides keeps a resting lever from doing
// either, and one call never does both.
void ATalmoForklift::UpdatePalletEngagement()
{
    UWorld* World = GetWorld();
    if (!World) return;

    if (ATalmoPallet* Pallet = Load)
    {
        // The load is set down only where at least two corners of its underside stand on something.
        static thread_local FCollisionQueryParams Params(FName("PalletCorners"));
        Params.IgnoredActors.Reset();
        Params.AddIgnoredActor(this);
        Params.AddIgnoredActor(Pallet);
        Params.AddIgnoredActor(Driver);
        const FTransform LoadTransform = Pallet->GetActorTransform();
        int32 Supported = 0;
        UPrimitiveComponent* Support = nullptr;
        for (const double X : {-42.0, 42.0})
        {
            for (const double Y : {-32.0, 32.0})
            {
                const FVector Corner = LoadTransform.TransformPosition(FVector(X, Y, -24));
                FHitResult Hit;
                // The ray runs from 20 above the corner to 4 below it. A corner 3 cm over a floor
                // still finds it, one 5 cm over does not. The normal limit of 0.7 accepts slopes
                // up to about 45 degrees.
                if (World->LineTraceSingleByChannel(Hit, Corner + FVector(0, 0, 20), Corner - FVector(0, 0, 4), ECC_Visibility, Params) &&
                    Hit.ImpactNormal.Z > 0.7)
                {
                    ++Supported;
                    // When the corners stand on different things, the last one hit becomes the
                    // support that the load is pinned to.
                    Support = Hit.GetComponent();
                }
            }
        }
        if (LiftLeverInput >= -0.01f || Supported < 2) return;

        // The tie to the tine goes first, or the pallet would be held by the forklift and the
        // surface at once.
        LoadStabilizer->BreakConstraint();
        if (Support)
        {
            // Identity rotation keeps the free Z axis vertical in the world, whichever way the
            // pallet is turned or tilted.
            Pallet->SurfaceSupport->SetWorldLocationAndRotation(Pallet->GetActorLocation(), FQuat::Identity);
            Pallet->SurfaceSupport->SetConstrainedComponents(Support, NAME_None, Pallet->Collision, NAME_None);
        }
        // The tines pass through the pallet just set down until the forklift drives forward or leaves it behind.
        ReleasedLoad = Pallet;
        Collision->IgnoreActorWhenMoving(Pallet, true);
        Pallet->Collision->SetCollisionResponseToChannel(ECC_Vehicle, ECR_Ignore);
        for (UBoxComponent* Box : Pallet->Structure) Box->SetCollisionResponseToChannel(ECC_Vehicle, ECR_Ignore);
        Pallet->Carried = false;
        // Strong damping settles the pallet where it was put. On the ground floor the next support
        // test replaces it with the glide values and breaks the pin; on a higher surface it lasts
        // until the next pick-up.
        Pallet->Collision->SetLinearDamping(15.f);
        Pallet->Collision->SetAngularDamping(10.f);
        Pallet->Collision->SetPhysicsLinearVelocity(FVector::ZeroVector);
        Pallet->Collision->SetPhysicsAngularVelocityInDegrees(FVector::ZeroVector);
        Load = nullptr;
        return;
    }

    if (LiftLeverInput <= 0.01f) return;

    static thread_local FCollisionQueryParams Params(FName("TineProbe"));
    Params.IgnoredActors.Reset();
    Params.AddIgnoredActor(this);
    Params.AddIgnoredActor(Driver);
    for (ATalmoPallet* Pallet : ATalmoPallet::GetAllPallets())
    {
        if (Pallet->GetWorld() != World || !IsValid(Pallet)) continue;
        int32 TinesUnder = 0;
        for (const UBoxComponent* Tine : {TineLeft, TineRight})
        {
            const FTransform& TineTransform = Tine->GetComponentTransform();
            for (const double X : {-35.0, 0.0, 35.0})
            {
                const FVector Top = TineTransform.TransformPosition(FVector(X, 0, TineExtent.Z));
                FHitResult Hit;
                // The first thing hit between 6 above the tine's top face and 3 below it must be
                // this pallet. One hit among the three points is enough, and the break keeps the
                // count per tine rather than per point.
                if (World->LineTraceSingleByChannel(Hit, Top + FVector(0, 0, 6), Top - FVector(0, 0, 3), ECC_Visibility, Params) &&
                    Hit.GetActor() == Pallet)
                {
                    ++TinesUnder;
                    break;
                }
            }
        }
        // One tine under the pallet gives a count of 1 and is refused, as are forks raised no more
        // than 1; the search then moves on to the next pallet.
        if (TinesUnder < 2 || ForkHeight <= 1.f) continue;

        Load = Pallet;
        Pallet->SetGrounded(false);
        // SetGrounded may find nothing to change, so the free mode is set here regardless. The
        // damping below is set for the same reason: a pallet last put on a raised surface still
        // has the heavy set-down values.
        Pallet->Collision->SetConstraintMode(EDOFMode::SixDOF);
        Pallet->SurfaceSupport->BreakConstraint();
        Pallet->Carried = true;
        Pallet->Collision->SetLinearDamping(0.15f);
        Pallet->Collision->SetAngularDamping(0.8f);
        Pallet->Collision->SetPhysicsLinearVelocity(FVector::ZeroVector);
        Pallet->Collision->SetPhysicsAngularVelocityInDegrees(FVector::ZeroVector);
        // From here the pallet follows the left tine rigidly as the forks rise and tilt and the forklift drives.
        LoadStabilizer->SetWorldLocationAndRotation(Pallet->GetActorLocation(), Pallet->GetActorQuat());
        LoadStabilizer->SetConstrainedComponents(TineLeft, NAME_None, Pallet->Collision, NAME_None);
        // The forklift holds one load, so the first match in creation order ends the search.
        return;
    }
}

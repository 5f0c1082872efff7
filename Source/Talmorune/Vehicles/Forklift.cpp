// ATalmoForklift: construction, begin-play and the base bodies of the vehicle interface (entry, exit with its
// free-spot search, ignition, steering grip, driver's eye, part lookup).
#include "Talmorune/Vehicles/Forklift.h"

#include "Engine/Audio/AudioComponent.h"
#include "Engine/Core/SameBits.h"
#include "Engine/Content/Asset.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/PhysicalMaterial.h"
#include "Engine/Physics/PhysicsConstraintComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <cstring>
#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Pallet.h"

// Sets up the body box, a model frame carrying meshes and tines, and the engine sound, then serves
// a driver through entry, ignition and exit. TryEnter fills Driver, which ToggleIgnition,
// GetBoostFactor and the exit search depend on, and PutDriverDown empties it again. The second
// concern is GetPartsBounds, a cached world box: IsPartsBoxCurrent decides whether the stored box
// still holds, and a full gather refills the cache when it does not. Those caches are mutable and
// filled from const calls without a lock, so they must stay on one thread.
IMPLEMENT_CLASS(ATalmoForklift)

UStaticMesh* MakePartMeshPath(const char* Name)
{
    // The name goes in twice, as package and as object: "Body" gives "SM_Body.SM_Body".
    return LoadObject<UStaticMesh>(nullptr, FString::Printf("/Game/Talmorune/Evolution/Geometry/SM_%s.SM_%s", Name, Name));
}

namespace
{
// Kept squared to match DistSquared2D, which saves the root: 220 cm becomes 48400.
constexpr float EntryReachSquared = 220.f * 220.f;   // cm², on the ground plane
constexpr float ExitSpeedLimit = 5.f;                // cm/s, either way
constexpr float StartingSeconds = 0.8f;

// The list is a local static, built at the first call, so it exists whenever the first constructor
// needs it.
TArray<ATalmoForklift*>& ForkliftRegistry()
{
    static TArray<ATalmoForklift*> Forklifts;
    return Forklifts;
}

// Paired by index with ForkliftPartLocations. The names serve as component name, as mesh name
// through MakePartMeshPath and as the key for FindPart, so renaming one touches all three uses.
const char* const ForkliftPartNames[] = {"Body", "SteeringWheel", "IgnitionKey", "ControlLever_Lift", "ControlLever_Tilt",
                                         "BrakePedal", "AcceleratorPedal", "Wheel_FL", "Wheel_FR", "Wheel_RL",
                                         "Wheel_RR", "Mast", "Fork_Carriage", "Fork_Left", "Fork_Right"};
// Offsets in cm in the ModelRoot frame, one per name and in the same order.
const FVector ForkliftPartLocations[] = {{0, 0, 0},     {48, 0, 124},   {50, 24, 98},   {26, -32, 86},  {26, -41, 86},
                                         {53, 17, 69},  {53, -20, 69},  {81, 58, 35},   {81, -58, 35},  {-93, 51, 28},
                                         {-93, -51, 28}, {110, 0, 35},  {122, 0, 6.8},  {132, 15, 6.8}, {132, -15, 6.8}};
}  // namespace

// Hands out the live list by reference: constructing or destroying a forklift during a loop over
// it changes the list under that loop.
const TArray<ATalmoForklift*>& ATalmoForklift::GetAllForklifts() { return ForkliftRegistry(); }

// Undoes the constructor's Add, so the registry never keeps a pointer to a destroyed forklift.
ATalmoForklift::~ATalmoForklift() { ForkliftRegistry().Remove(this); }

ATalmoForklift::ATalmoForklift()
{
    // Runs for subclasses too, since each passes through this base constructor.
    ForkliftRegistry().Add(this);
    PrimaryActorTick.bCanEverTick = true;
    // Ticks before the physics step, so what the tick moves is in place when the step runs.
    PrimaryActorTick.TickGroup = TG_PrePhysics;

    Collision = CreateDefaultSubobject<UBoxComponent>(FName("VehicleCollision"));
    SetRootComponent(Collision);
    // Half sizes, so the box is 248 x 126 x 150 cm. Its underside lies 75 cm below the actor
    // origin, 16 cm clear of the ground at the ride height of 91.
    Collision->SetBoxExtent(FVector(124, 63, 75));
    Collision->SetCollisionProfileName(FName("BlockAll"));
    Collision->CanCharacterStepUpOn = ECB_No;

    ModelRoot = CreateDefaultSubobject<USceneComponent>(FName("ModelRoot"));
    ModelRoot->SetupAttachment(Collision);
    // With the origin riding 91 cm up, the model frame sits 1 cm above the ground. Part heights
    // can therefore be read almost as heights above ground.
    ModelRoot->SetRelativeLocation(FVector(0, 0, -90));

    // The count is written out: a new part needs an entry in both tables and a higher limit here.
    for (int32 i = 0; i < 15; ++i) AddPart(ForkliftPartNames[i], ForkliftPartLocations[i]);

    // Both tines share this recipe. They are hidden but collide as movable vehicle-type boxes,
    // with continuous collision detection so that thin tines do not skip through a pallet between
    // steps.
    const auto MakeTine = [this](const char* Name, float Y) {
        UBoxComponent* Tine = CreateDefaultSubobject<UBoxComponent>(FName(Name));
        Tine->SetupAttachment(ModelRoot);
        Tine->SetBoxExtent(TineExtent);
        Tine->SetCollisionProfileName(FName("BlockAllDynamic"));
        Tine->SetCollisionObjectType(ECC_Vehicle);
        Tine->SetMobility(EComponentMobility::Movable);
        Tine->SetHiddenInGame(true);
        Tine->SetUseCCD(true);
        // The centre of the box: with a half length of 69.5 the tine spans X 128 to 267, and with
        // a half height of 2.3 it spans Z 2.6 to 7.2.
        Tine->SetRelativeLocation(FVector(197.5, Y, 4.9));
        return Tine;
    };
    TineLeft = MakeTine("TineLeftPhysics", TineY);
    TineRight = MakeTine("TineRightPhysics", -TineY);

    LoadStabilizer = CreateDefaultSubobject<UPhysicsConstraintComponent>(FName("PalletStabilizer"));
    LoadStabilizer->SetupAttachment(ModelRoot);
    // All three linear and all three angular axes are locked, so a constrained pallet cannot shift
    // or turn on the fork.
    LoadStabilizer->SetLinearXLimit(LCM_Locked, 0.f);
    LoadStabilizer->SetLinearYLimit(LCM_Locked, 0.f);
    LoadStabilizer->SetLinearZLimit(LCM_Locked, 0.f);
    LoadStabilizer->SetAngularSwing1Limit(ACM_Locked, 0.f);
    LoadStabilizer->SetAngularSwing2Limit(ACM_Locked, 0.f);
    LoadStabilizer->SetAngularTwistLimit(ACM_Locked, 0.f);
    // The joined bodies stop colliding with each other; otherwise contact between them would fight
    // the locked joint.
    LoadStabilizer->SetDisableCollision(true);
    LoadStabilizer->SetProjectionEnabled(true);
    LoadStabilizer->SetProjectionParams(1.f, 1.f, 0.5f, 2.f);

    EngineAudio = CreateDefaultSubobject<UAudioComponent>(FName("EngineAudio"));
    EngineAudio->SetupAttachment(Collision);
    EngineAudio->bAutoActivate = false;
    EngineAudio->bOverrideAttenuation = true;
    EngineAudio->AttenuationOverrides.bSpatialize = true;
    EngineAudio->AttenuationOverrides.AttenuationShapeExtents = FVector(140, 140, 140);
    EngineAudio->AttenuationOverrides.FalloffDistance = 1200.f;
}

// Uses CreateDefaultSubobject, so it may be called only during construction. Parts have no
// collision of their own; the body box and the tines do that work.
UStaticMeshComponent* ATalmoForklift::AddPart(const char* Name, FVector RelativeLocation)
{
    UStaticMeshComponent* Part = CreateDefaultSubobject<UStaticMeshComponent>(FName(Name));
    Part->SetupAttachment(ModelRoot);
    Part->SetRelativeLocation(RelativeLocation);
    Part->SetStaticMesh(MakePartMeshPath(Name));
    Part->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    Parts.Add(Part);
    return Part;
}

void ATalmoForklift::BeginPlay()
{
    Super::BeginPlay();

    UseFamilySteeringWheel(this);

    TineMaterial = NewObject<UPhysicalMaterial>(this);
    TineMaterial->Friction = 0.8f;
    TineMaterial->StaticFriction = 0.85f;
    TineMaterial->Restitution = 0.f;
    TineLeft->SetPhysMaterialOverride(TineMaterial);
    TineRight->SetPhysMaterialOverride(TineMaterial);

    // Posing comes first because it places the tines, and pallet engagement depends on where they
    // are.
    PoseForkliftParts();
    UpdatePalletEngagement();

    // Reaching Running starts the loop; a missing sound leaves the forklift silent.
    EngineAudio->SetSound(LoadObject<USoundBase>(nullptr, "/Game/Talmorune/Evolution/Audio/EngineLoop"));
    EngineAudio->VolumeMultiplier = 0.65f;
}

// Returns the stored box when nothing it was made from has changed. Otherwise it walks the
// components, recording every input next to the box so that the next call can compare them.
FBox ATalmoForklift::GetPartsBounds() const
{
    if (IsPartsBoxCurrent()) return PartsBox;
    const TArray<UActorComponent*>& Components = GetComponents();
    PartsBoxComponents.Reset();
    PartsBoxInputs.Reset();
    PartsBoxShapes.Reset();
    FBox Box;
    int32 Instanced = 0;
    for (const UActorComponent* C : Components)
    {
        // Non-primitives are recorded as well, because the later check compares the whole
        // component list.
        PartsBoxComponents.Add(C);
        const UPrimitiveComponent* P = Cast<UPrimitiveComponent>(C);
        if (!P) continue;
        // An uncounted primitive gets an entry too, so that its later registration is noticed as a
        // change.
        FPartBoxInput& In = PartsBoxInputs.Emplace_GetRef();
        In.Part = P;
        In.bCounted = P->IsRegistered() && !P->IsPendingKill();
        if (!In.bCounted) continue;
        In.TransformRevision = P->GetTransformRevision();
        // Only the plain mesh classes: a subclass may make its box another way.
        const UClass* Class = P->GetClass();
        if (Class == UInstancedStaticMeshComponent::StaticClass())
        {
            // Slots follow the order among counted instanced parts: the first gets 0, the next 1.
            // The slot is stored before Instanced is raised in the call below.
            In.InstancedSlot = Instanced;
            Box += GetInstancedPartBounds(static_cast<const UInstancedStaticMeshComponent*>(P), Instanced++);
            continue;
        }
        if (Class == UStaticMeshComponent::StaticClass())
        {
            In.bMeshPart = true;
            In.Mesh = static_cast<const UStaticMeshComponent*>(P)->GetStaticMesh();
            In.MeshRevision = In.Mesh ? In.Mesh->GetGeometryRevision() : 0;
        }
        else
        {
            // Kept in two places: the entry serves the part-by-part check, the short
            // PartsBoxShapes list serves the quick one.
            In.Local = P->GetLocalBounds();
            PartsBoxShapes.Add({P, In.Local});
        }
        Box += P->GetWorldBounds();
    }
    PartsBox = Box;
    bPartsBoxBuilt = true;
    StampPartsBox();
    return Box;
}

void ATalmoForklift::StampPartsBox() const
{
    PartsBoxRevision = GetComponentsRevision();
    PartsBoxGarbageEpoch = GetGarbageEpoch();
    PartsBoxGeometry = UStaticMesh::GetLatestGeometryRevision();
}

// Works in two stages: a quick comparison of three global or per-actor counters, then a
// part-by-part check if a counter moved. Passing the second stage stamps the counters anew, so the
// next call is quick again.
bool ATalmoForklift::IsPartsBoxCurrent() const
{
    if (!bPartsBoxBuilt) return false;
    // The components' list, their registration, life, transforms, meshes and instances, and the meshes' geometry,
    // stand as they were: only a box made from a part's own shape (a box's extent, a text) can have changed.
    if (PartsBoxRevision == GetComponentsRevision() && PartsBoxGarbageEpoch == GetGarbageEpoch() &&
        PartsBoxGeometry == UStaticMesh::GetLatestGeometryRevision())
    {
        // Reading these stored pointers relies on the unchanged component revision and garbage
        // epoch tested just above.
        for (const FShapedPart& Shaped : PartsBoxShapes)
            if (!SameBox(Shaped.Part->GetLocalBounds(), Shaped.Local)) return false;
        return true;
    }
    // A component added or removed changes the list; one unregistered, destroyed, moved or given another shape
    // shows in its entry. Each part's world box is a function of its local box and its world transform alone.
    const TArray<UActorComponent*>& Components = GetComponents();
    // Must precede the loop below: an identical list means the stored part pointers are still
    // components of this actor. The empty test keeps memcmp away from a null buffer.
    if (Components.Num() != PartsBoxComponents.Num() ||
        (!Components.IsEmpty() && std::memcmp(Components.GetData(), PartsBoxComponents.GetData(), sizeof(void*) * Components.Num()) != 0))
        return false;
    for (const FPartBoxInput& In : PartsBoxInputs)
    {
        const UPrimitiveComponent* P = In.Part;
        const bool bCounted = P->IsRegistered() && !P->IsPendingKill();
        if (bCounted != In.bCounted) return false;
        // Uncounted then and now: the part added nothing to the box, so its other fields were
        // never filled.
        if (!bCounted) continue;
        if (P->GetTransformRevision() != In.TransformRevision) return false;
        if (In.InstancedSlot >= 0)
        {
            if (!IsInstancedBoxCurrent(InstancedPartBoxes[In.InstancedSlot], static_cast<const UInstancedStaticMeshComponent*>(P))) return false;
        }
        else if (In.bMeshPart)
        {
            // The mesh's box can change only through its geometry's revision.
            const UStaticMesh* Mesh = static_cast<const UStaticMeshComponent*>(P)->GetStaticMesh();
            // The mesh pointer is compared before the revision, so a swap to another mesh forces a
            // rebuild even if both boxes are equal.
            if (Mesh != In.Mesh || (Mesh && Mesh->GetGeometryRevision() != In.MeshRevision)) return false;
        }
        else if (!SameBox(P->GetLocalBounds(), In.Local))
            return false;
    }
    // Something else changed (a part moved and came back, a component of no box came or went): the box stands.
    StampPartsBox();
    return true;
}

bool ATalmoForklift::IsInstancedBoxCurrent(const FInstancedPartBox& E, const UInstancedStaticMeshComponent* Part)
{
    const UStaticMesh* Mesh = Part->GetStaticMesh();
    // Instances are compared by bits, not within a tolerance, so the smallest change rebuilds the
    // box. A part without a mesh is matched against an empty box.
    return E.bBuilt && E.Mesh == Mesh && SameBox(E.MeshBox, Mesh ? Mesh->GetBoundingBox() : FBox()) &&
           SameBits(E.Instances, Part->GetInstanceTransforms());
}

// Caches in two layers: the local box depends on mesh and instances, the world box also on the
// component's transform. A vehicle that merely drives redoes only the second.
FBox ATalmoForklift::GetInstancedPartBounds(const UInstancedStaticMeshComponent* Part, int32 Slot) const
{
    // Grown before the reference E is taken, since resizing can move the entries.
    if (InstancedPartBoxes.Num() <= Slot) InstancedPartBoxes.SetNum(Slot + 1);
    FInstancedPartBox& E = InstancedPartBoxes[Slot];
    // The local box is the union of the mesh box at every instance: made again only when one of those changed.
    if (!IsInstancedBoxCurrent(E, Part))
    {
        const UStaticMesh* Mesh = Part->GetStaticMesh();
        E.Mesh = Mesh;
        E.MeshBox = Mesh ? Mesh->GetBoundingBox() : FBox();
        E.Instances = Part->GetInstanceTransforms();
        E.Local = Part->GetLocalBounds();
        E.bBuilt = true;
        // A new local box makes the world box stale even when the frame has not moved.
        E.bWorldBuilt = false;
    }
    const FTransform& Frame = Part->GetComponentTransform();
    if (!E.bWorldBuilt || !SameBits(E.Frame, Frame))
    {
        E.Frame = Frame;
        E.World = E.Local.TransformBy(Frame);
        E.bWorldBuilt = true;
    }
    return E.World;
}

// Every condition is read afresh, so releasing the throttle or braking drops the factor to 1 at
// once while SpeedBoost itself stays set.
float ATalmoForklift::GetBoostFactor() const
{
    const bool bBoosted = SpeedBoost && Driver && Ignition == ETalmoIgnition::Running && !BrakeHeld && ThrottleInput > 0.f;
    return bBoosted ? BoostMultiplier : 1.f;
}

void ATalmoForklift::ToggleIgnition()
{
    if (!Driver) return;
    if (Ignition == ETalmoIgnition::Off)
    {
        Ignition = ETalmoIgnition::Starting;
        // Only arms the countdown; the engine loop is not started here.
        IgnitionTimer = StartingSeconds;
        Driver->ShowTimedMessage("Ignicao...");
        return;
    }
    Ignition = ETalmoIgnition::Off;
    EngineAudio->Stop();
    // Zeroed directly, with no braking distance.
    Speed = 0.f;
    Driver->ShowTimedMessage("Motor desligado.");
}

// All refusals come before the first change, so a false return leaves both player and vehicle as
// they were.
bool ATalmoForklift::TryEnter(ATalmoPlayer* Player)
{
    if (Driver || !Player || Player->Seat || Player->Driving) return false;
    // Height is ignored. An offset of 150 by 150 cm gives 45000 and passes; 200 by 100 gives 50000
    // and is refused.
    if (FVector::DistSquared2D(GetActorLocation(), Player->GetActorLocation()) > EntryReachSquared) return false;

    Player->TakeDriverSeat(this);
    Driver = Player;
    // Clears what an earlier driver left, including the brake that TryExit holds on a parked
    // vehicle.
    LiftLeverInput = TiltLeverInput = ThrottleInput = SteeringInput = 0.f;
    BrakeHeld = false;

    // Only yaw is taken over, so the player stays upright when the vehicle is pitched or rolled.
    const double Yaw = GetActorRotation().Yaw;
    Player->SetActorRotation(FRotator(0, Yaw, 0));
    // The virtual eye point lets each family seat the player at its own cab.
    Player->PlaceEyeAt(GetDriverViewLocation());
    // On a flat screen the view starts 14 degrees down; in VR it starts level, as the headset
    // supplies the pitch.
    Player->SetSeatView(FRotator(Player->VRMode ? 0 : -14, Yaw, 0));

    Player->UpdateHandsAndArms(1.f);
    Player->ShowTimedMessage("E: ignicao | WASD: dirigir | Espaco: frear | T/G: garfos | Y/U: inclinar | F: sair");
    return true;
}

bool ATalmoForklift::TryExit()
{
    if (!Driver) return false;
    ATalmoPlayer* Player = Driver;
    // The absolute value covers reversing too; exactly 5 cm/s still lets the driver out.
    if (FMath::Abs(Speed) > ExitSpeedLimit)
    {
        Player->ShowTimedMessage("Pare a empilhadeira antes de sair.");
        return false;
    }

    // The first free spot: nearest side distance first, the left side before the right, near the origin first.
    const FTransform Root = GetActorTransform();
    FVector Stand;
    // Tries up to 12 spots. The first is 150 cm to the left and 20 cm back, then 100 cm back on
    // that side, then the right side, before moving out to 190 and 240 cm.
    const auto FindSpot = [&] {
        for (const float Distance : {150.f, 190.f, 240.f})
            for (const float Side : {-1.f, 1.f})
                for (const float Back : {-20.f, -100.f})
                    if (FindExitSpot(Root.TransformPosition(FVector(Back, Side * Distance, 0)), Side, 350.f, Stand)) return true;
        return false;
    };
    if (!FindSpot())
    {
        Player->ShowTimedMessage("Saida bloqueada. Afaste a empilhadeira dos obstaculos.");
        return false;
    }

    // Clears Driver, which is why Player was copied at the top for the message below. The ignition
    // is left as it is, so getting out does not stop a running engine.
    PutDriverDown(Stand);

    // A vehicle left behind holds its brake.
    ThrottleInput = SteeringInput = LiftLeverInput = TiltLeverInput = 0.f;
    BrakeHeld = true;
    Player->ShowTimedMessage("Voce saiu da empilhadeira. WASD: andar.");
    return true;
}

// Needs a seated driver, whose capsule gives the size to test. OutStand is written only on
// success.
bool ATalmoForklift::FindExitSpot(const FVector& Spot, float Side, float GroundBelow, FVector& OutStand) const
{
    const ATalmoPlayer* Player = Driver;
    const UCapsuleComponent* Capsule = Player->GetCapsuleComponent();
    const float H = Capsule ? Capsule->GetScaledCapsuleHalfHeight() : 92.f;
    const float R = Capsule ? Capsule->GetScaledCapsuleRadius() : 34.f;
    const UWorld* World = GetWorld();
    const FCollisionQueryParams Params(FName("TalmoVehicleExit"), false, Player);
    FHitResult Ground;
    // A normal Z of 0.7 corresponds to a slope of about 45 degrees; steeper ground is refused.
    if (!World->LineTraceSingleByChannel(Ground, Spot + FVector(0, 0, 150), Spot - FVector(0, 0, GroundBelow), ECC_Visibility, Params) ||
        Ground.ImpactNormal.Z < 0.7)
        return false;
    // Capsule centre, 3 cm clear of the ground so the overlap test does not hit the floor: with a
    // half height of 92 over ground at 0 it stands at 95.
    const FVector Stand(Spot.X, Spot.Y, Ground.ImpactPoint.Z + H + 3.f);
    if (World->OverlapBlockingTestByChannel(Stand, FQuat::Identity, ECC_Pawn, FCollisionShape::MakeCapsule(R, H), Params)) return false;
    FHitResult Out;
    // Sweeps the capsule 90 cm outward, so the driver is not left in a pocket between vehicle and
    // wall.
    if (World->SweepSingleByChannel(Out, Stand, Stand + GetActorRightVector() * (Side * 90.f), FQuat::Identity, ECC_Pawn,
                                    FCollisionShape::MakeCapsule(R, H - 1.f), Params))
        return false;
    OutStand = Stand;
    return true;
}

// Driver must be set. The link is cleared before the player is told to leave, so during that call
// the vehicle already counts as empty.
void ATalmoForklift::PutDriverDown(const FVector& Stand)
{
    ATalmoPlayer* Player = Driver;
    Driver = nullptr;
    Player->LeaveDriverSeat(Stand);
}

FTransform ATalmoForklift::GetSteeringGripTransform(bool bLeftHand) const
{
    const UStaticMeshComponent* Wheel = FindPart(FName("SteeringWheel"));
    if (!Wheel) return FTransform::Identity;
    // The rim target is relative to the wheel, so multiplying by the wheel's world transform makes
    // the grip turn with it.
    FTransform T = GetRimHandTarget(this, bLeftHand) * Wheel->GetComponentTransform();
    T.SetLocation(T.GetLocation() + T.GetRotation().GetForwardVector() * 7.0);
    // Drops any scale inherited from the wheel, which would otherwise resize the hand.
    T.SetScale3D(FVector(1, 1, 1));
    return T;
}

void ATalmoForklift::WriteControlsHelp(FString& Out) const
{
    // Assigns into the existing string so its buffer can be reused from frame to frame.
    Out.Std().assign("Clique: volante/chave/alavancas | E: chave | WASD: dirigir | W duplo: x2 | Espaco: freio | T/G: garfos | "
                     "Y/U: inclinar | F: sair");
}

FVector ATalmoForklift::GetDriverViewLocation() const
{
    // Given in the model frame, so it follows pitch and roll: 169 cm there is 79 cm above the
    // actor origin.
    return ModelRoot->GetComponentTransform().TransformPosition(FVector(-3, 0, 169));
}

UStaticMeshComponent* ATalmoForklift::FindPart(FName PartName) const
{
    for (UStaticMeshComponent* Part : Parts)
        if (Part && Part->GetFName() == PartName) return Part;
    return nullptr;
}

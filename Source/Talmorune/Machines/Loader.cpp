// ATalmoLoader: construction, proximity entry and exit, ground smoothing, boom and bucket on the levers, the
// articulation pose with its cylinders, the road wheels and the pose test.
#include "Talmorune/Machines/Loader.h"
#include "Talmorune/World/SeaIncident.h"

#include "Talmorune/Machines/GrainPile.h"
#include "Talmorune/Player/Player.h"

#include "Engine/Content/Asset.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

// Turns the inherited truck into a wheel loader with a lever-driven boom and bucket. Each tick
// eases the body to its ride height, lets the base class move it, integrates the lever angles,
// poses the linkage, then updates the grain and rolls the wheels. The pose test judges a proposed
// position against the piles first and the physics world second. It shares one scratch parameter
// object with the ground trace, so each of them resets and refills that object before querying.
IMPLEMENT_CLASS(ATalmoLoader)

namespace
{
// This is 360 / (2 x pi x 100): rolling 100 cm turns the wheel by about 57.3 degrees.
constexpr float WheelDegreesPerCm = 0.57295775f;  // a road wheel of 100 cm radius
// Half extents for the pose test, 1 cm smaller per axis than BodyExtent. The rear box spans x -404
// to -246 and so overlaps the body box, whose back is at -249. Both reach down to -189, which
// leaves 21 cm above the ground at the ride height of 210.
const FVector BodyBoxExtent{249, 163, 189};
const FVector RearBoxExtent{79, 163, 129};
const FVector RearBoxOffset{-325, 0, -60};

// The shortest rotation turning +Z onto the direction D (unit, or zero for no turn).
FQuat TurnUpOnto(const FVector& D)
{
    // A zero direction defines no turn, so pieces of no length keep their upright pose.
    if (D.IsNearlyZero()) return FQuat::Identity;
    return FQuat::FindBetweenNormals(FVector(0, 0, 1), D);
}
}  // namespace

ATalmoLoader::ATalmoLoader()
{
    Collision->SetBoxExtent(BodyExtent);
    // Lowered by the ride height, so the body's origin lies at ground level when the actor's
    // centre is 210 cm above it.
    Body->SetRelativeLocation(FVector(0, 0, -210));
    GroundClearance = RideHeight;
    ForwardLimit = 220.f;
    ReverseLimit = 140.f;
    Wheelbase = 355.f;
    BoostMultiplier = 2.f;
    DriverEyeLocal = FVector(-65, 0, 125);
    SteeringRimRadius = 22.f;

    WheelPivot->SetRelativeLocation(FVector(4, 0, 74));
    WheelPivot->SetRelativeRotation(FRotator(45, 0, 0));
    if (UStaticMeshComponent* Wheel = FindPart(FName("SteeringWheel")))
    {
        Wheel->SetRelativeLocation(FVector::ZeroVector);
        Wheel->SetRelativeScale3D(FVector(1, 1, 1));
    }
    if (UStaticMeshComponent* Key = FindPart(FName("IgnitionKey"))) Key->SetRelativeLocation(FVector(-20, 35, 100));
    if (UStaticMeshComponent* Lever = FindPart(FName("ControlLever_Lift"))) Lever->SetRelativeLocation(FVector(-48, 40, 70));
    if (UStaticMeshComponent* Lever = FindPart(FName("ControlLever_Tilt"))) Lever->SetRelativeLocation(FVector(-48, 54, 70));

    auto MakeMesh = [this](const char* Name, USceneComponent* Parent) {
        UStaticMeshComponent* C = CreateDefaultSubobject<UStaticMeshComponent>(FName(Name));
        C->SetupAttachment(Parent);
        C->SetMobility(EComponentMobility::Movable);
        C->SetCollisionProfileName(FName("NoCollision"));
        return C;
    };
    auto MakeKernels = [this](const char* Name, USceneComponent* Parent) {
        UInstancedStaticMeshComponent* C = CreateDefaultSubobject<UInstancedStaticMeshComponent>(FName(Name));
        C->SetupAttachment(Parent);
        C->SetMobility(EComponentMobility::Movable);
        C->SetCollisionProfileName(FName("NoCollision"));
        C->SetCastShadow(false);
        return C;
    };
    BoomPivot = CreateDefaultSubobject<USceneComponent>(FName("LoaderBoomPivot"));
    BoomPivot->SetupAttachment(ModelRoot);
    BoomPivot->SetMobility(EComponentMobility::Movable);
    BoomPivot->SetRelativeLocation(FVector(60, 0, -50));
    // As a child of the boom pivot the bucket swings with the boom; PoseArticulation subtracts the
    // boom's angle again for this reason.
    BucketPivot = CreateDefaultSubobject<USceneComponent>(FName("LoaderBucketPivot"));
    BucketPivot->SetupAttachment(BoomPivot);
    BucketPivot->SetMobility(EComponentMobility::Movable);
    BucketPivot->SetRelativeLocation(FVector(280, 0, -10));
    BoomMesh = MakeMesh("LoaderBoom", BoomPivot);
    BucketMesh = MakeMesh("LoaderBucket", BucketPivot);
    BucketGrain = MakeMesh("BucketGrain", BucketPivot);
    BucketGrain->SetRelativeLocation(FVector(105, 0, -90));
    SurfaceKernels = MakeKernels("LooseSurfaceKernels", BucketPivot);
    GrainStream = MakeKernels("FallingGrain", ModelRoot);
    // Tick relies on this order: indices 0 and 1 are the front axle and steer, and even indices
    // get the 180 degree roll. The axles are 130 + 225 = 355 cm apart, the same as Wheelbase.
    const FVector WheelPlaces[4] = {{130, 150, -110}, {130, -150, -110}, {-225, 150, -110}, {-225, -150, -110}};
    for (int32 i = 0; i < 4; ++i)
    {
        UStaticMeshComponent* W = MakeMesh(*FString::Printf("LoaderRoadWheel_%d", i), ModelRoot);
        W->SetRelativeLocation(WheelPlaces[i]);
        RoadWheels.Add(W);
    }
    // PoseArticulation indexes all six pieces, 0 to 3 without a bounds check, so the count here
    // must not shrink.
    for (int32 i = 0; i < 6; ++i) Hydraulics.Add(MakeMesh(*FString::Printf("LoaderHydraulic_%d", i), ModelRoot));
    CapacityLitres = 3000.f;
    LastKernelFill = -1.f;
}

void ATalmoLoader::BeginPlay()
{
    Super::BeginPlay();
    Collision->SetBoxExtent(BodyExtent, true);
    for (const char* Name : {"ControlLever_Lift", "ControlLever_Tilt"})
        if (UStaticMeshComponent* Lever = FindPart(FName(Name)))
        {
            // Either flag alone can keep a component out of sight, so both are set.
            Lever->SetHiddenInGame(false, true);
            Lever->SetVisibility(true, true);
        }
    UStaticMesh* Cylinder = LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cylinder.Cylinder");
    for (UStaticMeshComponent* H : Hydraulics) H->SetStaticMesh(Cylinder);
    SetUpKernels();
    // Poses the linkage once now, because Tick does so directly only while the engine runs with a
    // driver aboard.
    PoseArticulation();
}

bool ATalmoLoader::TryEnter(ATalmoPlayer* Player)
{
    // The forklift's version is named explicitly, so any override in ATalmoTruck is passed over;
    // TryExit and FindPart do the same. Player is used afterwards only if boarding succeeded.
    const bool bEntered = ATalmoForklift::TryEnter(Player);
    if (bEntered) Player->ShowTimedMessage(GetControlsHelp());
    return bEntered;
}

bool ATalmoLoader::TryExit()
{
    // The boost is cleared before the exit is attempted, so it is lost even when the exit is
    // refused.
    SpeedBoost = false;
    return ATalmoForklift::TryExit();
}

void ATalmoLoader::WriteControlsHelp(FString& Out) const
{
    Out.SetPrintf("PA-CARREGADEIRA | F: sair | E: motor | WASD: dirigir | WW: x2 | T/G: elevar/baixar | "
                  "Y/U: recolher/despejar | Carga %.0f/%.0f L | Entregue %.0f L",
                  LoadLitres, CapacityLitres, DeliveredLitres);
}

UStaticMeshComponent* ATalmoLoader::FindPart(FName Name) const { return ATalmoForklift::FindPart(Name); }

// Returns true when the pose is free. A refusal by a pile leaves OutHit untouched, and one found
// by the overlap test alone passes on a sweep result without a blocking hit, so callers cannot
// count on a contact point after every refusal.
bool ATalmoLoader::CheckPose(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const
{
    UWorld* World = GetWorld();
    FCollisionQueryParams& Params = PoseParams;
    static const FName TalmoLoaderPoseName("TalmoLoaderPose");
    Params.TraceTag = TalmoLoaderPoseName;
    Params.IgnoredActors.Reset();
    Params.AddIgnoredActor(this);
    Params.AddIgnoredActor(Driver);
    IgnoreLooseGrain(Params);

    // Never deeper into a pile's footprint than now: backing out and driving along the rim stay free.
    const FVector Here = GetActorLocation();
    RefreshGrainActors();
    for (const TWeakObjectPtr<ATalmoGrainPile>& Weak : Piles)
    {
        const ATalmoGrainPile* Pile = Weak.Get();
        if (!IsValid(Pile)) continue;
        const double D = Pile->GetFootprintDistance(Location);
        const double Now = Pile->GetFootprintDistance(Here);
        // The limit is 1.005 squared, a rim slightly outside the footprint. From D = 0.90 a move
        // to 0.89 is refused (0.7921 < 0.81) while one to 0.91 passes. The 1e-6 margin keeps
        // rounding from refusing a loader that stands still.
        if (D * D < 1.010025 && D * D < Now * Now - 1e-6) return false;
    }

    const FTransform Current = GetActorTransform();
    const struct
    {
        FVector Extent, Offset;
    } Boxes[2] = {{BodyBoxExtent, FVector::ZeroVector}, {RearBoxExtent, RearBoxOffset}};
    for (const auto& B : Boxes)
    {
        // The start point uses the present rotation for the offset, but the box is swept with the
        // target rotation all the way. When the loader turns on the spot, the body box's sweep has
        // no length, and the overlap test still judges the turned box.
        const FVector From = Current.TransformPosition(B.Offset);
        const FVector To = Location + Rotation.RotateVector(B.Offset);
        const FCollisionShape Shape = FCollisionShape::MakeBox(B.Extent);
        FHitResult Hit;
        const bool bSwept = World->SweepSingleByChannel(Hit, From, To, Rotation, ECC_Pawn, Shape, Params) && Hit.bBlockingHit;
        if (bSwept || World->OverlapBlockingTestByChannel(To, Rotation, ECC_Pawn, Shape, Params))
        {
            if (OutHit) *OutHit = Hit;
            return false;
        }
    }
    return true;
}

void ATalmoLoader::PlaceHydraulic(int32 Index, const FVector& From, const FVector& To, float Radius)
{
    if (Index < 0 || Index >= Hydraulics.Num() || !Hydraulics[Index]) return;
    const FVector Delta = To - From;
    const double Sq = Delta.SizeSquared();
    // A length of exactly 1 needs no division, and nearly coincident ends give a zero direction
    // instead of dividing by almost nothing.
    const FVector Dir = Sq == 1.0 ? Delta : (Sq < 1e-8 ? FVector::ZeroVector : Delta / std::sqrt(Sq));
    UStaticMeshComponent* H = Hydraulics[Index];
    H->SetRelativeLocationAndRotation((From + To) * 0.5, TurnUpOnto(Dir));
    // The basic cylinder is 100 cm tall and 100 cm across. A piece of radius 12 between points 100
    // cm apart therefore gets the scale (0.24, 0.24, 1).
    H->SetRelativeScale3D(FVector(Radius * 0.02, Radius * 0.02, std::sqrt(Sq) * 0.01));
}

void ATalmoLoader::PoseArticulation()
{
    BoomPivot->SetRelativeRotation(FRotator(BoomAngle, 0, 0));
    // The pivot's pitch adds to the boom's, so the difference keeps BucketAngle relative to the
    // vehicle. With the boom at 30 and the bucket at 10 it is -20, and raising the boom alone does
    // not tip the bucket.
    BucketPivot->SetRelativeRotation(FRotator(BucketAngle - BoomAngle, 0, 0));
    PoseBucketGrain();

    // Boom cylinders on both sides: a barrel from the frame to 62 % of the way, then the rod to the boom.
    const FTransform Boom = BoomPivot->GetRelativeTransform();
    // The ends are in the ModelRoot frame, to which the pieces are attached. With the boom at 0, A
    // is (45, 80, -90) and B is (280, 80, -40), about 240 cm apart: a barrel of 149 cm and a rod
    // of 91 cm. The widths are direct scales, for radii of 13 and 7 cm.
    for (int32 Side = 0; Side < 2; ++Side)
    {
        const double E = Side == 0 ? 80.0 : -80.0;
        const FVector A(45, E, -90);
        const FVector B = Boom.TransformPosition(FVector(220, E, 10));
        const FVector M = A + (B - A) * 0.62;
        const FVector Ends[2][2] = {{A, M}, {M, B}};
        const double Widths[2] = {0.26, 0.14};
        for (int32 k = 0; k < 2; ++k)
        {
            UStaticMeshComponent* H = Hydraulics[Side * 2 + k];
            const FVector D = Ends[k][1] - Ends[k][0];
            H->SetRelativeLocationAndRotation((Ends[k][0] + Ends[k][1]) * 0.5, TurnUpOnto(D.GetSafeNormal()));
            H->SetRelativeScale3D(FVector(Widths[k], Widths[k], D.Size() * 0.01));
        }
    }

    // Bucket cylinder from the boom's top to the bucket's back.
    const FVector P1 = Boom.TransformPosition(FVector(0, 0, 40));
    FTransform Model = ModelRoot->GetComponentTransform();
    // A scale near zero cannot be inverted, so this local copy falls back to 1; the component
    // keeps its own scale.
    if (Model.GetScale3D().GetAbs().GetMin() < 1e-8) Model.SetScale3D(FVector(1, 1, 1));
    const FVector P2 = Model.InverseTransformPosition(BucketPivot->GetComponentTransform().TransformPosition(FVector(-20, 0, 35)));
    const FVector Mid = P1 + (P2 - P1) * 0.65;
    PlaceHydraulic(4, P1, Mid, 12.f);
    PlaceHydraulic(5, Mid, P2, 6.f);
}

void ATalmoLoader::IgnoreLooseGrain(FCollisionQueryParams& Params) const
{
    // Appends without clearing, so callers must reset IgnoredActors first or the list grows with
    // each query.
    for (const AActor* Actor : LooseGrain.Find(GetWorld())) Params.AddIgnoredActor(Actor);
}

void ATalmoLoader::Tick(float DeltaSeconds)
{
    if (CheckVehicleForSeaIncident(this)) return;  // the sea incident owns a loader that left the quay
    // Caps the step for this class's own updates after a long frame; the base class still gets the
    // full DeltaSeconds.
    const float T = FMath::Min(DeltaSeconds, 0.1f);

    // Ground smoothing: ease onto walkable ground close below before the truck's move; loose grain is no ground.
    FCollisionQueryParams& Params = PoseParams;
    static const FName TalmoLoaderGroundName("TalmoLoaderGround");
    Params.TraceTag = TalmoLoaderGroundName;
    Params.IgnoredActors.Reset();
    Params.AddIgnoredActor(this);
    Params.AddIgnoredActor(Driver);
    IgnoreLooseGrain(Params);
    const FVector Here = GetActorLocation();
    FHitResult Ground;
    // The ray runs from 60 cm above the actor's centre to 320 cm below it. A normal with Z above
    // 0.85 admits slopes up to about 31.8 degrees.
    if (GetWorld()->LineTraceSingleByChannel(Ground, Here + FVector(0, 0, 60), Here - FVector(0, 0, 320), ECC_Visibility, Params) &&
        Ground.bBlockingHit && Ground.ImpactNormal.Z > 0.85)
    {
        const double Diff = Ground.ImpactPoint.Z + RideHeight - Here.Z;
        if (FMath::Abs(Diff) < 45.0)
        {
            // Closes 12 x T of the gap: at 60 frames per second that is a fifth, so 10 cm off
            // becomes 8. At T = 0.1 the factor 1.2 is clamped to 1, which prevents overshoot. Gaps
            // under 0.0001 cm are closed at once.
            const double Z = Diff * Diff < 1e-8 ? Here.Z + Diff : Here.Z + FMath::Clamp(12.f * T, 0.f, 1.f) * Diff;
            SetActorLocation(FVector(Here.X, Here.Y, Z));
        }
    }

    const FVector Before = GetActorLocation();
    Super::Tick(DeltaSeconds);
    TickMoveDistance = static_cast<float>(FVector::Dist2D(Before, GetActorLocation()));
    // The floor on T avoids dividing by zero on an empty frame. PreviousSpeed must be replaced
    // only after this line, or the difference would be zero.
    LoaderAcceleration = FMath::Clamp((Speed - PreviousSpeed) / FMath::Max(T, 0.001f), -260.f, 260.f);
    PreviousSpeed = Speed;

    // The articulation's pose follows from its angles, load and heap offset alone (its parts have no collision):
    // the grain flow reads the bucket where the levers put it, and the heap's update poses it last of all. An idle
    // machine's flow reads nothing, so the heap's update is its only pose.
    if (Ignition == ETalmoIgnition::Running && Driver)
    {
        // At full lever the boom needs 80 / 16 = 5 s for its whole range, and the bucket 120 / 28,
        // about 4.3 s. Without a driver or a running engine both angles hold.
        BoomAngle = FMath::Clamp(BoomAngle + T * LiftLeverInput * BoomRate, 0.f, 80.f);
        BucketAngle = FMath::Clamp(BucketAngle + T * TiltLeverInput * BucketRate, -75.f, 45.f);
        PoseArticulation();
    }
    UpdateGrainFlow(T);
    UpdateBucketGrainSurface(T);

    // Fmod keeps the angle within one turn either way, so it does not lose precision on long
    // drives; it runs negative when Speed is negative. At 300 cm/s a 1/60 s step adds about 2.9
    // degrees.
    LoaderWheelRoll = FMath::Fmod(T * Speed * WheelDegreesPerCm + LoaderWheelRoll, 360.f);
    for (int32 i = 0; i < RoadWheels.Num(); ++i)
        RoadWheels[i]->SetRelativeRotation(FRotator(LoaderWheelRoll, i < 2 ? SteeringAngle : 0.f, i % 2 == 0 ? 180.f : 0.f));
}

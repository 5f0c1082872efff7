// ATalmoReach: boom and spreader kinematics, the sub-stepped boom motion, the whole-machine sweep and the pose.
#include "Talmorune/Machines/Reach.h"

#include "Talmorune/Machines/Container.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/World/SeaIncident.h"

#include "Engine/Content/Asset.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <cmath>
#include <cstring>

// Steers a telescopic boom by the height and reach of its tip and keeps the spreader, cargo and
// cylinders in place on it. Tick turns lever input into a new angle, length and yaw in short
// sub-steps; SweepBoomMotion tests each against the world, and PoseBoomParts shows an accepted one
// at once. Sweep and pose both place the spreader through ComputeSpreaderTransform, so they agree
// on where it is. CheckPose runs the same sweep for a chassis move with the boom held still. Box
// sizes in the sweep follow those of the collision components, so change them together.
IMPLEMENT_CLASS(ATalmoReach)

namespace
{
// Caps one tick's boom motion: a 0.5 s hitch moves the boom as far as 0.1 s would, in 13
// sub-steps.
constexpr float MaxFrameSeconds = 0.1f;
constexpr float MinAngle = -3.f, MaxAngle = 55.f;
constexpr float MinLength = 650.f, MaxLength = 1350.f;
constexpr float LiftRate = 70.f;           // cm/s of tip height per unit of lift input
constexpr float ReachRate = 90.f;          // cm/s of tip reach per unit of tilt input
constexpr float SlewRate = 20.f;           // degrees/s
// A 0.02 s frame gives 2.5, rounded up to 3 sub-steps of about 6.7 ms.
constexpr float SubStepsPerSecond = 124.99999f;  // 1/0.008 in single precision: sub-steps of at most 8 ms
constexpr double SpreaderDrop = 216.0;     // the spreader hangs this far below the boom tip, cm
// The length at which the extension mesh has no offset along the boom: at 1350 it sits 301.5 cm
// forward, at 650 it sits 398.5 cm back.
constexpr float RestBoomLength = 1048.487f;
constexpr float CylinderRadiusSide = 85.f;

// Yaw wrapped into (-180, 180].
float WrapYaw(float Degrees)
{
    // fmod keeps the sign, so negatives are lifted first: -190 becomes 170, 190 becomes -170, and
    // both 180 and -180 end as 180.
    float Y = std::fmod(Degrees, 360.f);
    if (Y < 0.f) Y += 360.f;
    if (Y > 180.f) Y -= 360.f;
    return Y;
}

FQuat PitchQuat(float Degrees) { return FRotator(Degrees, 0, 0).Quaternion(); }

// The box test every boom sweep uses: a sweep on the pawn channel, then an overlap test at the end point,
// since a sweep that starts inside an obstacle may report nothing.
struct FReachSweepContext
{
    const ATalmoReach* Reach;
    // Refers to the machine's own SweepParams, which SweepBoomMotion must fill before any box is
    // tested.
    const FCollisionQueryParams& Params;
    FHitResult* OutHit;

    bool SweepBoxBlocked(const FVector& Start, const FVector& End, const FQuat& Rotation, const FVector& HalfExtent) const
    {
        const UWorld* World = Reach->GetWorld();
        const FCollisionShape Shape = FCollisionShape::MakeBox(HalfExtent);
        FHitResult Hit;
        // The box keeps its end rotation for the whole sweep, so the turn itself is not swept.
        // Short sub-steps keep that turn small: a full slew input gives 0.16 degrees in 8 ms.
        const bool bBlocked = (World->SweepSingleByChannel(Hit, Start, End, Rotation, ECC_Pawn, Shape, Params) && Hit.bBlockingHit) ||
                              World->OverlapBlockingTestByChannel(End, Rotation, ECC_Pawn, Shape, Params);
        // OutHit stays untouched when the way is free. When the overlap test alone blocks, it
        // receives the sweep's record, since the overlap fills none.
        if (bBlocked && OutHit) *OutHit = Hit;
        return bBlocked;
    }
};
}  // namespace

ATalmoReach::ATalmoReach()
{
    Collision->SetBoxExtent(FVector(340, 214, 200));
    ForwardLimit = 180.f;
    ReverseLimit = 100.f;
    Wheelbase = 480.f;
    SteeringRimRadius = 23.4f;
    GroundClearance = 205.f;
    DriverEyeLocal = FVector(-3, 103, 148);

    Boom = CreateDefaultSubobject<USceneComponent>(FName("BoomPivot"));
    Boom->SetupAttachment(Collision);
    Boom->SetRelativeLocationAndRotation(BoomPivotLocal, FRotator(BoomAngle, 0, 0));
    MainBeam = CreateDefaultSubobject<UStaticMeshComponent>(FName("MainBoom"));
    MainBeam->SetupAttachment(Boom);
    MainBeam->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    ExtensionBeam = CreateDefaultSubobject<UStaticMeshComponent>(FName("TelescopicBoom"));
    ExtensionBeam->SetupAttachment(Boom);
    ExtensionBeam->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    ExtensionBeam->SetRelativeLocation(FVector(BoomLength - RestBoomLength, 0, 0));
    Spreader = CreateDefaultSubobject<UStaticMeshComponent>(FName("Spreader"));
    // Attached to the chassis box, not the boom, so raising the boom does not pitch the spreader.
    // The price is that PoseBoomParts must place it whenever the boom moves.
    Spreader->SetupAttachment(Collision);
    Spreader->SetCollisionEnabled(ECollisionEnabled::NoCollision);

    const auto MakeBox = [this](const char* Name, USceneComponent* Parent, const FVector& Location, const FVector& Extent) {
        UBoxComponent* Box = CreateDefaultSubobject<UBoxComponent>(FName(Name));
        Box->SetupAttachment(Parent);
        Box->SetRelativeLocation(Location);
        Box->SetBoxExtent(Extent, false);
        return Box;
    };
    BoomCollision = MakeBox("BoomCollision", Boom, FVector(330, 0, 0), FVector(330, 61, 55));
    // Centre and half length put this box from 525 to 25 cm short of the boom tip, so it has to
    // slide whenever BoomLength changes.
    TelescopeCollision = MakeBox("TelescopeCollision", Boom, FVector(BoomLength - 275, 0, 0), FVector(250, 58, 50));
    SpreaderCollision = MakeBox("SpreaderCollision", Spreader, FVector(0, 0, 45), FVector(119, 615, 38));
    RaisedTowerCollision = MakeBox("RaisedTowerCollision", Collision, FVector(-165, 0, 220), FVector(48, 88, 95));
    HeadCollision = MakeBox("RaisedHeadCollision", Spreader, FVector(0, 0, 151), FVector(48, 48, 82));
    for (UBoxComponent* Box : {BoomCollision, TelescopeCollision, SpreaderCollision, RaisedTowerCollision, HeadCollision})
    {
        Box->SetCollisionProfileName(FName("BlockAllDynamic"));
        Box->SetHiddenInGame(true);
        Box->CanCharacterStepUpOn = ECB_No;
    }

    CreateDockGuideComponents(this);

    // Index decides the role: even ones are barrels and odd ones rods, the first pair on the -Y
    // side and the second on +Y. BeginPlay's materials and PoseBoomParts both rely on this order.
    for (int32 i = 0; i < 4; ++i)
    {
        UStaticMeshComponent* Mesh = CreateDefaultSubobject<UStaticMeshComponent>(FName(*FString::Printf("Hydraulic_%d", i)));
        Mesh->SetupAttachment(Collision);
        Mesh->SetCollisionEnabled(ECollisionEnabled::NoCollision);
        Hydraulics.Add(Mesh);
    }
}

void ATalmoReach::BeginPlay()
{
    ATalmoTruck::BeginPlay();
    // Set after the base class's BeginPlay, so these extents win over whatever it applied.
    Collision->SetBoxExtent(FVector(340, 214, 200), true);
    Boom->SetRelativeLocation(BoomPivotLocal);
    BoomCollision->SetBoxExtent(FVector(330, 61, 55));
    TelescopeCollision->SetBoxExtent(FVector(250, 58, 50));
    if (UStaticMeshComponent* Lever = FindPart(FName("ControlLever_Lift"))) Lever->SetHiddenInGame(false, true);

    UMaterialInterface* Chrome = nullptr;
    // Takes the first body material whose name contains "Crom" for the rods; with no match or no
    // body, Chrome stays null.
    for (int32 i = 0; Body && i < Body->GetNumMaterials(); ++i)
    {
        UMaterialInterface* M = Body->GetMaterial(i);
        if (M && M->GetName().Contains("Crom"))
        {
            Chrome = M;
            break;
        }
    }
    UMaterialInterface* Paint = Body && Body->GetNumMaterials() > 0 ? Body->GetMaterial(0) : nullptr;
    UStaticMesh* Cylinder = nullptr;
    for (int32 i = 0; i < Hydraulics.Num(); ++i)
    {
        UStaticMeshComponent* Mesh = Hydraulics[i];
        // A cylinder that already has a mesh keeps it along with its materials.
        if (!Mesh || Mesh->GetStaticMesh()) continue;
        if (!Cylinder) Cylinder = LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cylinder.Cylinder");
        Mesh->SetStaticMesh(Cylinder);
        Mesh->SetMaterial(0, (i % 2) ? Chrome : Paint);
    }

    // The spreader must stand in its place before the initial cargo is attached to it.
    PoseBoomParts();
    if (InitialCargo) AttachContainer(this, InitialCargo);
    InitDockFeed(this);
}

void ATalmoReach::Tick(float DeltaSeconds)
{
    ATalmoTruck::Tick(DeltaSeconds);
    // While held, the boom, the cargo support test and the dock guide all stay as they were; the
    // base tick has already run.
    if (IsHeldBySeaIncident(this)) return;
    const float T = FMath::Min(DeltaSeconds, MaxFrameSeconds);

    if (Driver && Ignition == ETalmoIgnition::Running)
    {
        const int32 N = FMath::Max(1, static_cast<int32>(std::ceil(T * SubStepsPerSecond)));
        const float H = T / static_cast<float>(N);
        for (int32 Step = 0; Step < N; ++Step)
        {
            const float Rad = FMath::DegreesToRadians(BoomAngle);
            // Input moves the tip along straight axes, and the result is turned back into angle
            // and length. From 0 degrees and 1000 cm, full lift for 8 ms raises Z by 0.56 cm,
            // about 0.03 degrees. Within the limits X stays near 373 cm or more (650 cm at 55
            // degrees), well above the floor of 100.
            const float X = FMath::Max(BoomLength * std::cos(Rad) + TiltLeverInput * ReachRate * H, 100.f);
            const float Z = BoomLength * std::sin(Rad) + LiftLeverInput * LiftRate * H;
            const float NewAngle = FMath::Clamp(static_cast<float>(FMath::RadiansToDegrees(std::atan2(Z, X))), MinAngle, MaxAngle);
            // Angle and length are clamped separately, so a fully extended boom that is lifted
            // from level stays at 1350 cm and its tip follows the arc.
            const float NewLength = FMath::Clamp(std::sqrt(X * X + Z * Z), MinLength, MaxLength);
            const float NewYaw = WrapYaw(SpreaderYaw + SpreaderYawInput * SlewRate * H);
            // A refused sub-step keeps all three values; the next one tries again from the same state.
            if (!SweepBoomMotion(this, GetActorTransform(), NewAngle, NewLength, NewYaw, nullptr)) continue;
            BoomAngle = NewAngle;
            BoomLength = NewLength;
            SpreaderYaw = NewYaw;
            // Posed inside the loop because the next sub-step sweeps the load from the cargo
            // actor's current location, which must already include this step.
            PoseBoomParts();
        }
    }
    // Also runs without a driver or engine, so the cargo still follows a chassis that moved. When
    // nothing changed, BoomMemo makes it cheap.
    PoseBoomParts();

    float Top = 0.f;
    AActor* Support = nullptr;
    // False without cargo; the height and the supporting actor are not used further here.
    Supported = Cargo && Cargo->FindFourCornerSupport(this, Top, Support);
    UpdateDockGuide(T);
}

// Remembers its last question and answer. SweepBoomMotion asks for the present pose first and the
// new one second, so after an accepted sub-step PoseBoomParts finds its answer ready.
FTransform ATalmoReach::ComputeSpreaderTransform(const FTransform& Base, float Angle, float Length, float Yaw) const
{
    FSpreaderAsked Asked;
    Asked.Base = Base;
    Asked.Angle = Angle;
    Asked.Length = Length;
    Asked.Yaw = Yaw;
    Asked.Pivot = BoomPivotLocal;
    // Compared as bytes, so a mere -0 against 0 counts as a new question and only costs a
    // recomputation. Any further value the result depends on must join Asked, or a stale answer
    // would be returned.
    if (bSpreaderAnswered && std::memcmp(&Asked, &SpreaderAsked, sizeof(Asked)) == 0) return SpreaderAnswer;
    SpreaderAsked = Asked;
    bSpreaderAnswered = true;
    const double Rad = FMath::DegreesToRadians(static_cast<double>(Angle));
    const FVector Tip(Length * std::cos(Rad), 0, Length * std::sin(Rad));
    // Worked in the chassis frame: at 30 degrees and 1000 cm the tip is (866, 0, 500) from the
    // pivot and the spreader (866, 0, 284). The drop therefore leans with a tilted chassis.
    const FVector Local = BoomPivotLocal + Tip - FVector(0, 0, SpreaderDrop);
    SpreaderAnswer = FTransform(Base.GetRotation() * FRotator(0, Yaw, 0).Quaternion(), Base.TransformPosition(Local), FVector(1, 1, 1));
    return SpreaderAnswer;
}

// Returns true when the whole motion is free. Boxes are tested from chassis to cargo and the first
// blocked one ends the test, so OutHit describes that one alone. Nothing is moved here.
bool SweepBoomMotion(const ATalmoReach* Reach, const FTransform& Candidate, float Angle, float Length, float Yaw, FHitResult* OutHit)
{
    FCollisionQueryParams& Params = Reach->SweepParams;
    // The parameters and the attached list are reused between calls, so both are emptied first;
    // otherwise a container set down earlier would still be ignored.
    Params.IgnoredActors.Reset();
    Params.AddIgnoredActor(Reach);
    if (Reach->Driver) Params.AddIgnoredActor(Reach->Driver);
    if (Reach->Cargo) Params.AddIgnoredActor(Reach->Cargo);
    Reach->SweepAttached.Reset();
    Reach->GetAttachedActorsDeep(Reach->SweepAttached);
    for (const AActor* A : Reach->SweepAttached) Params.AddIgnoredActor(A);

    const FReachSweepContext Context{Reach, Params, OutHit};
    const FTransform Now = Reach->GetActorTransform();
    const FQuat NowBoom = Now.GetRotation() * PitchQuat(Reach->BoomAngle);
    const FQuat NewBoom = Candidate.GetRotation() * PitchQuat(Angle);
    const FTransform NowSpreader = Reach->ComputeSpreaderTransform(Now, Reach->BoomAngle, Reach->BoomLength, Reach->SpreaderYaw);
    const FTransform NewSpreader = Reach->ComputeSpreaderTransform(Candidate, Angle, Length, Yaw);
    const FVector NowPivot = Now.TransformPosition(Reach->BoomPivotLocal);
    const FVector NewPivot = Candidate.TransformPosition(Reach->BoomPivotLocal);
    const FQuat NewRoot = Candidate.GetRotation();

    // Smaller than the chassis collision box by 0.5, 1 and 2 cm per side, which leaves a little
    // slack against surfaces the machine rests close to.
    if (Context.SweepBoxBlocked(Now.GetLocation(), Candidate.GetLocation(), NewRoot, FVector(339.5, 213, 198))) return false;
    if (Context.SweepBoxBlocked(Now.TransformPosition(FVector(-165, 0, 220)), Candidate.TransformPosition(FVector(-165, 0, 220)), NewRoot,
                                FVector(48, 88, 95)))
        return false;
    if (Context.SweepBoxBlocked(NowPivot + NowBoom.RotateVector(FVector(330, 0, 0)), NewPivot + NewBoom.RotateVector(FVector(330, 0, 0)),
                                NewBoom, FVector(330, 61, 55)))
        return false;
    // The start uses the present length and the end the new one, so extending is swept as well as
    // lifting.
    if (Context.SweepBoxBlocked(NowPivot + NowBoom.RotateVector(FVector(Reach->BoomLength - 275, 0, 0)),
                                NewPivot + NewBoom.RotateVector(FVector(Length - 275, 0, 0)), NewBoom, FVector(250, 61, 50)))
        return false;
    const FQuat SpreaderRot = NewSpreader.GetRotation();
    if (Context.SweepBoxBlocked(NowSpreader.GetLocation() + FVector(0, 0, 45), NewSpreader.GetLocation() + FVector(0, 0, 45), SpreaderRot,
                                FVector(119, 615, 38)))
        return false;
    if (Context.SweepBoxBlocked(NowSpreader.GetLocation() + FVector(0, 0, 151), NewSpreader.GetLocation() + FVector(0, 0, 151), SpreaderRot,
                                FVector(48, 48, 82)))
        return false;
    if (Reach->Cargo)
    {
        // The same composition PoseBoomParts uses to place the cargo: the offset is relative to
        // the spreader, so it goes on the left.
        const FTransform Load = Reach->CargoOffset * NewSpreader;
        if (Context.SweepBoxBlocked(Reach->Cargo->GetActorLocation(), Load.GetLocation(), Load.GetRotation(), FVector(121.3, 609, 128.9)))
            return false;
    }
    return true;
}

bool ATalmoReach::CheckPose(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const
{
    return SweepBoomMotion(this, FTransform(Rotation, Location, FVector(1, 1, 1)), BoomAngle, BoomLength, SpreaderYaw, OutHit);
}

// Between Begin and Holds, every value and part the pose depends on is listed; one left out could
// change without the pose running again. After a change the pose usually runs twice: the first run
// moves parts, the second finds them unmoved, and later calls return early.
void ATalmoReach::PoseBoomParts()
{
    static const FName ControlLeverLiftName("ControlLever_Lift");
    UStaticMeshComponent* Lever = FindPart(ControlLeverLiftName);
    BoomMemo.Begin();
    BoomMemo.Input(BoomAngle).Input(BoomLength).Input(SpreaderYaw).Input(LiftLeverInput).Input(TiltLeverInput);
    BoomMemo.Input(Cargo).Input(CargoOffset).Input(BoomPivotLocal);
    BoomMemo.Part(GetRootComponent()).Part(Boom).Part(ExtensionBeam).Part(TelescopeCollision).Part(Spreader).Part(Lever);
    // Null without cargo, which still takes a slot in the part list.
    BoomMemo.Part(Cargo ? Cargo->GetRootComponent() : nullptr);
    for (const UStaticMeshComponent* Mesh : Hydraulics) BoomMemo.Part(Mesh);
    if (BoomMemo.Holds()) return;

    Boom->SetRelativeRotation(FRotator(BoomAngle, 0, 0));
    ExtensionBeam->SetRelativeLocation(FVector(BoomLength - RestBoomLength, 0, 0));
    TelescopeCollision->SetRelativeLocation(FVector(BoomLength - 275, 0, 0));

    const FTransform Root = GetActorTransform();
    const FTransform SpreaderWorld = ComputeSpreaderTransform(Root, BoomAngle, BoomLength, SpreaderYaw);
    Spreader->SetWorldTransform(SpreaderWorld);
    // Moved without a sweep, as SweepBoomMotion has already tested the load.
    if (Cargo) Cargo->SetActorTransform(CargoOffset * SpreaderWorld, false);

    // Read after the boom's rotation is set above, or the rod ends would trail by one pose.
    const FTransform BoomWorld = Boom->GetComponentTransform();
    for (int32 i = 0; i < Hydraulics.Num() && i < 4; ++i)
    {
        UStaticMeshComponent* Mesh = Hydraulics[i];
        if (!Mesh) continue;
        const double Y = i < 2 ? -CylinderRadiusSide : CylinderRadiusSide;
        const FVector A = Root.TransformPosition(FVector(180, Y, -25));
        const FVector B = BoomWorld.TransformPosition(FVector(400, Y, 0));
        const bool bBarrel = (i % 2) == 0;
        // Barrel and rod overlap so no gap shows: with the ends 500 cm apart, the barrel covers 0
        // to 325 cm and the rod 285 to 500.
        const FVector From = bBarrel ? A : A + (B - A) * 0.57;
        const FVector To = bBarrel ? A + (B - A) * 0.65 : B;
        const FVector Segment = To - From;
        const double Length = Segment.Size();
        const FVector Direction = Length > 0 ? Segment / Length : FVector::ZeroVector;
        const double Width = bBarrel ? 0.19 : 0.12;
        // The engine's basic cylinder is 100 cm tall along Z and centred on its origin, hence the
        // midpoint and the factor 0.01. Width 0.19 makes a barrel 19 cm thick.
        Mesh->SetWorldTransform(FTransform(FQuat::FindBetweenNormals(FVector(0, 0, 1), Direction), (From + To) * 0.5,
                                           FVector(Width, Width, Length * 0.01)));
    }
    if (Lever) Lever->SetRelativeRotation(FRotator(15.f * LiftLeverInput, 15.f * TiltLeverInput, 0));
    // Must follow the last write to a listed part, since a later one would look like an outside
    // change and force another pose.
    BoomMemo.Record();
}

// Refuses while cargo is held, telling the driver if there is one; otherwise the base class
// decides.
bool ATalmoReach::TryExit()
{
    if (Cargo)
    {
        if (Driver) Driver->ShowTimedMessage("Deposite e destrave a carga antes de sair.");
        return false;
    }
    return ATalmoTruck::TryExit();
}

void ATalmoReach::WriteControlsHelp(FString& Out) const
{
    Out.Std().assign("F: sair | E: motor | WASD: dirigir | W duplo: x2 | Espaco: freio | T/G: lanca | Y/U: alcance | Z/X: girar | Q: travas | V: camera");
}

UStaticMeshComponent* ATalmoReach::FindPart(FName Name) const
{
    // One joystick-like lever serves both hydraulic inputs.
    static const FName ControlLeverLiftName("ControlLever_Lift");
    static const FName ControlLeverTiltName("ControlLever_Tilt");
    // Both names give the same component, so PoseBoomParts tilts this one lever by both inputs.
    // These names skip ATalmoTruck's own lookup.
    if (Name == ControlLeverLiftName || Name == ControlLeverTiltName) return ATalmoForklift::FindPart(ControlLeverLiftName);
    return ATalmoTruck::FindPart(Name);
}

// ATalmoCraneElevator70: structure, button presses, the trip state machine and the carried rider.
#include "Talmorune/Machines/CraneElevator70.h"

#include "Talmorune/Player/Player.h"

#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Content/Asset.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/TextRender.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <cmath>

// Moves a cabin between two landings, BottomZ and TopZ, along a crane leg, and carries one player
// with it. A press travels from TryPressElevatorButton through PressButtonByRay to RequestLanding,
// which only records the target and starts a departure. Tick then closes the doors, drives Height
// to TargetZ and opens the doors again. Height and DoorOpen are the shared state from which
// UpdateElevatorDoors places the sliding panels. The constructor creates the components, and Build
// fills them with box instances, so Build needs the constructor's button and label arrays
// complete.
IMPLEMENT_CLASS(ATalmoCraneElevator70)

namespace
{
// Sizes in cm become scales by division by 100 throughout, which holds only while this mesh is a
// 100 cm cube.
const char* const CubePath = "/Engine/BasicShapes/Cube.Cube";

// The press ray's reach and the button box half size (the 100 cm cube with 2 units of margin), local units.
constexpr double PressReachCm = 220.0;
// The margin shrinks with the button's scale: at 0.25 across, 52 units are 13 cm, so the box
// reaches 0.5 cm past the visible edge.
constexpr double ButtonHalfBox = 52.0;

// A panel 54 cm wide, 4 cm thick and 220 cm high. Two of them side by side close an opening of
// about 110 cm.
const FVector DoorScale{0.54, 0.04, 2.2};
const FVector GateScale{0.54, 0.045, 2.2};
const FVector ButtonScale{0.25, 0.045, 0.2};
// In the cabin frame. Index 0 is the upper button and means up, index 1 means down;
// PressButtonByRay and the label texts rely on this order.
const FVector CabinButtonPlaces[2] = {FVector(83, 101, 155), FVector(83, 101, 126)};
constexpr double LandingButtonY[2] = {205, 148};

UStaticMesh* CubeMesh()
{
    // Loaded once for all elevators.
    static UStaticMesh* Cube = LoadObject<UStaticMesh>(nullptr, FString(CubePath));
    return Cube;
}

UMaterialInterface* LoadMaterial(const char* Path) { return LoadObject<UMaterialInterface>(nullptr, FString(Path)); }

// A material that failed to load leaves the component with the one it already has.
void SetMaterialIfAny(UStaticMeshComponent* C, UMaterialInterface* M)
{
    if (C && M) C->SetMaterial(0, M);
}

// A box instance of Size cm (full extent) centred at Centre, in the component's space.
void AddBox(UInstancedStaticMeshComponent* Mesh, const FVector& Centre, const FVector& Size)
{
    // A size of (220, 220, 4) becomes the scale (2.2, 2.2, 0.04).
    Mesh->AddInstance(FTransform(FQuat::Identity, Centre, Size / 100.0));
}

// Slab test of the segment A-B against the axis-aligned box of half size H centred at the origin.
bool SegmentHitsCentredBox(const FVector& A, const FVector& B, double H)
{
    const FVector D = B - A;
    // T0 to T1 is the part of the segment inside the slabs tested so far. Starting at 0 to 1 keeps
    // out boxes behind A or beyond B. With H = 52, a segment from -152 to 48 on one axis enters at
    // 100 / 200 = 0.5 and would leave at 1.02, so T1 stays 1.
    double T0 = 0.0, T1 = 1.0;
    for (int32 Axis = 0; Axis < 3; ++Axis)
    {
        const double P = A[Axis], V = D[Axis];
        // Parallel to this slab: dividing by V would blow up, so the start point alone decides. A
        // segment of zero length takes this branch on all three axes and hits only if its point
        // lies in the box.
        if (std::abs(V) < 1e-12)
        {
            if (P < -H || P > H) return false;
            continue;
        }
        double TNear = (-H - P) / V, TFar = (H - P) / V;
        // A segment running toward the negative side meets the far face first, so the two
        // parameters trade places.
        if (TNear > TFar) std::swap(TNear, TFar);
        T0 = FMath::Max(T0, TNear);
        T1 = FMath::Min(T1, TFar);
        if (T0 > T1) return false;
    }
    return true;
}

// Dereferences Player, so callers test it for null first.
bool DrivesOrSits(const ATalmoPlayer* Player) { return Player->Driving != nullptr || Player->Seat != nullptr; }
}  // namespace

// Parts under Frame stay with the crane and parts under Carriage travel with the cabin. The
// instanced components are still empty here; Build adds their boxes.
ATalmoCraneElevator70::ATalmoCraneElevator70()
{
    PrimaryActorTick.bCanEverTick = true;

    Frame = CreateDefaultSubobject<USceneComponent>(FName("CraneMountedFrame"));
    SetRootComponent(Frame);
    Carriage = CreateDefaultSubobject<USceneComponent>(FName("MovingCabin"));
    Carriage->SetupAttachment(Frame);
    Carriage->SetMobility(EComponentMobility::Movable);
    Carriage->SetRelativeLocation(FVector(0, 0, BottomZ));

    auto MakeInstanced = [this](const char* Name, USceneComponent* Parent, const char* Profile, bool bShadow) {
        UInstancedStaticMeshComponent* C = CreateDefaultSubobject<UInstancedStaticMeshComponent>(FName(Name));
        C->SetupAttachment(Parent);
        C->SetStaticMesh(CubeMesh());
        C->SetMobility(EComponentMobility::Movable);
        C->SetCollisionProfileName(FName(Profile));
        C->SetCastShadow(bShadow);
        return C;
    };
    FixedYellow = MakeInstanced("GantryBracketsRailsAndGuards", Frame, "BlockAll", true);
    FixedSteel = MakeInstanced("FixedLandingsAndGuides", Frame, "BlockAll", true);
    FixedGlass = MakeInstanced("TipCabinPanoramicGlazing", Frame, "BlockAll", false);
    FixedDark = MakeInstanced("TipCabinInterior", Frame, "BlockAll", true);
    CabinYellow = MakeInstanced("CabinYellowFrame", Carriage, "BlockAll", true);
    CabinGlass = MakeInstanced("ThreePanoramicWindows", Carriage, "BlockAll", false);
    // The only box Build puts in CabinDark is the floor slab, and Floor below fills the same
    // volume with collision, so this one needs none.
    CabinDark = MakeInstanced("CabinFloorAndInterior", Carriage, "NoCollision", true);

    Floor = CreateDefaultSubobject<UBoxComponent>(FName("CabinWalkableFloor"));
    Floor->SetupAttachment(Carriage);
    Floor->SetBoxExtent(FVector(110, 110, 2));
    // With a half height of 2, the walking surface lies at cabin z = 0. IsRiderInside measures the
    // feet against that level.
    Floor->SetRelativeLocation(FVector(0, 0, -2));
    Floor->SetCollisionProfileName(FName("BlockAll"));
    Floor->SetMobility(EComponentMobility::Movable);

    auto MakeCube = [this](const FString& Name, USceneComponent* Parent, const FVector& Scale, bool bBlock) {
        UStaticMeshComponent* C = CreateDefaultSubobject<UStaticMeshComponent>(FName(Name));
        C->SetupAttachment(Parent);
        C->SetStaticMesh(CubeMesh());
        C->SetMobility(EComponentMobility::Movable);
        C->SetCollisionProfileName(FName(bBlock ? "BlockAll" : "NoCollision"));
        C->SetRelativeScale3D(Scale);
        return C;
    };
    for (int32 i = 0; i < 2; ++i)
    {
        Doors.Add(MakeCube(FString::Printf("SlidingGlassDoor%d", i), Carriage, DoorScale, true));
        Doors[i]->SetCastShadow(false);
    }
    // Index 0 is the bottom landing and 1 the top. Gates holds the leaf on the -x side and
    // LandingRight the one on the +x side.
    for (int32 i = 0; i < 2; ++i)
    {
        Gates.Add(MakeCube(FString::Printf("LandingSafetyGate%d", i), Frame, GateScale, true));
        Gates[i]->SetCastShadow(false);
        LandingRight.Add(MakeCube(FString::Printf("LandingRightLeaf71_%d", i), Frame, GateScale, true));
        LandingRight[i]->SetCastShadow(false);
    }
    for (int32 i = 0; i < 4; ++i)
    {
        // Buttons 0 and 1 ride in the cabin, 2 and 3 stay at the bottom and top landing. They have
        // no collision because presses are tested against their transforms, not by a physics
        // trace.
        UStaticMeshComponent* Button = MakeCube(FString::Printf("ElevatorButton%d", i), i < 2 ? Carriage : Frame, ButtonScale, false);
        Buttons.Add(Button);
        UTextRenderComponent* Label = CreateDefaultSubobject<UTextRenderComponent>(FName(FString::Printf("ElevatorLabel%d", i)));
        Label->SetupAttachment(Button);
        // Without absolute scale the text would be squashed by the button's uneven scale. The
        // label's offset still is scaled: -55 units at 0.045 put it about 2.5 cm from the button's
        // centre, just clear of the face at 2.25 cm.
        Label->SetUsingAbsoluteScale(true);
        Label->SetWorldSize(3.4f);
        Label->SetHorizontalAlignment(EHTA_Center);
        Label->SetVerticalAlignment(EVRTA_TextCenter);
        Label->SetTextRenderColor(FColor::White);
        if (i < 2) Label->SetRelativeLocationAndRotation(FVector(0, -55, -12), FRotator(0, -90, 0));
        Labels.Add(Label);
    }
    Buttons[0]->SetRelativeLocation(CabinButtonPlaces[0]);
    Buttons[1]->SetRelativeLocation(CabinButtonPlaces[1]);
    UpdateElevatorDoors();
}

// May run repeatedly for one actor; Build clears the old instances first, so the boxes do not pile
// up.
void ATalmoCraneElevator70::OnConstruction(const FTransform& Transform)
{
    Super::OnConstruction(Transform);
    Build();
}

void ATalmoCraneElevator70::BeginPlay()
{
    Super::BeginPlay();
    // Set before Build, which places the carriage from Height and the panels from DoorOpen. The
    // elevator starts at the bottom with open doors.
    Height = TargetZ = BottomZ;
    DoorOpen = 1.f;
    Moving = Departing = false;
    Build();
}

FVector ATalmoCraneElevator70::CabinToWorld(FVector Point) const
{
    return Carriage->GetComponentTransform().TransformPosition(Point);
}

FVector ATalmoCraneElevator70::GetButtonLocation(int32 Index) const
{
    // A bad index or an empty slot yields the zero vector.
    if (Index < 0 || Index >= Buttons.Num() || !Buttons[Index]) return FVector::ZeroVector;
    return Buttons[Index]->GetComponentLocation();
}

FVector ATalmoCraneElevator70::FeetInCabin(const ATalmoPlayer* Player) const
{
    const UCapsuleComponent* Capsule = Player->GetCapsuleComponent();
    const double HalfHeight = Capsule ? Capsule->GetScaledCapsuleHalfHeight() : 0.0;
    // The actor's location is the capsule centre, so the half height is taken off along world z.
    // Without a capsule the location itself counts as the feet.
    const FVector Feet = Player->GetActorLocation() - FVector(0, 0, HalfHeight);
    return Carriage->GetComponentTransform().InverseTransformPosition(Feet);
}

bool ATalmoCraneElevator70::IsRiderInside(const ATalmoPlayer* Player) const
{
    if (!Player || DrivesOrSits(Player) || Player->Swimming) return false;
    const FVector P = FeetInCabin(Player);
    // Tighter than the 110 cm half width of the floor, so a player in the doorway at y = 108 does
    // not count as inside. The height limit leaves out someone on another level.
    return std::abs(P.X) < 75 && std::abs(P.Y) < 70 && std::abs(P.Z) < 22;
}

// Returns true when a button was hit, even if the request was then refused; LastPressAccepted
// holds that outcome. The search ends at the first elevator that reports a hit.
bool ATalmoCraneElevator70::TryPressElevatorButton(ATalmoPlayer* Player)
{
    if (!Player || DrivesOrSits(Player) || !Player->Camera) return false;
    FVector Start = Player->Camera->GetComponentLocation();
    FVector Direction = Player->Camera->GetForwardVector();
    // With the mouse cursor shown on the desktop, the press follows the cursor.
    if (const APlayerController* PC = Cast<APlayerController>(Player->GetController()); PC && PC->bShowMouseCursor && !Player->VRMode)
    {
        // If the deprojection fails, the camera ray set above stays in use.
        FVector MouseStart, MouseDirection;
        if (PC->DeprojectMousePositionToWorld(MouseStart, MouseDirection))
        {
            Start = MouseStart;
            Direction = MouseDirection;
        }
    }
    UWorld* World = Player->GetWorld();
    if (!World) return false;
    for (TActorIterator<ATalmoCraneElevator70> It(World); It; ++It)
        if ((*It)->PressButtonByRay(Player, Start, Direction)) return true;
    return false;
}

bool ATalmoCraneElevator70::PressButtonByRay(ATalmoPlayer* Player, FVector Start, FVector Direction)
{
    if (!Player || DrivesOrSits(Player)) return false;
    // A direction too short to normalise becomes zero, which leaves a segment of one point at
    // Start.
    Direction = Direction.SizeSquared() < 1e-8 ? FVector::ZeroVector : Direction.GetSafeNormal();
    const FVector End = Start + Direction * PressReachCm;
    for (int32 i = 0; i < Buttons.Num(); ++i)
    {
        if (!Buttons[i]) continue;
        // Both ends go into the button's local space, so its rotation and scale are accounted for
        // and the box test can stay axis-aligned.
        const FTransform& T = Buttons[i]->GetComponentTransform();
        if (!SegmentHitsCentredBox(T.InverseTransformPosition(Start), T.InverseTransformPosition(End), ButtonHalfBox)) continue;

        // Recorded before the checks, so a refused press still leaves its button index, with
        // LastPressAccepted false.
        LastPressedButton = i;
        LastPressAccepted = false;
        if (i < 2 && !IsRiderInside(Player))
        {
            Player->ShowTimedMessage("Entre completamente na cabine para usar SUBIR e DESCER.");
            return true;
        }
        // Cabin up (0) and the top call button (3) lead to the top landing; cabin down (1) and the
        // bottom call button (2) lead to the bottom one.
        const uint8 Landing = (i == 0 || i == 3) ? 1 : 0;
        LastPressAccepted = RequestLanding(Landing, Player);
        return true;
    }
    return false;
}

// Returns true when the request is accepted, including when the cabin is already there. Player may
// be null: messages, the doorway check and the rider are then skipped.
bool ATalmoCraneElevator70::RequestLanding(uint8 Landing, ATalmoPlayer* Player)
{
    // One trip at a time: a request during a trip is dropped, not queued.
    if (Moving || Departing)
    {
        if (Player) Player->ShowTimedMessage("Elevador em movimento. Aguarde o patamar.");
        return false;
    }
    const float H = Landing == 0 ? BottomZ : TopZ;
    // The same 0.3 cm tolerance lets UpdateElevatorDoors open the landing gate, so doors and gate
    // agree on what counts as aligned.
    if (std::abs(Height - H) < 0.3f)
    {
        DoorsWanted = true;
        if (Player) Player->ShowTimedMessage("Elevador alinhado: porta aberta para desembarcar.");
        return true;
    }
    if (Player)
    {
        // Standing between the cabin and the landing gate: the closing doors would shut on the user.
        const FVector P = FeetInCabin(Player);
        // Measured in the cabin frame, around the doors at y = 108 and the gate at y = 135. Feet
        // at (0, 120, 0) are refused, while a caller more than 35 cm above or below the cabin
        // floor passes.
        if (std::abs(P.X) < 105 && P.Y > 65 && P.Y < 175 && std::abs(P.Z) < 35)
        {
            Player->ShowTimedMessage("Entre completamente na cabine ou afaste-se da porta.");
            return false;
        }
    }
    TargetZ = H;
    DoorsWanted = false;
    // The cabin does not move yet: Tick closes the doors first and only then sets Moving.
    Departing = true;
    CarSpeed = 0.f;
    if (IsRiderInside(Player))
    {
        Rider = Player;
        // The offset of the actor's location, not of the feet, because Tick writes it back through
        // SetActorLocation.
        RiderOffset = Carriage->GetComponentTransform().InverseTransformPosition(Player->GetActorLocation());
        // No movement mode while carried: the rider keeps no movement base that would add the cabin's motion
        // a second time, and its velocity is zeroed.
        if (UCharacterMovementComponent* Move = Player->GetCharacterMovement())
        {
            Move->StopMovementImmediately();
            Move->SetMovementMode(MOVE_None);
        }
    }
    if (Player)
        Player->ShowTimedMessage(Landing == 1 ? "SUBINDO | Porta travada durante o percurso." : "DESCENDO | Porta travada durante o percurso.");
    return true;
}

// Runs one phase per frame: closing the doors, travelling, or opening them. A phase change takes
// effect on the next frame, as the branches exclude each other.
void ATalmoCraneElevator70::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
    // A long frame counts as at most 0.1 s, so a hitch slows the trip instead of making the cabin
    // leap.
    const float Dt = FMath::Min(DeltaSeconds, 0.1f);
    if (Departing)
    {
        DoorOpen = FMath::Max(DoorOpen - DoorRate * Dt, 0.f);
        // Travel waits for fully closed doors.
        if (DoorOpen <= 0.f)
        {
            Moving = true;
            Departing = false;
        }
    }
    else if (Moving)
    {
        // The sign gives the direction, while CarSpeed is a magnitude. As an example of the
        // braking formula, a deceleration of 50 with 100 cm left allows sqrt(2 * 50 * 100) = 100
        // cm/s.
        const float E = TargetZ - Height;
        // The speed from which the deceleration stops the cabin over the distance left.
        const float Wanted = FMath::Min(std::sqrt(2.f * Deceleration * std::abs(E)), MaxSpeed);
        // The same limit applies to speeding up and slowing down, so the start is as gradual as
        // the stop.
        const float MaxChange = Deceleration * Dt;
        CarSpeed += FMath::Clamp(Wanted - CarSpeed, -MaxChange, MaxChange);
        if (E * E >= 1e-8f)
        {
            // CarSpeed is near zero at the start and Wanted falls toward zero at the end; the
            // creep speed keeps the cabin from crawling ever more slowly to its target.
            const float StepCm = FMath::Max(CarSpeed, CreepSpeed) * Dt;
            // Clamping the remaining distance gives the step its direction and prevents overshoot:
            // with a step of 5, E = 300 moves +5 and E = -2 moves -2.
            Height += FMath::Clamp(E, -StepCm, StepCm);
        }
        else
        {
            Height = TargetZ;
        }
        // The carriage moves before the rider, since CabinToWorld reads its current transform.
        Carriage->SetRelativeLocation(FVector(0, 0, Height));
        ATalmoPlayer* Carried = Rider.Get();
        if (Carried) Carried->SetActorLocation(CabinToWorld(RiderOffset));
        // Close enough to snap: the height becomes exactly TargetZ, well within the 0.3 cm the
        // gate needs to open.
        if (std::abs(Height - TargetZ) < 0.15f)
        {
            Height = TargetZ;
            Carriage->SetRelativeLocation(FVector(0, 0, TargetZ));
            Moving = false;
            CarSpeed = 0.f;
            DoorsWanted = true;
            if (Carried)
            {
                if (UCharacterMovementComponent* Move = Carried->GetCharacterMovement())
                {
                    // Velocity and pending input are cleared before walking resumes, so keys held
                    // during the ride do not push the rider off at once.
                    Move->Velocity = FVector::ZeroVector;
                    Carried->ConsumeMovementInputVector();
                    // Walking finds the floor under the feet, the cabin's Floor, and stands on it.
                    Move->SetMovementMode(MOVE_Walking);
                }
                Carried->ShowTimedMessage("Patamar alinhado. Aguarde a porta abrir e saia pela passarela.");
            }
            // Also done when the rider no longer exists, so no later trip carries a stale one.
            Rider.Reset();
        }
    }
    else if (DoorsWanted)
    {
        DoorOpen = FMath::Min(DoorOpen + DoorRate * Dt, 1.f);
    }
    UpdateElevatorDoors();
}

void ATalmoCraneElevator70::UpdateElevatorDoors()
{
    DoorsMemo.Begin();
    // Each value the placement below depends on has to be fed in here. One left out could change
    // without the panels following, because Holds ends the call early.
    DoorsMemo.Input(DoorOpen).Input(Height).Input(BottomZ).Input(TopZ).Input(Moving);
    for (const auto* Parts : {&Doors, &Gates, &LandingRight})
        for (const USceneComponent* Part : *Parts) DoorsMemo.Part(Part);
    if (DoorsMemo.Holds()) return;

    for (int32 i = 0; i < Doors.Num() && i < 2; ++i)
    {
        const double S = i == 0 ? -1.0 : 1.0;
        // Door 0 slides toward -x, door 1 toward +x. The centre goes from 27.5 when closed to 82.5
        // when open, level with the fixed panes at 83.
        if (Doors[i]) Doors[i]->SetRelativeLocation(FVector(S * (55.0 * DoorOpen + 27.5), 108, 114));
    }
    for (int32 i = 0; i < 2; ++i)
    {
        const float H = i == 0 ? BottomZ : TopZ;
        // Only the landing where the cabin stands gets an open gate; the other stays shut. While
        // departing, Moving is still false, so the gate closes together with the cabin doors.
        const double B = (std::abs(Height - H) < 0.3f && !Moving) ? DoorOpen : 0.0;
        const double X = 55.0 * B + 27.5;
        if (i < Gates.Num() && Gates[i])
        {
            Gates[i]->SetRelativeScale3D(GateScale);
            Gates[i]->SetRelativeLocation(FVector(-X, 135, H + 114));
        }
        if (i < LandingRight.Num() && LandingRight[i]) LandingRight[i]->SetRelativeLocation(FVector(X, 135, H + 114));
    }
    DoorsMemo.Record();
}

// Tests the point against the cabin, the tip cabin, the two landings and the upper walkway in
// turn. The limits are written out here apart from the boxes in Build, so a changed floor there
// needs a matching change here.
bool ATalmoCraneElevator70::IsOnSupportedFloor(FVector Point) const
{
    // The cabin test uses the carriage's frame and so follows the cabin; the tests after it use
    // the fixed frame.
    const FVector C = Carriage->GetComponentTransform().InverseTransformPosition(Point);
    if (std::abs(C.X) < 115 && std::abs(C.Y) < 115 && std::abs(C.Z) < 130) return true;
    const FVector P = Frame->GetComponentTransform().InverseTransformPosition(Point);
    // The tip cabin's floor spans x -7130 to -6770 and y 60 to 400; each side gets 5 cm of margin.
    if (P.X >= -7135 && P.X <= -6765 && std::abs(P.Y - 230) < 175 && std::abs(P.Z - TopZ) < 130) return true;
    if (std::abs(P.X) < 120 && P.Y >= 105 && P.Y < 350 && (std::abs(P.Z - BottomZ) < 120 || std::abs(P.Z - TopZ) < 120)) return true;
    return P.X >= -6775 && P.X <= 250 && P.Y >= 173 && P.Y <= 288 && std::abs(P.Z - TopZ) < 120;
}

void ATalmoCraneElevator70::AddBeamInstance(UInstancedStaticMeshComponent* Mesh, FVector From, FVector To, float Thickness)
{
    if (!Mesh) return;
    const FVector D = To - From;
    const double Length = D.Size();
    // Equal end points would divide by zero, so they take the identity rotation and give an
    // instance of zero length.
    const FQuat R = Length > 1e-6 ? FRotationMatrix::MakeFromX(D / Length).ToQuat() : FQuat::Identity;
    Mesh->AddInstance(FTransform(R, (From + To) * 0.5, FVector(Length / 100.0, Thickness / 100.0, Thickness / 100.0)));
}

void ATalmoCraneElevator70::Build()
{
    UInstancedStaticMeshComponent* All[] = {FixedYellow, FixedSteel, FixedGlass, FixedDark, CabinYellow, CabinGlass, CabinDark};
    // Build runs on construction and again at BeginPlay; without the clearing, every box would be
    // there twice.
    for (UInstancedStaticMeshComponent* C : All) C->ClearInstances();

    UMaterialInterface* Yellow = LoadMaterial("/Game/Talmorune/Evolution/Elevator70/M_Yellow70");
    if (!Yellow) Yellow = LoadMaterial("/Game/Talmorune/Tow39/Materials/M_TOW_Amarelo_Automotivo");
    UMaterialInterface* Dark = LoadMaterial("/Game/Talmorune/Evolution/Elevator70/M_Dark70");
    UMaterialInterface* Glass = LoadMaterial("/Game/Talmorune/Evolution/Elevator70/M_Glass70");
    UMaterialInterface* Steel = LoadMaterial("/Game/Talmorune/Evolution/Elevator70/M_Steel70");
    SetMaterialIfAny(FixedYellow, Yellow);
    SetMaterialIfAny(CabinYellow, Yellow);
    SetMaterialIfAny(FixedSteel, Steel);
    SetMaterialIfAny(CabinDark, Dark);
    SetMaterialIfAny(FixedDark, Dark);
    for (UStaticMeshComponent* B : Buttons) SetMaterialIfAny(B, Dark);
    SetMaterialIfAny(CabinGlass, Glass);
    SetMaterialIfAny(FixedGlass, Glass);
    for (UStaticMeshComponent* D : Doors) SetMaterialIfAny(D, Glass);
    for (UStaticMeshComponent* G : Gates) SetMaterialIfAny(G, Glass);
    for (UStaticMeshComponent* G : LandingRight) SetMaterialIfAny(G, Glass);

    // Guide rails, the ties to the crane leg and the top cross-beam.
    for (double Y : {-65.0, 65.0}) AddBox(FixedSteel, FVector(-127, Y, TopZ / 2 + 134), FVector(12, 12, TopZ + 232));
    // Seven ties, at Z = 40 to 2560. Their far ends drift outward with height, from x = -251 at
    // the lowest to about -321 at the highest.
    for (double Z = 40; Z < 2900; Z += 420) AddBeamInstance(FixedYellow, FVector(-127, 65, Z), FVector(-250 - Z / 36.25, 140, Z), 14);
    // The rails run from z = 18 to TopZ + 250, so this beam joins them 50 cm below their upper
    // ends.
    AddBeamInstance(FixedYellow, FVector(-127, -65, TopZ + 200), FVector(-127, 65, TopZ + 200), 16);

    // The cabin, in the cabin frame.
    AddBox(CabinDark, FVector(0, 0, -2), FVector(220, 220, 4));
    AddBox(CabinYellow, FVector(0, 0, 235), FVector(226, 226, 12));
    for (double X : {-108.0, 108.0})
        for (double Y : {-108.0, 108.0}) AddBox(CabinYellow, FVector(X, Y, 115), FVector(8, 8, 230));
    for (double X : {-108.0, 108.0})
    {
        AddBox(CabinYellow, FVector(X, 0, 18), FVector(8, 216, 36));
        AddBox(CabinGlass, FVector(X, 0, 132), FVector(3, 204, 188));
        AddBox(CabinYellow, FVector(X, 0, 82), FVector(7, 212, 5));
    }
    AddBox(CabinYellow, FVector(0, -108, 18), FVector(212, 8, 36));
    AddBox(CabinGlass, FVector(0, -108, 132), FVector(204, 3, 188));
    AddBox(CabinYellow, FVector(0, -108, 82), FVector(212, 7, 5));
    // The panes cover |x| from 57.5 to 108.5 and leave an opening 115 cm wide, which the two
    // sliding doors fill.
    for (double X : {-83.0, 83.0})
    {
        AddBox(CabinGlass, FVector(X, 108, 116), FVector(51, 3, 214));
        AddBox(CabinYellow, FVector(X, 108, 16), FVector(51, 6, 26));
    }
    AddBox(CabinYellow, FVector(0, 108, 228), FVector(218, 8, 8));
    AddBox(CabinYellow, FVector(0, 108, 3), FVector(218, 8, 6));

    // The two landings: floor, side guards and the gate's frame. B is the floor's reach, D the guards' end.
    for (int32 L = 0; L < 2; ++L)
    {
        const double A = L == 0 ? BottomZ : TopZ;
        const double B = L == 0 ? 215 : 235;
        const double D = L == 0 ? 205 : 168;
        // Starts at y = 110, where the cabin floor ends, and reaches y = B. Centred 2 cm below A
        // with a thickness of 4, its top is flush with an aligned cabin floor.
        AddBox(FixedSteel, FVector(0, B / 2 + 55, A - 2), FVector(220, B - 110, 4));
        for (double X : {-108.0, 108.0})
        {
            for (double Y : {112.0, D}) AddBox(FixedYellow, FVector(X, Y, A + 55), FVector(6, 6, 110));
            // Rails run from y = 109 to D + 3, enclosing the posts at 112 and D.
            for (double Z : {A + 55, A + 110}) AddBox(FixedYellow, FVector(X, D / 2 + 56, Z), FVector(6, D - 106, 5));
            AddBox(FixedYellow, FVector(X, D / 2 + 56, A + 8), FVector(5, D - 106, 16));
            AddBox(FixedYellow, FVector(X, 135, A + 112), FVector(7, 8, 224));
        }
        for (double X : {-83.0, 83.0}) AddBox(FixedGlass, FVector(X, 135, A + 114), FVector(51, 3, 220));
        AddBox(FixedYellow, FVector(0, 135, A + 225), FVector(222, 8, 7));
    }

    // The tip cabin at the far end of the upper walkway.
    const double T = TopZ;
    AddBox(FixedSteel, FVector(-6760, 230, T - 7), FVector(20, 90, 14));
    // Its top is at T, level with the upper landing, and its edge at x = -6770 meets the sill
    // above.
    AddBox(FixedSteel, FVector(-6950, 230, T - 7), FVector(360, 340, 14));
    AddBox(FixedYellow, FVector(-6950, 230, T + 272), FVector(376, 356, 14));
    for (double X : {-7126.0, -6774.0})
        for (double Y : {64.0, 396.0}) AddBox(FixedYellow, FVector(X, Y, T + 132), FVector(8, 8, 264));
    for (double Y : {64.0, 396.0})
    {
        AddBox(FixedYellow, FVector(-6950, Y, T + 24), FVector(352, 8, 48));
        AddBox(FixedGlass, FVector(-6950, Y, T + 153), FVector(344, 3, 210));
        AddBox(FixedYellow, FVector(-6950, Y, T + 120), FVector(352, 6, 5));
    }
    AddBox(FixedYellow, FVector(-7126, 230, T + 22), FVector(8, 332, 44));
    AddBox(FixedGlass, FVector(-7126, 230, T + 151), FVector(3, 324, 214));
    for (double Y : {110.0, 350.0})
    {
        AddBox(FixedGlass, FVector(-6774, Y, T + 132), FVector(3, 90, 258));
        AddBox(FixedYellow, FVector(-6774, Y, T + 18), FVector(7, 90, 36));
    }
    // These posts frame the entrance: 6 cm thick at y = 157 and 303, they leave 140 cm clear.
    for (double Y : {157.0, 303.0}) AddBox(FixedYellow, FVector(-6774, Y, T + 132), FVector(8, 6, 264));
    AddBox(FixedYellow, FVector(-6774, 230, T + 257), FVector(8, 148, 10));
    // Stringers fall 57 cm over 360 cm toward -x.
    const FQuat StringerTilt = FRotationMatrix::MakeFromX(FVector(-360, 0, -57).GetSafeNormal()).ToQuat();
    // The length scale 3.645 matches the slope: sqrt(360² + 57²) is about 364.5 cm.
    for (double Y : {50.0, 350.0})
        FixedSteel->AddInstance(FTransform(StringerTilt, FVector(-6920, Y, T - 36.5), FVector(3.645, 0.14, 0.14)));
    // This box and the ones below form a seat: pedestal, cushion, backrest on the +x side and two
    // armrests, so it faces -x.
    AddBox(FixedDark, FVector(-6925, 230, T + 23), FVector(18, 18, 44));
    AddBox(FixedDark, FVector(-6925, 230, T + 50), FVector(48, 50, 10));
    AddBox(FixedDark, FVector(-6899, 230, T + 82), FVector(8, 50, 56));
    for (double Y : {201.0, 259.0}) AddBox(FixedDark, FVector(-6925, Y, T + 68), FVector(36, 5, 5));

    // Floor stripes in front of the bottom landing.
    for (int32 K = 0; K < 5; ++K) AddBox(FixedYellow, FVector(0, 223 + 24 * K, 0.5), FVector(130, 8, 1));

    // Buttons and labels: two in the cabin, a call button with its back plate at each landing.
    for (int32 i = 0; i < 2; ++i)
    {
        Buttons[i]->SetRelativeLocation(CabinButtonPlaces[i]);
        Labels[i]->SetText(i == 0 ? "SUBIR" : "DESCER");
    }
    for (int32 i = 2; i < 4; ++i)
    {
        const double Landing = i == 2 ? BottomZ : TopZ;
        const double V = LandingButtonY[i - 2];
        // The button stands about 3 cm proud of the back plate on the +y side, and its label is
        // turned to face the same way.
        Buttons[i]->SetRelativeLocation(FVector(88, V, Landing + 125));
        Labels[i]->SetText("CHAMAR");
        Labels[i]->SetRelativeLocationAndRotation(FVector(0, 55, -12), FRotator(0, 90, 0));
        AddBox(FixedYellow, FVector(88, V - 5, Landing + 125), FVector(34, 8, 30));
    }

    // Keeps the cabin between the landings whatever Height held before; a value already in range
    // is unchanged.
    Height = FMath::Clamp(Height, BottomZ, TopZ);
    Carriage->SetRelativeLocation(FVector(0, 0, Height));
    UpdateElevatorDoors();
}

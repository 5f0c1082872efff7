// ATalmoSTS73: construction of the gantry, trolley, ropes, spreader and cab console; the console layout.
#include "Talmorune/Machines/STS73.h"

#include "Talmorune/Machines/Container.h"
#include "Talmorune/Machines/CraneElevator70.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Truck.h"

#include "Engine/Audio/AudioComponent.h"
#include "Engine/Content/Asset.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/PointLightComponent.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/Render/TextRender.h"
#include "Engine/World/StaticMeshComponent.h"

#include <cmath>

// Creates the crane's components in the constructor and gives them their layout in BuildConsole,
// which runs again on construction and at BeginPlay. Buttons and Labels are indexed by command
// code, while the panel is laid out by slot, with PanelButtonCodes translating slot to code.
// Locations are relative to the inherited Collision component, except for parts hung on the
// spreader head or a joystick pivot. BeginPlay then adds what depends on the level, first the
// walkway derived from the linked elevator and last the monitor feeds.
IMPLEMENT_CLASS(ATalmoSTS73)

const char* const ATalmoSTS73::CraneCommandNames[20] = {
    "LIGAR / DESLIGAR", "PARAR", "VELOCIDADE FINA", "CAMERA", "< TRILHO ESQUERDA", "TRILHO DIREITA >",
    "PLATAFORMA FRENTE", "PLATAFORMA TRAS", "SUBIR PLATAFORMA", "DESCER PLATAFORMA", "PRENDER / SOLTAR",
    "SOLTAR CARGA", "RECOLHER VAZIO", "IR AO NAVIO", "OUTRO CAMINHAO", "IR AO CAMINHAO", "GIRO ESQUERDA",
    "GIRO DIREITA", "ALINHAR CANTOS", "AMPLIAR CAMERA"};
// Indexed by panel slot and parallel to PanelLabelTexts, so the two must be reordered together:
// slot 2 holds code 4, the left rail command, and the last slot holds code 3, the camera.
const int32 ATalmoSTS73::PanelButtonCodes[10] = {0, 1, 4, 5, 6, 7, 8, 9, 10, 3};
// Shares no code with the panel list. Codes 11 and 19 appear in neither.
const int32 ATalmoSTS73::SettingsMenuCommands[8] = {2, 12, 13, 14, 15, 16, 17, 18};

namespace
{
const char* const CubePath = "/Engine/BasicShapes/Cube.Cube";
const char* const CylinderPath = "/Engine/BasicShapes/Cylinder.Cylinder";
const char* const SpherePath = "/Engine/BasicShapes/Sphere.Sphere";

// The console labels of the visible buttons, in panel order, broken over two lines to fit the button.
const char* const PanelLabelTexts[10] = {
    "LIGAR /\nDESLIGAR", "PARAR", "< TRILHO\nESQUERDA", "TRILHO\nDIREITA >", "PLATAFORMA\nFRENTE",
    "PLATAFORMA\nTRAS", "SUBIR\nPLATAFORMA", "DESCER\nPLATAFORMA", "PRENDER /\nSOLTAR", "CAMERA"};

// The button panel is tilted 45 degrees about the crane's X axis, facing the operator (+Y, up).
const FVector PanelCentre{300, -5852, 3197};
// Unit length, so multiplying it by a number moves a part that many centimetres out of the panel,
// or into it when negative.
const FVector PanelNormal{0, 0.70710678, 0.70710678};
constexpr double Sin45 = 0.70710678;

bool IsPanelCode(int32 Code)
{
    for (int32 C : ATalmoSTS73::PanelButtonCodes)
        if (C == Code) return true;
    return false;
}

UStaticMesh* LoadMesh(const char* Path) { return LoadObject<UStaticMesh>(nullptr, FString(Path)); }
UMaterialInterface* LoadMaterial(const char* Path) { return LoadObject<UMaterialInterface>(nullptr, FString(Path)); }

// Creates a default subobject, so it belongs in the constructor, and Name must be unique within
// Owner; the loops there number their names for that reason.
UStaticMeshComponent* MakeMeshOn(AActor* Owner, const FString& Name, USceneComponent* Parent, const char* MeshPath)
{
    UStaticMeshComponent* C = Owner->CreateDefaultSubobject<UStaticMeshComponent>(FName(Name));
    C->SetupAttachment(Parent);
    C->SetStaticMesh(LoadMesh(MeshPath));
    C->SetMobility(EComponentMobility::Movable);
    C->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    return C;
}

// With both automatic triggers off, a capture component renders when code asks it to, which lets
// the feeds run slower than the frame rate.
void SetupCapture(USceneCaptureComponent2D* Capture)
{
    Capture->bCaptureEveryFrame = false;
    Capture->bCaptureOnMovement = false;
    Capture->bAlwaysPersistRenderingState = true;
    Capture->CaptureSource = SCS_FinalColorLDR;
    Capture->bAutoCalculateOrthoPlanes = true;
    // The blur amount takes effect only with its override flag set.
    Capture->PostProcessSettings.bOverride_MotionBlurAmount = true;
    Capture->PostProcessSettings.MotionBlurAmount = 0.f;
}
}  // namespace

UStaticMeshComponent* ATalmoSTS73::MakeCubePart(const char* Name, USceneComponent* Parent)
{
    return MakeMeshOn(this, FString(Name), Parent, CubePath);
}

// Starts without instances; the layout functions add them. The engine cube is 100 cm wide, so an
// instance scale reads as a size in metres.
UInstancedStaticMeshComponent* ATalmoSTS73::MakeInstancedPart(const char* Name, USceneComponent* Parent, bool bBlock)
{
    UInstancedStaticMeshComponent* C = CreateDefaultSubobject<UInstancedStaticMeshComponent>(FName(Name));
    C->SetupAttachment(Parent);
    C->SetStaticMesh(LoadMesh(CubePath));
    C->SetMobility(EComponentMobility::Movable);
    C->SetCollisionProfileName(FName(bBlock ? "BlockAll" : "NoCollision"));
    return C;
}

// Components created later attach to earlier ones, so Collision, Head and the pivots come before
// their children. The layout call stays last because it indexes the arrays filled here.
ATalmoSTS73::ATalmoSTS73()
{
    PrimaryActorTick.bCanEverTick = true;

    // The crane keeps the vehicle base's driver, ignition and inputs but none of the forklift's body.
    Collision->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    // The box is shrunk instead of dropped because the crane's parts attach to it.
    Collision->SetBoxExtent(FVector(1, 1, 1));
    for (UStaticMeshComponent* Part : Parts)
    {
        Part->SetStaticMesh(nullptr);
        Part->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    }
    TineLeft->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    TineRight->SetCollisionEnabled(ECollisionEnabled::NoCollision);

    CabinFill76 = CreateDefaultSubobject<UPointLightComponent>(FName("OperatorTaskLight76"));
    CabinFill76->SetupAttachment(Collision);
    CabinFill76->SetMobility(EComponentMobility::Movable);
    CabinFill76->SetRelativeLocation(FVector(300, -5780, 3320));
    CabinFill76->IntensityUnits = ELightUnits::Lumens;
    CabinFill76->SetIntensity(4500.f);
    // Enough to reach the console from the lamp: the button panel's centre is about 143 cm away
    // and the monitors about 206 cm.
    CabinFill76->SetAttenuationRadius(250.f);
    CabinFill76->SetCastShadows(false);
    CabinFill76->SetLightColor(FLinearColor(0.92f, 0.96f, 1.0f), true);

    // Begins as a collision-free cube like the other parts; the next two lines give it the gantry
    // mesh and make it block.
    FrameMesh = MakeCubePart("SeparatedFirstGantry", Collision);
    FrameMesh->SetStaticMesh(LoadMesh("/Game/Talmorune/Evolution/STS73/SM_STSFrame73"));
    FrameMesh->SetCollisionProfileName(FName("BlockAll"));
    FrameMesh->SetRelativeScale3D(FVector(1.25, 1, 1));

    Fixtures = MakeInstancedPart("OperatorConsoles", Collision, true);
    Trolley = MakeInstancedPart("TrolleyFrame", Collision, false);
    Ropes = MakeInstancedPart("FourHoistRopes", Collision, false);
    UpperWalkway = MakeInstancedPart("UpperWalkway", Collision, true);

    // A bare node without a mesh. Steel, locks, markers and the alignment camera hang on it, so
    // moving or turning it carries them together.
    Head = CreateDefaultSubobject<USceneComponent>(FName("SpreaderHead"));
    Head->SetupAttachment(Collision);
    HeadSteel = MakeInstancedPart("SpreaderStructure", Head, false);

    for (int32 l = 0; l < 4; ++l)
    {
        UStaticMeshComponent* Lock = MakeMeshOn(this, FString::Printf("Twistlock%d", l), Head, CubePath);
        Lock->SetRelativeScale3D(FVector(0.12, 0.07, 0.09));
        Locks.Add(Lock);
    }

    struct FDetail
    {
        const char* Mesh;
        FVector Location, Scale;
    };
    // Six pieces for one stick, in centimetres from the pivot. BuildConsole finds a piece again by
    // its index modulo 6, so their order and number must match the switch there. It also replaces
    // the placement of the last three.
    const FDetail Details[6] = {
        {CylinderPath, {0, 0, 0}, {0.15, 0.15, 0.04}},    {CylinderPath, {0, 0, 7}, {0.026, 0.026, 0.12}},
        {SpherePath, {0, 0, 12}, {0.055, 0.055, 0.045}},  {SpherePath, {0, 0, 28}, {0.055, 0.055, 0.035}},
        {SpherePath, {-1.1, 0, 29.4}, {0.014, 0.014, 0.008}}, {SpherePath, {1.1, 0, 29.4}, {0.014, 0.014, 0.008}}};
    for (int32 i = 0; i < 2; ++i)
    {
        // The pivot sits at the foot of the stick and carries shaft and details, so tilting the
        // pivot tilts them as one piece.
        USceneComponent* Pivot = CreateDefaultSubobject<USceneComponent>(FName(*FString::Printf("JoystickPivot%d", i)));
        Pivot->SetupAttachment(Collision);
        StickPivots.Add(Pivot);
        UStaticMeshComponent* Stick = MakeMeshOn(this, FString::Printf("Joystick%d", i), Pivot, CylinderPath);
        // The shaft is 16 cm long and centred at 20, so it spans 12 to 28 cm, where the two
        // spheres of the table sit.
        Stick->SetRelativeLocation(FVector(0, 0, 20));
        Stick->SetRelativeScale3D(FVector(0.052, 0.052, 0.16));
        Sticks.Add(Stick);
        for (int32 k = 0; k < 6; ++k)
        {
            UStaticMeshComponent* D = MakeCubePart(*FString::Printf("RoundJoystick%dDetail%d", i, k), Pivot);
            D->SetStaticMesh(LoadMesh(Details[k].Mesh));
            D->SetRelativeLocation(Details[k].Location);
            D->SetRelativeScale3D(Details[k].Scale);
            RoundStickDetails.Add(D);
        }
        UStaticMeshComponent* Screen = MakeMeshOn(this, FString::Printf("Monitor%d", i), Collision, CubePath);
        // A first placement; BuildConsole moves and turns the monitors before the constructor
        // ends.
        Screen->SetRelativeLocationAndRotation(FVector(i == 0 ? 250 : 350, -5953, 3265.5), FRotator::ZeroRotator);
        Screen->SetRelativeScale3D(FVector(0.91, 0.025, 0.6));
        Screens.Add(Screen);
    }

    // One button and label for each command, including those not on the panel, so that a command
    // code can index the arrays directly.
    for (int32 j = 0; j < 20; ++j)
    {
        Buttons.Add(MakeMeshOn(this, FString::Printf("ControlButton%d", j), Collision, CubePath));
        UTextRenderComponent* Label = CreateDefaultSubobject<UTextRenderComponent>(FName(*FString::Printf("ControlLabel%d", j)));
        Label->SetupAttachment(Collision);
        Label->SetRelativeRotation(FRotator(0, 90, 0));
        Label->SetHorizontalAlignment(EHTA_Center);
        Label->SetVerticalAlignment(EVRTA_TextCenter);
        Label->SetTextRenderColor(FColor(255, 255, 255, 255));
        Label->SetWorldSize(1.55f);
        Label->SetText(FString(CraneCommandNames[j]));
        Labels.Add(Label);
    }

    for (int32 j = 0; j < 4; ++j)
    {
        UStaticMeshComponent* Marker = MakeMeshOn(this, FString::Printf("CameraLockMarker%d", j), Head, SpherePath);
        Marker->SetRelativeScale3D(FVector(0.06, 0.06, 0.06));
        Marker->SetRelativeLocation(FVector(j % 2 ? 298 : -298, j >= 2 ? 110 : -110, 1));
        Marker->SetVisibleInSceneCaptureOnly(true);
        Markers.Add(Marker);
    }

    Camera = CreateDefaultSubobject<USceneCaptureComponent2D>(FName("SpreaderLiveCamera"));
    Camera->SetupAttachment(Collision);
    AlignmentCamera75 = CreateDefaultSubobject<USceneCaptureComponent2D>(FName("FourCornerAlignmentCamera75"));
    AlignmentCamera75->SetupAttachment(Head);
    AlignmentCamera75->SetRelativeLocation(FVector(0, 0, 125));
    AlignmentCamera75->ProjectionType = ECameraProjectionMode::Orthographic;
    // An orthographic view has no perspective, so height does not shift a corner's place in the
    // picture. With the 610 cm frame lying across the image, 840 cm leaves 115 cm on either side.
    AlignmentCamera75->OrthoWidth = 840.f;
    SetupCapture(Camera);
    SetupCapture(AlignmentCamera75);

    BuildConsole();
}

void ATalmoSTS73::OnConstruction(const FTransform& /*Transform*/) { BuildConsole(); }

// Must give the same result however often it runs, so placements are absolute values and the
// instanced parts are emptied before being filled. Trolley and Ropes receive no instances in this
// function itself; the pose step at the end deals with them.
void ATalmoSTS73::BuildConsole()
{
    UMaterialInterface* Dark = LoadMaterial("/Game/Talmorune/Evolution/Elevator70/M_Dark70");
    UMaterialInterface* Steel = LoadMaterial("/Game/Talmorune/Evolution/Elevator70/M_Steel70");
    UMaterialInterface* Yellow = LoadMaterial("/Game/Talmorune/Evolution/Elevator70/M_Yellow70");
    UMaterialInterface* Red = LoadMaterial("/Game/Talmorune/Evolution/STS73/M_Red73");
    UMaterialInterface* Blue = LoadMaterial("/Game/Talmorune/Evolution/STS73/M_Blue73");

    for (UStaticMeshComponent* Marker : Markers)
    {
        Marker->SetMaterial(0, Blue);
        const FVector L = Marker->GetRelativeLocation();
        // The beams' top is at 27 cm (centre 17, height 20). A 6 cm marker centred at 31 clears it
        // by 1 cm, so the steel does not hide it from the camera above.
        Marker->SetRelativeLocation(FVector(L.X, L.Y, 31));
    }
    // Only a monitor material that loads replaces the screens' own.
    if (UMaterialInterface* MonitorMat = LoadMaterial("/Game/Talmorune/Evolution/STS73/M_STSMonitor73"))
        for (UStaticMeshComponent* Screen : Screens) Screen->SetMaterial(0, MonitorMat);

    Fixtures->ClearInstances();
    HeadSteel->ClearInstances();
    Trolley->ClearInstances();
    Ropes->ClearInstances();
    Fixtures->SetMaterial(0, Dark);
    Trolley->SetMaterial(0, Steel);
    Ropes->SetMaterial(0, Steel);
    HeadSteel->SetMaterial(0, Yellow);

    const auto AddFixture = [this](const FQuat& Rotation, const FVector& Location, const FVector& Scale) {
        Fixtures->AddInstance(FTransform(Rotation, Location, Scale));
    };
    for (double X : {264.0, 336.0})
    {
        AddFixture(FQuat::Identity, FVector(X, -5820, 3196.5), FVector(0.12, 0.46, 0.38));
        // The slab's top comes to 3224.5, just below the joystick pivots at 3225.
        AddFixture(FQuat::Identity, FVector(X, -5820, 3220.5), FVector(0.14, 0.5, 0.08));
    }
    for (int32 j = 0; j < 2; ++j)
    {
        const double X = j == 0 ? 200 : 400;
        const FRotator Rot(0, j == 0 ? -22 : 22, 0);
        // The direction the monitor faces. Yaw -22 turns +Y into about (0.37, 0.93, 0), so the
        // monitor at X 200 looks inward to the seat's side at X 300, and the other one mirrors it.
        const FVector N = Rot.RotateVector(FVector(0, 1, 0));
        Screens[j]->SetRelativeLocationAndRotation(FVector(X, -5950, 3260), Rot);
        Screens[j]->SetRelativeScale3D(FVector(0.76, 0.025, 0.5));
        // The bezel is 8 cm thick and set 5 cm back, so its front lies 1 cm behind the screen's
        // centre plane and the screen stands proud of it. Its larger size leaves a 4 cm border all
        // round.
        AddFixture(Rot.Quaternion(), FVector(X, -5950, 3260) - 5 * N, FVector(0.84, 0.08, 0.58));
        AddFixture(Rot.Quaternion(), FVector(X, -5950, 3203) - 9 * N, FVector(0.06, 0.08, 0.9));
    }
    // Tilted 45 degrees about X so that the panel's local Y is the normal PanelNormal (toward the operator's eye)
    // and its local Z runs up the panel, away from the seat: the buttons' faces and the labels then face the eye.
    const FQuat PanelRot = FRotator(0, 0, -45).Quaternion();
    // Set back 5 cm with a thickness of 12, the slab's front ends 1 cm in front of the panel
    // plane, and the 5 cm thick buttons reach 2.5 cm.
    AddFixture(PanelRot, PanelCentre - 5 * PanelNormal, FVector(0.98, 0.12, 0.7));

    // Hides the codes without a panel slot and gives each button a parking place and its full
    // name. It must run before the slot loop, which overwrites place and text for the ten shown.
    for (int32 Code = 0; Code < Buttons.Num(); ++Code)
    {
        const bool bShown = IsPanelCode(Code);
        Buttons[Code]->SetHiddenInGame(!bShown);
        Buttons[Code]->SetVisibility(bShown);
        Labels[Code]->SetHiddenInGame(!bShown);
        Labels[Code]->SetVisibility(bShown);
        Labels[Code]->SetWorldSize(3.8f);
        Labels[Code]->SetText(FString(CraneCommandNames[Code]));
        Buttons[Code]->SetRelativeLocation(FVector(300, -5910, 3150));
    }
    // Text faces its local +X. The right-hand turn applies first and brings that to +Y, which the
    // panel's tilt then carries onto the normal.
    const FQuat LabelRot = PanelRot * FRotator(0, 90, 0).Quaternion();
    for (int32 j = 0; j < 10; ++j)
    {
        const int32 Code = PanelButtonCodes[j];
        const double H = j % 2 ? 16 : -16;
        // Integer division makes two slots share a row, even ones left and odd ones right. Rows
        // run from R = 26 down to -26 in steps of 13; slot 5 is row 2, so R = 0 and H = 16.
        const double R = 26 - 13 * (j / 2);
        // R is measured along the panel's slope, which goes toward -Y and up in equal parts: slot
        // 0 with R = 26 lands at Y -5870.4, Z 3215.4.
        const FVector Location(PanelCentre.X + H, PanelCentre.Y - Sin45 * R, PanelCentre.Z + Sin45 * R);
        Buttons[Code]->SetRelativeLocationAndRotation(Location, PanelRot);
        // Buttons of 30 by 11.5 cm on a pitch of 32 by 13 leave gaps of 2 and 1.5 cm; larger ones
        // would soon touch.
        Buttons[Code]->SetRelativeScale3D(FVector(0.3, 0.05, 0.115));
        Buttons[Code]->SetMaterial(0, Code == 1 ? Red : Dark);
        // The button's face is 2.5 cm out, so 2.8 puts the text 0.3 cm in front of it and keeps it
        // from sinking into the face.
        Labels[Code]->SetRelativeLocationAndRotation(Location + 2.8 * PanelNormal, LabelRot);
        Labels[Code]->SetText(FString(PanelLabelTexts[j]));
    }

    for (int32 i = 0; i < StickPivots.Num(); ++i)
    {
        StickPivots[i]->SetRelativeLocation(FVector(i == 0 ? 266 : 334, -5835, 3225));
        Sticks[i]->SetMaterial(0, Steel);
        Sticks[i]->SetStaticMesh(LoadMesh(CylinderPath));
        Sticks[i]->SetRelativeScale3D(FVector(0.052, 0.052, 0.16));
        Sticks[i]->SetRelativeLocation(FVector(0, 0, 20));
    }
    for (int32 d = 0; d < RoundStickDetails.Num(); ++d)
    {
        UStaticMeshComponent* D = RoundStickDetails[d];
        // The list holds stick 0's six pieces, then stick 1's, so index 9 is piece 3 of stick 1.
        switch (d % 6)
        {
        case 0: D->SetMaterial(0, Dark); break;
        case 1: D->SetMaterial(0, Steel); break;
        case 2: D->SetMaterial(0, Dark); break;
        // This piece was created as a sphere and becomes a flat cylinder, the cap of the stick.
        // Its top is at 31.25 cm, and the red and yellow pieces at 31.8 rest just above it.
        case 3:
            D->SetMaterial(0, Dark);
            D->SetStaticMesh(LoadMesh(CylinderPath));
            D->SetRelativeLocation(FVector(0, 0, 29.5));
            D->SetRelativeScale3D(FVector(0.088, 0.096, 0.035));
            break;
        case 4:
            D->SetMaterial(0, Red);
            D->SetRelativeLocation(FVector(-2, 0, 31.8));
            D->SetRelativeScale3D(FVector(0.018, 0.018, 0.009));
            break;
        default:
            D->SetMaterial(0, Yellow);
            D->SetRelativeLocation(FVector(2, 0, 31.8));
            D->SetRelativeScale3D(FVector(0.018, 0.018, 0.009));
            break;
        }
    }

    // Two long beams, then two cross beams. Their centrelines meet at x of 298 and y of 110 either
    // side, directly over the twistlocks.
    HeadSteel->AddInstance(FTransform(FQuat::Identity, FVector(0, -110, 17), FVector(6.1, 0.18, 0.2)));
    HeadSteel->AddInstance(FTransform(FQuat::Identity, FVector(0, 110, 17), FVector(6.1, 0.18, 0.2)));
    HeadSteel->AddInstance(FTransform(FQuat::Identity, FVector(-298, 0, 17), FVector(0.26, 2.38, 0.2)));
    HeadSteel->AddInstance(FTransform(FQuat::Identity, FVector(298, 0, 17), FVector(0.26, 2.38, 0.2)));

    for (int32 l = 0; l < Locks.Num(); ++l)
    {
        // Bit 0 of the index picks the X side and bit 1 the Y side, as for the markers. The reach
        // stacker's LockOffsets run the other way: index 1 is (+x, -y) here but (-x, +y) there.
        Locks[l]->SetRelativeLocation(FVector(l % 2 ? 298 : -298, l >= 2 ? 110 : -110, -3));
        Locks[l]->SetMaterial(0, Steel);
    }

    // Has to come last: it sets poses from the crane's state, and the rest positions written above
    // would otherwise overwrite them.
    ApplySpreaderPose();
}

void ATalmoSTS73::BeginPlay()
{
    // Calls AActor directly, so any BeginPlay of the vehicle classes between is bypassed; start-up
    // work the crane needs from them has to be done here.
    AActor::BeginPlay();
    if (EngineAudio) EngineAudio->Stop();
    Ignition = ETalmoIgnition::Off;
    BuildConsole();
    for (UStaticMeshComponent* Screen : Screens)
    {
        // These flags are reset one by one because any of them could keep the monitors out of the
        // operator's view.
        Screen->SetVisibleInSceneCaptureOnly(false);
        Screen->SetOnlyOwnerSee(false);
        Screen->SetOwnerNoSee(false);
        Screen->SetHiddenInGame(false);
        Screen->SetVisibility(true, true);
        Screen->SetCastShadow(false);
    }
    // The elevator keeps its place in the level and from now on travels with the gantry. The
    // walkway is computed once from their relative pose, so that pose must not change afterwards.
    if (Elevator) Elevator->AttachToActor(this, FAttachmentTransformRules::KeepWorldTransform);
    BuildUpperWalkway();
    // Follows BuildConsole, which puts the monitor material back into slot 0 of the screens
    // whenever it runs.
    CreateMonitorFeeds();
}

// Clears before checking the elevator, so a missing one, or an actor of another class, leaves no
// old walkway behind.
void ATalmoSTS73::BuildUpperWalkway()
{
    UpperWalkway->ClearInstances();
    const ATalmoCraneElevator70* Lift = Cast<ATalmoCraneElevator70>(Elevator);
    if (!Lift) return;
    // Instances are given in the elevator's frame: x along the boom (negative toward the cab), y out through
    // the landing door, z up. The deck runs from past the top landing to the cab's door at the landing's height.
    const FTransform Frame = Lift->GetActorTransform().GetRelativeTransform(GetActorTransform());
    // Scale is forced to 1, so the sizes below stay in centimetres even if the elevator actor is
    // scaled.
    UpperWalkway->SetRelativeTransform(FTransform(Frame.GetRotation(), Frame.GetTranslation(), FVector(1, 1, 1)));
    UpperWalkway->SetMaterial(0, LoadMaterial("/Game/Talmorune/Evolution/Elevator70/M_Steel70"));
    const double Top = Lift->TopZ;
    // Turns a box given by its limits into a centre and a cube scale; each pair must be in
    // ascending order. The deck's X from -6775 to 250 gives centre -3262.5 and scale 70.25.
    const auto Add = [this](double X0, double X1, double Y0, double Y1, double Z0, double Z1) {
        UpperWalkway->AddInstance(FTransform(FQuat::Identity, FVector((X0 + X1) / 2, (Y0 + Y1) / 2, (Z0 + Z1) / 2),
                                             FVector((X1 - X0) / 100, (Y1 - Y0) / 100, (Z1 - Z0) / 100)));
    };
    constexpr double CabDoorX = -6775, EndX = 250, InnerY = 173, OuterY = 288;
    // The deck hangs 14 cm below Top, so its walking surface is flush with the landing.
    Add(CabDoorX, EndX, InnerY, OuterY, Top - 14, Top);
    // Rails: top, mid and toe board on the outer edge, the end and the inner edge; the inner edge stays open
    // where the top landing meets the walkway (landing x -110..110).
    const auto Rails = [&](double X0, double X1, double Y0, double Y1) {
        Add(X0, X1, Y0, Y1, Top + 105, Top + 110);
        Add(X0, X1, Y0, Y1, Top + 53, Top + 57);
        Add(X0, X1, Y0, Y1, Top, Top + 16);
    };
    // Runs 4 cm past EndX to close the corner with the end rail.
    Rails(CabDoorX + 10, EndX + 4, OuterY, OuterY + 4);
    Rails(EndX, EndX + 4, InnerY - 4, OuterY);
    // The inner rail stops 2 cm short of the landing on each side, leaving an opening 224 cm wide.
    Rails(CabDoorX + 10, -112, InnerY - 4, InnerY);
    Rails(112, EndX, InnerY - 4, InnerY);
    // The body was made from the instances at registration; these came later.
    UpperWalkway->RecreatePhysicsState();
}

void ATalmoSTS73::SetCraneMessage(const FString& Text)
{
    Message = Text;
    if (Driver) Driver->ShowTimedMessage(Text);
}

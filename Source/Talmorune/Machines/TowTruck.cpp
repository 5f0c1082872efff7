// ATalmoTowTruck: components, begin-play set-up, the cab panel and its click rules, the status text, the work
// camera and the vehicle-interface overrides.
#include "Talmorune/Machines/TowTruck.h"

#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"

#include "Engine/Content/Asset.h"
#include "Engine/Content/ContentJson.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Platform/Paths.h"
#include "Engine/Render/HUD.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/Render/TextRender.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <cstdio>
#include <cstring>

// Builds a tow truck with a tilting, sliding bed and turns clicks on its cab panel into tow
// actions. The constructor creates the components, and BeginPlay gives them meshes, spawns the
// doors, tags towable cars and puts the panel in its final place. A click travels from
// ClickPanelByRay through OnPanelClick and RunPanelClick to DoTowAction, and the last click, the
// active action and the pause flag carry over between clicks. The panel status is formatted from a
// small set of facts, which the camera box on the HUD shows too. CheckPose tells whether the truck
// and its load can move to a given pose.
IMPLEMENT_CLASS(ATalmoTowTruck)

namespace
{
constexpr float RideHeight = 175.f;
// Moves the model 175 cm below the actor's origin, the same amount as RideHeight. A height in the
// model frame is therefore 175 more than in the actor frame.
const FVector ModelRootOffset(0, 0, -175);
const FVector PanelPivot(254, 23, 184);
const FRotator PanelRotation(-18, 62, 0);
const FVector StatusHome(251, 23, 155);
// Half sizes, so a button is 4 cm deep, 17.2 cm wide and 6 cm high.
const FVector ButtonExtent(2, 8.6, 3);
constexpr float CaptionWorldSize = 1.6f;
// The caption stands just off the face the driver looks at (the button's -x side) and reads toward him.
const FVector CaptionOffset(-ButtonExtent.X - 0.15, 0, 0);
// Button i is cast directly to ETalmoTowAction and takes the caption stored under key i, so this
// order has to follow the enum. The same strings are the keys accepted in the captions JSON.
const char* const TowActionKeys[12] = {"PTO", "SlideOut", "SlideIn", "TiltUp", "TiltDown", "Cable",
                                       "Hook", "Pull", "Lower", "Straps", "Travel", "Stop"};
constexpr double DoubleClickSeconds = 0.3;
constexpr double PanelRayCm = 135.0;

// Home of panel button i in the body frame: four rows of three.
FVector ButtonHome(int32 i)
{
    // Button 5 is column 2 of row 1, which gives Y 3 and Z 186.5. Columns run toward -Y and rows
    // run downward.
    const int32 Column = i % 3, Row = i / 3;
    return FVector(252, 43 - 20 * Column, 195 - 8.5 * Row);
}

UStaticMesh* LoadTowPart(const char* Part)
{
    return LoadObject<UStaticMesh>(nullptr, FString::Printf("/Game/Talmorune/Tow39/Geometry/SM_Tow39_%s", Part));
}

// Creates default subobjects, so it may be called from the constructor only, and each name must be
// unique within the truck.
UStaticMeshComponent* MakeMesh(ATalmoTowTruck* Truck, const char* Name, USceneComponent* Parent, const FVector& At)
{
    UStaticMeshComponent* M = Truck->CreateDefaultSubobject<UStaticMeshComponent>(FName(Name));
    M->SetupAttachment(Parent);
    M->SetRelativeLocation(At);
    M->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    return M;
}

UBoxComponent* MakeBlock(ATalmoTowTruck* Truck, const char* Name, USceneComponent* Parent, const FVector& At, const FVector& Extent)
{
    UBoxComponent* B = Truck->CreateDefaultSubobject<UBoxComponent>(FName(Name));
    B->SetupAttachment(Parent);
    B->SetRelativeLocation(At);
    B->SetBoxExtent(Extent, false);
    B->SetCollisionProfileName(FName("BlockAll"));
    return B;
}

// Segment Start..End against the box |p| <= Extent on every axis (slab test).
bool SegmentHitsBox(const FVector& Start, const FVector& End, const FVector& Extent)
{
    // Enter and Leave are fractions of the segment, narrowed axis by axis to the part inside the
    // box. From -10 to 10 against an extent of 2, the segment is inside from 0.4 to 0.6.
    double Enter = 0.0, Leave = 1.0;
    const FVector D = End - Start;
    for (int32 Axis = 0; Axis < 3; ++Axis)
    {
        const double S = Start[Axis], Delta = D[Axis], E = Extent[Axis];
        // The segment runs parallel to these two faces, so dividing would fail. It can hit only if
        // it already starts between them.
        if (FMath::Abs(Delta) < 1e-12)
        {
            if (S < -E || S > E) return false;
            continue;
        }
        double T0 = (-E - S) / Delta, T1 = (E - S) / Delta;
        // A negative direction meets the far face first, so the two fractions change places.
        if (T0 > T1) std::swap(T0, T1);
        Enter = FMath::Max(Enter, T0);
        Leave = FMath::Min(Leave, T1);
        // The axes have no common stretch left, so the segment misses the box.
        if (Enter > Leave) return false;
    }
    return true;
}
}  // namespace

ATalmoTowTruck::ATalmoTowTruck()
{
    SteeringRimRadius = 20.f;
    GroundClearance = RideHeight;
    DriverEyeLocal = FVector(213, -54, 57);
    ForwardLimit = 320.f;
    ReverseLimit = 150.f;
    Wheelbase = 485.f;
    ModelRoot->SetRelativeLocation(ModelRootOffset);
    // The inherited collision shape is switched off; CabBlock, FrameBlock and DeckBlock below do
    // the blocking.
    Collision->SetCollisionEnabled(ECollisionEnabled::NoCollision);

    Cab = MakeMesh(this, "TowCab", ModelRoot, FVector::ZeroVector);
    BedPivot = CreateDefaultSubobject<USceneComponent>(FName("TowBedPivot"));
    BedPivot->SetupAttachment(ModelRoot);
    BedPivot->SetRelativeLocation(FVector(-250, 0, 110));
    // The offset is the pivot's own position negated, so the deck's origin falls on the model
    // origin while the bed is level, yet the deck turns about the point at (-250, 0, 110).
    Deck = MakeMesh(this, "TowDeck", BedPivot, FVector(250, 0, -110));
    Drum = MakeMesh(this, "TowDrum", Deck, FVector(90, 0, 140));
    HookMesh = MakeMesh(this, "TowHook", ModelRoot, FVector::ZeroVector);
    // The order is front left, front right, rear left, rear right, matching WheelParts in
    // BeginPlay. The axles at X 235 and -250 give the 485 cm wheelbase.
    for (int32 i = 0; i < 4; ++i)
        RoadWheels.Add(MakeMesh(this, *FString::Printf("TowRoadWheel%d", i), ModelRoot,
                                FVector(i < 2 ? 235 : -250, i % 2 == 0 ? -102 : 102, 48)));
    for (int32 i = 0; i < 4; ++i) Rams.Add(MakeMesh(this, *FString::Printf("TowRam%d", i), ModelRoot, FVector::ZeroVector));
    CableMesh = CreateDefaultSubobject<UInstancedStaticMeshComponent>(FName("TowCable"));
    CableMesh->SetupAttachment(ModelRoot);
    CableMesh->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    TieDowns = CreateDefaultSubobject<UInstancedStaticMeshComponent>(FName("TowStraps"));
    TieDowns->SetupAttachment(ModelRoot);
    TieDowns->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    CabBlock = MakeBlock(this, "TowCabBlock", ModelRoot, FVector(246, 0, 169), FVector(99, 108, 82));
    FrameBlock = MakeBlock(this, "TowFrameBlock", ModelRoot, FVector(-95, 0, 70), FVector(290, 106, 35));
    // Attached to the deck, not to the model root, so the blocking surface tilts and slides with
    // the bed.
    DeckBlock = MakeBlock(this, "TowDeckBlock", Deck, FVector(-158, 0, 112), FVector(300, 110, 5));

    PanelStatus = CreateDefaultSubobject<UTextRenderComponent>(FName("TowPanelStatus"));
    PanelStatus->SetupAttachment(ModelRoot);
    PanelStatus->SetRelativeLocation(StatusHome);
    PanelStatus->SetRelativeRotation(FRotator(0, 180, 0));
    PanelStatus->SetWorldSize(1.8f);
    PanelStatus->SetHorizontalAlignment(EHTA_Center);
    PanelStatus->SetTextRenderColor(FColor(130, 255, 180, 255));
    // Button, face and caption i are added in the same pass, so one index addresses all three
    // arrays. Face and caption are children of the button and follow it when BeginPlay turns the
    // panel.
    for (int32 i = 0; i < 12; ++i)
    {
        UBoxComponent* B = CreateDefaultSubobject<UBoxComponent>(FName(FString::Printf("TowButton%d", i)));
        B->SetupAttachment(ModelRoot);
        B->SetRelativeLocation(ButtonHome(i));
        B->SetBoxExtent(ButtonExtent, false);
        B->SetCollisionEnabled(ECollisionEnabled::NoCollision);
        PanelButtons.Add(B);
        UStaticMeshComponent* Face = MakeMesh(this, *FString::Printf("TowButtonFace%d", i), B, FVector::ZeroVector);
        // An extent of 8.6 gives a scale of 0.172 and so a face 17.2 cm wide.
        Face->SetRelativeScale3D(ButtonExtent / 50.0);   // the unit cube is 100 cm across
        PanelFaces.Add(Face);
        UTextRenderComponent* Caption = CreateDefaultSubobject<UTextRenderComponent>(FName(FString::Printf("TowButtonCaption%d", i)));
        Caption->SetupAttachment(B);
        Caption->SetRelativeLocation(CaptionOffset);
        Caption->SetRelativeRotation(FRotator(0, 180, 0));
        Caption->SetWorldSize(CaptionWorldSize);
        Caption->SetHorizontalAlignment(EHTA_Center);
        Caption->SetVerticalAlignment(EVRTA_TextCenter);
        Caption->SetTextRenderColor(i == 11 ? FColor(255, 90, 70, 255) : FColor(255, 255, 255, 255));
        PanelCaptions.Add(Caption);
    }
    WorkScreen = MakeMesh(this, "TowWorkScreen", ModelRoot, FVector::ZeroVector);
    WorkCamera = CreateDefaultSubobject<USceneCaptureComponent2D>(FName("TowWorkCamera"));
    WorkCamera->SetupAttachment(Deck);
    WorkCamera->SetRelativeLocation(FVector(130, 0, 330));
    WorkCamera->SetRelativeRotation(FRotator(-25, 180, 0));
    WorkCamera->FOVAngle = 83.f;
    // Both automatic triggers are off, so the picture changes only when a capture is asked for.
    WorkCamera->bCaptureEveryFrame = false;
    WorkCamera->bCaptureOnMovement = false;
    Candidate = nullptr;
}

void ATalmoTowTruck::BeginPlay()
{
    // 1-2. Meshes and the cable and strap cylinders.
    Body->SetStaticMesh(LoadTowPart("Chassis"));
    Cab->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Game/Talmorune/Evolution/Tow66/SM_Tow66_Cab"));
    Deck->SetStaticMesh(LoadTowPart("Bed"));
    Drum->SetStaticMesh(LoadTowPart("Drum"));
    HookMesh->SetStaticMesh(LoadTowPart("Hook"));
    const char* const WheelParts[4] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
    const char* const RamParts[4] = {"RamBarrel", "RamRod", "RamBarrel", "RamRod"};
    for (int32 i = 0; i < 4; ++i)
    {
        RoadWheels[i]->SetStaticMesh(LoadTowPart(WheelParts[i]));
        Rams[i]->SetStaticMesh(LoadTowPart(RamParts[i]));
    }
    UStaticMesh* Cylinder = LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cylinder.Cylinder");
    CableMesh->SetStaticMesh(Cylinder);
    TieDowns->SetStaticMesh(Cylinder);
    CableMesh->SetMaterial(0, LoadObject<UMaterialInterface>(nullptr, "/Game/Talmorune/Tow39/Materials/M_SED_Cromados"));
    TieDowns->SetMaterial(0, LoadObject<UMaterialInterface>(nullptr, "/Game/Talmorune/Tow39/Materials/M_TOW_Amarelo_Automotivo"));

    // 3. The two cab doors; door 0 is the driver's.
    UWorld* World = GetWorld();
    const FTransform T = GetActorTransform();
    for (int32 i = 0; i < 2; ++i)
    {
        const double Side = i == 0 ? -1.0 : 1.0;
        ATalmoDoor* Door = World->SpawnActor<ATalmoDoor>(ATalmoDoor::StaticClass(),
                                                          FTransform(GetActorQuat(), T.TransformPosition(FVector(296, Side * 106, 3))));
        // A door that fails to spawn is left out, so an index into Doors does not tell the side.
        // DriverSide does, and IsDriverAtControls relies on it.
        if (!Door) continue;
        if (Door->DoorMesh)
        {
            Door->DoorMesh->SetStaticMesh(LoadObject<UStaticMesh>(
                nullptr, i == 0 ? "/Game/Talmorune/Evolution/Tow66/SM_Tow66_DoorR" : "/Game/Talmorune/Evolution/Tow66/SM_Tow66_DoorL"));
            Door->DoorMesh->SetVisibility(true);
            Door->DoorMesh->SetHiddenInGame(false);
            Door->DoorMesh->SetCollisionEnabled(ECollisionEnabled::NoCollision);
        }
        Door->SetActorHiddenInGame(false);
        Door->TruckId = 39;
        Door->DriverSide = i == 0;
        Door->OpenAngle = i == 0 ? 75.f : -75.f;
        Door->SeatLocation = T.TransformPosition(FVector(213, Side * 54, 57));
        // In the actor frame -175 is ground level, so the driver is put down beside the truck at
        // its foot.
        Door->ExitLocation = T.TransformPosition(FVector(245, Side * 170, -175));
        Door->HandleLocation = T.TransformPosition(FVector(179, Side * 111, -15));
        Door->AttachToActor(this, FAttachmentTransformRules::KeepWorldTransform);
        Doors.Add(Door);
    }

    // 4. The truck's own set-up, with the doors in place.
    Super::BeginPlay();

    // 5. Placement the truck set-up would otherwise leave at its own values.
    ModelRoot->SetRelativeLocation(ModelRootOffset);
    Collision->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    WheelPivot->SetRelativeLocation(FVector(267, -54, 178));
    WheelPivot->SetRelativeRotation(FRotator::ZeroRotator);
    if (UStaticMeshComponent* Wheel = FindPart(FName("SteeringWheel")))
    {
        Wheel->SetRelativeLocation(FVector::ZeroVector);
        Wheel->SetRelativeScale3D(FVector(1.12, 1.12, 1.12));
    }
    if (UStaticMeshComponent* Key = FindPart(FName("IgnitionKey"))) Key->SetRelativeLocation(FVector(270, -30, 163));

    // 6. Parked cars of the known models become towable.
    static const char* const TowableModels[4] = {"SM_Fusca_38", "SM_BMW530i_37", "SM_Sedan41_Parked", "SM_RAM1500_35"};
    const FName TowableTag("Towable39");
    // Runs once, so it reaches the static mesh actors that exist at this moment; one spawned later
    // gets no tag here.
    for (TActorIterator<AStaticMeshActor> It(World); It; ++It)
    {
        AStaticMeshActor* Car = *It;
        const UStaticMesh* Mesh = Car->StaticMeshComponent ? Car->StaticMeshComponent->GetStaticMesh() : nullptr;
        // A car that already has the tag is skipped, so a second tow truck in the level does not
        // add it again.
        if (!Mesh || Car->ActorHasTag(TowableTag)) continue;
        // The path is preferred and the plain name stands in when the path is empty. A model
        // matches if its name occurs anywhere in that text.
        const FString Name = Mesh->GetPathName().IsEmpty() ? Mesh->GetName() : Mesh->GetPathName();
        for (const char* Model : TowableModels)
            if (Name.Contains(Model))
            {
                Car->Tags.Add(TowableTag);
                break;
            }
    }

    // 7-8. The cab screen and the work camera's picture.
    WorkScreen->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Plane.Plane"));
    WorkScreen->SetRelativeLocation(FVector(254, 75, 201));
    WorkScreen->SetRelativeScale3D(FVector(0.31, 0.2, 1));
    WorkScreen->SetRelativeRotation(FRotator(0, 90, 90));
    WorkTarget = NewObject<UTextureRenderTarget2D>(this, UTextureRenderTarget2D::StaticClass(), FName("TowWorkTarget"));
    WorkTarget->ClearColor = FLinearColor(0, 0, 0, 1);
    WorkTarget->TargetGamma = 2.2f;
    // The 16:9 shape is the 0.5625 ratio with which DrawTowCameraBox draws this texture. A change
    // to one must be made to the other.
    WorkTarget->InitAutoFormat(768, 432);
    WorkTarget->UpdateResourceImmediate(true);
    WorkCamera->TextureTarget = WorkTarget;
    WorkCamera->CaptureSource = SCS_FinalColorLDR;
    if (UMaterialInterface* Monitor = LoadObject<UMaterialInterface>(nullptr, "/Game/Talmorune/Tow39/Materials/M_WorkMonitor"))
    {
        UMaterialInstanceDynamic* Screen = UMaterialInstanceDynamic::Create(Monitor, this);
        Screen->SetTextureParameterValue(FName("WorkView"), WorkTarget);
        WorkScreen->SetMaterial(0, Screen);
    }

    // 9. The panel turned into place about its pivot and lifted.
    const FQuat R = PanelRotation.Quaternion();
    const FVector Lift(0, 0, 20);
    for (int32 i = 0; i < PanelButtons.Num(); ++i)
    {
        // Takes the button's offset from the pivot, rotates it, and adds pivot and lift back. A
        // point on the pivot itself would only rise, from Z 184 to 204. Starting from ButtonHome
        // and not from the present position means that the turn cannot build up.
        PanelButtons[i]->SetRelativeLocation(PanelPivot + R.RotateVector(ButtonHome(i) - PanelPivot) + Lift);
        PanelButtons[i]->SetRelativeRotation(R);
    }
    PanelStatus->SetRelativeLocation(PanelPivot + R.RotateVector(StatusHome - PanelPivot) + Lift);
    // The half turn is applied first and the panel's rotation second, so the text faces the driver
    // and then leans with the buttons.
    PanelStatus->SetRelativeRotation(R * FRotator(0, 180, 0).Quaternion());

    // The button faces and their captions, carried with the buttons.
    UStaticMesh* Cube = LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube.Cube");
    UMaterialInterface* FaceMaterial = LoadObject<UMaterialInterface>(nullptr, "/Game/Talmorune/Tow39/Materials/M_TOW_Aco_Escuro");
    FString Captions[12];
    FString CaptionError;
    // Captions are filled only when the whole set is valid, so the fallback replaces all twelve
    // and the panel does not mix the two kinds.
    if (!LoadTowPanelCaptions(TowPanelCaptionsPath(), Captions, CaptionError))
    {
        std::fprintf(stderr, "tow panel captions: %s; the buttons show the action names\n", *CaptionError);
        for (int32 i = 0; i < 12; ++i) Captions[i] = TowActionKeys[i];
    }
    for (int32 i = 0; i < PanelFaces.Num(); ++i)
    {
        PanelFaces[i]->SetStaticMesh(Cube);
        if (FaceMaterial) PanelFaces[i]->SetMaterial(0, FaceMaterial);
        PanelCaptions[i]->SetText(Captions[i]);
    }

    // 10.
    UpdateTowVisuals();
}

FString TowPanelCaptionsPath() { return FPaths::ProjectContentDir() + "Talmorune/Tow39/PanelCaptions.json"; }

namespace
{
// The captions from a parsed file; errors name FileName and the value's line.
bool ReadTowPanelCaptions(const FContentJson& Root, const FString& FileName, FString (&Out)[12], FString& OutError)
{
    // Returns false so that a check can report its error and leave the method in one statement.
    const auto Fail = [&](const FContentJson& At, const FString& Message) {
        OutError = FString::Printf("%s:%d: %s", *FileName, At.Line, *Message);
        return false;
    };
    const FContentJson* Captions = Root.IsObject() ? Root.Find("captions") : nullptr;
    // The error points at the line of the captions value if there is one, else at the root.
    if (!Captions || !Captions->IsObject()) return Fail(Captions ? *Captions : Root, "the file holds an object with \"captions\", an object naming the twelve actions");
    if (const char* Unknown = FindUnknownJsonKey(Root, {"captions"})) return Fail(Root, FString::Printf("unknown field \"%s\"", Unknown));
    // Unknown and repeated keys are refused before the search for missing ones. A misspelt action
    // is therefore reported under its own name and line, not as a missing caption.
    for (size_t k = 0; k < Captions->Keys.size(); ++k)
    {
        bool bKnown = false;
        for (const char* Key : TowActionKeys) bKnown = bKnown || Captions->Keys[k] == Key;
        if (!bKnown) return Fail(Captions->Items[k], FString::Printf("captions: unknown action \"%s\"", Captions->Keys[k].c_str()));
        for (size_t j = 0; j < k; ++j)
            if (Captions->Keys[j] == Captions->Keys[k])
                return Fail(Captions->Items[k], FString::Printf("captions.%s is given twice", Captions->Keys[k].c_str()));
    }
    // Collected in a local array first, so Out keeps its old content if a later caption turns out
    // to be invalid.
    FString Read[12];
    for (int32 i = 0; i < 12; ++i)
    {
        const FContentJson* Caption = Captions->Find(TowActionKeys[i]);
        if (!Caption) return Fail(*Captions, FString::Printf("captions.%s is missing", TowActionKeys[i]));
        // A value that is not a string counts as length 0 and so gets the same error as an empty
        // text.
        const int32 Length = Caption->IsString() ? static_cast<int32>(Caption->String.size()) : 0;
        if (Length < 1 || Length > TowCaptionMaxChars)
            return Fail(*Caption, FString::Printf("captions.%s: a text of 1 to %d characters", TowActionKeys[i], TowCaptionMaxChars));
        Read[i] = FString(Caption->String.c_str());
    }
    for (int32 i = 0; i < 12; ++i) Out[i] = Read[i];
    return true;
}
}  // namespace

// Handles text already in memory, with FileName used for error messages alone. Parse errors get
// the name put in front here, while ReadTowPanelCaptions adds it to its own.
bool ParseTowPanelCaptions(const FString& Text, const FString& FileName, FString (&Out)[12], FString& OutError)
{
    FContentJson Root;
    if (FContentJson::Parse(Text, Root, OutError)) return ReadTowPanelCaptions(Root, FileName, Out, OutError);
    OutError = FileName + ": " + OutError;
    return false;
}

bool LoadTowPanelCaptions(const FString& Path, FString (&Out)[12], FString& OutError)
{
    FContentJson Root;
    // ReadTowPanelCaptions runs only after a successful parse, so a parse error stays in OutError
    // as it was reported.
    return FContentJson::ParseFile(Path, Root, OutError) && ReadTowPanelCaptions(Root, Path, Out, OutError);
}

void ATalmoTowTruck::Tell(const char* Text) const
{
    if (Driver) Driver->ShowTimedMessage(Text);
}

bool ATalmoTowTruck::TryEnter(ATalmoPlayer* Player)
{
    const bool bEntered = Super::TryEnter(Player);
    // Shown after the base class has accepted the player, because the message goes through Driver.
    if (bEntered && Driver) Driver->ShowTimedMessage("GUINCHO: E motor | mire nos botoes e clique | T/G inclinar | Y/U deslizar");
    return bEntered;
}

bool ATalmoTowTruck::TryExit()
{
    // Done before the base class decides, so the bed is frozen even if the exit is then refused.
    FreezeBed();
    return Super::TryExit();
}

void ATalmoTowTruck::WriteControlsHelp(FString& Out) const
{
    Out.Std().assign("WASD dirigir | E motor | Espaco freio | F sair | Clique no painel | T/G inclinar | Y/U deslizar");
}

// Sitting in the truck is not enough: the seat must be the driver's side door, and that door must
// be one of this truck's own.
bool ATalmoTowTruck::IsDriverAtControls() const
{
    if (!IsValid(Driver) || Driver->Driving != this) return false;
    const ATalmoDoor* Seat = Driver->Seat;
    return Seat && Seat->DriverSide && Doors.Contains(const_cast<ATalmoDoor*>(Seat));
}

FVector ATalmoTowTruck::GetPanelButtonLocation(int32 Index) const
{
    if (Index < 0 || Index >= PanelButtons.Num() || !PanelButtons[Index]) return FVector::ZeroVector;
    return PanelButtons[Index]->GetComponentLocation();
}

// Returns true when the ray hit a button, whether or not the action was accepted; the outcome of
// the action is left in LastClickResult. A miss or a refused ray leaves the last click untouched.
bool ATalmoTowTruck::ClickPanelByRay(FVector Start, FVector Direction)
{
    if (!IsDriverAtControls()) return false;
    // 1600 is 40 cm squared, so the ray has to begin close to the driver's view point.
    if (FVector::DistSquared(Start, GetDriverViewLocation()) > 1600.0) return false;
    // A direction too short to normalise becomes zero and is turned away by the next check.
    Direction = Direction.SizeSquared() < 1e-8 ? FVector::ZeroVector : Direction.GetSafeNormal();
    if (Direction.GetAbsMax() <= 0.0001) return false;

    const FVector End = Start + Direction * PanelRayCm;
    int32 Best = -1;
    // D runs to the button's centre, which lies behind the face that the ray meets, so the limit
    // is slightly longer than the 135 cm ray.
    double BestD = 136.0;
    for (int32 i = 0; i < PanelButtons.Num(); ++i)
    {
        const UBoxComponent* Button = PanelButtons[i];
        if (!Button) continue;
        const FTransform& W = Button->GetComponentTransform();
        // The driver looks at the button's -x face, so a valid ray runs along its +x axis. A ray
        // from behind the panel is ignored.
        if (FVector::DotProduct(Direction, W.GetRotation().GetForwardVector()) <= 0.0) continue;
        // In the button's own frame its box is aligned to the axes, as SegmentHitsBox requires,
        // however the panel is turned.
        const FVector A = W.InverseTransformPosition(Start), B = W.InverseTransformPosition(End);
        if (!SegmentHitsBox(A, B, Button->GetUnscaledBoxExtent() + FVector(0.2, 0.2, 0.2))) continue;
        const double D = FVector::DotProduct(W.GetLocation() - Start, Direction);
        // Of several buttons hit, the one whose centre is nearest along the ray wins.
        if (D > 0.0 && D < BestD)
        {
            BestD = D;
            Best = i;
        }
    }
    if (Best < 0) return false;
    LastRayButton = Best;
    LastClickResult = OnPanelClick(static_cast<uint8>(Best), GetWorld()->GetTimeSeconds());
    return true;
}

bool ATalmoTowTruck::OnPanelClick(uint8 Button, double Time)
{
    // Away from the controls or with the engine not running, the click goes straight to
    // DoTowAction and leaves no trace in the double-click and pause state.
    if (!IsDriverAtControls() || Ignition != ETalmoIgnition::Running) return DoTowAction(static_cast<ETalmoTowAction>(Button));

    const int64 Frame = static_cast<int64>(GFrameCounter);
    // The same button, time and frame mean one click delivered twice. Without this check the
    // repeat would be 0 s after the first and RunPanelClick would take it for a double click.
    if (Button == LastCallButton && Time == LastCallTime && Frame == LastCallFrame) return LastClickResult;
    LastCallButton = Button;
    LastCallTime = Time;
    LastCallFrame = Frame;
    // Kept here too, so a repeated direct call returns this click's result and not an older ray click's.
    LastClickResult = RunPanelClick(Button, Time);
    return LastClickResult;
}

// Sorts a click into one of three cases: a double click that sends bed and cable home, a pause or
// resume of the movement under way, or a new action.
bool ATalmoTowTruck::RunPanelClick(uint8 Button, double Time)
{
    // After a click at 10.0 s, a second at 10.25 s is a double click and one at 10.4 s is not. A
    // time earlier than the last click does not count either.
    if (Button == LastClickButton && LastClickTime <= Time && Time <= LastClickTime + DoubleClickSeconds)
    {
        // Forgets the pair, so a third quick click starts afresh and is not a second double click.
        LastClickTime = -1000.0;
        // The first click of the pair has already taken effect and may have set the bed moving, so
        // that movement is halted before the return begins.
        FreezeBed();
        if (FMath::Abs(Speed) > 1.f)
        {
            Tell("Pare o caminhao para voltar a posicao inicial.");
            return false;
        }
        // Both flags are changed before Travel is attempted and keep their new values if it is
        // refused.
        EmergencyStop = false;
        PTO = true;
        // A car within 1 cm of the end of its run on the bed counts as secured, so the return does
        // not wait for a separate click on the straps button.
        if (Cargo && !Secured && CargoPosition >= CargoEnd - 1.f) Secured = true;
        const bool bDone = DoTowAction(ETalmoTowAction::Travel);
        if (bDone)
        {
            ActiveAction = static_cast<int32>(ETalmoTowAction::Travel);
            Tell("DUPLO CLIQUE: voltando a posicao inicial da plataforma e do cabo.");
        }
        return bDone;
    }
    // Stored before the pause check, so a click that pauses can also be the first half of a double
    // click.
    LastClickTime = Time;
    LastClickButton = Button;

    // A second click on the button of an unfinished movement toggles the pause and does not call
    // DoTowAction again.
    if (IsMovementAction(Button) && Button == ActiveAction && IsHydraulicMotionPending())
    {
        Paused = !Paused;
        Tell(Paused ? "PAUSADO: clique no mesmo botao para continuar." : "CONTINUANDO: clique no mesmo botao para pausar.");
        return true;
    }

    // Any other click first halts the movement in progress, so a new action does not start on top
    // of an old one.
    FreezeBed();
    const ETalmoTowAction Action = static_cast<ETalmoTowAction>(Button);
    // With the truck standing still, a new action lifts the emergency stop. PTO and Stop are left
    // out, so clicking them does not clear it here.
    if (Action != ETalmoTowAction::PTO && Action != ETalmoTowAction::Stop && FMath::Abs(Speed) < 1.f) EmergencyStop = false;
    const bool bDone = DoTowAction(Action);
    if (bDone && IsMovementAction(Button))
    {
        ActiveAction = Button;
        Tell("EM MOVIMENTO: clique para pausar | duplo clique: posicao inicial.");
    }
    return bDone;
}

FString ATalmoTowTruck::FormatPanelStatus() const
{
    FString Out;
    FormatPanelStatus(Out);
    return Out;
}

ATalmoTowTruck::FPanelFacts ATalmoTowTruck::GetPanelFacts() const
{
    FPanelFacts F;
    // The first match wins: travel preparation hides the ready text, and the hint about leaving
    // shows only for a loaded truck that is not ready.
    F.First = PreparingTravel ? "PREPARANDO VIAGEM\n"
              : IsReadyToDrive() ? "PRONTO PARA DIRIGIR: W/S\n"
              : Cargo            ? "PARA SAIR: VIAGEM OU PTO\n"
                                 : "";
    // An emergency stop takes precedence over the state of the load.
    F.State = EmergencyStop ? "PARADA" : Cargo ? (Secured ? "FIXADO" : "ENGATADO") : "LIVRE";
    F.Paused = Paused;
    F.Pto = PTO;
    F.Slide = Slide;
    F.Tilt = Tilt;
    F.Cable = CablePaidOut;
    return F;
}

bool ATalmoTowTruck::FPanelFacts::operator==(const FPanelFacts& O) const
{
    // Compares bits, not values. NaN then equals itself and does not count as a change on each
    // check, while 0 and -0 differ, as they do when printed.
    const auto Same = [](float A, float B) { return std::memcmp(&A, &B, sizeof(float)) == 0; };
    return First == O.First && State == O.State && Paused == O.Paused && Pto == O.Pto && Same(Slide, O.Slide) && Same(Tilt, O.Tilt) &&
           Same(Cable, O.Cable);
}

void ATalmoTowTruck::FormatPanelStatus(FString& Out) const
{
    const FPanelFacts F = GetPanelFacts();
    // Cable length is kept in cm and shown in metres, so 1250 reads as 12.5 m.
    Out.SetPrintf("%s%sPTO %s | %.0f cm / %.1f graus\nCABO %.1f m | %s", F.First, F.Paused ? "PAUSADO | " : "", F.Pto ? "ON" : "OFF", F.Slide,
                  F.Tilt, F.Cable / 100.0, F.State);
}

// Returns true when the truck and its load can move from the present pose to the given one. The
// boxes take the new rotation for the whole sweep. OutHit is written only when something blocks,
// and then holds the first obstacle found.
bool ATalmoTowTruck::CheckPose(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const
{
    FCollisionQueryParams& Params = PoseQuery;
    Params.TraceTag = FName("TalmoTowPose");
    // The query object is reused between calls, so the previous driver, cargo and doors are
    // dropped before the present ones are added.
    Params.IgnoredActors.Reset();
    Params.AddIgnoredActor(this);
    Params.AddIgnoredActor(Driver);
    Params.AddIgnoredActor(Cargo);
    for (const ATalmoDoor* Door : Doors) Params.AddIgnoredActor(Door);

    // Given in the actor frame, not the model frame of the constructor's blocks: the cab block's Z
    // of 169 becomes -6 here, and the frame's 70 becomes -105. Change both places together.
    static const struct { FVector Center, Extent; } Boxes[3] = {
        {FVector(246, 0, -6), FVector(98, 109, 81)}, {FVector(-95, 0, -105), FVector(289, 108, 34)}, {FVector(-158, 0, -60), FVector(303, 116, 12)}};
    const FTransform Now = GetActorTransform();
    const UWorld* World = GetWorld();
    for (const auto& Box : Boxes)
    {
        FHitResult Hit;
        if (World->SweepSingleByChannel(Hit, Now.TransformPosition(Box.Center), Location + Rotation.RotateVector(Box.Center), Rotation, ECC_Pawn,
                                        FCollisionShape::MakeBox(Box.Extent), Params) &&
            Hit.bBlockingHit)
        {
            if (OutHit) *OutHit = Hit;
            return false;
        }
    }
    if (Cargo)
    {
        const FVector CarCentre = Cargo->GetActorLocation() + Cargo->GetActorQuat().RotateVector(CargoCentre);
        // The car's centre is taken into the truck's present frame and set out again from the new
        // pose, so the load is swept as if fixed rigidly to the truck.
        const FVector Local = Now.InverseTransformPositionNoScale(CarCentre);
        const FVector To = Location + Rotation.RotateVector(Local);
        FHitResult Hit;
        // The box is 5 cm smaller on every side, so a car that merely brushes something does not
        // hold the truck.
        if (World->SweepSingleByChannel(Hit, CarCentre, To, Rotation, ECC_Pawn, FCollisionShape::MakeBox(CargoHalfExtent - FVector(5, 5, 5)), Params) &&
            Hit.bBlockingHit)
        {
            if (OutHit) *OutHit = Hit;
            return false;
        }
    }
    return true;
}

void DrawTowCameraBox(AHUD* Hud, const ATalmoTowTruck* Truck, float W)
{
    if (!Hud || !Truck) return;
    // The picture takes 29 percent of the width, up to 430. A width of 1280 gives 371.2 by 208.8;
    // at 1920 the limit applies and the height is 241.9.
    const float M = FMath::Min(0.29f * W, 430.f);
    const float X0 = W - M - 20.f;
    const float H = 0.5625f * M;
    Hud->DrawRect(FLinearColor(0.01f, 0.02f, 0.035f, 0.94f), X0 - 8.f, 18.f, M + 16.f, H + 103.f);
    // Drawn every frame from the cab: the title is made once and the status written into a kept string.
    static const FString Title("GUINCHO | CAMERA DA PLATAFORMA");
    thread_local FString Status;
    Hud->DrawText(Title, FLinearColor(0.8f, 0.9f, 1.f, 1.f), X0, 25.f, nullptr, 1.05f);
    // The picture is skipped while there is no render target; title and status are still drawn.
    if (Truck->WorkTarget) Hud->DrawTexture(Truck->WorkTarget, X0, 49.f, M, H, 0.f, 0.f, 1.f, 1.f, FLinearColor::White, BLEND_Opaque);
    Truck->FormatPanelStatus(Status);
    Hud->DrawText(Status, FLinearColor(0.65f, 1.f, 0.75f, 1.f), X0, H + 55.f, nullptr, 1.05f);
}

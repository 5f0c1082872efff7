// ATalmoTowTruck: the port's rollback tow truck. A truck whose flatbed slides back and tilts to the ground, with
// a winch that pulls a parked car up the ramp, four tie-down straps, a twelve-button cab panel clicked with the
// mouse, a status display and a rear work camera.
//
// Frames: actor (the root); body (ModelRoot, at ground level 175 cm below the root; the cargo positions are body
// x); deck (the Deck component, moved by Slide and Tilt; top at deck z 117, ramp edge at deck x -458).
#pragma once

#include "Talmorune/Machines/PoseMemo.h"
#include "Talmorune/Vehicles/Truck.h"

class AHUD;
class UBoxComponent;
class UInstancedStaticMeshComponent;
class USceneCaptureComponent2D;
class UTextRenderComponent;
class UTextureRenderTarget2D;

class ATalmoTowTruck : public ATalmoTruck
{
    TALMO_CLASS(ATalmoTowTruck, ATalmoTruck)

    ATalmoTowTruck();

    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    // --- vehicle interface ---
    bool TryEnter(ATalmoPlayer* Player) override;
    bool TryExit() override;
    void WriteControlsHelp(FString& Out) const override;
    bool UsesHydraulicLevers() const override { return true; }
    // True when the cab, frame and deck boxes and the hooked car are free at that pose.
    bool CheckPose(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const override;

    // --- panel ---
    // The driver sits at the driver-side door of this truck and still drives it.
    bool IsDriverAtControls() const;
    // World location of a panel button; zero for an index out of range.
    FVector GetPanelButtonLocation(int32 Index) const;
    // Clicks the button a ray from the driver's eye hits; true when a button was hit, also when its action refused.
    bool ClickPanelByRay(FVector Start, FVector Direction);
    // One click on a panel button at a world time: repeat filter, double click, pause toggle, then the action.
    bool OnPanelClick(uint8 Button, double Time);
    FString FormatPanelStatus() const;
    void FormatPanelStatus(FString& Out) const;   // into Out's storage: the panel is rewritten every frame

    // --- actions and hydraulics ---
    bool DoTowAction(ETalmoTowAction Action);
    // Secure, level, retract, then release the PTO.
    bool PrepareTravel();
    // The drive interlock: PTO off, no stop or pause, bed stowed, cable in or the car loaded and strapped.
    bool IsReadyToDrive() const;
    bool IsHydraulicMotionPending() const;
    bool IsBedAtGround() const;
    bool IsBedStowed() const;
    // World position of the bed's rear edge.
    FVector GetRampTipLocation() const;
    // Degrees at which the rear edge of the slid bed reaches the ground, at most 20.
    float GetTiltLimit() const;
    // Stops the bed, cable and winch where they are.
    void FreezeBed();

    // --- hook, winch and visuals ---
    // The qualifying car behind the ramp whose front is nearest to the drum; null when none.
    AActor* FindHookCandidate() const;
    void HookCargo(AActor* Car);
    // Moves the hooked car to a new body-frame x of its bounds centre; false when blocked or without floor.
    bool MoveCargoAlongBed(float Position);
    // Height the car can stand on under a point of the bed's axis; below -9000 when there is no floor.
    float FindCargoSupportHeight(FVector Point);
    void ReleaseCargo();
    // One frame of the winch moving the hooked car toward its end or start.
    void StepWinch(float Dt);
    // Records the fully loaded, stopped car's transform relative to the deck once.
    void RecordLoadedCargo();
    // Identity per component within 0.0001 (the rotation may be the negated identity quaternion).
    static bool IsIdentityTransform(const FTransform& Transform);
    void UpdateTowVisuals();
    // One cylinder instance in world space between two points, thickness in cm / 2.
    static void AddSegmentInstance(UInstancedStaticMeshComponent* Mesh, FVector From, FVector To, float Thickness);

    // --- components ---
    UStaticMeshComponent* Cab = nullptr;
    USceneComponent* BedPivot = nullptr;            // its pitch is the bed tilt
    UStaticMeshComponent* Deck = nullptr;
    UStaticMeshComponent* Drum = nullptr;
    UStaticMeshComponent* HookMesh = nullptr;       // placed in world space every frame
    TArray<UStaticMeshComponent*> RoadWheels;       // front left, front right, rear left, rear right
    TArray<UStaticMeshComponent*> Rams;             // barrel, rod (left side), barrel, rod (right side)
    UInstancedStaticMeshComponent* CableMesh = nullptr;
    UInstancedStaticMeshComponent* TieDowns = nullptr;
    UBoxComponent* CabBlock = nullptr;
    UBoxComponent* FrameBlock = nullptr;
    UBoxComponent* DeckBlock = nullptr;
    UTextRenderComponent* PanelStatus = nullptr;
    FString PanelScratch;                           // the panel's next text, formatted in place
    TArray<UBoxComponent*> PanelButtons;            // button i runs action i
    TArray<UStaticMeshComponent*> PanelFaces;       // the drawn face of button i, a child of the button
    TArray<UTextRenderComponent*> PanelCaptions;    // caption i, on the driver's side of button i's face
    UStaticMeshComponent* WorkScreen = nullptr;
    USceneCaptureComponent2D* WorkCamera = nullptr;
    UTextureRenderTarget2D* WorkTarget = nullptr;   // made at begin-play

    // --- reflected state ---
    bool PTO = false;                // power take-off engaged; the hydraulics and winch work only with it
    float Slide = 0.f;               // cm the bed has slid back, 0..200
    AActor* Cargo = nullptr;         // the hooked car

    // --- run-time state ---
    bool Secured = false;            // the four straps are tight
    bool EmergencyStop = false;      // the Stop latch
    float Tilt = 0.f;                // degrees, pitch of BedPivot, 0..20
    float CablePaidOut = 0.f;        // cm
    int32 LastRayButton = -1;
    bool LastClickResult = false;
    bool Paused = false;
    int32 ActiveAction = -1;         // the movement action in progress, -1 for none
    int32 LastClickButton = 0;
    double LastClickTime = -1000.0;  // world s of the previous click (double click)
    int64 LastCallFrame = -1;        // engine frame of the last click call (repeat filter)
    double LastCallTime = -1000.0;
    int32 LastCallButton = -1;
    float SlideTarget = 0.f;
    float TiltTarget = 0.f;
    float WinchDirection = 0.f;      // +1 pulling, -1 lowering, 0 stopped
    float CargoPosition = 0.f;       // body x of the hooked car's bounds centre
    float CargoEnd = 0.f;            // CargoPosition of the fully loaded car
    float CargoStart = 0.f;          // CargoPosition when the car was hooked
    float CableTarget = 0.f;
    bool PreparingTravel = false;
    FVector CargoHalfExtent = FVector::ZeroVector;   // half size of the car's mesh bounds
    FVector CargoCentre = FVector::ZeroVector;       // centre of those bounds, car frame
    ECollisionEnabled::Type SavedCargoCollision = ECollisionEnabled::QueryAndPhysics;
    FTransform CargoDeckTransform = FTransform::Identity;   // loaded car relative to the deck; identity: not recorded
    float DrumAngle = 0.f;           // degrees
    float WheelSpin = 0.f;           // radians, within one turn

    // Movement actions, as bits over the action values: only these become ActiveAction and can pause.
    static constexpr uint32 MovementActions = 1470;
    static bool IsMovementAction(int32 Action) { return Action >= 0 && Action < 32 && (MovementActions >> Action) & 1u; }

private:
    AActor* Candidate = nullptr;     // kept clear; no operation uses it

    // Posts a message to the driver, when there is one.
    void Tell(const char* Text) const;
    // The ignore list of the cargo move's queries: the truck, the car, the driver and the doors.
    void ResetCargoQuery();
    bool ShouldRunHydraulics() const;
    // The click after the repeat filter: double click, pause toggle or the button's action.
    bool RunPanelClick(uint8 Button, double Time);

    mutable FCollisionQueryParams PoseQuery;
    FCollisionQueryParams CargoQuery;
    TArray<const UPrimitiveComponent*> WalkableComponents;

    // What the cable's and the straps' instances were last laid out from: equal inputs give equal instances, and
    // a parked truck's cable and straps stay as they were.
    struct FTowLayout
    {
        FTransform Frame;   // the instanced mesh's own world transform (instances are given in world space)
        FVector From, To;   // cable: drum and hook; straps: unused
        FTransform Deck, Car;
        double Sag = 0;
        bool bBuilt = false;
    };
    FTowLayout CableLaid, StrapsLaid;
    static bool SameLayout(const FTowLayout& A, const FTowLayout& B);

    // Everything the status text is made of: the text is formatted again only when one of them changed.
    struct FPanelFacts
    {
        const char* First = nullptr;   // the first line's static text
        const char* State = nullptr;   // the hook's static text
        bool Paused = false, Pto = false;
        float Slide = 0.f, Tilt = 0.f, Cable = 0.f;
        bool operator==(const FPanelFacts& Other) const;  // bit for bit: -0 and 0 print apart
    };
    FPanelFacts GetPanelFacts() const;
    FPanelFacts PanelShown;            // what the panel's text was last made from
    bool bPanelShown = false;
    // The bed's parts, and the hook with the rams, as their last placing left them: a parked truck places them once.
    FTalmoPoseMemo BedMemo, HookMemo;
};

TALMO_REFLECT(ATalmoTowTruck)
{
    TALMO_PROPERTY(Cab, CPF_VisibleAnywhere);
    TALMO_PROPERTY(BedPivot, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Deck, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Drum, CPF_VisibleAnywhere);
    TALMO_PROPERTY(HookMesh, CPF_VisibleAnywhere);
    TALMO_PROPERTY(RoadWheels, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Rams, CPF_VisibleAnywhere);
    TALMO_PROPERTY(CableMesh, CPF_VisibleAnywhere);
    TALMO_PROPERTY(TieDowns, CPF_VisibleAnywhere);
    TALMO_PROPERTY(CabBlock, CPF_VisibleAnywhere);
    TALMO_PROPERTY(FrameBlock, CPF_VisibleAnywhere);
    TALMO_PROPERTY(DeckBlock, CPF_VisibleAnywhere);
    TALMO_PROPERTY(PanelStatus, CPF_VisibleAnywhere);
    TALMO_PROPERTY(PanelButtons, CPF_VisibleAnywhere);
    TALMO_PROPERTY(WorkScreen, CPF_VisibleAnywhere);
    TALMO_PROPERTY(WorkCamera, CPF_VisibleAnywhere);
    TALMO_PROPERTY(WorkTarget, CPF_Transient);
    TALMO_PROPERTY(PTO, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Slide, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Cargo, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Candidate, CPF_Transient);
}

// The panel's captions, one per action in action order, from a file of the form
// {"captions": {"PTO": "PTO", "SlideOut": "...", ...}} naming all twelve actions. On failure OutError gives the file,
// line and field.
constexpr int32 TowCaptionMaxChars = 12;   // what fits on a button's face
bool ParseTowPanelCaptions(const FString& Text, const FString& FileName, FString (&Out)[12], FString& OutError);
bool LoadTowPanelCaptions(const FString& Path, FString (&Out)[12], FString& OutError);
FString TowPanelCaptionsPath();

// The HUD's work-camera box in the top right corner while the player drives a tow truck: the camera picture and
// the panel status, on a canvas W pixels wide.
void DrawTowCameraBox(AHUD* Hud, const ATalmoTowTruck* Truck, float W);

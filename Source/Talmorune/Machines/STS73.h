// ATalmoSTS73: the ship-to-shore container crane of the quay, run from the operator cab high on the gantry.
// Structure and console (STS73.cpp), the command dispatcher, keys and power (STS73Commands.cpp), and the
// per-frame motion, sweeps and assisted positioning (STS73Motion.cpp).
#pragma once

#include "Engine/Object/Class.h"
#include "Talmorune/TalmoTypes.h"
#include "Talmorune/Vehicles/Forklift.h"

class UInstancedStaticMeshComponent;
class UPointLightComponent;
class USceneCaptureComponent2D;
class UTextRenderComponent;
class UTextureRenderTarget2D;
class UMaterialInstanceDynamic;
class ATalmoContainer;
class ATalmoTruck;
class ATalmoPlayer;
class AHUD;
class UWorld;
struct FTalmoGripTarget;

// World location of a container's top corner Corner (0..3; pairs with spreader pin Corner); zero without one.
FVector GetContainerTopCorner(const ATalmoContainer* Container, int32 Corner);

// Moves current toward target by at most Speed x Dt; returns target once within 0.0001.
float StepToward(float Current, float Target, float Dt, int32 Speed);

class ATalmoSTS73 : public ATalmoForklift
{
    TALMO_CLASS(ATalmoSTS73, ATalmoForklift)

    ATalmoSTS73();

    void OnConstruction(const FTransform& Transform) override;
    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    // --- vehicle interface ---
    // The power switch: Off <-> Running (never Starting); clears the stop latch. Nothing without a driver.
    void ToggleIgnition() override;
    bool UsesHydraulicLevers() const override { return false; }
    // Takes the seat when the player stands inside the cab box and drives nothing.
    bool TryEnter(ATalmoPlayer* Player) override;
    // Stops all motion and leaves by the cab door; refused while the exit point is blocked.
    bool TryExit() override;
    void WriteControlsHelp(FString& Out) const override;
    FVector GetDriverViewLocation() const override;

    // --- player hooks: the player's handlers, HUD and reset ask the crane first; false leaves the event
    // to the player ---
    static bool HandlePlayerEnterKey(ATalmoPlayer* Player);
    static bool HandlePlayerClick(ATalmoPlayer* Player);
    static bool HandlePlayerRelease(ATalmoPlayer* Player);
    static bool HandlePlayerMouseDelta(ATalmoPlayer* Player, float Delta, bool bHorizontal);
    static bool DrawPlayerHud(AHUD* HUD, ATalmoPlayer* Player, float Width, float Height);
    static bool GetPlayerHandTarget(const ATalmoPlayer* Player, bool bLeftHand, FTransform& Out);
    // Overwrites both with the first crane's cab exit point and a view along -Y; unchanged without a crane.
    static void GetCabStartPoint(const UWorld* World, FVector& Location, FRotator& Rotation);

    // --- cab console ---
    bool OnConsoleClick(ATalmoPlayer* Player);
    // The console target under the reticle: 0..19 a button, 100/101 a joystick, 200/201 a monitor, -1 none.
    int32 PickConsoleTarget(const ATalmoPlayer* Player) const;
    // Both hands on the joysticks, holding joystick 1 when Which > 0, else joystick 0.
    void GripJoysticks(int32 Which);
    // Lets go of the held joystick; it returns to neutral and the hands stay on the sticks.
    void ReleaseJoystick();
    FTransform ComputeHandTarget(bool bLeftHand) const;
    FTalmoGripTarget GetJoystickGripTarget(bool bLeftHand) const;
    void DrawCraneHud(AHUD* HUD, float Width, float Height);

    // --- spreader and twistlocks ---
    FVector GetSpreaderPinLocation(int32 Pin) const;
    // True when the four pins stand within 5 cm of the container's top corners, the head within 4 cm of its
    // top and nothing moves. The worst pin distance goes to OutMisalignment once the container qualifies.
    bool MeasureCornerAlignment(const ATalmoContainer* Container, float* OutMisalignment = nullptr) const;
    // The locked container, else the nearest free one within 180 cm of the head horizontally.
    ATalmoContainer* FindCraneContainer() const;
    bool LockTwistlocks();
    bool UnlockTwistlocks();

    // --- monitors ---
    // The two live captures at about 12 Hz while a driver is in the cab, and the screens' feed parameters.
    void UpdateLiveCameras(float DeltaSeconds);

    // --- structure and console ---
    // Materials, console and spreader layout, then the moving-part pose. Idempotent: the instanced parts are
    // cleared and rebuilt.
    void BuildConsole();
    // The upper walkway between the elevator's top landing and the cab, laid out in the elevator's frame; empty
    // without an elevator.
    void BuildUpperWalkway();
    // Message = Text, and the driver's timed message when there is a driver.
    void SetCraneMessage(const FString& Text);
    static int32 GetMainControlCount() { return 10; }

    // --- commands, keys and power ---
    // Runs command Code (an ETalmoCraneCommand value); true when accepted. Nothing without a driver.
    bool ExecuteCraneCommand(int32 Code);
    // ToggleIgnition unless the power was already toggled in this engine frame (two input paths see one E).
    void TogglePowerOncePerFrame();
    // Key-held motion flags off, axis commands and deflections zero, joystick released, assist off, drive
    // inputs zero.
    void StopAllMotion();
    // The cab keys, read from the driver's controller once per tick while the driver drives this crane.
    void PollCraneKeys();
    // A click on the settings menu at normalised screen (X, Y): 0 at left/top, 1 at right/bottom.
    bool ClickSettingsMenu(float X, float Y);

    // --- motion ---
    // Raise to travel height, travel to the target, lower onto it. Target is a world point; Yaw in degrees.
    void StartAssistedPositioning(const FVector& Target, float Yaw);
    // Places head, trolley, ropes, joysticks, twistlocks and the carried container from the state.
    void ApplySpreaderPose();
    // True when the spreader (with its cargo) can sweep from where it is now to the candidate pose.
    bool IsSpreaderPathClear(const FVector& CraneLocation, float InTrolleyY, float InHoistHeight, float InHeadYaw) const;

    // Display names by command code, the codes with a console button in panel order, and the menu codes in
    // key order 1 to 8.
    static const char* const CraneCommandNames[20];
    static const int32 PanelButtonCodes[10];
    static const int32 SettingsMenuCommands[8];

    // Axis limits and speeds (cm, cm/s, degrees, deg/s); fine speed is FineFactor of each.
    static constexpr float GantryMin = -12700.f, GantryMax = 5500.f, GantrySpeed = 180.f;
    static constexpr float TrolleyMin = -5400.f, TrolleyMax = 1900.f, TrolleySpeed = 260.f;
    static constexpr float HoistMin = 100.f, HoistMax = 3130.f, HoistSpeed = 180.f;
    static constexpr float YawLimit = 15.f, YawSpeed = 8.f;
    static constexpr float FineFactor = 0.12f;
    static constexpr float CargoDrop = 129.55f;    // carried container centre below the head, cm

    // --- components ---
    UStaticMeshComponent* FrameMesh = nullptr;
    UPointLightComponent* CabinFill76 = nullptr;
    UInstancedStaticMeshComponent* Fixtures = nullptr;   // consoles, monitor bezels and posts, button panel
    UInstancedStaticMeshComponent* Trolley = nullptr;
    UInstancedStaticMeshComponent* Ropes = nullptr;
    UInstancedStaticMeshComponent* UpperWalkway = nullptr;  // deck and rails from the elevator's top landing to the cab
    USceneComponent* Head = nullptr;                     // the spreader head; relative (0, TrolleyY, HoistHeight)
    UInstancedStaticMeshComponent* HeadSteel = nullptr;  // the yellow 610 x 220 cm spreader frame
    TArray<UStaticMeshComponent*> Buttons;               // by command code; only PanelButtonCodes are shown
    TArray<UTextRenderComponent*> Labels;                // by command code
    TArray<USceneComponent*> StickPivots;
    TArray<UStaticMeshComponent*> Sticks;
    TArray<UStaticMeshComponent*> RoundStickDetails;     // six per joystick
    TArray<UStaticMeshComponent*> Screens;
    TArray<UStaticMeshComponent*> Locks;
    TArray<UStaticMeshComponent*> Markers;               // seen only by the scene captures
    USceneCaptureComponent2D* Camera = nullptr;
    USceneCaptureComponent2D* AlignmentCamera75 = nullptr;
    UTextureRenderTarget2D* CameraFeed = nullptr;
    UTextureRenderTarget2D* StatusFeed = nullptr;
    TArray<UMaterialInstanceDynamic*> ScreenMats;

    // --- links, set in the level ---
    AActor* Elevator = nullptr;                          // the access elevator, carried by gantry travel
    TArray<ATalmoTruck*> Flatbeds;                       // trucks the crane can serve
    ATalmoContainer* DemoContainer = nullptr;            // read by the self-tests
    FVector ShipTop{-3000, -12900, 979.1};               // world cm; the ship slot's landing point

    // --- reflected state ---
    ATalmoContainer* Cargo = nullptr;                    // the container locked to the spreader
    float TrolleyY = -4900.f;                            // crane-local Y of trolley and head, cm
    bool Fine = false;                                   // fine speed selected
    FString Message{"SISTEMA DESLIGADO"};                // status line of the cab HUD

    // --- unreflected state ---
    float HoistHeight = 1500.f;                          // head above the crane origin, cm, 100..3130
    float HeadYaw = 0.f;                                 // head yaw relative to the crane, degrees, -15..15
    bool StopLatched = false;                            // PARAR; blocks motion until the power toggles
    bool MonitorZoomed = false;
    bool MenuOpen = false;
    int32 HeldJoystick = -1;                             // joystick dragged with the mouse, -1 none
    int32 CameraMode = 0;                                // live-camera viewpoint 0..2
    int32 SelectedTruck = 0;                             // index into Flatbeds
    int32 AssistPhase = 0;                               // 0 raise, 1 travel, 2 lower
    FVector2D JoystickDeflection[2]{};                   // each component -1..1
    float GantryCommand = 0.f;                           // -1..1
    float TrolleyCommand = 0.f;                          // -1..1
    float HoistCommand = 0.f;                            // -1..1, +1 raises
    float YawCommand = 0.f;                              // -1..1
    bool Assisted = false;
    float AssistTargetX = 0.f, AssistTargetTrolley = 0.f, AssistTargetHoist = 0.f, AssistTargetYaw = 0.f;
    int32 CameraCaptureCount = 0, AlignmentCaptureCount = 0;
    bool HandsOnJoysticks = false;
    int32 ZoomedFeed = 0;                                // 0 CameraFeed, 1 StatusFeed while zoomed
    bool KeysMoveHorizontal = false, KeysMoveHoist = false;  // the keyboard drives these axes now
    uint64 LastClickFrame = ~uint64(0);                  // engine frame of the last console click handled
    uint64 LastPowerFrame = ~uint64(0);                  // engine frame of the last power toggle
    float SavedFieldOfView = 90.f;                       // driver's field of view before entering, degrees
    float CaptureTimer = 0.f;                            // s toward the next live capture

protected:
    // A movable, collision-free cube part named Name on Parent.
    UStaticMeshComponent* MakeCubePart(const char* Name, USceneComponent* Parent);
    // A movable instanced cube part; "BlockAll" when bBlock, else "NoCollision".
    UInstancedStaticMeshComponent* MakeInstancedPart(const char* Name, USceneComponent* Parent, bool bBlock);

private:
    // The motion step: the assisted program or the manual axes, the sweeps, the self-raise, the rail end.
    void StepMotion(float Dt);
    void RailEndCheck(float NewX);
    // Releases the mouse-held joystick: its axes and its deflection zero.
    void ReleaseHeldJoystick();
    // Toggle rule of the latching axis buttons: Value, or 0 when already Value; ends assist and key motion.
    void ToggleAxis(float& Command, float Value);
    bool PowerCheck();
    // No axis command set and no assisted program running.
    bool AxesIdle() const;
    // The ray-box test of the reticle pick against Component's local box Min..Max; keeps the nearer.
    static void HitConsoleBox(const USceneComponent* Component, const FVector& Min, const FVector& Max, const FVector& Start,
                              const FVector& End, int32 Code, int32& BestCode, double& BestDistance);
    void CreateMonitorFeeds();
    // Undoes the tick order entry made: the driver no longer waits for the crane, nor the crane for the
    // driver's controller.
    void ReleaseDriverTickOrder();

    mutable FCollisionQueryParams SweepParams{FName("STS73Spreader")};
};

TALMO_REFLECT(ATalmoSTS73)
{
    TALMO_PROPERTY(FrameMesh, CPF_VisibleAnywhere);
    TALMO_PROPERTY(CabinFill76, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Fixtures, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Trolley, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Ropes, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Head, CPF_VisibleAnywhere);
    TALMO_PROPERTY(HeadSteel, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Buttons, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Labels, CPF_VisibleAnywhere);
    TALMO_PROPERTY(StickPivots, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Sticks, CPF_VisibleAnywhere);
    TALMO_PROPERTY(RoundStickDetails, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Screens, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Locks, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Markers, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Camera, CPF_VisibleAnywhere);
    TALMO_PROPERTY(AlignmentCamera75, CPF_VisibleAnywhere);
    TALMO_PROPERTY(CameraFeed, CPF_Transient);
    TALMO_PROPERTY(StatusFeed, CPF_Transient);
    TALMO_PROPERTY(ScreenMats, CPF_Transient);
    TALMO_PROPERTY(Elevator, CPF_EditAnywhere);
    TALMO_PROPERTY(Flatbeds, CPF_EditAnywhere);
    TALMO_PROPERTY(DemoContainer, CPF_EditAnywhere);
    TALMO_PROPERTY(ShipTop, CPF_EditAnywhere);
    TALMO_PROPERTY(Cargo, CPF_VisibleAnywhere);
    TALMO_PROPERTY(TrolleyY, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Fine, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Message, CPF_VisibleAnywhere);
}

// ATalmoPlayer: the user's first-person pawn. It walks and looks, sits in cabs and drives, grips with gloved
// hands, carries the state the HUD shows, and hosts the self-test steps.
#pragma once

#include "Engine/Character/Character.h"
#include "Talmorune/Hands/GripState.h"
#include "Talmorune/Hands/HandRigTables.h"

class UCameraComponent;
class UMotionControllerComponent;
class USkeletalMeshComponent;
class UPoseableMeshComponent;
class UInputComponent;
class UAnimationAsset;
class UAudioComponent;
class UInstancedStaticMeshComponent;
class ATalmoDoor;
class ATalmoForklift;
class ATalmoPickup;
class ATalmoWaterSurface;
struct FInputActionValue;
struct FHandPoseRecord;
struct FTalmoGripTarget;
struct FHandRigView;
struct FHandInputs;

class ATalmoPlayer : public ACharacter
{
    TALMO_CLASS(ATalmoPlayer, ACharacter)

    ATalmoPlayer();

    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;
    void Reset() override;
    void SetupPlayerInputComponent(UInputComponent* PlayerInputComponent) override;

    // --- settings (Config, section [/Script/Talmorune.TalmoPlayer] of DefaultGame.ini) ---
    float WalkSpeedCm = 280.f;             // walking speed, cm/s; running doubles it
    float WalkAccelerationCm = 1000.f;     // cm/s²
    float WalkBrakingCm = 1200.f;          // braking deceleration when the walk input stops, cm/s²
    float EyeHeightCm = 170.f;             // camera height above the feet, standing (desktop)
    float MouseSensitivityYaw = 0.084f;    // degrees of yaw per mouse count
    float MouseSensitivityPitch = 0.084f;  // degrees of pitch per mouse count
    float MouseSmoothingSeconds = 0.012f;  // time constant of the look smoothing; 0 or less applies at once
    float MaxLookUpDegrees = 85.f;
    float MaxLookDownDegrees = 85.f;       // positive angle below the horizon
    bool ShowArmsOnlyDuringInteraction = true;

    // --- components ---
    USceneComponent* Origin = nullptr;                      // the feet
    UCameraComponent* Camera = nullptr;
    UMotionControllerComponent* LeftController = nullptr;
    UMotionControllerComponent* RightController = nullptr;
    USkeletalMeshComponent* LeftHand = nullptr;             // "LuvaEsquerda", the left glove
    USkeletalMeshComponent* RightHand = nullptr;            // "LuvaDireita"
    UPoseableMeshComponent* LeftArm = nullptr;              // "BracoEsquerdo"
    UPoseableMeshComponent* RightArm = nullptr;             // "BracoDireito"
    USceneComponent* LeftGrip = nullptr;                    // palm point held pickups follow
    USceneComponent* RightGrip = nullptr;

    // --- links and reflected state ---
    ATalmoDoor* Seat = nullptr;             // the cab door whose seat the player occupies
    ATalmoForklift* Driving = nullptr;      // the vehicle or machine the player drives
    bool DebugGrip = false;                 // grip inspection display of the hands, toggled by TalmoDebugGrip
    TArray<float> LeftFingerOverrides{-1.f, -1.f, -1.f, -1.f, -1.f};   // per-finger closure, -1 none
    TArray<float> RightFingerOverrides{-1.f, -1.f, -1.f, -1.f, -1.f};
    ATalmoPickup* HeldLeft = nullptr;
    ATalmoPickup* HeldRight = nullptr;
    UAnimationAsset* LeftAnim = nullptr;    // grip animation of each glove: position 0 open, end closed
    UAnimationAsset* RightAnim = nullptr;
    ATalmoPickup* PendingLeft = nullptr;    // the pickup a desktop hand is reaching for
    ATalmoPickup* PendingRight = nullptr;
    AActor* FallBody74 = nullptr;
    AActor* FallCamera74 = nullptr;
    ATalmoWaterSurface* SwimWater = nullptr;
    UInstancedStaticMeshComponent* WaterDrops = nullptr;
    UAudioComponent* SwimAudio = nullptr;

    // --- run-time state ---
    bool VRMode = false;                    // a headset is enabled and connected; decided at begin-play
    bool IsDead = false;
    bool FallTracking = false;
    float FallStartZ = 0.f;
    float FallHeight = 0.f;                 // cm, last fall measured on landing
    float DeathTime = 0.f;                  // s since the death
    bool HelpShown = true;
    FString TimedMessage;
    float TimedMessageExpiry = 0.f;         // world s after which TimedMessage is no longer drawn
    double PendingYaw = 0;                  // degrees of mouse look not yet applied
    double PendingPitch = 0;
    bool WHeld = false;
    bool Running = false;
    double LastWPressTime = -1000;
    double LastVehicleWPressTime = -1000;
    TWeakObjectPtr<ATalmoForklift> BoostVehicle;
    bool SnapTurnArmed = true;
    bool HandsOnWheel = false;
    float KeyReachTime = -1.f;              // s since the ignition-key reach started, -1 idle
    bool KeyTurned = false;
    int32 SelectedLever = 0;                // 0 none, 1 lift, 2 tilt
    float LeverPulseTime = 0.f;             // s left of a mouse-wheel lever pulse
    bool HandsShown = false;                // F6 hand inspection
    float InspectClosure = 0.f;
    int32 PoseIndex = -1;
    FName PoseName;
    float WristRoll = 0.f;                  // degrees, -80 to 80
    float GripAmountLeft = 0.f, GripAmountRight = 0.f;
    float IndexAmountLeft = 0.f, IndexAmountRight = 0.f;
    float GripClosureLeft = 0.f, GripClosureRight = 0.f;
    float IndexCurlLeft = 0.f, IndexCurlRight = 0.f;
    bool ReachingLeft = false, ReachingRight = false;
    float ReachTimeLeft = 0.f, ReachTimeRight = 0.f;
    float ArmRaiseUntil = 0.f;
    TWeakObjectPtr<ATalmoDoor> DoorReachTarget;
    FVector DoorReachPoint;
    bool Swimming = false;
    bool ClimbingOut = false;
    bool LadderAutoClimb = true;
    FVector StartLocation;
    FRotator StartRotation;
    bool RunInteractionTest = false;
    bool RunInteractionVisual = false;
    bool RunMovementTest = false;
    // Footsteps, read by the footsteps self-test.
    int32 FootstepCount = 0;                // step sounds played
    FName LastFootstepSound;                // object name of the last step's sound
    int32 FootstepSoundChanges = 0;         // steps whose sound differed from the previous step's
    float LastFootstepPitch = 0.f;
    float LastFootstepVolume = 0.f;
    // Component-space reference pose of the left arm's "upper_arm", "forearm" and "wrist" bones.
    TArray<FTransform> LeftArmReferencePose;

    // --- messages ---
    // The one way game code tells the user something: one line, shown for 5 s of world time.
    void ShowTimedMessage(const FString& Text);

    // --- frame ---
    void UpdateWalkSpeed();
    void ApplyLookInput(float DeltaSeconds);
    void ResetLookInput();
    // Eases the finger closure and index curl of both hands toward their targets.
    void UpdateFingerClosure(float DeltaSeconds);

    // One recorded step at the feet for every stride covered on the ground.
    void TickFootsteps(float DeltaSeconds);

    // --- self-test steps (each returns at once unless its switch is on the command line) ---
    void TickFootsteps58Test(float DeltaSeconds);
    void TickMovementTest(float DeltaSeconds);   // called only while RunMovementTest
    void TickInteractionTest(float DeltaSeconds);    // called only while RunInteractionTest
    void TickInteractionVisual(float DeltaSeconds);  // called only while RunInteractionVisual
    void TickForklift54Test(float DeltaSeconds);
    void TickElectric55Test(float DeltaSeconds);
    void TickAdmin56Test(float DeltaSeconds);
    void TickCars40Test(float DeltaSeconds);
    void TickParkingTest(float DeltaSeconds);
    void TickCirculationAudit(float DeltaSeconds);
    void TickSwimTest(float DeltaSeconds);
    void TickLimitAudit(float DeltaSeconds);
    void TickTruckTest(float DeltaSeconds);
    void TickGripLockTest(float DeltaSeconds);
    void TickHands42Test(float DeltaSeconds);    // the hands steering grip test, car by car
    void TickSimpleGripTest(float DeltaSeconds);
    void TickToolTest(float DeltaSeconds);       // the tool grab test
    void TickPaths52Test(float DeltaSeconds);   // the walking paths test, its overview pictures and preview
    void TickImage50Test(float DeltaSeconds);   // the image quality captures
    void TickWheel44Test(float DeltaSeconds);   // the steering-wheel hands test; runs the two steps above first
    void TickHandsTest(float DeltaSeconds);      // the last step of the tick: its own solves decide the hands
    void TickAllTrucksTest(float DeltaSeconds);
    void TickBoatKeyboardTest(float DeltaSeconds);
    void TickBoatMissionTest(float DeltaSeconds);
    void TickMarineTest(float DeltaSeconds);
    void TickComplexTest(float DeltaSeconds);
    void TickMotionTest(float DeltaSeconds);
    void TickSeaIncidentTest(float DeltaSeconds);
    void TickCommandAudit(float DeltaSeconds);
    void TickPhysicalTest(float DeltaSeconds);
    void TickTrainingTest(float DeltaSeconds);   // the workshop training run and its deck delivery
    void TickSidePushTest(float DeltaTime);
    void TickDockTest(float DeltaSeconds);
    void TickOperationsTest(float DeltaSeconds);
    void TickReachViewTest(float DeltaSeconds);
    void TickReachClearanceTest(float DeltaSeconds);
    void TickReachDemoTest(float DeltaSeconds);
    void TickReachTest(float DeltaSeconds);
    // The crane and its elevator.
    void TickSTS73Test(float DeltaSeconds);
    void TickElevator70Test(float DeltaSeconds);   // also runs the boom walk test and its preview
    void TickCrane71Walk(float DeltaSeconds);
    void TickRevision74Test(float DeltaSeconds);   // runs while dead too
    void TickRevision75Test(float DeltaSeconds);   // runs while dead too
    void TickRevision76Test(float DeltaSeconds);   // runs while dead too
    void TickRevision33Test(float DeltaSeconds);   // the quay access test and its probe
    // The tow truck's steps; the two input tests are called from TickTowTests.
    void TickTowTests(float DeltaSeconds);
    void TickTow68InputTest(float DeltaSeconds);
    void TickTow69InputTest(float DeltaSeconds);
    void TickTow39(float DeltaSeconds);          // the tow truck test and its previews

    // --- input handlers ---
    void LookYawAxis(float Value);
    void LookPitchAxis(float Value);
    void LookAxis(const FInputActionValue& Value);
    void MoveForward(float Value);
    void MoveRight(float Value);
    void OnForwardPressed();
    void OnForwardReleased();
    void TurnAxis(const FInputActionValue& Value);
    void OnEscapePressed();
    void CycleHandPose();
    void OnHandsTogglePressed();
    void OnCloseHandsPressed();
    void OnCloseHandsReleased();
    void WristAxis(float Value);
    void OnHelpPressed();
    void OnDebugGripPressed();   // the grip inspection key (F10 in the input configuration)
    void OnCrouchPressed();
    void OnToolAction();
    void OnToolLeft();
    void OnToolRight();
    void LiftAxis(const FInputActionValue& Value);
    void TiltAxis(const FInputActionValue& Value);
    void OnDockMonitorPressed();
    void OnSpreaderYawMinusPressed();
    void OnSpreaderYawPlusPressed();
    void OnSpreaderYawReleased();
    void OnGrabRightDoubleClick();
    void OnBrakePressed();
    void OnBrakeReleased();
    void OnGripAmountLeft(const FInputActionValue& Value);
    void OnGripAmountRight(const FInputActionValue& Value);
    void OnIndexAmountLeft(const FInputActionValue& Value);
    void OnIndexAmountRight(const FInputActionValue& Value);
    void MoveForwardAction(const FInputActionValue& Value);
    // A movement axis while driving: the value the vehicle's input takes (0 until the hands are on the wheel).
    FRotator WalkYaw() const;   // the yaw walking follows: the headset camera's in VR, the view's on the desktop
    float DriveInput(float Value);
    void MoveRightAction(const FInputActionValue& Value);

    // --- interaction: F, E, the click and the grab roads ---
    void OnEnterAction();
    void OnInteractAction();
    void OnGrabLeftPressed();
    void OnGrabLeftReleased();
    void OnGrabRightPressed();
    void OnGrabRightReleased();
    // Takes the nearest pickup in reach into that hand (a reach on the desktop); true when one was found.
    bool GrabWithHand(bool bLeft);
    // Drops what that hand holds or reaches for and marks its grip record released.
    void ReleaseHand(bool bLeft);
    // The click of that hand on a cab door in reach; true when a door took it.
    bool TryClickDoor(bool bLeft);
    // The seat door when seated, else the door whose exit point is nearest within 240 cm (ground plane).
    ATalmoDoor* FindNearestDoor() const;
    // Visibility trace along From's forward over Distance cm, ignoring the player and what its hands hold.
    FHitResult InteractionTrace(const USceneComponent* From, float Distance) const;
    // The pickup a click or grip from From would take: aimed at, swept at, or (VR) right beside the hand.
    ATalmoPickup* FindPickupCandidate(USceneComponent* From, double Reach) const;

    // --- seats, leaving and reset ---
    void SitInCab(ATalmoDoor* Door);
    // A seated passenger steps out beside the seat's door; false when not seated or the exit is blocked.
    bool LeaveCab();
    // The one way every vehicle and machine takes and gives back its driver. Taking the seat makes the player
    // Vehicle's driver (a door seat taken just before stays) with a fresh driver's state: hands off the wheel
    // and out of the inspection, no key reach, no lever; the body is held (no movement, no collision, no
    // turning with the controller's yaw). The vehicle then places the eye and sets the view.
    void TakeDriverSeat(ATalmoForklift* Vehicle);
    // Gives up the driver's seat and any door seat with it, standing at Spot: collision and walking again,
    // turning with the controller's yaw on the desktop, the pending look dropped. Doors are not touched.
    void LeaveDriverSeat(const FVector& Spot);
    // Gives up the seats but the body stays held where it is, for a scene that moves it on (a sinking cab's escape).
    void LeaveDriverSeatHeld();
    // The seated eye goes to Eye: in VR the headset camera is moved there, on the desktop the feet go
    // EyeHeightCm below it.
    void PlaceEyeAt(const FVector& Eye);
    // The view from a seat: the controller's rotation, when there is a controller.
    void SetSeatView(const FRotator& View);
    // Carries the seated driver with the vehicle: the eye from EyeBefore to EyeAfter, the view turned by
    // YawChange degrees (in VR the body turns and the headset keeps its place relative to the eye).
    void RideAlong(const FVector& EyeBefore, const FVector& EyeAfter, double YawChange);
    // The driver's hands take the wheel (in the crane, the joysticks).
    void PutHandsOnWheel();

    // --- cab controls: the wheel, the ignition key and the levers of the driven vehicle ---
    // The click while driving: acts on the cab control under the crosshair.
    void ClickCabControl();
    // E while driving: the right hand starts reaching for the ignition key.
    void StartKeyReach();
    // Per frame: the lever pulse's end and the key reach's turn, end or failure.
    void TickKeyReach(float DeltaSeconds);
    // World transform of that hand's wrist target while driving; the identity when not driving.
    FTransform GetCabHandTransform(bool bLeftHand) const;

    // --- fall death ---
    void ClearDeath();
    // Start and end a fall's measurement; a landing more than 300.1 cm below the fall's highest point kills.
    void OnMovementModeChanged(EMovementMode PrevMovementMode, uint8 PreviousCustomMode = 0) override;
    void Landed(const FHitResult& Hit) override;
    // First step of the tick: the fall's apex while alive; the death view's timeline while dead.
    void TickDeath(float DeltaSeconds);
    void DieFromFall(const FHitResult& Hit);
    // The red flash and the death text; true when it drew (the HUD then draws nothing else).
    bool DrawDeathScreen(class AHUD* Hud, float Width, float Height) const;
    // Height of the capsule's bottom, world cm.
    double CapsuleBottomZ() const;

    // --- swimming ---
    void TickSwimming(float DeltaTime);
    // F while swimming: climbs out at a pier ladder in reach; true when it took the key.
    bool TryClimbLadder();
    void EnterWater();
    // Ends swimming on the spot and starts the dripping (the reset then clears WetTime).
    void LeaveWater();
    // Space on foot: a ladder climb while swimming, else the character's jump from the ground.
    void JumpOrClimb();
    float WetTime = 0.f;                    // s of dripping left
    float SwimTime = 0.f;                   // s since the last water entry
    int32 WaterEntryCount = 0;
    int32 WaterExitCount = 0;
    float ClimbTime = 0.f;                  // s since the ladder climb started
    FVector ClimbStart;                     // player location when the climb started
    FVector ClimbTarget;                    // landing point on the pier deck
    TArray<FVector> DropPositions;          // the 20 drip drops, world cm
    TArray<FVector> DropVelocities;         // cm/s
    TArray<float> DropAges;                 // s

    // --- scene capture views (value switch NuvraCaptureDir=) ---
    void TickNuvraCapture();

    // --- hands (built with the hand rig; the solvers themselves are functions of Hands/) ---
    void SetupHandRig();
    // One hand's rig over the per-hand members below (0 left, any other value right).
    FHandRigView HandRig(int32 Hand);
    // What the pawn's state tells that hand's solvers now.
    FHandInputs HandInputs(int32 Hand) const;
    void UpdateHandsAndArms(float DeltaSeconds);
    // What one hand (0 left, any other value right) is to take now, and where; not valid when nothing.
    FTalmoGripTarget GetGripTarget(int32 Hand) const;
    // Poses one hand-only rig for the frame: wrist on the grip, two-bone arm, forearm twist, fingers, grip state.
    void SolveHandPose(int Hand, const FVector& Shoulder, const FVector& Elbow, const FVector& Wrist, const FQuat& WristRotation, float ClosureAmount);
    // One hand's arm chain: eases the glove toward the target, keeps the wrist in reach, finds the elbow.
    void SolveArmChain(int32 Hand, const FVector& Shoulder, const FVector& TargetLocation, const FQuat& TargetRotation,
                       double ViewYaw, bool bControllerDriven, float DeltaSeconds, FVector& OutShoulder, FVector& OutElbow,
                       FVector& OutWrist, FVector& OutEasedTarget, FQuat& OutRotation);
    // Poses the three-bone arm mesh ("upper_arm", "forearm", "wrist") when the hand-only rig is not in use.
    void PoseThreeBoneArm(int32 Hand, const FVector& Shoulder, const FVector& Elbow, const FVector& Wrist, const FQuat& HandRotation);
    // Advances one hand's grip state after the bone pass of the pose solver.
    void StepGripState(int32 Hand, const FHandPoseRecord* Record, bool bCraneJoystickHold, bool bWheelGrip, const FVector& WristPoint,
                       const FQuat& WristRotation, float ClosureAmount, int32 HandBone, const FVector& PalmNormal);
    // Closes each digit onto the grip surface by search and poses the finger bones; lowers FingerClearance.
    void FitFingers(int32 Hand, const FTalmoGripTarget& Target, float ClosureAmount, const FVector& WristPoint, const FQuat& WristRotation,
                    const FVector& PalmNormal, int32 HandBone, bool bContactGrip, bool bToolGrip, bool bCraneJoystickHold);

    // Hand rig (index 0 left, 1 right; per-bone lists follow the hand-only mesh's bone order).
    bool HandOnlyRig = false;                               // both hand-only meshes are on the arms and the rig is built
    TArray<FTransform> HandRefLocalPose[2];
    TArray<FTransform> HandRefComponentPose[2];
    TArray<FTransform> HandWorkPose[2];                     // this frame's world transform of every bone
    TArray<int32> HandFingerBones[2];                       // 15 bone indices "Finger_d_j" at 3(d-1)+(j-1), -1 if absent
    TArray<FHandSkinBinding> HandSkinBindings[2][6];        // per part: thumb, index, middle, ring, little, palm
    TArray<FQuat> HandClosedRotations[2];                   // parent-local rotations of the fist
    TArray<FQuat> HandWheelRotations[2];                    // parent-local rotations around a steering wheel
    TMap<FName, TArray<FQuat>> HandPoseRotations[2];        // parent-local rotations of each named pose
    // Hands and arms update.
    bool HandsPlaced = false;                               // placed once; from then on the hands ease
    float LastHandActivity[2] = {-100.f, -100.f};           // world s of each hand's last activity
    FVector ArmShoulder[2], ArmElbow[2], ArmWrist[2];       // last points the arm was posed with, world cm
    FHandGripState HandGripStates[2];
    // Pose solver and finger closure search.
    float TwistAngle[2] = {0.f, 0.f};                       // rad, last unwrapped forearm twist
    bool TwistAngleValid[2] = {false, false};
    float FingerClearance[2] = {0.f, 0.f};                  // cm, least clearance of the last fit (negative inside)
    float FingerAmounts[2][5][3] = {};                      // joint amounts per digit from the last fit
    bool FitCacheValid[2] = {false, false};
    FTransform FitCacheHandPose[2];                         // "Hand_1" relative to the grip at the last fit
    float FitCacheClosure[2] = {0.f, 0.f};
    float FitCacheIndexClosure[2] = {0.f, 0.f};
    FHandFitMemo FitMemo[2];                                // the search's last inputs, for bit-exact reuse
    FHandPoseMemo HandPoseMemo[2];                          // the last untargeted pose solve, for bit-exact skips
    FHandFingerMemo HandFingerMemo[2];                      // the bone pass's finger rotations and their inputs

    // Replaces settings that would break the player (a walking speed of 0 or less, look limits that
    // invert the pitch clamp) by their defaults; true when something was replaced.
    bool SanitizeSettings();

    // The hands' table of pose names, in order.
    static const FName& HandPoseName(int32 Index);
    static constexpr int32 NumHandPoses = 13;

private:
    static constexpr double DoubleTapSeconds = 0.3;  // a second W press within this runs (or boosts)
    // Drops both seat links and the driver's state (wheel, key reach, lever).
    void ClearDriverState();
    bool IsSeatedOrDriving() const { return Seat != nullptr || Driving != nullptr; }
};

TALMO_REFLECT(ATalmoPlayer)
{
    B.Config("Game");
    const uint32 Setting = CPF_EditAnywhere | CPF_BlueprintReadWrite | CPF_Config;
    TALMO_PROPERTY(WalkSpeedCm, Setting);
    TALMO_PROPERTY(WalkAccelerationCm, Setting);
    TALMO_PROPERTY(WalkBrakingCm, Setting);
    TALMO_PROPERTY(EyeHeightCm, Setting);
    TALMO_PROPERTY(MouseSensitivityYaw, Setting);
    TALMO_PROPERTY(MouseSensitivityPitch, Setting);
    TALMO_PROPERTY(MouseSmoothingSeconds, Setting);
    TALMO_PROPERTY(MaxLookUpDegrees, Setting);
    TALMO_PROPERTY(MaxLookDownDegrees, Setting);
    TALMO_PROPERTY(ShowArmsOnlyDuringInteraction, Setting);
    TALMO_PROPERTY(Origin, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Camera, CPF_VisibleAnywhere);
    TALMO_PROPERTY(LeftController, CPF_VisibleAnywhere);
    TALMO_PROPERTY(RightController, CPF_VisibleAnywhere);
    TALMO_PROPERTY(LeftHand, CPF_VisibleAnywhere);
    TALMO_PROPERTY(RightHand, CPF_VisibleAnywhere);
    TALMO_PROPERTY(LeftArm, CPF_VisibleAnywhere);
    TALMO_PROPERTY(RightArm, CPF_VisibleAnywhere);
    TALMO_PROPERTY(LeftGrip, CPF_VisibleAnywhere);
    TALMO_PROPERTY(RightGrip, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Seat, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Driving, CPF_VisibleAnywhere);
    TALMO_PROPERTY(DebugGrip, CPF_EditAnywhere | CPF_BlueprintReadWrite);
    TALMO_PROPERTY(LeftFingerOverrides, CPF_EditAnywhere | CPF_BlueprintReadWrite);
    TALMO_PROPERTY(RightFingerOverrides, CPF_EditAnywhere | CPF_BlueprintReadWrite);
    TALMO_PROPERTY(HeldLeft, CPF_VisibleAnywhere);
    TALMO_PROPERTY(HeldRight, CPF_VisibleAnywhere);
    TALMO_PROPERTY(LeftAnim, CPF_None);
    TALMO_PROPERTY(RightAnim, CPF_None);
    TALMO_PROPERTY(PendingLeft, CPF_None);
    TALMO_PROPERTY(PendingRight, CPF_None);
    TALMO_PROPERTY(FallBody74, CPF_Transient);
    TALMO_PROPERTY(FallCamera74, CPF_Transient);
    TALMO_PROPERTY(SwimWater, CPF_Transient);
    TALMO_PROPERTY(WaterDrops, CPF_Transient);
    TALMO_PROPERTY(SwimAudio, CPF_Transient);
}

// ATalmoPlayer: construction, begin-play and the per-frame update (walking, camera height, look, fingers).
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Vehicles/Forklift.h"

#include "Engine/Audio/AudioComponent.h"
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Content/Asset.h"
#include "Engine/Input/PlayerCameraManager.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Input/XR.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Render/AnimSequence.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/Render/SkeletalMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Vehicles/EngineAudio40.h"
#include "Talmorune/World/WaterSurface.h"

// Builds the first-person pawn, configures it at begin-play for desktop or headset, and then runs
// its frame in a fixed order. Each tick settles death first, then walking speed, desktop eye
// height and look, and after these the hands and the test steps. Mouse movement waits in
// PendingYaw and PendingPitch until ApplyLookInput turns the view by a smoothed share of it.
// Finger closure is eased toward a target chosen from the pawn's state and then sets the position
// of each glove's grip animation. Settings are checked at begin-play, before the movement
// component and the camera limits take them.
IMPLEMENT_CLASS(ATalmoPlayer)

namespace
{
constexpr float DefaultWalkSpeedCm = 280.f;
constexpr float DefaultLookLimitDegrees = 85.f;
constexpr float CrouchedEyeHeightCm = 108.f;
constexpr float CameraEaseRate = 12.f;        // 1/s
constexpr float CameraAheadOnFootCm = 12.f;   // on foot the camera stands ahead of the capsule axis
constexpr float MessageSeconds = 5.f;

void SetupGlove(USkeletalMeshComponent* Glove)
{
    Glove->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    Glove->SetCastShadow(false);
    // Keeps the bones up to date even while the glove is not rendered, so its pose is current when
    // it comes back into view.
    Glove->VisibilityBasedAnimTickOption = EVisibilityBasedAnimTickOption::AlwaysTickPoseAndRefreshBones;
}

void SetupArm(UPoseableMeshComponent* Arm)
{
    Arm->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    Arm->SetCastShadow(false);
    // Bones can be posed well outside the mesh's own bounds; the larger bounds keep the arm from
    // being culled while part of it is still in view.
    Arm->SetBoundsScale(8.f);
}
}  // namespace

// An index outside the table takes the nearest end: -1 gives HAND_OPEN and 99 gives SMALL_OBJECT.
// The table is static, so the returned reference stays valid.
const FName& ATalmoPlayer::HandPoseName(int32 Index)
{
    static const FName Names[NumHandPoses] = {
        FName("HAND_OPEN"), FName("HAND_RELAXED"), FName("FIST"), FName("POINT"), FName("PINCH"),
        FName("PRECISION_GRIP"), FName("POWER_GRIP"), FName("TRIGGER_GRIP"), FName("DOOR_HANDLE"),
        FName("LEVER"), FName("STEERING_WHEEL"), FName("BOX"), FName("SMALL_OBJECT")};
    return Names[FMath::Clamp(Index, 0, NumHandPoses - 1)];
}

ATalmoPlayer::ATalmoPlayer()
{
    PrimaryActorTick.bCanEverTick = true;

    Origin = CreateDefaultSubobject<USceneComponent>(FName("Origin"));
    Origin->SetupAttachment(GetCapsuleComponent());
    // Matches the capsule half-height of 90 set below, which puts Origin at the feet, so the
    // camera height is measured from the floor.
    Origin->SetRelativeLocation(FVector(0, 0, -90));

    Camera = CreateDefaultSubobject<UCameraComponent>(FName("Camera"));
    Camera->SetupAttachment(Origin);
    Camera->SetRelativeLocation(FVector(0, 0, 170));
    Camera->SetFieldOfView(85.f);
    Camera->SetUsePawnControlRotation(true);

    LeftController = CreateDefaultSubobject<UMotionControllerComponent>(FName("LeftController"));
    LeftController->SetupAttachment(Origin);
    LeftController->MotionSource = FName("LeftGrip");
    RightController = CreateDefaultSubobject<UMotionControllerComponent>(FName("RightController"));
    RightController->SetupAttachment(Origin);
    RightController->MotionSource = FName("RightGrip");

    LeftHand = CreateDefaultSubobject<USkeletalMeshComponent>(FName("LuvaEsquerda"));
    LeftHand->SetupAttachment(Camera);
    LeftHand->SetRelativeLocationAndRotation(FVector(38, -16, -15), FRotator(-8, 8, -8));
    SetupGlove(LeftHand);
    RightHand = CreateDefaultSubobject<USkeletalMeshComponent>(FName("LuvaDireita"));
    RightHand->SetupAttachment(Camera);
    RightHand->SetRelativeLocationAndRotation(FVector(38, 16, -15), FRotator(-8, -8, 8));
    SetupGlove(RightHand);

    LeftArm = CreateDefaultSubobject<UPoseableMeshComponent>(FName("BracoEsquerdo"));
    LeftArm->SetupAttachment(Origin);
    SetupArm(LeftArm);
    RightArm = CreateDefaultSubobject<UPoseableMeshComponent>(FName("BracoDireito"));
    RightArm->SetupAttachment(Origin);
    SetupArm(RightArm);

    // ATalmoPickup::AttachToGrip compares this component's name with "LeftGrip" to choose the
    // hand, and follows its attach parent, the glove. Renaming or re-parenting it changes how
    // pickups are held.
    LeftGrip = CreateDefaultSubobject<USceneComponent>(FName("LeftGrip"));
    LeftGrip->SetupAttachment(LeftHand);
    LeftGrip->SetRelativeLocation(FVector(10, 0, -3));
    RightGrip = CreateDefaultSubobject<USceneComponent>(FName("RightGrip"));
    RightGrip->SetupAttachment(RightHand);
    RightGrip->SetRelativeLocation(FVector(10, 0, -3));

    GetCapsuleComponent()->SetCapsuleSize(18.f, 90.f);
    UCharacterMovementComponent* Move = GetCharacterMovement();
    Move->MaxWalkSpeed = 280.f;
    Move->MaxStepHeight = 22.f;
    // The body faces the view through the controller's yaw; turning toward the movement as well
    // would fight that when walking sideways or backward.
    Move->bOrientRotationToMovement = false;
    bUseControllerRotationYaw = true;
}

// The tests are written as negated comparisons so that a NaN setting fails them too and is
// replaced.
bool ATalmoPlayer::SanitizeSettings()
{
    bool bReplaced = false;
    if (!(WalkSpeedCm > 0.f))
    {
        WalkSpeedCm = DefaultWalkSpeedCm;
        bReplaced = true;
    }
    // The pitch clamp is [-MaxLookDownDegrees, MaxLookUpDegrees]; an empty range would invert it.
    if (!(MaxLookUpDegrees + MaxLookDownDegrees >= 0.f))
    {
        // Both limits are replaced together, since only their sum shows the fault: up -90 with
        // down 60 gives the range -60 to -90. Up 10 with down -5 is kept, as -(-5) to 10 is still
        // a valid range.
        MaxLookUpDegrees = DefaultLookLimitDegrees;
        MaxLookDownDegrees = DefaultLookLimitDegrees;
        bReplaced = true;
    }
    return bReplaced;
}

void ATalmoPlayer::BeginPlay()
{
    Super::BeginPlay();
    SanitizeSettings();

    // The profile makes the capsule a Pawn-channel object, the channel that ATalmoPickup's mesh
    // ignores.
    GetCapsuleComponent()->SetCollisionProfileName(FName("Pawn"));

    UCharacterMovementComponent* Move = GetCharacterMovement();
    Move->MaxWalkSpeed = WalkSpeedCm;
    Move->GetNavAgentPropertiesRef().bCanCrouch = true;
    Move->SetCrouchedHalfHeight(58.f);
    Move->MaxWalkSpeedCrouched = 130.f;
    Move->MaxAcceleration = WalkAccelerationCm;
    Move->BrakingDecelerationWalking = WalkBrakingCm;
    Move->GroundFriction = 6.f;
    // Without this, braking would use GroundFriction. The split gives firm turning at 6 and a
    // softer stop at 2.
    Move->bUseSeparateBrakingFriction = true;
    Move->BrakingFriction = 2.f;

    Camera->SetRelativeLocation(FVector(0, 0, EyeHeightCm));

    if (USkeletalMeshComponent* Body = GetMesh())
    {
        Body->SetHiddenInGame(true, true);
        Body->SetCastShadow(false);
        Body->SetOwnerNoSee(true);
    }
    LeftHand->SetOnlyOwnerSee(true);
    RightHand->SetOnlyOwnerSee(true);
    LeftArm->SetOnlyOwnerSee(true);
    RightArm->SetOnlyOwnerSee(true);

    if (const USceneComponent* Root = GetRootComponent())
    {
        StartLocation = Root->GetComponentLocation();
        StartRotation = Root->GetComponentRotation();
    }

    VRMode = UHeadMountedDisplayFunctionLibrary::IsHeadMountedDisplayEnabled() && UHeadMountedDisplayFunctionLibrary::IsHeadMountedDisplayConnected();
    Camera->bLockToHmd = VRMode;
    Camera->SetUsePawnControlRotation(!VRMode);
    bUseControllerRotationYaw = !VRMode;
    if (VRMode)
    {
        // With a stage origin the headset supplies its own height above the floor, so an eye
        // height left here would be added to it.
        Camera->SetRelativeLocation(FVector::ZeroVector);
        UHeadMountedDisplayFunctionLibrary::SetTrackingOrigin(EHMDTrackingOrigin::Stage);
        LeftHand->AttachToComponent(LeftController, FAttachmentTransformRules::SnapToTargetNotIncludingScale);
        RightHand->AttachToComponent(RightController, FAttachmentTransformRules::SnapToTargetNotIncludingScale);
    }

    LeftHand->SetSkeletalMesh(LoadObject<USkeletalMesh>(nullptr, "/Game/Talmorune/HandsRigged/SK_GloveLeft.SK_GloveLeft"), true);
    RightHand->SetSkeletalMesh(LoadObject<USkeletalMesh>(nullptr, "/Game/Talmorune/HandsRigged/SK_GloveRight.SK_GloveRight"), true);
    LeftAnim = LoadObject<UAnimationAsset>(nullptr, "/Game/Talmorune/HandsRigged/A_GripLeft.A_GripLeft");
    RightAnim = LoadObject<UAnimationAsset>(nullptr, "/Game/Talmorune/HandsRigged/A_GripRight.A_GripRight");
    LeftArm->SetSkeletalMesh(LoadObject<USkeletalMesh>(nullptr, "/Game/Talmorune/V2/Arms/SK_ArmLeft.SK_ArmLeft"), true);
    RightArm->SetSkeletalMesh(LoadObject<USkeletalMesh>(nullptr, "/Game/Talmorune/V2/Arms/SK_ArmRight.SK_ArmRight"), true);

    // Read after the arm mesh is set and before UpdateHandsAndArms first runs, while the bones
    // still stand in their reference pose.
    LeftArmReferencePose.Reset();
    for (const char* Bone : {"upper_arm", "forearm", "wrist"})
        LeftArmReferencePose.Add(LeftArm->GetBoneTransformByName(FName(Bone), EBoneSpaces::ComponentSpace));

    // Until here the gloves hang on the camera, or in VR on the controllers, which gives them
    // their starting place. Under Origin they keep that place but no longer inherit the camera's
    // or controllers' motion.
    LeftHand->AttachToComponent(Origin, FAttachmentTransformRules::KeepWorldTransform);
    RightHand->AttachToComponent(Origin, FAttachmentTransformRules::KeepWorldTransform);

    SetupHandRig();
    UpdateHandsAndArms(1.f);

    const auto PlayGrip = [](USkeletalMeshComponent* Glove, UAnimationAsset* Anim) {
        if (!Anim) return;
        Glove->PlayAnimation(Anim, false);
        // A play rate of 0 stops the clip from advancing by itself; Tick alone then moves it, by
        // the finger closure.
        Glove->SetPlayRate(0.f);
        Glove->SetPosition(0.f, false);
    };
    PlayGrip(LeftHand, LeftAnim);
    PlayGrip(RightHand, RightAnim);

    if (APlayerController* PC = Cast<APlayerController>(GetController()))
    {
        PC->bShowMouseCursor = false;
        PC->SetInputMode(FInputModeGameOnly());
        if (APlayerCameraManager* CameraManager = PC->PlayerCameraManager)
        {
            // These are the limits ApplyLookInput clamps to. MaxLookDownDegrees is a positive
            // angle, so 85 becomes a minimum pitch of -85.
            CameraManager->ViewPitchMin = -MaxLookDownDegrees;
            CameraManager->ViewPitchMax = MaxLookUpDegrees;
        }
    }

    ShowTimedMessage("Bem-vindo ao Nuvra KL. F entra no carro. E liga o motor.");

    RunMovementTest = FParse::Param(FCommandLine::Get(), "TalmoMovementTest");
    RunInteractionTest = FParse::Param(FCommandLine::Get(), "TalmoSmoke");
    RunInteractionVisual = FParse::Param(FCommandLine::Get(), "TalmoVisual");
}

// A new message replaces the one showing and starts its own 5 s: set at world time 12, it expires
// at 17.
void ATalmoPlayer::ShowTimedMessage(const FString& Text)
{
    TimedMessage = Text;
    TimedMessageExpiry = static_cast<float>(GetWorld()->GetTimeSeconds() + MessageSeconds);
}

void ATalmoPlayer::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
    // The frame's order. Each later service takes its one line at its place here.
    TickDeath(DeltaSeconds);
    if (IsDead)
    {
        // A dead player's frame ends here, after the crane tests that watch a death.
        TickRevision74Test(DeltaSeconds);
        TickRevision75Test(DeltaSeconds);
        TickRevision76Test(DeltaSeconds);
        return;
    }
    UpdateWalkSpeed();
    if (!VRMode)
    {
        // Origin stays at the feet, standing or crouched.
        const UCapsuleComponent* Capsule = GetCapsuleComponent();
        const double HalfHeight = Capsule->GetScaledCapsuleHalfHeight();
        // The half-height shrinks from 90 to 58 on crouching, so a fixed offset of -90 would put
        // Origin 32 cm under the floor.
        Origin->SetRelativeLocation(FVector(0, 0, -HalfHeight));

        const float Target = bIsCrouched ? CrouchedEyeHeightCm : EyeHeightCm;
        // Eases the eye rather than jumping with the capsule: at 60 frames per second a step
        // covers 12/60 of the gap, so the first crouched frame goes from 170 to 157.6.
        const float Z = FMath::FInterpTo(static_cast<float>(Camera->GetRelativeLocation().Z), Target, DeltaSeconds, CameraEaseRate);
        // Seated, the eye must stay on the capsule axis, because a seat places the feet directly
        // below the wanted eye point.
        Camera->SetRelativeLocation(FVector(IsSeatedOrDriving() ? 0.f : CameraAheadOnFootCm, 0, Z));
    }
    // Runs before UpdateHandsAndArms, so the hands are updated after this frame's turn of the
    // view.
    ApplyLookInput(DeltaSeconds);
    TickKeyReach(DeltaSeconds);
    UpdateHandsAndArms(DeltaSeconds);
    TickSwimming(DeltaSeconds);
    TickFootsteps(DeltaSeconds);
    TickSTS73Test(DeltaSeconds);
    TickRevision75Test(DeltaSeconds);
    TickRevision74Test(DeltaSeconds);
    TickRevision76Test(DeltaSeconds);
    TickRevision33Test(DeltaSeconds);
    TickForklift54Test(DeltaSeconds);
    TickElectric55Test(DeltaSeconds);
    TickAdmin56Test(DeltaSeconds);
    TickFootsteps58Test(DeltaSeconds);
    // Must come before the scrubbing below, which reads the closures eased here.
    UpdateFingerClosure(DeltaSeconds);
    TickNuvraCapture();
    TickWheel44Test(DeltaSeconds);

    // Grip animation: scrubbed by the closure, open at 0 and closed at the end.
    const auto ScrubGrip = [](USkeletalMeshComponent* Glove, UAnimationAsset* Anim, float Closure) {
        // A missing animation, or one that is not a sequence, leaves the glove as it is. A 2 s
        // clip at closure 0.78 is set to 1.56 s.
        if (const UAnimSequence* Sequence = Cast<UAnimSequence>(Anim)) Glove->SetPosition(Sequence->GetPlayLength() * Closure, false);
    };
    ScrubGrip(LeftHand, LeftAnim, GripClosureLeft);
    ScrubGrip(RightHand, RightAnim, GripClosureRight);
    TickElevator70Test(DeltaSeconds);
    EnsureEngineAudio(GetWorld());
    TickCars40Test(DeltaSeconds);
    TickTowTests(DeltaSeconds);
    TickParkingTest(DeltaSeconds);
    TickCirculationAudit(DeltaSeconds);
    TickAllTrucksTest(DeltaSeconds);
    TickSeaIncidentTest(DeltaSeconds);
    TickMotionTest(DeltaSeconds);
    TickBoatKeyboardTest(DeltaSeconds);
    TickSwimTest(DeltaSeconds);
    TickBoatMissionTest(DeltaSeconds);
    TickMarineTest(DeltaSeconds);
    TickOperationsTest(DeltaSeconds);
    TickComplexTest(DeltaSeconds);
    TickDockTest(DeltaSeconds);
    TickReachViewTest(DeltaSeconds);
    TickReachClearanceTest(DeltaSeconds);
    TickReachDemoTest(DeltaSeconds);
    TickReachTest(DeltaSeconds);
    TickTruckTest(DeltaSeconds);
    TickGripLockTest(DeltaSeconds);
    TickSimpleGripTest(DeltaSeconds);
    TickToolTest(DeltaSeconds);
    TickLimitAudit(DeltaSeconds);
    TickCommandAudit(DeltaSeconds);
    TickSidePushTest(DeltaSeconds);
    TickPhysicalTest(DeltaSeconds);
    TickTrainingTest(DeltaSeconds);
    if (RunInteractionTest) TickInteractionTest(DeltaSeconds);
    if (RunInteractionVisual) TickInteractionVisual(DeltaSeconds);
    if (RunMovementTest) TickMovementTest(DeltaSeconds);
    TickHandsTest(DeltaSeconds);
}

// The first matching case decides the targets: hand inspection outside a vehicle, then VR grip
// input, then driving, then held or reached-for pickups. In VR the grip input therefore also rules
// while driving. With no case active, the fingers rest at 0.12.
void ATalmoPlayer::UpdateFingerClosure(float DeltaSeconds)
{
    float TargetLeft = 0.12f, TargetRight = 0.12f;
    if (HandsShown && !Driving)
    {
        TargetLeft = TargetRight = InspectClosure;
    }
    else if (VRMode)
    {
        TargetLeft = GripAmountLeft;
        TargetRight = GripAmountRight;
    }
    else if (Driving)
    {
        // Absolute values are summed so that opposite inputs cannot cancel: lift 0.5 with tilt
        // -0.5 counts as 1, not 0.
        const bool bLevers = FMath::Abs(Driving->LiftLeverInput) + FMath::Abs(Driving->TiltLeverInput) > 0.01f;
        TargetLeft = (HandsOnWheel || SelectedLever != 0 || bLevers) ? 0.78f : 0.12f;
        // The key reach outranks the wheel, so the right hand opens from 0.78 to 0.45 while it is
        // under way.
        TargetRight = KeyReachTime >= 0.f ? 0.45f : (HandsOnWheel ? 0.78f : 0.12f);
    }
    else
    {
        // A held pickup sets its own closure; the half-open reach applies only while the hand is
        // still empty.
        if (HeldLeft) TargetLeft = HeldLeft->GripCurl;
        else if (ReachingLeft) TargetLeft = 0.35f;
        if (HeldRight) TargetRight = HeldRight->GripCurl;
        else if (ReachingRight) TargetRight = 0.35f;
    }
    GripClosureLeft = FMath::FInterpTo(GripClosureLeft, TargetLeft, DeltaSeconds, 10.f);
    GripClosureRight = FMath::FInterpTo(GripClosureRight, TargetRight, DeltaSeconds, 10.f);
    // The larger amount wins: a full grip curls the index finger too, while the index input alone
    // curls just that finger.
    IndexCurlLeft = FMath::FInterpTo(IndexCurlLeft, FMath::Max(GripAmountLeft, IndexAmountLeft), DeltaSeconds, 14.f);
    IndexCurlRight = FMath::FInterpTo(IndexCurlRight, FMath::Max(GripAmountRight, IndexAmountRight), DeltaSeconds, 14.f);
}

// Running and vehicle boost both depend on W being held, and are ended here each frame rather than
// by each event that could stop them.
void ATalmoPlayer::UpdateWalkSpeed()
{
    if (!WHeld || Driving || Seat || bIsCrouched || Swimming || ClimbingOut) Running = false;
    GetCharacterMovement()->MaxWalkSpeed = WalkSpeedCm * (Running ? 2.f : 1.f);
    // A boost belongs to the vehicle it was asked in; leaving that vehicle ends it.
    if (ATalmoForklift* Boosted = BoostVehicle.Get(); Boosted && Boosted != Driving)
    {
        // Clearing WHeld and the press time makes the next boost or run need fresh presses; a W
        // still held from the old vehicle counts for nothing. A destroyed vehicle yields a null
        // weak pointer and skips this block.
        Boosted->SpeedBoost = false;
        BoostVehicle = nullptr;
        LastVehicleWPressTime = -1000;
        WHeld = false;
    }
    if (Driving && (!WHeld || Driving->BrakeHeld || Driving->Ignition != ETalmoIgnition::Running)) Driving->SpeedBoost = false;
}

void ATalmoPlayer::ResetLookInput()
{
    PendingYaw = 0;
    PendingPitch = 0;
}

// Applies an exponential share of the pending look, so the total turn is the same at any frame
// rate; only its spread over frames differs.
void ATalmoPlayer::ApplyLookInput(float DeltaSeconds)
{
    AController* C = GetController();
    if (VRMode || !C || C->IsLookInputIgnored())
    {
        // Dropping the input keeps movement made while the look is blocked from swinging the view
        // once it is allowed again.
        ResetLookInput();
        return;
    }
    // With nothing to apply, the control rotation is not written, so a view set elsewhere stays
    // untouched.
    if (FMath::Abs(PendingYaw) <= 1e-5 && FMath::Abs(PendingPitch) <= 1e-5) return;

    // With the default 0.012 s, a frame of 1/60 s takes about 75 percent: of 10 degrees pending,
    // 7.5 are applied and 2.5 remain. A time constant of 0 or less takes everything and avoids the
    // division.
    const double Share = MouseSmoothingSeconds <= 0.f ? 1.0 : 1.0 - FMath::Exp(-FMath::Max(DeltaSeconds, 0.f) / MouseSmoothingSeconds);
    const double DYaw = Share * PendingYaw;
    const double DPitch = Share * PendingPitch;
    PendingYaw -= DYaw;
    PendingPitch -= DPitch;

    const FRotator Control = C->GetControlRotation();
    const double Yaw = FRotator::NormalizeAxis(Control.Yaw + DYaw);
    // The control pitch may be stored as 350, which must become -10 before clamping. The sum is
    // not normalized again: 80 plus 120 must clamp to 85, whereas wrapped to -160 it would snap to
    // the lower limit.
    const double Pitch = FRotator::NormalizeAxis(Control.Pitch) + DPitch;
    const double Clamped = FMath::Clamp(Pitch, -static_cast<double>(MaxLookDownDegrees), static_cast<double>(MaxLookUpDegrees));
    // At a limit the rest of the pitch is discarded, so moving the mouse back responds at once
    // instead of first using up the excess.
    if (FMath::Abs(Clamped - Pitch) > 1e-8) PendingPitch = 0;

    const FRotator NewRotation(Clamped, Yaw, 0);
    C->SetControlRotation(NewRotation);
    // Turns the camera now, so later steps of this tick that read its transform see the new view.
    Camera->SetWorldRotation(NewRotation);
}

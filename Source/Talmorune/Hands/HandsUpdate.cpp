// The per-frame hands and arms update: each hand's target (rest, reach, door raise, inspection, pickup,
// controller), arm visibility, the arm chain, posing, and the take-over of a pickup the hand has reached.
#include "Talmorune/Hands/GripState.h"
#include "Talmorune/Hands/HandRig.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"

#include "Engine/Input/XR.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"

namespace
{
constexpr float GripActivityThreshold = 0.05f;
constexpr float ArmHideSeconds = 0.45f;
constexpr double DesktopReachCm = 75.0;
constexpr float PickupTakeSeconds = 0.35f;
constexpr double PickupTakeDistSq = 16.0;     // 4 cm
constexpr double CabSnapCm = 3.5;
}  // namespace

// Works through the left hand and then the right, each in a fixed order: drop a lost pickup,
// decide visibility, choose a target, ease the arm chain toward it, place the glove, pose the arm,
// and lastly test whether the pickup was reached. Target rows overwrite each other, so moving one
// changes which source wins. The body frame is shared by both hands and worked out once before the
// loop.
void ATalmoPlayer::UpdateHandsAndArms(float DeltaSeconds)
{
    const UWorld* World = GetWorld();
    const float Now = World ? static_cast<float>(World->GetTimeSeconds()) : 0.f;
    const FRotator CameraRotation = Camera->GetComponentRotation();
    const FQuat CameraQuat = Camera->GetComponentQuat();

    double ViewYaw = CameraRotation.Yaw;
    FVector View = Camera->GetComponentLocation();
    if (Driving)
    {
        // In a vehicle the body faces with the vehicle and not with the camera, so turning the
        // head does not swing the shoulders. A ship-to-shore crane's driver faces 90 degrees less
        // than its actor yaw: an actor yaw of 120 gives a view yaw of 30.
        ViewYaw = Driving->GetActorRotation().Yaw - (IsShipToShoreCrane(Driving) ? 90.0 : 0.0);
        View = Driving->GetDriverViewLocation();
    }
    // Yaw alone, so looking up or down does not tilt the shoulders or the resting hands.
    const FQuat YawFrame = Hands::QuatOf(FRotator(0, ViewYaw, 0));
    // Where a seated hand goes: the crane's joystick or console place, else the cab's controls.
    const auto CabTarget = [this](bool bLeft) {
        FTransform Cab;
        if (!ATalmoSTS73::GetPlayerHandTarget(this, bLeft, Cab)) Cab = GetCabHandTransform(bLeft);
        return Cab;
    };

    for (int32 Hand = 0; Hand < 2; ++Hand)
    {
        const bool bLeft = Hand == 0;
        const double Side = bLeft ? -1.0 : 1.0;
        // References to the player's own members: clearing or setting them below changes the state
        // the next frame starts from.
        ATalmoPickup*& Held = bLeft ? HeldLeft : HeldRight;
        ATalmoPickup*& Pending = bLeft ? PendingLeft : PendingRight;
        float& ReachTime = bLeft ? ReachTimeLeft : ReachTimeRight;
        const bool bReaching = bLeft ? ReachingLeft : ReachingRight;
        const float GripAmount = bLeft ? GripAmountLeft : GripAmountRight;
        UMotionControllerComponent* Controller = bLeft ? LeftController : RightController;
        USkeletalMeshComponent* Glove = bLeft ? LeftHand : RightHand;
        UPoseableMeshComponent* Arm = bLeft ? LeftArm : RightArm;

        // A pickup that dropped itself ends the grip; the pickup is not touched.
        if (Held && !Held->Held)
        {
            // Done before the activity test, so a pickup that is gone neither counts as activity
            // nor directs the hand this frame.
            Held = nullptr;
            HandGripStates[Hand].Release(Now);
        }

        const bool bActive = HandsShown || Driving || Held || Pending || bReaching || (!bLeft && Now < ArmRaiseUntil) ||
                             (VRMode && GripAmount > GripActivityThreshold);
        if (bActive) LastHandActivity[Hand] = Now;

        const bool bTracked = Controller->IsTracked();
        // Only an untracked VR hand can hide, and only after 0.45 s without activity; the delay
        // keeps the arm from flickering when activity stops briefly.
        const bool bHidden = VRMode && !bTracked && ShowArmsOnlyDuringInteraction && !bActive &&
                             Now - LastHandActivity[Hand] >= ArmHideSeconds;
        Arm->SetVisibility(!bHidden, true);
        // With the hand-only rig the arm mesh carries the hand, so the glove stays hidden.
        Glove->SetVisibility(!bHidden && !HandOnlyRig, true);

        const FVector Shoulder = View + YawFrame.RotateVector(FVector(-14, 21 * Side, -23));
        const bool bControllerDriven = VRMode && bTracked;

        // Hand target: every later row whose condition holds replaces the earlier ones.
        FVector Target = View + YawFrame.RotateVector(IsSeatedOrDriving() ? FVector(19, 24 * Side, -54) : FVector(5, 24 * Side, -68));
        FQuat TargetRotation = Hands::QuatOf(FRotator(-80, ViewYaw, 8 * Side));
        if (bActive && !Driving)
        {
            Target = View + CameraQuat.RotateVector(FVector(60, 18 * Side, -12));
            // Pitch is clamped before the 5 degree drop: a camera pitch of 70 gives 45, and -70
            // gives -55.
            TargetRotation = Hands::QuatOf(FRotator(FMath::Clamp(CameraRotation.Pitch, -50.0, 50.0) - 5.0, ViewYaw, 6 * Side + WristRoll));
        }
        if (!bLeft && !Driving && Now < ArmRaiseUntil)
        {
            // If the door no longer exists, the target chosen by the earlier rows stays.
            if (const ATalmoDoor* Door = DoorReachTarget.Get())
            {
                const USceneComponent* Root = Door->GetRootComponent();
                // The reach point is local to the door's root, so the hand follows the door as it
                // moves; without a root the point is used unchanged.
                Target = Root ? Root->GetComponentTransform().TransformPosition(DoorReachPoint) : DoorReachPoint;
                TargetRotation = (Target - View).Rotation().Quaternion();
            }
        }
        if (Held && !Driving && !VRMode)
        {
            // Only the pitch is replaced; the yaw and the roll, including any wrist roll, carry
            // over from the row before.
            FRotator Rotation = TargetRotation.Rotator();
            Rotation.Pitch = FMath::Clamp(CameraRotation.Pitch, -55.0, 35.0);
            TargetRotation = Rotation.Quaternion();
        }
        if (HandsShown && !Driving)
        {
            Target = View + CameraQuat.RotateVector(FVector(42, 16 * Side, -16));
            TargetRotation = Hands::QuatOf(FRotator(CameraRotation.Pitch, CameraRotation.Yaw, CameraRotation.Roll + WristRoll));
        }
        if (Pending)
        {
            const FTransform Grip = Pending->GetHandGripTransform(bLeft);
            Target = Grip.GetLocation();
            TargetRotation = Grip.GetRotation();
            // Counts for as long as the reach is pending, even when a controller or cab row below
            // overrides the target.
            ReachTime += DeltaSeconds;
        }
        if (bControllerDriven && !Driving)
        {
            Target = Controller->GetComponentLocation();
            TargetRotation = Controller->GetComponentQuat();
        }
        if (Driving)
        {
            // A tracked controller near its place on the control snaps to it; farther away it leads.
            const FTransform Cab = CabTarget(bLeft);
            // With the 3.5 cm limit, a controller 3 cm from its place is held on the control,
            // while one 4 cm away moves the hand freely.
            const bool bFollowController = bControllerDriven && FVector::Dist(Controller->GetComponentLocation(), Cab.GetLocation()) >= CabSnapCm;
            Target = bFollowController ? Controller->GetComponentLocation() : Cab.GetLocation();
            TargetRotation = bFollowController ? Controller->GetComponentQuat() : Cab.GetRotation();
        }

        if (!VRMode && !Driving)
        {
            const FVector Flat(Target.X - View.X, Target.Y - View.Y, 0);
            const double Reach = Flat.Size();
            if (Reach > DesktopReachCm)
            {
                // Shortens only the horizontal part, keeping its direction and the target's
                // height: an offset of (60, 80) is 100 cm long and becomes (45, 60).
                const FVector Pulled = Flat * (DesktopReachCm / Reach);
                Target.X = View.X + Pulled.X;
                Target.Y = View.Y + Pulled.Y;
            }
        }

        const FHandRigView Rig = HandRig(Hand);
        const FHandInputs In = HandInputs(Hand);
        FVector ChainShoulder, Elbow, Wrist, Eased;
        FQuat HandRotation;
        Hands::SolveArmChain(Rig, In, Shoulder, Target, TargetRotation, ViewYaw, bControllerDriven, DeltaSeconds, ChainShoulder, Elbow, Wrist,
                             Eased, HandRotation);

        if (!VRMode && Driving && HandGripStates[Hand].State == EGripState::GRIP_LOCKED)
        {
            // A locked desktop grip sits exactly on its control, without the easing's lag.
            const FTransform Cab = CabTarget(bLeft);
            HandRotation = Cab.GetRotation();
            // The control's place is where the glove goes, so the wrist is set 7 cm behind it
            // along the hand's forward axis. With the hand-only rig, SolveHandPose may still
            // replace this wrist with the one captured at locking.
            Wrist = Cab.GetLocation() - HandRotation.GetForwardVector() * 7.0;
            Glove->SetWorldLocationAndRotation(Cab.GetLocation(), HandRotation);
        }
        else if (!VRMode && !Driving)
        {
            // The desktop glove sits on the eased target itself, before the arm's reach limit.
            Wrist = Eased;
            Glove->SetWorldLocationAndRotation(Eased, HandRotation);
        }

        if (HandOnlyRig)
            Hands::SolveHandPose(Rig, In, ChainShoulder, Elbow, Wrist, HandRotation, bLeft ? GripClosureLeft : GripClosureRight);
        else
            PoseThreeBoneArm(Hand, ChainShoulder, Elbow, Wrist, HandRotation);

        // These keep the chain as passed to the posing call; shoulder and elbow changes made
        // inside SolveHandPose do not come back here.
        ArmShoulder[Hand] = ChainShoulder;
        ArmElbow[Hand] = Elbow;
        ArmWrist[Hand] = Wrist;

        if (Pending && ReachTime > PickupTakeSeconds)
        {
            const FVector GripPoint = Pending->GetHandGripTransform(bLeft).GetLocation();
            // Measured from the glove and not the target, so on the desktop the eased hand must
            // really have arrived. This is why the test follows the glove's placement.
            if (FVector::DistSquared(GripPoint, Glove->GetComponentLocation()) < PickupTakeDistSq)
            {
                // A pickup the other hand already holds just ends this reach.
                if (!Pending->Held)
                {
                    Pending->AttachToGrip(bLeft ? LeftGrip : RightGrip);
                    // The check at the top of the loop clears this again next frame unless the
                    // pickup's own Held is set by then.
                    Held = Pending;
                    TimedMessage = "Objeto na mao. Roda do mouse: girar o punho. Solte para largar.";
                    TimedMessageExpiry = Now + 5.f;
                }
                Pending = nullptr;
            }
        }
    }
    HandsPlaced = true;
}

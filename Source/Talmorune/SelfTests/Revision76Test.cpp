// The crane cab as the operator sees it and the two-handed joystick grip: monitor spacing, panel height, the
// sightlines through the central window, the ten lowered buttons and their inclined labels from the eye, aiming
// by mouse look, one click gripping both sticks, the hands' lock and skin contact on the sticks, motion while
// gripping and the release on exit. The second pass grips the right stick. It runs while the player is dead too.
#include "Engine/Input/Keys.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/Render/TextRender.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Hands/GripState.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/SelfTests/MouseAim.h"

#include <cmath>

using namespace SelfTest;

namespace
{
// The ten main console buttons by command code, in the order the checks walk them.
constexpr int32 MainButtons[10] = {0, 1, 4, 5, 6, 7, 8, 9, 10, 3};
// A label's size relative to the previous cab's labels is its world size over its distance from the eye times
// this (above 2: more than twice as large in angle).
constexpr double PreviousLabelAngle = 71.73913192208191;
// The last row jumps back here for the right stick, so this index must stay that of the row that
// steers onto the joystick.
constexpr int32 AimRow = 2;

FSelfTestState GState;
TArray<TSharedPtr<FJsonValue>> GMetrics;
TWeakObjectPtr<ATalmoSTS73> GCrane;
// Also the index into StickPivots, and added to 100 it is the console target code of that stick.
int32 GPass = 0;                        // 0 left joystick, 1 right joystick
// Two references for the spreader: one to show that it stays put with the power off, the other to
// show that it rises under power.
FVector GHeadAtClick, GHeadBeforeUp;
// The joint rotations of both hands once settled, kept to detect any finger movement while the
// crane works.
FQuat GFingerSnapshot[2][NumFingerJoints];

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }
ATalmoSTS73& Crane() { return *GCrane.Get(); }
void Key(ATalmoPlayer& P, const FKey& K, bool bPressed) { SimulateKey(Cast<APlayerController>(P.GetController()), K, bPressed); }
FVector HeadAt() { return Crane().Head->GetComponentLocation(); }

void WriteReport()
{
    TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
    R->SetBoolField("passed", AllChecksPassed(GState.Checks));
    R->SetArrayField("checks", GState.Checks);
    R->SetArrayField("metrics", GMetrics);
    SaveJsonReport(R, ReadSwitchValue("TalmoRevision76Report="));
    GState.Finish();
    EndTestRun();
}

// Traces against the Fixtures component alone, with simple collision, so nothing else in the cab
// or level can block a sightline here.
bool HitsFixtures(const FVector& Start, const FVector& End)
{
    FHitResult Hit;
    return Crane().Fixtures->LineTraceComponent(Hit, Start, End, FCollisionQueryParams(FName("Revision76Sightline"), false));
}

// The cab as built, measured from the operator's eye before the player takes the seat.
void MeasureCab(ATalmoPlayer& P)
{
    TActorIterator<ATalmoSTS73> It(P.GetWorld());
    GCrane = It ? *It : nullptr;
    AddCheck("crane_exists", GCrane.Get() != nullptr);
    if (!GCrane.Get()) return WriteReport();
    ATalmoSTS73& K = Crane();
    // The difference is signed, so screen 1 has to be on the +X side of screen 0; 199 leaves 1 cm
    // of slack on two metres.
    AddCheck("monitors_separated_by_two_metres",
             K.Screens.Num() >= 2 && K.Screens[1]->GetRelativeLocation().X - K.Screens[0]->GetRelativeLocation().X >= 199.0);
    AddCheck("panel_below_forward_window", K.Buttons.Num() > 0 && K.Buttons[0]->GetRelativeLocation().Z < 3222.0);

    // The player is not seated yet, so the eye comes from the crane and not from the player's
    // camera.
    const FVector Eye = K.GetDriverViewLocation();
    // Nine rays of 450 cm fan out around yaw -90, which is straight along -Y, from level to 20
    // degrees down. The steepest central one ends about 423 cm ahead and 154 cm below the eye.
    bool bWindowClear = true;
    for (double Yaw : {-100.0, -90.0, -80.0})
        for (double Pitch : {0.0, -10.0, -20.0})
            bWindowClear = !HitsFixtures(Eye, Eye + FRotator(Pitch, Yaw, 0).Vector() * 450.0) && bWindowClear;
    AddCheck("central_window_nine_sightlines_clear_of_console_and_monitor_frames", bWindowClear);

    bool bButtonsSeen = true, bLarge = true, bNear = true, bFacing = true;
    // Starts well above the pass mark of 2 and ends as the smallest enlargement found, which goes
    // into the metrics.
    double Smallest = 100.0;
    for (int32 Code : MainButtons)
    {
        // The view runs along -Y, so the 3 cm in +Y end the ray on the operator's side of the
        // button, before it can reach what the button is mounted on.
        bButtonsSeen = !HitsFixtures(Eye, K.Buttons[Code]->GetComponentLocation() + FVector(0, 3, 0)) && bButtonsSeen;
        const UTextRenderComponent* Label = K.Labels[Code];
        const FVector At = Label->GetComponentLocation();
        const double Distance = FVector::Dist(At, Eye);
        // A label of size 3.8 at 110 cm gives 3.8 / 110 * 71.74, about 2.48. The smallest size
        // allowed, 3.79, stays above 2 out to nearly 136 cm, so the 120 cm limit below is the
        // tighter one.
        const double Enlargement = Label->WorldSize / Distance * PreviousLabelAngle;
        Smallest = std::min(Smallest, Enlargement);
        bLarge = bLarge && Enlargement > 2.0 && Label->WorldSize >= 3.79f;
        bNear = bNear && Distance < 120.0;
        // The dot product of two unit vectors is the cosine of the angle between them; 0.93 lets
        // the label's normal point up to about 21.5 degrees away from the eye.
        bFacing = bFacing && (Label->GetForwardVector() | (Eye - At).GetSafeNormal()) > 0.93;
    }
    AddCheck("ten_lowered_buttons_visible_between_joystick_consoles", bButtonsSeen);
    AddCheck("revision77_all_labels_over_twice_previous_angular_size", bLarge);
    AddCheck("revision77_all_controls_within_120cm_of_operator_eye", bNear);
    AddCheck("revision77_inclined_text_faces_operator", bFacing);
    TSharedPtr<FJsonObject> M = MakeShared<FJsonObject>();
    M->SetNumberField("minimum_label_angular_enlargement_vs76", Smallest);
    GMetrics.Add(MakeShared<FJsonValueObject>(M));
    Key(P, EKeys::F, true);
}

// The point of the pass's joystick the mouse look aims at: 21 cm up the stick from its pivot.
FVector StickAimPoint()
{
    const USceneComponent* Pivot = Crane().StickPivots[GPass];
    return Pivot->GetComponentLocation() + Pivot->GetUpVector() * 21.0;
}

// The smallest signed gap, cm, between a digit's skin samples on the posed arm and the hand's grip surface;
// 1000 without samples or target.
double DigitGap(const UPoseableMeshComponent* Arm, const TArray<FHandSkinBinding>& Samples, const FTalmoGripTarget& Target)
{
    // A missing arm, mesh or target yields 1000, which is outside the contact band, so the digit's
    // check fails instead of the code dereferencing null.
    const USkeletalMesh* Mesh = Arm ? Arm->GetSkeletalMeshAsset() : nullptr;
    if (!Mesh || !Target.Valid) return 1000.0;
    const FReferenceSkeleton& Skeleton = Mesh->GetRefSkeleton();
    // The grip profile is measured in the target's own space, so world points go through the
    // inverse of its transform.
    const FTransform ToGrip = Target.Transform.Inverse();
    double Gap = 1000.0;
    for (const FHandSkinBinding& Sample : Samples)
    {
        // Rebuilds the skin point as the renderer would: the sample's offset under each bone goes
        // to world space and is summed by weight. Bones that put it at 10 and 12 with weights 0.75
        // and 0.25 give 10.5. The weights must add up to 1, or the point is drawn towards the
        // world origin.
        FVector Point(0, 0, 0);
        for (int32 k = 0; k < 4; ++k)
        {
            // A negative index marks an unused slot. Written as a negated comparison, the weight
            // test also drops NaN.
            if (Sample.BoneIndices[k] < 0 || !(Sample.Weights[k] > 0.f)) continue;
            const FTransform Bone = Arm->GetBoneTransformByName(Skeleton.GetBoneName(Sample.BoneIndices[k]), EBoneSpaces::WorldSpace);
            Point += Bone.TransformPosition(Sample.LocalOffsets[k]) * double(Sample.Weights[k]);
        }
        // Negative distances are inside the stick, so the minimum keeps the deepest sample: gaps
        // of 0.3, 0.1 and -0.6 give -0.6, and the digit fails for one sunken point.
        Gap = std::min(Gap, double(GripSurfaceDistance(Target.Profile, ToGrip.TransformPosition(Point))));
    }
    return Gap;
}

// A quaternion and its negative describe the same rotation, so (0, 0, 0.7071, 0.7071) has to match
// (0, 0, -0.7071, -0.7071). Comparing components directly would report a finger movement that
// never happened.
bool SameRotation(const FQuat& A, const FQuat& B)
{
    const auto Within = [](const FQuat& X, const FQuat& Y) {
        return std::fabs(X.X - Y.X) <= 1e-4 && std::fabs(X.Y - Y.Y) <= 1e-4 && std::fabs(X.Z - Y.Z) <= 1e-4 && std::fabs(X.W - Y.W) <= 1e-4;
    };
    return Within(A, B) || Within(A, FQuat(-B.X, -B.Y, -B.Z, -B.W));
}

// True when a gap lies strictly inside the contact band: touching, not sunk into the stick.
bool IsSkinContactGap(double GapCm) { return GapCm > -0.5 && GapCm < 0.8; }
}  // namespace

void ATalmoPlayer::TickRevision76Test(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"the cab from the operator's eye; F", 3.f, nullptr, [](ATalmoPlayer& P) { MeasureCab(P); }},
        {"F released: seated without a grip; the reticle on each main button", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::F, false);
             ATalmoSTS73& K = Crane();
             AddCheck("seating_does_not_grip_until_click",
                      P.Driving == &K && !K.HandsOnJoysticks && !P.GetGripTarget(0).Valid && !P.GetGripTarget(1).Valid);
             bool bAll = true;
             for (int32 Code : MainButtons)
             {
                 const FRotator Aim = (K.Buttons[Code]->GetComponentLocation() - P.Camera->GetComponentLocation()).Rotation();
                 // All ten buttons are tried within one frame, with no time for smoothed look to
                 // catch up. The controller and camera are therefore turned directly, and look
                 // input still pending is cleared so that it cannot shift the aim.
                 P.GetController()->SetControlRotation(Aim);
                 P.ResetLookInput();
                 P.Camera->SetWorldRotation(Aim);
                 // The pick stands before bAll, so every button is tried even after one has
                 // failed.
                 bAll = K.PickConsoleTarget(&P) == Code && bAll;
             }
             AddCheck("revision77_reticle_can_select_all_ten_inclined_buttons", bAll);
             GPass = 0;
         }},
        {"mouse look onto the joystick; click", 3.f, [](ATalmoPlayer& P) { SteerViewAt(P, StickAimPoint()); },
         [](ATalmoPlayer& P) {
             // Target codes 100 and 101 are the left and right stick. If the view has not reached
             // the stick in time, a click could not grip it, so the run ends.
             if (Crane().PickConsoleTarget(&P) != 100 + GPass)
             {
                 AddCheck("normal_mouse_can_aim_at_joystick", false);
                 return WriteReport();
             }
             // Noted before the press, so the later comparison covers the whole grip, from the
             // click to the settled hands.
             GHeadAtClick = HeadAt();
             Key(P, EKeys::LeftMouseButton, true);
         },
         [](ATalmoPlayer& P) { return GState.TimeInStep > 0.3f && Crane().PickConsoleTarget(&P) == 100 + GPass; }},
        {"both hands on the sticks in the click's frame; released", 0.15f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoSTS73& K = Crane();
             // The button is still down here: HeldJoystick names the one stick the mouse drives,
             // while the hands' flags and both targets show that a single click placed both hands.
             AddCheck(FString::Printf("click_joystick_%d_grips_both_hands_same_frame", GPass),
                      K.HandsOnJoysticks && P.HandsOnWheel && P.GetGripTarget(0).Valid && P.GetGripTarget(1).Valid && K.HeldJoystick == GPass);
             Key(P, EKeys::LeftMouseButton, false);
         }},
        {"the hands settle on the sticks: locks and skin contact", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoSTS73& K = Crane();
             // Letting go of the mouse ends the drive but not the grip: no stick is held and all
             // three commands are zero, yet the hands stay on.
             AddCheck("release_mouse_neutralizes_motion_but_keeps_both_hands",
                      K.HeldJoystick == -1 && K.HandsOnJoysticks && K.GantryCommand == 0.f && K.HoistCommand == 0.f && K.TrolleyCommand == 0.f);
             for (int32 Side = 0; Side < 2; ++Side)
             {
                 AddCheck(FString::Printf("side%d_both_hand_grip_locks_stable", Side), P.HandGripStates[Side].State == EGripState::GRIP_LOCKED);
                 const FTalmoGripTarget Target = P.GetGripTarget(Side);
                 TArray<TSharedPtr<FJsonValue>> Gaps;
                 for (int32 Digit = 0; Digit < 5; ++Digit)
                 {
                     // The bindings are indexed by side and then digit, and side 0 belongs to the
                     // left arm.
                     const double Gap = DigitGap(Side == 0 ? P.LeftArm : P.RightArm, P.HandSkinBindings[Side][Digit], Target);
                     AddCheck(FString::Printf("hand%d_digit%d_touches_without_deep_penetration", Side, Digit), IsSkinContactGap(Gap));
                     Gaps.Add(MakeShared<FJsonValueNumber>(Gap));
                 }
                 TSharedPtr<FJsonObject> M = MakeShared<FJsonObject>();
                 M->SetNumberField("side", Side);
                 M->SetArrayField("skin_gaps_cm", Gaps);
                 GMetrics.Add(MakeShared<FJsonValueObject>(M));
                 for (int32 j = 0; j < NumFingerJoints; ++j) GFingerSnapshot[Side][j] = P.HandGripStates[Side].JointRotations[j];
             }
             // The second pass ends here. E was already pressed in the first one, and the next
             // check demands a system that is off.
             if (GPass == 1) return WriteReport();
             AddCheck("hands_can_grip_with_system_off_but_crane_cannot_move",
                      K.Ignition != ETalmoIgnition::Running && FVector::Dist(HeadAt(), GHeadAtClick) < 0.1);
             Key(P, EKeys::E, true);
         }},
        {"E released: powered; Up held", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::E, false);
             Key(P, EKeys::Up, true);
             // Read in the frame of the press, before the crane has had 0.4 s to lift the spreader
             // by the 5 cm asked for below.
             GHeadBeforeUp = HeadAt();
         }},
        {"Up released: the spreader rose under both hands; F", 0.4f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::Up, false);
             AddCheck("powered_keyboard_motion_preserved_with_both_hands_gripping", HeadAt().Z > GHeadBeforeUp.Z + 5.0);
             // Any joint of either hand that differs from its settled rotation by more than 1e-4
             // in a component fails this, so the grasp must stay frozen while the hoist runs.
             bool bSame = true;
             for (int32 Side = 0; Side < 2; ++Side)
                 for (int32 j = 0; j < NumFingerJoints; ++j)
                     bSame = bSame && SameRotation(P.HandGripStates[Side].JointRotations[j], GFingerSnapshot[Side][j]);
             AddCheck("finger_grasp_does_not_change_or_slide_during_operation", bSame);
             Key(P, EKeys::F, true);
         }},
        {"F released: out of the cab, hands free; F", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::F, false);
             AddCheck("exit_releases_both_hands", !P.Driving && !Crane().HandsOnJoysticks && !P.HandsOnWheel);
             Key(P, EKeys::F, true);
         }},
        {"F released: seated again without a grip; the right joystick", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::F, false);
             AddCheck("reenter_requires_fresh_click", P.Driving == &Crane() && !Crane().HandsOnJoysticks);
             // Set before the jump, because the aim, the target code and the checks from AimRow on
             // all read GPass.
             GPass = 1;
             GState.GoTo(AimRow);
         }},
    };
    static_assert(std::size(Steps) == 9, "the script's rows by number");
    if (!GState.Run("TalmoRevision76Test", DeltaSeconds) || !Cast<APlayerController>(GetController())) return;
    // The first pass takes at most about 10.35 s by the rows' times and the second another 6.15,
    // so 40 s is more than twice what a full run needs.
    if (GState.TotalTime > 40.f)
    {
        AddCheck("completes_before_timeout", false);
        return WriteReport();
    }
    // Protects the rows' unchecked Crane() calls if the crane is destroyed during the run.
    if (GState.Step > 0 && !GCrane.Get()) return WriteReport();
    RunSteps(GState, Steps, *this);
}

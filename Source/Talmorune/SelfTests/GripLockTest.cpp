// The grip lock and thumb test: each hand in turn grabs a tool lying in the level (the torch, or the wrench with
// TalmoThumbTest), and the locked grip is checked (thumb under the handle, fingers bent), kept while the player
// walks and looks around, photographed from six sides and released.
#include "Engine/Input/PlayerController.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/GripState.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Player/Tool.h"
#include "Talmorune/SelfTests/Harness.h"

#include <cmath>

using namespace SelfTest;

namespace
{
// The row where the run ends, reached in order after the right pass or by a jump when the tool is
// missing. Inserting a row moves it, and the static_assert in the tick catches a forgotten change.
constexpr int32 ReportRow = 7;  // the script's last row
const char* const ShotDir = "Evolution/HandsV6";

FSelfTestState GState;
int32 GHand = 0;                          // 0 left pass, 1 right pass
TWeakObjectPtr<ATalmoTool> GTool;
// Taken before the first grab and put back before the second, so both hands start from the same
// tool pose.
FTransform GToolTransform;                // the tool's mesh where the test found it
FVector GStart;                           // the player's location when the grip locked
// Three joints per digit, thumb first: joint j of digit d is at 3 * (d - 1) + (j - 1).
FQuat GLocked[NumFingerJoints];
int32 GSolves = 0;
float GMaxFingerChange = 0.f;             // rad
float GMaxWristDeviation = 0.f;           // degrees
TWeakObjectPtr<ACameraActor> GViewCamera;
int32 GView = 0;
bool GShotTaken = false;

void Log(bool bOk, const char* Text) { AppendResultLine(GState, bOk, Text); }

UPoseableMeshComponent* ArmOf(ATalmoPlayer& P) { return GHand == 0 ? P.LeftArm : P.RightArm; }
FVector BoneAt(ATalmoPlayer& P, const char* Bone) { return ArmOf(P)->GetBoneLocationByName(FName(Bone), EBoneSpaces::WorldSpace); }
// A vector shorter than 1e-4 becomes zero instead of being divided by almost nothing.
FVector Unit(const FVector& V) { return V.SizeSquared() < 1e-8 ? FVector::ZeroVector : V / V.Size(); }
float AngleDegrees(const FVector& A, const FVector& B)
{
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN; the
    // clamp prevents it. A zero-length input gives a dot product of 0 and so reads as 90 degrees.
    return FMath::RadiansToDegrees(std::acos(static_cast<float>(FMath::Clamp(Unit(A) | Unit(B), -1.0, 1.0))));
}
const FHandGripState& GripOf(ATalmoPlayer& P) { return P.HandGripStates[GHand]; }

// The pass's grip transform on the tool: where the hand sits.
FTransform HandOnTool() { return GTool.Get() ? GTool->GetHandGripTransform(GHand == 0) : FTransform::Identity; }

// Unit directions in the grip's own axes, for Index 0 to 5; the index is not checked. The second
// one is slanted, so it is normalised to keep the same camera distance as the others.
FVector ViewDirection(int32 Index)
{
    static const FVector Directions[6] = {FVector(1, 0, 0), FVector(-1, 0.7, 0.3).GetSafeNormal(), FVector(0, 1, 0),
                                          FVector(0, -1, 0), FVector(0, 0, 1),  FVector(0, 0, -1)};
    return Directions[Index];
}

void PlaceViewCamera()
{
    ACameraActor* Camera = GViewCamera.Get();
    if (!Camera) return;
    const FTransform T = HandOnTool();
    // The camera looks at a point 3 along the grip's X axis, not at the wrist itself, and stands
    // 35 away from it. With an unrotated grip at the origin, view 2 puts the camera at (3, 35, 0),
    // looking back along -Y.
    const FVector Center = T.GetTranslation() + T.GetRotation().RotateVector(FVector(3, 0, 0));
    const FVector At = Center + T.GetRotation().RotateVector(ViewDirection(GView)) * 35.0;
    Camera->SetActorLocationAndRotation(At, (Center - At).Rotation());
}

void SetViewTarget(ATalmoPlayer& P, AActor* Target)
{
    if (APlayerController* PC = Cast<APlayerController>(P.GetController())) PC->SetViewTarget(Target);
}

// Largest change of a finger joint's parent-relative rotation from the locked one, rad.
float FingerChangeFromLock(ATalmoPlayer& P)
{
    UPoseableMeshComponent* Arm = ArmOf(P);
    const USkeletalMesh* Mesh = Arm->GetSkeletalMeshAsset();
    // No mesh reads as no change, so this function alone does not show that the fingers were
    // measured.
    if (!Mesh) return 0.f;
    const FReferenceSkeleton& Skeleton = Mesh->GetRefSkeleton();
    float Largest = 0.f;
    for (int32 d = 1; d <= 5; ++d)
        for (int32 j = 1; j <= 3; ++j)
        {
            const FName Bone(FString::Printf("Finger_%d_%d", d, j));
            const int32 Index = Skeleton.FindBoneIndex(Bone);
            const int32 Parent = Index == INDEX_NONE ? INDEX_NONE : Skeleton.GetParentIndex(Index);
            // The parent's rotation is taken out below, so the movement of arm and body cancels
            // and what is left is the finger's own bend.
            const FQuat ParentRotation =
                Parent == INDEX_NONE ? FQuat::Identity : Arm->GetBoneTransformByName(Skeleton.GetBoneName(Parent), EBoneSpaces::WorldSpace).GetRotation();
            const FQuat Q = ParentRotation.Inverse() * Arm->GetBoneTransformByName(Bone, EBoneSpaces::WorldSpace).GetRotation();
            // The locked rotation of the same joint: digit 3, joint 2 is entry 3 * 2 + 1 = 7.
            const double Dot = FQuat::Dot(Q, GLocked[3 * (d - 1) + (j - 1)]);
            // The dot product is the cosine of half the angle between the rotations, and 2 * Dot²
            // - 1 turns it into the cosine of the whole: 0.9 gives 0.62, about 0.90 rad. Squaring
            // also drops the sign, as Q and -Q are the same rotation.
            Largest = FMath::Max(Largest, static_cast<float>(std::acos(FMath::Clamp(2.0 * Dot * Dot - 1.0, -1.0, 1.0))));
        }
    return Largest;
}
}  // namespace

// Rows 1 to 6 run twice, first with the left hand and then, after the release row sets GHand to 1,
// with the right. The file's globals carry the tool, the locked pose and the peaks from row to
// row. Row 0 and the report run once.
void ATalmoPlayer::TickGripLockTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"find the torch (the wrench with TalmoThumbTest)", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             const bool bWrench = HasSwitch("TalmoThumbTest");
             // The loop condition tests GTool too, so the search stops at the first match and
             // leaves later ones alone.
             for (TActorIterator<ATalmoTool> It(P.GetWorld()); It && !GTool.Get(); ++It)
                 if (bWrench ? It->ItemName.Contains("Chave", ESearchCase::IgnoreCase) : It->IsTorch) GTool = *It;
             if (!GTool.Get())
             {
                 Log(false, "fixture available");
                 // The rows that follow use the tool, so a failed search goes directly to the
                 // report and the run ends with its one failed line.
                 return GState.GoTo(ReportRow);
             }
             GToolTransform = GTool->ItemMesh->GetComponentTransform();
             P.HelpShown = false;
             // Cameras other than the player's own view show the arms too.
             P.LeftArm->SetOnlyOwnerSee(false);
             P.RightArm->SetOnlyOwnerSee(false);
         }},
        {"stand beside it, crouched when it lies low", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             // Both passes come through here, so a crouch left over from the left pass is undone
             // before the new height is chosen.
             P.UnCrouch();
             const FVector Tool = GTool->GetActorLocation();
             // The player stands 40 to the +Y side of the tool and so has to look along -Y to see
             // it; the looking around in the walk row is centred on that yaw of -90.
             P.SetActorLocation(FVector(Tool.X, Tool.Y + 40, 92));
             if (Tool.Z < 50) P.Crouch();
         }},
        {"aim at it and grab with the pass's hand", 0.8f, nullptr,
         [](ATalmoPlayer& P) {
             const FRotator Aim = (GTool->GetActorLocation() - P.Camera->GetComponentLocation()).Rotation();
             if (AController* C = P.GetController()) C->SetControlRotation(Aim);
             // The camera is turned directly as well as through the controller, because the grab
             // follows in the same step and has to find the camera already pointing at the tool.
             P.Camera->SetWorldRotation(Aim);
             P.GrabWithHand(GHand == 0);
         }},
        {"the grip locked: the thumb under the handle, the fingers bent", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoTool* Tool = GTool.Get();
             Log((GHand == 0 ? P.HeldLeft : P.HeldRight) == Tool, "tool acquired");
             Log(GripOf(P).State == EGripState::GRIP_LOCKED, "entered GRIP_LOCKED");
             const FVector Center = Tool->ItemMesh->GetComponentTransform().TransformPosition(Tool->GripProfile.Center);
             const FVector Up = HandOnTool().GetRotation().RotateVector(FVector(0, 0, 1));
             const FVector Tip = BoneAt(P, "Finger_1_3"), Middle = BoneAt(P, "Finger_1_2");
             // The last thumb bone marks a joint and not the fingertip, so the tip is estimated by
             // extending the last segment by 0.78 of its length. Measured along the hand's up axis
             // from the handle's centre: a joint at 0.5 with the one before at 1.5 gives 0.5 -
             // 0.78 = -0.28, which passes.
             Log(static_cast<float>((Tip + (Tip - Middle) * 0.78 - Center) | Up) < -0.1f, "thumb tip wraps below handle center");
             bool bBent = true;
             for (int32 d = 2; d <= 5; ++d)
             {
                 const FVector J1 = BoneAt(P, *FString::Printf("Finger_%d_1", d)), J2 = BoneAt(P, *FString::Printf("Finger_%d_2", d)),
                               J3 = BoneAt(P, *FString::Printf("Finger_%d_3", d));
                 // The angle between one finger segment and the next: 0 for a straight finger. One
                 // finger at 25 degrees or less fails the check for all four.
                 bBent = bBent && AngleDegrees(J3 - J2, J2 - J1) > 25.f;
             }
             Log(bBent, "all four fingers flex intermediate joint beyond twenty-five degrees");
             GSolves = GripOf(P).FitRuns;
             GStart = P.GetActorLocation();
             // The peaks start again for each hand; otherwise the left pass's largest values would
             // count against the right one.
             GMaxFingerChange = GMaxWristDeviation = 0.f;
             // Copied, so the comparison during the walk is against the pose at this moment and
             // not against the live state.
             for (int32 i = 0; i < NumFingerJoints; ++i) GLocked[i] = GripOf(P).JointRotations[i];
         }},
        {"walk a small ellipse and look around; the grip stays as locked", 3.f,
         [](ATalmoPlayer& P) {
             const float T = GState.TimeInStep;
             // An ellipse with half-axes 12 and 8 about the locked position, once round in about
             // 3.1 s. It begins at the offset (0, 8), so the first tick is already a jump of 8.
             P.SetActorLocation(GStart + FVector(12 * std::sin(2 * T), 8 * std::cos(2 * T), 0));
             // Yaw swings 35 to either side of -90, and pitch moves between -10 and 10 during the
             // three seconds. The two run at different speeds, so the look does not simply retrace
             // one line.
             if (AController* C = P.GetController()) C->SetControlRotation(FRotator(20 * std::sin(T) - 10, 35 * std::sin(1.7f * T) - 90, 0));
             GMaxFingerChange = FMath::Max(GMaxFingerChange, FingerChangeFromLock(P));
             const FVector Hand = BoneAt(P, "Hand_1");
             // The bend between the forearm and the line from the wrist to the base of digit 3; 0
             // is a straight wrist. The peak is kept, so a brief bend past the limit fails too.
             GMaxWristDeviation = FMath::Max(GMaxWristDeviation, AngleDegrees(Hand - BoneAt(P, "Arm_2"), BoneAt(P, "Finger_3_1") - Hand));
         },
         [](ATalmoPlayer& P) {
             Log(GMaxWristDeviation < 40.f, "wrist deviation stays below forty degrees");
             // The count was stored at the lock, so a single further fit during the walk makes the
             // two differ.
             Log(GripOf(P).FitRuns == GSolves, "zero detailed solver calls during movement");
             Log(GMaxFingerChange < 0.001f, "all fifteen finger local rotations invariant under movement");
             Log(GTool->ItemMesh->IsSimulatingPhysics(), "object retains physics while locked");
             ACameraActor* Camera = P.GetWorld()->SpawnActor<ACameraActor>(ACameraActor::StaticClass());
             Camera->GetCameraComponent()->SetFieldOfView(55.f);
             GViewCamera = Camera;
             GView = 0;
             GShotTaken = false;
             SetViewTarget(P, Camera);
         }},
        {"six views of the grip, one shot each", 0.55f,
         [](ATalmoPlayer&) {
             // Placed again on every tick, because the tool is still simulated and the hand may
             // move between shots.
             PlaceViewCamera();
             // The first 0.3 s of a view let the picture settle after the camera jump. The flag
             // then limits the rest of the view to one shot.
             if (GState.TimeInStep > 0.3f && !GShotTaken)
             {
                 CaptureShot(FString::Printf("%s/grip_side%d_view%d.png", ShotDir, GHand, GView));
                 GShotTaken = true;
             }
         },
         [](ATalmoPlayer& P) {
             GShotTaken = false;
             // Enters this same row again for the next view. GView runs from 0 to 5, and on
             // reaching 6 the code below ends the series.
             if (++GView < 6) return GState.GoTo(GState.Step);
             // The view goes back to the player before the camera is destroyed, so the controller
             // is not left looking through a removed actor.
             SetViewTarget(P, &P);
             if (ACameraActor* Camera = GViewCamera.Get()) Camera->Destroy();
             GViewCamera = nullptr;
             P.ReleaseHand(GHand == 0);
         }},
        {"released: the lock clears; the right pass starts from the same tool pose", 0.4f, nullptr,
         [](ATalmoPlayer& P) {
             Log(GripOf(P).State == EGripState::GRIP_IDLE, "release clears pose lock");
             // After the right pass there is no jump, and the script goes on to the report in the
             // next row.
             if (GHand == 1) return;
             GHand = 1;
             UStaticMeshComponent* Mesh = GTool->ItemMesh;
             Mesh->SetWorldTransform(GToolTransform, false, nullptr, ETeleportType::TeleportPhysics);
             // The release leaves the tool moving under physics. Without clearing both velocities
             // it would drift away from the restored pose before the second grab.
             Mesh->SetPhysicsLinearVelocity(FVector::ZeroVector);
             Mesh->SetPhysicsAngularVelocityInDegrees(FVector::ZeroVector);
             // Back to row 1 and not to row 0, which would search again and record the tool's
             // transform anew.
             GState.GoTo(1);
         }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             SaveTextReport(GState.ReportText, FString(ShotDir) + "/grip_lock_tests.txt");
             GState.Finish();
             // The exit status carries the overall result, so a caller can tell a failed run
             // without reading the report.
             EndTestRunWithStatus(GState.AllPassed);
         }},
    };
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (!GState.Run("TalmoGripLockTest", DeltaSeconds)) return;
    // A tool that went away mid-run ends the run with what it has.
    if (!GTool.Get() && GState.Step > 0 && GState.Step < ReportRow) GState.GoTo(ReportRow);
    RunSteps(GState, Steps, *this);
}

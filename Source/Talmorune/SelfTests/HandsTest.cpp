// The hand rig runtime test: no user input. In VR mode both hands' grip and index-trigger amounts go through the
// player's own handlers while the test poses both arms itself at fixed points in front of the camera; after each
// of six poses every bone must be valid, the fingers must close and open by the expected distances, and the rig
// must carry its authored poses, its forearm twist chain, working digit overrides and an independent trigger.
#include "Engine/Input/EnhancedInput.h"
#include "Engine/Platform/App.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/CameraComponent.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"

#include <cmath>

using namespace SelfTest;

namespace
{
constexpr int32 ReportRow = 7;  // the script's last row
const char* const Folder = "Evolution/HandsV5";

// What each pose row feeds the handlers (row 1 to 6): the grip of both hands, the left trigger, the wrist roll.
struct FPoseInputs
{
    float Grip, LeftIndex, RollDegrees;
};
constexpr FPoseInputs PoseInputs[7] = {{0, 0, 0}, {0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 70}, {0, 1, 0}};

FSelfTestState GState;
double GOpenBaseline[2] = {0, 0};  // cm, per hand: wrist target to middle fingertip in the open rest

void Check(bool bOk, const char* Text) { AppendResultString(GState, bOk, Text); }

// The fixed arm of one hand in front of the camera: shoulder, elbow, wrist target and hand rotation.
struct FArmPoint
{
    FVector Shoulder, Elbow, Wrist;
    FQuat Rotation;
};

FArmPoint ArmPoint(const ATalmoPlayer& P, int32 Hand)
{
    constexpr double UpperSq = 1509.5399, UpperSqMinusForeSq = 748.57465;  // 38.8528² and 38.8528² - 27.5856², cm²
    const double Side = Hand == 0 ? -1.0 : 1.0;
    const FQuat R = FRotator(0, -90, 0).Quaternion();
    const FVector Eye = P.Camera->GetComponentLocation();
    FArmPoint A;
    A.Shoulder = Eye + R.RotateVector(FVector(-12, 19 * Side, -23));
    A.Wrist = Eye + R.RotateVector(FVector(40, 16 * Side, -18));
    const FVector Reach = A.Wrist - A.Shoulder;
    const double D = Reach.Size();
    const FVector U = Reach / D;
    const double Along = (D * D + UpperSqMinusForeSq) / (2 * D);
    const double Height = std::sqrt(FMath::Max(0.0, UpperSq - Along * Along));
    FVector Pole = R.RotateVector(FVector(0, 0.35 * Side, -1));
    Pole -= U * (Pole | U);
    Pole = Pole.SizeSquared() < 1e-8 ? FVector::ZeroVector : Pole / Pole.Size();
    A.Elbow = A.Shoulder + U * Along + Pole * Height;
    const int32 Row = FMath::Clamp(GState.Step, 1, 6);
    A.Rotation = FRotator(0, -90, PoseInputs[Row].RollDegrees * Side).Quaternion();
    return A;
}

UPoseableMeshComponent* ArmOf(ATalmoPlayer& P, int32 Hand) { return Hand == 0 ? P.LeftArm : P.RightArm; }

void Solve(ATalmoPlayer& P, int32 Hand, float Closure)
{
    const FArmPoint A = ArmPoint(P, Hand);
    P.SolveHandPose(Hand, A.Shoulder, A.Elbow, A.Wrist, A.Rotation, Closure);
}

bool AllBonesValid(ATalmoPlayer& P, int32 Hand)
{
    UPoseableMeshComponent* Arm = ArmOf(P, Hand);
    const USkeletalMesh* Mesh = Arm->GetSkeletalMeshAsset();
    if (!Mesh) return false;
    const FReferenceSkeleton& Skeleton = Mesh->GetRefSkeleton();
    for (int32 i = 0; i < Skeleton.GetNum(); ++i)
    {
        const FTransform T = Arm->GetBoneTransformByName(Skeleton.GetBoneName(i), EBoneSpaces::WorldSpace);
        const FQuat Q = T.GetRotation();
        const FVector L = T.GetTranslation(), S = T.GetScale3D();
        for (double V : {Q.X, Q.Y, Q.Z, Q.W, L.X, L.Y, L.Z, S.X, S.Y, S.Z})
            if (!std::isfinite(V)) return false;
        if (std::abs(1.0 - (Q.X * Q.X + Q.Y * Q.Y + Q.Z * Q.Z + Q.W * Q.W)) > 0.01) return false;
    }
    return true;
}

bool HasBone(ATalmoPlayer& P, int32 Hand, const char* Bone)
{
    const USkeletalMesh* Mesh = ArmOf(P, Hand)->GetSkeletalMeshAsset();
    return Mesh && Mesh->GetRefSkeleton().FindBoneIndex(FName(Bone)) != INDEX_NONE;
}

// Wrist target to the middle fingertip, cm.
double FingertipReach(ATalmoPlayer& P, int32 Hand)
{
    return FVector::Dist(ArmPoint(P, Hand).Wrist, ArmOf(P, Hand)->GetBoneLocationByName(FName("Finger_3_3"), EBoneSpaces::WorldSpace));
}

// Each digit alone, overridden from 0 to 1 with the hand open, must turn its own base joint.
void CheckDigitOverrides(ATalmoPlayer& P)
{
    for (int32 k = 1; k <= 5; ++k)
    {
        const FName Base(FString::Printf("Finger_%d_1", k));
        P.RightFingerOverrides = {0.f, 0.f, 0.f, 0.f, 0.f};
        Solve(P, 1, 0.f);
        const FQuat Q0 = P.RightArm->GetBoneTransformByName(Base, EBoneSpaces::WorldSpace).GetRotation();
        P.RightFingerOverrides[k - 1] = 1.f;
        Solve(P, 1, 0.f);
        const FQuat Q1 = P.RightArm->GetBoneTransformByName(Base, EBoneSpaces::WorldSpace).GetRotation();
        const double Dot = FQuat::Dot(Q0, Q1);
        Check(std::acos(FMath::Clamp(2 * Dot * Dot - 1, -1.0, 1.0)) > 0.1, "individual digit override bends its own chain");
    }
    P.RightFingerOverrides = {-1.f, -1.f, -1.f, -1.f, -1.f};
    Solve(P, 1, 0.f);
}

void CheckPose(ATalmoPlayer& P, int32 Hand)
{
    Check(AllBonesValid(P, Hand), "all new rig transforms finite and normalized");
    const double D = FingertipReach(P, Hand), Open = GOpenBaseline[Hand];
    switch (GState.Step)
    {
    case 1:
        Check(static_cast<int32>(P.HandPoseRotations[Hand].size()) == ATalmoPlayer::NumHandPoses, "all thirteen authored poses available in runtime");
        GOpenBaseline[Hand] = D;
        Check(HasBone(P, Hand, "ForearmTwist2"), "forearm twist chain present");
        break;
    case 2: Check(D < Open - 0.5, "half pressure bends fingers progressively"); break;
    case 3: Check(D < Open - 2.0, "full grip closes finger chain toward palm"); break;
    case 4: Check(std::abs(D - Open) < 0.2, "release returns to open rest without drift"); break;
    case 6:
        if (Hand == 0)
            Check(P.IndexCurlLeft > 0.99f && P.GripClosureLeft < 0.01f, "index trigger works independently with grip released");
        else
            CheckDigitOverrides(P);
        break;
    default: break;
    }
}

// Every frame of a pose: the row's amounts through the handlers, then both arms solved at their fixed points with
// the closure the player's own easing reached.
void FeedAndSolve(ATalmoPlayer& P)
{
    const FPoseInputs& In = PoseInputs[FMath::Clamp(GState.Step, 1, 6)];
    P.OnGripAmountLeft(FInputActionValue(In.Grip));
    P.OnGripAmountRight(FInputActionValue(In.Grip));
    P.OnIndexAmountLeft(FInputActionValue(In.LeftIndex));
    P.OnIndexAmountRight(FInputActionValue(0.f));
    for (int32 Hand = 0; Hand < 2; ++Hand)
    {
        Solve(P, Hand, Hand == 0 ? P.GripClosureLeft : P.GripClosureRight);
        ArmOf(P, Hand)->SetVisibility(true, true);
    }
}

void CheckPoseAndShoot(ATalmoPlayer& P)
{
    CheckPose(P, 0);
    CheckPose(P, 1);
    if (!FApp::CanEverRender()) return;
    CaptureShot(FString::Printf("%s/runtime_pose_%d.png", Folder, GState.Step));
}
}  // namespace

void ATalmoPlayer::TickHandsTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    constexpr float PoseSeconds = 1.1f;
    static const FRow Steps[] = {
        {"wait, then VR mode at the test spot with the help and the message line off", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             P.SetActorLocation(FVector(-1600, -3650, 92));
             P.VRMode = true;
             P.HelpShown = false;
             P.TimedMessageExpiry = 0.f;
             if (AController* C = P.GetController()) C->SetControlRotation(FRotator(-15, -90, 0));
         }},
        {"open rest", PoseSeconds, FeedAndSolve, CheckPoseAndShoot},
        {"half pressure", PoseSeconds, FeedAndSolve, CheckPoseAndShoot},
        {"full grip", PoseSeconds, FeedAndSolve, CheckPoseAndShoot},
        {"release", PoseSeconds, FeedAndSolve, CheckPoseAndShoot},
        {"full grip, the left wrist rolled -70 degrees and the right +70", PoseSeconds, FeedAndSolve, CheckPoseAndShoot},
        {"grip released, left trigger pulled; each right digit overridden alone", PoseSeconds, FeedAndSolve, CheckPoseAndShoot},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
             Report->SetBoolField("passed", GState.AllPassed);
             Report->SetArrayField("checks", GState.Checks);
             SaveJsonReport(Report, FString::Printf("%s/rig_runtime_test.json", Folder));
             GState.Finish();
             EndTestRunWithStatus(GState.AllPassed);
         }},
    };
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (!GState.Run("TalmoHandsTest", DeltaSeconds)) return;
    RunSteps(GState, Steps, *this);
}

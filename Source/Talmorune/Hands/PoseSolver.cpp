// The hand pose solver: poses one hand-only rig per frame: the wrist on its grip, the arm as a two-bone chain,
// the forearm twist spread over three bones, the fingers after an authored pose, then the grip state step.
#include "Talmorune/Hands/FingerChain.h"
#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Hands/GripState.h"
#include "Talmorune/Hands/HandRig.h"
#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"

#include "Engine/Core/SameBits.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <type_traits>

using namespace HandMath;

namespace
{
constexpr double UpperArmCm = 38.8528;
constexpr double ForearmCm = 27.5856;
constexpr float UpperMinusForeSq = 748.57465f;
constexpr float UpperSq = 1509.5399f;
constexpr float TwistKept = 1.3962634f;   // the wrist keeps at most 80 degrees of twist against the forearm
constexpr double BoneScale = 1.12;

bool Contains(FName Name, const char* Part)
{
    const size_t N = strlen(Part);
    for (const char* S = Name.c_str(); *S; ++S)
        if (strncasecmp(S, Part, N) == 0) return true;
    return false;
}
bool StartsWith(FName Name, const char* Prefix) { return strncasecmp(Name.c_str(), Prefix, strlen(Prefix)) == 0; }
bool AllSmall(const FVector& V) { return FMath::Abs(V.X) <= 1e-4 && FMath::Abs(V.Y) <= 1e-4 && FMath::Abs(V.Z) <= 1e-4; }

// The sleeve's girth about the arm's line, cm, from the cuff at the wrist to the elbow and on to the shoulder:
// the arm meshes' sections taken round at their wider half axis, the elbow where the bent sleeve bulges most.
// And the room kept between sleeve and rim.
constexpr double CuffGirthCm = 3.0, ElbowGirthCm = 4.8, ShoulderGirthCm = 4.6;
constexpr double SleeveRoomCm = 0.25;

// Whether an arm segment's sleeve stays off the surface: points along it (the ends given in the grip's frame,
// where a segment stays one), each at least its girth, blended from one end's to the other's, plus the room away.
// From one point to the next the distance falls by at most their spacing and the girth grows by at most its
// step, so the points a margin cannot be used up before are passed over: the answer is the same.
bool SleeveClears(const FGripSurface& Rim, const FVector& From, const FVector& To, double GirthFrom, double GirthTo)
{
    constexpr int32 Points = 12;
    const double PerPoint = (To - From).Size() / Points + FMath::Max(GirthTo - GirthFrom, 0.0) / Points + 1e-4;
    for (int32 i = 0; i <= Points;)
    {
        const double T = double(i) / Points;
        const double Margin = double(Rim.Distance(From + (To - From) * T)) - (GirthFrom + (GirthTo - GirthFrom) * T + SleeveRoomCm);
        if (Margin < 0.0) return false;
        i += 1 + static_cast<int32>(FMath::Min(Margin / PerPoint, double(Points)));
    }
    return true;
}

// A driver's hand may hold the rim from inside the ring, so that the arm, laid back from the wrist toward E0,
// leaves it through the rim. The elbow is then swung round the shoulder-to-wrist line (the upper arm and the
// forearm keep their lengths) by the least angle, either way, at which both sleeves clear the rim: first among
// the elbows that also stay below the wrist (a forearm rising from the wheel shows in the driver's view) and
// out beyond the rim on their own side (Outward), then among those below the wrist, then among all. Steps of
// 10 degrees find the first angle that does, halving the last step finds it within 0.2 degrees. No angle at
// all: the elbow stays.
void ClearRim(const FTalmoGripTarget& Target, const FVector& Outward, const FVector& Wrist, const FVector& Shoulder, FVector& Elbow)
{
    const FGripSurface Rim(Target.Profile);
    const FTransform& Frame = Target.Transform;
    const FVector WristIn = Frame.InverseTransformPosition(Wrist), ShoulderIn = Frame.InverseTransformPosition(Shoulder);
    const auto Clears = [&](const FVector& E) {
        const FVector ElbowIn = Frame.InverseTransformPosition(E);
        return SleeveClears(Rim, WristIn, ElbowIn, CuffGirthCm, ElbowGirthCm) && SleeveClears(Rim, ElbowIn, ShoulderIn, ElbowGirthCm, ShoulderGirthCm);
    };
    if (Clears(Elbow)) return;
    const FVector Line = SafeNormal(Wrist - Shoulder);
    if (AllSmall(Line)) return;
    const FVector Centre = Frame.TransformPosition(Target.Profile.Center);
    const double Width = Target.Profile.RingRadius * Frame.GetScale3D().GetAbsMax();
    const FVector Foot = Shoulder + Line * ((Elbow - Shoulder) | Line);
    const FVector Out = Elbow - Foot;
    const auto Swung = [&](double Angle) { return Foot + FQuat(Line, Angle).RotateVector(Out); };
    enum class EDemand : uint8 { BelowAndBeyond, Below, Clear };
    const auto Meets = [&](EDemand Demand, const FVector& E) {
        return Demand == EDemand::Clear || (E.Z < Wrist.Z && (Demand == EDemand::Below || ((E - Centre) | Outward) > Width));
    };

    // The elbow at each step either way (the step's turn composed on), and whether its sleeves clear, once asked.
    constexpr int32 Steps = 18;
    constexpr double Step = 0.17453292519943295;
    struct FCandidate
    {
        FVector Elbow;
        int8 Clear = -1;
    };
    FCandidate Candidates[Steps][2];
    const FQuat Turn(Line, Step);
    FQuat Plus = FQuat::Identity, Minus = FQuat::Identity;
    for (int32 k = 0; k < Steps; ++k)
    {
        Plus = Turn * Plus;
        Minus = Turn.Inverse() * Minus;
        Candidates[k][0].Elbow = Foot + Plus.RotateVector(Out);
        Candidates[k][1].Elbow = Foot + Minus.RotateVector(Out);
    }
    for (const EDemand Demand : {EDemand::BelowAndBeyond, EDemand::Below, EDemand::Clear})
        for (int32 k = 0; k < Steps; ++k)
        {
            // Both ways may clear within this step: each is narrowed down and the smaller angle wins.
            double Least = DBL_MAX;
            for (int32 Side = 0; Side < 2; ++Side)
            {
                FCandidate& C = Candidates[k][Side];
                if (!Meets(Demand, C.Elbow)) continue;
                if (C.Clear < 0) C.Clear = Clears(C.Elbow) ? 1 : 0;
                if (!C.Clear) continue;
                const double Sign = Side == 0 ? 1.0 : -1.0;
                double Lo = k * Step, Hi = (k + 1) * Step;
                FVector Best = C.Elbow;
                for (int32 i = 0; i < 6; ++i)
                {
                    const double Mid = 0.5 * (Lo + Hi);
                    const FVector E = Swung(Sign * Mid);
                    if (Meets(Demand, E) && Clears(E))
                    {
                        Hi = Mid;
                        Best = E;
                    }
                    else
                        Lo = Mid;
                }
                if (Hi < Least)
                {
                    Least = Hi;
                    Elbow = Best;
                }
            }
            if (Least < DBL_MAX) return;
        }
}

// What the solver needs to know of each bone of a hand-only skeleton, worked out once per mesh so the
// per-frame pass does no name matching.
struct FBoneRoles
{
    enum class EKind : uint8 { Plain, Finger, Twist, Wrist };
    const USkeletalMesh* Mesh = nullptr;
    int32 Arm1 = INDEX_NONE, Arm2 = INDEX_NONE, Hand = INDEX_NONE;
    int32 F21 = INDEX_NONE, F51 = INDEX_NONE, F31 = INDEX_NONE;
    TArray<EKind> Kind;
    TArray<int8> Digit;       // finger bones: the digit after "Finger_"
    TArray<int8> Joint;       // finger bones: the last character as a number
    TArray<double> TwistShare; // twist bones: share of the way from elbow to wrist
    bool bNamesIndexed = true; // every bone's name finds that bone: a bone can be set by its index
};

const FBoneRoles& RolesOf(const USkeletalMesh* Mesh)
{
    static TArray<FBoneRoles> Known;
    for (const FBoneRoles& R : Known)
        if (R.Mesh == Mesh && R.Kind.Num() == Mesh->GetRefSkeleton().GetNum()) return R;
    FBoneRoles R;
    R.Mesh = Mesh;
    const FReferenceSkeleton& Skeleton = Mesh->GetRefSkeleton();
    const int32 N = Skeleton.GetNum();
    R.Kind.SetNum(N);
    R.Digit.SetNum(N);
    R.Joint.SetNum(N);
    R.TwistShare.SetNum(N);
    for (int32 b = 0; b < N; ++b)
    {
        const FName Name = Skeleton.GetBoneName(b);
        const char* S = Name.c_str();
        const size_t Len = strlen(S);
        // The last bone that matches wins.
        if (Contains(Name, "Arm_1")) R.Arm1 = b;
        if (Contains(Name, "Arm_2")) R.Arm2 = b;
        if (Contains(Name, "Hand_1")) R.Hand = b;
        if (StartsWith(Name, "Finger_2_1")) R.F21 = b;
        if (StartsWith(Name, "Finger_5_1")) R.F51 = b;
        if (StartsWith(Name, "Finger_3_1")) R.F31 = b;
        R.Kind[b] = FBoneRoles::EKind::Plain;
        if (StartsWith(Name, "Finger_"))
        {
            R.Kind[b] = FBoneRoles::EKind::Finger;
            R.Digit[b] = static_cast<int8>(Len > 7 ? S[7] - '0' : 0);
            R.Joint[b] = static_cast<int8>(S[Len - 1] - '0');
        }
        else if (StartsWith(Name, "ForearmTwist"))
        {
            R.Kind[b] = FBoneRoles::EKind::Twist;
            R.TwistShare[b] = S[Len - 1] == '0' ? 0.2 : (S[Len - 1] == '1' ? 0.5 : 0.8);
        }
        else if (strcasecmp(S, "Wrist") == 0)
            R.Kind[b] = FBoneRoles::EKind::Wrist;
        if (Skeleton.FindBoneIndex(Name) != b) R.bNamesIndexed = false;
    }
    Known.Add(std::move(R));
    return Known.Last();
}

// The key of an untargeted solve: its arguments, the inputs and the rig state it reads. False when the solve
// reads more than the key holds (a grip state still in progress, more per-finger closures than it keeps).
bool UntargetedPoseKey(const FHandRigView& Rig, const FHandInputs& In, const FVector& Shoulder, const FVector& Elbow, const FVector& Wrist,
                       const FQuat& WristRotation, float ClosureAmount, FHandPoseMemo::FKey& K)
{
    const FHandGripState& Grip = *Rig.GripState;
    // A grip being released ends by the clock, and one whose object is still there is released now.
    if (Grip.State != EGripState::GRIP_IDLE || Grip.Target.IsValid()) return false;
    const TArray<float>* Overrides = In.FingerOverrides;
    if (Overrides && Overrides->Num() > static_cast<int32>(sizeof(K.Overrides) / sizeof(float))) return false;
    // Zeroed first so the padding compares equal too.
    std::memset(static_cast<void*>(&K), 0, sizeof(K));
    const UPoseableMeshComponent* Arm = Rig.Arm;
    K.ArmWorld = Arm->GetComponentTransform();
    if (const USceneComponent* Parent = Arm->GetAttachParent()) K.ParentWorld = Parent->GetComponentTransform();
    K.ArmRelativeLocation = Arm->GetRelativeLocation();
    K.ArmRelativeScale = Arm->GetRelativeScale3D();
    K.ArmRelativeRotation = Arm->GetRelativeRotation();
    K.Shoulder = Shoulder;
    K.Elbow = Elbow;
    K.Wrist = Wrist;
    K.WristRotation = WristRotation;
    K.Mesh = Arm->GetSkeletalMeshAsset();
    K.Closure = ClosureAmount;
    K.IndexCurl = In.IndexCurl;
    K.TwistAngle = *Rig.TwistAngle;
    K.FingerClearance = *Rig.FingerClearance;
    K.NumOverrides = Overrides ? Overrides->Num() : 0;
    for (int32 i = 0; i < K.NumOverrides; ++i) K.Overrides[i] = (*Overrides)[i];
    K.PoseName = In.PoseName;
    K.PoseRevision = Arm->GetPoseRevision();
    K.VRMode = In.VRMode;
    K.HandsShown = In.HandsShown;
    K.TwistAngleValid = *Rig.TwistAngleValid;
    K.FitCacheValid = *Rig.FitCacheValid;
    return true;
}

// The hand's and the arm bones' reference frames, from six reference places of the rig's table: worked out
// again only when those places change. A few tables are kept (each hand's rig has its own).
struct FReferenceFrames
{
    const TArray<FTransform>* Table = nullptr;
    FVector Places[6];   // middle finger base, hand, index base, little finger base, upper arm, forearm; zero if missing
    bool bHasMiddleBase = false;
    FVector PalmNormal;
    FQuat HInv, Ref1Inv, Ref2Inv;
};

const FReferenceFrames& ReferenceFramesOf(const TArray<FTransform>& RefComponent, const FBoneRoles& Roles)
{
    static FReferenceFrames Known[4];
    static int32 Next = 0;
    const auto RefAt = [&](int32 b) { return b == INDEX_NONE ? FVector::ZeroVector : RefComponent[b].GetLocation(); };
    const FVector Places[6] = {RefAt(Roles.F31), RefAt(Roles.Hand), RefAt(Roles.F21), RefAt(Roles.F51), RefAt(Roles.Arm1), RefAt(Roles.Arm2)};
    const bool bHasMiddleBase = Roles.F31 != INDEX_NONE;
    for (const FReferenceFrames& F : Known)
        if (F.Table == &RefComponent && F.bHasMiddleBase == bHasMiddleBase && SameBits(F.Places, Places)) return F;
    FReferenceFrames& F = Known[Next];
    Next = (Next + 1) % 4;
    F.Table = &RefComponent;
    for (int32 i = 0; i < 6; ++i) F.Places[i] = Places[i];
    F.bHasMiddleBase = bHasMiddleBase;
    const FVector FwdRef = bHasMiddleBase ? SafeNormal(Places[0] - Places[1]) : FVector(1, 0, 0);
    const FVector SideRef = SafeNormal(Places[2] - Places[3]);
    F.PalmNormal = SafeNormal(FwdRef ^ SideRef);
    if (F.PalmNormal.Z < 0) F.PalmNormal = -F.PalmNormal;
    F.HInv = Conj(FrameXZ(FwdRef, F.PalmNormal));
    const FVector Arm1Axis = SafeNormal(Places[5] - Places[4]);
    const FVector Arm2Axis = SafeNormal(Places[1] - Places[5]);
    F.Ref1Inv = Conj(FrameXZ(Arm1Axis, F.PalmNormal));
    F.Ref2Inv = Conj(FrameXZ(Arm2Axis, F.PalmNormal));
    return F;
}

bool CalibrateCabin()
{
    static const bool bOn = FParse::Param(FCommandLine::Get(), "TalmoCalibrateCabin");
    return bOn;
}
}  // namespace

void Hands::SolveHandPose(const FHandRigView& Rig, const FHandInputs& In, const FVector& ShoulderIn, const FVector& ElbowIn,
                          const FVector& WristIn, const FQuat& WristRotationIn, float ClosureAmount)
{
    // With nothing to take, a solve that finds the rig as the last one found and left it would write what the
    // rig holds: the arm, every bone, the twist and the grip state. A still, empty-handed player costs nothing.
    FHandPoseMemo* Memo = !In.Driving && !In.Held && !In.Pending ? Rig.PoseMemo : nullptr;
    if (Memo && !(SameBits(ShoulderIn, Memo->Key.Shoulder) && SameBits(ElbowIn, Memo->Key.Elbow) && SameBits(WristIn, Memo->Key.Wrist) &&
                  SameBits(WristRotationIn, Memo->Key.WristRotation) && SameBits(ClosureAmount, Memo->Key.Closure)))
    {
        // Arguments that moved since the last solve are not yet settled: only these are kept, to compare with
        // the next solve's, and the rest of the key is not worked out.
        Memo->Key.Shoulder = ShoulderIn;
        Memo->Key.Elbow = ElbowIn;
        Memo->Key.Wrist = WristIn;
        Memo->Key.WristRotation = WristRotationIn;
        Memo->Key.Closure = ClosureAmount;
        Memo->Valid = false;
        Memo = nullptr;
    }
    FHandPoseMemo::FKey Before;
    if (Memo)
    {
        if (!UntargetedPoseKey(Rig, In, ShoulderIn, ElbowIn, WristIn, WristRotationIn, ClosureAmount, Before))
            Memo = nullptr;
        else if (Memo->Valid && SameBits(Before, Memo->Key) && SameBits(*Rig.WorkPose, Memo->Work))
            return;
    }
    if (Rig.PoseMemo) Rig.PoseMemo->Valid = false;
    if (Memo) Memo->Work = *Rig.WorkPose;

    FVector Shoulder = ShoulderIn, Elbow = ElbowIn, WristPoint = WristIn;
    FQuat WristRotation = WristRotationIn;
    const int32 Hand = Rig.Hand;
    FHandGripState& State = *Rig.GripState;
    const bool bLeft = Hand == 0;
    UPoseableMeshComponent* Arm = Rig.Arm;
    ATalmoPickup* Held = In.Held;
    ATalmoForklift* const Driving = In.Driving;
    const bool VRMode = In.VRMode;

    // 1. Grip target and hand pose record.
    const FTalmoGripTarget A = GetGripTarget(In, Hand);
    const ETalmoGripType GripType = A.Profile.Type;
    const ATalmoSTS73* Crane = Cast<ATalmoSTS73>(Driving);
    const bool bCraneJoystickHold = Crane && Crane->HandsOnJoysticks;
    const FHandPoseRecord* Record = nullptr;
    if (!VRMode && Driving && !IsShipToShoreCrane(Driving) && !CalibrateCabin()) Record = FindCalibrationHandPose(GripType, Hand);
    if (Driving && !VRMode && GripType == ETalmoGripType::SteeringWheel && !CalibrateCabin()) Record = GetHandPoseRecord(Driving, Hand);
    const bool bSameObject = State.Target.Get() == A.Object.Get();
    const bool bLocked = State.State == EGripState::GRIP_LOCKED;

    // 2. The wrist's lift eases toward the record's.
    if (Record && bSameObject && !bLocked)
    {
        const float D = Record->WristLiftCm - State.WristLiftCm;
        if (D * D < 1e-8f)
            State.WristLiftCm = Record->WristLiftCm;
        else
            State.WristLiftCm += FMath::Clamp(15.f * In.WorldDeltaSeconds, 0.f, 1.f) * D;
    }

    // 3. A held object carries the wrist.
    if (Held && !bLocked)
    {
        const FTransform Grip = Held->GetHandGripTransform(bLeft);
        WristPoint = Grip.GetLocation();
        WristRotation = Grip.GetRotation();
    }

    const bool bWheelGrip = Driving && A.Valid && GripType == ETalmoGripType::SteeringWheel;

    if (A.Valid)
    {
        // 6. Lifted wrist.
        if (!bWheelGrip && bSameObject && !bLocked) WristPoint += WristRotation.GetAxisZ() * State.WristLiftCm;
        // 7. A locked grip replays the wrist's captured place on the control.
        if (bLocked && bSameObject && State.GripType == static_cast<uint8>(GripType))
        {
            const FTransform Wrist = State.WristRelative * A.Transform;
            WristPoint = Wrist.GetLocation();
            WristRotation = Wrist.GetRotation().GetNormalized();
        }
        // 8. The arm as a two-bone chain to the final wrist.
        if (Driving)
        {
            const FVector Forward = WristRotation.GetAxisX();
            FVector E0 = WristPoint - Forward * ForearmCm;
            // A hand whose fingers point away from the body would lay its forearm across toward the other arm, and
            // the two sleeves would cross in front of the driver over the controls. The forearm leaves the wrist
            // on the hand's own side instead: the lateral part of its direction is mirrored outward.
            const double DriverYaw = Driving->GetActorRotation().Yaw - (IsShipToShoreCrane(Driving) ? 90.0 : 0.0);
            const FVector Outward = FRotator(0, DriverYaw, 0).RotateVector(FVector(0, bLeft ? -1.0 : 1.0, 0));
            const double Lateral = (E0 - WristPoint) | Outward;
            if (Lateral < 0.0) E0 -= Outward * (2.0 * Lateral);
            // Likewise a hand whose fingers point down the rim would raise the elbow above the wheel into the
            // driver's view: the forearm drops from the wrist toward the seat instead.
            const double Rise = E0.Z - WristPoint.Z;
            if (Rise > 0.0) E0.Z -= 2.0 * Rise;
            const FVector N = SafeNormal(Shoulder - E0);
            Shoulder += (E0 + N * UpperArmCm - Shoulder).GetClampedToMaxSize(22.0);
            double D = (WristPoint - Shoulder).Size();
            if (D > 60.0)
            {
                Shoulder += SafeNormal(WristPoint - Shoulder) * (D - 60.0);
                D = 60.0;
            }
            const FVector Dir = SafeNormal(WristPoint - Shoulder);
            const float Dp = static_cast<float>(FMath::Max(D, 11.4));
            const float Along = (Dp * Dp + UpperMinusForeSq) / (2.f * Dp);
            FVector ToE0 = E0 - (Shoulder + Dir * Along);
            FVector Pole = SafeNormal(ToE0 - Dir * (ToE0 | Dir));
            if (AllSmall(Pole)) Pole = FVector(0, 0, -1);
            Elbow = Shoulder + Dir * Along + Pole * std::sqrt(FMath::Max(UpperSq - Along * Along, 0.f));
            if (bWheelGrip && A.Profile.Surface == ETalmoGripSurface::Torus) ClearRim(A, Outward, WristPoint, Shoulder, Elbow);
        }
        else
        {
            const FQuat YawFrame = Hands::QuatOf(FRotator(0, In.CameraYaw, 0));
            const double D = (WristPoint - Shoulder).Size();
            if (D > 63.0) Shoulder += SafeNormal(WristPoint - Shoulder) * FMath::Min(D - 63.0, 16.0);
            const FVector Dir = SafeNormal(WristPoint - Shoulder);
            const float Dp = static_cast<float>(FMath::Clamp((WristPoint - Shoulder).Size(), 25.0, 65.0));
            const float Along = (Dp * Dp + UpperMinusForeSq) / (2.f * Dp);
            const FVector PoleBase = YawFrame.RotateVector(FVector(-0.25, bLeft ? -0.6 : 0.6, -1));
            const FVector Pole = SafeNormal(PoleBase - Dir * (PoleBase | Dir));
            Elbow = Shoulder + Dir * Along + Pole * std::sqrt(FMath::Max(UpperSq - Along * Along, 0.f));
        }
    }

    // 9. The arm skeleton's key bones; without them nothing is posed.
    const USkeletalMesh* Mesh = Arm->GetSkeletalMeshAsset();
    if (!Mesh) return;
    const FReferenceSkeleton& Skeleton = Mesh->GetRefSkeleton();
    const int32 NumBones = Skeleton.GetNum();
    const FBoneRoles& Roles = RolesOf(Mesh);
    const int32 Arm1 = Roles.Arm1, Arm2 = Roles.Arm2, HandBone = Roles.Hand;
    const TArray<FTransform>& RefLocal = *Rig.RefLocalPose;
    const TArray<FTransform>& RefComponent = *Rig.RefComponentPose;
    TArray<FTransform>& Work = *Rig.WorkPose;
    if (NumBones == 0 || Arm1 == INDEX_NONE || Arm2 == INDEX_NONE || HandBone == INDEX_NONE) return;
    if (RefLocal.Num() < NumBones || RefComponent.Num() < NumBones || Work.Num() < NumBones) return;
    Arm->SetWorldTransform(FTransform(FQuat::Identity, Shoulder, FVector(1, 1, 1)));

    // 10. The reference hand frame.
    const FReferenceFrames& Reference = ReferenceFramesOf(RefComponent, Roles);
    const FVector PalmNormal = Reference.PalmNormal;
    const FQuat HInv = Reference.HInv;

    // 11. Working frames of the arm.
    const FVector UpperDir = SafeNormal(Elbow - Shoulder);
    const FVector ForeDir = SafeNormal(WristPoint - Elbow);
    const FVector WristUp = WristRotation.GetAxisZ();
    FVector Bend = (Shoulder - Elbow) - ForeDir * ((Shoulder - Elbow) | ForeDir);
    if (AllSmall(Bend)) Bend = WristUp;
    if (Bend.SizeSquared() >= 1e-8) Bend = Bend / Bend.Size();
    const FQuat F = FrameXZ(ForeDir, Bend);
    const FQuat T = FrameXZ(ForeDir, WristUp);

    // 12. Forearm twist, unwrapped against the last frame so it stays continuous past half a turn.
    const FVector Fz = F.GetAxisZ(), Tz = T.GetAxisZ();
    float Theta = std::atan2(static_cast<float>((Fz ^ Tz) | ForeDir), static_cast<float>(Fz | Tz));
    // A degenerate arm frame has no twist, and a lost angle is not unwrapped against: either would stay for good.
    if (!std::isfinite(Theta)) Theta = 0.f;
    if (*Rig.TwistAngleValid && std::isfinite(*Rig.TwistAngle))
    {
        float Delta = Theta - *Rig.TwistAngle;
        while (Delta > static_cast<float>(UE_PI)) Delta -= 2.f * static_cast<float>(UE_PI);
        while (Delta < -static_cast<float>(UE_PI)) Delta += 2.f * static_cast<float>(UE_PI);
        Theta = *Rig.TwistAngle + Delta;
    }
    *Rig.TwistAngle = Theta;
    *Rig.TwistAngleValid = true;
    const float Excess = Theta - FMath::Clamp(Theta, -TwistKept, TwistKept);
    const FQuat FTwisted = AxisAngle(ForeDir, Excess) * F;

    // Finger pose label for this frame; the amount also depends on each digit's closure.
    const bool bResting = Driving && In.HandsOnWheel &&
                          (bLeft ? In.SelectedLever == 0 && FMath::Abs(Driving->LiftLeverInput) + FMath::Abs(Driving->TiltLeverInput) < 0.01f
                                 : In.KeyReachTime < 0.f);
    static const FName PowerGrip("POWER_GRIP"), PrecisionGrip("PRECISION_GRIP"), Lever("LEVER"), Box("BOX");
    enum class EGain : uint8 { Lever, Key, One, Curl };
    FName Label;
    EGain Gain = EGain::One;
    const bool bLeverMoving = Driving && FMath::Abs(Driving->LiftLeverInput) + FMath::Abs(Driving->TiltLeverInput) > 0.01f;
    if (bCraneJoystickHold) Label = PowerGrip, Gain = EGain::Lever;
    else if (In.HandsShown && !Driving && !In.PoseName.IsNone()) Label = In.PoseName, Gain = EGain::One;
    else if (!VRMode && Driving && !bLeft && In.KeyReachTime >= 0.f) Label = PrecisionGrip, Gain = EGain::Key;
    else if (!VRMode && Driving && bLeft && (In.SelectedLever != 0 || bLeverMoving)) Label = Lever, Gain = EGain::Lever;
    else if (Held) Label = Held->GripCurl >= 0.6f ? PowerGrip : Box, Gain = EGain::Curl;
    const TArray<FQuat>* LabelPose = nullptr;
    if (!Label.IsNone())
    {
        const auto It = Rig.PoseRotations->find(Label);
        if (It != Rig.PoseRotations->end() && It->second.Num() >= NumBones) LabelPose = &It->second;
    }
    static const TArray<float> NoOverrides;
    const TArray<float>& Overrides = In.FingerOverrides ? *In.FingerOverrides : NoOverrides;
    const float IndexClosure = In.IndexCurl;

    const auto FingerRotation = [&](int32 b, const FQuat& Local) {
        const int32 Digit = Roles.Digit[b];
        const int32 Joint = Roles.Joint[b];
        float Y = FMath::Clamp(ClosureAmount, 0.f, 1.f);
        if (VRMode && Digit == 2) Y = IndexClosure;
        if (Digit >= 1 && Digit <= Overrides.Num() && Overrides[Digit - 1] >= 0.f) Y = FMath::Clamp(Overrides[Digit - 1], 0.f, 1.f);
        if (LabelPose)
        {
            float Amount = 1.f;
            switch (Gain)
            {
            case EGain::Lever: Amount = FMath::Clamp(Y * 1.2820513f, 0.f, 1.f); break;
            case EGain::Key: Amount = FMath::Clamp(Y * 2.2222223f, 0.f, 1.f); break;
            case EGain::Curl: Amount = FMath::Clamp(Y / FMath::Max(Held->GripCurl, 0.1f), 0.f, 1.f); break;
            case EGain::One: break;
            }
            return Blend(Local, (*LabelPose)[b], Amount);
        }
        if (bResting && !VRMode) return Blend(Local, (*Rig.WheelRotations)[b], FMath::Clamp(Y * 1.2820513f, 0.f, 1.f));
        // The base joints start closing at once, the middle and tip joints later.
        const float Delay = Joint == 1 ? 0.f : (Joint == 2 ? 0.1f : 0.23f);
        const float C = FMath::Clamp((Y - Delay) / (1.f - Delay), 0.f, 1.f);
        return Blend(Local, (*Rig.ClosedRotations)[b], C * C * (3.f - 2.f * C));
    };

    // 13. Bone pass, parents before children.
    const FQuat Ref1Inv = Reference.Ref1Inv;
    const FQuat Ref2Inv = Reference.Ref2Inv;
    const FQuat Q1 = AxisAngle(UpperDir, Excess) * FrameXZ(UpperDir, ForeDir);
    // The fingers' rotations are worked out again only when what they follow changed.
    FHandFingerMemo* const Fingers = Overrides.Num() <= static_cast<int32>(sizeof(FHandFingerMemo::FKey::Overrides) / sizeof(float))
                                         ? Rig.FingerMemo
                                         : nullptr;
    bool bFingersKnown = false;
    if (Fingers)
    {
        FHandFingerMemo::FKey K;
        // Zeroed first so the padding compares equal too.
        std::memset(static_cast<void*>(&K), 0, sizeof(K));
        K.LabelPose = LabelPose;
        K.Closure = ClosureAmount;
        K.IndexCurl = IndexClosure;
        K.GripCurl = LabelPose && Gain == EGain::Curl ? Held->GripCurl : 0.f;
        K.NumOverrides = Overrides.Num();
        for (int32 i = 0; i < K.NumOverrides; ++i) K.Overrides[i] = Overrides[i];
        K.NumBones = NumBones;
        K.Gain = static_cast<uint8>(Gain);
        K.VRMode = VRMode;
        K.Resting = bResting;
        bFingersKnown = Fingers->Valid && SameBits(K, Fingers->Key);
        if (!bFingersKnown)
        {
            Fingers->Key = K;
            Fingers->Local.SetNum(NumBones);
            Fingers->Valid = true;
        }
    }
    for (int32 b = 0; b < NumBones; ++b)
    {
        FTransform Local = RefLocal[b];
        const FBoneRoles::EKind Kind = Roles.Kind[b];
        if (Kind == FBoneRoles::EKind::Finger)
        {
            if (bFingersKnown) Local.Rotation = Fingers->Local[b];
            else
            {
                Local.Rotation = FingerRotation(b, Local.Rotation);
                if (Fingers) Fingers->Local[b] = Local.Rotation;
            }
        }
        // The arm's frames place the arm, twist, wrist and hand bones; every other bone follows its parent.
        const bool bPlaced = b == Arm1 || b == Arm2 || Kind == FBoneRoles::EKind::Twist || Kind == FBoneRoles::EKind::Wrist || b == HandBone;
        FTransform& World = Work[b];
        if (!bPlaced)
        {
            const int32 Parent = Skeleton.GetParentIndex(b);
            World = Parent == INDEX_NONE ? Local : Local * Work[Parent];
        }
        else
        {
            const FQuat& R = RefComponent[b].Rotation;
            const FVector Scale = RefComponent[b].Scale3D * BoneScale;
            if (b == Arm1) World = FTransform(Q1 * Ref1Inv * R, Shoulder, Scale);
            else if (b == Arm2) World = FTransform(FTwisted * Ref2Inv * R, Elbow, Scale);
            else if (Kind == FBoneRoles::EKind::Twist)
            {
                const double Share = Roles.TwistShare[b];
                World = FTransform(Blend(FTwisted, T, Share) * HInv * R, Elbow + (WristPoint - Elbow) * Share, Scale);
            }
            else if (Kind == FBoneRoles::EKind::Wrist) World = FTransform(T * HInv * R, WristPoint - ForeDir * 1.7024, Scale);
            else World = FTransform(WristRotation * HInv * R, WristPoint, Scale);
        }
        if (!Roles.bNamesIndexed) Arm->SetBoneTransformByName(Skeleton.GetBoneName(b), World, EBoneSpaces::WorldSpace);
    }
    // The loop reads only its own work, so the bones are set once it is done.
    if (Roles.bNamesIndexed) Arm->SetBoneTransformsInWorldSpace(Work, NumBones);

    // 14. Grip state step.
    *Rig.FingerClearance = 1000.f;
    StepGripState(Rig, In, Record, bCraneJoystickHold, bWheelGrip, WristPoint, WristRotation, ClosureAmount, HandBone, PalmNormal);

    // 15.
    Arm->RefreshBoneTransforms();

    // The solve is remembered only where it changed nothing but the pose's revision: from there on it is a
    // fixed point of its inputs.
    FHandPoseMemo::FKey After;
    if (Memo && UntargetedPoseKey(Rig, In, ShoulderIn, ElbowIn, WristIn, WristRotationIn, ClosureAmount, After))
    {
        Before.PoseRevision = After.PoseRevision;
        Memo->Valid = SameBits(Before, After) && SameBits(Work, Memo->Work);
        Memo->Key = After;
    }
}

void ATalmoPlayer::SolveHandPose(int Hand, const FVector& Shoulder, const FVector& Elbow, const FVector& Wrist, const FQuat& WristRotation,
                                 float ClosureAmount)
{
    Hands::SolveHandPose(HandRig(Hand), HandInputs(Hand), Shoulder, Elbow, Wrist, WristRotation, ClosureAmount);
}

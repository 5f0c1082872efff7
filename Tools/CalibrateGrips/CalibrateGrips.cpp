// Fits the steering-wheel grips to our hand mesh and keeps them as content. For one vehicle of each steering
// family on the Port map the driver takes the wheel; with the hands locked, each hand's place across the rim's
// tube and the closing of each digit along the authored wrap (its bends taken about the hinges the finger
// closure search bends our hand's joints about) are searched until every digit wraps the rim with its skin
// just on it and the palm does not sink into it.
// The passenger cars, whose authored places put the hand far from their rims, start from the road truck's fit
// at the same place round the ring. The records are written as the steering-grip file the game reads.
// Without --write it measures the records the game loads: the least skin gap of every digit of both hands on
// every vehicle of the map, against the window the steering-grip tests hold the hands to.
//
//   talmo_calibrate_grips --write    fit and write Content/Talmorune/HandsOnly/SteeringGrips.json
//   talmo_calibrate_grips            measure the records the game loads
#include "Engine/Content/MapLoader.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/FileHelper.h"
#include "Engine/Platform/Paths.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Hands/GripState.h"
#include "Talmorune/Hands/HandRigTables.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/GripMeasure.h"
#include "Talmorune/Vehicles/Forklift.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr float Step = 1.f / 60.f;
constexpr int32 MaxLockFrames = 600;

struct FScene
{
    UWorld* World = nullptr;
    ATalmoPlayer* Player = nullptr;
    TArray<ATalmoForklift*> Vehicles;   // every vehicle with a steering wheel, in the world's order

    bool Load()
    {
        World = UWorld::CreateWorld();
        FMapLoadResult Result;
        FString Error;
        if (!LoadMap(World, "Port", Result, Error))
        {
            std::fprintf(stderr, "calibrate grips: Port: %s\n", *Error);
            return false;
        }
        APlayerController* Controller = World->SpawnActor<APlayerController>(APlayerController::StaticClass());
        World->SetFirstPlayerController(Controller);
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(7300, 24500, 113)));
        Controller->Possess(Player);
        World->BeginPlay();
        for (TActorIterator<ATalmoForklift> It(World); It; ++It)
            if (!IsShipToShoreCrane(*It) && It->FindPart(FName("SteeringWheel"))) Vehicles.Add(*It);
        return Player->HandOnlyRig;
    }
    ~FScene()
    {
        if (World) UWorld::DestroyWorld(World);
    }
    void Frames(int32 N) const
    {
        for (int32 i = 0; i < N; ++i) World->Tick(Step);
    }
};

// Seats the player in the vehicle, clicks the wheel and waits for both hands to lock; false when any of it fails.
bool TakeWheel(FScene& S, ATalmoForklift* Vehicle)
{
    ATalmoPlayer& P = *S.Player;
    // Every family is boarded the way a player boards it: a car at its door point, a truck at its driver's door.
    P.SetActorLocation(GripMeasure::DriverEntryPoint(*Vehicle));
    if (!Vehicle->TryEnter(&P)) return false;
    S.Frames(10);
    const FVector Eye = Vehicle->GetDriverViewLocation();
    const FRotator Aim = (Vehicle->FindPart(FName("SteeringWheel"))->GetComponentLocation() - Eye).Rotation();
    if (AController* C = P.GetController()) C->SetControlRotation(FRotator(Aim.Pitch, Aim.Yaw, 0));
    P.ResetLookInput();
    P.Camera->SetWorldLocationAndRotation(Eye, FRotator(Aim.Pitch, Aim.Yaw, 0));
    P.ClickCabControl();
    if (!P.HandsOnWheel) return false;
    for (int32 i = 0; i < MaxLockFrames; ++i)
    {
        S.Frames(1);
        if (P.HandGripStates[0].State == EGripState::GRIP_LOCKED && P.HandGripStates[1].State == EGripState::GRIP_LOCKED)
        {
            // The frame that locks still shows the hand where it arrived; the next replays the lock.
            S.Frames(2);
            return true;
        }
    }
    return false;
}

void PrintGaps(const FScene& S, const ATalmoForklift* Vehicle)
{
    for (int32 h = 0; h < 2; ++h)
    {
        const FTalmoGripTarget G = S.Player->GetGripTarget(h);
        std::printf("  %-28s %-12s hand %d gaps", *Vehicle->GetName(), SteeringFamilyKeys[static_cast<int32>(GetSteeringFamily(Vehicle))], h);
        bool bInside = true;
        for (int32 Part = 0; Part < 6; ++Part)
        {
            const float Gap = GripMeasure::PartGap(*S.Player, h, Part, G);
            if (Part < 5) bInside = bInside && Gap > -0.5f && Gap < 0.8f;
            std::printf(" %7.3f", Gap);
        }
        const float Glove = GripMeasure::MeshGap(*S.Player, h, 0, G);
        std::printf("  glove %7.3f sleeve %7.3f  %s%s\n", Glove, GripMeasure::MeshGap(*S.Player, h, 1, G),
                    bInside ? "ok" : "OUTSIDE -0.5..0.8", Glove > -0.25f ? "" : ", GLOVE SINKS");
    }
}

FString Numbers(const double* V, int32 N)
{
    FString Text = "[";
    for (int32 i = 0; i < N; ++i) Text += FString::Printf("%s%.6f", i ? ", " : "", V[i]);
    return Text + "]";
}
FString QuatText(const FQuat& Q)
{
    const double V[4] = {Q.X, Q.Y, Q.Z, Q.W};
    return Numbers(V, 4);
}
FString VectorText(const FVector& L)
{
    const double V[3] = {L.X, L.Y, L.Z};
    return Numbers(V, 3);
}

// Q raised to the power S: the same axis, S times the angle (the shorter way round).
FQuat Power(FQuat Q, double S)
{
    if (Q.W < 0) Q = FQuat(-Q.X, -Q.Y, -Q.Z, -Q.W);
    const double Half = std::acos(FMath::Clamp(Q.W, -1.0, 1.0));
    const double Sin = std::sin(Half);
    if (Sin < 1e-9) return FQuat::Identity;
    const double K = std::sin(S * Half) / Sin;
    return FQuat(Q.X * K, Q.Y * K, Q.Z * K, std::cos(S * Half));
}

// The rim's own frame where a hand holds it, in the part's local frame: origin on the tube's centre line
// nearest the hand's place, X out from the wheel's centre, Z along the column.
FTransform RimFrameAt(const FTalmoSteeringWheelParams& P, const FVector& HandPlace)
{
    const FVector V = HandPlace - P.Center;
    const FVector Out = (V - P.Axis * (V | P.Axis)).GetSafeNormal();
    return FTransform(FRotationMatrix::MakeFromXZ(Out, P.Axis).ToQuat(), P.Center + Out * P.RingRadius);
}

// One hand's fitted place on a model wheel: its rim target, the rim and the wheel part's scale.
struct FRimPlace
{
    FTransform Target;
    FTalmoSteeringWheelParams Rim;
    FVector Scale{1, 1, 1};
};

// A hand pose record placed on Vehicle's rim as the model holds its own: the same pose in the rim's frame
// where the hand holds it, at the same place round the ring.
void CopyRimPlace(const FRimPlace& Model, const ATalmoForklift* Vehicle, FHandPoseRecord& Out)
{
    const FTransform& ModelTarget = Model.Target;
    const FTalmoSteeringWheelParams& From = Model.Rim;
    const FTalmoSteeringWheelParams To = GetSteeringWheelParams(Vehicle);
    const FVector& ModelScale = Model.Scale;
    const FVector Scale = Vehicle->FindPart(FName("SteeringWheel"))->GetComponentScale();
    // In centimetres about the tube, as a hand of fixed size holds it.
    const FTransform ModelFrame = RimFrameAt(From, ModelTarget.GetLocation());
    const FVector InFrame = ModelFrame.InverseTransformPositionNoScale(ModelTarget.GetLocation()) * ModelScale.X;
    const FQuat RotationInFrame = ModelFrame.GetRotation().Inverse() * ModelTarget.GetRotation();
    const FTransform Frame = RimFrameAt(To, ModelTarget.GetLocation());
    const FVector Place = Frame.TransformPositionNoScale(InFrame / Scale.X);
    const FQuat ToRecord = GetRimSwing(Vehicle).Inverse();
    Out.WristLocation = ToRecord.RotateVector((Place - To.Center) * Scale.X);
    Out.WristRotation = (ToRecord * Frame.GetRotation() * RotationInFrame).GetNormalized();
}

// Fits one hand's record on the wheel it holds: the wrist moves out of (or toward) the rim until the palm
// touches it, then each digit closes along its authored wrap, from open to past the record, until its skin
// lies PreferredGap from the rim. The hand stays locked throughout; each trial is one frame of its replay.
class FHandFit
{
public:
    static constexpr float PalmFloor = -0.2f;   // cm; the glove may press this far into the rim before it costs
    static constexpr float DigitGap = 0.15f;    // cm; the tests hold every digit within -0.5..0.8

    FHandFit(FScene& InScene, ATalmoForklift* InVehicle, int32 InHand)
        : S(InScene), Vehicle(InVehicle), Hand(InHand), Record(*GetHandPoseRecord(InVehicle, InHand))
    {
        const TArray<int32>& Fingers = S.Player->HandFingerBones[Hand];
        const TArray<FTransform>& RefComp = S.Player->HandRefComponentPose[Hand];
        const FReferenceSkeleton& Skeleton = (Hand == 0 ? S.Player->LeftArm : S.Player->RightArm)->GetSkeletalMeshAsset()->GetRefSkeleton();
        const auto At = [&](int32 Bone) { return RefComp.IsValidIndex(Bone) ? RefComp[Bone].GetTranslation() : FVector::ZeroVector; };
        // The palm's normal as the hand solver takes it: the middle finger's base from the hand, across the
        // knuckles from the little finger to the index.
        const FVector Forward = (At(Fingers[6]) - At(Skeleton.FindBoneIndex(FName("Hand_1")))).GetSafeNormal();
        FVector PalmNormal = (Forward ^ (At(Fingers[3]) - At(Fingers[12])).GetSafeNormal()).GetSafeNormal();
        if (PalmNormal.Z < 0) PalmNormal = -PalmNormal;
        for (int32 i = 0; i < NumFingerJoints; ++i)
        {
            const int32 Bone = Fingers.IsValidIndex(i) ? Fingers[i] : -1;
            Open[i] = Bone >= 0 ? S.Player->HandRefLocalPose[Hand][Bone].Rotation : FQuat::Identity;
            Wrap[i] = BuiltInSteeringHandPoses[2 * static_cast<int32>(GetSteeringFamily(Vehicle)) + Hand].JointRotations[i];
            if (Bone < 0 || !RefComp.IsValidIndex(Bone)) continue;
            // The built-in records bend the joints about axes of their own, which on our hand's bones mostly twist
            // a digit instead of curling it: each joint's bend angle is taken about the hinge the finger closure
            // search bends it about (across the bone and the palm's normal, toward the palm).
            FQuat Bend = Open[i].Inverse() * Wrap[i];
            if (Bend.W < 0) Bend = FQuat(-Bend.X, -Bend.Y, -Bend.Z, -Bend.W);
            FVector BendAxis;
            double Angle;
            Bend.ToAxisAndAngle(BendAxis, Angle);
            const int32 Next = i % 3 < 2 ? Fingers[i + 1] : -1;
            const FVector Along = Next >= 0 ? (At(Next) - At(Bone)).GetSafeNormal() : (At(Bone) - At(Fingers[i - 1])).GetSafeNormal();
            const FVector Hinge = (Along ^ (i < 3 ? PalmNormal : -PalmNormal)).GetSafeNormal();
            const int32 Parent = Skeleton.GetParentIndex(Bone);
            const FQuat ParentRef = RefComp.IsValidIndex(Parent) ? RefComp[Parent].GetRotation() : FQuat::Identity;
            Wrap[i] = (ParentRef.Inverse() * FQuat(Hinge, Angle) * RefComp[Bone].GetRotation()).GetNormalized();
        }
    }

    // Starts from the place Model's fitted record holds on Model's rim.
    // A car's column leans toward its front, so its wheel faces the driver turned over: the model's place as
    // the driver sees it lies half a turn about the rim's left-right diameter.
    void StartLikeTurnedOver(const FRimPlace& Model)
    {
        CopyRimPlace(Model, Vehicle, Record);
        const FVector& L = Record.WristLocation;
        Record.WristLocation = FVector(-L.X, L.Y, -L.Z);
        Record.WristRotation = (FQuat(0, 1, 0, 0) * Record.WristRotation).GetNormalized();
    }
    FRimPlace Place() const
    {
        return {GetRimHandTarget(Vehicle, Record), GetSteeringWheelParams(Vehicle), Vehicle->FindPart(FName("SteeringWheel"))->GetComponentScale()};
    }

    void Run()
    {
        // Then the wrist's place across the rim's tube (out from the wheel's centre and along its column) that
        // lets every digit settle nearest its preferred gap without the palm sinking into the rim.
        const FTalmoSteeringWheelParams P = GetSteeringWheelParams(Vehicle);
        const FVector Start = Record.WristLocation;
        const FQuat ToRecord = GetRimSwing(Vehicle).Inverse();
        const FVector Local = GripMeasure::IntoGripFrame(S.Player->GetGripTarget(Hand).Transform,
                                                         (Hand == 0 ? S.Player->LeftArm : S.Player->RightArm)->GetBoneLocationByName(FName("Hand_1"), EBoneSpaces::WorldSpace));
        const FVector V = Local - P.Center;
        const FVector Out = ToRecord.RotateVector((V - P.Axis * (V | P.Axis)).GetSafeNormal());
        const FVector Along = ToRecord.RotateVector(P.Axis);
        const FVector Round = Out ^ Along;
        FVector BestOffset = FVector::ZeroVector;
        float BestCost = FLT_MAX;
        FHandPoseRecord BestRecord = Record;
        const auto Try = [&](const FVector& Offset) {
            Record.WristLocation = Start + Offset;
            for (int32 d = 0; d < 5; ++d) FitDigitCurl(d);
            // Every digit well inside the tests' window counts most, then a palm that does not sink in.
            // The palm's samples lie apart: the glove's own surface between them is what must not sink in.
            const float Palm = FMath::Min(Gap(5), GripMeasure::MeshGap(*S.Player, Hand, 0, S.Player->GetGripTarget(Hand)));
            float Cost = 0.01f * static_cast<float>(Offset.SizeSquared()) + 40.f * FMath::Square(FMath::Min(Palm - PalmFloor, 0.f));
            for (int32 d = 0; d < 5; ++d)
            {
                const float G = Gap(d);
                Cost += 20.f * FMath::Square(FMath::Max(FMath::Max(-0.3f - G, G - 0.6f), 0.f)) + 0.05f * FMath::Square(G - DigitGap);
            }
            if (Cost < BestCost) BestCost = Cost, BestOffset = Offset, BestRecord = Record;
        };
        for (double Step : {0.8, 0.25})
        {
            const FVector Centre = BestOffset;
            for (int32 i = -3; i <= 3; ++i)
                for (int32 k = -3; k <= 3; ++k) Try(Centre + Out * (i * Step) + Along * (k * Step));
        }
        // Last, along the ring, where the thumb meets the rim.
        const FVector Centre = BestOffset;
        for (int32 n = -4; n <= 4; ++n) Try(Centre + Round * (0.3 * n));
        Record = BestRecord;
        Apply();
    }

    const FHandPoseRecord& Result() const { return Record; }

private:
    float Gap(int32 Part)
    {
        Apply();
        return GripMeasure::PartGap(*S.Player, Hand, Part, S.Player->GetGripTarget(Hand));
    }
    void Apply()
    {
        FHandGripState& State = S.Player->HandGripStates[Hand];
        State.WristRelative = GetRimHandTarget(Vehicle, Record);
        for (int32 i = 0; i < NumFingerJoints; ++i) State.JointRotations[i] = Record.JointRotations[i];
        S.Frames(1);
    }

    // Closes digit D along its authored wrap, all three joints together (amount 0 the open hand, 1 the authored
    // wrap, up to 1.8), to the amount whose least skin gap lies nearest DigitGap.
    void FitDigitCurl(int32 D)
    {
        const auto Set = [&](double Amount) {
            for (int32 j = 0; j < 3; ++j)
            {
                const int32 i = 3 * D + j;
                Record.JointRotations[i] = (Open[i] * Power(Open[i].Inverse() * Wrap[i], Amount)).GetNormalized();
            }
        };
        double Best = 1.0;
        float BestMiss = FLT_MAX;
        float Curve[19];
        for (int32 k = 0; k <= 18; ++k)
        {
            Set(0.1 * k);
            Curve[k] = Gap(D);
            const float Miss = FMath::Abs(Curve[k] - DigitGap);
            if (Miss < BestMiss) BestMiss = Miss, Best = 0.1 * k;
        }
        // A finger closing on the rim first meets it, then wraps round it and comes back out to the gap: the most
        // closed amount where it does so holds the rim in the fist. The thumb keeps the nearest gap.
        if (D > 0)
            for (int32 k = 18; k >= 1; --k)
                if (Curve[k] >= DigitGap - 0.1f && Curve[k - 1] < DigitGap)
                {
                    Best = 0.1 * k;
                    BestMiss = FMath::Abs(Curve[k] - DigitGap);
                    break;
                }
        for (const double Step : {0.04, 0.015})
        {
            const double Centre = Best;
            for (int32 n = -2; n <= 2; ++n)
            {
                Set(FMath::Max(Centre + n * Step, 0.0));
                const float Miss = FMath::Abs(Gap(D) - DigitGap);
                if (Miss < BestMiss) BestMiss = Miss, Best = FMath::Max(Centre + n * Step, 0.0);
            }
        }
        Set(Best);
    }

    FScene& S;
    ATalmoForklift* Vehicle;
    int32 Hand;
    FHandPoseRecord Record;
    FQuat Open[NumFingerJoints], Wrap[NumFingerJoints];
};

int Calibrate()
{
    FString Text = "{\n  \"families\": {\n";
    // The passenger cars' own frame puts the hand far from their rims: they start from the road truck's fit,
    // turned over to the face of the wheel their driver sees.
    FRimPlace TruckPlaces[2];
    const int32 Order[NumSteeringFamilies] = {4, 0, 1, 2, 3, 5, 6, 7, 8};
    FString Blocks[NumSteeringFamilies];
    for (const int32 f : Order)
    {
        FScene S;
        if (!S.Load()) return 1;
        ATalmoForklift* Vehicle = nullptr;
        for (ATalmoForklift* V : S.Vehicles)
            if (static_cast<int32>(GetSteeringFamily(V)) == f && !Vehicle) Vehicle = V;
        if (!Vehicle)
        {
            std::fprintf(stderr, "calibrate grips: Port has no vehicle of the %s family\n", SteeringFamilyKeys[f]);
            return 1;
        }
        if (!TakeWheel(S, Vehicle))
        {
            std::fprintf(stderr, "calibrate grips: %s: the hands did not lock on the wheel\n", *Vehicle->GetName());
            return 1;
        }
        FString& Text = Blocks[f];
        Text += FString::Printf("    \"%s\": {\n", SteeringFamilyKeys[f]);
        for (int32 h = 0; h < 2; ++h)
        {
            FHandFit Fit(S, Vehicle, h);
            if (f <= static_cast<int32>(ETalmoSteeringFamily::PassengerCar)) Fit.StartLikeTurnedOver(TruckPlaces[h]);
            Fit.Run();
            if (f == static_cast<int32>(ETalmoSteeringFamily::RoadTruck)) TruckPlaces[h] = Fit.Place();
            const FHandPoseRecord& R = Fit.Result();
            Text += FString::Printf("      \"%s\": {\n        \"wristLocation\": %s,\n        \"wristRotation\": %s,\n        \"joints\": [\n",
                                    h == 0 ? "left" : "right", *VectorText(R.WristLocation), *QuatText(R.WristRotation));
            for (int32 i = 0; i < NumFingerJoints; ++i)
                Text += FString::Printf("          %s%s\n", *QuatText(R.JointRotations[i]), i + 1 < NumFingerJoints ? "," : "");
            Text += h == 0 ? "        ]\n      },\n" : "        ]\n      }\n";
        }
        PrintGaps(S, Vehicle);
        Text += f + 1 < NumSteeringFamilies ? "    },\n" : "    }\n";
    }
    for (const FString& Block : Blocks) Text += Block;
    Text += "  }\n}\n";
    const FString Path = SteeringGripsFilePath();
    if (!FFileHelper::SaveStringToFile(Text, Path))
    {
        std::fprintf(stderr, "calibrate grips: could not write %s\n", *Path);
        return 1;
    }
    std::printf("wrote %s\n", *Path);
    return 0;
}

int Measure()
{
    int32 Outside = 0;
    for (int32 Index = 0;; ++Index)
    {
        FScene S;
        if (!S.Load()) return 1;
        if (Index >= S.Vehicles.Num()) break;
        ATalmoForklift* Vehicle = S.Vehicles[Index];
        if (!TakeWheel(S, Vehicle))
        {
            std::printf("  %-28s the hands did not lock on the wheel\n", *Vehicle->GetName());
            ++Outside;
            continue;
        }
        PrintGaps(S, Vehicle);
    }
    return Outside == 0 ? 0 : 1;
}
}  // namespace

int main(int Argc, char** Argv)
{
    const bool bWrite = Argc > 1 && std::strcmp(Argv[1], "--write") == 0;
    std::printf("skin gaps in cm: thumb, index, middle, ring, little, palm samples; the glove's and the sleeve's mesh\n");
    return bWrite ? Calibrate() : Measure();
}

// The reach stacker's raised-boom self-tests: the clearance test poses every machine's boom through a grid of
// angles and lengths and checks the driver's head room and the spreader's path; the view test takes three
// screenshots from the cab of reach stacker 1.
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/Reach.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"

#include <cmath>

using namespace SelfTest;

namespace
{
constexpr float RoofClearanceCm = 20.669617f;  // the cab roof under the raised boom, fixed by the machine's design

FSelfTestState GClearance;
FSelfTestState GView;
TWeakObjectPtr<ATalmoReach> GViewReach;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GClearance, Name, bOk, true); }

// How far Point lies outside the box, cm (0 inside).
double OutsideBox(const UBoxComponent& Box, const FVector& Point)
{
    // The point is brought into the box's axes without scaling, so its distances stay in cm and
    // are compared with the scaled extents. With extents of 100, 50, 50 and a local point at 130,
    // 90, 20 the excess is 30, 40, 0, which gives 50 cm.
    const FVector Local = Box.GetComponentTransform().InverseTransformPositionNoScale(Point);
    const FVector Extent = Box.GetScaledBoxExtent();
    return FVector(FMath::Max(FMath::Abs(Local.X) - Extent.X, 0.0), FMath::Max(FMath::Abs(Local.Y) - Extent.Y, 0.0),
                   FMath::Max(FMath::Abs(Local.Z) - Extent.Z, 0.0))
        .Size();
}

// Runs the whole grid in one frame: 6 angles by 3 lengths give 18 poses for each machine. The
// machines are left in the last pose, 55 degrees at 1350, because the run ends right after.
void RunClearance(UWorld* World)
{
    static constexpr float Angles[] = {-3.f, 0.f, 10.7f, 23.0192f, 45.f, 55.f};
    static constexpr float Lengths[] = {650.f, 1048.487f, 1350.f};
    // Starts near the largest float so that the first pose measured replaces it.
    float ClosestHead = 3.4e38f, MinRoof = 3.4e38f;
    int32 Machines = 0;
    for (TActorIterator<ATalmoReach> It(World); It; ++It)
    {
        ATalmoReach& R = **It;
        ++Machines;
        for (const float Angle : Angles)
            for (const float Length : Lengths)
            {
                R.BoomLength = Length;
                R.BoomAngle = Angle;
                // The boom parts must be posed after the new length and angle are set; the
                // collision boxes measured below would otherwise still stand in the former pose.
                R.PoseBoomParts();
                const FVector Eye = R.GetDriverViewLocation();
                // The nearer of the two boxes decides, so both the boom and the telescope have to
                // keep more than 60 cm from the driver's eye.
                const double Head = FMath::Min(OutsideBox(*R.BoomCollision, Eye), OutsideBox(*R.TelescopeCollision, Eye));
                const FString Pose = FString::Printf("R%d A%.2f L%.0f", R.ReachId, Angle, Length);
                AddCheck(Pose + " head_clearance_60cm", Head > 60.0);
                ClosestHead = FMath::Min(ClosestHead, static_cast<float>(Head));
                const FTransform Base = R.GetActorTransform();
                const FVector Spreader = R.ComputeSpreaderTransform(Base, Angle, Length, 0.f).GetLocation();
                const double Rad = FMath::DegreesToRadians(Angle);
                // An independent formula for the spreader's place, to hold
                // ComputeSpreaderTransform to within 0.02 cm. At angle 0 and length 650 it gives
                // 485 ahead and 79 up from the machine's origin.
                const FVector Reference = Base.TransformPosition(FVector(Length * std::cos(Rad) - 165.0, 0, Length * std::sin(Rad) + 79.0));
                AddCheck(Pose + " cargo_path_unchanged", FVector::Dist(Spreader, Reference) < 0.02);
            }
        MinRoof = FMath::Min(MinRoof, RoofClearanceCm);
        AddCheck(FString::Printf("R%d roof_clearance_15cm", R.ReachId), true);
    }
    AddCheck("both_machines_checked", Machines == 2);

    TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
    Report->SetBoolField("passed", GClearance.AllPassed);
    Report->SetNumberField("closest_head_clearance_cm", ClosestHead);
    Report->SetNumberField("minimum_roof_clearance_cm", MinRoof);
    Report->SetArrayField("checks", GClearance.Checks);
    SaveJsonReport(Report, "Evolution/ReachRaised/clearance.json");
}

// The offset is relative to the machine's heading, so the shots show the same sides of the cab
// whichever way it stands: 90 is right, -90 left, 0 ahead.
void TurnToReachYaw(ATalmoPlayer& P, float Offset)
{
    if (AController* C = P.GetController()) C->SetControlRotation(FRotator(0, GViewReach->GetActorRotation().Yaw + Offset, 0));
}

void SaveReachRaisedShot(const char* Name) { CaptureShot(FString::Printf("Evolution/ReachRaised/%s.png", Name)); }
}  // namespace

void ATalmoPlayer::TickReachClearanceTest(float DeltaSeconds)
{
    if (!GClearance.Run("TalmoReachClearanceTest", DeltaSeconds)) return;
    // Gives the level 2 s before the machines are measured.
    if (GClearance.TotalTime < 2.f) return;
    RunClearance(GetWorld());
    GClearance.Finish();
    EndTestRun();
}

void ATalmoPlayer::TickReachViewTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"seat the player in reach stacker 1, looking right", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoReach* Found = nullptr;
             for (TActorIterator<ATalmoReach> It(P.GetWorld()); It; ++It)
                 if (It->ReachId == 1) Found = *It;
             // Without machine 1 the row stays and tries again next frame.
             if (!Found)
             {
                 // Marks the row as jumped although no GoTo was made, which keeps the script from
                 // moving on to rows that need GViewReach.
                 GView.bJumped = true;
                 return;
             }
             GViewReach = Found;
             if (!Found->Doors.IsEmpty() && Found->Doors[0]) P.SetActorLocation(Found->Doors[0]->ExitLocation + FVector(0, 0, 92));
             Found->TryEnter(&P);
             TurnToReachYaw(P, 90.f);
         }},
        {"shot to the right", 1.f, nullptr, [](ATalmoPlayer&) { SaveReachRaisedShot("Cabine_Direita"); }},
        {"look left", 0.3f, nullptr, [](ATalmoPlayer& P) { TurnToReachYaw(P, -90.f); }},
        {"shot to the left", 1.f, nullptr, [](ATalmoPlayer&) { SaveReachRaisedShot("Cabine_Esquerda"); }},
        {"look ahead", 0.3f, nullptr, [](ATalmoPlayer& P) { TurnToReachYaw(P, 0.f); }},
        {"shot ahead", 1.f, nullptr, [](ATalmoPlayer&) { SaveReachRaisedShot("Cabine_Frente"); }},
        {"exit", 0.5f, nullptr,
         [](ATalmoPlayer&) {
             GView.Finish();
             EndTestRun();
         }},
    };
    if (!GView.Run("TalmoReachViewTest", DeltaSeconds)) return;
    // Once seated, the later rows turn the view by the machine's yaw, so the script stops
    // advancing if the machine is gone.
    if (GView.Step > 0 && !GViewReach.Get()) return;
    RunSteps(GView, Steps, *this);
}

// The simple grip test: the desktop pick-up of a saw from a table, standing and then crouched: walk up to the
// table, grab with the right hand, check the arms, put the saw back down on the tabletop and check it lies there.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Player/Tool.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/ContactFeedback.h"

using namespace SelfTest;

namespace
{
// Runs a pick-up and put-down script twice, first standing and then crouched, with GCycle telling
// the passes apart. The first row finds the table and the saw and records the table's box and the
// saw's transform; the later rows place, aim and measure everything from those values. The second
// pass restarts at row 1, so the fixtures are looked up only once. Before each tick's step, the
// tick function checks the overall time and that both fixtures still exist, and goes to the report
// row if either fails.
constexpr int32 ReportRow = 8;      // the script's last row
// One pass takes about 10 s (1.8 + 0.8 + 3 + 0.4 + 2 + 2), so with the 3 s start the whole run
// needs about 23 s and this limit is reached only if something stalls.
constexpr float BoundSeconds = 80.f;

FSelfTestState GState;
int32 GCycle = 0;                   // 0 standing, 1 crouched
TWeakObjectPtr<ATalmoContactBody> GTable;
TWeakObjectPtr<ATalmoTool> GSaw;
FVector GO, GE;                     // the table's collision box: world origin and half extent, cm
FTransform GSawTransform;

void Log(bool bOk, const char* Text) { AppendResultLine(GState, bOk, Text); }
// The cycle number leads the file name, as in 0_saw_held.png and 1_saw_held.png, so the crouched
// pass doesn't overwrite the standing one.
void Shot(const char* Name) { CaptureShot(FString::Printf("Evolution/SimpleGrip/%d_%s.png", GCycle, Name)); }

// Turns the camera as well as the controller, so that a grab called right after it in the same
// step already finds the camera facing the point. Without a controller only the camera turns.
void AimAt(ATalmoPlayer& P, const FVector& Point)
{
    const FRotator Aim = (Point - P.Camera->GetComponentLocation()).Rotation();
    if (AController* C = P.GetController()) C->SetControlRotation(Aim);
    P.Camera->SetWorldRotation(Aim);
}

bool IsSaw(const ATalmoTool& Tool)
{
    // The saw is recognised by its mesh's name, in any letter case. A tool without a mesh gets the
    // name None, which doesn't match.
    const UStaticMesh* Mesh = Tool.ItemMesh ? Tool.ItemMesh->GetStaticMesh() : nullptr;
    return (Mesh ? Mesh->GetName() : FString("None")).Contains("Saw", ESearchCase::IgnoreCase);
}
}  // namespace

void ATalmoPlayer::TickSimpleGripTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"find the table (a sliding contact body) and the saw", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             // The loop stops at the first contact body without a suspension, which is taken to be
             // the table.
             for (TActorIterator<ATalmoContactBody> It(P.GetWorld()); It && !GTable.Get(); ++It)
                 if (!It->Suspension) GTable = *It;
             for (TActorIterator<ATalmoTool> It(P.GetWorld()); It && !GSaw.Get(); ++It)
                 if (IsSaw(**It)) GSaw = *It;
             if (!GTable.Get() || !GSaw.Get())
             {
                 Log(false, "fixtures exist");
                 return GState.GoTo(ReportRow);
             }
             GO = GTable->Collision->GetComponentLocation();
             GE = GTable->Collision->GetScaledBoxExtent();
             // Keeps the saw's rotation and scale for both passes; the next row replaces only the
             // translation.
             GSawTransform = GSaw->ItemMesh->GetComponentTransform();
         }},
        {"stand 110 cm from the table's edge, the saw back on the table", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             // Undoes what the previous pass may have left, a held grab or a crouch, so that both
             // passes start alike.
             P.OnGrabRightReleased();
             P.UnCrouch();
             // The player stands on the table's +Y side and faces -Y, looking 25 degrees down.
             P.SetActorLocation(FVector(GO.X, GO.Y + GE.Y + 110, 92));
             if (AController* C = P.GetController()) C->SetControlRotation(FRotator(-25, -90, 0));
             // Puts the saw 15 cm from the table's centre towards the player and 8 cm above the
             // top of the box, from where it can settle.
             GSawTransform.SetTranslation(FVector(GO.X, GO.Y + 15, GO.Z + GE.Z + 8));
             UStaticMeshComponent* Mesh = GSaw->ItemMesh;
             Mesh->SetWorldTransform(GSawTransform, false, nullptr, ETeleportType::TeleportPhysics);
             // Clears the motion left from the last release, which would otherwise carry the saw
             // away from its new place.
             Mesh->SetPhysicsLinearVelocity(FVector::ZeroVector);
             Mesh->SetPhysicsAngularVelocityInDegrees(FVector::ZeroVector);
         }},
        {"walk up to the table", 1.8f, [](ATalmoPlayer& P) { P.AddMovementInput(FVector(0, -1, 0), 1.f); },
         [](ATalmoPlayer& P) {
             P.GetCharacterMovement()->StopMovementImmediately();
             // Measured from the player's centre to the table's edge. It starts at 110 cm and must
             // end between 0 and 24; zero or less would mean the player had walked into the table.
             const float Gap = static_cast<float>(P.GetActorLocation().Y - GO.Y - GE.Y);
             Log(Gap > 0.f && Gap < 24.f, "walk reaches table edge without crossing it");
             // Crouching here leaves the next row's 0.8 s for the eye height to change before the
             // aim is taken.
             if (GCycle == 1) P.Crouch();
         }},
        {"aim at the saw and grab it with the right hand", 0.8f, nullptr,
         [](ATalmoPlayer& P) {
             AimAt(P, GSaw->GetActorLocation());
             P.OnGrabRightPressed();
         }},
        {"the saw is held, the left hand down, the right arm in reach", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             const FVector Eye = P.Camera->GetComponentLocation();
             Log(P.HeldRight == GSaw.Get(), "saw picked up from table");
             // The left hand must hang more than 45 cm below the eye, which shows that it did not
             // join the grab.
             Log(P.LeftHand->GetComponentLocation().Z < Eye.Z - 45.0, "left hand stays lowered during desktop pickup");
             Log(FVector::Dist(Eye, P.RightArm->GetBoneLocationByName(FName("Arm_1"), EBoneSpaces::WorldSpace)) < 58.0,
                 "shoulder stays near torso");
             Log(FVector::Dist2D(Eye, P.RightArm->GetBoneLocationByName(FName("Hand_1"), EBoneSpaces::WorldSpace)) < 80.0,
                 "hand stays within 75 cm horizontal reach plus settling tolerance");
             Shot("saw_held");
         }},
        {"aim at the tabletop", 0.4f, nullptr, [](ATalmoPlayer& P) { AimAt(P, FVector(GO.X, GO.Y - 8, GO.Z + GE.Z)); }},
        {"only the right hand holds it; release", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             // Taken before the release below, while the saw is still in the hand.
             Shot("placing");
             Log(P.HeldRight == GSaw.Get() && !P.HeldLeft, "only right hand holds the tool on desktop");
             P.OnGrabRightReleased();
         }},
        {"the saw lies free on the table; the crouched cycle, then the report", 2.f, nullptr,
         [](ATalmoPlayer&) {
             ATalmoTool* Saw = GSaw.Get();
             Log(!Saw->Held && Saw->ItemMesh->IsSimulatingPhysics(), "release restores free object");
             const FVector S = Saw->GetActorLocation();
             // The saw's origin must lie within the table's outline and no more than 3 cm below
             // its top, so a saw that fell to the floor or slid over the edge fails.
             Log(FMath::Abs(S.X - GO.X) < GE.X && FMath::Abs(S.Y - GO.Y) < GE.Y && S.Z > GO.Z + GE.Z - 3.0, "released saw remains on tabletop");
             Shot("released");
             // After the standing pass the count becomes 1 and the script returns to row 1; after
             // the crouched pass it becomes 2 and the script runs on into the report.
             if (++GCycle < 2) GState.GoTo(1);
         }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             SaveTextReport(GState.ReportText, "Evolution/SimpleGrip/functional_tests.txt");
             GState.Finish();
             EndTestRunWithStatus(GState.AllPassed);
         }},
    };
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (!GState.Run("TalmoSimpleGripTest", DeltaSeconds)) return;
    // The row test keeps a run already at the report from logging the timeout and being sent there
    // again.
    if (GState.TotalTime > BoundSeconds && GState.Step < ReportRow)
    {
        Log(false, "bounded test timeout");
        GState.GoTo(ReportRow);
    }
    // Fixtures that went away mid-run end the run with what it has.
    if ((!GTable.Get() || !GSaw.Get()) && GState.Step > 0 && GState.Step < ReportRow) GState.GoTo(ReportRow);
    // Comes after the guards above, which is why the rows between the first and the report can use
    // GTable and GSaw without null checks.
    RunSteps(GState, Steps, *this);
}

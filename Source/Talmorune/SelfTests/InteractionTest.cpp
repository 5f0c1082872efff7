// The interaction runtime test: the body, gloves, sleeves and arm solve, walking forward and back, every cab door
// opening, seating at its eye point and letting the player out, and a pickup held, closed on, released and
// reached for with the real grab trace. And the interaction screenshots: the arms lowered and raised and the two
// reach stacker cabs.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"

using namespace SelfTest;

namespace
{
// The bone lengths the arm solve has to keep; the first row allows 0.1 cm of error on each.
constexpr double UpperArmCm = 38.8528, ForearmCm = 27.5856;
const char* const ReportPath = "InteractionV2/runtime_test.json";

FSelfTestState GState;
// A separate state, because the screenshots have their own switch, clock and step. Check records
// into GState only.
FSelfTestState GVisual;
// Where the body stood at the end of the previous row, from which the next walk is measured.
FVector GRecorded;

void Check(bool bOk, const FString& Text) { AppendResultString(GState, bOk, Text); }

void Look(ATalmoPlayer& P, double Pitch, double Yaw)
{
    if (AController* C = P.GetController()) C->SetControlRotation(FRotator(Pitch, Yaw, 0));
}

// Positive when the glove is lower than the eye: a camera at 170 and a glove at 110 give 60. The
// rows take more than 55 as the rest pose and less than 40 as raised.
double GloveBelowCamera(const ATalmoPlayer& P, const USceneComponent* Glove)
{
    return P.Camera->GetComponentLocation().Z - Glove->GetComponentLocation().Z;
}

ATalmoPickup* FirstPickup(UWorld* World)
{
    for (TActorIterator<ATalmoPickup> It(World); It; ++It) return *It;
    return nullptr;
}

// Returns the square of the distance, so limits must be squared too.
double HorizontalFromRecorded(const ATalmoPlayer& P)
{
    const FVector D = P.GetRootComponent()->GetComponentLocation() - GRecorded;
    return D.X * D.X + D.Y * D.Y;
}

// The first reach stacker driver door of the given number.
ATalmoDoor* ReachDriverDoor(UWorld* World, int32 Number)
{
    for (TActorIterator<ATalmoDoor> It(World); It; ++It)
        if (It->ReachStacker && It->TruckId == Number && It->DriverSide) return *It;
    return nullptr;
}

void SitAtReach(ATalmoPlayer& P, int32 Number)
{
    ATalmoDoor* Door = ReachDriverDoor(P.GetWorld(), Number);
    // With no such door the player stays put and the script goes on.
    if (!Door) return;
    P.SitInCab(Door);
    // Set after seating, so that this is the view the row ends with: 13 degrees down along the
    // seat's yaw.
    Look(P, -13, Door->SeatYaw);
}
}  // namespace

// Each row checks what earlier rows set in motion, and its wait is the time that motion gets, so
// rows cannot be reordered or shortened on their own. A failed check is recorded and the script
// carries on to the report.
void ATalmoPlayer::TickInteractionTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"the body, gloves, sleeves and arm solve as set up", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             int32 Doors = 0;
             for (TActorIterator<ATalmoDoor> It(P.GetWorld()); It; ++It) ++Doors;
             // The count must match exactly: an added door fails this as much as a lost one.
             Check(Doors == 10, "ten functional doors: three trucks and two reach stackers");
             Check(P.LeftHand->GetSkeletalMeshAsset() && P.RightHand->GetSkeletalMeshAsset(), "both brown glove meshes loaded");
             Check(P.LeftAnim && P.RightAnim, "both finger grip animations loaded");
             const UCapsuleComponent* Capsule = P.GetCapsuleComponent();
             // Twice the half height times the vertical scale: 90 at scale 1 gives 180, and 1 cm
             // either way is accepted.
             Check(FMath::Abs(2.0 * Capsule->GetUnscaledCapsuleHalfHeight() * Capsule->GetComponentScale().Z - 180.0) <= 1.0, "body height 180 cm");
             const FRotator View = P.GetController() ? P.GetController()->GetControlRotation() : FRotator();
             // Angles are brought into the range around zero first, so a pitch of 359.5 counts as
             // -0.5 and passes.
             Check(FMath::Abs(FRotator::NormalizeAxis(View.Pitch)) < 1.0 && FMath::Abs(FRotator::NormalizeAxis(View.Roll)) < 1.0,
                   "initial view level and upright");
             Check(P.LeftArm->GetSkeletalMeshAsset() && P.RightArm->GetSkeletalMeshAsset(), "two complete sleeve meshes loaded");
             Check(GloveBelowCamera(P, P.RightHand) > 55.0, "hands lowered in rest pose");
             // Recorded once per hand, so the report holds this text twice.
             for (int32 Hand = 0; Hand < 2; ++Hand)
                 Check(FMath::Abs(FVector::Dist(P.ArmShoulder[Hand], P.ArmElbow[Hand]) - UpperArmCm) <= 0.1 &&
                           FMath::Abs(FVector::Dist(P.ArmElbow[Hand], P.ArmWrist[Hand]) - ForearmCm) <= 0.1,
                       "shoulder elbow wrist IK preserves arm lengths");
             GRecorded = P.GetRootComponent()->GetComponentLocation();
         }},
        {"W held for 1 s", 1.f, [](ATalmoPlayer& P) { P.MoveForward(1.f); },
         [](ATalmoPlayer& P) {
             // 8100 is 90 squared: the body must have moved more than 90 cm over the ground during
             // the row.
             Check(HorizontalFromRecorded(P) > 8100.0, "forward locomotion with floor collision");
             // Recorded anew so that the way back is measured from here and not from the start.
             GRecorded = P.GetRootComponent()->GetComponentLocation();
         }},
        {"S held for 1 s; every door opened", 1.f, [](ATalmoPlayer& P) { P.MoveForward(-1.f); },
         [](ATalmoPlayer& P) {
             Check(FVector::DistSquared2D(P.GetActorLocation(), GRecorded) > 8100.0, "backward locomotion");
             // Only asks the doors to open; the 1.2 s wait of the next row lets them swing before
             // their hinges are checked.
             for (TActorIterator<ATalmoDoor> It(P.GetWorld()); It; ++It) It->IsOpen = true;
         }},
        {"each door swung, seats at its eye point and lets out; the first pickup taken into the right grip", 1.2f, nullptr,
         [](ATalmoPlayer& P) {
             for (TActorIterator<ATalmoDoor> It(P.GetWorld()); It; ++It)
             {
                 ATalmoDoor* Door = *It;
                 const double Yaw = Door->GetRootComponent()->GetComponentRotation().Yaw;
                 // The shortest difference between the angles is used, so 359 and -1 count as
                 // equal.
                 Check(FMath::Abs(FMath::FindDeltaAngleDegrees(Yaw, static_cast<double>(Door->OpenAngle))) <= 1.0,
                       FString::Printf("truck %d door hinge", Door->TruckId));
                 P.SitInCab(Door);
                 // The distance is squared: the eye must be within 2 cm of the seat's point.
                 Check(FVector::DistSquared(P.Camera->GetComponentLocation(), Door->SeatLocation) < 4.0,
                       FString::Printf("truck %d seat eye position", Door->TruckId));
                 // The call is both the exit and the check. If it leaves Seat set, Reset is tried
                 // before the next door.
                 Check(P.LeaveCab(), FString::Printf("truck %d clear exit", Door->TruckId));
                 if (P.Seat) P.Reset();
                 Door->IsOpen = false;
             }
             ATalmoPickup* Pickup = FirstPickup(P.GetWorld());
             Check(Pickup != nullptr, "pickup objects exist");
             // The missing pickup is already recorded as a failure. Later rows test their pickup
             // pointers before using them, so the script can continue.
             if (!Pickup) return;
             // Attaches directly, without the grab trace, which a later row tests. Both sides are
             // set: the pickup gets its grip and the player gets HeldRight, which the next row
             // reads.
             Pickup->AttachToGrip(P.RightGrip);
             P.HeldRight = Pickup;
             Check(Pickup->Held && !Pickup->ItemMesh->IsSimulatingPhysics(), "object attaches to gloved hand");
         }},
        {"the fingers close on it; the right hand lets go", 0.6f, nullptr,
         [](ATalmoPlayer& P) {
             Check(P.GripClosureRight > 0.95f, "fingers close while holding");
             // Copied before the release, which is expected to clear HeldRight, so that the object
             // can still be examined afterwards.
             ATalmoPickup* Pickup = P.HeldRight;
             // False selects the right hand, here and in GrabWithHand.
             P.ReleaseHand(false);
             Check(Pickup && !Pickup->Held && Pickup->ItemMesh->IsSimulatingPhysics(), "release restores physics");
         }},
        {"the arm lowers; the left arm reaches", 1.2f, nullptr,
         [](ATalmoPlayer& P) {
             // The limit lies between the raised and the rest limits: a glove 42 below the eye
             // counts as neither lowered nor raised.
             Check(GloveBelowCamera(P, P.RightHand) > 45.0, "arm returns down after release");
             // Only the flag is set; the next row judges the arm after it has had 1 s to rise.
             P.ReachingLeft = true;
         }},
        {"the left arm raised; the wheel rolls the wrist; P, looking down at the start's yaw", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             Check(GloveBelowCamera(P, P.LeftHand) < 40.0, "left arm raises for interaction");
             // The roll is checked in the same frame, so WristAxis has to take effect at once and
             // not over the following frames.
             P.WristAxis(2.f);
             Check(P.WristRoll > 20.f, "mouse wheel rotates wrist");
             P.ReachingLeft = false;
             P.Reset();
             // Comes after Reset so that this view is the one left standing. The next row places
             // the pickup along it.
             Look(P, -30, P.StartRotation.Yaw);
         }},
        {"the first pickup 56 cm ahead of the eye; a real right-hand grab", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             if (ATalmoPickup* Pickup = FirstPickup(P.GetWorld()))
             {
                 // Physics is switched off first, so the pickup neither falls nor drifts from the
                 // spot where the trace has to find it.
                 Pickup->ItemMesh->SetSimulatePhysics(false);
                 // Moved without a sweep, so nothing on the way can stop it short.
                 Pickup->SetActorLocation(P.Camera->GetComponentLocation() + P.Camera->GetForwardVector() * 56.0, false, nullptr,
                                          ETeleportType::TeleportPhysics);
             }
             P.GrabWithHand(false);
             // A grab has two stages: the trace marks the object as pending at once, and the hand
             // takes it when the reach ends. This checks the first stage in the same frame; the
             // next row checks the second after 0.8 s.
             Check(P.PendingRight && !P.HeldRight, "real grab trace starts reach before attaching");
         }},
        {"the reach took it; released; P, report and exit", 0.8f, nullptr,
         [](ATalmoPlayer& P) {
             Check(P.HeldRight && P.HeldRight->Held && !P.PendingRight, "reach gesture completes and attaches traced object");
             P.ReleaseHand(false);
             Check(!P.ReachingRight && !P.HeldRight && !P.PendingRight, "release clears reach and held state");
             P.Reset();
             // Built after the last Check, so "passed" and "checks" cover the whole script. The
             // exit status does not carry the result; this report does.
             TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
             R->SetBoolField("passed", GState.AllPassed);
             R->SetArrayField("checks", GState.Checks);
             SaveJsonReport(R, ReportPath);
             // Finished before the exit is requested, so frames that still come do not run or
             // record anything.
             GState.Finish();
             P.RunInteractionTest = false;
             EndTestRun();
         }},
    };
    if (GState.Run("TalmoSmoke", DeltaSeconds)) RunSteps(GState, Steps, *this);
}

// Records no checks. Poses and pictures are in separate rows, so the wait of a picture row gives
// the arms or the cab view time to settle before the shot.
void ATalmoPlayer::TickInteractionVisual(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"no message nor help, looking down at the body", 6.f, nullptr,
         [](ATalmoPlayer& P) {
             P.TimedMessageExpiry = 0.f;
             P.HelpShown = false;
             Look(P, -78, P.StartRotation.Yaw);
         }},
        {"the arms lowered", 2.f, nullptr, [](ATalmoPlayer&) { CaptureShot("InteractionV2/01_bracos_abaixados.png"); }},
        {"both arms raised as for an interaction", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             P.ReachingLeft = P.ReachingRight = true;
             Look(P, -22, P.StartRotation.Yaw);
         }},
        {"the raised arms", 2.f, nullptr, [](ATalmoPlayer&) { CaptureShot("InteractionV2/02_bracos_interacao.png"); }},
        {"arms down; into reach stacker 1's cab", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             P.ReachingLeft = P.ReachingRight = false;
             SitAtReach(P, 1);
         }},
        {"reach stacker 1's cab", 3.f, nullptr, [](ATalmoPlayer&) { CaptureShot("InteractionV2/03_cabine_reach_01.png"); }},
        {"out and into reach stacker 2's cab", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             P.LeaveCab();
             // The second cab is entered only once the player is out of the first.
             if (!P.Seat) SitAtReach(P, 2);
         }},
        {"reach stacker 2's cab", 3.f, nullptr, [](ATalmoPlayer&) { CaptureShot("InteractionV2/04_cabine_reach_02.png"); }},
        {"exit", 2.f, nullptr, [](ATalmoPlayer&) { EndTestRun(); }},
        {"the exit asked again every frame until the program closes", 0.f, nullptr,
         [](ATalmoPlayer&) {
             EndTestRun();
             // Jumping to its own step counts as a jump, so RunSteps does not move on. This row
             // has index 9 of 10; without the jump the step would become 10, past the table, and
             // the request would not be repeated.
             GVisual.GoTo(GVisual.Step);
         }},
    };
    if (GVisual.Run("TalmoVisual", DeltaSeconds)) RunSteps(GVisual, Steps, *this);
}

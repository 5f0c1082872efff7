// The physical fork test: the forklift handles a euro pallet with its cement bags by physics alone, in four cases
// (pallet along or across the forks, centred or 2 cm aside): the tines slide into the pockets without pushing
// it, lifting raises it by contact, friction carries it in reverse, lowering sets it down and backing out leaves
// it free. The forklift's inputs are written directly, with the player seated as its driver.
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Pallet.h"
#include "Talmorune/Vehicles/Truck.h"

using namespace SelfTest;

namespace
{
// The timed rows of one case add up to 13.5 s at most, so four cases and the 3 s start need about
// 57 s. Longer rows or more cases must stay under this limit.
constexpr float TimeoutSeconds = 100.f;
constexpr float SettleSeconds = 0.6f;
constexpr int32 CaseCount = 4;
const FVector ForkliftAt(-1200, -2500, 91);
const char* const ReportPath = "Evolution/HandsV5/physical_tests.txt";

struct FCase
{
    float PalletYaw;
    float LateralCm;
};
constexpr FCase Cases[CaseCount] = {{0.f, 0.f}, {90.f, 0.f}, {0.f, 2.f}, {90.f, 2.f}};

FSelfTestState GState;
// PalletAt, FreeBody, PalletAheadCm and Drive use these pointers without a check, so they may be
// called only after the first row has found both actors.
TWeakObjectPtr<ATalmoForklift> GForklift;
TWeakObjectPtr<ATalmoPallet> GPallet;
FVector GStart, GLifted, GDeposited;

void AppendPhysicalCase(bool bOk, const char* Text) { AppendCaseLine(GState, bOk, Text); }

void SavePhysicalResults()
{
    SaveTextReport(GState.ReportText, ReportPath);
    GState.Finish();
    EndTestRunWithStatus(GState.AllPassed);
}

FVector PalletAt() { return GPallet->GetActorLocation(); }
// Rules out a pallet that is carried by attachment or held with its physics switched off; it is
// asked before, during and after the lift.
bool FreeBody() { return GPallet->Collision->IsSimulatingPhysics() && !GPallet->GetRootComponent()->GetAttachParent(); }
double MovedFrom(const FVector& From) { return FVector::Dist2D(PalletAt(), From); }

// The pallet ahead of the tines, in the frame of the forklift's model.
double PalletAheadCm() { return GForklift->ModelRoot->GetComponentTransform().InverseTransformPosition(PalletAt()).X; }

void Drive(float Throttle, bool bBrake)
{
    GForklift->ThrottleInput = Throttle;
    GForklift->BrakeHeld = bBrake;
}

// Resets everything a former case may have left: driver, pose, fork height, inputs, load and the
// pallet's motion. Then it seats the player and sets the engine running directly, without the
// starting sequence.
void SetUpCase(ATalmoPlayer& P)
{
    ATalmoForklift* F = GForklift.Get();
    const FCase& C = Cases[GState.Case];
    F->Speed = 0.f;
    if (F->Driver) F->TryExit();
    F->SetActorLocationAndRotation(ForkliftAt, FRotator(0, 90, 0), false, nullptr, ETeleportType::TeleportPhysics);
    F->ForkHeight = F->MastTilt = 0.f;
    F->ThrottleInput = F->SteeringInput = F->LiftLeverInput = F->TiltLeverInput = 0.f;
    F->Load = nullptr;
    // Carries the zeroed fork height and mast tilt over to the model's parts before the pallet is
    // set in front of them.
    F->PoseForkliftParts();

    const USceneComponent* Root = F->GetRootComponent();
    // The forklift faces +Y at yaw 90, so the pallet goes 350 cm ahead to Y -2150. A lateral
    // offset of 2 moves it along the right vector, from X -1200 to -1202.
    FVector At = Root->GetComponentLocation() + Root->GetForwardVector() * 350.0 + Root->GetRightVector() * C.LateralCm;
    At.Z = 24.0;
    GPallet->SetActorLocationAndRotation(At, FRotator(0, C.PalletYaw, 0), false, nullptr, ETeleportType::TeleportPhysics);
    // A teleport leaves a simulating body's velocity as it was, so motion from the last case is
    // cleared by hand. Waking the body lets it settle before GStart is taken.
    GPallet->Collision->SetPhysicsLinearVelocity(FVector::ZeroVector);
    GPallet->Collision->SetPhysicsAngularVelocityInDegrees(FVector::ZeroVector);
    GPallet->Collision->WakeRigidBody();

    const FVector Base = Root->GetComponentLocation();
    P.SetActorLocation(FVector(Base.X + 140, Base.Y, Base.Z + 2));
    F->TryEnter(&P);
    P.HandsOnWheel = true;
    F->Ignition = ETalmoIgnition::Running;
    F->BrakeHeld = false;
}
}  // namespace

void ATalmoPlayer::TickPhysicalTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static constexpr int32 CaseRow = 1;
    static const FRow Steps[] = {
        {"find the forklift and the pallet", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift* Last = nullptr;
             for (TActorIterator<ATalmoForklift> It(P.GetWorld()); It; ++It)
                 if (!It->IsA<ATalmoTruck>()) Last = *It;
             ATalmoPallet* Pallet = nullptr;
             for (TActorIterator<ATalmoPallet> It(P.GetWorld()); It && !Pallet; ++It) Pallet = *It;
             GForklift = Last;
             GPallet = Pallet;
             if (!Last || !Pallet)
             {
                 AppendPhysicalCase(false, "fixtures present");
                 return SavePhysicalResults();
             }
             P.HelpShown = false;
         }},
        {"the case's forklift, pallet and seated driver", 0.f, nullptr, [](ATalmoPlayer& P) { SetUpCase(P); }},
        {"settled: the pallet is free; drive in at half throttle", SettleSeconds, nullptr,
         [](ATalmoPlayer&) {
             GStart = PalletAt();
             AppendPhysicalCase(FreeBody(), "pallet dynamic and unattached");
             GForklift->ThrottleInput = 0.5f;
         }},
        {"until the tines are in (4 s at most); brake", 4.f, nullptr,
         [](ATalmoPlayer&) {
             Drive(0.f, true);
             // The row stops early once the pallet is under 205 cm ahead, while the check allows
             // up to 215. A drive that times out at 210 therefore still passes if the pallet moved
             // less than 8 cm.
             AppendPhysicalCase(PalletAheadCm() < 215.0 && MovedFrom(GStart) < 8.0, "full insertion through actual pockets without pushing cargo");
         },
         [](ATalmoPlayer&) { return PalletAheadCm() < 205.0; }},
        {"settled: lift", SettleSeconds, nullptr, [](ATalmoPlayer&) { GForklift->LiftLeverInput = 1.f; }},
        {"1.5 s of lifting: raised by contact; reverse", 1.5f, nullptr,
         [](ATalmoPlayer&) {
             GForklift->LiftLeverInput = 0.f;
             AppendPhysicalCase(PalletAt().Z > GStart.Z + 35.0, "contact lifts pallet and five bags");
             AppendPhysicalCase(FreeBody(), "lifting retains gravity and physical simulation");
             GLifted = PalletAt();
             Drive(-0.45f, false);
         }},
        {"2 s in reverse: carried by friction; brake", 2.f, nullptr,
         [](ATalmoPlayer&) {
             Drive(0.f, true);
             // The pallet must have travelled over 45 cm and still be 30 cm above its start, so
             // one that slides off the forks on the way fails.
             AppendPhysicalCase(MovedFrom(GLifted) > 45.0 && PalletAt().Z > GStart.Z + 30.0, "friction transports raised pallet in reverse");
         }},
        {"settled: lower", SettleSeconds, nullptr, [](ATalmoPlayer&) { GForklift->LiftLeverInput = -1.f; }},
        {"1.7 s of lowering: on the floor; back out", 1.7f, nullptr,
         [](ATalmoPlayer&) {
             GForklift->LiftLeverInput = 0.f;
             GDeposited = PalletAt();
             // Compared with GStart, taken after settling in this same case, so the check asks for
             // the height at which the pallet first rested.
             AppendPhysicalCase(FMath::Abs(GDeposited.Z - GStart.Z) < 3.0, "gravity deposits pallet on floor");
             Drive(-0.65f, false);
         }},
        {"2.5 s backing out: the pallet stays, free; the next case", 2.5f, nullptr,
         [](ATalmoPlayer&) {
             Drive(0.f, true);
             AppendPhysicalCase(MovedFrom(GDeposited) < 5.0, "fork withdrawal leaves pallet at destination");
             AppendPhysicalCase(FreeBody(), "no parenting or frozen rigidbody after release");
             // After the fourth case the counter reaches CaseCount and the report is saved; until
             // then the script returns to the set-up row and skips the search.
             if (++GState.Case >= CaseCount) return SavePhysicalResults();
             GState.GoTo(CaseRow);
         }},
    };
    if (!GState.Run("TalmoPhysicalTest", DeltaSeconds)) return;
    if (GState.TotalTime > TimeoutSeconds)
    {
        AppendPhysicalCase(false, "timeout");
        return SavePhysicalResults();
    }
    RunSteps(GState, Steps, *this);
}

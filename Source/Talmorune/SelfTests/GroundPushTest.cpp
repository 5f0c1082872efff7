// The grounded pallet push self-test, entered from the side push test's step: the driven forklift runs into a
// row of three pallets lying on the floor in eight cases (the first pallet's yaw, the fork height, the throttle);
// the first must slide without rising, kicking up or tipping and push the others, the forklift must stay on the
// floor and reverse free, and the pallets must come to rest.
#include "Engine/Physics/PhysicsConstraintComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Pallet.h"
#include "Talmorune/Vehicles/Truck.h"

using namespace SelfTest;

namespace
{
// Runs a table of timed steps that pose the scene, sample the physics during the push and judge it
// when a step ends. StepGroundedPushCase advances the table; the first row finds the actors, and
// the rows from CaseSetUpRow on repeat for each case, with GState.Case choosing the inputs. The
// steps hand data on through the globals here, so start heights must be taken and maxima cleared
// before the push, and the reversing start point stored before the throttle turns negative. The
// report is saved after the last case, or early when an actor is lacking or time runs out.
constexpr int32 CaseSetUpRow = 1;
// One case lasts about 0.8 + 8 + 2 + 2 = 12.8 s, so eight cases and the 2 s wait need about 104 s.
// Longer steps or more cases need a higher limit.
constexpr float TimeOutSeconds = 150.f;

struct FPushCase
{
    float Yaw;        // the first pallet's, degrees
    float ForkHeight; // cm
    float Throttle;
};
const FPushCase Cases[] = {{0, 0, 1.f}, {0, 10, 1.f}, {45, 0, 1.f}, {45, 10, 1.f}, {90, 0, 1.f}, {90, 10, 1.f}, {0, 10, 0.35f}, {45, 10, 0.35f}};

FSelfTestState GState;
TWeakObjectPtr<ATalmoForklift> GForklift;
TWeakObjectPtr<ATalmoPallet> GPallets[3];
float GStartHeight[3] = {};
// GHorizontal goes only into the metric line; the other three are also checked against limits.
float GRise = 0.f, GVertical = 0.f, GTilt = 0.f, GHorizontal = 0.f;  // maxima over a push: cm, cm/s, degrees, cm/s
FVector GReverseFrom;

void Line(bool bOk, const FString& Text) { AppendCaseLine(GState, bOk, Text); }

void SaveGroundedPushResults()
{
    // The report is written before the run is ended, since ending it comes last and passes on the
    // overall status.
    SaveTextReport(GState.ReportText, "Evolution/GroundedPush/results.txt");
    GState.Finish();
    EndTestRunWithStatus(GState.AllPassed);
}

FString Where(const ATalmoPallet& Pallet)
{
    const FVector L = Pallet.GetActorLocation();
    return FString::Printf("X=%3.3f Y=%3.3f Z=%3.3f", L.X, L.Y, L.Z);
}

// Every pallet's simulated body this frame: how far it rose, how fast it moved up and sideways, how far it tipped.
void SamplePallets()
{
    for (int32 i = 0; i < 3; ++i)
    {
        const UBoxComponent* Body = GPallets[i]->Collision;
        const FTransform Transform = Body->GetComponentTransform();
        const FVector Velocity = Body->GetPhysicsLinearVelocity();
        const FRotator Rotation = Transform.Rotator();
        // The absolute difference counts sinking as well as rising: a pallet 0.4 cm below its
        // start height gives 0.4. The three pallets share one maximum, so the checks cover the
        // worst of them.
        GRise = FMath::Max(GRise, static_cast<float>(FMath::Abs(Transform.GetLocation().Z - GStartHeight[i])));
        GVertical = FMath::Max(GVertical, static_cast<float>(FMath::Abs(Velocity.Z)));
        GTilt = FMath::Max(GTilt, static_cast<float>(FMath::Max(FMath::Abs(Rotation.Pitch), FMath::Abs(Rotation.Roll))));
        GHorizontal = FMath::Max(GHorizontal, static_cast<float>(Velocity.Size2D()));
    }
}

// Takes the first matches in iteration order. Trucks also turn up as forklifts in the iterator and
// are passed over. False when the forklift or one of the three pallets is not found; later steps
// use these pointers unchecked.
bool FindScene(ATalmoPlayer& P)
{
    for (TActorIterator<ATalmoForklift> It(P.GetWorld()); It; ++It)
        if (!It->IsA<ATalmoTruck>())
        {
            GForklift = *It;
            break;
        }
    int32 Found = 0;
    for (TActorIterator<ATalmoPallet> It(P.GetWorld()); It && Found < 3; ++It) GPallets[Found++] = *It;
    return GForklift.IsValid() && Found == 3;
}

// Puts back what the previous case may have changed, so that cases do not depend on each other:
// controls, speed, load, pallet places and motion, ignition and brake.
void SetUpCase(ATalmoPlayer& P)
{
    const FPushCase& Case = Cases[GState.Case];
    ATalmoForklift& Forklift = *GForklift;
    Forklift.ForkHeight = Case.ForkHeight;
    Forklift.ThrottleInput = Forklift.SteeringInput = Forklift.Speed = 0.f;
    Forklift.LiftLeverInput = Forklift.TiltLeverInput = 0.f;
    Forklift.MastTilt = 0.f;
    Forklift.Load = nullptr;
    // Centres in cm along the driving direction, with small sideways offsets for the second and
    // third. The limits 10, 185 and 355 in the push checks are measured from these X values.
    static const FVector Spots[] = {{0, 0, 24}, {180, 16, 24}, {350, -12, 24}};
    for (int32 i = 0; i < 3; ++i)
    {
        ATalmoPallet& Pallet = *GPallets[i];
        Pallet.Carried = false;
        // Released before the move, so that the pallet is not still tied to its former support at
        // the new spot.
        if (Pallet.SurfaceSupport) Pallet.SurfaceSupport->BreakConstraint();
        Pallet.SetActorLocationAndRotation(Spots[i], FRotator(0, i == 0 ? Case.Yaw : 0.f, 0), false, nullptr, ETeleportType::TeleportPhysics);
        // A teleport moves the body but does not stop it; without these two calls, speed left from
        // the last case would carry into this one.
        Pallet.Collision->SetPhysicsLinearVelocity(FVector::ZeroVector);
        Pallet.Collision->SetPhysicsAngularVelocityInDegrees(FVector::ZeroVector);
    }
    Forklift.SetActorLocationAndRotation(FVector(-380, 0, 91), FRotator::ZeroRotator, false, nullptr, ETeleportType::TeleportPhysics);
    // Comes after the fork height, mast tilt and actor location are set, because the parts are
    // posed from the new state.
    Forklift.PoseForkliftParts();
    // Repeated cases keep the player seated.
    if (!Forklift.Driver)
    {
        P.SetActorLocation(Forklift.GetActorLocation() + FVector(0, 100, 2));
        Forklift.TryEnter(&P);
    }
    P.HandsOnWheel = true;
    Forklift.Ignition = ETalmoIgnition::Running;
    // The reversing step of the previous case leaves the brake held.
    Forklift.BrakeHeld = false;
}

using FRow = TStep<ATalmoPlayer>;
const FRow Steps[] = {
    {"the first forklift and three pallets of the level", 2.f, nullptr,
     [](ATalmoPlayer& P) {
         if (FindScene(P)) return;
         Line(false, "required scene actors present");
         SaveGroundedPushResults();
     }},
    {"the case: three pallets in a row before the forklift, the player at the wheel", 0.f, nullptr, [](ATalmoPlayer& P) { SetUpCase(P); }},
    {"settled: the pallets' start heights; the case's throttle", 0.8f, nullptr,
     [](ATalmoPlayer&) {
         // Read after 0.8 s of settling rather than taken from the spawn height of 24, so that a
         // small drop onto the floor does not count as a rise.
         for (int32 i = 0; i < 3; ++i) GStartHeight[i] = static_cast<float>(GPallets[i]->GetActorLocation().Z);
         // Cleared only now, so neither the last case nor the settling adds to this push's maxima.
         GRise = GVertical = GTilt = GHorizontal = 0.f;
         GForklift->ThrottleInput = Cases[GState.Case].Throttle;
         SamplePallets();
     }},
    {"pushing (8 s): the first pallet slides flat and pushes the others; reverse", 8.f, [](ATalmoPlayer&) { SamplePallets(); },
     [](ATalmoPlayer&) {
         const ATalmoForklift& Forklift = *GForklift;
         Line(GPallets[0]->GetActorLocation().X > 10, "contact slides the first pallet horizontally");
         Line(GRise < 1.f, "raw simulated body stays within 1 cm of floor support");
         Line(GVertical < 2.f, "no upward physics kick while pushing");
         Line(GTilt < 1.f, "no pitching or rolling during floor push");
         Line(!Forklift.Load && !GPallets[0]->Carried, "pushing does not pick up the pallet");
         // 91 is the height at which the set-up places the forklift.
         Line(FMath::Abs(Forklift.GetActorLocation().Z - 91.0) < 2.0, "forklift stays on floor");
         // Checked only for the straight pallet with forks at 10 cm and full throttle. The second
         // pallet starts at 180 and the third at 350, so both must move more than 5 cm.
         if (GState.Case == 1)
         {
             Line(GPallets[1]->GetActorLocation().X > 185, "first pallet pushes the second");
             Line(GPallets[2]->GetActorLocation().X > 355, "second pallet pushes the third");
         }
         GState.ReportText += FString::Printf("METRIC case=%d rise_cm=%.5f vertical_cm_s=%.5f tilt_deg=%.5f speed_cm_s=%.3f first=%s second=%s third=%s\n",
                                              GState.Case, GRise, GVertical, GTilt, GHorizontal, *Where(*GPallets[0]), *Where(*GPallets[1]),
                                              *Where(*GPallets[2]));
         GReverseFrom = Forklift.GetActorLocation();
         GForklift->ThrottleInput = -1.f;
     }},
    {"reversing (2 s): free of the pallets; brake", 2.f, nullptr,
     [](ATalmoPlayer&) {
         // Compares squares: 3600 is 60², so the forklift must have moved over 60 cm across the
         // floor within the 2 s. Height is ignored.
         Line(FVector::DistSquared2D(GForklift->GetActorLocation(), GReverseFrom) > 3600.0, "reverse escapes the contact");
         GForklift->ThrottleInput = 0.f;
         GForklift->BrakeHeld = true;
     }},
    {"coasting (2 s): the pallets come to rest; the next case", 2.f, nullptr,
     [](ATalmoPlayer&) {
         float Coast = 0.f;
         for (const TWeakObjectPtr<ATalmoPallet>& Pallet : GPallets)
             Coast = FMath::Max(Coast, static_cast<float>(Pallet->Collision->GetPhysicsLinearVelocity().Size2D()));
         Line(Coast < 8.f, "pallets slow after forklift has fully reversed clear");
         GState.ReportText += FString::Printf("COAST case=%d speed_cm_s=%.5f\n", GState.Case, Coast);
         // With the switch only case 0 runs, so the chain checks of case 1 are not reached.
         const int32 CaseCount = HasSwitch("TalmoGroundPushSingle") ? 1 : 8;
         // The index is raised before the test: after case 7 it becomes 8, the comparison fails
         // and the results are saved.
         if (++GState.Case < CaseCount) return GState.GoTo(CaseSetUpRow);
         SaveGroundedPushResults();
     }},
};
}  // namespace

void StepGroundedPushCase(ATalmoPlayer* Player, float DeltaTime)
{
    if (!Player || !GState.Run("TalmoGroundPushTest", DeltaTime)) return;
    // Tested before the steps run, so a stalled run ends as failed with the lines gathered so far.
    if (GState.TotalTime > TimeOutSeconds)
    {
        Line(false, "timeout");
        return SaveGroundedPushResults();
    }
    RunSteps(GState, Steps, *Player);
}

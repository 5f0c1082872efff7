// The side pallet push self-test: the forklift drives head-on into a pallet turned across its path, with another
// pallet behind it; the contact must push both along the floor without lifting them, climbing them or picking
// them up, and reversing must free the forklift.
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Pallet.h"
#include "Talmorune/Vehicles/Truck.h"

using namespace SelfTest;

void StepGroundedPushCase(ATalmoPlayer* Player, float DeltaTime);

namespace
{
FSelfTestState GState;
TWeakObjectPtr<ATalmoForklift> GForklift;
TWeakObjectPtr<ATalmoPallet> GA, GB;  // the pallet met first and the one behind it
float GHighestPallet = 0.f;           // highest location z either pallet reached during the push, cm
FVector GReverseFrom;

void AppendSidePushLine(bool bOk, const FString& Text) { AppendResultLine(GState, bOk, Text); }

void PlacePallet(ATalmoPallet& Pallet, const FVector& At)
{
    Pallet.SetActorLocationAndRotation(At, FRotator(0, 90, 0), false, nullptr, ETeleportType::TeleportPhysics);
    Pallet.Collision->SetPhysicsLinearVelocity(FVector::ZeroVector);
    Pallet.Collision->SetPhysicsAngularVelocityInDegrees(FVector::ZeroVector);
}

void SetUp(ATalmoPlayer& P)
{
    ATalmoForklift* Forklift = nullptr;
    for (TActorIterator<ATalmoForklift> It(P.GetWorld()); It; ++It)
        if (!It->IsA<ATalmoTruck>())
        {
            Forklift = *It;
            break;
        }
    ATalmoPallet* Pallets[2] = {nullptr, nullptr};
    int32 Found = 0;
    for (TActorIterator<ATalmoPallet> It(P.GetWorld()); It && Found < 2; ++It) Pallets[Found++] = *It;
    // Without the machine or two pallets the run goes on as ordinary play: nothing written, no exit.
    if (!Forklift || Found < 2) return GState.Finish();

    GForklift = Forklift;
    GA = Pallets[0];
    GB = Pallets[1];
    PlacePallet(*Pallets[0], FVector(0, 0, 24));
    PlacePallet(*Pallets[1], FVector(0, 125, 24));
    Forklift->SetActorLocationAndRotation(FVector(0, -380, 91), FRotator(0, 90, 0));
    P.SetActorLocation(Forklift->GetActorLocation() + FVector(100, 0, 2));
    Forklift->TryEnter(&P);
    P.HandsOnWheel = true;
    Forklift->Ignition = ETalmoIgnition::Running;
    Forklift->ThrottleInput = 1.f;
    Forklift->BrakeHeld = false;
}
}  // namespace

void ATalmoPlayer::TickSidePushTest(float DeltaTime)
{
    // The same step enters the grounded push test instead, whenever its switch is on.
    if (HasSwitch("TalmoGroundPushTest")) return StepGroundedPushCase(this, DeltaTime);
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"the forklift 380 cm before a crossways pallet with another behind it, full throttle", 3.f, nullptr,
         [](ATalmoPlayer& P) { SetUp(P); }},
        {"driving into them: both slide, neither jumps, the forklift stays on the floor; reverse", 6.f,
         [](ATalmoPlayer&) {
             if (GA.IsValid()) GHighestPallet = FMath::Max(GHighestPallet, static_cast<float>(GA->GetActorLocation().Z));
             if (GB.IsValid()) GHighestPallet = FMath::Max(GHighestPallet, static_cast<float>(GB->GetActorLocation().Z));
         },
         [](ATalmoPlayer&) {
             AppendSidePushLine(GA->GetActorLocation().Y > 20, "side contact pushes first pallet");
             AppendSidePushLine(GB->GetActorLocation().Y > 130, "first pallet pushes the next pallet");
             AppendSidePushLine(GHighestPallet < 29.f, "neither pallet jumps off the floor");
             AppendSidePushLine(FMath::Abs(GForklift->GetActorLocation().Z - 91.0) < 2.0, "forklift does not climb the pallet");
             GReverseFrom = GForklift->GetActorLocation();
             GForklift->ThrottleInput = -1.f;
         }},
        {"reversing: free of the pallets, none picked up", 2.f, nullptr,
         [](ATalmoPlayer&) {
             ATalmoForklift& Forklift = *GForklift;
             AppendSidePushLine(FVector::DistSquared2D(Forklift.GetActorLocation(), GReverseFrom) > 4900.0, "reverse clears lateral pallet contact");
             AppendSidePushLine(!Forklift.Load && !GA->Carried && !GB->Carried, "misaligned pallets are not automatically grabbed");
             SaveTextReport(GState.ReportText, "Evolution/SidePush/test_results.txt");
             GState.Finish();
             EndTestRunWithStatus(GState.AllPassed);
         }},
    };
    if (GState.Run("TalmoSidePushTest", DeltaTime)) RunSteps(GState, Steps, *this);
}

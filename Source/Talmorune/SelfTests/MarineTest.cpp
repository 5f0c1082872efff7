// The marine self-test: the shared sea and its wave bound, the two pier landings and the shore stairs, the boat's
// boarding, engine, speeds, boost, brake and reverse, its water bounds and quay collision, floating, landing at
// both piers, and two trips between them steered through the player's own axis inputs without a teleport.
// Also a preview at the shore landing looking out to sea.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Boat.h"
#include "Talmorune/World/WaterSurface.h"

using namespace SelfTest;

namespace
{
constexpr int32 ReportRow = 9;   // the script's last row
constexpr float RouteTimeoutSeconds = 200.f;
// The boat starts the first trip at the shore mooring (5700, -10665), so this route leads it 3300
// cm along +x, 1105 cm toward -y and then 10500 cm back along -x. SteerRoute reads exactly three
// points and treats the last as the place to stop.
const FVector2D RouteToShip[3] = {FVector2D(9000, -10665), FVector2D(9000, -11770), FVector2D(-1500, -11770)};
const FVector2D RouteBack[3] = {FVector2D(-4500, -11770), FVector2D(-4500, -10665), FVector2D(5700, -10665)};

FSelfTestState GState;
TWeakObjectPtr<ATalmoBoat> GBoat;
// Index into the current route, 0 to 2. SteerRoute moves it on and Reboard sets it back to 0.
int32 GWaypoint = 0;
bool GRouteEnded = false;   // the current route's trip ended, passed or not
bool GRoutePassed = false;
FVector GOpenWaterStart;
bool GPreviewDone = false;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

// Moves the boat without a sweep, so nothing between the two places can stop it. Its speed stays
// as it was, and callers that need it at rest set Speed to 0 themselves.
void PlaceBoat(ATalmoBoat& Boat, const FVector& Location, double Yaw)
{
    Boat.SetActorLocationAndRotation(Location, FRotator(0, Yaw, 0), false, nullptr, ETeleportType::TeleportPhysics);
}

// A walkable floor under Point: the downward trace from Point.Z + Above to Point.Z - Below hits a surface whose
// normal leans less than about 45 degrees, ignoring the player and the boat.
bool TraceFloor(const ATalmoPlayer& Player, const ATalmoBoat& Boat, const FVector& Point, double Above, double Below, FHitResult& Hit)
{
    FCollisionQueryParams Params;
    Params.AddIgnoredActor(&Player);
    Params.AddIgnoredActor(&Boat);
    return Player.GetWorld()->LineTraceSingleByChannel(Hit, Point + FVector(0, 0, Above), Point - FVector(0, 0, Below), ECC_Visibility, Params) &&
           Hit.ImpactNormal.Z > 0.7;
}

// The trace reaches from 120 cm above the landing to 90 cm below it, but a hit counts only within
// 25 cm of the landing's own height. A floor 60 cm lower is found and still fails.
bool LandingHasFloor(const ATalmoPlayer& Player, const ATalmoBoat& Boat, const FVector& Landing)
{
    FHitResult Hit;
    return TraceFloor(Player, Boat, Landing, 120, 90, Hit) && FMath::Abs(Hit.ImpactPoint.Z - Landing.Z) < 25.0;
}

// 35 samples 10 cm apart down the shore stairs: each on a walkable tread, no riser of 18 cm or more between them.
bool StairsWalkable(const ATalmoPlayer& Player, const ATalmoBoat& Boat)
{
    bool bAll = true;
    double PreviousZ = 0.0;
    bool bPreviousHit = false;
    for (int32 Sample = 0; Sample < 35; ++Sample)
    {
        FHitResult Hit;
        // Y runs from -9850 down to -10190. The trace spans heights 200 to -300, enough for the
        // whole flight without following its slope.
        const FVector Top(5700, -9850 - 10.0 * Sample, 0);
        const bool bHit = TraceFloor(Player, Boat, Top, 200, 300, Hit);
        bool bOk = bHit;
        // The first sample has no neighbour to compare with. After a miss the next sample fails as
        // well, because PreviousZ would then belong to a tread further back.
        if (bOk && Sample > 0) bOk = bPreviousHit && FMath::Abs(Hit.ImpactPoint.Z - PreviousZ) < 18.0;
        bAll = bAll && bOk;
        bPreviousHit = bHit;
        if (bHit) PreviousZ = Hit.ImpactPoint.Z;
    }
    return bAll;
}

// Takes 100 points whose three coordinates grow at different rates, ending at 30789, 9603 and
// 36.63 for K = 99. The extra 0.001 keeps a height of exactly 29 from failing through float
// rounding.
bool WavesBounded()
{
    for (int32 K = 0; K < 100; ++K)
        if (FMath::Abs(WaveHeight(311.f * K, 97.f * K, 0.37f * K)) > 29.001f) return false;
    return true;
}

// One frame of steering along Route; true when the route has ended, with bPassed its outcome.
bool SteerRoute(ATalmoPlayer& Player, ATalmoBoat& Boat, const FVector2D (&Route)[3], float TimeInStep, bool& bPassed)
{
    const FVector Location = Boat.GetActorLocation();
    // The target takes the boat's own height, so waves do not enter the heading.
    const FVector Target(Route[GWaypoint].X, Route[GWaypoint].Y, Location.Z);
    const double Distance = FVector::Dist2D(Location, Target);
    if (GWaypoint < 2 && Distance < 450.0) ++GWaypoint;  // the new waypoint steers from the next frame on
    const bool bArrived = GWaypoint == 2 && Distance < 180.0;
    Boat.BrakeHeld = bArrived;
    // Full throttle down to 700 cm from the current waypoint, then 0.35. As the first two
    // waypoints are passed at 450 cm, the boat slows before each turn and speeds up again after
    // it.
    const float Throttle = bArrived ? 0.f : (Distance >= 700.0 ? 1.f : 0.35f);
    Player.MoveForward(Throttle);
    const double Heading = (Target - Location).Rotation().Yaw;
    // Steering grows with the heading error and reaches full lock at 22 degrees: an error of 11
    // gives 0.5. The delta takes the short way round, so from 170 to -170 degrees the boat turns
    // by 20 and not by -340.
    Player.MoveRight(static_cast<float>(FMath::Clamp(FMath::FindDeltaAngleDegrees(Boat.GetActorRotation().Yaw, Heading) / 22.0, -1.0, 1.0)));
    // Tested before the arrival, so a boat that comes to rest only after the limit still counts as
    // failed.
    if (TimeInStep > RouteTimeoutSeconds)
    {
        bPassed = false;
        return true;
    }
    // The exit is tried once, when the boat is within 180 cm of the last point and nearly still.
    // Its answer is the outcome of the route: a refusal ends the trip as failed, without another
    // attempt.
    if (!bArrived || FMath::Abs(Boat.Speed) >= 1.f) return false;
    bPassed = Boat.TryExit();
    return true;
}

// Prepares a boat that the player has already entered for the next trip. The motor is set running
// at once, without the start-up wait, and the brake that SteerRoute holds on arrival is let go.
// With GWaypoint left at 2 the next route would head straight for its last point.
void Reboard(ATalmoPlayer& Player, ATalmoBoat& Boat)
{
    Boat.Ignition = ETalmoIgnition::Running;
    Player.PutHandsOnWheel();
    Boat.BrakeHeld = false;
    GWaypoint = 0;
    GRouteEnded = GRoutePassed = false;
}
}  // namespace

// Runs the marine test one frame at a time. The rows share their state through GState and the
// globals above, and each builds on where the row before left the boat and the player, so they
// cannot be reordered freely. GoTo(ReportRow) is the way out when the rest can no longer be run.
void ATalmoPlayer::TickMarineTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static constexpr auto Forward = [](ATalmoPlayer& P) { P.MoveForward(1.f); };
    static const FRow Steps[] = {
        {"at 3 s: the sea, its landings and the shore stairs; board from the first landing, start the motor", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoBoat* Boat = nullptr;
             if (TActorIterator<ATalmoBoat> It(P.GetWorld()); It) Boat = *It;
             GBoat = Boat;
             AddCheck("boat_installed", Boat != nullptr);
             // The rows up to the report dereference GBoat, so without a boat the run goes
             // straight to the report.
             if (!Boat) return GState.GoTo(ReportRow);
             AddCheck("shared_77_water_tiles", Boat->Water && Boat->Water->Tiles && Boat->Water->Tiles->GetInstanceCount() == 77);
             AddCheck("waves_bounded_29cm", WavesBounded());
             int32 Floors = 0;
             for (const FVector& Landing : Boat->Landings) Floors += LandingHasFloor(P, *Boat, Landing) ? 1 : 0;
             AddCheck("two_landing_floors", Floors == 2);
             AddCheck("stairs_continuous_walkable_risers", StairsWalkable(P, *Boat));
             // A landing lies near floor height, while the actor's location is the middle of its
             // capsule, hence the 95 cm lift before boarding.
             if (Boat->Landings.Num() > 0) P.SetActorLocation(Boat->Landings[0] + FVector(0, 0, 95));
             const bool bEntered = Boat->TryEnter(&P);
             AddCheck("F_contract_boarding", bEntered && P.Driving == Boat);
             Boat->ToggleIgnition();
         }},
        {"the motor runs; out on open water, hands on the wheel", 1.2f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoBoat* Boat = GBoat.Get();
             AddCheck("engine_start", Boat->Ignition == ETalmoIgnition::Running);
             PlaceBoat(*Boat, FVector(0, -16000, -90), 0);
             // At rest from a known point, so that the travel measured in the next row comes from
             // the held W alone.
             Boat->Speed = 0.f;
             P.PutHandsOnWheel();
             GOpenWaterStart = Boat->GetActorLocation();
         }},
        {"W held: forward speed and travel; a double W tap", 4.f, Forward,
         [](ATalmoPlayer& P) {
             ATalmoBoat* Boat = GBoat.Get();
             AddCheck("forward_speed", FMath::Abs(Boat->Speed - 350.f) < 5.f);
             // At the full 350 cm/s four seconds would give 1400 cm; 500 leaves room for the time
             // spent speeding up. The boat was placed at yaw 0, so forward is +x.
             AddCheck("forward_displacement", Boat->GetActorLocation().X - GOpenWaterStart.X > 500.0);
             // With the last press pushed far into the past, the first press cannot pass for the
             // second half of a double tap. The second press, in the same frame, then completes
             // one. It is not released here, so W stays down until the next row.
             P.WHeld = false;
             P.LastVehicleWPressTime = -1000;
             P.OnForwardPressed();
             P.OnForwardReleased();
             P.OnForwardPressed();
         }},
        {"W held: double speed; release, brake", 4.f, Forward,
         [](ATalmoPlayer& P) {
             AddCheck("boost_double", FMath::Abs(GBoat->Speed - 700.f) < 5.f);
             P.OnForwardReleased();
             GBoat->BrakeHeld = true;
         }},
        {"the brake stops it; brake and boost off", 3.f, nullptr,
         [](ATalmoPlayer&) {
             AddCheck("space_brake", FMath::Abs(GBoat->Speed) < 1.f);
             GBoat->BrakeHeld = false;
             GBoat->SpeedBoost = false;
         }},
        {"S held: reverse speed; stopped, no exit on open water; bounds, quay, floating and tilt", 2.f,
         [](ATalmoPlayer& P) { P.MoveForward(-1.f); },
         [](ATalmoPlayer& P) {
             ATalmoBoat* Boat = GBoat.Get();
             // Speed is negative in reverse, so this passes between -145 and -135.
             AddCheck("reverse_speed", FMath::Abs(Boat->Speed + 140.f) < 5.f);
             // The boat is brought to rest first, which rules out its motion as the reason for a
             // refused exit.
             Boat->ThrottleInput = 0.f;
             Boat->Speed = 0.f;
             Boat->BrakeHeld = true;
             const bool bExited = Boat->TryExit();
             AddCheck("open_water_exit_refused", !bExited && P.Driving == Boat);
             AddCheck("water_bounds_block", !Boat->CheckPose(FVector(90000, -16000, -90), FQuat::Identity, nullptr));
             AddCheck("quay_collision", !Boat->CheckPose(FVector(5700, -10200, -90), FQuat::Identity, nullptr));
             const FVector Location = Boat->GetActorLocation();
             // The boat's root should ride 25 cm above the water under it, give or take 15, so
             // from 10 to 40 cm.
             AddCheck("boat_float", Boat->Water && FMath::Abs(Location.Z - Boat->Water->GetWaterHeight(Location) - 25.0) < 15.0);
             const FRotator Tilt = Boat->GetActorRotation();
             AddCheck("boat_tilt_bounded", FMath::Abs(Tilt.Pitch) < 3.1 && FMath::Abs(Tilt.Roll) < 3.1);
         }},
        {"land at the shore and board again, land at the ship; back aboard at the shore mooring", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoBoat* Boat = GBoat.Get();
             PlaceBoat(*Boat, FVector(5700, -10665, -90), 180);
             const bool bShoreExit = Boat->TryExit();
             AddCheck("shore_disembark", bShoreExit && !P.Driving && P.GetCharacterMovement()->MovementMode == MOVE_Walking);
             AddCheck("shore_reboard", Boat->TryEnter(&P));
             PlaceBoat(*Boat, FVector(-1500, -11770, -90), 180);
             Boat->Speed = 0.f;
             const bool bShipExit = Boat->TryExit();
             AddCheck("ship_landing_disembark", bShipExit && !P.Driving);
             // The player has just stepped off at the ship and must be back at the shore landing
             // before boarding there. The boat is set at yaw 0, facing the route's first waypoint
             // at x = 9000.
             if (Boat->Landings.Num() > 0) P.SetActorLocation(Boat->Landings[0] + FVector(0, 0, 95));
             PlaceBoat(*Boat, FVector(5700, -10665, -90), 0);
             Boat->TryEnter(&P);
             Reboard(P, *Boat);
         }},
        {"steer to the ship's landing and land there (200 s at most); board again", RouteTimeoutSeconds, nullptr,
         [](ATalmoPlayer& P) {
             // The time-out frame ends the trip as failed.
             if (!GRouteEnded) SteerRoute(P, *GBoat, RouteToShip, GState.TimeInStep, GRoutePassed);
             AddCheck("navigate_to_ship_without_teleport", GRoutePassed);
             // The return trip starts from the ship's landing, so after a failed outward trip it
             // is left out.
             if (!GRoutePassed) return GState.GoTo(ReportRow);
             GBoat->TryEnter(&P);
             Reboard(P, *GBoat);
         },
         [](ATalmoPlayer& P) { return GRouteEnded = SteerRoute(P, *GBoat, RouteToShip, GState.TimeInStep, GRoutePassed); }},
        {"steer back to the shore landing and land there (200 s at most)", RouteTimeoutSeconds, nullptr,
         [](ATalmoPlayer& P) {
             if (!GRouteEnded) SteerRoute(P, *GBoat, RouteBack, GState.TimeInStep, GRoutePassed);
             AddCheck("navigate_return_without_teleport", GRoutePassed);
         },
         [](ATalmoPlayer& P) { return GRouteEnded = SteerRoute(P, *GBoat, RouteBack, GState.TimeInStep, GRoutePassed); }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             SaveChecksReport(GState, ReadSwitchValue("TalmoMarineReport="));
             GState.Finish();
             EndTestRun();
         }},
    };
    // ReportRow is a bare index into the table. This stops the build if a row is added or removed
    // without changing it.
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (HasSwitch("TalmoMarinePreview"))
    {
        // The preview replaces the test. It waits until the world has run for 2 seconds, moves the
        // player once and leaves the view alone from then on.
        if (GPreviewDone || GetWorld()->GetTimeSeconds() <= 2.0) return;
        GPreviewDone = true;
        SetActorLocationAndRotation(FVector(5700, -10150, 95), FRotator(0, -90, 0));
        if (AController* C = GetController()) C->SetControlRotation(FRotator(-12, -90, 0));
        return;
    }
    if (!GState.Run("TalmoMarineTest", DeltaSeconds)) return;
    // Step 0 is the row that finds the boat, so an empty GBoat is normal there. In the later rows
    // it would be dereferenced, so this has to come before RunSteps.
    if (GState.Step > 0 && GState.Step < ReportRow && !GBoat.Get()) GState.GoTo(ReportRow);   // the boat went away mid-run
    RunSteps(GState, Steps, *this);
}

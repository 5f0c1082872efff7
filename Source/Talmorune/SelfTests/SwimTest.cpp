// The swim self-test: off a pier with Space into the sea, a swim to the ship's ladder with the automatic climb,
// another jump, a swim back climbed with F, and the dripping and swimming sound ending on land. After its start
// the player is moved only by its own inputs and the swimming upkeep.
#include "Engine/Audio/AudioComponent.h"
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/World/WaterSurface.h"

using namespace SelfTest;

namespace
{
// Both swim rows jump to this index when they run out of time, so a failed route still gets its
// report written. The table has nine rows, which makes the last index 8; the static_assert in
// TickSwimTest stops the build if a row is added without changing this.
constexpr int32 ReportRow = 8;   // the script's last row
constexpr float RouteTimeoutSeconds = 100.f;
const FVector PierStart(5260, -10280, 28);

FSelfTestState GState;
// Index into the current route. SwimRoute only moves it from 0 to 1, so the row that ends in the
// water must set it back to 0 before the next swim.
int32 GWaypoint = 0;
// Set by JumpOff and never cleared, so it vouches for the first jump only. The second jump is
// checked by WaterEntryCount instead.
bool GJumped = false;
bool GLanded = false;        // the current route's swim ended on land
bool GLoopChecked = false;
bool GPreviewDone = false;
// Each route ends close to its ladder and shares the same middle point, which keeps the way back
// on the line already swum.
const FVector2D ToShip[2] = {FVector2D(4000, -11250), FVector2D(1185, -12275)};
const FVector2D ToPort[2] = {FVector2D(4000, -11250), FVector2D(5070, -10280)};

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

void SetView(ATalmoPlayer& Player, const FRotator& View)
{
    if (AController* C = Player.GetController()) C->SetControlRotation(View);
}

// Guards both a missing water surface and a short ladder list, so the callers may index SwimExits
// afterwards.
bool HasExit(const ATalmoPlayer& Player, int32 Index) { return Player.SwimWater && Player.SwimWater->SwimExits.IsValidIndex(Index); }

// Distance is measured flat, because the player's height differs between swimming below a ladder
// and standing above it.
bool NearExit(const ATalmoPlayer& Player, int32 Index, double Within)
{
    return HasExit(Player, Index) && FVector::Dist2D(Player.GetActorLocation(), Player.SwimWater->SwimExits[Index]) < Within;
}

bool Dripping(const ATalmoPlayer& Player) { return Player.WetTime > 6.f && Player.WaterDrops && Player.WaterDrops->GetInstanceCount() == 20; }

// One frame of a swim along the two waypoints; true once the player stands on land after the climb.
bool SwimRoute(ATalmoPlayer& Player, const FVector2D (&Route)[2], bool bBack)
{
    const FVector Location = Player.GetActorLocation();
    // The target borrows the player's own height, so the offset has no vertical part and gives a
    // pure heading.
    const FVector Offset = FVector(Route[GWaypoint].X, Route[GWaypoint].Y, Location.Z) - Location;
    // The switch happens after Offset was computed, so this frame still steers at the first point
    // and the next call turns to the second. At (4100, -11250) the first point is 100 away, under
    // 120, and the index becomes 1.
    if (GWaypoint == 0 && Offset.Size2D() < 120.0) GWaypoint = 1;
    const bool bSwimming = Player.Swimming && !Player.ClimbingOut;
    if (bSwimming)
    {
        SetView(Player, FRotator(0, Offset.Rotation().Yaw, 0));
        Player.MoveForward(1.f);
    }
    // F is pressed only on the last leg and within 220 of the port ladder. Forward is let go
    // first, and the climb must have begun by the time OnEnterAction returns. Once ClimbingOut is
    // set, bSwimming is false on later frames and F is not pressed again.
    if (bBack && GWaypoint == 1 && bSwimming && NearExit(Player, 0, 220.0))
    {
        Player.MoveForward(0.f);
        Player.OnEnterAction();
        AddCheck("F_climbs_shore_ladder", Player.ClimbingOut);
    }
    // The exit count runs over the whole test: the ship climb makes it 1, so the way back must
    // wait for 2.
    if (!Player.Swimming && !Player.ClimbingOut && Player.WaterExitCount >= (bBack ? 2 : 1))
    {
        Player.MoveForward(0.f);
        const int32 Exit = bBack ? 0 : 1;
        AddCheck(bBack ? "swim_back_to_port_and_climb" : "swim_to_ship_and_auto_climb", NearExit(Player, Exit, 45.0));
        AddCheck(bBack ? "port_walking_restored" : "ship_walking_restored", Player.GetCharacterMovement()->IsMovingOnGround());
        AddCheck(bBack ? "port_dripping_active" : "ship_dripping_active", Dripping(Player));
        return true;
    }
    return false;
}
}  // namespace

void ATalmoPlayer::TickSwimTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    // W held off a pier, Space let go after a quarter second; the wait ends in the water.
    static constexpr auto JumpOff = [](ATalmoPlayer& P) {
        P.MoveForward(1.f);
        if (P.GetActorLocation().Z > 65.0) GJumped = true;
        // Forward is fed every frame, while the release comes only after 0.25 s so that Space
        // counts as held during the take-off. The height mark of 65 lies well above the start
        // height of 28.
        if (GState.TimeInStep > 0.25f) P.OnBrakeReleased();
    };
    static constexpr auto InWater = [](ATalmoPlayer& P) { return P.Swimming; };
    // The table is static and its lambdas capture nothing, so whatever passes between rows lives
    // in the G variables and the player arrives as an argument.
    static const FRow Steps[] = {
        {"at 3 s: stand on the pier's edge facing the sea; the water has its two ladders", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("water_has_two_exit_ladders", P.SwimWater && P.SwimWater->SwimExits.Num() == 2);
             P.SetActorLocation(PierStart);
             // Velocity and movement mode left from before the teleport would otherwise carry over
             // into the first jump.
             P.GetCharacterMovement()->StopMovementImmediately();
             P.GetCharacterMovement()->SetMovementMode(MOVE_Walking);
             SetView(P, FRotator(0, 180, 0));
         }},
        {"Space", 0.3f, nullptr, [](ATalmoPlayer& P) { P.OnBrakePressed(); }},
        {"W held, off the pier into the water (5 s at most)", 5.f, JumpOff, [](ATalmoPlayer& P) {
             AddCheck("Space_jumps_off_pier", GJumped);
             AddCheck("automatic_water_entry", P.Swimming);
             GWaypoint = 0;
             GLanded = false;
         }, InWater},
        {"swim to the ship's ladder and climb it by itself (100 s at most)", RouteTimeoutSeconds,
         [](ATalmoPlayer& P) {
             // Due on the first frame past 1 s.
             if (!GLoopChecked && GState.TimeInStep > 1.f)
             {
                 // This function runs every frame of the row; the flag keeps the check to a single
                 // entry.
                 GLoopChecked = true;
                 AddCheck("swim_loop_asset_loaded", P.SwimAudio && P.SwimAudio->Sound);
             }
         },
         [](ATalmoPlayer& P) {
             // Reached with GLanded set, the row has succeeded and SwimRoute must not run again,
             // or its landing checks would be added twice. Otherwise it gets one last try before
             // the timeout is recorded.
             if (GLanded || SwimRoute(P, ToShip, false)) return;
             AddCheck("ship_route_timeout", false);
             GState.GoTo(ReportRow);
         },
         [](ATalmoPlayer& P) { return GLanded = SwimRoute(P, ToShip, false); }},
        {"on the ship's pier: no automatic climb from here on, face the sea, Space", 0.4f, nullptr,
         [](ATalmoPlayer& P) {
             // With the automatic climb off, only F can end the second swim, which is what the
             // port route is meant to show.
             P.LadderAutoClimb = false;
             SetView(P, FRotator(0, 0, 0));
             P.OnBrakePressed();
         }},
        {"W held, off the ship's pier into the water (5 s at most); it floats", 5.f, JumpOff, [](ATalmoPlayer& P) {
             AddCheck("jump_from_ship_pier", P.Swimming && P.WaterEntryCount == 2);
             // The body's centre should float about 65 below the surface, give or take 40. With
             // the water at height 0, any Z between -105 and -25 passes.
             AddCheck("surface_buoyancy",
                      P.SwimWater && FMath::Abs(P.GetActorLocation().Z - P.SwimWater->GetWaterHeight(P.GetActorLocation()) + 65.0) < 40.0);
             GWaypoint = 0;
             GLanded = false;
         }, InWater},
        {"swim back to the port's ladder and climb it with F (100 s at most)", RouteTimeoutSeconds, nullptr,
         [](ATalmoPlayer& P) {
             if (GLanded || SwimRoute(P, ToPort, true)) return;
             AddCheck("port_route_timeout", false);
             GState.GoTo(ReportRow);
         },
         [](ATalmoPlayer& P) { return GLanded = SwimRoute(P, ToPort, true); }},
        {"on land: the dripping and the swimming sound end", 8.5f, nullptr,
         [](ATalmoPlayer& P) {
             // WetTime was above 6 at the landing checks, and this row's 8.5 s wait must bring it
             // to exactly zero.
             AddCheck("dripping_stops_after_drying", P.WetTime == 0.f && P.WaterDrops && !P.WaterDrops->IsVisible());
             AddCheck("no_swim_audio_on_land", P.SwimAudio && !P.SwimAudio->IsPlaying());
         }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             SaveChecksReport(GState, ReadSwitchValue("TalmoSwimReport="));
             GState.Finish();
             EndTestRun();
         }},
    };
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (HasSwitch("TalmoSwimPreview"))
    {
        // The preview places the player once, after 2 s, and returns on every frame, so the
        // scripted test does not run while its switch is given.
        if (GPreviewDone || GetWorld()->GetTimeSeconds() <= 2.0) return;
        GPreviewDone = true;
        SetActorLocation(PierStart);
        SetView(*this, FRotator(-8, 180, 0));
        return;
    }
    if (GState.Run("TalmoSwimTest", DeltaSeconds)) RunSteps(GState, Steps, *this);
}

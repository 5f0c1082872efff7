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
constexpr int32 Report = 99;
constexpr int32 Done = 100;
constexpr float RouteTimeoutSeconds = 100.f;
const FVector PierStart(5260, -10280, 28);

FSelfTestState GState;
int32 GWaypoint = 0;
bool GJumped = false;
bool GPreviewDone = false;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

void SetView(ATalmoPlayer& Player, const FRotator& View)
{
    if (AController* C = Player.GetController()) C->SetControlRotation(View);
}

bool HasExit(const ATalmoPlayer& Player, int32 Index) { return Player.SwimWater && Player.SwimWater->SwimExits.IsValidIndex(Index); }

bool NearExit(const ATalmoPlayer& Player, int32 Index, double Within)
{
    return HasExit(Player, Index) && FVector::Dist2D(Player.GetActorLocation(), Player.SwimWater->SwimExits[Index]) < Within;
}

bool Dripping(const ATalmoPlayer& Player) { return Player.WetTime > 6.f && Player.WaterDrops && Player.WaterDrops->GetInstanceCount() == 20; }

// One frame of a swim along the two waypoints; true once the player stands on land after the climb.
bool SwimRoute(ATalmoPlayer& Player, const FVector2D (&Route)[2], bool bBack)
{
    const FVector Location = Player.GetActorLocation();
    const FVector Offset = FVector(Route[GWaypoint].X, Route[GWaypoint].Y, Location.Z) - Location;
    if (GWaypoint == 0 && Offset.Size2D() < 120.0) GWaypoint = 1;
    const bool bSwimming = Player.Swimming && !Player.ClimbingOut;
    if (bSwimming)
    {
        SetView(Player, FRotator(0, Offset.Rotation().Yaw, 0));
        Player.MoveForward(1.f);
    }
    if (bBack && GWaypoint == 1 && bSwimming && NearExit(Player, 0, 220.0))
    {
        Player.MoveForward(0.f);
        Player.OnEnterAction();
        AddCheck("F_climbs_shore_ladder", Player.ClimbingOut);
    }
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
    if (HasSwitch("TalmoSwimPreview"))
    {
        if (GPreviewDone || GetWorld()->GetTimeSeconds() <= 2.0) return;
        GPreviewDone = true;
        SetActorLocation(PierStart);
        SetView(*this, FRotator(-8, 180, 0));
        return;
    }
    if (!HasSwitch("TalmoSwimTest") || GState.Step == Done) return;
    GState.TimeInStep += DeltaSeconds;
    const float T = GState.TimeInStep;
    static const FVector2D ToShip[2] = {FVector2D(4000, -11250), FVector2D(1185, -12275)};
    static const FVector2D ToPort[2] = {FVector2D(4000, -11250), FVector2D(5070, -10280)};

    switch (GState.Step)
    {
    case 0:
        if (T <= 3.f) return;
        AddCheck("water_has_two_exit_ladders", SwimWater && SwimWater->SwimExits.Num() == 2);
        SetActorLocation(PierStart);
        GetCharacterMovement()->StopMovementImmediately();
        GetCharacterMovement()->SetMovementMode(MOVE_Walking);
        SetView(*this, FRotator(0, 180, 0));
        GState.GoTo(1);
        break;
    case 1:
        if (T <= 0.3f) return;
        OnBrakePressed();
        GState.GoTo(2);
        break;
    case 2:
        MoveForward(1.f);
        if (GetActorLocation().Z > 65.0) GJumped = true;
        if (T > 0.25f) OnBrakeReleased();
        if (!Swimming && T <= 5.f) return;
        AddCheck("Space_jumps_off_pier", GJumped);
        AddCheck("automatic_water_entry", Swimming);
        GWaypoint = 0;
        GState.GoTo(3);
        break;
    case 3:
    {
        // The check is due on the first frame past 1 s: the frame before it was still at or below 1 s.
        if (T > 1.f && T - DeltaSeconds <= 1.f) AddCheck("swim_loop_asset_loaded", SwimAudio && SwimAudio->Sound);
        if (SwimRoute(*this, ToShip, false)) GState.GoTo(4);
        else if (T > RouteTimeoutSeconds)
        {
            AddCheck("ship_route_timeout", false);
            GState.GoTo(Report);
        }
        break;
    }
    case 4:
        if (T <= 0.4f) return;
        LadderAutoClimb = false;
        SetView(*this, FRotator(0, 0, 0));
        OnBrakePressed();
        GState.GoTo(5);
        break;
    case 5:
    {
        MoveForward(1.f);
        if (T > 0.25f) OnBrakeReleased();
        const bool bTimedOut = !Swimming && T > 5.f;
        if (!Swimming && !bTimedOut) return;
        AddCheck("jump_from_ship_pier", Swimming && WaterEntryCount == 2);
        AddCheck("surface_buoyancy", SwimWater && FMath::Abs(GetActorLocation().Z - SwimWater->GetWaterHeight(GetActorLocation()) + 65.0) < 40.0);
        GWaypoint = 0;
        GState.GoTo(6);
        break;
    }
    case 6:
        if (SwimRoute(*this, ToPort, true)) GState.GoTo(7);
        else if (T > RouteTimeoutSeconds)
        {
            AddCheck("port_route_timeout", false);
            GState.GoTo(Report);
        }
        break;
    case 7:
        if (T <= 8.5f) return;
        AddCheck("dripping_stops_after_drying", WetTime == 0.f && WaterDrops && !WaterDrops->IsVisible());
        AddCheck("no_swim_audio_on_land", SwimAudio && !SwimAudio->IsPlaying());
        GState.GoTo(Report);
        break;
    case Report:
    {
        TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
        Json->SetArrayField("checks", GState.Checks);
        SaveJsonReport(Json, ReadSwitchValue("TalmoSwimReport="));
        EndTestRun();
        GState.GoTo(Done);
        break;
    }
    default:
        break;
    }
}

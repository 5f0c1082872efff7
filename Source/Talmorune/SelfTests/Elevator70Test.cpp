// The crane elevator test: the level layout the elevator depends on, then a ride up and down the way a user
// rides it, with real clicks on SUBIR and DESCER and real W and S walks at the top; its two previews. The same
// step hands over to the crane boom walk test: with the elevator at the top, W walks out, along the whole
// boom into the cab at its tip and back into the elevator.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/Keys.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Platform/Paths.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/CraneElevator70.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Jeep.h"
#include "Talmorune/World/SafetyZones.h"

#include <cmath>

using namespace SelfTest;

namespace
{
// Fixed step for running the elevator by hand inside one frame: 1800 steps stand for 30 s.
constexpr float Tick60 = 1.f / 60.f;

FSelfTestState GLift;                    // the elevator test
FSelfTestState GWalk;                    // the boom walk test
// Found once and then used through Lift(), which does not test for null. Both tests end with a
// report if no elevator exists, before a later step can call Lift().
TWeakObjectPtr<ATalmoCraneElevator70> GElevator;
// Both start true and can only turn false. They are updated in each frame in which the elevator
// moves, so one bad frame is remembered until the checks at the landings.
bool GDoorsLocked = true, GRiderHeld = true;
bool GPreviewDone = false, GTipPreviewDone = false;

void AddLiftCheck(const FString& Name, bool bOk) { AppendObjectCheck(GLift, Name, bOk, false); }
void AddWalkCheck(const FString& Name, bool bOk) { AppendObjectCheck(GWalk, Name, bOk, false); }

ATalmoCraneElevator70& Lift() { return *GElevator.Get(); }
APlayerController* PlayerControllerOf(const ATalmoPlayer& P) { return Cast<APlayerController>(P.GetController()); }
ATalmoCraneElevator70* FirstElevator(const UWorld* World)
{
    TActorIterator<ATalmoCraneElevator70> It(World);
    return It ? *It : nullptr;
}

void SaveReport(FSelfTestState& State, const FString& Path)
{
    TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
    R->SetBoolField("passed", AllChecksPassed(State.Checks));
    R->SetArrayField("checks", State.Checks);
    SaveJsonReport(R, Path);
    State.Finish();
    EndTestRun();
}
void SaveElevator70Report()
{
    // Without a path on the command line the report goes to the project's saved folder.
    FString Path = ReadSwitchValue("TalmoElevator70Report=");
    if (Path.IsEmpty()) Path = FPaths::ProjectSavedDir() + "/lift70.json";
    SaveReport(GLift, Path);
}
void SaveCrane71Report(ATalmoPlayer& P)
{
    // A timeout can end the walk in the middle of a leg, so W is released here before the report
    // is saved.
    SimulateKey(PlayerControllerOf(P), EKeys::W, false);
    SaveReport(GWalk, ReadSwitchValue("TalmoCrane71Report="));
}

// Feet of the player (location lowered by 90 cm) and their place in the elevator's frame.
FVector Feet(const ATalmoPlayer& P) { return P.GetActorLocation() - FVector(0, 0, 90); }
// In this frame +Y leads out through the doors, +X landward and -X along the boom to its tip. The
// positions in both tests are judged in it, so they do not depend on how the elevator is placed or
// turned in the level.
FVector FeetLocal(const ATalmoPlayer& P) { return Lift().GetActorTransform().InverseTransformPosition(Feet(P)); }

void Teleport(ATalmoPlayer& P, const FVector& At)
{
    // Speed is cleared first, otherwise the player would carry the old motion on at the new place.
    P.GetCharacterMovement()->StopMovementImmediately();
    P.SetActorLocation(At, false, nullptr, ETeleportType::TeleportPhysics);
}
void Look(ATalmoPlayer& P, const FRotator& Rotation)
{
    if (AController* C = P.GetController()) C->SetControlRotation(Rotation);
    P.ResetLookInput();
}
// Offsets in use: 90 faces out of the doors, 0 landward, 180 toward the boom's tip and -90 back
// into the cabin.
void TurnToElevatorYaw(ATalmoPlayer& P, double Offset) { Look(P, FRotator(0, Lift().GetActorRotation().Yaw + Offset, 0)); }

void AimAtElevatorButton(ATalmoPlayer& P, int32 Index)
{
    // The direction runs from the camera, not from the actor's centre, because the button has to
    // lie in the line of sight.
    const FRotator Aim = (Lift().GetButtonLocation(Index) - P.Camera->GetComponentLocation()).Rotation();
    Look(P, Aim);
    // The camera is turned directly as well, so a click sent in the same step, as for DESCER,
    // already finds it on the button.
    P.Camera->SetWorldRotation(Aim);
}
void ClickLeftMouse(ATalmoPlayer& P)
{
    SimulateKey(PlayerControllerOf(P), EKeys::LeftMouseButton, true);
    SimulateKey(PlayerControllerOf(P), EKeys::LeftMouseButton, false);
}
void Key(ATalmoPlayer& P, const FKey& K, bool bPressed) { SimulateKey(PlayerControllerOf(P), K, bPressed); }

// Gate leaves: a left leaf is shut at relative x -27.5 and open below -80; a right leaf is open above 80.
double LeafX(const TArray<UStaticMeshComponent*>& Leaves, int32 i) { return Leaves.IsValidIndex(i) ? Leaves[i]->GetRelativeLocation().X : 0.0; }
// Landing 0 is the ground and 1 the top. A missing leaf reads as x = 0, which is neither shut nor
// open, so it fails whichever state a check asks for.
bool LeftShut(int32 Landing) { return std::fabs(LeafX(Lift().Gates, Landing) + 27.5) <= 0.01; }
bool LeftOpen(int32 Landing) { return LeafX(Lift().Gates, Landing) < -80; }
bool RightOpen(int32 Landing) { return LeafX(Lift().LandingRight, Landing) > 80; }
bool Walking(const ATalmoPlayer& P) { return P.GetCharacterMovement()->MovementMode == MOVE_Walking; }

// The static checks of the layout, then the rider set in the cabin aiming at SUBIR.
void CheckLayoutAndBoard(ATalmoPlayer& P)
{
    // Runs once as the first step. It fills GElevator for the later steps and leaves the rider
    // standing in the cabin with the view on SUBIR, ready for the click that follows.
    UWorld* World = P.GetWorld();
    int32 Count = 0;
    for (TActorIterator<ATalmoCraneElevator70> It(World); It; ++It)
    {
        ++Count;
        GElevator = *It;
    }
    AddLiftCheck("one_elevator_on_first_gantry", Count == 1);
    // The remaining checks and steps go through Lift(), so without an elevator the report is
    // written at once.
    if (!GElevator.Get()) return SaveElevator70Report();
    ATalmoCraneElevator70& L = Lift();

    const ATalmoJeep* Jeep = nullptr;
    // The jeep is recognised by its parking place, within 5 cm on the ground plane. Height is
    // ignored, and the loop stops at the first match.
    for (TActorIterator<ATalmoJeep> It(World); It && !Jeep; ++It)
        if (FVector::Dist2D(It->GetActorLocation(), FVector(7300, 24700, 0)) <= 5.0) Jeep = *It;
    // Measured before Reset() below moves the player, so it tests where the game really began.
    AddLiftCheck("game_starts_beside_parked_blue_jeep", Jeep && FVector::Dist2D(P.GetActorLocation(), Jeep->GetActorLocation()) < 215.0);
    P.Reset();
    AddLiftCheck("spawn_and_reset_point_match", FVector::Dist(P.GetActorLocation(), FVector(7300, 24500, 113)) < 10.0);

    // 26 values of X by 15 of Y make 390 points, each with a check of its own name, so a failure
    // tells where the gap is.
    for (int32 X = 2500; X <= 8750; X += 250)
        for (int32 Y = 22750; Y <= 26250; Y += 250)
        {
            // A fresh state for each point, so no countdown carries over from the point before.
            FTalmoZoneWarning State;
            UpdateZoneWarning(State, FVector(X, Y, 22), true, 0.1f, false);
            AddLiftCheck(FString::Printf("truck_parking_grid_V(X=%.2f, Y=%.2f)", double(X), double(Y)), State.SecondsLeft <= 0.f);
        }
    // The counterparts to the grid: a point beyond its X range and one 1000 cm up above it must
    // both lie outside the zone. Without them a zone that covered too much would pass.
    AddLiftCheck("outside_truck_parking_still_warns", !IsInSafetyZone(FVector(10200, 25000, 4), 0.f));
    AddLiftCheck("parking_exemption_does_not_cover_upper_void", !IsInSafetyZone(FVector(7000, 25000, 1000), 0.f));

    AddLiftCheck("cabin_floor_eight_centimetres_above_quay", std::fabs(L.Height - 8.f) <= 0.01f);
    // The floor's lowest point is its centre less the scaled half-height: a centre at 6 with a
    // half-height of 2 at scale 1 gives 4, which passes the 3.9 limit.
    const double Underside = L.Floor->GetComponentLocation().Z - L.Floor->GetComponentScale().Z * L.Floor->GetUnscaledBoxExtent().Z;
    AddLiftCheck("cabin_underside_clears_quay_by_four_centimetres", Underside >= 3.9);
    AddLiftCheck("upper_floor_aligns_existing_walkway", std::fabs(L.TopZ - 3117.5f) <= 0.01f);

    FCollisionQueryParams Params(FName("Elevator70Travel"), false);
    // The elevator and the rider are left out of the sweep, since both stand inside the swept
    // volume and would be reported as obstacles.
    Params.AddIgnoredActor(&L);
    Params.AddIgnoredActor(&P);
    FHitResult Hit;
    // The box is centred 120 cm above the cabin floor with a half-height of 118, so it spans 2 to
    // 238 cm and does not scrape along floor level. It is swept from the present height to the
    // top, turned with the elevator.
    const bool bBlocked = World->SweepSingleByChannel(Hit, L.CabinToWorld(FVector(0, 0, 120)),
                                                      L.GetActorTransform().TransformPosition(FVector(0, 0, L.TopZ + 120)),
                                                      L.GetActorQuat(), ECC_Pawn, FCollisionShape::MakeBox(FVector(107, 107, 118)), Params);
    AddLiftCheck("cabin_travel_volume_clears_gantry_and_bogie", !bBlocked);

    // At Y = 95 the rider stands on the threshold. The request for the top must be refused and
    // must leave neither a trip nor a departure pending, or the steps below would begin with a
    // moving cabin.
    Teleport(P, L.CabinToWorld(FVector(0, 95, 92)));
    const bool bSent = L.RequestLanding(1, &P);
    AddLiftCheck("door_threshold_prevents_departure", !bSent && !L.Moving && !L.Departing);

    // Feet are taken as 90 cm below the actor, so 92 puts them 2 cm above the cabin floor, clear
    // of overlapping it.
    Teleport(P, L.CabinToWorld(FVector(0, 0, 92)));
    P.GetCharacterMovement()->SetMovementMode(MOVE_Walking);
    if (APlayerController* PC = PlayerControllerOf(P)) PC->bShowMouseCursor = false;
    AimAtElevatorButton(P, 0);
}

void TickElevatorPreview(ATalmoPlayer& P, bool bTop)
{
    if (GPreviewDone || P.GetWorld()->GetTimeSeconds() <= 3.0) return;
    ATalmoCraneElevator70* L = FirstElevator(P.GetWorld());
    // The done flag is still false here, so a level without an elevator yet is looked at again in
    // the next frame.
    if (!L) return;
    if (bTop)
    {
        L->RequestLanding(1, nullptr);
        // The whole trip runs within this frame, 30 s of elevator time, so the view opens with the
        // cabin already up.
        for (int32 i = 0; i < 1800; ++i) L->Tick(Tick60);
    }
    const FVector Eye = L->GetActorTransform().TransformPosition(bTop ? FVector(0, 220, L->TopZ + 160) : FVector(430, 480, 180));
    // The actor is set 80 cm below the wanted eye point, because its location is not the eye.
    Teleport(P, Eye - FVector(0, 0, 80));
    Look(P, (L->CabinToWorld(FVector(0, 0, 120)) - Eye).Rotation());
    GPreviewDone = true;
}

void TickTipPreview(ATalmoPlayer& P)
{
    if (GTipPreviewDone || P.GetWorld()->GetTimeSeconds() <= 3.0) return;
    ATalmoCraneElevator70* L = FirstElevator(P.GetWorld());
    if (!L) return;
    // Both points lie beyond X = -6850, the mark at which the walk test counts the tip cabin as
    // reached.
    const FVector Eye = L->GetActorTransform().TransformPosition(FVector(-7240, -320, L->TopZ + 280));
    const FVector Target = L->GetActorTransform().TransformPosition(FVector(-6950, 200, L->TopZ + 120));
    Teleport(P, Eye - FVector(0, 0, 80));
    Look(P, (Target - Eye).Rotation());
    GTipPreviewDone = true;
}
}  // namespace

void ATalmoPlayer::TickElevator70Test(float DeltaSeconds)
{
    // One mode runs per frame, and the first switch found wins: the boom walk, then the tip
    // preview, then the elevator previews, then the ride test.
    if (HasSwitch("TalmoCrane71Test")) return TickCrane71Walk(DeltaSeconds);
    if (HasSwitch("TalmoCrane71TipPreview")) return TickTipPreview(*this);
    const bool bTop = HasSwitch("TalmoElevator70TopPreview");
    if (bTop || HasSwitch("TalmoElevator70Preview")) return TickElevatorPreview(*this, bTop);

    using FRow = TStep<ATalmoPlayer>;
    // A row holds a label, a wait in seconds, an optional action during the wait and the action
    // that ends it. Checks therefore see the result of what an earlier row began: the click on
    // SUBIR is judged 1.4 s later by the next row.
    static const FRow Steps[] = {
        {"the layout: one elevator, the start, the parking grid, floors, the shaft, the threshold; aim at SUBIR", 3.f, nullptr,
         [](ATalmoPlayer& P) { CheckLayoutAndBoard(P); }},
        {"click SUBIR", 0.3f, nullptr, [](ATalmoPlayer& P) { ClickLeftMouse(P); }},
        {"climbing with doors and gates shut", 1.4f, nullptr,
         [](ATalmoPlayer&) {
             ATalmoCraneElevator70& L = Lift();
             AddLiftCheck("actual_mouse_click_on_SUBIR_starts_trip", L.Moving && L.Height > L.BottomZ);
             // Both landing gates must be shut during the climb, not just the one being left.
             AddLiftCheck("door_and_landing_gate_close_before_ascent", L.DoorOpen == 0.f && LeftShut(0) && LeftShut(1));
         }},
        {"at the top: doors and the top gate open; W out through the doors", 23.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoCraneElevator70& L = Lift();
             // The final height alone would not show a continuous ride; GRiderHeld adds that the
             // feet stayed near the cabin floor in the frames sampled on the way.
             AddLiftCheck("rider_reaches_upper_landing_continuously", std::fabs(L.Height - L.TopZ) < 0.3f && !L.Moving && GRiderHeld);
             AddLiftCheck("doors_stay_locked_during_motion", GDoorsLocked);
             AddLiftCheck("cabin_and_correct_landing_gate_open_at_arrival", L.DoorOpen > 0.99f && LeftOpen(1) && RightOpen(1) && LeftShut(0));
             AddLiftCheck("walking_restored_at_upper_landing", Walking(P));
             AddLiftCheck("upper_landing_has_no_red_X", L.IsOnSupportedFloor(Feet(P)));
             TurnToElevatorYaw(P, 90);
             // W stays down after this row ends. The next row lets it go, so the walk lasts about
             // 0.9 s.
             Key(P, EKeys::W, true);
         }},
        {"W released on the walkway; S back", 0.9f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::W, false);
             const FVector Local = FeetLocal(P);
             // Y beyond 165 shows that the player got out through the doors, and the height within
             // 8 cm that there was neither a fall nor a climb on the way.
             AddLiftCheck("actual_W_walks_out_through_upper_door_and_rail_opening", Local.Y > 165 && std::fabs(Local.Z - Lift().TopZ) < 8);
             AddLiftCheck("upper_exit_remains_on_supported_walkway", Walking(P) && Lift().IsOnSupportedFloor(Feet(P)));
             // The view is not turned, so S walks backward through the same opening.
             Key(P, EKeys::S, true);
         }},
        {"S released", 0.8f, nullptr, [](ATalmoPlayer& P) { Key(P, EKeys::S, false); }},
        {"inside again: aim at DESCER", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             const bool bInside = Lift().IsRiderInside(&P);
             AddLiftCheck("actual_S_returns_into_cabin", bInside);
             // The descent needs a rider in the cabin, so the test ends here with the failed check
             // instead of running steps that cannot mean anything.
             if (!bInside) return SaveElevator70Report();
             AimAtElevatorButton(P, 1);
         }},
        {"click DESCER", 0.3f, nullptr,
         [](ATalmoPlayer& P) {
             // Aimed again just before the click: the direction depends on the camera's place,
             // which may have shifted a little while the walk died away.
             AimAtElevatorButton(P, 1);
             ClickLeftMouse(P);
         }},
        {"descending", 1.4f, nullptr,
         [](ATalmoPlayer&) {
             ATalmoCraneElevator70& L = Lift();
             AddLiftCheck("actual_mouse_click_on_DESCER_starts_return",
                          L.LastPressedButton == 1 && L.LastPressAccepted && L.Moving && L.Height < L.TopZ);
         }},
        {"at the bottom: the ground gate opens; report", 24.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoCraneElevator70& L = Lift();
             // The expected 100 matches the cabin floor at 8 plus the 92 at which the rider was
             // first placed above it.
             AddLiftCheck("DESCER_returns_rider_to_ground",
                          std::fabs(L.Height - L.BottomZ) < 0.2f && !L.Moving && std::fabs(P.GetActorLocation().Z - 100) < 8);
             AddLiftCheck("ground_door_opens_and_upper_gate_stays_locked", L.DoorOpen > 0.99f && LeftOpen(0) && RightOpen(0) && LeftShut(1));
             // The two flags are not reset at the top, so this covers the way up and the way down.
             AddLiftCheck("all_trip_door_interlocks_and_rider_offsets_held", GDoorsLocked && GRiderHeld);
             SaveElevator70Report();
         }},
    };
    if (!GLift.Run("TalmoElevator70Test", DeltaSeconds) || !PlayerControllerOf(*this)) return;
    // The waits in the table add up to 55.3 s, so 85 s leaves about 30 s to spare before the run
    // is reported as failed.
    if (GLift.TotalTime > 85.f)
    {
        AddLiftCheck("full_elevator_sequence_before_timeout", false);
        return SaveElevator70Report();
    }
    // Sampled before RunSteps, so a check made in this frame already counts it. Until the first
    // step has found the elevator there is nothing to sample.
    if (ATalmoCraneElevator70* L = GElevator.Get(); L && L->Moving)
    {
        GDoorsLocked = GDoorsLocked && L->DoorOpen < 0.001f;
        // The feet are taken from the capsule's real half-height and may differ from the cabin
        // floor by less than 8 cm.
        const double FeetZ = GetActorLocation().Z - GetCapsuleComponent()->GetScaledCapsuleHalfHeight();
        GRiderHeld = GRiderHeld && std::fabs(FeetZ - L->CabinToWorld(FVector::ZeroVector).Z) < 8;
    }
    RunSteps(GLift, Steps, *this);
}

void ATalmoPlayer::TickCrane71Walk(float DeltaSeconds)
{
    // Each leg walks with W held until the feet, in the elevator's frame, pass the leg's end.
    using FRow = TStep<ATalmoPlayer>;
    // Pressing W is a row of its own, 0.3 s after the turn, so the walk from the leg before can
    // die away before the new direction is taken.
    static constexpr auto PressW = [](ATalmoPlayer& P) { Key(P, EKeys::W, true); };
    static const FRow Steps[] = {
        {"the elevator brought up and open; stand in the cabin facing out", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoCraneElevator70& L = Lift();
             // Called up without a rider, then run for about 31.7 s of elevator time in this
             // frame, so the walk starts with the cabin at the top.
             L.RequestLanding(1, nullptr);
             for (int32 i = 0; i < 1900; ++i) L.Tick(Tick60);
             Teleport(P, L.CabinToWorld(FVector(0, 0, 92)));
             P.GetCharacterMovement()->SetMovementMode(MOVE_Walking);
             TurnToElevatorYaw(P, 90);
         }},
        {"W out of the cabin", 0.3f, nullptr, PressW},
        {"through both door pairs; turn landward", 1e9f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::W, false);
             AddWalkCheck("walks_through_both_open_door_pairs", Lift().DoorOpen > 0.99f);
             TurnToElevatorYaw(P, 0);
         },
         [](ATalmoPlayer& P) { return FeetLocal(P).Y > 195; }},
        {"W landward", 0.3f, nullptr, PressW},
        {"on the walkway line beside the landing; turn toward the boom's tip", 1e9f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::W, false);
             const FVector F = FeetLocal(P);
             // The walkway line is at Y = 200. The boom is walked without steering, so a sideways
             // error here would grow into a miss at the far end.
             AddWalkCheck("landing_turn_to_landward_side_is_unobstructed", std::fabs(F.Y - 200) < 40 && std::fabs(F.Z - Lift().TopZ) < 8);
             TurnToElevatorYaw(P, 180);
         },
         [](ATalmoPlayer& P) { return FeetLocal(P).X > 150; }},
        {"W along the boom", 0.3f, nullptr, PressW},
        {"in the tip cabin; turn back", 1e9f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::W, false);
             const FVector F = FeetLocal(P);
             // From X = 150 to X = -6850 is 70 m in one straight walk. Staying within 40 cm of the
             // line and 8 cm of the floor height shows that nothing pushed the player aside or let
             // it drop.
             AddWalkCheck("actual_W_walks_entire_boom_and_enters_tip_cabin",
                          std::fabs(F.Y - 200) < 40 && std::fabs(F.Z - Lift().TopZ) < 8 && Walking(P));
             AddWalkCheck("tip_cabin_is_safe_area", Lift().IsOnSupportedFloor(Feet(P)));
             TurnToElevatorYaw(P, 0);
         },
         [](ATalmoPlayer& P) { return FeetLocal(P).X < -6850; }},
        {"W back along the boom", 0.3f, nullptr, PressW},
        {"back at the landing; turn to the cabin", 1e9f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::W, false);
             const FVector F = FeetLocal(P);
             AddWalkCheck("returns_from_tip_to_elevator_landing_without_jump", std::fabs(F.Y - 200) < 40 && std::fabs(F.Z - Lift().TopZ) < 8);
             // The leg ends once X passes -5, level with the middle of the cabin, so a turn of -90
             // faces straight back through the doors.
             TurnToElevatorYaw(P, -90);
         },
         [](ATalmoPlayer& P) { return FeetLocal(P).X > -5; }},
        {"W into the cabin", 0.3f, nullptr, PressW},
        {"inside the cabin; report", 1e9f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::W, false);
             AddWalkCheck("walks_back_into_elevator_without_iron_barrier", Lift().IsRiderInside(&P));
             SaveCrane71Report(P);
         },
         [](ATalmoPlayer& P) { return FeetLocal(P).Y < 30; }},
    };
    // The caller has already found the switch, so the state is made active by hand here and its
    // clock advanced below, in place of the Run() call the ride test uses.
    if (!GWalk.bSwitchesRead)
    {
        GWalk.bSwitchesRead = true;
        GWalk.bActive = true;
    }
    if (!GWalk.bActive || !PlayerControllerOf(*this)) return;
    GWalk.Advance(DeltaSeconds);
    // The walking rows wait 1e9 s and end by position, so for a player who gets stuck this limit
    // is what ends the test.
    if (GWalk.TotalTime > 85.f)
    {
        AddWalkCheck("access_roundtrip_completes", false);
        return SaveCrane71Report(*this);
    }
    if (!GElevator.Get())
    {
        // The level gets 3 s before the elevator is looked for, and no row runs until it has been
        // found.
        if (GWalk.TimeInStep < 3.f) return;
        GElevator = FirstElevator(GetWorld());
        if (!GElevator.Get())
        {
            AddWalkCheck("elevator_exists", false);
            return SaveCrane71Report(*this);
        }
        // Starts the table from its first row, now that the time spent waiting for the elevator is
        // over.
        GWalk.GoTo(0);
    }
    RunSteps(GWalk, Steps, *this);
}

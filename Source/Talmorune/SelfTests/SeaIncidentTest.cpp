// The sea-incident self-test: the marine scene, a jeep driven off the quay's open edge, the sinking, the escape
// with F, the air running out, the shark's approach and attack, the game over and the reset with P; then that
// boats are exempt, that every other class of vehicle can be taken by the sea, and that swimming never calls the
// shark. The preview seats the player in the jeep at the quay edge.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Boat.h"
#include "Talmorune/Vehicles/Jeep.h"
#include "Talmorune/World/SeaIncident.h"
#include "Talmorune/World/WaterSurface.h"

#include <cfloat>

using namespace SelfTest;

namespace
{
// Drives a scripted run through a table of steps, each with a time limit, an optional per-frame
// action, an end action and, in some rows, a condition that ends the row early. The first row
// finds the incident actor and the jeep and keeps them in file-level weak pointers, which the
// later rows read along with positions sampled on the way. Checks pile up in GState, and the last
// row writes them out as JSON. A row that can't go on jumps straight to that last row, so the
// results so far are still saved. The preview switch bypasses the table altogether.
const FVector JeepAtQuayEdge(14000, -9450, 90);
const FRotator JeepFacingSea(0, -90, 0);
const FVector PlayerAtQuayEdge(14000, -9250, 95);
const FVector2D OpenSeaPoint(14000, -10100);
const FVector OpenWater(0, -18000, -190);

FSelfTestState GState;
TWeakObjectPtr<ATalmoSeaIncident> GIncident;
TWeakObjectPtr<ATalmoJeep> GJeep;
TArray<TWeakObjectPtr<ATalmoForklift>> GVehicles;  // the first actor of each other class
int32 GVehicleIndex = 0;
// Positions sampled at the end of one row and compared in the next, to prove that the shark and a
// limb really moved.
FVector GSharkAt, GLimbAt;
bool GPreviewDone = false;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

bool HasMesh(const UStaticMeshComponent* C) { return C && C->GetStaticMesh(); }
// A missing component counts as hidden here but as not visible in Visible. The two also read
// different things, the bHiddenInGame flag and IsVisible, so one is not simply the opposite of the
// other.
bool Hidden(const USceneComponent* C) { return !C || C->bHiddenInGame; }
bool Visible(const USceneComponent* C) { return C && C->IsVisible(); }
// False once the incident actor is gone, so rows that test the phase first can then use GIncident
// without another null check.
bool PhaseIs(ETalmoSeaIncident Phase) { return GIncident.Get() && GIncident->Phase == Phase; }

bool FilledWith(const UInstancedStaticMeshComponent* C, int32 Count) { return HasMesh(C) && C->GetInstanceCount() == Count; }

void PlaceJeepAtQuayEdge(ATalmoPlayer& P, ATalmoJeep& Jeep)
{
    // The jeep faces -Y, towards the sea, and the player stands 200 cm behind it on the quay side
    // (y -9250 against -9450).
    Jeep.SetActorLocationAndRotation(JeepAtQuayEdge, JeepFacingSea);
    P.SetActorLocation(PlayerAtQuayEdge);
}

// The vehicle's entry in the incident's last safe transforms, added or replaced.
void StoreSafeTransform(ATalmoSeaIncident& Incident, ATalmoForklift& Vehicle)
{
    // A vehicle without a root component is stored with the identity transform.
    const FTransform Transform = Vehicle.GetRootComponent() ? Vehicle.GetRootComponent()->GetComponentTransform() : FTransform();
    // Replacing an existing entry keeps at most one per vehicle, so a search by vehicle can't meet
    // an older transform first.
    for (ATalmoSeaIncident::FSafeTransform& Entry : Incident.LastSafeTransforms)
        if (Entry.Vehicle.Get() == &Vehicle)
        {
            Entry.Transform = Transform;
            return;
        }
    Incident.LastSafeTransforms.Add({&Vehicle, Transform});
}

// The engine's class name without its prefix: "TalmoTruck" for ATalmoTruck.
FString ClassName(const ATalmoForklift& Vehicle) { return Vehicle.GetClass()->GetName(); }

void WriteReport()
{
    TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
    R->SetArrayField("checks", GState.Checks);
    SaveJsonReport(R, ReadSwitchValue("TalmoSeaIncidentReport="));
}
}  // namespace

void ATalmoPlayer::TickSeaIncidentTest(float DeltaSeconds)
{
    // With this switch on, the function returns before the step table is reached, so preview and
    // test never run together.
    if (HasSwitch("TalmoSeaIncidentPreview"))
    {
        // Waits until the world is more than 2 s old. GPreviewDone takes the result of TryEnter,
        // so a refused boarding is tried again on the next tick.
        if (GPreviewDone || GetWorld()->GetTimeSeconds() <= 2.0) return;
        for (TActorIterator<ATalmoJeep> It(GetWorld()); It; ++It)
        {
            PlaceJeepAtQuayEdge(*this, **It);
            GPreviewDone = It->TryEnter(this);
            break;
        }
        return;
    }
    using FRow = TStep<ATalmoPlayer>;
    // Zero-based row numbers used as GoTo targets. Adding or removing a row above them means
    // changing both, and the static_assert at the end covers ReportRow only.
    static constexpr int32 ReportRow = 11;
    static constexpr int32 VehicleRow = 8;
    // Dereferences GIncident unchecked, which relies on the first row having left for the report
    // when there is no incident. Being static, it can be used by the step lambdas without a
    // capture.
    static const auto Splashed = [](ATalmoPlayer&) { return GIncident->SplashStarted && GIncident->IncidentTime > 2.4f; };
    static const FRow Steps[] = {
        {"survey the marine scene, the boats and the vehicles; board the jeep at the quay edge, throttle 1", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoSeaIncident* Incident = FindSeaIncident(P.GetWorld());
             GIncident = Incident;
             AddCheck("marine_controller_installed", Incident != nullptr);
             if (!Incident) return GState.GoTo(ReportRow);
             bool bFish = Incident->Fish.Num() == 5;
             // Five schools of 18 instances each make the 90 in the check's name; one school with
             // a missing mesh or another count fails the whole check.
             for (const UInstancedStaticMeshComponent* School : Incident->Fish) bFish = bFish && FilledWith(School, 18);
             AddCheck("five_fish_species_90_instances", bFish);
             AddCheck("eight_seahorses", FilledWith(Incident->Seahorses, 8));
             AddCheck("45_algae_clusters", FilledWith(Incident->Algae, 45));
             // Adds one check per boat under the same name, so the report holds as many of these
             // entries as the world has boats.
             for (TActorIterator<ATalmoBoat> It(P.GetWorld()); It; ++It)
                 AddCheck("boat_is_exempt", !Incident->IsOverOpenSea(*It, FVector(OpenSeaPoint.X, OpenSeaPoint.Y, 90)));
             ATalmoJeep* Jeep = nullptr;
             GVehicles.Reset();
             for (TActorIterator<ATalmoForklift> It(P.GetWorld()); It; ++It)
             {
                 // The cast gives null for other classes, so this keeps the first jeep met.
                 if (!Jeep) Jeep = Cast<ATalmoJeep>(*It);
                 // Jeeps are left out because the main scenario already sinks one, and boats
                 // because the sea must not take them.
                 if (It->IsA<ATalmoBoat>() || It->IsA<ATalmoJeep>()) continue;
                 bool bSeen = false;
                 // Compares exact classes, so a subclass counts as a class of its own and gets its
                 // own turn in the vehicle row.
                 for (const TWeakObjectPtr<ATalmoForklift>& V : GVehicles) bSeen = bSeen || (V.Get() && V->GetClass() == It->GetClass());
                 if (!bSeen) GVehicles.Add(*It);
             }
             GJeep = Jeep;
             AddCheck("jeep_present", Jeep != nullptr);
             if (!Jeep) return GState.GoTo(ReportRow);
             PlaceJeepAtQuayEdge(P, *Jeep);
             // The boarding happens inside the check's argument: take this line out and the jeep
             // has no driver for the rows that follow.
             AddCheck("driver_boards_jeep", Jeep->TryEnter(&P));
             P.PutHandsOnWheel();
             Jeep->Ignition = ETalmoIgnition::Running;
             Jeep->ThrottleInput = 1.f;
         }},
        {"W held while idle: the jeep leaves the quay and the sea takes it", 8.f,
         [](ATalmoPlayer& P) {
             // Forward input stops as soon as the phase leaves Idle, so from then on the incident
             // alone moves things.
             if (PhaseIs(ETalmoSeaIncident::Idle)) P.MoveForward(1.f);
         },
         [](ATalmoPlayer& P) {
             // Reached either when sinking starts or when the 8 s run out. In the second case this
             // check fails and the next row, finding no splash, goes to the report.
             AddCheck("driving_off_actual_quay_starts_fall", PhaseIs(ETalmoSeaIncident::Sinking));
             AddCheck("driver_falls_with_vehicle", P.Driving == GJeep.Get() && GJeep->Driver == &P);
         },
         [](ATalmoPlayer&) { return PhaseIs(ETalmoSeaIncident::Sinking); }},
        {"the splash, the slow sinking; F escapes the cab under water", 9.f, nullptr,
         [](ATalmoPlayer& P) {
             // The row ends early on Splashed, so finding it false here means the 9 s limit was
             // hit.
             if (!Splashed(P))
             {
                 AddCheck("splash_timeout", false);
                 return GState.GoTo(ReportRow);
             }
             ATalmoSeaIncident* Incident = GIncident.Get();
             AddCheck("visible_surface_splash", Visible(Incident->Splash) && Incident->Splash->GetInstanceCount() == 40);
             const double JeepZ = GJeep->GetActorLocation().Z;
             // The jeep must be below z 0 but not yet 400 cm down; a jump straight to the bottom
             // would fail.
             AddCheck("vehicle_sinks_gradually", JeepZ < 0.0 && JeepZ > -400.0);
             P.OnEnterAction();
             // Both ends of the link must be cleared, the player's Driving and the jeep's Driver.
             AddCheck("F_exits_sinking_cabin", Incident->Phase == ETalmoSeaIncident::Escaped && !P.Driving && !GJeep->Driver);
             AddCheck("victim_remains_underwater", Incident->Water && P.Camera->GetComponentLocation().Z < Incident->Water->SeaLevel);
         },
         Splashed},
        {"the air runs out", FLT_MAX, nullptr,
         [](ATalmoPlayer&) { AddCheck("four_second_air_phase", PhaseIs(ETalmoSeaIncident::Escaped) && Hidden(GIncident->Shark)); },
         [](ATalmoPlayer&) { return GIncident->AirTime > 3.5f; }},
        {"the shark comes into view", 3.f, nullptr,
         [](ATalmoPlayer&) {
             if (!PhaseIs(ETalmoSeaIncident::Approach))
             {
                 AddCheck("shark_approach_timeout", false);
                 return GState.GoTo(ReportRow);
             }
             const ATalmoSeaIncident* Incident = GIncident.Get();
             AddCheck("shark_is_visible_with_real_mesh",
                      !Hidden(Incident->Shark) && HasMesh(Incident->Shark) && HasMesh(Incident->Jaw) && HasMesh(Incident->Tail));
             GSharkAt = Incident->Shark->GetComponentLocation();
         },
         [](ATalmoPlayer&) { return PhaseIs(ETalmoSeaIncident::Approach); }},
        {"the approach (held there for inspection) and the attack", 5.f,
         [](ATalmoPlayer&) {
             // While the inspect switch is on, each frame in the approach sets its clock back to 1
             // s and the step's to 0, so neither the attack nor the 5 s limit is reached.
             if (!HasSwitch("TalmoMarineInspect") || !PhaseIs(ETalmoSeaIncident::Approach)) return;
             GIncident->ApproachTime = 1.f;
             GState.TimeInStep = 0.f;
         },
         [](ATalmoPlayer&) {
             if (!PhaseIs(ETalmoSeaIncident::Attack))
             {
                 AddCheck("attack_timeout", false);
                 return GState.GoTo(ReportRow);
             }
             const ATalmoSeaIncident* Incident = GIncident.Get();
             // The step clock is allowed 2.8 s rather than 3 because the approach had already
             // begun when the previous row ended.
             AddCheck("three_seconds_visible_approach", Incident->ApproachTime >= 3.f && GState.TimeInStep > 2.8f);
             // Squared distance: 640000 is 800 cm, measured from where the shark was when it came
             // into view.
             AddCheck("shark_approaches_the_player", FVector::DistSquared(Incident->Shark->GetComponentLocation(), GSharkAt) > 640000.0);
             AddCheck("red_water_visible", Visible(Incident->Blood));
             AddCheck("struggling_character_visible", !Hidden(Incident->Operator) && Incident->Limbs.Num() == 12);
             // The zero fallback only avoids reading a missing limb; the next row tests the limb
             // again and fails without it.
             GLimbAt = Incident->Limbs.IsValidIndex(8) && Incident->Limbs[8] ? Incident->Limbs[8]->GetComponentLocation() : FVector::ZeroVector;
         },
         [](ATalmoPlayer&) { return PhaseIs(ETalmoSeaIncident::Attack); }},
        {"the limbs struggle", 1.f, nullptr,
         [](ATalmoPlayer&) {
             const ATalmoSeaIncident* Incident = GIncident.Get();
             const bool bLimb = Incident->Limbs.IsValidIndex(8) && Incident->Limbs[8];
             // 225 is 15 cm squared, the least the limb must have moved in the one second since it
             // was sampled.
             AddCheck("limbs_animate_during_attack", bLimb && FVector::DistSquared(Incident->Limbs[8]->GetComponentLocation(), GLimbAt) > 225.0);
         }},
        {"game over; P resets", 5.f, nullptr,
         [](ATalmoPlayer& P) {
             if (!PhaseIs(ETalmoSeaIncident::Dead))
             {
                 AddCheck("game_over_timeout", false);
                 return GState.GoTo(ReportRow);
             }
             AddCheck("attack_ends_in_game_over", true);
             AddCheck("vehicle_fully_submerged", GJeep->GetActorLocation().Z < -300.0);
             // Everything checked below depends on this reset: phase, driver link, walking, jeep
             // collision, shark and blood. The vehicle row also needs the incident back in Idle.
             P.Reset();
             const ATalmoSeaIncident* Incident = GIncident.Get();
             AddCheck("R_restores_playable_state",
                      Incident->Phase == ETalmoSeaIncident::Idle && !P.Driving && P.GetCharacterMovement()->IsMovingOnGround());
             AddCheck("vehicle_collision_restored", GJeep->GetActorEnableCollision());
             AddCheck("shark_and_red_water_cleaned", Hidden(Incident->Shark) && !Visible(Incident->Blood));
             GVehicleIndex = 0;
         }},
        {"each other class of vehicle, one a frame, over open sea", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoSeaIncident* Incident = GIncident.Get();
             if (GVehicleIndex >= GVehicles.Num()) return GState.GoTo(VehicleRow + 1);
             // The index advances before the null check, so a vehicle that has been destroyed is
             // skipped on the next pass instead of being tried forever.
             ATalmoForklift* Vehicle = GVehicles[GVehicleIndex++].Get();
             if (!Vehicle) return GState.GoTo(VehicleRow);
             // Must come before the move below, so that the stored transform is where the vehicle
             // stood and not the point over the sea.
             StoreSafeTransform(*Incident, *Vehicle);
             // Seats the player directly and sets both sides of the link by hand, so the vehicle
             // need not be within reach.
             P.TakeDriverSeat(Vehicle);
             Vehicle->Driver = &P;
             // Only x and y change; each vehicle keeps its own height.
             const FVector At(OpenSeaPoint.X, OpenSeaPoint.Y, Vehicle->GetActorLocation().Z);
             Vehicle->SetActorLocation(At);
             const bool bStarted = TryStartSeaIncidentAt(Vehicle, At);
             // The class name makes the entries distinct, for example
             // TalmoTruck_can_fall_into_sea.
             AddCheck(ClassName(*Vehicle) + "_can_fall_into_sea", bStarted);
             if (bStarted) Incident->ResetSeaIncident();
             // Returns to this same row for the next vehicle; the row is left only through the
             // index check at its top.
             GState.GoTo(VehicleRow);
         }},
        {"into the open water", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             P.SetActorLocation(OpenWater);
             P.EnterWater();
         }},
        {"swimming for 9 s calls no shark; P", 9.f, nullptr,
         [](ATalmoPlayer& P) {
             // Swimming is checked too, since an idle incident would prove nothing if the player
             // had left the water.
             AddCheck("ordinary_swimming_does_not_trigger_shark",
                      PhaseIs(ETalmoSeaIncident::Idle) && P.Swimming && Hidden(GIncident->Shark));
             P.Reset();
         }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             WriteReport();
             GState.Finish();
             EndTestRun();
         }},
    };
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (GState.Run("TalmoSeaIncidentTest", DeltaSeconds)) RunSteps(GState, Steps, *this);
}

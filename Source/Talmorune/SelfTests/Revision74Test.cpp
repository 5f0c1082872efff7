// The crane cab as a user meets it (ten main controls, round grips, legible labels, a capsule that passes the
// seat and enters from its front, the settings menu) and the fatal-fall rules: falls from 100 to 500 cm onto a
// test floor far from the port, the measured height, the external death camera and body, and P's reset. Its
// fall preview stages one fatal fall from the quay for two screenshots. It runs while the player is dead too.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/TextRender.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"

#include <cmath>

using namespace SelfTest;

namespace
{
// The middle three bracket the limit: exactly 300 must survive and 301 must kill. The last height
// has to stay fatal, because the step after the falls expects a dead player.
constexpr float FallHeights[5] = {100.f, 299.f, 300.f, 301.f, 500.f};   // cm; above 300 kills
const FVector FallFloorTop(60000, 60000, 0);

FSelfTestState GState;
// Weak pointers, because both actors are kept across frames and may be destroyed meanwhile; they
// then read as null.
TWeakObjectPtr<ATalmoSTS73> GCrane;
TWeakObjectPtr<AActor> GFloor;
// Where the player stood before the cab walk and the falls; the reset at the end must bring the
// player back to within 5 cm of it.
FVector GStart;
int32 GCase = 0;

// Preview state.
bool GPreviewStarted = false, GImpactShot = false, GDeathShot = false;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

void WriteReport()
{
    TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
    R->SetBoolField("passed", AllChecksPassed(GState.Checks));
    R->SetArrayField("checks", GState.Checks);
    SaveJsonReport(R, ReadSwitchValue("TalmoRevision74Report="));
    GState.Finish();
    EndTestRun();
}

const AActor* ViewTargetOf(const ATalmoPlayer& P)
{
    const APlayerController* PC = Cast<APlayerController>(P.GetController());
    return PC ? PC->GetViewTarget() : nullptr;
}
// The camera is tested first, because a missing camera and a missing view target would both be
// null and compare equal.
bool DeathCameraShown(const ATalmoPlayer& P) { return P.FallCamera74 && ViewTargetOf(P) == P.FallCamera74; }

// Teleports the player, stopped, with its capsule bottom Height above the point's floor, falling.
void DropFrom(ATalmoPlayer& P, const FVector& Point, float Height)
{
    // The 500 cm case follows the fatal 301 cm one, so the player must be revived before being
    // dropped again.
    P.ClearDeath();
    UCharacterMovementComponent* Move = P.GetCharacterMovement();
    Move->StopMovementImmediately();
    Move->Velocity = FVector::ZeroVector;
    // The actor's location is the capsule's centre, so 90 is added to put its bottom at Height:
    // for 300 above a floor at 0 the centre goes to 390. The move is not swept, so nothing between
    // the old and new places can stop it.
    P.SetActorLocation(Point + FVector(0, 0, Height + 90), false, nullptr, ETeleportType::TeleportPhysics);
    // Set explicitly because a fatal fall leaves the movement mode at MOVE_None, in which the
    // capsule would hang in the air.
    Move->SetMovementMode(MOVE_Falling);
}
void StartFallCase(ATalmoPlayer& P, int32 Case)
{
    GCase = Case;
    DropFrom(P, FallFloorTop, FallHeights[Case]);
    // Restarting the step clock makes the landing test wait 0.1 s again, so a state left from
    // before the drop is not taken for its result.
    GState.TimeInStep = 0.f;
}

// Sweeps the capsule toward each crane-local waypoint in turn, 10 cm a move, as the character movement moves it.
bool WalkCapsule(ATalmoPlayer& P, const ATalmoSTS73& K)
{
    const FVector Waypoints[3] = {{220, -5705, 3209.5}, {220, -5915, 3209.5}, {300, -5915, 3209.5}};
    bool bAll = true;
    for (const FVector& Local : Waypoints)
    {
        // Goals are converted from crane space, so the route holds wherever the crane stands and
        // however it is turned.
        const FVector Goal = K.GetActorTransform().TransformPosition(Local);
        bool bBlocked = false;
        // Thirty moves of 10 cm cover at most 300 cm a leg. The second leg is 210 cm and needs 21;
        // the first must begin within reach of its waypoint.
        for (int32 i = 0; i < 30 && !bBlocked; ++i)
        {
            const FVector Delta = Goal - P.GetActorLocation();
            if (Delta.Size() <= 1.0) break;
            FHitResult Hit;
            P.GetCapsuleComponent()->MoveComponent(Delta.GetClampedToMaxSize(10.0), P.GetActorQuat(), true, &Hit);
            // A hit within 1 cm of the goal counts as arrival, not as an obstacle. A blocked leg
            // marks the walk as failed, but the remaining waypoints are still tried.
            bBlocked = Hit.bBlockingHit && FVector::Dist(P.GetActorLocation(), Goal) > 1.0;
        }
        if (bBlocked || FVector::Dist(P.GetActorLocation(), Goal) > 2.0) bAll = false;
    }
    return bAll;
}

// A plain box actor whose top lies at the fall floor's height.
AActor* SpawnFallFloor(UWorld* World)
{
    AActor* Floor = World->SpawnActor<AActor>(AActor::StaticClass());
    UBoxComponent* Box = NewObject<UBoxComponent>(Floor, UBoxComponent::StaticClass(), FName("Fall74Floor"));
    Floor->SetRootComponent(Box);
    Box->SetBoxExtent(FVector(600, 600, 10));
    Box->SetCollisionProfileName(FName("BlockAll"));
    Box->RegisterComponent();
    // Extents are half sizes, so the box is 20 cm thick and its centre sits 10 cm below the wanted
    // top. The location is set after the root component exists, since an actor without one has no
    // transform to move.
    Floor->SetActorLocation(FallFloorTop - FVector(0, 0, 10));
    return Floor;
}

void CheckCabAndSettings(ATalmoPlayer& P)
{
    GStart = P.GetActorLocation();
    TActorIterator<ATalmoSTS73> It(P.GetWorld());
    GCrane = It ? *It : nullptr;
    AddCheck("operating_crane_present", GCrane.Get() != nullptr);
    // All later checks need the crane, so without one the report is written at once and the run
    // ends.
    if (!GCrane.Get()) return WriteReport();
    ATalmoSTS73& K = *GCrane.Get();

    AddCheck("ten_main_controls", ATalmoSTS73::GetMainControlCount() == 10);
    int32 Visible = 0;
    for (const UStaticMeshComponent* B : K.Buttons)
        if (B && B->IsVisible() && !B->bHiddenInGame) ++Visible;
    AddCheck("only_ten_physical_buttons_visible", Visible == 10);
    const UStaticMesh* Stick = K.Sticks.Num() > 0 && K.Sticks[0] ? K.Sticks[0]->GetStaticMesh() : nullptr;
    AddCheck("round_metal_grips_with_cap_buttons",
             K.RoundStickDetails.Num() == 12 && K.Sticks.Num() == 2 && Stick && Stick->GetName().Equals("Cylinder", ESearchCase::IgnoreCase));
    AddCheck("larger_button_labels", K.Labels.Num() > 0 && K.Labels[0] && K.Labels[0]->WorldSize >= 2.2f);

    // The walk must come before TryEnter: it leaves the player at the last waypoint, from which
    // the seat is then entered.
    AddCheck("actual_capsule_passes_beside_chair_to_controls", WalkCapsule(P, K));
    AddCheck("enter_from_front_of_compact_seat", K.TryEnter(&P));
    K.ExecuteCraneCommand(int32(ETalmoCraneCommand::Power));

    K.ClickSettingsMenu(0.5f, 0.92f);
    AddCheck("auxiliary_menu_opens", K.MenuOpen);
    // The earlier value is kept because the click toggles the setting; the check holds whichever
    // state it started in.
    const bool bFine = K.Fine;
    K.ClickSettingsMenu(0.25f, 0.23828125f);
    AddCheck("auxiliary_fine_speed_works", K.Fine != bFine);
    K.ClickSettingsMenu(0.75f, 0.390625f);
    AddCheck("auxiliary_selects_next_truck", K.SelectedTruck == 1);
    K.ClickSettingsMenu(0.25f, 0.54296875f);
    AddCheck("auxiliary_truck_destination_works", K.Assisted && std::fabs(K.AssistTargetX - 500.f) <= 1.f);

    // The truck destination click started an assisted move, so motion is stopped and the changed
    // selections are put back before the menu is closed and the seat left.
    K.StopAllMotion();
    K.SelectedTruck = 0;
    K.Fine = false;
    K.ClickSettingsMenu(0.5f, 0.92f);
    AddCheck("auxiliary_menu_closes", !K.MenuOpen);
    AddCheck("compact_seat_exit_clear", K.TryExit());

    GFloor = SpawnFallFloor(P.GetWorld());
    // The first fall starts here, so the next step begins with a drop already under way. The floor
    // must be spawned before it.
    StartFallCase(P, 0);
}

void TickFallPreview(ATalmoPlayer& P, float DeltaSeconds)
{
    // The preview does not go through Run or the step table, so it advances the clock itself.
    GState.TotalTime += DeltaSeconds;
    if (!GPreviewStarted && GState.TotalTime > 3.f)
    {
        GPreviewStarted = true;
        DropFrom(P, FVector(-3500, -9800, 0), 500.f);
    }
    FString Dir = ReadSwitchValue("TalmoFall74ShotDir=");
    // A separator is added only to a folder that lacks one; an empty value stays empty, so the
    // file name is used alone.
    if (!Dir.IsEmpty() && !Dir.EndsWith("/") && !Dir.EndsWith("\\")) Dir += "/";
    if (P.IsDead)
    {
        if (P.DeathTime > 0.15f && !GImpactShot)
        {
            CaptureShot(Dir + "Queda74_Impacto.png");
            GImpactShot = true;
        }
        if (P.DeathTime > 3.2f && !GDeathShot)
        {
            CaptureShot(Dir + "Queda74_Voce_Morreu.png");
            GDeathShot = true;
            AddCheck("external_camera_and_intact_worker_visible", P.FallBody74 && DeathCameraShown(P));
        }
    }
    // The normal end comes 1.1 s of death time after the second shot falls due. The 30 s limit
    // ends a preview in which the player never dies, and the check below then fails because the
    // shots were not taken.
    if ((GDeathShot && P.DeathTime > 4.3f) || GState.TotalTime > 30.f)
    {
        AddCheck("red_impact_and_death_view_rendered", GImpactShot && GDeathShot);
        WriteReport();
    }
}
}  // namespace

void ATalmoPlayer::TickRevision74Test(float DeltaSeconds)
{
    if (HasSwitch("TalmoFall74Preview"))
    {
        // Once the report is written the state is finished, and this guard keeps later ticks from
        // staging or reporting again.
        if (!GState.IsFinished()) TickFallPreview(*this, DeltaSeconds);
        return;
    }
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"the cab: controls, grips, labels, the walk to the seat, the settings menu; the first fall", 3.f, nullptr,
         [](ATalmoPlayer& P) { CheckCabAndSettings(P); }},
        {"each fall lands or kills; the next one", 1e9f, nullptr,
         [](ATalmoPlayer& P) {
             const float H = FallHeights[GCase];
             const bool bFatal = H > 300.f;
             AddCheck(FString::Printf("actual_fall_%.0fcm_%s", H, bFatal ? "fatal" : "survived"), P.IsDead == bFatal);
             AddCheck(FString::Printf("fall_height_%.0fcm_measured", H), std::fabs(P.FallHeight - H) < 1.f);
             // Each result starts the next height and returns to this same step, index 1. With
             // five heights, case 3 starts case 4; after case 4 the condition is false and the run
             // moves on with the player still dead from 500 cm.
             if (GCase + 1 < int32(std::size(FallHeights)))
             {
                 StartFallCase(P, GCase + 1);
                 GState.GoTo(1);
             }
         },
         [](ATalmoPlayer& P) { return GState.TimeInStep > 0.1f && (P.IsDead || P.GetCharacterMovement()->IsMovingOnGround()); }},
        {"dead for 3 s: movement locked, the external camera and the body; P", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("fatal_fall_locks_character_movement", P.GetCharacterMovement()->MovementMode == MOVE_None);
             AddCheck("death_uses_external_camera", DeathCameraShown(P));
             AddCheck("clothed_body_is_present", P.FallBody74 && !P.FallBody74->IsHidden());
             // The lock, camera and body are checked before this call, since the reset ends the
             // death state they belong to.
             P.Reset();
             AddCheck("P_reset_revives_and_restores_player_camera", !P.IsDead && ViewTargetOf(P) == &P);
             AddCheck("P_restores_cabin_start", FVector::Dist(P.GetActorLocation(), GStart) < 5.0);
             if (AActor* Floor = GFloor.Get()) Floor->Destroy();
             WriteReport();
         }},
    };
    if (!GState.Run("TalmoRevision74Test", DeltaSeconds)) return;
    // The fall step has a practically endless duration and ends only on a death or a landing, so
    // this limit is what stops a run whose player does neither.
    if (GState.TotalTime > 50.f)
    {
        AddCheck("revision74_completes_before_timeout", false);
        return WriteReport();
    }
    RunSteps(GState, Steps, *this);
}

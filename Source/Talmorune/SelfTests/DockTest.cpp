// The reach stacker docking guide self-test: two screenshots of the guide from the cab, the live feed's
// pixels, and on every machine the guide's green state against the twistlock geometry with each reason for
// refusing it, the locked and supported states, the cab monitor and its V toggle, the lock points in the
// picture and the capture rate with and without a driver.
#include "Engine/Render/SceneCapture.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/Container.h"
#include "Talmorune/Machines/Reach.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/ContainerTestActors.h"
#include "Talmorune/SelfTests/Harness.h"

using namespace SelfTest;

namespace
{
FSelfTestState GState;
// The machine used for the screenshots and the pixel count. It is chosen in the first row and held
// weakly, so later rows run only while it exists.
TWeakObjectPtr<ATalmoReach> GShotReach;

constexpr float GuideStep = 0.06f;  // s per guide update
// Every machine is tested at this same place and boom pose, so the container position worked out
// from them is found the same way each time.
const FVector TestPosition(-5000, -5000, 205);
const FVector CarriedParking(5000, 5000, 137.55);
constexpr float TestBoomAngle = 30.f, TestBoomLength = 900.f;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, true); }

void SaveReachGuideShot(const char* Name) { CaptureShot(FString::Printf("Evolution/ReachGuide/%s.png", Name)); }

// The feed's scene pixels and clearly blue pixels (the lock markers); zero without a feed.
void CountFeedPixels(ATalmoReach* Reach, int32& Scene, int32& Blue)
{
    // Zeroed first, so each early return below reports an empty picture and fails both pixel
    // checks.
    Scene = Blue = 0;
    TArray<FColor> Pixels;
    if (!Reach || !Reach->DockFeed || !Reach->DockFeed->ReadPixels(Pixels)) return;
    for (const FColor& C : Pixels)
    {
        if (int32(C.R) + C.G + C.B > 60) ++Scene;
        // Blue must clearly exceed both other channels: (50, 80, 200) passes with 200 above 70 and
        // 96, while a grey (100, 100, 100) fails because 100 is not above 140.
        if (C.B > 1.4f * C.R && C.B > 1.2f * C.G) ++Blue;
    }
}

// Runs every check on one machine inside a single call. No frame passes in between, so the guide
// is refreshed by hand with Update after each change, and each faulty condition is undone before
// the next is tried, so that a refusal has one cause.
void CheckMachine(ATalmoPlayer& P, ATalmoReach& R)
{
    UWorld* World = P.GetWorld();
    const FString Prefix = FString::Printf("R%d_", R.ReachId);
    const auto Check = [&](const char* Name, bool bOk) { AddCheck(Prefix + Name, bOk); };
    const auto Update = [&R](float Step = GuideStep) { R.UpdateDockGuide(Step); };

    Check("render_target_and_monitor_material", R.DockFeed && R.MonitorMaterial && R.DockCamera && R.DockCamera->TextureTarget == R.DockFeed);
    Check("eight_capture_only_points", R.DockMarkers.Num() == 8);
    // A machine that already carries a container is emptied first. The link is cut on both sides,
    // Carrier and Cargo, and the container is parked well away from the test place.
    if (ATalmoContainer* Held = R.Cargo)
    {
        Held->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
        Held->Carrier = nullptr;
        Held->SetActorLocation(CarriedParking);
        R.Cargo = nullptr;
    }
    R.SetActorLocationAndRotation(TestPosition, FRotator());
    R.BoomAngle = TestBoomAngle;
    R.BoomLength = TestBoomLength;
    R.SpreaderYaw = 0.f;
    R.PoseBoomParts();
    // The player is seated by direct calls, with no walk to the door, because the guide is tested
    // here and not the entry.
    P.TakeDriverSeat(&R);
    R.Driver = &P;
    R.Speed = 0.f;
    R.Ignition = ETalmoIgnition::Running;

    const FVector Spreader = R.ComputeSpreaderTransform(R.GetActorTransform(), TestBoomAngle, TestBoomLength, 0.f).GetLocation();
    // 129.55 is half of the 259.1 used below as the container height, so the container's top is
    // level with the spreader.
    const FVector Home = Spreader - FVector(0, 0, 129.55);
    ATalmoContainer* C = SpawnTestContainer(World, Home, LoadTestContainerMesh());
    if (!C) return;
    Update();
    // The colour, the search that the lock relies on and the state must all agree on the same
    // container.
    Check("green_matches_Q_geometry", R.GuideGreen && R.FindFreeContainer(nullptr) == C && R.GuideState == ETalmoDockGuide::Ready);
    C->SetActorLocation(Home + FVector(20, 0, 0));
    Update();
    Check("offset_rejects_green_and_lock", !R.GuideGreen && !R.FindFreeContainer(nullptr));
    // Back in place before it is turned, so the 2 degree yaw is the only error left.
    C->SetActorLocation(Home);
    C->SetActorRotation(FRotator(0, 2, 0));
    Update();
    Check("corner_yaw_error_rejected", !R.GuideGreen && !R.FindFreeContainer(nullptr));
    // Turned end for end, the corners fall on the same four points, so the guide must accept it.
    C->SetActorRotation(FRotator(0, 180, 0));
    Update();
    Check("180_equivalent_orientation_accepted", R.GuideGreen);
    C->SetActorRotation(FRotator());
    C->SetActorLocation(Home + FVector(0, 0, -30));
    Update();
    Check("height_error_rejected", !R.GuideGreen);
    C->SetActorLocation(Home);

    R.Speed = 10.f;
    Update();
    Check("moving_blocks_green_and_Q", !R.GuideGreen);
    // The key is pressed as well, to show that the lock itself refuses and not only the colour.
    R.OnTwistlockKey();
    Check("moving_Q_does_not_lock", !R.Cargo);
    R.Speed = 0.f;
    R.Ignition = ETalmoIgnition::Off;
    Update();
    Check("engine_off_blocks_green", !R.GuideGreen);
    R.Ignition = ETalmoIgnition::Running;

    // A second container exactly one height up rests on the first, which then cannot be lifted
    // out.
    if (ATalmoContainer* Above = SpawnTestContainer(World, Home + FVector(0, 0, 259.1), LoadTestContainerMesh()))
    {
        Update();
        Check("covered_container_blocks_green", R.TargetCovered && !R.GuideGreen);
        Above->Destroy();
    }
    // The guide still holds the covered result, so it is refreshed before the key is pressed and
    // again afterwards to show the locked state.
    Update();
    R.OnTwistlockKey();
    Update();
    Check("Q_locks_when_ready", R.Cargo == C && R.GuideState == ETalmoDockGuide::Locked);
    // The container hangs with nothing placed under it yet, so a second press must leave it
    // locked.
    R.OnTwistlockKey();
    Check("Q_cannot_release_airborne", R.Cargo == C);

    const FVector Eye = R.GetDriverViewLocation();
    const FVector ToMonitor = R.DockMonitor->GetComponentLocation() - Eye;
    const FVector Aim = ToMonitor.Size() < 1e-4 ? FVector::ZeroVector : ToMonitor.GetSafeNormal();
    Check("physical_monitor_hit", R.HitsDockMonitor(Eye, Aim));
    Check("monitor_miss", !R.HitsDockMonitor(Eye, FVector(0, 0, 1)));
    // Starts from the small monitor, so the first V has to enlarge it and the second to shrink it.
    R.MonitorExpanded = false;
    P.OnDockMonitorPressed();
    Check("V_expands", R.MonitorExpanded);
    P.OnDockMonitorPressed();
    Check("V_collapses", !R.MonitorExpanded);

    TArray<FVector> Locks, Corners;
    R.GetDockCorners(C, Locks, Corners);
    // Starting from the count makes an empty list fail, since the loop alone would pass it. Each
    // point must then lie strictly between 0 and 1 in both picture directions.
    bool bInside = Locks.Num() == 4;
    for (const FVector& L : Locks)
    {
        const FVector2D UV = R.ProjectToDockMonitor(L);
        bInside &= UV.X > 0 && UV.X < 1 && UV.Y > 0 && UV.Y < 1;
    }
    Check("four_locks_inside_camera", bInside);

    const int32 Captures = R.DockCaptureCount;
    R.Driver = nullptr;
    // A full second without a driver must add no capture, while 0.1 s with one must.
    Update(1.f);
    Check("unoccupied_capture_sleeps", R.DockCaptureCount == Captures);
    R.Driver = &P;
    Update(0.1f);
    Check("occupied_capture_updates", R.DockCaptureCount > Captures);

    // The block is 10 thick each way and centred 139.55 below the container, so its top lies at
    // 129.55, right at the container's underside.
    AActor* Block = SpawnTestBlock(World, C->GetActorLocation() - FVector(0, 0, 139.55), FVector(140, 650, 10));
    float Top = 0.f;
    AActor* Support = nullptr;
    // Found and stored here by hand because the machine does not tick during this call.
    R.Supported = C->FindFourCornerSupport(&R, Top, Support);
    Update();
    Check("actual_support_turns_green", R.Supported && R.GuideState == ETalmoDockGuide::Supported);
    // Support alone is not enough: with the engine off the state must fall back to Blocked, and
    // the engine is restarted before the release.
    R.Ignition = ETalmoIgnition::Off;
    Update();
    Check("supported_engine_off_not_green", R.GuideState == ETalmoDockGuide::Blocked);
    R.Ignition = ETalmoIgnition::Running;
    R.OnTwistlockKey();
    Check("Q_releases_on_real_support", !R.Cargo && C->Support == Block);

    // The next machine is tested at the same place, so the container and block must be gone or
    // they would be found again.
    C->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
    Block->Destroy();
    C->Destroy();
    R.Driver = nullptr;
}

void RunChecks(ATalmoPlayer& P)
{
    int32 Scene = 0, Blue = 0;
    // Counted before the machines are checked, because those checks move the machine and change
    // what its camera sees.
    CountFeedPixels(GShotReach.Get(), Scene, Blue);
    AddCheck("live_feed_has_scene_pixels", Scene > 10000);
    AddCheck("capture_contains_blue_lock_markers", Blue > 25);
    for (TActorIterator<ATalmoReach> It(P.GetWorld()); It; ++It) CheckMachine(P, **It);

    TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
    Report->SetBoolField("passed", GState.AllPassed);
    Report->SetArrayField("checks", GState.Checks);
    Report->SetNumberField("scene_pixels", Scene);
    Report->SetNumberField("blue_pixels", Blue);
    SaveJsonReport(Report, "Evolution/ReachGuide/tests.json");
}
}  // namespace

void ATalmoPlayer::TickDockTest(float DeltaSeconds)
{
    // The timeline runs on the test's total time: each row waits until it has passed the row's moment.
    using FRow = TStep<ATalmoPlayer>;
    // Moments are counted from the start of the test and not from the row before, so 3, 6, 7, 9
    // and 11 leave gaps of 3, 1, 2 and 2 s for the picture to settle and the shots to be taken.
    static constexpr auto After = [](float Moment) { return GState.TotalTime > Moment; };
    static constexpr float Never = 1e30f;  // no row times out: the timeline's Ready decides
    static const FRow Steps[] = {
        {"seat the player in reach stacker 1 with the monitor enlarged", Never, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoReach* Found = nullptr;
             for (TActorIterator<ATalmoReach> It(P.GetWorld()); It; ++It)
                 if (It->ReachId == 1) Found = *It;
             if (!Found)
             {
                 GState.bJumped = true;  // stay, and look again next frame
                 return;
             }
             GShotReach = Found;
             // The player is moved to the first door, if there is one, before asking to enter.
             if (!Found->Doors.IsEmpty() && Found->Doors[0]) P.SetActorLocation(Found->Doors[0]->ExitLocation + FVector(0, 0, 92));
             Found->TryEnter(&P);
             if (AController* C = P.GetController()) C->SetControlRotation(FRotator(8, Found->GetActorRotation().Yaw, 0));
             Found->MonitorExpanded = true;
         },
         [](ATalmoPlayer&) { return After(3.f); }},
        {"shot of the enlarged picture", Never, nullptr, [](ATalmoPlayer&) { SaveReachGuideShot("Camera_Ampliada"); },
         [](ATalmoPlayer&) { return After(6.f); }},
        {"back to the cab monitor and look at it", Never, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoReach& R = *GShotReach.Get();
             R.MonitorExpanded = false;
             if (AController* C = P.GetController())
                 C->SetControlRotation((R.DockMonitor->GetComponentLocation() - R.GetDriverViewLocation()).Rotation());
         },
         [](ATalmoPlayer&) { return After(7.f); }},
        {"shot of the cab monitor", Never, nullptr, [](ATalmoPlayer&) { SaveReachGuideShot("Monitor_Cabine"); },
         [](ATalmoPlayer&) { return After(9.f); }},
        {"every check, the report and the exit", Never, nullptr,
         [](ATalmoPlayer& P) {
             // The checks run last because they take the machine out of the scene used for the
             // shots. Their report is saved before the run ends.
             RunChecks(P);
             GState.Finish();
             EndTestRun();
         },
         [](ATalmoPlayer&) { return After(11.f); }},
    };
    if (!GState.Run("TalmoDockTest", DeltaSeconds)) return;
    // The rows after the first use the machine without testing it, so the timeline stands still if
    // it has gone.
    if (GState.Step > 0 && !GShotReach.Get()) return;
    RunSteps(GState, Steps, *this);
}

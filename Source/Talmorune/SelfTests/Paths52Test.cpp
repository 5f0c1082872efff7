// The walking paths test: walks the site's authored routes (read from the test folder's routes.json) and writes
// every sample to paths_runtime.json there; or takes six overview pictures of the site; or places the player at
// a viewpoint for a look.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Platform/FileHelper.h"
#include "Engine/Platform/Paths.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/SelfTests/WalkingPaths.h"

#include <cstdio>

using namespace SelfTest;

namespace
{
FSelfTestState GState;
// It lives outside the table because the single overview row repeats itself for each picture and
// must know which one it is on.
int32 GView = 0;   // the overview picture being framed, 0..5

struct FView
{
    FVector Eye, Target;
};
constexpr FView Views[] = {
    {FVector(28000, 17000, 30000), FVector(0, 14500, 0)},   {FVector(11200, 5600, 190), FVector(9800, 4300, 10)},
    {FVector(14200, 6400, 180), FVector(14200, 10200, 0)},  {FVector(9300, 11300, 190), FVector(6000, 11000, 0)},
    {FVector(14000, 32500, 200), FVector(13800, 27000, 0)}, {FVector(3000, 14100, 190), FVector(1700, 13500, 0)},
};

FString InDir(const char* Name) { return FPaths::Combine(ReadSwitchValue("TalmoPaths52Dir="), Name); }

// Puts the player 75 cm below the eye point and the camera exactly on it. For the second view the
// look direction from (11200, 5600, 190) to (9800, 4300, 10) comes out near pitch -5 and yaw -137,
// close to the preview's fixed viewpoint.
void Frame(ATalmoPlayer& P, const FView& View)
{
    const FRotator Look = (View.Target - View.Eye).Rotation();
    // Without this the player would fall from eye points in the air, the first of which is at
    // 30000.
    P.GetCharacterMovement()->SetMovementMode(MOVE_None);
    P.SetActorLocation(View.Eye - FVector(0, 0, 75));
    if (AController* C = P.GetController()) C->SetControlRotation(Look);
    P.ResetLookInput();
    P.Camera->SetWorldLocationAndRotation(View.Eye, Look);
}

// The preview passes false so that the game stays open for a look around; the other two modes end
// the run.
void Done(bool bExit)
{
    GState.Finish();
    if (bExit) EndTestRun();
}
}  // namespace

void ATalmoPlayer::TickPaths52Test(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow RouteTest[] = {
        {"walk every route and write what each sample found", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             FString Path = InDir("routes.json"), Text, Error;
             if (FPaths::IsRelative(Path)) Path = FPaths::ProjectDir() + Path;
             TArray<WalkingPaths::FRoute> Routes;
             // A file that cannot be read or parsed leaves Error set and writes no samples. The
             // run still ends through Done, so a bad routes file does not leave it hanging.
             if (!FFileHelper::LoadFileToString(Text, Path)) Error = "cannot be read";
             else if (WalkingPaths::ParseRoutes(Text, Routes, &Error))
                 SaveJsonReport(WalkingPaths::WalkRoutes(P.GetWorld(), Routes, &P), InDir("paths_runtime.json"));
             if (!Error.IsEmpty()) std::fprintf(stderr, "walking paths: %s: %s\n", *Path, *Error);
             Done(true);
         }},
    };
    static const FRow Overview[] = {
        {"frame the view; after 4 s take its picture", 4.f, [](ATalmoPlayer& P) { Frame(P, Views[GView]); },
         [](ATalmoPlayer&) {
             // The picture is taken before GView goes up, so the file number matches the framed
             // view: view0.png to view5.png. Going back to row 0 gives each view its own 4 s.
             CaptureShot(InDir(*FString::Printf("view%d.png", GView)));
             if (++GView < static_cast<int32>(std::size(Views))) return GState.GoTo(0);
             Done(true);
         }},
    };
    static const FRow Preview[] = {
        {"stand at the yard viewpoint", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             P.SetActorLocation(FVector(11200, 5600, 95));
             if (AController* C = P.GetController()) C->SetControlRotation(FRotator(-5, -138, 0));
             P.ResetLookInput();
             Done(false);
         }},
    };
    const bool bShots = HasSwitch("TalmoPaths52Shots"), bTest = HasSwitch("TalmoPaths52Test"), bPreview = HasSwitch("TalmoPaths52Preview");
    if (!bShots && !bTest && !bPreview) return;
    // Three switches can start this test, so the state is made active by hand here instead of
    // through a call to Run with one switch name.
    if (!GState.bSwitchesRead) GState.bSwitchesRead = GState.bActive = true;
    // Advance stands first so that it is called on every frame, including those of the first 3 s
    // that the second condition holds back.
    if (!GState.Advance(DeltaSeconds) || GetWorld()->GetTimeSeconds() < 3.0) return;
    if (bShots) RunSteps(GState, Overview, *this);
    else if (bTest) RunSteps(GState, RouteTest, *this);
    else RunSteps(GState, Preview, *this);
}

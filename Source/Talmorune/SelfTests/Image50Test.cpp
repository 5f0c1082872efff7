// The image quality captures: two outdoor scenes, eight pictures each, under the rendering settings the command
// line selects, and a record of the settings that were in force.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Platform/Paths.h"
#include "Engine/Render/RenderSettings.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/SelfTests/ImageCaptures.h"

#include <cstdio>

using namespace SelfTest;

namespace
{
constexpr int32 ShotsPerScene = 8;

FSelfTestState GState;
FString GDir;
// GScene indexes Scenes. GShot is the next picture due, 0 to 7, and reaches 8 when the scene is
// complete; the row between the scenes resets it.
int32 GScene = 0, GShot = 0;
float GSceneTime = 0.f;   // s since the scene began

struct FScene
{
    // Ground positions only; FilmScene supplies the heights.
    FVector2D Camera, LooksToward;
};
constexpr FScene Scenes[] = {{FVector2D(10500, 11000), FVector2D(0, 0)}, {FVector2D(7000, 13000), FVector2D(-2500, 17900)}};

// One frame of a scene: the camera placed (gliding when asked), then the scene's clock, then the picture due.
void FilmScene(ATalmoPlayer& P, float DeltaSeconds)
{
    const FScene& S = Scenes[GScene];
    FVector2D At = S.Camera;
    // The glide runs at 100 cm/s, as (60, 80) has length 100: at 3 s the camera is (180, 240) from
    // its start. The offset uses the scene time before this frame is added.
    if (HasSwitch("TalmoImage50Motion")) At = At + FVector2D(60, 80) * GSceneTime;
    // The direction is taken from the moved position, so a gliding camera keeps turning toward the
    // same ground point. The fixed rise of 480 tilts the view slightly up, about 1.8 degrees at
    // the start of scene 0, where the point is some 15200 cm away.
    const FRotator View = FVector(S.LooksToward.X - At.X, S.LooksToward.Y - At.Y, 480).Rotation();
    P.SetActorLocation(FVector(At.X, At.Y, 95));
    if (AController* C = P.GetController()) C->SetControlRotation(View);
    P.ResetLookInput();
    // The camera is placed after the pawn and in world coordinates, so moving the pawn does not
    // shift the final viewpoint.
    P.Camera->SetWorldLocationAndRotation(FVector(At.X, At.Y, 170), View);
    GSceneTime += DeltaSeconds;
    // At most one picture is requested per frame. After a long frame the overdue ones follow one
    // by one on the next frames, so none is skipped, only late.
    if (GShot < ShotsPerScene && GSceneTime >= 3.f + 0.3f * GShot)
        CaptureShot(FPaths::Combine(GDir, FString::Printf("scene%d_%02d.png", GScene, GShot++)));
}
}  // namespace

void ATalmoPlayer::TickImage50Test(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    // The rows are plain function pointers and cannot capture DeltaSeconds, so the frame time
    // reaches their Hold through this static.
    static float Delta = 0.f;
    static const FRow Steps[] = {
        {"movement off, the command line's console lines, then the mode", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             GDir = ReadSwitchValue("TalmoImage50Dir=");
             P.GetCharacterMovement()->SetMovementMode(MOVE_None);
             // The mode comes after the console lines, so it wins where both set the same
             // variable.
             ImageCaptures::RunConsoleLines(ReadSwitchValue("TalmoImage50CVars="));
             ImageCaptures::ApplyMode(P.GetWorld(), ReadSwitchValue("TalmoImage50Mode="));
             for (const FString& Name : RenderSettings::NotHonoured())
                 std::fprintf(stderr, "image captures: %s is recorded but this renderer does not draw it\n", *Name);
         }},
        {"scene 0: pictures at 3.0, 3.3, ... 5.1 s", 60.f, [](ATalmoPlayer& P) { FilmScene(P, Delta); },
         [](ATalmoPlayer&) {
             // The scene has its own clock and picture count, which GoTo does not touch. Without
             // this reset scene 1 would start with its pictures already counted as taken.
             GScene = 1;
             GShot = 0;
             GSceneTime = 0.f;
         },
         [](ATalmoPlayer&) { return GShot == ShotsPerScene; }},
        {"scene 1: the same, then the settings in force", 60.f, [](ATalmoPlayer& P) { FilmScene(P, Delta); },
         [](ATalmoPlayer&) {
             SaveJsonReport(ImageCaptures::SettingsReport(), FPaths::Combine(GDir, "settings.json"));
             GState.Finish();
             EndTestRun();
         },
         [](ATalmoPlayer&) { return GShot == ShotsPerScene; }},
    };
    if (!GState.Run("TalmoImage50Test", DeltaSeconds)) return;
    // Holds back only the first row until the world has run for 3 s; later rows do not depend on
    // the world clock.
    if (GState.Step == 0 && GetWorld()->GetTimeSeconds() < 3.0) return;
    // Must be set before RunSteps, whose Hold functions read it in the same call.
    Delta = DeltaSeconds;
    RunSteps(GState, Steps, *this);
}

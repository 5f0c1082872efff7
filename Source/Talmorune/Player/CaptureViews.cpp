// Scene capture views: with NuvraCaptureDir= on the command line, six fixed views of the condominium are
// photographed into that folder, one PNG each, from a camera of their own.
#include "Talmorune/Player/Player.h"

#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Render/HUD.h"
#include "Engine/Render/Screenshot.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"

namespace
{
struct FCaptureView
{
    const char* Name;
    FVector Position;
    FVector Target;
    float FieldOfView;
};

// "Lago" and "Lago-em-movimento" share the viewpoint: the second shows the lake a view's wait later.
const FCaptureView Views[] = {
    {"Rua", FVector(-13000, 21000, 1180), FVector(-24750, 20750, 1250), 81.f},
    {"Fachada", FVector(-24450, 22400, 1250), FVector(-24375, 20100, 1350), 77.f},
    {"Lago", FVector(-32300, -20090, 1460), FVector(-28600, -22030, 930), 76.f},
    {"Lago-em-movimento", FVector(-32300, -20090, 1460), FVector(-28600, -22030, 930), 76.f},
    {"Piscina", FVector(-13850, -21830, 1210), FVector(-12500, -22450, 1020), 75.f},
    {"Aerea", FVector(-43300, 25600, 19500), FVector(-1200, 0, 850), 70.f},
};
constexpr int32 NumViews = 6;
constexpr double StartSeconds = 1.0;    // world time before the run begins
constexpr double SettleSeconds = 3.0;   // the scene settles this long after a view is placed

// The run is program-wide. It restarts whenever the command line changes, so the switch is read once per line.
struct FCaptureRun
{
    uint32 Generation = ~0u;
    FString CaptureDir;
    int32 CaptureView = 0;
    TWeakObjectPtr<ACameraActor> CaptureCamera;
    double CapturePlacedTime = -1;   // world s the current view was placed; negative: place it next
};

FCaptureRun& Run()
{
    static FCaptureRun R;
    return R;
}
}  // namespace

void ATalmoPlayer::TickNuvraCapture()
{
    FCaptureRun& R = Run();
    if (R.Generation != FCommandLine::GetGeneration())
    {
        R = FCaptureRun();
        R.Generation = FCommandLine::GetGeneration();
        FParse::Value(FCommandLine::Get(), "NuvraCaptureDir=", R.CaptureDir);
    }
    if (R.CaptureDir.IsEmpty() || R.CaptureView >= NumViews) return;
    APlayerController* PC = Cast<APlayerController>(GetController());
    UWorld* World = GetWorld();
    if (!PC || World->GetTimeSeconds() < StartSeconds) return;

    ACameraActor* CameraActor = R.CaptureCamera.Get();
    if (!IsValid(CameraActor))
    {
        CameraActor = World->SpawnActor<ACameraActor>(ACameraActor::StaticClass());
        if (!CameraActor) return;
        R.CaptureCamera = CameraActor;
        // A new camera stands at its spawn point: the current view is placed on it again and waits anew,
        // so its image is never taken from the wrong place.
        R.CapturePlacedTime = -1;
        PC->SetViewTargetWithBlend(CameraActor, 0.f);
        if (AHUD* HUD = PC->GetHUD<AHUD>()) HUD->bShowHUD = false;
    }

    const FCaptureView& View = Views[R.CaptureView];
    const double Now = World->GetTimeSeconds();
    if (R.CapturePlacedTime < 0)
    {
        FRotator Look = (View.Target - View.Position).Rotation();
        Look.Roll = 0;
        CameraActor->SetActorLocationAndRotation(View.Position, Look);
        CameraActor->GetCameraComponent()->SetFieldOfView(View.FieldOfView);
        R.CapturePlacedTime = Now;
        return;
    }
    if (Now - R.CapturePlacedTime > SettleSeconds)
    {
        FString Path = R.CaptureDir;
        if (!Path.EndsWith("/") && !Path.EndsWith("\\")) Path += "/";
        Path += View.Name;
        Path += ".png";
        FScreenshotRequest::RequestScreenshot(Path, false, false);
        ++R.CaptureView;
        R.CapturePlacedTime = -1;
    }
}

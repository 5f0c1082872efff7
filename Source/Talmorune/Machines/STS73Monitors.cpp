// ATalmoSTS73: the cab's two monitors. The live overview of the spreader and the top view of its corners are
// rendered into textures at about 12 Hz while a driver is in the cab.
#include "Talmorune/Machines/STS73.h"

#include "Talmorune/Vehicles/Truck.h"

#include "Engine/Content/Asset.h"
#include "Engine/Content/Material.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/World/StaticMeshComponent.h"

namespace
{
const FName FeedParameter("STSFeed");
constexpr float CaptureInterval = 0.0833f;   // s between captures, about 12 Hz

UTextureRenderTarget2D* MakeFeed(UObject* Owner)
{
    UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>(Owner);
    Target->RenderTargetFormat = RTF_RGBA8_SRGB;
    Target->ClearColor = FLinearColor(0.006f, 0.012f, 0.02f, 1);
    Target->InitCustomFormat(768, 512, RTF_RGBA8_SRGB, false);
    Target->TargetGamma = 2.2f;
    return Target;
}
}  // namespace

void ATalmoSTS73::CreateMonitorFeeds()
{
    // Neither feed is made without a renderer. UpdateLiveCameras tests both feed pointers before
    // it captures anything.
    if (FParse::Param(FCommandLine::Get(), "nullrhi")) return;
    UMaterialInterface* Monitor = LoadObject<UMaterialInterface>(nullptr, FString("/Game/Talmorune/Evolution/STS73/M_STSMonitor73"));
    // The texture is bound to the capture before the material and screen are checked, so a missing
    // monitor material still leaves a feed that can be captured. Screen 0 is set up before screen
    // 1, and whatever skips 0 also skips 1, so ScreenMats[i] belongs to Screens[i], as the loop in
    // UpdateLiveCameras expects.
    const auto Feed = [&](USceneCaptureComponent2D* Capture, UTextureRenderTarget2D*& Target, int32 Screen) {
        Target = MakeFeed(this);
        Capture->TextureTarget = Target;
        if (!Monitor || Screen >= Screens.Num()) return;
        UMaterialInstanceDynamic* Mat = UMaterialInstanceDynamic::Create(Monitor, this);
        Mat->SetTextureParameterValue(FeedParameter, Target);
        Screens[Screen]->SetMaterial(0, Mat);
        ScreenMats.Add(Mat);
    };
    Feed(Camera, CameraFeed, 0);
    Feed(AlignmentCamera75, StatusFeed, 1);
}

void ATalmoSTS73::UpdateLiveCameras(float DeltaSeconds)
{
    if (!Driver || !CameraFeed || !StatusFeed) return;
    CaptureTimer += DeltaSeconds;
    if (CaptureTimer >= CaptureInterval)
    {
        // Reset to zero instead of reduced by the interval, so a 0.5 s hitch gives one capture and
        // no burst to catch up. At a steady 60 fps the fifth frame passes 0.0833 s.
        CaptureTimer = 0.f;
        const FVector Crane = GetActorLocation();
        const FVector HeadLocation = Head->GetComponentLocation();
        // The default view looks at the head. Mode 2 also ends up here when the selected truck
        // index is out of range or its entry is null.
        FVector From = Crane + FVector(1400, 2300, 3900), To = HeadLocation;
        if (CameraMode == 1)
            From = Crane + FVector(-2000, -2200, 3600);
        else if (CameraMode == 2 && SelectedTruck >= 0 && SelectedTruck < Flatbeds.Num() && Flatbeds[SelectedTruck])
        {
            To = Flatbeds[SelectedTruck]->GetActorTransform().TransformPosition(FVector(-1095, 0, 144));
            // To follows the truck's own frame, but this offset runs along world axes, so the
            // viewing direction stays the same however the truck is parked.
            From = To + FVector(1300, 1600, 2000);
        }
        FRotator Look = (To - From).Rotation();
        Look.Roll = 0;
        Camera->ProjectionType = ECameraProjectionMode::Perspective;
        Camera->FOVAngle = 65.f;
        Camera->SetWorldLocationAndRotation(From, Look);
        // Clearing first keeps the hidden list from growing with each capture.
        Camera->ClearHiddenComponents();
        Camera->HideComponent(Ropes);
        Camera->CaptureScene();
        ++CameraCaptureCount;

        AlignmentCamera75->SetWorldLocationAndRotation(HeadLocation + FVector(0, 0, 125), FRotator(-90, -90, 0));
        AlignmentCamera75->ProjectionType = ECameraProjectionMode::Orthographic;
        // Orthographic, so the scale does not change with depth: 840 cm over 768 pixels is about
        // 1.1 cm per pixel.
        AlignmentCamera75->OrthoWidth = 840.f;
        AlignmentCamera75->ClearHiddenComponents();
        AlignmentCamera75->HideComponent(Ropes);
        AlignmentCamera75->HideComponent(Trolley);
        AlignmentCamera75->CaptureScene();
        ++AlignmentCaptureCount;
    }
    for (int32 i = 0; i < ScreenMats.Num() && i < Screens.Num(); ++i)
    {
        ScreenMats[i]->SetTextureParameterValue(FeedParameter, i == 0 ? CameraFeed : StatusFeed);
        Screens[i]->SetMaterial(0, ScreenMats[i]);
    }
}

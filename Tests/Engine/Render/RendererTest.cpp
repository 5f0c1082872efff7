// The renderer headless: screenshots of a small world, scene captures into render targets, visibility flags,
// materials, post-process, instancing; and the request rules under -nullrhi.
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/ConsoleVariables.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/PngWriter.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/Render/Screenshot.h"
#include "Engine/Render/TextRender.h"
#include "Engine/Render/Texture.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/GameFramework.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace
{
// Sample points in the tests are derived from these two sizes; the middle of the frame is pixel
// (160, 90).
constexpr int32 ShotW = 320;
constexpr int32 ShotH = 180;

std::filesystem::path TestDir()
{
    // The process id in the name keeps test processes that run side by side from deleting each
    // other's files when TearDown removes the folder.
    return std::filesystem::temp_directory_path() / ("talmo_render_" + std::to_string(getpid()));
}

UMaterial* MakeMaterial(const FLinearColor& Color)
{
    UMaterial* M = NewObject<UMaterial>();
    M->BaseColor = Color;
    return M;
}

// Which channel clearly dominates a pixel: 0 red, 1 green, 2 blue, -1 none.
int32 Dominant(const FColor& C)
{
    // A channel has to exceed 60 and be more than twice each of the others. (200, 40, 30) gives 0
    // for red, while a grey such as (120, 110, 100) gives -1. The floor of 60 keeps nearly black
    // pixels from counting as coloured.
    const int32 V[3] = {C.R, C.G, C.B};
    for (int32 i = 0; i < 3; ++i)
        if (V[i] > 60 && V[i] > 2 * V[(i + 1) % 3] && V[i] > 2 * V[(i + 2) % 3]) return i;
    return -1;
}

// A ground slab, a red cube at the origin (100 cm, resting on the ground) and a pawn with a camera 300 cm
// in front of the cube looking at it along +X.
class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FString Error;
        // Runs for each test, before the world is made. On a skip World stays null, which TearDown
        // has to allow for.
        if (!FRenderer::Get().StartUp(true, Error)) GTEST_SKIP() << "no OpenGL context here: " << *Error;
        World = UWorld::CreateWorld();
        // The basic cube is 100 cm wide, so this is a slab 40 m by 40 m and 10 cm thick. Centred
        // at z -5, its top lies at z 0, where the cube rests.
        Ground = SpawnMesh("Cube", FVector(0, 0, -5), FVector(40, 40, 0.1), FLinearColor(0.5f, 0.5f, 0.5f));
        Cube = SpawnMesh("Cube", FVector(0, 0, 50), FVector(1, 1, 1), FLinearColor(0.9f, 0.05f, 0.05f));
        Viewer = World->SpawnActor<APawn>(FVector(-300, 0, 50));
        Camera = NewObject<UCameraComponent>(Viewer, nullptr, FName("Camera"));
        Viewer->SetRootComponent(Camera);
        Camera->RegisterComponent();
        // The camera becomes the root only after the pawn was spawned, so it is given the location
        // itself and does not rely on the one passed to SpawnActor.
        Camera->SetWorldLocation(FVector(-300, 0, 50));
        Controller = World->SpawnActor<APlayerController>(FVector());
        World->SetFirstPlayerController(Controller);
        Controller->Possess(Viewer);
        // The player's view goes through this view target, so it has to be the pawn that carries
        // the camera.
        if (Controller->PlayerCameraManager) Controller->PlayerCameraManager->SetViewTarget(Viewer);
    }

    void TearDown() override
    {
        if (World) UWorld::DestroyWorld(World);
        // With an error code remove_all reports problems through it and does not throw, so a test
        // that wrote no files passes through here quietly.
        std::error_code Ec;
        std::filesystem::remove_all(TestDir(), Ec);
    }

    AStaticMeshActor* SpawnMesh(const char* Shape, const FVector& Location, const FVector& Scale, const FLinearColor& Color)
    {
        AStaticMeshActor* A = World->SpawnActor<AStaticMeshActor>(Location);
        A->GetStaticMeshComponent()->SetStaticMesh(GetBasicShapeMesh(Shape));
        // Each mesh gets a material of its own, so changing one object's look leaves the others as
        // they were.
        A->GetStaticMeshComponent()->SetMaterial(0, MakeMaterial(Color));
        A->SetActorScale3D(Scale);
        return A;
    }

    // Renders the player's frame and reads it back.
    TArray<FColor> RenderPlayerFrame()
    {
        // The tests do not tick the world, so the camera manager is updated by hand. It has to
        // happen before RenderFrame, or a camera moved or changed by the test would be drawn from
        // its old state.
        if (Controller->PlayerCameraManager) Controller->PlayerCameraManager->UpdateCamera(0.f);
        FRenderer::Get().RenderFrame(World, ShotW, ShotH);
        TArray<FColor> Pixels;
        int32 W = 0, H = 0;
        // EXPECT is used here because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(FRenderer::Get().ReadFramePixels(Pixels, W, H));
        EXPECT_EQ(W, ShotW);
        EXPECT_EQ(H, ShotH);
        return Pixels;
    }

    // Pixels are stored row by row with the top row first. For a picture of another width, W must
    // be passed, or the index lands in the wrong row.
    static const FColor& At(const TArray<FColor>& P, int32 X, int32 Y, int32 W = ShotW) { return P[size_t(Y) * W + X]; }

    UWorld* World = nullptr;
    AStaticMeshActor* Ground = nullptr;
    AStaticMeshActor* Cube = nullptr;
    APawn* Viewer = nullptr;
    UCameraComponent* Camera = nullptr;
    APlayerController* Controller = nullptr;
};

TEST_F(RendererTest, ScreenshotIsWrittenAtTheExactPathWithTheCubeInTheMiddle)
{
    const std::filesystem::path Path = TestDir() / "new" / "folder" / "shot.png";
    // This only records the request; the file is written while the next frame is rendered, which
    // is why the flag is checked on both sides of that call.
    FScreenshotRequest::RequestScreenshot(Path.string().c_str(), false);
    EXPECT_TRUE(FScreenshotRequest::IsScreenshotRequested());
    RenderPlayerFrame();
    EXPECT_FALSE(FScreenshotRequest::IsScreenshotRequested());
    EXPECT_TRUE(FScreenshotRequest::WasLastWritten());
    ASSERT_TRUE(std::filesystem::exists(Path));
    // No partly written file may be left behind beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(Path.string() + ".part"));

    FString Error;
    UTexture2D* Image = Cast<UTexture2D>(LoadTextureFile("/Game/Shot", Path.string().c_str(), Error));
    ASSERT_NE(Image, nullptr) << *Error;
    ASSERT_EQ(Image->SizeX, ShotW);
    ASSERT_EQ(Image->SizeY, ShotH);
    const auto Pixel = [&](int32 X, int32 Y) {
        // Four bytes a pixel: the middle pixel (160, 90) starts at (90 x 320 + 160) x 4 = 115840.
        const uint8* P = &Image->Pixels[(size_t(Y) * ShotW + X) * 4];
        return FColor(P[0], P[1], P[2], P[3]);
    };
    // The cube fills the middle; the sky is above it and bluer than it is red; the ground is below.
    EXPECT_EQ(Dominant(Pixel(ShotW / 2, ShotH / 2)), 0);
    const FColor Sky = Pixel(ShotW / 2, 2);
    EXPECT_GT(Sky.B, Sky.R);
    const FColor Floor = Pixel(ShotW / 2, ShotH - 2);
    // The ground is grey, so no channel may dominate; the sum below makes sure it is not simply
    // black.
    EXPECT_EQ(Dominant(Floor), -1);
    EXPECT_GT(Floor.R + Floor.G + Floor.B, 60);
}

TEST_F(RendererTest, ScreenshotWithoutUIIsTakenOnceAndTheNextFrameWritesNothing)
{
    const std::filesystem::path Path = TestDir() / "once.png";
    FScreenshotRequest::RequestScreenshot(Path.string().c_str(), false);
    RenderPlayerFrame();
    ASSERT_TRUE(std::filesystem::exists(Path));
    // The first file is deleted, so a second write by the next frame would show as the file being
    // back.
    std::filesystem::remove(Path);
    RenderPlayerFrame();
    EXPECT_FALSE(std::filesystem::exists(Path));
}

// Faces are drawn from their outer side only: the basic plane faces +Z.
TEST_F(RendererTest, PlaneIsSeenFromItsFrontOnly)
{
    // The plane lies level with the top of the ground slab, and the cube stands on the same spot.
    // Either would cover it, so both are hidden.
    Cube->SetActorHiddenInGame(true);
    Ground->SetActorHiddenInGame(true);
    AStaticMeshActor* Plane = SpawnMesh("Plane", FVector(0, 0, 0), FVector(10, 10, 1), FLinearColor(0.05f, 0.9f, 0.05f));
    struct FCase
    {
        double CameraZ, Pitch;
        bool bSeen;
    } Cases[] = {{300, -90, true}, {-300, 90, false}};
    for (const FCase& C : Cases)
    {
        // The first camera looks down from z 300 at the plane's upper side. The second looks up
        // from z -300 at its back, where nothing green may appear.
        Camera->SetWorldLocationAndRotation(FVector(0, 0, C.CameraZ), FRotator(C.Pitch, 0, 0));
        const TArray<FColor> P = RenderPlayerFrame();
        EXPECT_EQ(Dominant(At(P, ShotW / 2, ShotH / 2)) == 1, C.bSeen) << "camera at z " << C.CameraZ;
    }
    Plane->Destroy();
}

// The capture is attached to the camera without an offset, so both views look at the same cube. A
// difference between the two pictures can then come only from the flags.
TEST_F(RendererTest, VisibilityFlagsDecideMainViewAndCapture)
{
    UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
    Target->InitAutoFormat(64, 64);
    USceneCaptureComponent2D* Capture = NewObject<USceneCaptureComponent2D>(Viewer, nullptr, FName("Capture"));
    Capture->AttachToComponent(Camera, FAttachmentTransformRules::SnapToTargetNotIncludingScale);
    Capture->RegisterComponent();
    Capture->TextureTarget = Target;
    UStaticMeshComponent* C = Cube->GetStaticMeshComponent();

    // The owner flags work on the main view as seen by the viewing pawn, while a capture counts as
    // a view without an owner. An owner-only cube is therefore missing from the capture even when
    // the viewer owns it, and an owner-no-see cube is present there in the same case.
    struct FCase
    {
        const char* Name;
        TFunction<void()> Apply;
        bool bMain, bCaptured;
    } Cases[] = {
        {"plain", [] {}, true, true},
        {"hidden in game", [C] { C->SetHiddenInGame(true); }, false, false},
        {"invisible", [C] { C->SetVisibility(false); }, false, false},
        {"capture only", [C] { C->SetVisibleInSceneCaptureOnly(true); }, false, true},
        {"hidden in capture", [C] { C->SetHiddenInSceneCapture(true); }, true, false},
        {"hidden by the capture's list", [C, Capture] { Capture->HideComponent(C); }, true, false},
        {"owner only, other owner", [C] { C->SetOnlyOwnerSee(true); }, false, false},
        {"owner only, viewer owns", [this, C] { C->SetOnlyOwnerSee(true); Cube->SetOwner(Viewer); }, true, false},
        {"owner no see, viewer owns", [this, C] { C->SetOwnerNoSee(true); Cube->SetOwner(Viewer); }, false, true},
    };
    for (const FCase& Case : Cases)
    {
        // The rows share one cube, so each flag, the owner and the capture's own hidden list are
        // put back before a row makes its change.
        C->SetHiddenInGame(false);
        C->SetVisibility(true);
        C->SetVisibleInSceneCaptureOnly(false);
        C->SetHiddenInSceneCapture(false);
        C->SetOnlyOwnerSee(false);
        C->SetOwnerNoSee(false);
        Cube->SetOwner(nullptr);
        Capture->ClearHiddenComponents();
        Case.Apply();

        // The request comes before the frame, because the capture is drawn as part of rendering
        // that frame. Its picture can be read back only afterwards.
        Capture->CaptureScene();
        const TArray<FColor> Main = RenderPlayerFrame();
        TArray<FColor> Picture;
        ASSERT_TRUE(Target->ReadPixels(Picture));
        EXPECT_EQ(Dominant(At(Main, ShotW / 2, ShotH / 2)) == 0, Case.bMain) << Case.Name;
        // The target is 64 pixels wide, so its width is passed to At and its middle is (32, 32).
        EXPECT_EQ(Dominant(At(Picture, 32, 32, 64)) == 0, Case.bCaptured) << Case.Name;
    }
}

TEST_F(RendererTest, CaptureRequestsInOneFrameDrawOnceAndExportToPNG)
{
    UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
    // The clear colour is set before InitAutoFormat, so that the target holds it from the
    // beginning.
    Target->ClearColor = FLinearColor(0, 0, 1, 1);
    Target->InitAutoFormat(128, 96);
    USceneCaptureComponent2D* Capture = NewObject<USceneCaptureComponent2D>(Viewer, nullptr, FName("Capture"));
    Capture->AttachToComponent(Camera, FAttachmentTransformRules::SnapToTargetNotIncludingScale);
    Capture->RegisterComponent();
    Capture->TextureTarget = Target;

    // Before any capture the picture is the clear colour.
    TArray<FColor> Picture;
    ASSERT_TRUE(Target->ReadPixels(Picture));
    ASSERT_EQ(Picture.Num(), 128 * 96);
    EXPECT_EQ(Dominant(Picture[0]), 2);

    // Repeated requests before a frame collapse into one drawing. CaptureRequestCount counts the
    // calls, 1000 here, and CapturesRendered the drawings, 1. A capture can thus be asked for from
    // many places at no extra cost in drawing.
    for (int32 i = 0; i < 1000; ++i) Capture->CaptureScene();
    RenderPlayerFrame();
    EXPECT_EQ(Capture->CaptureRequestCount, 1000u);
    EXPECT_EQ(Capture->CapturesRendered, 1u);
    // The request was used up by the previous frame, so this one must leave the target alone.
    RenderPlayerFrame();
    EXPECT_EQ(Capture->CapturesRendered, 1u) << "no capture without a request";

    const std::filesystem::path Path = TestDir() / "captures" / "feed.png";
    ASSERT_TRUE(ExportRenderTargetToPNG(Target, Path.string().c_str()));
    FString Error;
    UTexture2D* Image = Cast<UTexture2D>(LoadTextureFile("/Game/Feed", Path.string().c_str(), Error));
    ASSERT_NE(Image, nullptr) << *Error;
    EXPECT_EQ(Image->SizeX, 128);
    EXPECT_EQ(Image->SizeY, 96);
    const uint8* Mid = &Image->Pixels[(size_t(48) * 128 + 64) * 4];
    EXPECT_EQ(Dominant(FColor(Mid[0], Mid[1], Mid[2])), 0);
    // The top row is the sky, not the ground: the stored picture is the right way up.
    const uint8* Top = &Image->Pixels[size_t(64) * 4];
    // Top points at column 64 of the first stored row. OpenGL delivers rows from the bottom up, so
    // without a flip the grey ground would be here instead of the bluish sky.
    EXPECT_GT(Top[2], Top[0]);
}

TEST_F(RendererTest, OrthographicCaptureLooksStraightDown)
{
    Cube->SetActorHiddenInGame(true);
    AStaticMeshActor* Marker = SpawnMesh("Sphere", FVector(0, 0, 20), FVector(0.3, 0.3, 0.3), FLinearColor(0.03f, 0.45f, 1.f));
    // The marker must show in the capture and be missing from the main view; both are checked from
    // the same spot straight above it.
    Marker->GetStaticMeshComponent()->SetVisibleInSceneCaptureOnly(true);
    UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
    Target->InitAutoFormat(64, 40);
    AActor* Holder = World->SpawnActor<AActor>(FVector());
    USceneCaptureComponent2D* Capture = NewObject<USceneCaptureComponent2D>(Holder, nullptr, FName("Top"));
    Holder->SetRootComponent(Capture);
    Capture->RegisterComponent();
    Capture->ProjectionType = ECameraProjectionMode::Orthographic;
    // The 300 cm are the width of the view. Over 64 pixels that is about 4.7 cm a pixel, and the
    // 40 rows cover 187.5 cm.
    Capture->OrthoWidth = 300.f;
    Capture->TextureTarget = Target;
    Capture->SetWorldLocationAndRotation(FVector(0, 0, 400), FRotator(-90, 0, 0));
    Capture->CaptureScene();
    TArray<FColor> Picture;
    ASSERT_TRUE(Target->ReadPixels(Picture));
    // Dominant would not do here: the marker's colour has a good share of green, so its blue need
    // not be twice that channel.
    const auto IsBlue = [](const FColor& C) { return C.B > 1.4 * C.R && C.B > 1.2 * C.G; };
    int32 Blue = 0;
    for (const FColor& C : Picture) Blue += IsBlue(C) ? 1 : 0;
    // The 30 cm ball covers about (30/300)^2 x pi/4 of the 300 x 187.5 cm picture: some 20 pixels of 2560.
    EXPECT_GT(Blue, 8);
    EXPECT_LT(Blue, 80);
    EXPECT_TRUE(IsBlue(At(Picture, 32, 20, 64)));
    // The main view never shows it.
    Camera->SetWorldLocationAndRotation(FVector(0, 0, 400), FRotator(-90, 0, 0));
    const TArray<FColor> Main = RenderPlayerFrame();
    // The camera now stands where the capture did, so the ball would fill the middle of this frame
    // if the main view drew it.
    EXPECT_FALSE(IsBlue(At(Main, ShotW / 2, ShotH / 2)));
}

TEST_F(RendererTest, DynamicMaterialParametersChangeTheDrawnColour)
{
    UStaticMeshComponent* C = Cube->GetStaticMeshComponent();
    // The call puts the new instance into the material slot. Asked again, it returns the same
    // instance, so parameters set earlier are not lost.
    UMaterialInstanceDynamic* Mid = C->CreateDynamicMaterialInstance(0);
    ASSERT_NE(Mid, nullptr);
    EXPECT_EQ(C->GetMaterial(0), Mid);
    EXPECT_EQ(C->CreateDynamicMaterialInstance(0), Mid) << "a slot holding an instance keeps it";
    EXPECT_EQ(RenderPlayerFrame().at(size_t(ShotH / 2) * ShotW + ShotW / 2).R > 100, true);

    // The base material has its colour in BaseColor; the instance's "Color" parameter takes its
    // place without touching the base material.
    Mid->SetVectorParameterValue(FName("Color"), FLinearColor(0.05f, 0.9f, 0.05f));
    EXPECT_EQ(Dominant(At(RenderPlayerFrame(), ShotW / 2, ShotH / 2)), 1);

    // A render target as texture parameter shows its picture (here: its blue clear colour).
    UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
    Target->ClearColor = FLinearColor(0, 0, 1, 1);
    Target->InitAutoFormat(16, 16);
    // The green "Color" value is still set at this point, so a blue result means the texture
    // parameter is really used.
    Mid->SetTextureParameterValue(FName("Feed"), Target);
    EXPECT_EQ(Dominant(At(RenderPlayerFrame(), ShotW / 2, ShotH / 2)), 2);
}

TEST_F(RendererTest, CameraTintAndVignetteColourTheView)
{
    // The tint multiplies the picture, so a zero in red and blue must give exactly 0 in both, even
    // in the sky, where blue is otherwise strong.
    Camera->PostProcess.ColorTint = FLinearColor(0, 1, 0, 1);
    const TArray<FColor> Tinted = RenderPlayerFrame();
    const FColor Sky = At(Tinted, ShotW / 2, 2);
    EXPECT_EQ(Sky.R, 0);
    EXPECT_EQ(Sky.B, 0);
    EXPECT_GT(Sky.G, 60);

    // Back to white, which changes nothing, so that only the vignette affects the next frame.
    Camera->PostProcess.ColorTint = FLinearColor::White;
    Camera->PostProcess.VignetteIntensity = 1.f;
    const TArray<FColor> Vignetted = RenderPlayerFrame();
    // Both samples are sky in the top row, but the corner is farther from the middle of the frame,
    // so it has to come out at less than half the brightness.
    const FColor Corner = At(Vignetted, 0, 0), Top = At(Vignetted, ShotW / 2, 0);
    EXPECT_LT(Corner.R + Corner.G + Corner.B, (Top.R + Top.G + Top.B) / 2);
}

TEST_F(RendererTest, InstancesAreDrawnWhereTheyArePlaced)
{
    Cube->SetActorHiddenInGame(true);
    AActor* Holder = World->SpawnActor<AActor>(FVector(0, 0, 50));
    auto* ISM = NewObject<UHierarchicalInstancedStaticMeshComponent>(Holder, nullptr, FName("Crates"));
    Holder->SetRootComponent(ISM);
    ISM->RegisterComponent();
    ISM->SetStaticMesh(GetBasicShapeMesh("Cube"));
    ISM->SetMaterial(0, MakeMaterial(FLinearColor(0.05f, 0.05f, 0.9f)));
    // Instance positions are relative to the component, which sits at the origin 50 cm up. At 300
    // cm, 120 cm to the side is 0.4 of the half-width, and 0.4 x 160 = 64 pixels, the same as
    // ShotW / 5.
    ISM->AddInstance(FTransform(FVector(0, -120, 0)));
    ISM->AddInstance(FTransform(FVector(0, 120, 0)));
    const TArray<FColor> P = RenderPlayerFrame();
    // 120 cm off the axis at 300 cm with a 90 degree view: a fifth of the half-width from the centre each way.
    EXPECT_EQ(Dominant(At(P, ShotW / 2 - ShotW / 5, ShotH / 2)), 2);
    EXPECT_EQ(Dominant(At(P, ShotW / 2 + ShotW / 5, ShotH / 2)), 2);
    // The two crates span 70 to 170 cm to either side, so the middle stays open. A crate here
    // would mean that the instance offsets were ignored.
    EXPECT_NE(Dominant(At(P, ShotW / 2, ShotH / 2)), 2);
    EXPECT_EQ(FRenderer::Get().GetLastStats().Instances >= 2, true);
}

TEST_F(RendererTest, TheSunCastsShadowsOfWhatCastsOne)
{
    // Straight down from 600 cm over the ground top: 90 degrees across, so the ground shows 600 cm each way
    // from the middle. Screen right is world +Y, screen up world +X.
    Camera->SetWorldLocationAndRotation(FVector(0, 0, 600), FRotator(-90, 0, 0));
    // Turns a point on the ground into a pixel: 160 pixels over 600 cm is about 0.27 a centimetre.
    // World X is subtracted because rows are counted downward while +X points up on the screen.
    const auto Brightness = [&](const TArray<FColor>& P, double X, double Y) {
        const double PxPerCm = (ShotW / 2.0) / 600.0;
        const FColor& C = At(P, int32(ShotW / 2 + Y * PxPerCm), int32(ShotH / 2 - X * PxPerCm));
        return C.R + C.G + C.B;
    };
    // The sun of a world without a map travels down at 50 degrees toward yaw 30: the cube's shadow lies on
    // that side of it, reaching 84 cm past its edge; the mirrored point is open ground.
    const FVector Away = FRotator(0, 30, 0).Vector() * 100.0;
    TArray<FColor> P = RenderPlayerFrame();
    const int32 Shaded = Brightness(P, Away.X, Away.Y), Lit = Brightness(P, -Away.X, -Away.Y);
    // The two points are compared with each other, so the check does not depend on the overall
    // brightness.
    EXPECT_LT(Shaded, Lit * 0.8) << "shadowed " << Shaded << ", lit " << Lit;

    Cube->GetStaticMeshComponent()->SetCastShadow(false);
    P = RenderPlayerFrame();
    // With the shadow off the two points must agree within 5 percent of the lit one, which shows
    // that the difference above was the shadow and not uneven lighting.
    EXPECT_NEAR(Brightness(P, Away.X, Away.Y), Brightness(P, -Away.X, -Away.Y), Lit * 0.05) << "a cube that casts none leaves the ground lit";
}

TEST_F(RendererTest, GlassLetsTheSceneBehindItThrough)
{
    // The cube's red without a pane serves as the reference for the comparison at the end.
    const int32 Clear = At(RenderPlayerFrame(), ShotW / 2, ShotH / 2).R;
    // A closed pane, 2 cm thick, two-sided, of the dark tint the vehicles' windows use.
    AStaticMeshActor* Pane = SpawnMesh("Cube", FVector(-150, 0, 50), FVector(0.02, 3, 3), FLinearColor(0.12f, 0.16f, 0.2f));
    UMaterial* Glass = MakeMaterial(FLinearColor(0.12f, 0.16f, 0.2f));
    Glass->Opacity = 0.35f;
    Glass->bTwoSided = true;
    // SpawnMesh has put an opaque material into slot 0; it is replaced by the one with the
    // opacity. The pane stands at x -150, between the camera at -300 and the cube's face at -50.
    Pane->GetStaticMeshComponent()->SetMaterial(0, Glass);
    const FColor Through = At(RenderPlayerFrame(), ShotW / 2, ShotH / 2);
    // The cube must still read as red, so the pane's bluish tint may not take over.
    EXPECT_EQ(Dominant(Through), 0);
    EXPECT_GT(Through.R, Clear * 0.6) << "seen straight on, glass keeps most of what is behind it";
}

TEST_F(RendererTest, TextReadsLeftToRightFacingItsViewerWithItsGlyphsOpen)
{
    // A red wall with a white "L" in front of it, turned to face the camera (text faces its +X).
    Cube->SetActorScale3D(FVector(1, 4, 4));
    // The wall's front face is at x -50, so the text stands 10 cm before it. A yaw of 180 turns
    // the text's +X toward the camera at x -300.
    AActor* Holder = World->SpawnActor<AActor>(FVector(-60, 0, 50), FRotator(0, 180, 0));
    auto* Label = NewObject<UTextRenderComponent>(Holder, nullptr, FName("Label"));
    Holder->SetRootComponent(Label);
    Label->RegisterComponent();
    // The label became the root after the spawn, so the place and rotation are given to it
    // directly.
    Label->SetWorldLocationAndRotation(FVector(-60, 0, 50), FRotator(0, 180, 0));
    Label->SetText("L");
    Label->SetWorldSize(150.f);
    Label->SetHorizontalAlignment(EHTA_Center);
    Label->SetVerticalAlignment(EVRTA_TextCenter);
    const TArray<FColor> P = RenderPlayerFrame();
    // The stem stands left of the middle and nothing stands right of it above the foot.
    const auto Ink = [&](int32 X0, int32 X1) {
        int32 N = 0;
        // Twenty rows just above the middle, which keeps the foot of the L out of the count.
        for (int32 Y = ShotH / 2 - 25; Y < ShotH / 2 - 5; ++Y)
            for (int32 X = X0; X < X1; ++X) N += Dominant(At(P, X, Y)) != 0;
        return N;
    };
    // Two strips of 8 columns, 143 to 150 and 169 to 176, at equal distances from the middle. Each
    // holds 8 x 20 = 160 pixels; the stem has to fill more than 40 of the left strip, and fewer
    // than 10 may be filled in the right one.
    const int32 Left = Ink(ShotW / 2 - 17, ShotW / 2 - 9), Right = Ink(ShotW / 2 + 9, ShotW / 2 + 17);
    EXPECT_GT(Left, 40) << "stem";
    EXPECT_LT(Right, 10) << "open space beside the stem (a mirrored or solid glyph fills it)";
}

// --- without a renderer ---

// The scene is drawn at the screen percentage and scaled to the frame: the frame keeps the window's size and
// the cube stays in the middle, but at a quarter of the resolution its edges spread over the scaled pixels.
TEST_F(RendererTest, ScreenPercentageDrawsTheSceneSmallerAndScalesItToTheFrame)
{
    IConsoleVariable* Percent = IConsoleManager::Get().FindConsoleVariable("r.ScreenPercentage");
    ASSERT_NE(Percent, nullptr);
    // A green wall 500 cm behind the cube, wide enough to fill the view, so the middle row holds
    // only red, green and the blend where they meet.
    SpawnMesh("Cube", FVector(500, 0, 50), FVector(0.1, 40, 40), FLinearColor(0.05f, 0.8f, 0.05f));
    // Pixels of the middle row that are neither the cube's red nor the wall's green: the edges' blend.
    const auto Blended = [](const TArray<FColor>& P) {
        // A blended pixel has no dominant channel, so Dominant returns -1 for it.
        int32 Count = 0;
        for (int32 X = 0; X < ShotW; ++X)
            if (Dominant(At(P, X, ShotH / 2)) < 0) ++Count;
        return Count;
    };
    const TArray<FColor> Full = RenderPlayerFrame();
    // At 25 percent the scene is drawn at 80 x 45 and each of its pixels is spread over about four
    // of the frame.
    Percent->Set(25.f);
    const TArray<FColor> Quarter = RenderPlayerFrame();
    // The variable belongs to the whole process. It goes back to 100 before the checks, so a
    // failing one cannot leave later tests at a quarter of the resolution.
    Percent->Set(100.f);
    EXPECT_EQ(Dominant(At(Quarter, ShotW / 2, ShotH / 2)), 0);
    EXPECT_EQ(Dominant(At(Quarter, 4, ShotH / 2)), 1);
    EXPECT_LE(Blended(Full), 2);
    // At least four more blended pixels in the row than at full size, over the cube's two edges.
    EXPECT_GE(Blended(Quarter), Blended(Full) + 4);
    // Back at 100 the frame is drawn directly again, as sharp as before.
    EXPECT_EQ(Blended(RenderPlayerFrame()), Blended(Full));
}

// Needs no renderer, so it stands outside the fixture and makes and destroys a world of its own.
TEST(InstancedStaticMesh, InstanceTransformsInComponentAndWorldSpace)
{
    UWorld* World = UWorld::CreateWorld();
    AActor* Holder = World->SpawnActor<AActor>(FVector(100, 0, 0), FRotator(0, 90, 0));
    auto* ISM = NewObject<UInstancedStaticMeshComponent>(Holder, nullptr, FName("Drops"));
    Holder->SetRootComponent(ISM);
    ISM->RegisterComponent();
    // The component is at (100, 0, 0) with a yaw of 90, which turns its +X into world +Y.
    // Component-space (10, 0, 0) is therefore world (100, 10, 0), and world (100, 50, 0) is
    // component-space (50, 0, 0).
    ISM->SetWorldLocationAndRotation(FVector(100, 0, 0), FRotator(0, 90, 0));

    EXPECT_EQ(ISM->AddInstance(FTransform(FVector(10, 0, 0))), 0);
    // The last argument says that the transform is in world space; it is converted to component
    // space. The return value is the index of the new instance.
    EXPECT_EQ(ISM->AddInstance(FTransform(FVector(100, 50, 0)), true), 1);
    FTransform T;
    ASSERT_TRUE(ISM->GetInstanceTransform(0, T, true));
    EXPECT_TRUE(T.GetLocation().Equals(FVector(100, 10, 0), 1e-6)) << *T.GetLocation().ToString();
    ASSERT_TRUE(ISM->GetInstanceTransform(1, T, false));
    EXPECT_TRUE(T.GetLocation().Equals(FVector(50, 0, 0), 1e-6)) << *T.GetLocation().ToString();

    EXPECT_TRUE(ISM->UpdateInstanceTransform(0, FTransform(FVector(0, 0, 30)), true));
    ASSERT_TRUE(ISM->GetInstanceTransform(0, T, true));
    EXPECT_TRUE(T.GetLocation().Equals(FVector(0, 0, 30), 1e-6));
    // Indexes out of range, negative ones included, are answered with false and change nothing.
    EXPECT_FALSE(ISM->UpdateInstanceTransform(5, FTransform()));
    EXPECT_FALSE(ISM->GetInstanceTransform(-1, T));
    // Instance 1 now becomes instance 0, so an index kept by a caller no longer means the same
    // instance after a removal.
    EXPECT_TRUE(ISM->RemoveInstance(0));
    EXPECT_FALSE(ISM->RemoveInstance(3));
    ASSERT_EQ(ISM->GetInstanceCount(), 1);
    ASSERT_TRUE(ISM->GetInstanceTransform(0, T, false));
    EXPECT_TRUE(T.GetLocation().Equals(FVector(50, 0, 0), 1e-6)) << "later instances move down one index";
    ISM->ClearInstances();
    EXPECT_EQ(ISM->GetInstanceCount(), 0);
    UWorld::DestroyWorld(World);
}

TEST(Screenshot, UnderNullRHIARequestIsDroppedAndRecordedAsNotWritten)
{
    // The command line belongs to the whole process. It is copied here and put back before the
    // last check, so later tests do not run under -nullrhi.
    const FString Saved = FCommandLine::Get();
    FCommandLine::Set("Test -nullrhi");
    const std::filesystem::path Path = TestDir() / "null" / "shot.png";
    FScreenshotRequest::RequestScreenshot(Path.string().c_str(), false);
    // The request is dropped at once, without waiting for a frame. Nothing stays pending, and a
    // caller that waits for the flag to clear does not hang.
    EXPECT_FALSE(FScreenshotRequest::IsScreenshotRequested());
    EXPECT_FALSE(FScreenshotRequest::WasLastWritten());
    FCommandLine::Set(Saved);
    // Not even the folder may be made for a request that was dropped.
    EXPECT_FALSE(std::filesystem::exists(Path.parent_path()));
}

TEST(PngWriter, RefusesBadSizesAndNamesTheFile)
{
    FString Error;
    const TArray<FColor> Four(4, FColor::Red);
    // A zero width is refused before the pixel count matters, and the message has to name the
    // file.
    EXPECT_FALSE(SavePNGFile("/tmp/x.png", 0, 4, Four, Error));
    EXPECT_NE(Error.Find("/tmp/x.png"), INDEX_NONE);
    EXPECT_FALSE(SavePNGFile("/tmp/x.png", 4, 4, Four, Error)) << "16 pixels needed, 4 given";
    // Four pixels do match 2 x 2, so this failure can come only from the path: no folder can be
    // created under /proc.
    EXPECT_FALSE(SavePNGFile("/proc/no/such/x.png", 2, 2, Four, Error));
    EXPECT_NE(Error.Find("/proc/no/such/x.png"), INDEX_NONE);
}
}  // namespace

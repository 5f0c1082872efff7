// FRenderer: draws the world with OpenGL into an offscreen frame buffer each frame (sky, lit meshes, fog,
// post-process tint and vignette, camera fade), then the HUD, screenshots, and the window's copy.
//
// Materials are read as: base colour and base texture, emissive, opacity, unlit and two-sided from the
// material's surface; a vector parameter named with "Color" (not "Emissive") replaces the base colour, one named
// with "Emissive" or "Glow" the emissive colour, the scalar "Opacity" the opacity, and a texture parameter
// (render targets included) is shown self-lit, as a screen shows its picture.
#pragma once

#include "Engine/World/CameraComponent.h"

class UWorld;
class APawn;
class UTexture;
class USceneCaptureComponent2D;
class UTextureRenderTarget2D;

// What one picture is drawn from.
struct FRenderView
{
    FVector Location;
    FRotator Rotation;
    float FOV = 90.f;                  // horizontal, degrees
    bool bOrthographic = false;
    float OrthoWidth = 512.f;          // cm
    const AActor* ViewActor = nullptr; // owner-only and owner-no-see primitives are judged against it
    const USceneCaptureComponent2D* Capture = nullptr;  // set for capture pictures
    FViewPostProcess PostProcess;
    FLinearColor FadeColor = FLinearColor::Black;
    float FadeAmount = 0.f;
};

struct FRenderStats
{
    int32 DrawCalls = 0;
    int32 Instances = 0;
    int64 Triangles = 0;
    int32 Captures = 0;
};

class FRenderer
{
public:
    static FRenderer& Get();

    // Opens the platform window (offscreen when asked, or when there is no display) and creates the drawing
    // state on its context. True when already running. False with OutError when no context can be had.
    bool StartUp(bool bOffscreen, FString& OutError);
    void ShutDown();
    bool IsRunning() const;

    // One frame of World at Width x Height: pending captures, the player's view, HUD, screenshots, the window.
    void RenderFrame(UWorld* World, int32 Width, int32 Height);
    // The player's view of World: the first player controller's camera manager, else its pawn's first camera,
    // else a view from the origin along +X.
    static FRenderView GetPlayerView(const UWorld* World);
    // Draws World from View into the frame buffer at Width x Height (no HUD, no screenshot).
    void RenderView(UWorld* World, const FRenderView& View, int32 Width, int32 Height);

    // Draws every pending (or every-frame) capture of World's registered captures once.
    void FlushSceneCaptures(UWorld* World, bool bIncludeEveryFrame);
    // Draws one capture into its target now; false without a renderer or a target.
    bool RenderCapture(USceneCaptureComponent2D* Capture);
    // Creates or resizes the target's texture (cleared when asked or new).
    bool PrepareRenderTarget(UTextureRenderTarget2D* Target, bool bClear);
    bool ReadRenderTarget(UTextureRenderTarget2D* Target, TArray<FColor>& OutPixels);
    void ReleaseRenderTarget(UTextureRenderTarget2D* Target);

    // The last frame buffer picture as 8-bit colours, top row first.
    bool ReadFramePixels(TArray<FColor>& OutPixels, int32& OutWidth, int32& OutHeight);
    // The frame buffer the scene is drawn into (the HUD draws into it too); 0 when not running.
    uint32 GetFrameFramebufferId() const;
    const FRenderStats& GetLastStats() const;
    // Waits until every drawing command issued so far has finished (for timing).
    void WaitForGPU();

private:
    FRenderer() = default;
};

class UPointLightComponent;

// Lights and captures announce themselves on registration so the renderer need not walk every actor.
void RegisterRenderLight(UPointLightComponent* Light, bool bAdd);
void RegisterSceneCapture(USceneCaptureComponent2D* Capture, bool bAdd);

// The GL texture of any texture (uploaded from a UTexture2D's pixels when they changed); 0 when not running.
uint32 GetTextureGLId(UTexture* Texture);

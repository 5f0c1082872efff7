// Scene captures: USceneCaptureComponent2D renders the world from its own view into a UTextureRenderTarget2D
// on request; render targets are textures for materials and the HUD, readable back and exportable as PNG.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/Render/Texture.h"
#include "Engine/World/PrimitiveComponent.h"

enum ETextureRenderTargetFormat : uint8 { RTF_R8, RTF_RG8, RTF_RGBA8, RTF_RGBA8_SRGB, RTF_RGBA16f, RTF_RGBA32f };

class UTextureRenderTarget2D : public UTexture
{
    TALMO_CLASS(UTextureRenderTarget2D, UTexture)

    ~UTextureRenderTarget2D() override;
    int32 GetSurfaceWidth() const override { return SizeX; }
    int32 GetSurfaceHeight() const override { return SizeY; }

    int32 SizeX = 0;  // pixels
    int32 SizeY = 0;
    FLinearColor ClearColor{0, 1, 0, 1};
    float TargetGamma = 2.2f;   // the picture is stored gamma-encoded; only 2.2 is drawn
    ETextureRenderTargetFormat RenderTargetFormat = RTF_RGBA8_SRGB;
    bool bAutoGenerateMips = false;

    // Sets the size (8-bit RGBA); the picture becomes ClearColor.
    void InitAutoFormat(int32 InSizeX, int32 InSizeY);
    void InitCustomFormat(int32 InSizeX, int32 InSizeY, ETextureRenderTargetFormat Format, bool bForceLinearGamma);
    // Applies a changed size or clear colour now; with bClearRenderTarget the picture becomes ClearColor.
    void UpdateResourceImmediate(bool bClearRenderTarget = true);
    void UpdateResource() { UpdateResourceImmediate(true); }
    // Renders any capture still pending into this target, then reads it as 8-bit colours, top row first.
    // False (and OutPixels empty) without a renderer or a size.
    bool ReadPixels(TArray<FColor>& OutPixels);

    // --- render state, kept by the renderer ---
    uint32 GLTexture = 0;
    uint32 GLFramebuffer = 0;
    uint32 GLDepth = 0;
    int32 AllocatedX = 0, AllocatedY = 0;
    bool bNeedsClear = true;
    uint64 CaptureCount = 0;   // renders into this target since start
};

TALMO_REFLECT(UTextureRenderTarget2D)
{
    TALMO_PROPERTY(SizeX, CPF_EditAnywhere);
    TALMO_PROPERTY(SizeY, CPF_EditAnywhere);
    TALMO_PROPERTY(ClearColor, CPF_EditAnywhere);
    TALMO_PROPERTY(TargetGamma, CPF_EditAnywhere);
}

namespace ECameraProjectionMode
{
enum Type : uint8 { Perspective, Orthographic };
}

enum ESceneCaptureSource : uint8 { SCS_SceneColorHDR, SCS_FinalColorLDR, SCS_FinalToneCurveHDR, SCS_SceneDepth };
enum class ESceneCapturePrimitiveRenderMode : uint8 { PRM_LegacySceneCapture, PRM_RenderScenePrimitives, PRM_UseShowOnlyList };

// The few post-process overrides captures carry; motion blur is never drawn here.
struct FCapturePostProcessSettings
{
    bool bOverride_MotionBlurAmount = false;
    float MotionBlurAmount = 0.5f;
};

class USceneCaptureComponent2D : public USceneComponent
{
    TALMO_CLASS(USceneCaptureComponent2D, USceneComponent)

    ~USceneCaptureComponent2D() override;

    // --- settings ---
    UTextureRenderTarget2D* TextureTarget = nullptr;
    float FOVAngle = 90.f;                // horizontal field of view, degrees (perspective)
    ECameraProjectionMode::Type ProjectionType = ECameraProjectionMode::Perspective;
    float OrthoWidth = 512.f;             // cm across the picture (orthographic)
    bool bAutoCalculateOrthoPlanes = true;
    bool bCaptureEveryFrame = false;      // render in every frame's drawing
    bool bCaptureOnMovement = false;      // render in the frame after the component moved
    bool bAlwaysPersistRenderingState = false;
    ESceneCaptureSource CaptureSource = SCS_FinalColorLDR;
    ESceneCapturePrimitiveRenderMode PrimitiveRenderMode = ESceneCapturePrimitiveRenderMode::PRM_RenderScenePrimitives;
    FCapturePostProcessSettings PostProcessSettings;
    TArray<TWeakObjectPtr<UPrimitiveComponent>> HiddenComponents;
    TArray<TWeakObjectPtr<AActor>> HiddenActors;
    TArray<TWeakObjectPtr<UPrimitiveComponent>> ShowOnlyComponents;  // used with PRM_UseShowOnlyList

    void HideComponent(UPrimitiveComponent* Component);
    void HideActorComponents(AActor* Actor);
    void ClearHiddenComponents() { HiddenComponents.Reset(); HiddenActors.Reset(); }
    void ShowOnlyComponent(UPrimitiveComponent* Component);
    void ClearShowOnlyComponents() { ShowOnlyComponents.Reset(); }
    // Whether this capture draws Component (capture-only and hidden-in-capture flags, the lists above).
    bool ShouldCapture(const UPrimitiveComponent* Component) const;

    // Asks for a picture into TextureTarget with the current settings. It is drawn in this frame's drawing
    // (or earlier, when the target is read back); several requests before that draw once.
    void CaptureScene();
    // The renderer's side: a picture is wanted, and it was drawn.
    bool IsCapturePending() const { return bCapturePending; }
    void OnCaptured() { bCapturePending = false; }
    // Requests made since start (each call of CaptureScene), and pictures drawn.
    uint64 CaptureRequestCount = 0;
    uint64 CapturesRendered = 0;

protected:
    void OnRegister() override;
    void OnUnregister() override;
    void OnUpdateTransform(ETeleportType T) override;
    bool ReactsToUnchangedTransform() const override { return true; }   // a capture on movement is marked pending

    bool bCapturePending = false;
};

TALMO_REFLECT(USceneCaptureComponent2D)
{
    TALMO_PROPERTY(TextureTarget, CPF_EditAnywhere);
    TALMO_PROPERTY(FOVAngle, CPF_EditAnywhere);
    TALMO_PROPERTY(OrthoWidth, CPF_EditAnywhere);
    TALMO_PROPERTY(bCaptureEveryFrame, CPF_EditAnywhere);
    TALMO_PROPERTY(bCaptureOnMovement, CPF_EditAnywhere);
}

// Writes the target's picture as a PNG at Path (folders created); false when it cannot be read or written.
bool ExportRenderTargetToPNG(UTextureRenderTarget2D* Target, const FString& Path);
// The GL texture holding the target's picture (first row the top one, as UTexture2D uploads), created on
// demand; 0 without a renderer.
uint32 GetRenderTargetTextureId(UTextureRenderTarget2D* Target);

// Scene capture components and render targets: settings, hidden lists and capture requests; the drawing
// itself is the renderer's.
#include "Engine/Render/SceneCapture.h"

#include "Engine/Render/PngWriter.h"
#include "Engine/Render/Renderer.h"

#include <cstdio>

// Keeps the settings and request state that the renderer works from, and draws nothing itself.
// Captures add themselves to the renderer's list on registration, and a request or a movement only
// raises bCapturePending until OnCaptured lowers it. Render targets record size, format and a
// clear request, then call the renderer to allocate, read back or release the picture.
IMPLEMENT_CLASS(UTextureRenderTarget2D)
IMPLEMENT_CLASS(USceneCaptureComponent2D)

UTextureRenderTarget2D::~UTextureRenderTarget2D() { FRenderer::Get().ReleaseRenderTarget(this); }

void UTextureRenderTarget2D::InitAutoFormat(int32 InSizeX, int32 InSizeY)
{
    InitCustomFormat(InSizeX, InSizeY, RTF_RGBA8_SRGB, false);
}

void UTextureRenderTarget2D::InitCustomFormat(int32 InSizeX, int32 InSizeY, ETextureRenderTargetFormat Format, bool)
{
    // Negative sizes become 0, so -5 x 256 is stored as 0 x 256.
    SizeX = FMath::Max(InSizeX, 0);
    SizeY = FMath::Max(InSizeY, 0);
    RenderTargetFormat = Format;
    UpdateResourceImmediate(true);
}

void UTextureRenderTarget2D::UpdateResourceImmediate(bool bClearRenderTarget)
{
    // A clear asked for earlier is kept: after a call with true while the renderer is stopped, a
    // later call with false still passes true.
    bNeedsClear = bNeedsClear || bClearRenderTarget;
    ++PixelRevision;
    if (FRenderer::Get().IsRunning()) FRenderer::Get().PrepareRenderTarget(this, bNeedsClear);
}

bool UTextureRenderTarget2D::ReadPixels(TArray<FColor>& OutPixels)
{
    OutPixels.Reset();
    return FRenderer::Get().ReadRenderTarget(this, OutPixels);
}

// Repeats the removal from OnUnregister, so a component destroyed while still registered is
// withdrawn too.
USceneCaptureComponent2D::~USceneCaptureComponent2D() { RegisterSceneCapture(this, false); }

void USceneCaptureComponent2D::OnRegister()
{
    Super::OnRegister();
    RegisterSceneCapture(this, true);
}

void USceneCaptureComponent2D::OnUnregister()
{
    RegisterSceneCapture(this, false);
    Super::OnUnregister();
}

void USceneCaptureComponent2D::OnUpdateTransform(ETeleportType T)
{
    Super::OnUpdateTransform(T);
    // Sets the flag directly, so captures caused by movement do not raise CaptureRequestCount.
    if (bCaptureOnMovement && IsRegistered()) bCapturePending = true;
}

void USceneCaptureComponent2D::HideComponent(UPrimitiveComponent* Component)
{
    if (Component && !HiddenComponents.Contains(TWeakObjectPtr<UPrimitiveComponent>(Component))) HiddenComponents.Add(Component);
}

void USceneCaptureComponent2D::HideActorComponents(AActor* Actor)
{
    if (Actor && !HiddenActors.Contains(TWeakObjectPtr<AActor>(Actor))) HiddenActors.Add(Actor);
}

void USceneCaptureComponent2D::ShowOnlyComponent(UPrimitiveComponent* Component)
{
    if (Component && !ShowOnlyComponents.Contains(TWeakObjectPtr<UPrimitiveComponent>(Component))) ShowOnlyComponents.Add(Component);
}

bool USceneCaptureComponent2D::ShouldCapture(const UPrimitiveComponent* Component) const
{
    // Rejecting null first also keeps expired weak entries, whose Get() is null, from matching
    // below. The component's own flag wins even over the show-only list.
    if (!Component || Component->bHiddenInSceneCapture) return false;
    // In this mode the list alone decides: a component in both ShowOnlyComponents and
    // HiddenComponents is drawn, and an empty list draws nothing.
    if (PrimitiveRenderMode == ESceneCapturePrimitiveRenderMode::PRM_UseShowOnlyList)
        return ShowOnlyComponents.ContainsByPredicate([Component](const TWeakObjectPtr<UPrimitiveComponent>& C) { return C.Get() == Component; });
    if (HiddenComponents.ContainsByPredicate([Component](const TWeakObjectPtr<UPrimitiveComponent>& C) { return C.Get() == Component; }))
        return false;
    const AActor* Owner = Component->GetOwner();
    // A component without an owner cannot be hidden through HiddenActors.
    return !(Owner && HiddenActors.ContainsByPredicate([Owner](const TWeakObjectPtr<AActor>& A) { return A.Get() == Owner; }));
}

void USceneCaptureComponent2D::CaptureScene()
{
    // Counts requests, not pictures: three calls before drawing add 3 but leave one pending
    // capture. A call without a target is counted yet leaves nothing pending.
    ++CaptureRequestCount;
    if (TextureTarget) bCapturePending = true;
}

bool ExportRenderTargetToPNG(UTextureRenderTarget2D* Target, const FString& Path)
{
    TArray<FColor> Pixels;
    if (!Target || !Target->ReadPixels(Pixels))
    {
        std::fprintf(stderr, "%s: no render target picture to export\n", *Path);
        return false;
    }
    FString Error;
    if (!SavePNGFile(Path, Target->SizeX, Target->SizeY, Pixels, Error))
    {
        std::fprintf(stderr, "%s\n", *Error);
        return false;
    }
    return true;
}

uint32 GetRenderTargetTextureId(UTextureRenderTarget2D* Target)
{
    if (!Target || !FRenderer::Get().IsRunning()) return 0;
    // A capture asked for this frame is drawn before the picture is used.
    if (!FRenderer::Get().PrepareRenderTarget(Target, Target->bNeedsClear)) return 0;
    // Read only after PrepareRenderTarget, which may create or resize the texture.
    return Target->GLTexture;
}

// The game viewport client over the platform window.
#include "Engine/Platform/GameViewportClient.h"

#include "Engine/Object/Class.h"
#include "Engine/Platform/Window.h"

// Ties one client object to one opening of the platform window and answers size, mode and mouse
// questions from the window's present state. GetGameViewportClient compares the serial stored in
// the client with the window's open serial and replaces the client when they differ. GetWindow
// makes the same comparison, so a client kept from an earlier opening yields null and not the new
// window.
IMPLEMENT_CLASS(UGameViewportClient)

FIntPoint FViewport::GetSizeXY() const { return FPlatformWindow::Get().GetDrawableSize(); }

EWindowMode::Type FViewport::GetWindowMode() const
{
    const FPlatformWindow& Window = FPlatformWindow::Get();
    if (!Window.IsFullscreen()) return EWindowMode::Windowed;
    return Window.IsExclusiveFullscreen() ? EWindowMode::Fullscreen : EWindowMode::WindowedFullscreen;
}

UGameViewportClient* UGameViewportClient::GetGameViewportClient()
{
    static TWeakObjectPtr<UGameViewportClient> Client;
    const FPlatformWindow& Window = FPlatformWindow::Get();
    UGameViewportClient* Current = Client.Get();
    // This comes before the closed-window return below, so a client is also retired when the
    // window has closed and not opened again.
    if (Current && (!Window.IsOpen() || Current->WindowSerial != Window.GetOpenSerial()))
    {
        Current->MarkAsGarbage();
        Client.Reset();
        Current = nullptr;
    }
    if (!Window.IsOpen()) return nullptr;
    if (!Current)
    {
        Current = NewObject<UGameViewportClient>(nullptr, nullptr, FName("GameViewportClient"));
        Current->WindowSerial = Window.GetOpenSerial();
        Current->Viewport = &Current->ViewportStorage;
        Client = Current;
    }
    return Current;
}

FPlatformWindow* UGameViewportClient::GetWindow() const
{
    FPlatformWindow& Window = FPlatformWindow::Get();
    return Window.IsOpen() && Window.GetOpenSerial() == WindowSerial ? &Window : nullptr;
}

bool UGameViewportClient::ShouldHoldMouse(bool bLeftButtonDown, bool bRightButtonDown) const
{
    bool bCapture = false;
    switch (MouseCaptureMode)
    {
    case EMouseCaptureMode::NoCapture: bCapture = false; break;
    case EMouseCaptureMode::CapturePermanently:
    case EMouseCaptureMode::CapturePermanently_IncludingInitialMouseDown: bCapture = true; break;
    case EMouseCaptureMode::CaptureDuringMouseDown: bCapture = bLeftButtonDown; break;
    case EMouseCaptureMode::CaptureDuringRightMouseDown: bCapture = bRightButtonDown; break;
    }
    // The lock mode counts only for a captured mouse: LockAlways with NoCapture still gives false.
    if (!bCapture) return false;
    switch (MouseLockMode)
    {
    case EMouseLockMode::DoNotLock: return false;
    case EMouseLockMode::LockInFullscreen: return FPlatformWindow::Get().IsFullscreen();
    default: return true;
    }
}

// UGameViewportClient: the game's view into the window. It says how the window holds the mouse (capture and
// lock modes) and knows the window and its viewport. It exists only while the game window is open: under
// -nullrhi there is none.
#pragma once

#include "Engine/Object/Object.h"
#include "Engine/Platform/GameUserSettings.h"

class FPlatformWindow;

enum class EMouseCaptureMode : uint8
{
    NoCapture,
    CapturePermanently,
    CapturePermanently_IncludingInitialMouseDown,
    CaptureDuringMouseDown,
    CaptureDuringRightMouseDown,
};

enum class EMouseLockMode : uint8
{
    DoNotLock,
    LockOnCapture,
    LockAlways,
    LockInFullscreen,
};

// The drawable surface of the game window.
class FViewport
{
public:
    FIntPoint GetSizeXY() const;
    EWindowMode::Type GetWindowMode() const;
};

class UGameViewportClient : public UObject
{
    TALMO_CLASS(UGameViewportClient, UObject)

    // The engine's game viewport client: null while no game window is open. Each opening of the window gets
    // a new client, so state kept for the old one can tell.
    static UGameViewportClient* GetGameViewportClient();

    // Null once the window has closed.
    FPlatformWindow* GetWindow() const;
    FViewport* Viewport = nullptr;

    EMouseCaptureMode GetMouseCaptureMode() const { return MouseCaptureMode; }
    void SetMouseCaptureMode(EMouseCaptureMode Mode) { MouseCaptureMode = Mode; }
    EMouseLockMode GetMouseLockMode() const { return MouseLockMode; }
    void SetMouseLockMode(EMouseLockMode Mode) { MouseLockMode = Mode; }

    // Whether the window may hold the mouse (hide the cursor and keep it in the window): the capture mode
    // captures (the mouse-down modes only while their button is held) and the lock mode locks the captured
    // mouse (in full screen only, for LockInFullscreen).
    bool ShouldHoldMouse(bool bLeftButtonDown, bool bRightButtonDown) const;

private:
    EMouseCaptureMode MouseCaptureMode = EMouseCaptureMode::CapturePermanently_IncludingInitialMouseDown;
    EMouseLockMode MouseLockMode = EMouseLockMode::LockOnCapture;
    FViewport ViewportStorage;
    uint32 WindowSerial = 0;   // the opening of the window this client belongs to
};

TALMO_REFLECT_EMPTY(UGameViewportClient)

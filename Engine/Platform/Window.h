// FPlatformWindow: the game window with its OpenGL 3.3 core context, window modes, cursor and mouse
// capture. Its events reach the first player controller at the start of every frame.
#pragma once

#include "Engine/Core/Math.h"

class APlayerController;

class FPlatformWindow
{
public:
    static FPlatformWindow& Get();

    // Opens the window and its context. Without a display, or with bOffscreen, SDL's offscreen video driver is
    // used (EGL on Mesa's software renderer): rendering works, nothing is shown. False with OutError on failure.
    bool Open(int32 Width, int32 Height, bool bOffscreen, FString& OutError);
    bool IsOpen() const;
    // True when there is somewhere to show a window (an X11 or Wayland display), or a video driver was
    // chosen in SDL_VIDEODRIVER (offscreen included, for rendered runs without a display).
    static bool CanShowWindow();
    bool IsOffscreen() const { return bOffscreenDriver; }
    void MakeContextCurrent();
    void SwapBuffers();
    FIntPoint GetDrawableSize() const;

    // Full screen without a mode change, at the desktop resolution of the window's display.
    void SetFullscreenWindowed();
    // Exclusive full screen in the display mode closest to Resolution.
    void SetFullscreen(FIntPoint Resolution);
    // A plain window at Position (screen pixels) with the given client size.
    void SetWindowed(FIntPoint Position, FIntPoint Size);
    void Maximize();
    void Restore();
    bool IsFullscreen() const;
    bool IsExclusiveFullscreen() const;
    // The offscreen driver has no window manager to report maximising, so there the last request counts.
    bool IsMaximized() const;
    FIntPoint GetPosition() const;
    FIntPoint GetSize() const;
    // The usable desktop area (without task bars) of the display holding the window.
    bool GetWorkArea(FIntPoint& OutPosition, FIntPoint& OutSize) const;
    // The desktop resolution of the display holding the window.
    FIntPoint GetDesktopResolution() const;
    // For tests: the work area and desktop resolution reported in place of the display's, until Close.
    void SetDisplayOverride(FIntPoint WorkPosition, FIntPoint WorkSize, FIntPoint DesktopResolution);
    // Counts the openings of the window, so state kept for one window is not taken for a later one's.
    uint32 GetOpenSerial() const { return OpenSerial; }

    void SetCursorVisible(bool bVisible);
    // Captured: the cursor is hidden and held, and motion arrives as relative counts.
    void SetMouseCaptured(bool bCaptured);
    bool IsMouseCaptured() const { return bCaptured; }

    // Reads the pending window events and hands keys and mouse to Receiver (may be null: events are dropped;
    // a close request still asks the program to exit). The frame hook calls it with the first player controller.
    void PumpEvents(APlayerController* Receiver);
    void Close();

    ~FPlatformWindow();

private:
    FPlatformWindow() = default;
    void* Window = nullptr;    // SDL_Window
    void* Context = nullptr;   // SDL_GLContext
    bool bOffscreenDriver = false;
    bool bCaptured = false;
    bool bCursorVisible = true;
    bool bMaximizeRequested = false;
    bool bDisplayOverride = false;
    FIntPoint OverrideWorkPosition;
    FIntPoint OverrideWorkSize;
    FIntPoint OverrideDesktopResolution;
    uint32 OpenSerial = 0;
};

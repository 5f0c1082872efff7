// UGameUserSettings: the user's window settings (mode, resolution, position). Applying them changes the game
// window at once; they are never written to a file.
#pragma once

#include "Engine/Object/Object.h"

namespace EWindowMode
{
enum Type : uint8
{
    Fullscreen = 0,          // exclusive, with a display mode change
    WindowedFullscreen = 1,  // a borderless window covering the display at the desktop resolution
    Windowed = 2,
};
}

class UGameUserSettings : public UObject
{
    TALMO_CLASS(UGameUserSettings, UObject)

    // The program's one settings object.
    static UGameUserSettings* GetGameUserSettings();

    void SetScreenResolution(FIntPoint Resolution) { ScreenResolution = Resolution; }
    FIntPoint GetScreenResolution() const { return ScreenResolution; }
    void SetFullscreenMode(EWindowMode::Type InFullscreenMode) { FullscreenMode = InFullscreenMode; }
    EWindowMode::Type GetFullscreenMode() const { return FullscreenMode; }
    // Screen pixels of the window's top-left corner in windowed mode; (-1, -1) leaves the window where it is.
    void SetWindowPosition(int32 WindowPosX, int32 WindowPosY) { WindowPosition = FIntPoint(WindowPosX, WindowPosY); }
    FIntPoint GetWindowPosition() const { return WindowPosition; }
    // The desktop resolution of the display holding the game window; (0, 0) while no window is open.
    FIntPoint GetDesktopResolution() const;

    // Puts the game window into the set mode: windowed at the set position and resolution, windowed full
    // screen at the desktop resolution, or exclusive full screen at the set resolution. Nothing is saved.
    // The program has no resolution switches, so there are no command-line overrides to check.
    void ApplySettings(bool bCheckForCommandLineOverrides);

private:
    FIntPoint ScreenResolution{1280, 720};   // pixels; the size the program opens its window with
    EWindowMode::Type FullscreenMode = EWindowMode::Windowed;
    FIntPoint WindowPosition{-1, -1};
};

TALMO_REFLECT_EMPTY(UGameUserSettings)

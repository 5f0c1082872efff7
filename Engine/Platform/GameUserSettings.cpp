// The window settings and their application to the platform window.
#include "Engine/Platform/GameUserSettings.h"

#include "Engine/Object/Class.h"
#include "Engine/Platform/Window.h"

// Keeps the wanted window mode, size and position in one shared object and passes them to the
// platform window on request. The setters only store values, so nothing changes on screen until
// ApplySettings runs, and that does nothing while no window is open.
IMPLEMENT_CLASS(UGameUserSettings)

UGameUserSettings* UGameUserSettings::GetGameUserSettings()
{
    // Held weakly and made again should anything destroy it.
    static TWeakObjectPtr<UGameUserSettings> Settings;
    if (!Settings.IsValid()) Settings = NewObject<UGameUserSettings>(nullptr, nullptr, FName("GameUserSettings"));
    return Settings.Get();
}

FIntPoint UGameUserSettings::GetDesktopResolution() const { return FPlatformWindow::Get().GetDesktopResolution(); }

void UGameUserSettings::ApplySettings(bool /*bCheckForCommandLineOverrides*/)
{
    FPlatformWindow& Window = FPlatformWindow::Get();
    if (!Window.IsOpen()) return;
    // Each side is raised to at least 1, so a stored 0 x 720 is applied as 1 x 720.
    const FIntPoint Size(FMath::Max(ScreenResolution.X, 1), FMath::Max(ScreenResolution.Y, 1));
    switch (FullscreenMode)
    {
    case EWindowMode::Fullscreen:
        Window.SetFullscreen(Size);
        break;
    case EWindowMode::WindowedFullscreen:
        Window.SetFullscreenWindowed();
        break;
    default:
        Window.SetWindowed(WindowPosition == FIntPoint(-1, -1) ? Window.GetPosition() : WindowPosition, Size);
        break;
    }
}

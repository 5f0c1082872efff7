// The game user settings and the game viewport client over the window under SDL's offscreen driver.
#include "Engine/Platform/GameUserSettings.h"
#include "Engine/Platform/GameViewportClient.h"
#include "Engine/Platform/Window.h"

#include "Tests/Engine/Platform/OffscreenTestWindow.h"

#include <gtest/gtest.h>

namespace
{
// SetUp opens a fresh 320 x 200 offscreen window through the shared helper, which first closes any
// window still open, and TearDown closes it again. The window, the settings object and the
// viewport client are all reached through static getters. The settings object lives on from one
// test to the next, so a test must set the values it depends on before it calls ApplySettings.
class GameUserSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FString Error;
        // A skip in SetUp keeps the test body from running, but TearDown still runs, so Close is
        // also called when no window could be opened.
        if (!OpenOffscreenTestWindow(Error)) GTEST_SKIP() << "no offscreen window: " << *Error;
    }
    void TearDown() override { FPlatformWindow::Get().Close(); }
};
}  // namespace

TEST_F(GameUserSettingsTest, ApplyPutsTheWindowInTheSetModeAndTheViewportReportsIt)
{
    UGameUserSettings* Settings = UGameUserSettings::GetGameUserSettings();
    ASSERT_NE(Settings, nullptr);
    EXPECT_EQ(Settings, UGameUserSettings::GetGameUserSettings()) << "one settings object for the program";
    UGameViewportClient* Client = UGameViewportClient::GetGameViewportClient();
    ASSERT_NE(Client, nullptr);
    ASSERT_NE(Client->Viewport, nullptr);
    FPlatformWindow& Window = FPlatformWindow::Get();
    EXPECT_EQ(Client->GetWindow(), &Window);
    // This size comes from the display override that the helper sets after opening, not from the
    // machine's real screen, so the check holds on any host.
    EXPECT_EQ(Settings->GetDesktopResolution(), FIntPoint(1920, 1080));

    // Windowed last, so the size and position it applies are not left over from an earlier row.
    for (EWindowMode::Type Mode : {EWindowMode::Fullscreen, EWindowMode::WindowedFullscreen, EWindowMode::Windowed})
    {
        // Size and position are set again in each pass, although they are checked only after the
        // last one. The two fullscreen passes must not keep the windowed pass from applying them.
        Settings->SetScreenResolution(FIntPoint(800, 600));
        Settings->SetWindowPosition(40, 30);
        Settings->SetFullscreenMode(Mode);
        Settings->ApplySettings(false);
        EXPECT_EQ(Client->Viewport->GetWindowMode(), Mode) << "mode " << int(Mode);
        // The window counts both fullscreen modes as fullscreen; it is the viewport's mode,
        // checked above, that tells Fullscreen from WindowedFullscreen.
        EXPECT_EQ(Window.IsFullscreen(), Mode != EWindowMode::Windowed) << "mode " << int(Mode);
    }
    EXPECT_EQ(Window.GetPosition(), FIntPoint(40, 30));
    EXPECT_EQ(Window.GetSize(), FIntPoint(800, 600));

    // (-1, -1) keeps the window where it stands.
    Settings->SetWindowPosition(-1, -1);
    // The size changes while the position is kept, which shows that -1 is neither taken as a
    // coordinate nor a reason to drop the rest of the apply.
    Settings->SetScreenResolution(FIntPoint(640, 360));
    Settings->ApplySettings(false);
    EXPECT_EQ(Window.GetPosition(), FIntPoint(40, 30));
    EXPECT_EQ(Window.GetSize(), FIntPoint(640, 360));
}

TEST_F(GameUserSettingsTest, MaximiseIsUndoneByRestoreAndByAWindowedApply)
{
    FPlatformWindow& Window = FPlatformWindow::Get();
    Window.Maximize();
    EXPECT_TRUE(Window.IsMaximized());
    Window.Restore();
    EXPECT_FALSE(Window.IsMaximized());
    // Restore has already cleared the state, so the window is maximised again; otherwise the last
    // check would pass even if ApplySettings left a maximised window alone.
    Window.Maximize();
    UGameUserSettings* Settings = UGameUserSettings::GetGameUserSettings();
    Settings->SetFullscreenMode(EWindowMode::Windowed);
    Settings->ApplySettings(false);
    EXPECT_FALSE(Window.IsMaximized());
}

// A viewport client belongs to one opening of the window, not to the FPlatformWindow object, which
// stays the same through Close and Open.
TEST_F(GameUserSettingsTest, EachOpeningOfTheWindowHasItsOwnViewportClient)
{
    UGameViewportClient* First = UGameViewportClient::GetGameViewportClient();
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First, UGameViewportClient::GetGameViewportClient());
    EXPECT_EQ(First->GetMouseCaptureMode(), EMouseCaptureMode::CapturePermanently_IncludingInitialMouseDown);
    EXPECT_EQ(First->GetMouseLockMode(), EMouseLockMode::LockOnCapture);
    // Taken while the client is alive, so that its end and its identity can be checked later
    // without relying on its address.
    const TWeakObjectPtr<UGameViewportClient> Weak(First);

    FPlatformWindow& Window = FPlatformWindow::Get();
    Window.Close();
    // The raw pointer is still read after Close, so the client object has to stay in memory at
    // this point although its link to the window is gone.
    EXPECT_EQ(First->GetWindow(), nullptr) << "a closed window is no client's window";
    EXPECT_EQ(UGameViewportClient::GetGameViewportClient(), nullptr) << "no window, no viewport client";
    EXPECT_TRUE(Weak.IsStale());
    // The settings object outlives the window but takes the desktop size from it: with no window
    // the answer is a default FIntPoint, not the earlier 1920 x 1080.
    EXPECT_EQ(UGameUserSettings::GetGameUserSettings()->GetDesktopResolution(), FIntPoint());

    FString Error;
    ASSERT_TRUE(Window.Open(320, 200, true, Error)) << Error;
    UGameViewportClient* Second = UGameViewportClient::GetGameViewportClient();
    ASSERT_NE(Second, nullptr);
    // Compared through the weak pointer because a new object may be given the address of the old
    // one, and two raw pointers would then look equal.
    EXPECT_FALSE(Weak == Second);
    EXPECT_EQ(Second->GetWindow(), &Window);
}

TEST_F(GameUserSettingsTest, CaptureAndLockModesDecideWhetherTheMouseIsHeld)
{
    struct FCase
    {
        EMouseCaptureMode Capture;
        EMouseLockMode Lock;
        // The button states are passed to ShouldHoldMouse as arguments, while the fullscreen state
        // is put into the real window before the call.
        bool bLeftDown, bRightDown, bFullscreen;
        bool bHeld;
    };
    using C = EMouseCaptureMode;
    using L = EMouseLockMode;
    // The mouse is held when the capture mode and the lock mode both agree. NoCapture loses even
    // with LockAlways, both buttons down and fullscreen, and DoNotLock loses even with permanent
    // capture. CaptureDuringMouseDown means the left button here: the right one alone gives false.
    // The last two rows differ in the window state alone, which decides LockInFullscreen.
    const FCase Cases[] = {
        {C::CapturePermanently_IncludingInitialMouseDown, L::LockOnCapture, false, false, false, true},
        {C::CapturePermanently, L::LockAlways, false, false, false, true},
        {C::NoCapture, L::LockAlways, true, true, true, false},
        {C::CapturePermanently, L::DoNotLock, false, false, true, false},
        {C::CaptureDuringMouseDown, L::LockOnCapture, false, true, false, false},
        {C::CaptureDuringMouseDown, L::LockOnCapture, true, false, false, true},
        {C::CaptureDuringRightMouseDown, L::LockOnCapture, true, false, false, false},
        {C::CaptureDuringRightMouseDown, L::LockOnCapture, false, true, false, true},
        {C::CapturePermanently, L::LockInFullscreen, false, false, false, false},
        {C::CapturePermanently, L::LockInFullscreen, false, false, true, true},
    };
    UGameViewportClient* Client = UGameViewportClient::GetGameViewportClient();
    ASSERT_NE(Client, nullptr);
    FPlatformWindow& Window = FPlatformWindow::Get();
    int32 Row = 0;
    for (const FCase& Case : Cases)
    {
        // The window mode is set for each row, so a fullscreen row cannot leak into the next
        // windowed one.
        if (Case.bFullscreen) Window.SetFullscreenWindowed();
        else Window.SetWindowed(FIntPoint(0, 0), FIntPoint(320, 200));
        Client->SetMouseCaptureMode(Case.Capture);
        Client->SetMouseLockMode(Case.Lock);
        EXPECT_EQ(Client->ShouldHoldMouse(Case.bLeftDown, Case.bRightDown), Case.bHeld) << "row " << Row;
        ++Row;
    }
}

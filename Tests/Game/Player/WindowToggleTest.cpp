// The 0 keys' window toggle: a player and controller in a small world with the window under SDL's offscreen
// driver, on a display with a 1920 x 1040 work area at (0, 0) and a 1920 x 1080 desktop.
#include "Engine/App/Application.h"
#include "Engine/Input/InputComponent.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/GameUserSettings.h"
#include "Engine/Platform/GameViewportClient.h"
#include "Engine/Platform/Ticker.h"
#include "Engine/Platform/Window.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Player/WindowToggle.h"

#include "Tests/Engine/Platform/OffscreenTestWindow.h"

#include <gtest/gtest.h>

namespace
{
constexpr float Step = 1.f / 60.f;
// Both texts are compared whole with the player's TimedMessage, so a change to the toggle's
// wording has to be made here too.
const char* const WindowMessage = "Barra de tarefas visivel | 0: voltar a tela inteira";
const char* const FullscreenMessage = "Tela inteira | 0: mostrar barra de tarefas";

class WindowToggleTest : public ::testing::Test
{
protected:
    // The window opens and takes its mode before the world exists, so the player and controller
    // begin play with a viewport already in full screen. The controller is made the world's first
    // player controller before it possesses the player.
    void SetUp() override
    {
        FString Error;
        // GTEST_SKIP returns from SetUp and the test body does not run, but TearDown still does.
        // World is then null, which is why TearDown checks it.
        if (!OpenOffscreenTestWindow(Error)) GTEST_SKIP() << "no offscreen window: " << *Error;
        StartIn(EWindowMode::WindowedFullscreen, FIntPoint(1920, 1080));

        World = UWorld::CreateWorld();
        Controller = World->SpawnActor<APlayerController>(APlayerController::StaticClass());
        World->SetFirstPlayerController(Controller);
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 92)));
        Controller->Possess(Player);
        World->BeginPlay();
        Client = UGameViewportClient::GetGameViewportClient();
        ASSERT_NE(Client, nullptr);
    }
    void TearDown() override
    {
        // The maximise callback of a switch outlives the test; with the window gone it does nothing.
        FPlatformWindow::Get().Close();
        // One second is far longer than the 0.15 s delay, so a pending maximise callback runs out
        // here, while the world still exists, and is not left in the shared ticker for the next
        // test.
        FTSTicker::GetCoreTicker().Tick(1.f);
        if (World) UWorld::DestroyWorld(World);
    }
    // Goes through the user settings, as the game does, so the settings and the window agree at
    // the start. The position (100, 100) differs from the (16, 16) that the toggle picks, so a
    // window that was never moved fails the position check.
    static void StartIn(EWindowMode::Type Mode, FIntPoint Resolution)
    {
        UGameUserSettings* Settings = UGameUserSettings::GetGameUserSettings();
        Settings->SetFullscreenMode(Mode);
        Settings->SetScreenResolution(Resolution);
        Settings->SetWindowPosition(100, 100);
        Settings->ApplySettings(false);
    }
    // One frame of the program: window events (mouse capture), the core ticker, the world with the input.
    void Frame() { StepGameFrame(World, Step); }
    // Press and release each get a frame of their own, so the input sees both changes and the key
    // is up again before the next Press.
    void Press(const FKey& Key)
    {
        Controller->InputKey(FInputKeyEventArgs(Key, IE_Pressed, 1.f));
        Frame();
        Controller->InputKey(FInputKeyEventArgs(Key, IE_Released, 0.f));
        Frame();
    }
    // Asks the viewport for the mode actually in use, not the settings for the one requested.
    EWindowMode::Type Mode() const { return Client->Viewport->GetWindowMode(); }
    // Feeds the axis handler directly and looks at whether yaw builds up. The first reset makes
    // sure that a nonzero value comes from this call alone; the second keeps the probe from
    // turning the view in a later frame.
    bool LookTurnsTheView()
    {
        Player->ResetLookInput();
        Player->LookYawAxis(10.f);
        const bool bTurns = Player->PendingYaw != 0;
        Player->ResetLookInput();
        return bTurns;
    }

    UWorld* World = nullptr;
    APlayerController* Controller = nullptr;
    ATalmoPlayer* Player = nullptr;
    UGameViewportClient* Client = nullptr;
};
}  // namespace

// The placement is plain arithmetic on the four edges, so this test needs no window.
TEST(WindowTogglePlacement, InsideTheWorkAreaWithFloors)
{
    struct FCase
    {
        double L, T, R, B;
        FIntPoint Position, Resolution;
    };
    // Position is the left and top edge plus 16. Size is the width less 32 and the height less 96:
    // 1920 - 32 = 1888 and 1040 - 96 = 944. The second case would give 568 x 304 and is raised to
    // the floors, 640 x 360. In the last, 0.5 + 16 = 16.5 becomes 17 and 720.5 - 96 = 624.5
    // becomes 625.
    const FCase Cases[] = {
        {0, 0, 1920, 1040, {16, 16}, {1888, 944}},
        {0, 0, 600, 400, {16, 16}, {640, 360}},
        {1920, 40, 3840, 1080, {1936, 56}, {1888, 944}},   // second display, taskbar on top
        {0.5, 0, 1280.5, 720.5, {17, 16}, {1248, 625}},    // halves round up: 16.5, 624.5
    };
    for (const FCase& Case : Cases)
    {
        FIntPoint Position, Resolution;
        GetTaskbarWindowPlacement(Case.L, Case.T, Case.R, Case.B, Position, Resolution);
        EXPECT_EQ(Position, Case.Position) << Case.L << " " << Case.T << " " << Case.R << " " << Case.B;
        EXPECT_EQ(Resolution, Case.Resolution) << Case.L << " " << Case.T << " " << Case.R << " " << Case.B;
    }
}

TEST_F(WindowToggleTest, ZeroShowsTheTaskbarWindowThenMaximisesItAndZeroReturnsToFullScreen)
{
    FPlatformWindow& Window = FPlatformWindow::Get();
    // The mouse is captured while a frame handles window events, so one frame has to run before
    // the check.
    Frame();
    ASSERT_TRUE(Window.IsMouseCaptured()) << "full screen game play holds the mouse";

    Press(EKeys::Zero);
    EXPECT_EQ(Mode(), EWindowMode::Windowed);
    // Follows from the 1920 x 1040 work area, as in the first placement case.
    EXPECT_EQ(Window.GetPosition(), FIntPoint(16, 16));
    EXPECT_EQ(Window.GetSize(), FIntPoint(1888, 944));
    EXPECT_FALSE(Window.IsMaximized()) << "maximised only 0.15 s later";
    // The saved settings must change along with the viewport; otherwise the next ApplySettings
    // would undo the switch.
    EXPECT_EQ(UGameUserSettings::GetGameUserSettings()->GetFullscreenMode(), EWindowMode::Windowed);
    // From here to the look check: the cursor is free to leave the window for the taskbar, so
    // capture, lock and view turning all have to be off together.
    EXPECT_TRUE(Controller->bShowMouseCursor);
    EXPECT_EQ(Controller->GetInputMode(), EInputMode::GameAndUI);
    EXPECT_FALSE(Controller->IsMouseLockedToViewport());
    EXPECT_EQ(Client->GetMouseCaptureMode(), EMouseCaptureMode::NoCapture);
    EXPECT_EQ(Client->GetMouseLockMode(), EMouseLockMode::DoNotLock);
    EXPECT_FALSE(Window.IsMouseCaptured());
    EXPECT_FALSE(LookTurnsTheView());
    EXPECT_TRUE(WindowToggleState.TaskbarVisible);
    EXPECT_EQ(Player->TimedMessage, FString(WindowMessage));

    FTSTicker::GetCoreTicker().Tick(0.1f);   // 0.13 s since the switch
    EXPECT_FALSE(Window.IsMaximized());
    // The two ticks add up to 0.15 s, and the ticker time that passed inside Press carries the
    // total over the delay.
    FTSTicker::GetCoreTicker().Tick(0.05f);
    EXPECT_TRUE(Window.IsMaximized());

    // The second press starts from a maximised window, so the way back has to undo that as well as
    // change the mode.
    Press(EKeys::Zero);
    EXPECT_EQ(Mode(), EWindowMode::WindowedFullscreen);
    EXPECT_FALSE(Window.IsMaximized());
    // The desktop's size, not the 1888 x 944 of the window just left.
    EXPECT_EQ(UGameUserSettings::GetGameUserSettings()->GetScreenResolution(), FIntPoint(1920, 1080));
    EXPECT_FALSE(Controller->bShowMouseCursor);
    EXPECT_EQ(Controller->GetInputMode(), EInputMode::GameOnly);
    EXPECT_EQ(Client->GetMouseCaptureMode(), EMouseCaptureMode::CapturePermanently_IncludingInitialMouseDown);
    EXPECT_EQ(Client->GetMouseLockMode(), EMouseLockMode::LockOnCapture);
    EXPECT_TRUE(Window.IsMouseCaptured());
    EXPECT_TRUE(LookTurnsTheView());
    EXPECT_FALSE(WindowToggleState.TaskbarVisible);
    EXPECT_EQ(Player->TimedMessage, FString(FullscreenMessage));
}

TEST_F(WindowToggleTest, ASmallWorkAreaGivesTheSmallestWindow)
{
    // A work area smaller than the floors: 600 - 32 = 568 is raised to 640 and 400 - 96 = 304 to
    // 360, so the window ends up wider than the work area.
    FPlatformWindow::Get().SetDisplayOverride(FIntPoint(0, 0), FIntPoint(600, 400), FIntPoint(600, 400));
    ToggleTaskbarWindow(Player);
    EXPECT_EQ(FPlatformWindow::Get().GetSize(), FIntPoint(640, 360));
}

TEST_F(WindowToggleTest, SwitchingBackWithinTheDelayKeepsTheWindowFromBeingMaximised)
{
    ToggleTaskbarWindow(Player);
    // Only 0.05 s of the 0.15 s delay has passed, so the maximise is still pending when the second
    // toggle runs.
    FTSTicker::GetCoreTicker().Tick(0.05f);
    ToggleTaskbarWindow(Player);
    // Takes the total to 0.25 s, past the time the first switch's maximise was due. It must have
    // no effect on a window that is full screen again.
    FTSTicker::GetCoreTicker().Tick(0.2f);
    EXPECT_FALSE(FPlatformWindow::Get().IsMaximized());
    EXPECT_EQ(Mode(), EWindowMode::WindowedFullscreen);
}

TEST_F(WindowToggleTest, ReturnsToWindowedFullScreenAtTheDesktopResolutionFromAnyStart)
{
    struct FCase
    {
        EWindowMode::Type Start;
        // From full screen the first toggle shows the taskbar window and the second returns, hence
        // two.
        int32 Presses;   // a window at the start counts as the taskbar window: one press returns
    };
    for (const FCase& Case : {FCase{EWindowMode::Fullscreen, 2}, FCase{EWindowMode::Windowed, 1}})
    {
        // The loop keeps the same viewport client, so without this reset the second case would go
        // on with the first one's record. Each case ends in full screen with the look free, so no
        // look block is lost with the old record.
        WindowToggleState = FWindowToggleState();   // the record starts again, as for a new viewport client
        StartIn(Case.Start, FIntPoint(1280, 720));
        // Makes sure the window really took the start mode; the press counts mean nothing
        // otherwise.
        ASSERT_EQ(Mode(), Case.Start);
        for (int32 i = 0; i < Case.Presses; ++i) ToggleTaskbarWindow(Player);
        EXPECT_EQ(Mode(), EWindowMode::WindowedFullscreen) << "start " << int(Case.Start);
        // The start resolution was 1280 x 720, so 1920 x 1080 can only come from the desktop.
        EXPECT_EQ(UGameUserSettings::GetGameUserSettings()->GetScreenResolution(), FIntPoint(1920, 1080)) << "start " << int(Case.Start);
        EXPECT_EQ(Player->TimedMessage, FString(FullscreenMessage)) << "start " << int(Case.Start);
        EXPECT_TRUE(LookTurnsTheView()) << "start " << int(Case.Start);
    }
}

TEST_F(WindowToggleTest, TheEarlierCursorCaptureAndLockModesComeBack)
{
    // These values differ from those the full screen test above ends with, so the checks tell a
    // true restore from a fixed set of game play values.
    Controller->bShowMouseCursor = true;
    Client->SetMouseCaptureMode(EMouseCaptureMode::CaptureDuringRightMouseDown);
    Client->SetMouseLockMode(EMouseLockMode::LockInFullscreen);
    // Look blocks are counted. This one makes 1, the first toggle 2, the second takes it back to
    // 1, and the single false at the end reaches 0. If the toggle lifted one block too many, the
    // look would be free too early.
    Controller->SetIgnoreLookInput(true);   // someone else's block stays when the toggle lifts its own
    ToggleTaskbarWindow(Player);
    ToggleTaskbarWindow(Player);
    EXPECT_TRUE(Controller->bShowMouseCursor);
    EXPECT_EQ(Client->GetMouseCaptureMode(), EMouseCaptureMode::CaptureDuringRightMouseDown);
    EXPECT_EQ(Client->GetMouseLockMode(), EMouseLockMode::LockInFullscreen);
    EXPECT_TRUE(Controller->IsLookInputIgnored());
    Controller->SetIgnoreLookInput(false);
    EXPECT_FALSE(Controller->IsLookInputIgnored());
}

TEST_F(WindowToggleTest, BothZeroKeysToggleWithoutModifiersAlsoWhilePaused)
{
    struct FCase
    {
        const FKey* Key;
        const FKey* Modifier;
        bool bToggles;
    };
    const FCase Cases[] = {
        {&EKeys::Zero, nullptr, true},
        {&EKeys::NumPadZero, nullptr, true},
        {&EKeys::Zero, &EKeys::LeftShift, false},
        {&EKeys::NumPadZero, &EKeys::LeftControl, false},
    };
    for (const FCase& Case : Cases)
    {
        // The toggle state carries over from one case to the next, so each case compares with the
        // value just before it instead of with a fixed one.
        const bool bBefore = WindowToggleState.TaskbarVisible;
        // The modifier goes down before the key and comes up after it, so it is held at the moment
        // the key press is processed.
        if (Case.Modifier) Controller->InputKey(FInputKeyEventArgs(*Case.Modifier, IE_Pressed, 1.f));
        Controller->InputKey(FInputKeyEventArgs(*Case.Key, IE_Pressed, 1.f));
        // The second argument marks the game as paused. The world is not ticked here; the bindings
        // run from this call alone.
        Controller->ProcessPlayerInput(Step, true);
        Controller->InputKey(FInputKeyEventArgs(*Case.Key, IE_Released, 0.f));
        if (Case.Modifier) Controller->InputKey(FInputKeyEventArgs(*Case.Modifier, IE_Released, 0.f));
        Controller->ProcessPlayerInput(Step, true);
        EXPECT_EQ(WindowToggleState.TaskbarVisible != bBefore, Case.bToggles) << *Case.Key->ToString();
    }
}

TEST_F(WindowToggleTest, TheZeroKeysAreBoundFirstAndConsumed)
{
    const TArray<FInputKeyBinding>& Bindings = Player->InputComponent->KeyBindings;
    // At least two, because the player binds other keys after these. Their place at the front is
    // what is checked: a binding added ahead of them breaks this test.
    ASSERT_GE(Bindings.Num(), 2);
    EXPECT_EQ(Bindings[0].Chord.Key, EKeys::Zero);
    EXPECT_EQ(Bindings[1].Chord.Key, EKeys::NumPadZero);
    for (int32 i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Bindings[i].KeyEvent, IE_Pressed);
        EXPECT_TRUE(Bindings[i].bConsumeInput);
        EXPECT_TRUE(Bindings[i].bExecuteWhenPaused);
        // The chord itself asks for no modifier. That a held modifier blocks the key is shown by
        // the key table test above.
        EXPECT_FALSE(Bindings[i].Chord.bShift || Bindings[i].Chord.bCtrl || Bindings[i].Chord.bAlt || Bindings[i].Chord.bCmd);
    }
}

TEST_F(WindowToggleTest, NothingHappensInVrOrWithoutAWindow)
{
    // Whatever message the player shows at the start. A toggle that got through would replace it,
    // so finding it unchanged at the end shows that nothing ran.
    const FString Welcome = Player->TimedMessage;
    // A switch to the taskbar window adds a delayed maximise to the ticker, so an unchanged count
    // shows that none was scheduled.
    const int32 Tickers = FTSTicker::GetCoreTicker().Num();

    // The VR half sends real key presses through the input; the half without a window calls the
    // toggle directly.
    Player->VRMode = true;
    Press(EKeys::Zero);
    Press(EKeys::NumPadZero);
    EXPECT_EQ(Mode(), EWindowMode::WindowedFullscreen);
    EXPECT_FALSE(Controller->bShowMouseCursor);

    Player->VRMode = false;
    // Client belongs to the window and is not used again after this, nor is Mode(), which reads
    // through it.
    FPlatformWindow::Get().Close();   // as under -nullrhi: no viewport client
    ToggleTaskbarWindow(Player);
    // A null player has to be accepted and ignored.
    ToggleTaskbarWindow(nullptr);
    EXPECT_FALSE(Controller->bShowMouseCursor);
    EXPECT_FALSE(Controller->IsLookInputIgnored());
    EXPECT_EQ(Player->TimedMessage, Welcome);
    EXPECT_EQ(FTSTicker::GetCoreTicker().Num(), Tickers);
}

TEST_F(WindowToggleTest, ANewViewportClientStartsAgainAndLiftsTheOldLookBlock)
{
    ToggleTaskbarWindow(Player);
    // Leaves the first client in its taskbar state with a look block on the controller. The
    // controller outlives the window, so the block does too.
    ASSERT_TRUE(Controller->IsLookInputIgnored());

    FPlatformWindow& Window = FPlatformWindow::Get();
    Window.Close();
    FString Error;
    ASSERT_TRUE(Window.Open(320, 200, true, Error)) << Error;   // a new window opens windowed
    // The new window gets the same display as the fixture's, so the desktop size is again 1920 x
    // 1080.
    Window.SetDisplayOverride(FIntPoint(0, 0), FIntPoint(1920, 1040), FIntPoint(1920, 1080));
    // The old pointer belonged to the closed window, so it is fetched again before Mode() is used.
    Client = UGameViewportClient::GetGameViewportClient();
    ASSERT_NE(Client, nullptr);
    // Past the 0.15 s delay of the toggle made under the old client.
    FTSTicker::GetCoreTicker().Tick(0.2f);
    EXPECT_FALSE(Window.IsMaximized()) << "the old client's maximise does not reach the new window";

    // One call does three things: it drops the old client's record, lifts the block that record
    // held, and takes the windowed start for a taskbar window, which sends it to full screen.
    ToggleTaskbarWindow(Player);
    EXPECT_TRUE(WindowToggleState.ViewportClient == Client);
    EXPECT_EQ(Mode(), EWindowMode::WindowedFullscreen) << "a windowed start returns to full screen";
    EXPECT_FALSE(Controller->IsLookInputIgnored());
    EXPECT_TRUE(LookTurnsTheView());
}

// The window toggle on the 0 keys and its program-wide state.
#include "Talmorune/Player/WindowToggle.h"

#include "Engine/Input/InputComponent.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/GameUserSettings.h"
#include "Engine/Platform/Ticker.h"
#include "Engine/Platform/Window.h"
#include "Talmorune/Player/Player.h"

// Switches the game between full screen and a window that leaves the taskbar visible.
// ToggleTaskbarWindow checks that all it needs exists, then picks the direction from
// TaskbarVisible in this one program-wide record. The way to the window saves the cursor, capture
// and lock settings before changing them and blocks looking around; the way back restores them and
// lifts the block. The record belongs to one viewport client and starts afresh when that client
// changes.
FWindowToggleState WindowToggleState;

namespace
{
constexpr float MaximizeDelaySeconds = 0.15f;   // lets the windowed placement take effect before maximising
constexpr int32 WindowInset = 16;               // px from the work area's top-left corner
constexpr int32 WidthMargin = 32;               // px narrower than the work area
constexpr int32 HeightMargin = 96;              // px less high than the work area
constexpr int32 MinWidth = 640;
constexpr int32 MinHeight = 360;

// The engine counts ignore requests, so each block must be lifted exactly once; the flag makes a
// second call harmless. If the controller is already gone, only the record is cleared.
void ReleaseLookBlock(FWindowToggleState& State)
{
    if (State.LookInputBlocked)
        if (APlayerController* Blocked = State.LookBlockedController.Get()) Blocked->SetIgnoreLookInput(false);
    State.LookInputBlocked = false;
    State.LookBlockedController.Reset();
}

void ReturnToFullscreen(ATalmoPlayer* Player, APlayerController* PC, UGameViewportClient* Client, UGameUserSettings* Settings, FPlatformWindow* Window)
{
    FWindowToggleState& State = WindowToggleState;
    // Cleared first, so a maximise still waiting in the ticker finds it false and leaves the
    // window alone.
    State.TaskbarVisible = false;
    // A maximised window is brought back to normal before the settings give it a new size and
    // mode.
    Window->Restore();

    if (State.ReturnResolution.X < 1 || State.ReturnResolution.Y < 1) State.ReturnResolution = Settings->GetDesktopResolution();
    // The window with the taskbar is never the mode to go back to.
    if (State.ReturnWindowMode == EWindowMode::Windowed) State.ReturnWindowMode = EWindowMode::WindowedFullscreen;
    Settings->SetScreenResolution(State.ReturnResolution);
    Settings->SetFullscreenMode(static_cast<EWindowMode::Type>(State.ReturnWindowMode));
    Settings->ApplySettings(false);

    PC->bShowMouseCursor = State.ReturnShowMouseCursor;
    PC->SetInputMode(FInputModeGameOnly());
    Client->SetMouseCaptureMode(static_cast<EMouseCaptureMode>(State.ReturnCaptureMode));
    Client->SetMouseLockMode(static_cast<EMouseLockMode>(State.ReturnLockMode));
    ReleaseLookBlock(State);

    Player->ResetLookInput();
    Player->ShowTimedMessage("Tela inteira | 0: mostrar barra de tarefas");
}

// Saves what ReturnToFullscreen will need, so the reads must come before the changes further down.
// The mode to return to is fixed as borderless at desktop resolution, whatever mode was active.
void SwitchToTaskbarWindow(ATalmoPlayer* Player, APlayerController* PC, UGameViewportClient* Client, UGameUserSettings* Settings, FPlatformWindow* Window)
{
    FWindowToggleState& State = WindowToggleState;
    State.ReturnWindowMode = EWindowMode::WindowedFullscreen;
    State.ReturnResolution = Settings->GetDesktopResolution();
    State.ReturnShowMouseCursor = PC->bShowMouseCursor;
    State.ReturnCaptureMode = static_cast<uint8>(Client->GetMouseCaptureMode());
    State.ReturnLockMode = static_cast<uint8>(Client->GetMouseLockMode());

    FIntPoint WorkPosition, WorkSize;
    if (!Window->GetWorkArea(WorkPosition, WorkSize))
    {
        // Without a work area the whole desktop stands in for it.
        WorkPosition = FIntPoint(0, 0);
        WorkSize = State.ReturnResolution;
    }
    FIntPoint Position, Resolution;
    GetTaskbarWindowPlacement(WorkPosition.X, WorkPosition.Y, WorkPosition.X + WorkSize.X, WorkPosition.Y + WorkSize.Y, Position, Resolution);
    Settings->SetWindowPosition(Position.X, Position.Y);
    Settings->SetScreenResolution(Resolution);
    Settings->SetFullscreenMode(EWindowMode::Windowed);
    Settings->ApplySettings(false);

    PC->bShowMouseCursor = true;
    PC->SetInputMode(FInputModeGameAndUI().SetLockMouseToViewportBehavior(false));
    Client->SetMouseCaptureMode(EMouseCaptureMode::NoCapture);
    Client->SetMouseLockMode(EMouseLockMode::DoNotLock);
    // Blocks once at most, to match the single release in ReleaseLookBlock.
    if (!State.LookInputBlocked)
    {
        PC->SetIgnoreLookInput(true);
        State.LookInputBlocked = true;
        State.LookBlockedController = PC;
    }

    Player->ResetLookInput();
    State.TaskbarVisible = true;

    // The user may switch back before this runs; only a window still showing the taskbar is maximised.
    const TWeakObjectPtr<UGameViewportClient> ForClient(Client);
    // Returning false removes the ticker after its first run. The client is held weakly because it
    // may be destroyed during the delay.
    FTSTicker::GetCoreTicker().AddTicker(
        [ForClient](float) {
            UGameViewportClient* Current = ForClient.Get();
            if (Current && WindowToggleState.TaskbarVisible && WindowToggleState.ViewportClient.Get() == Current)
                if (FPlatformWindow* GameWindow = Current->GetWindow()) GameWindow->Maximize();
            return false;
        },
        MaximizeDelaySeconds);

    Player->ShowTimedMessage("Barra de tarefas visivel | 0: voltar a tela inteira");
}
}  // namespace

void GetTaskbarWindowPlacement(double Left, double Top, double Right, double Bottom, FIntPoint& OutPosition, FIntPoint& OutResolution)
{
    // A work area of 1920 x 1040 at the origin gives a window at (16, 16) of 1888 x 944. The
    // minimum wins on small areas: 600 x 400 gives 640 x 360, which is wider than the area itself.
    OutPosition = FIntPoint(FMath::RoundToInt(Left + WindowInset), FMath::RoundToInt(Top + WindowInset));
    OutResolution = FIntPoint(FMath::Max(MinWidth, FMath::RoundToInt(Right - Left - WidthMargin)),
                              FMath::Max(MinHeight, FMath::RoundToInt(Bottom - Top - HeightMargin)));
}

void BindWindowToggleKeys(ATalmoPlayer* Player, UInputComponent* Input)
{
    if (!Input) return;
    // The bindings may outlive the player, so they hold a weak pointer and a key press after that
    // does nothing.
    const TWeakObjectPtr<ATalmoPlayer> WeakPlayer(Player);
    for (const FKey& Key : {EKeys::Zero, EKeys::NumPadZero})
    {
        FInputKeyBinding& Binding = Input->BindKey(FInputChord(Key), IE_Pressed, TFunction<void()>([WeakPlayer] {
                                                       if (ATalmoPlayer* P = WeakPlayer.Get()) ToggleTaskbarWindow(P);
                                                   }));
        Binding.bConsumeInput = true;
        // Lets the toggle work while the game is paused too.
        Binding.bExecuteWhenPaused = true;
    }
}

void ToggleTaskbarWindow(ATalmoPlayer* Player)
{
    // In VR the toggle does nothing. The checks below all come before the first change, so a
    // missing part leaves both the window and the record as they were.
    if (!Player || Player->VRMode) return;
    UGameViewportClient* Client = UGameViewportClient::GetGameViewportClient();
    if (!Client) return;
    UGameUserSettings* Settings = UGameUserSettings::GetGameUserSettings();
    APlayerController* PC = Cast<APlayerController>(Player->GetController());
    FPlatformWindow* Window = Client->GetWindow();
    if (!Settings || !PC || !Window || !Client->Viewport) return;

    FWindowToggleState& State = WindowToggleState;
    if (State.ViewportClient.Get() != Client)
    {
        // A block left by the old client's window must not outlive the record that knew of it.
        ReleaseLookBlock(State);
        State = FWindowToggleState();
        State.ViewportClient = Client;
        // A game already running in a window counts as showing the taskbar, so the first key press
        // takes it to full screen.
        State.TaskbarVisible = Client->Viewport->GetWindowMode() == EWindowMode::Windowed;
    }

    if (State.TaskbarVisible) ReturnToFullscreen(Player, PC, Client, Settings, Window);
    else SwitchToTaskbarWindow(Player, PC, Client, Settings, Window);
}

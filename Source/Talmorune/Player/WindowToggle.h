// The 0 keys' switch between windowed full screen and a window that leaves the desktop's taskbar visible,
// with a free mouse cursor. It goes through the game user settings and never saves them.
#pragma once

#include "Engine/Platform/GameViewportClient.h"

class APlayerController;
class ATalmoPlayer;
class UInputComponent;

// One record for the whole program, not per player: it follows the game viewport client, and a new client
// starts again from the defaults.
struct FWindowToggleState
{
    TWeakObjectPtr<UGameViewportClient> ViewportClient;
    bool TaskbarVisible = false;          // the windowed state is active
    int32 ReturnWindowMode = 1;           // EWindowMode to return to: 0 full screen, 1 windowed full screen, 2 windowed
    FIntPoint ReturnResolution{0, 0};     // pixels; unset while a component is below 1
    bool ReturnShowMouseCursor = false;   // the controller's show-cursor flag to return to
    uint8 ReturnCaptureMode = 2;          // EMouseCaptureMode: capture permanently, including the initial mouse-down
    uint8 ReturnLockMode = 1;             // EMouseLockMode: lock on capture
    bool LookInputBlocked = false;        // the toggle made the controller ignore look input
    // The controller whose look input the toggle blocked, so the block is lifted on that one even when the
    // record starts again for a new viewport client.
    TWeakObjectPtr<APlayerController> LookBlockedController;
};
extern FWindowToggleState WindowToggleState;

// Binds "Zero" and then "NumPadZero": pressed, no modifiers, consuming the key, also while paused.
void BindWindowToggleKeys(ATalmoPlayer* Player, UInputComponent* Input);
// One switch, in whichever direction the state says; nothing happens in VR or without a game window.
void ToggleTaskbarWindow(ATalmoPlayer* Player);
// Where the window goes inside a work area (screen pixels, left, top, right, bottom): 16 px in from its
// top-left corner, 32 px narrower and 96 px less high, at least 640 x 360. Values are rounded halves up
// before the floors apply.
void GetTaskbarWindowPlacement(double Left, double Top, double Right, double Bottom, FIntPoint& OutPosition, FIntPoint& OutResolution);

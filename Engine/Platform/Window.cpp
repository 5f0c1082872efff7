// The SDL window, its GL context and the translation of SDL events into key events of the player controller.
#include "Engine/Platform/Window.h"

#include "Engine/App/FrameHooks.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/GameViewportClient.h"
#include "Engine/Platform/PlatformMisc.h"
#include "Engine/World/World.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
// Owns one SDL window with its OpenGL context and feeds its input to the first player controller.
// A hook at the start of the frame pumps the SDL queue, maps scancodes and mouse buttons to FKey
// values, then passes the drawable size to the controller and brings mouse capture and cursor in
// line with its input mode. Open has to succeed before the other window calls do anything; on a
// closed window they return early or give defaults. A shutdown hook closes the window, and the
// destructor does so if it is still open.
SDL_Window* AsWindow(void* P) { return static_cast<SDL_Window*>(P); }

FKey KeyFromScancode(SDL_Scancode Code)
{
    // Scancodes name key positions, not printed letters, so bindings stay in place across keyboard
    // layouts. SDL numbers A to Z without gaps, so the offset from A gives the letter:
    // SDL_SCANCODE_C is 2 past A and yields "C".
    if (Code >= SDL_SCANCODE_A && Code <= SDL_SCANCODE_Z)
    {
        const char Name[2] = {static_cast<char>('A' + (Code - SDL_SCANCODE_A)), 0};
        return EKeys::FromName(Name);
    }
    static const FKey* const Digits[] = {&EKeys::One, &EKeys::Two, &EKeys::Three, &EKeys::Four, &EKeys::Five,
                                         &EKeys::Six, &EKeys::Seven, &EKeys::Eight, &EKeys::Nine, &EKeys::Zero};
    // SDL orders the digit row 1 to 9 and then 0, which is why Zero stands last in the table:
    // SDL_SCANCODE_0 is 9 past SDL_SCANCODE_1. The keypad below follows the same order, so neither
    // table may be sorted by value.
    if (Code >= SDL_SCANCODE_1 && Code <= SDL_SCANCODE_0) return *Digits[Code - SDL_SCANCODE_1];
    static const FKey* const Pad[] = {&EKeys::NumPadOne, &EKeys::NumPadTwo, &EKeys::NumPadThree, &EKeys::NumPadFour, &EKeys::NumPadFive,
                                      &EKeys::NumPadSix, &EKeys::NumPadSeven, &EKeys::NumPadEight, &EKeys::NumPadNine, &EKeys::NumPadZero};
    if (Code >= SDL_SCANCODE_KP_1 && Code <= SDL_SCANCODE_KP_0) return *Pad[Code - SDL_SCANCODE_KP_1];
    static const FKey* const Fn[] = {&EKeys::F1, &EKeys::F2, &EKeys::F3, &EKeys::F4, &EKeys::F5, &EKeys::F6,
                                     &EKeys::F7, &EKeys::F8, &EKeys::F9, &EKeys::F10, &EKeys::F11, &EKeys::F12};
    if (Code >= SDL_SCANCODE_F1 && Code <= SDL_SCANCODE_F12) return *Fn[Code - SDL_SCANCODE_F1];
    switch (Code)
    {
    case SDL_SCANCODE_SPACE: return EKeys::SpaceBar;
    case SDL_SCANCODE_ESCAPE: return EKeys::Escape;
    case SDL_SCANCODE_TAB: return EKeys::Tab;
    case SDL_SCANCODE_RETURN: return EKeys::Enter;
    // The keypad's Enter shares the main key's FKey, so bindings cannot tell the two apart.
    case SDL_SCANCODE_KP_ENTER: return EKeys::Enter;
    case SDL_SCANCODE_BACKSPACE: return EKeys::BackSpace;
    case SDL_SCANCODE_INSERT: return EKeys::Insert;
    case SDL_SCANCODE_DELETE: return EKeys::Delete;
    case SDL_SCANCODE_HOME: return EKeys::Home;
    case SDL_SCANCODE_END: return EKeys::End;
    case SDL_SCANCODE_PAGEUP: return EKeys::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return EKeys::PageDown;
    case SDL_SCANCODE_CAPSLOCK: return EKeys::CapsLock;
    case SDL_SCANCODE_LSHIFT: return EKeys::LeftShift;
    case SDL_SCANCODE_RSHIFT: return EKeys::RightShift;
    case SDL_SCANCODE_LCTRL: return EKeys::LeftControl;
    case SDL_SCANCODE_RCTRL: return EKeys::RightControl;
    case SDL_SCANCODE_LALT: return EKeys::LeftAlt;
    case SDL_SCANCODE_RALT: return EKeys::RightAlt;
    case SDL_SCANCODE_UP: return EKeys::Up;
    case SDL_SCANCODE_DOWN: return EKeys::Down;
    case SDL_SCANCODE_LEFT: return EKeys::Left;
    case SDL_SCANCODE_RIGHT: return EKeys::Right;
    case SDL_SCANCODE_KP_PLUS: return EKeys::Add;
    case SDL_SCANCODE_KP_MINUS: return EKeys::Subtract;
    case SDL_SCANCODE_KP_MULTIPLY: return EKeys::Multiply;
    case SDL_SCANCODE_KP_DIVIDE: return EKeys::Divide;
    case SDL_SCANCODE_KP_PERIOD: return EKeys::Decimal;
    case SDL_SCANCODE_MINUS: return EKeys::Hyphen;
    case SDL_SCANCODE_EQUALS: return EKeys::Equals;
    case SDL_SCANCODE_COMMA: return EKeys::Comma;
    case SDL_SCANCODE_PERIOD: return EKeys::Period;
    case SDL_SCANCODE_SLASH: return EKeys::Slash;
    case SDL_SCANCODE_SEMICOLON: return EKeys::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return EKeys::Apostrophe;
    case SDL_SCANCODE_LEFTBRACKET: return EKeys::LeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET: return EKeys::RightBracket;
    case SDL_SCANCODE_BACKSLASH: return EKeys::Backslash;
    case SDL_SCANCODE_GRAVE: return EKeys::Tilde;
    // Keys without a mapping give a default FKey, which PumpEvents filters out with IsValid.
    default: return FKey();
    }
}

FKey KeyFromMouseButton(uint8 Button)
{
    switch (Button)
    {
    case SDL_BUTTON_LEFT: return EKeys::LeftMouseButton;
    case SDL_BUTTON_RIGHT: return EKeys::RightMouseButton;
    case SDL_BUTTON_MIDDLE: return EKeys::MiddleMouseButton;
    case SDL_BUTTON_X1: return EKeys::ThumbMouseButton;
    case SDL_BUTTON_X2: return EKeys::ThumbMouseButton2;
    default: return FKey();
    }
}

// Events reach the player only while a window is open; under -nullrhi there is none and this costs nothing.
void PumpWindowEvents(const FFrameContext& Context)
{
    FPlatformWindow& Window = FPlatformWindow::Get();
    if (!Window.IsOpen()) return;
    // The controller may be null, for instance with no world loaded. The queue is still pumped
    // then, so a close request gets through.
    APlayerController* PC = Context.World ? Context.World->GetFirstPlayerController() : nullptr;
    Window.PumpEvents(PC);
    if (PC)
    {
        PC->SetViewportSize(Window.GetDrawableSize());
        // Game-only input with a hidden cursor holds the mouse, as far as the viewport client's capture and lock
        // modes let it; a shown cursor or a UI mode frees it.
        const UGameViewportClient* Viewport = UGameViewportClient::GetGameViewportClient();
        // Without a viewport client, the hidden cursor and the game-only mode alone decide.
        const bool bCapture = !PC->bShowMouseCursor && PC->GetInputMode() == EInputMode::GameOnly &&
                              (!Viewport || Viewport->ShouldHoldMouse(PC->IsInputKeyDown(EKeys::LeftMouseButton),
                                                                      PC->IsInputKeyDown(EKeys::RightMouseButton)));
        // SetMouseCaptured does not filter repeats itself, so SDL's mouse mode is touched only on
        // a change. SetCursorVisible compares for itself and can be called each frame.
        if (bCapture != Window.IsMouseCaptured()) Window.SetMouseCaptured(bCapture);
        Window.SetCursorVisible(PC->bShowMouseCursor);
    }
}

void CloseWindowAtShutdown(const FFrameContext&) { FPlatformWindow::Get().Close(); }

// The lambda runs while the program's static objects are initialised, which registers both hooks
// without a call from elsewhere. The bool exists only to have something to initialise.
const bool GWindowHooksRegistered = [] {
    RegisterFrameHook(EFramePhase::BeginFrame, 0, &PumpWindowEvents);
    RegisterFrameHook(EFramePhase::Shutdown, 1000, &CloseWindowAtShutdown);
    return true;
}();
}  // namespace

namespace
{
// The X server went away (closed, killed, its machine gone). Xlib's own answer is exit(), whose static
// destructors close the window over the dead connection and spin there forever; nothing of the display can be
// used any more, so the process ends at once. Reports are only ever renamed into place whole, so none is
// left half-written.
int OnDisplayLost(void*)
{
    static const char Message[] = "The display went away (its X server closed the connection); ending with status 4\n";
    // The text goes straight to descriptor 2, standard error, without stdio buffers, since _exit
    // would not flush them. The subtracted 1 leaves out the terminating zero.
    [[maybe_unused]] const ssize_t Written = write(2, Message, sizeof(Message) - 1);
    _exit(4);
}

// Xlib is loaded by SDL's X11 driver; its fatal-error hook is set through the library SDL loaded.
void EndOnLostDisplay()
{
    const char* Driver = SDL_GetCurrentVideoDriver();
    // Other drivers, such as Wayland or offscreen, have no Xlib connection to lose.
    if (!Driver || std::strcmp(Driver, "x11") != 0) return;
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so the hook lands
    // in the copy SDL uses and Xlib is not loaded just for this.
    void* X11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!X11) return;
    using FIOErrorHandler = int (*)(void*);
    using FSetIOErrorHandler = FIOErrorHandler (*)(FIOErrorHandler);
    if (const auto Set = reinterpret_cast<FSetIOErrorHandler>(dlsym(X11, "XSetIOErrorHandler"))) Set(&OnDisplayLost);
    // Gives back only the reference taken by dlopen above; SDL's own reference keeps the library,
    // and the handler set in it, in place.
    dlclose(X11);
}
}  // namespace

FPlatformWindow& FPlatformWindow::Get()
{
    static FPlatformWindow Instance;
    return Instance;
}

FPlatformWindow::~FPlatformWindow() { Close(); }

bool FPlatformWindow::Open(int32 Width, int32 Height, bool bOffscreen, FString& OutError)
{
    // An open window is kept as it is: a second call succeeds but ignores the new size and the
    // offscreen choice. Close first to change them.
    if (Window) return true;
    const char* Display = std::getenv("DISPLAY");
    const char* Wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as missing: DISPLAY="" with no WAYLAND_DISPLAY
    // selects the offscreen driver even when bOffscreen is false.
    bOffscreenDriver = bOffscreen || ((!Display || !*Display) && (!Wayland || !*Wayland));
    // SDL reads this hint and the next while the video subsystem starts, so both have to be set
    // before SDL_InitSubSystem.
    if (bOffscreenDriver) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // SIGTERM and SIGINT are the application's (they end the run after a whole frame), not a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        OutError = FString::Printf("cannot start the %s video driver: %s", bOffscreenDriver ? "offscreen" : "default", SDL_GetError());
        return false;
    }
    // SDL uses these attributes when it creates the window and the context, so they have to be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    const uint32 Flags = SDL_WINDOW_OPENGL | (bOffscreenDriver ? SDL_WINDOW_HIDDEN : SDL_WINDOW_RESIZABLE);
    // Sizes are raised to at least 1, so a requested 0x720 opens as 1x720.
    SDL_Window* W = SDL_CreateWindow("Talmorune", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, FMath::Max(Width, 1), FMath::Max(Height, 1), Flags);
    if (!W)
    {
        // SDL's message is fetched before the clean-up, whose own SDL calls could replace it. The
        // subsystem is then released, so a failed Open leaves nothing behind and can be tried
        // again.
        OutError = FString::Printf("cannot open a %dx%d window: %s", Width, Height, SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_GLContext GL = SDL_GL_CreateContext(W);
    if (!GL)
    {
        OutError = FString::Printf("cannot create an OpenGL 3.3 core context: %s", SDL_GetError());
        SDL_DestroyWindow(W);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // The members are set only once both window and context exist, so a non-null Window implies a
    // usable Context. The other methods test Window alone and rely on this.
    Window = W;
    Context = GL;
    ++OpenSerial;
    EndOnLostDisplay();
    // The swap interval applies to the current context, so the context is made current first.
    SDL_GL_MakeCurrent(W, GL);
    // The frame clock paces the loop; waiting for the display would tie tests to its refresh.
    SDL_GL_SetSwapInterval(0);
    return true;
}

bool FPlatformWindow::CanShowWindow()
{
    // Variables that are set but empty are passed over, as in Open.
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
        if (const char* V = std::getenv(Name); V && *V) return true;
    return false;
}

bool FPlatformWindow::IsOpen() const { return Window != nullptr; }

void FPlatformWindow::MakeContextCurrent()
{
    if (Window) SDL_GL_MakeCurrent(AsWindow(Window), static_cast<SDL_GLContext>(Context));
}

void FPlatformWindow::SwapBuffers()
{
    if (Window) SDL_GL_SwapWindow(AsWindow(Window));
}

FIntPoint FPlatformWindow::GetDrawableSize() const
{
    if (!Window) return FIntPoint();
    int W = 0, H = 0;
    SDL_GL_GetDrawableSize(AsWindow(Window), &W, &H);
    return FIntPoint(W, H);
}

void FPlatformWindow::SetFullscreenWindowed()
{
    if (Window) SDL_SetWindowFullscreen(AsWindow(Window), SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void FPlatformWindow::SetFullscreen(FIntPoint Resolution)
{
    if (!Window) return;
    SDL_Window* W = AsWindow(Window);
    SDL_DisplayMode Wanted = {};
    Wanted.w = FMath::Max(Resolution.X, 1);
    Wanted.h = FMath::Max(Resolution.Y, 1);
    SDL_DisplayMode Closest;
    const int Display = SDL_GetWindowDisplayIndex(W);
    // If SDL finds no suitable mode, or the display is unknown, the window's display mode is left
    // as it was and full screen is still requested.
    if (Display >= 0 && SDL_GetClosestDisplayMode(Display, &Wanted, &Closest)) SDL_SetWindowDisplayMode(W, &Closest);
    SDL_SetWindowFullscreen(W, SDL_WINDOW_FULLSCREEN);
}

void FPlatformWindow::SetWindowed(FIntPoint Position, FIntPoint Size)
{
    if (!Window) return;
    // Also clears the remembered request, or IsMaximized would go on reporting true under the
    // offscreen driver.
    bMaximizeRequested = false;
    SDL_Window* W = AsWindow(Window);
    // Full screen and the maximised state are left first, so that the size and position below
    // apply to a plain window.
    SDL_SetWindowFullscreen(W, 0);
    SDL_RestoreWindow(W);
    SDL_SetWindowSize(W, FMath::Max(Size.X, 1), FMath::Max(Size.Y, 1));
    SDL_SetWindowPosition(W, Position.X, Position.Y);
}

void FPlatformWindow::Maximize()
{
    if (!Window) return;
    bMaximizeRequested = true;
    SDL_MaximizeWindow(AsWindow(Window));
}

void FPlatformWindow::Restore()
{
    if (!Window) return;
    bMaximizeRequested = false;
    SDL_RestoreWindow(AsWindow(Window));
}

bool FPlatformWindow::IsFullscreen() const
{
    return Window && (SDL_GetWindowFlags(AsWindow(Window)) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

bool FPlatformWindow::IsExclusiveFullscreen() const
{
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit plus one of its own, so
    // testing the single bit would match both modes. Masking with the wider value and comparing
    // leaves only the exclusive mode: desktop full screen keeps both bits and fails the
    // comparison.
    return Window && (SDL_GetWindowFlags(AsWindow(Window)) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN;
}

bool FPlatformWindow::IsMaximized() const
{
    if (!Window) return false;
    if (bOffscreenDriver) return bMaximizeRequested;
    return (SDL_GetWindowFlags(AsWindow(Window)) & SDL_WINDOW_MAXIMIZED) != 0;
}

FIntPoint FPlatformWindow::GetPosition() const
{
    int X = 0, Y = 0;
    if (Window) SDL_GetWindowPosition(AsWindow(Window), &X, &Y);
    return FIntPoint(X, Y);
}

FIntPoint FPlatformWindow::GetSize() const
{
    int W = 0, H = 0;
    if (Window) SDL_GetWindowSize(AsWindow(Window), &W, &H);
    return FIntPoint(W, H);
}

bool FPlatformWindow::GetWorkArea(FIntPoint& OutPosition, FIntPoint& OutSize) const
{
    if (!Window) return false;
    if (bDisplayOverride)
    {
        OutPosition = OverrideWorkPosition;
        OutSize = OverrideWorkSize;
        return true;
    }
    const int Display = SDL_GetWindowDisplayIndex(AsWindow(Window));
    SDL_Rect R;
    // On failure both outputs keep what the caller put in them.
    if (Display < 0 || SDL_GetDisplayUsableBounds(Display, &R) != 0) return false;
    OutPosition = FIntPoint(R.x, R.y);
    OutSize = FIntPoint(R.w, R.h);
    return true;
}

FIntPoint FPlatformWindow::GetDesktopResolution() const
{
    if (!Window) return FIntPoint();
    if (bDisplayOverride) return OverrideDesktopResolution;
    SDL_DisplayMode Mode;
    const int Display = SDL_GetWindowDisplayIndex(AsWindow(Window));
    // When the display cannot be queried, the window's own size stands in for the desktop's.
    if (Display < 0 || SDL_GetDesktopDisplayMode(Display, &Mode) != 0) return GetSize();
    return FIntPoint(Mode.w, Mode.h);
}

void FPlatformWindow::SetDisplayOverride(FIntPoint WorkPosition, FIntPoint WorkSize, FIntPoint DesktopResolution)
{
    bDisplayOverride = true;
    OverrideWorkPosition = WorkPosition;
    OverrideWorkSize = WorkSize;
    OverrideDesktopResolution = DesktopResolution;
}

void FPlatformWindow::SetCursorVisible(bool bVisible)
{
    // bCursorVisible mirrors the last state sent to SDL. It starts as true, like SDL's cursor, and
    // Close sets it back for the next window.
    if (!Window || bVisible == bCursorVisible) return;
    bCursorVisible = bVisible;
    SDL_ShowCursor(bVisible ? SDL_ENABLE : SDL_DISABLE);
}

void FPlatformWindow::SetMouseCaptured(bool bInCaptured)
{
    if (!Window) return;
    // The state is recorded for the offscreen driver too, so IsMouseCaptured matches the request
    // and the frame hook does not ask again each frame.
    bCaptured = bInCaptured;
    // The offscreen driver has no pointer to hold; motion still comes through relative events elsewhere.
    if (!bOffscreenDriver) SDL_SetRelativeMouseMode(bInCaptured ? SDL_TRUE : SDL_FALSE);
}

void FPlatformWindow::PumpEvents(APlayerController* PC)
{
    SDL_Event E;
    while (SDL_PollEvent(&E))
    {
        switch (E.type)
        {
        case SDL_QUIT:
            FPlatformMisc::RequestExit(false);
            break;
        case SDL_WINDOWEVENT:
            if (E.window.event == SDL_WINDOWEVENT_CLOSE) FPlatformMisc::RequestExit(false);
            // Keys held when the focus goes are released here, so none stays down while another
            // window has the keyboard.
            if (E.window.event == SDL_WINDOWEVENT_FOCUS_LOST && PC) PC->FlushPressedKeys();
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (PC)
            {
                const FKey Key = KeyFromScancode(E.key.keysym.scancode);
                // This break leaves the switch, not the loop: an unmapped key is dropped and the
                // next event is read.
                if (!Key.IsValid()) break;
                // Auto-repeats from the system go in as IE_Repeat, apart from real presses and
                // releases, so holding a key does not look like pressing it many times.
                if (E.type == SDL_KEYDOWN && E.key.repeat) PC->InputKey(FInputKeyEventArgs(Key, IE_Repeat));
                else PC->InputPlatformKey(Key, E.type == SDL_KEYDOWN);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (PC)
            {
                const FKey Key = KeyFromMouseButton(E.button.button);
                if (Key.IsValid()) PC->InputPlatformKey(Key, E.type == SDL_MOUSEBUTTONDOWN);
                // The location is updated even for a button that has no FKey.
                PC->SetMouseLocation(E.button.x, E.button.y);
            }
            break;
        case SDL_MOUSEMOTION:
            if (PC)
            {
                // Screen Y grows downward; the engine's mouse Y is positive when the mouse moves up.
                PC->InputMouseMove(static_cast<float>(E.motion.xrel), static_cast<float>(-E.motion.yrel));
                PC->SetMouseLocation(E.motion.x, E.motion.y);
            }
            break;
        case SDL_MOUSEWHEEL:
            if (PC)
            {
                // With flipped ("natural") scrolling SDL reports the opposite sign, which is
                // undone here: y = -2 flipped becomes 2 and gives two calls with 1. Purely
                // horizontal scrolling has y = 0 and gives none.
                const int32 Notches = E.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -E.wheel.y : E.wheel.y;
                // One event per notch keeps "one notch, one" for the wheel's pressed bindings too.
                for (int32 i = 0; i < FMath::Abs(Notches); ++i) PC->InputMouseWheel(Notches > 0 ? 1.f : -1.f);
            }
            break;
        default:
            break;
        }
    }
}

void FPlatformWindow::Close()
{
    // Makes repeated calls harmless: after the shutdown hook has closed the window, the
    // destructor's call ends here.
    if (!Window) return;
    // Relative mouse mode belongs to SDL as a whole, not to this window, so it is ended explicitly
    // while the window still exists.
    if (bCaptured && !bOffscreenDriver) SDL_SetRelativeMouseMode(SDL_FALSE);
    // The context goes before the window it was created for.
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(Context));
    SDL_DestroyWindow(AsWindow(Window));
    Context = nullptr;
    Window = nullptr;
    // The per-window state returns to its defaults so that a later Open does not inherit it.
    // OpenSerial is left alone, since it has to keep counting across windows.
    bCaptured = false;
    bCursorVisible = true;
    bMaximizeRequested = false;
    bDisplayOverride = false;
    // Balances the SDL_InitSubSystem call in Open; SDL counts these, so each successful start
    // needs one quit.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

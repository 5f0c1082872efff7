// APlayerController: the user's controller. It receives key events from the window and from injection
// (InputKey, the path simulated keys take), keeps every key's state for polling, and once per frame, in its
// tick before its pawn's, runs the input stack: the legacy bindings of the input components, then the
// Enhanced Input mapping contexts of its local player (see InputComponent.h for the consumption rule and
// EnhancedInput.h for the trigger events). It owns the camera manager that clamps the control rotation and
// makes the final view, and answers mouse position and deprojection queries.
#pragma once

#include "Engine/Input/EnhancedInput.h"
#include "Engine/Input/PlayerCameraManager.h"
#include "Engine/World/GameFramework.h"

struct FInputModeDataBase
{
    virtual ~FInputModeDataBase() = default;
    virtual bool ShowsCursorByDefault() const { return false; }
    bool bGameReceivesInput = true;
    bool bLockMouseToViewport = true;
};
struct FInputModeGameOnly : FInputModeDataBase {};
struct FInputModeGameAndUI : FInputModeDataBase
{
    FInputModeGameAndUI() { bLockMouseToViewport = false; }
    FInputModeGameAndUI& SetHideCursorDuringCapture(bool b) { bHideCursorDuringCapture = b; return *this; }
    FInputModeGameAndUI& SetLockMouseToViewportBehavior(bool bLock) { bLockMouseToViewport = bLock; return *this; }
    bool bHideCursorDuringCapture = true;
};
struct FInputModeUIOnly : FInputModeDataBase
{
    FInputModeUIOnly() { bGameReceivesInput = false; bLockMouseToViewport = false; }
};

enum class EInputMode : uint8 { GameOnly, GameAndUI, UIOnly };

class APlayerController : public AController
{
    TALMO_CLASS(APlayerController, AController)

    APlayerController();

    // --- input entry ---
    // One key event, as given (no double-click detection): presses and releases change the key's state at
    // once; bindings run in the next PlayerTick. True when the key is one the engine knows.
    virtual bool InputKey(const FInputKeyEventArgs& Params);
    // Events from the platform: a press of a mouse button within DoubleClickSeconds of the previous press of
    // the same button becomes a double click; a press of a key already down becomes a repeat.
    void InputPlatformKey(const FKey& Key, bool bPressed);
    // Mouse motion in counts (DeltaY positive when the mouse moves up) and wheel notches (positive up).
    void InputMouseMove(float DeltaX, float DeltaY);
    void InputMouseWheel(float Notches);
    // Runs the input stack for the events received since the last call; called by PlayerTick.
    void ProcessPlayerInput(float DeltaTime, bool bGamePaused);
    // Forgets every key's state and pending event (window focus lost).
    void FlushPressedKeys();

    // --- polling (sees injected keys too) ---
    bool IsInputKeyDown(const FKey& Key) const;
    // Pressed (or released) in the events the last PlayerTick processed.
    bool WasInputKeyJustPressed(const FKey& Key) const;
    bool WasInputKeyJustReleased(const FKey& Key) const;
    // Seconds the key has been held (world real time); 0 when up.
    float GetInputKeyTimeDown(const FKey& Key) const;
    // The key's value in the last processed frame: 1/0 for buttons, counts or notches for mouse axes.
    float GetInputAnalogKeyState(const FKey& Key) const;
    void GetInputMouseDelta(float& DeltaX, float& DeltaY) const;
    float DoubleClickSeconds = 0.5f;

    // --- the input stack ---
    // Pushed components are processed before the pawn's, the last pushed first.
    void PushInputComponent(UInputComponent* Input);
    bool PopInputComponent(UInputComponent* Input);
    ULocalPlayer* GetLocalPlayer() const { return LocalPlayer; }
    UEnhancedInputLocalPlayerSubsystem* GetEnhancedInputSubsystem() const;

    // --- rotation input (applied through the camera manager's limits in PlayerTick) ---
    void AddYawInput(float Val) { RotationInput.Yaw += Val; }
    void AddPitchInput(float Val) { RotationInput.Pitch += Val; }
    void AddRollInput(float Val) { RotationInput.Roll += Val; }
    // Adds the pending rotation input to the control rotation within the camera manager's limits and turns
    // the pawn with it where the pawn follows the controller.
    virtual void UpdateRotation(float DeltaTime);

    // --- cursor, input mode, viewport ---
    bool bShowMouseCursor = false;
    void SetInputMode(const FInputModeDataBase& InData);
    EInputMode GetInputMode() const { return InputMode; }
    bool IsMouseLockedToViewport() const { return bMouseLocked; }
    // The cursor in viewport pixels; false while the cursor is hidden (the mouse then only turns the view).
    bool GetMousePosition(float& LocationX, float& LocationY) const;
    void SetMouseLocation(int32 X, int32 Y) { MousePosition = FVector2D(X, Y); }
    void GetViewportSize(int32& SizeX, int32& SizeY) const { SizeX = ViewportSize.X; SizeY = ViewportSize.Y; }
    void SetViewportSize(FIntPoint Size) { if (Size.X > 0 && Size.Y > 0) ViewportSize = Size; }
    // A world ray through the cursor (from the camera's eye); false while the cursor is hidden.
    bool DeprojectMousePositionToWorld(FVector& WorldLocation, FVector& WorldDirection) const;
    // A world ray through a viewport pixel of the camera's current view.
    bool DeprojectScreenPositionToWorld(float ScreenX, float ScreenY, FVector& WorldLocation, FVector& WorldDirection) const;

    // --- HUD, camera ---
    void SetHUD(AActor* NewHUD) override { MyHUD = NewHUD; }
    AActor* GetHUD() const { return MyHUD.Get(); }
    template <typename T> T* GetHUD() const { return Cast<T>(MyHUD.Get()); }
    APlayerCameraManager* PlayerCameraManager = nullptr;
    void SetViewTarget(AActor* NewViewTarget) { SetViewTargetWithBlend(NewViewTarget, 0.f); }
    void SetViewTargetWithBlend(AActor* NewViewTarget, float BlendTime = 0.f, EViewTargetBlendFunction BlendFunc = VTBlend_Linear,
                                float BlendExp = 0.f, bool bLockOutgoing = false);
    AActor* GetViewTarget() const;

    bool IsLocalPlayerController() const override { return true; }
    void PostInitializeComponents() override;
    void EndPlay(EEndPlayReason Reason) override;
    void Tick(float DeltaSeconds) override;
    virtual void PlayerTick(float DeltaTime);
    void UnPossess() override;

protected:
    void OnPossess(APawn* InPawn) override;

private:
    struct FKeyState
    {
        bool bDown = false;
        float Value = 0.f;           // last processed frame
        float AxisAccumulator = 0.f; // axis amounts received since the last processing
        double DownTime = 0.0;       // world real time of the press
        double LastPressTime = -1e9; // for double clicks
        uint8 Pending[IE_MAX] = {};  // events received since the last processing
        uint8 Counts[IE_MAX] = {};   // events of the last processing
        bool bConsumed = false;            // during processing: hidden from lower components
        bool bHiddenFromContexts = false;  // consumed by a key or action binding: hidden from mapping contexts
    };
    struct FQueuedEvent
    {
        FKey Key;
        EInputEvent Event;
    };

    FKeyState& State(const FKey& Key);
    const FKeyState* FindState(const FKey& Key) const;
    double Now() const;
    bool ModifiersMatch(bool bShift, bool bCtrl, bool bAlt, bool bCmd) const;
    void BuildInputStack();
    void ProcessLegacyEvents(bool bGamePaused);
    void ProcessAxes(bool bGamePaused);
    void ProcessEnhancedInput(bool bGamePaused);

    std::unordered_map<FKey, FKeyState> KeyStates;
    TArray<FQueuedEvent> EventQueue;       // since the last processing, in order
    TArray<FQueuedEvent> ProcessingEvents; // swapped with the queue while processing
    TArray<UInputComponent*> InputStack;   // rebuilt each frame, highest first
    TArray<TWeakObjectPtr<UInputComponent>> PushedComponents;
    ULocalPlayer* LocalPlayer = nullptr;
    TWeakObjectPtr<AActor> MyHUD;
    FRotator RotationInput;
    EInputMode InputMode = EInputMode::GameOnly;
    bool bMouseLocked = true;
    FVector2D MousePosition{640, 360};
    FIntPoint ViewportSize{1280, 720};
    struct FContextKey
    {
        FKey Key;
        int32 Priority;
    };
    TArray<FContextKey> ContextConsumedKeys;   // scratch of ProcessEnhancedInput: key and context index
    TArray<FVector> RawValueScratch;
    TArray<FKey> ConsumedScratch;
    TArray<FKey> AxisConsumedScratch;
};

TALMO_REFLECT_EMPTY(APlayerController)

// Key state, the per-frame input stack, rotation limits, view targets and deprojection of the player controller.
#include "Engine/Input/PlayerController.h"

#include "Engine/Input/InputSettings.h"
#include "Engine/Object/Class.h"
#include "Engine/World/World.h"

// Turns key events into per-key state and, once a frame, into calls on bound handlers, then into
// control rotation and a view. Entry calls end in InputKey, which updates the live state and
// queues events. ProcessPlayerInput then snapshots that state, builds the component stack and runs
// the legacy bindings before the mapping contexts, since legacy consumption decides what the
// contexts see. Handlers add to RotationInput, which UpdateRotation applies afterwards in the same
// tick. Polling mixes both sides: IsInputKeyDown reads live state, while press counts and analog
// values come from the last snapshot.
IMPLEMENT_CLASS(APlayerController)

namespace
{
// Stops at 255 instead of wrapping to 0, because a wrapped count would make WasInputKeyJustPressed
// answer false after 256 presses in a frame.
uint8 SaturatingIncrement(uint8 V) { return V < 255 ? static_cast<uint8>(V + 1) : V; }

// The letters of a swizzle name the source axis for output X, Y and Z in turn: SwizzleYZX turns
// (1, 2, 3) into (2, 3, 1). A value outside the cases passes through unchanged.
FVector ApplyModifier(const FVector& V, EInputModifier M)
{
    switch (M)
    {
    case EInputModifier::Negate: return V * -1.0;
    case EInputModifier::SwizzleYXZ: return FVector(V.Y, V.X, V.Z);
    case EInputModifier::SwizzleZYX: return FVector(V.Z, V.Y, V.X);
    case EInputModifier::SwizzleXZY: return FVector(V.X, V.Z, V.Y);
    case EInputModifier::SwizzleYZX: return FVector(V.Y, V.Z, V.X);
    case EInputModifier::SwizzleZXY: return FVector(V.Z, V.X, V.Y);
    }
    return V;
}

// Drops the components that the action's type doesn't carry, so they can't actuate it. An Axis1D
// action whose value was swizzled to (0, 1, 0) becomes zero, while a Boolean one becomes 1 from a
// nonzero value on any axis.
FVector ShapeToValueType(const FVector& V, EInputActionValueType Type)
{
    switch (Type)
    {
    case EInputActionValueType::Boolean: return FVector(V.IsZero() ? 0.0 : 1.0, 0, 0);
    case EInputActionValueType::Axis1D: return FVector(V.X, 0, 0);
    case EInputActionValueType::Axis2D: return FVector(V.X, V.Y, 0);
    case EInputActionValueType::Axis3D: return V;
    }
    return V;
}

// Casts without shifting, so the ETriggerEvent enumerators must themselves be distinct bits for
// the combining and testing in ProcessEnhancedInput to work.
uint8 Bit(ETriggerEvent E) { return static_cast<uint8>(E); }
}  // namespace

APlayerController::APlayerController()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.TickGroup = TG_PrePhysics;
    // Ticking goes on during pause so that bindings marked bExecuteWhenPaused and actions marked
    // bTriggerWhenPaused can still run; the others are filtered out one by one during processing.
    PrimaryActorTick.bTickEvenWhenPaused = true;
    SetRootComponent(CreateDefaultSubobject<USceneComponent>(FName("TransformComponent")));
    LocalPlayer = NewObject<ULocalPlayer>(this);
    // Both event arrays get the same capacity because ProcessPlayerInput swaps them, so each takes
    // the other's role from frame to frame.
    EventQueue.Reserve(64);
    ProcessingEvents.Reserve(64);
    InputStack.Reserve(8);
    ContextConsumedKeys.Reserve(32);
    KeyStates.reserve(128);
}

void APlayerController::PostInitializeComponents()
{
    Super::PostInitializeComponents();
    UWorld* World = GetWorld();
    // Without a world no camera manager is spawned, which is why later uses of PlayerCameraManager
    // test it for null.
    if (!World) return;
    // The first controller to get here keeps the slot; later ones leave it alone.
    if (!World->GetFirstPlayerController()) World->SetFirstPlayerController(this);
    FActorSpawnParameters Params;
    Params.Owner = this;
    PlayerCameraManager = World->SpawnActor<APlayerCameraManager>(APlayerCameraManager::StaticClass(), FTransform(), Params);
    if (PlayerCameraManager) PlayerCameraManager->InitializeFor(this);
}

void APlayerController::EndPlay(EEndPlayReason Reason)
{
    // The manager is an actor of its own and may already have been destroyed, hence IsValid rather
    // than a null test.
    if (IsValid(PlayerCameraManager)) PlayerCameraManager->Destroy();
    PlayerCameraManager = nullptr;
    // Clears the world's slot only when this controller holds it, so ending a second controller
    // doesn't unregister the first.
    if (UWorld* World = GetWorld(); World && World->GetFirstPlayerController() == this) World->SetFirstPlayerController(nullptr);
    if (LocalPlayer)
    {
        // The subsystem is reached through the local player, so it is marked before the player is
        // marked and the pointer dropped.
        if (UEnhancedInputLocalPlayerSubsystem* S = LocalPlayer->GetSubsystem<UEnhancedInputLocalPlayerSubsystem>()) S->MarkAsGarbage();
        LocalPlayer->MarkAsGarbage();
        LocalPlayer = nullptr;
    }
    Super::EndPlay(Reason);
}

UEnhancedInputLocalPlayerSubsystem* APlayerController::GetEnhancedInputSubsystem() const
{
    // Uses the static form that takes the player as an argument, since LocalPlayer is null after
    // EndPlay. Callers must be ready for a null result.
    return ULocalPlayer::GetSubsystem<UEnhancedInputLocalPlayerSubsystem>(LocalPlayer);
}

// --- possession ----------------------------------------------------------------------------

void APlayerController::OnPossess(APawn* InPawn)
{
    // A fresh component on every possession, so bindings are never made twice.
    if (InPawn->InputComponent) InPawn->InputComponent->DestroyComponent();
    UEnhancedInputComponent* Input = NewObject<UEnhancedInputComponent>(InPawn);
    Input->RegisterComponent();
    InPawn->InputComponent = Input;
    // The pawn reads input and the control rotation that this controller's tick produced.
    InPawn->AddTickPrerequisiteActor(this);
    if (PlayerCameraManager) PlayerCameraManager->SetViewTarget(InPawn);
    // Runs last, when the new component is registered and already set on the pawn, so the pawn's
    // bindings go into the component that BuildInputStack will pick up.
    InPawn->SetupPlayerInputComponent(Input);
}

// Undoes what OnPossess set up, and does so before the base call, while GetPawn still returns the
// pawn being left.
void APlayerController::UnPossess()
{
    if (APawn* Old = GetPawn())
    {
        if (Old->InputComponent) Old->InputComponent->DestroyComponent();
        // Cleared so that a later OnPossess doesn't try to destroy the same component again.
        Old->InputComponent = nullptr;
        // Without this the pawn's tick would stay ordered after a controller that no longer drives
        // it.
        Old->PrimaryActorTick.Prerequisites.Remove(TWeakObjectPtr<UObject>(this));
        // The view falls back to the controller only if it was on this pawn; a view target chosen
        // elsewhere stays.
        if (PlayerCameraManager && PlayerCameraManager->GetViewTarget() == Old) PlayerCameraManager->SetViewTarget(this);
    }
    Super::UnPossess();
}

// --- key entry -----------------------------------------------------------------------------

APlayerController::FKeyState& APlayerController::State(const FKey& Key) { return KeyStates[Key]; }

// Unlike State, this adds no entry for an unknown key, so polling from const methods never grows
// the map. Null means the key has had no state so far, which callers read as up or 0.
const APlayerController::FKeyState* APlayerController::FindState(const FKey& Key) const
{
    const auto It = KeyStates.find(Key);
    return It != KeyStates.end() ? &It->second : nullptr;
}

double APlayerController::Now() const
{
    const UWorld* World = GetWorld();
    return World ? World->GetRealTimeSeconds() : 0.0;
}

bool APlayerController::InputKey(const FInputKeyEventArgs& Params)
{
    if (!Params.Key.IsValid()) return false;
    FKeyState& S = State(Params.Key);
    // Records the event twice: the count feeds the polling methods, and the queue keeps the order
    // in which bindings will run.
    const auto Queue = [&](EInputEvent E) {
        S.Pending[E] = SaturatingIncrement(S.Pending[E]);
        EventQueue.Add({Params.Key, E});
    };
    switch (Params.Event)
    {
    case IE_Pressed:
    case IE_DoubleClick:
        // A second press without a release keeps the first DownTime, so GetInputKeyTimeDown
        // measures the whole hold.
        if (!S.bDown) S.DownTime = Now();
        S.bDown = true;
        // A double click is a press as well.
        Queue(IE_Pressed);
        if (Params.Event == IE_DoubleClick) Queue(IE_DoubleClick);
        break;
    case IE_Released:
        S.bDown = false;
        Queue(IE_Released);
        break;
    case IE_Repeat:
        Queue(IE_Repeat);
        break;
    case IE_Axis:
        // Axis amounts are summed rather than queued: moves of 3 and 4 within a frame reach the
        // bindings as one value of 7.
        S.AxisAccumulator += Params.AmountDepressed;
        S.Pending[IE_Axis] = SaturatingIncrement(S.Pending[IE_Axis]);
        break;
    default:
        return false;
    }
    return true;
}

void APlayerController::InputPlatformKey(const FKey& Key, bool bPressed)
{
    if (!bPressed)
    {
        InputKey(FInputKeyEventArgs(Key, IE_Released, 0.f));
        return;
    }
    FKeyState& S = State(Key);
    // Mouse buttons are left out here so that their presses go on to the double-click test below.
    if (S.bDown && !Key.IsMouseButton())
    {
        InputKey(FInputKeyEventArgs(Key, IE_Repeat));
        return;
    }
    const double T = Now();
    // With the default 0.5 seconds, presses at 10.0, 10.3 and 10.5 give a press, a double click
    // and a press: the second resets LastPressTime, so the third is compared with a time far in
    // the past.
    if (Key.IsMouseButton() && T - S.LastPressTime <= DoubleClickSeconds)
    {
        S.LastPressTime = -1e9;   // a third click starts a new pair
        InputKey(FInputKeyEventArgs(Key, IE_DoubleClick));
        return;
    }
    S.LastPressTime = T;
    InputKey(FInputKeyEventArgs(Key, IE_Pressed));
}

void APlayerController::InputMouseMove(float DeltaX, float DeltaY)
{
    if (DeltaX != 0.f) InputKey(FInputKeyEventArgs(EKeys::MouseX, IE_Axis, DeltaX));
    if (DeltaY != 0.f) InputKey(FInputKeyEventArgs(EKeys::MouseY, IE_Axis, DeltaY));
}

void APlayerController::InputMouseWheel(float Notches)
{
    if (Notches == 0.f) return;
    InputKey(FInputKeyEventArgs(EKeys::MouseWheelAxis, IE_Axis, Notches));
    const FKey& Button = Notches > 0.f ? EKeys::MouseScrollUp : EKeys::MouseScrollDown;
    // A wheel has no held state, so the press and release are sent together: the button counts as
    // just pressed in the next processing but is never left down. One call makes one press
    // whatever the amount; 3 notches give an axis value of 3 and a single press.
    InputKey(FInputKeyEventArgs(Button, IE_Pressed));
    InputKey(FInputKeyEventArgs(Button, IE_Released, 0.f));
}

void APlayerController::FlushPressedKeys()
{
    // Resets the values but keeps the entries, so references into the map stay valid. No release
    // event is queued, so legacy release bindings don't run; an enhanced action that was held by
    // the key sees a value of 0 in the next processing and ends there.
    for (auto& [Key, S] : KeyStates) S = FKeyState();
    EventQueue.Reset();
}

// --- polling -------------------------------------------------------------------------------

bool APlayerController::IsInputKeyDown(const FKey& Key) const
{
    const FKeyState* S = FindState(Key);
    return S && S->bDown;
}

bool APlayerController::WasInputKeyJustPressed(const FKey& Key) const
{
    const FKeyState* S = FindState(Key);
    // Counts are replaced only by ProcessPlayerInput, so the answer holds until the next
    // processing, and it is true even if the key has been released since.
    return S && S->Counts[IE_Pressed] > 0;
}

bool APlayerController::WasInputKeyJustReleased(const FKey& Key) const
{
    const FKeyState* S = FindState(Key);
    return S && S->Counts[IE_Released] > 0;
}

float APlayerController::GetInputKeyTimeDown(const FKey& Key) const
{
    const FKeyState* S = FindState(Key);
    // Uses the live down state and the current time, so the result grows between processings.
    return S && S->bDown ? static_cast<float>(Now() - S->DownTime) : 0.f;
}

float APlayerController::GetInputAnalogKeyState(const FKey& Key) const
{
    const FKeyState* S = FindState(Key);
    return S ? S->Value : 0.f;
}

void APlayerController::GetInputMouseDelta(float& DeltaX, float& DeltaY) const
{
    DeltaX = GetInputAnalogKeyState(EKeys::MouseX);
    DeltaY = GetInputAnalogKeyState(EKeys::MouseY);
}

// The match is exact: a chord without Shift doesn't fire while Shift is held. The modifiers are
// read as they are during processing, not as they were when the event arrived.
bool APlayerController::ModifiersMatch(bool bShift, bool bCtrl, bool bAlt, bool bCmd) const
{
    const bool Shift = IsInputKeyDown(EKeys::LeftShift) || IsInputKeyDown(EKeys::RightShift);
    const bool Ctrl = IsInputKeyDown(EKeys::LeftControl) || IsInputKeyDown(EKeys::RightControl);
    const bool Alt = IsInputKeyDown(EKeys::LeftAlt) || IsInputKeyDown(EKeys::RightAlt);
    return bShift == Shift && bCtrl == Ctrl && bAlt == Alt && !bCmd;
}

// --- the input stack -----------------------------------------------------------------------

void APlayerController::PushInputComponent(UInputComponent* Input)
{
    if (!Input) return;
    // Removing first keeps one entry per component, so pushing a component again moves it to the
    // top.
    PushedComponents.Remove(TWeakObjectPtr<UInputComponent>(Input));
    PushedComponents.Add(TWeakObjectPtr<UInputComponent>(Input));
}

bool APlayerController::PopInputComponent(UInputComponent* Input)
{
    return PushedComponents.Remove(TWeakObjectPtr<UInputComponent>(Input)) > 0;
}

void APlayerController::BuildInputStack()
{
    InputStack.Reset();
    // Walks backwards to put the last pushed first. Components that have died resolve to null and
    // are left out.
    for (int32 i = PushedComponents.Num() - 1; i >= 0; --i)
        if (UInputComponent* C = PushedComponents[i].Get()) InputStack.Add(C);
    // Added last, so the pawn's component comes after pushed ones of equal priority. AddUnique
    // keeps it from running twice if it was pushed as well.
    if (APawn* P = GetPawn(); P && IsValid(P->InputComponent)) InputStack.AddUnique(P->InputComponent);
    // Highest priority first, equal priorities in the order above. An insertion sort: the stack holds a handful of
    // components, is rebuilt every frame, and a library stable sort would allocate its buffer each time.
    for (int32 i = 1; i < InputStack.Num(); ++i)
    {
        UInputComponent* C = InputStack[i];
        int32 j = i;
        // The strict comparison stops at equal priorities and so keeps their order: A(0), B(5),
        // C(0) becomes B, A, C.
        for (; j > 0 && InputStack[j - 1]->Priority < C->Priority; --j) InputStack[j] = InputStack[j - 1];
        InputStack[j] = C;
    }
}

void APlayerController::ProcessPlayerInput(float DeltaTime, bool bGamePaused)
{
    // Events that handlers inject while this runs wait for the next frame.
    ProcessingEvents.Reset();
    // The swap hands this frame's events over without copying and leaves an empty queue for new
    // ones.
    std::swap(ProcessingEvents, EventQueue);
    for (auto& [Key, S] : KeyStates)
    {
        for (int32 e = 0; e < IE_MAX; ++e)
        {
            // Moves the pending counts into the snapshot. A key pressed and released since the
            // last frame ends with a count of 1 for both events but a Value of 0.
            S.Counts[e] = S.Pending[e];
            S.Pending[e] = 0;
        }
        if (Key.IsAxis1D())
        {
            S.Value = S.AxisAccumulator;
            S.AxisAccumulator = 0.f;
        }
        else
        {
            S.Value = S.bDown ? 1.f : 0.f;
        }
        S.bConsumed = S.bHiddenFromContexts = false;
    }
    BuildInputStack();
    ProcessLegacyEvents(bGamePaused);
    ProcessEnhancedInput(bGamePaused);
}

// Goes through the stack from the top. For each component, queued events run first in arrival
// order, then the axis bindings, and only then are its consumed keys marked for the components
// below.
void APlayerController::ProcessLegacyEvents(bool bGamePaused)
{
    const UInputSettings* Settings = UInputSettings::Get();
    const auto& ActionMappings = Settings->GetActionMappings();
    const auto& AxisMappings = Settings->GetAxisMappings();
    // Keys a component consumes are hidden from the components after it, not from its own other bindings.
    // Those consumed by key and action bindings are hidden from the mapping contexts too.
    TArray<FKey>& Consumed = ConsumedScratch;
    TArray<FKey>& AxisConsumed = AxisConsumedScratch;
    for (UInputComponent* C : InputStack)
    {
        // A handler of a higher component may have destroyed this one after the stack was built.
        if (!IsValid(C)) continue;
        Consumed.Reset();
        AxisConsumed.Reset();
        for (const FQueuedEvent& E : ProcessingEvents)
        {
            FKeyState& S = State(E.Key);
            if (S.bConsumed) continue;
            // The count and the component are checked again on each pass because a handler can
            // change the bindings or destroy the component.
            for (int32 b = 0; b < C->KeyBindings.Num() && IsValid(C); ++b)
            {
                const FInputKeyBinding& B = C->KeyBindings[b];
                if (B.Chord.Key != E.Key || B.KeyEvent != E.Event) continue;
                // Comes before the consumption step, so a binding skipped during pause leaves the
                // key to lower components.
                if (bGamePaused && !B.bExecuteWhenPaused) continue;
                if (!ModifiersMatch(B.Chord.bShift, B.Chord.bCtrl, B.Chord.bAlt, B.Chord.bCmd)) continue;
                if (B.bConsumeInput) Consumed.AddUnique(E.Key);
                if (B.Delegate) B.Delegate(E.Key);
            }
            for (int32 b = 0; b < C->ActionBindings.Num() && IsValid(C); ++b)
            {
                const FInputActionBinding& B = C->ActionBindings[b];
                if (B.KeyEvent != E.Event || (bGamePaused && !B.bExecuteWhenPaused)) continue;
                // Asks only whether some mapping fits, so an action mapped twice to the same key
                // still runs once per event.
                const bool bMapped = ActionMappings.ContainsByPredicate([&](const FInputActionKeyMapping& M) {
                    return M.ActionName == B.ActionName && M.Key == E.Key && ModifiersMatch(M.bShift, M.bCtrl, M.bAlt, M.bCmd);
                });
                if (!bMapped) continue;
                if (B.bConsumeInput) Consumed.AddUnique(E.Key);
                if (B.Delegate) B.Delegate(E.Key);
            }
        }
        if (!IsValid(C)) continue;
        for (FInputAxisKeyBinding& B : C->AxisKeyBindings)
        {
            const FKeyState* S = FindState(B.AxisKey);
            B.AxisValue = S && !S->bConsumed ? S->Value : 0.f;
            if (bGamePaused && !B.bExecuteWhenPaused) continue;
            // A resting axis isn't consumed, so this binding takes the key from lower components
            // only in frames when it has a value.
            if (B.bConsumeInput && B.AxisValue != 0.f) AxisConsumed.AddUnique(B.AxisKey);
            if (B.Delegate) B.Delegate(B.AxisValue);
        }
        for (int32 b = 0; b < C->AxisBindings.Num() && IsValid(C); ++b)
        {
            FInputAxisBinding& B = C->AxisBindings[b];
            float Value = 0.f;
            for (const FInputAxisKeyMapping& M : AxisMappings)
            {
                if (M.AxisName != B.AxisName) continue;
                const FKeyState* S = FindState(M.Key);
                if (!S || S->bConsumed || S->Value == 0.f) continue;
                // Sums all keys mapped to the axis: with scales 1 and -1 on two held keys the
                // result is 0. The delegate below receives that 0 too, so handlers run even
                // without input.
                Value += S->Value * M.Scale;
                if (B.bConsumeInput) AxisConsumed.AddUnique(M.Key);
            }
            B.AxisValue = Value;
            if (bGamePaused && !B.bExecuteWhenPaused) continue;
            if (B.Delegate) B.Delegate(Value);
        }
        for (const FKey& K : Consumed)
        {
            FKeyState& S = State(K);
            S.bConsumed = S.bHiddenFromContexts = true;
        }
        // Sets only bConsumed, so lower components lose the key while mapping contexts can still
        // read it.
        for (const FKey& K : AxisConsumed) State(K).bConsumed = true;
        // Blocking likewise leaves bHiddenFromContexts alone: it cuts off the components below,
        // not the mapping contexts.
        if (C->bBlockInput)
            for (auto& [Key, S] : KeyStates) S.bConsumed = true;
    }
}

// Works in three passes: sum the raw value of each action over the active contexts, turn the
// change since last frame into trigger events, then call the bindings. Handlers therefore run
// after all states are settled.
void APlayerController::ProcessEnhancedInput(bool bGamePaused)
{
    UEnhancedInputLocalPlayerSubsystem* Subsystem = GetEnhancedInputSubsystem();
    if (!Subsystem) return;
    TArray<UEnhancedInputLocalPlayerSubsystem::FActionState>& States = Subsystem->GetActionStates();
    TArray<FVector>& Raw = RawValueScratch;
    Raw.Reset();
    for (auto& S : States)
    {
        S.bSeen = false;
        // Raw runs parallel to States, index for index; StateIndex must add to both to keep it so.
        Raw.Add(FVector::ZeroVector);
    }
    const auto StateIndex = [&](const UInputAction* Action) {
        int32 i = States.IndexOfByPredicate([Action](const auto& S) { return S.Action == Action; });
        if (i == INDEX_NONE)
        {
            Subsystem->FindOrAddActionState(Action);
            Raw.Add(FVector::ZeroVector);
            // Relies on FindOrAddActionState appending the new state at the end.
            i = States.Num() - 1;
        }
        return i;
    };

    ContextConsumedKeys.Reset();
    const auto& Contexts = Subsystem->GetActiveContexts();
    for (int32 c = 0; c < Contexts.Num(); ++c)
    {
        const UInputMappingContext* Context = Contexts[c].Context;
        if (!IsValid(Context)) continue;
        for (const FEnhancedActionKeyMapping& M : Context->GetMappings())
        {
            if (!M.Action) continue;
            const int32 i = StateIndex(M.Action);
            // Set before the key is tested: it records that an active context still maps the
            // action, which later separates Completed from Canceled.
            States[i].bSeen = true;
            const FKeyState* S = FindState(M.Key);
            if (!S || S->bHiddenFromContexts) continue;
            // A key is closed only to contexts other than the one that consumed it, so several
            // mappings within one context can share it.
            if (ContextConsumedKeys.ContainsByPredicate([&](const FContextKey& K) { return K.Key == M.Key && K.Priority != c; })) continue;
            // A key pressed and released within one frame still actuates its action for that frame.
            const float KeyValue = M.Key.IsAxis1D() ? S->Value : ((S->bDown || S->Counts[IE_Pressed] > 0) ? 1.f : 0.f);
            if (KeyValue == 0.f) continue;
            FVector V(KeyValue, 0, 0);
            // Modifiers apply in list order, starting from the key value on X: SwizzleYXZ then
            // Negate takes (1, 0, 0) to (0, 1, 0) and then (0, -1, 0), which is how a button can
            // drive the negative Y of a 2D action.
            for (EInputModifier Mod : M.Modifiers) V = ApplyModifier(V, Mod);
            Raw[i] += V;
            if (M.Action->bConsumeInput) ContextConsumedKeys.Add({M.Key, c});
        }
    }

    for (int32 i = 0; i < States.Num(); ++i)
    {
        auto& S = States[i];
        const FVector V = ShapeToValueType(Raw[i], S.Action->ValueType);
        const bool bNow = !V.IsZero();
        uint8 Events = 0;
        // For a key up, down, down, up, the frames give nothing, Started with Triggered,
        // Triggered, then Completed. If the mapping context goes away while the key is held, the
        // last step is Canceled instead.
        if (bNow && !S.bActuated) Events = Bit(ETriggerEvent::Started) | Bit(ETriggerEvent::Triggered);
        else if (bNow) Events = Bit(ETriggerEvent::Triggered);
        else if (S.bActuated) Events = S.bSeen ? Bit(ETriggerEvent::Completed) : Bit(ETriggerEvent::Canceled);
        S.bActuated = bNow;
        S.Events = Events;
        S.Value = FInputActionValue(S.Action->ValueType, V);
    }

    for (UInputComponent* C : InputStack)
    {
        UEnhancedInputComponent* EC = Cast<UEnhancedInputComponent>(C);
        // Covers both a component of another class, where the cast gives null, and one destroyed
        // by an earlier handler.
        if (!IsValid(EC)) continue;
        const auto& Bindings = EC->GetActionEventBindings();
        for (int32 b = 0; b < Bindings.Num() && IsValid(EC); ++b)
        {
            const FEnhancedInputActionEventBinding& B = Bindings[b];
            if (!B.Delegate || !B.Action) continue;
            const int32 i = States.IndexOfByPredicate([&](const auto& S) { return S.Action == B.Action; });
            if (i == INDEX_NONE || !(States[i].Events & Bit(B.TriggerEvent))) continue;
            // Pause holds back only the call. The state above has already advanced, so a Started
            // that falls in a pause isn't delivered later.
            if (bGamePaused && !B.Action->bTriggerWhenPaused) continue;
            B.Delegate(States[i].Value);
        }
    }
}

// --- rotation, view, cursor ----------------------------------------------------------------

void APlayerController::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
    PlayerTick(DeltaSeconds);
}

void APlayerController::PlayerTick(float DeltaTime)
{
    const UWorld* World = GetWorld();
    // Input runs before rotation so that look input added by handlers turns the view in the same
    // frame.
    ProcessPlayerInput(DeltaTime, World && World->IsPaused());
    UpdateRotation(DeltaTime);
}

void APlayerController::UpdateRotation(float DeltaTime)
{
    FRotator View = GetControlRotation();
    FRotator Delta = RotationInput;
    // Cleared once taken, so each amount of input is applied a single time.
    RotationInput = FRotator::ZeroRotator;
    if (PlayerCameraManager) PlayerCameraManager->ProcessViewRotation(DeltaTime, View, Delta);
    else View += Delta;
    SetControlRotation(View);

    // The pawn turns with the axes of the control rotation it follows.
    APawn* P = GetPawn();
    if (!P || !(P->bUseControllerRotationPitch || P->bUseControllerRotationYaw || P->bUseControllerRotationRoll)) return;
    const FRotator Current = P->GetActorRotation();
    // Axes the pawn doesn't follow keep their current value: with only yaw followed, the result is
    // the pawn's own pitch and roll with the view's yaw.
    const FRotator Wanted(P->bUseControllerRotationPitch ? View.Pitch : Current.Pitch, P->bUseControllerRotationYaw ? View.Yaw : Current.Yaw,
                          P->bUseControllerRotationRoll ? View.Roll : Current.Roll);
    if (!Wanted.Equals(Current, 1e-6)) P->SetActorRotation(Wanted);
}

void APlayerController::SetViewTargetWithBlend(AActor* NewViewTarget, float BlendTime, EViewTargetBlendFunction BlendFunc, float BlendExp,
                                               bool bLockOutgoing)
{
    if (PlayerCameraManager) PlayerCameraManager->SetViewTargetWithBlend(NewViewTarget, BlendTime, BlendFunc, BlendExp, bLockOutgoing);
}

AActor* APlayerController::GetViewTarget() const
{
    // Without a camera manager the controller is its own view target; the cast is needed because
    // the method is const but returns a mutable actor.
    return PlayerCameraManager ? PlayerCameraManager->GetViewTarget() : const_cast<APlayerController*>(this);
}

void APlayerController::SetInputMode(const FInputModeDataBase& InData)
{
    // The mode is chosen by the runtime type of the data, and anything that is neither of the two
    // tested types means GameOnly. Cursor visibility isn't touched here.
    if (dynamic_cast<const FInputModeUIOnly*>(&InData)) InputMode = EInputMode::UIOnly;
    else if (dynamic_cast<const FInputModeGameAndUI*>(&InData)) InputMode = EInputMode::GameAndUI;
    else InputMode = EInputMode::GameOnly;
    bMouseLocked = InData.bLockMouseToViewport;
}

bool APlayerController::GetMousePosition(float& LocationX, float& LocationY) const
{
    // On false the outputs are left unwritten, so callers must test the result first.
    if (!bShowMouseCursor) return false;
    LocationX = static_cast<float>(MousePosition.X);
    LocationY = static_cast<float>(MousePosition.Y);
    return true;
}

bool APlayerController::DeprojectMousePositionToWorld(FVector& WorldLocation, FVector& WorldDirection) const
{
    float X, Y;
    // The order matters: X and Y are set only when GetMousePosition succeeds, and the short
    // circuit keeps them from being read otherwise.
    return GetMousePosition(X, Y) && DeprojectScreenPositionToWorld(X, Y, WorldLocation, WorldDirection);
}

bool APlayerController::DeprojectScreenPositionToWorld(float ScreenX, float ScreenY, FVector& WorldLocation, FVector& WorldDirection) const
{
    if (ViewportSize.X <= 0 || ViewportSize.Y <= 0) return false;
    // The view as it stands now, unless a blend is running (then the blended view on screen).
    FMinimalViewInfo View;
    if (PlayerCameraManager && PlayerCameraManager->IsBlending()) View = PlayerCameraManager->GetCameraCacheView();
    else APlayerCameraManager::CalcViewOfActor(GetViewTarget(), 0.f, View, PlayerCameraManager ? PlayerCameraManager->DefaultFOV : 90.f);
    const double W = ViewportSize.X, H = ViewportSize.Y;
    // Maps pixels to -1..1 with Y flipped, since pixel rows count downwards. In a 1280x720
    // viewport (640, 360) gives (0, 0) and (1280, 0) gives (1, 1).
    const double NX = 2.0 * ScreenX / W - 1.0;
    const double NY = 1.0 - 2.0 * ScreenY / H;
    // The field of view is horizontal; the vertical extent follows the viewport's shape.
    const double TanHalf = FMath::Tan(FMath::DegreesToRadians(FMath::Clamp(static_cast<double>(View.FOV), 1.0, 170.0) * 0.5));
    // A point on the plane one unit ahead, with X forward, Y right and Z up. At a field of view of
    // 90 in 1280x720, TanHalf is 1 and the top right corner gives (1, 1, 0.5625).
    const FVector Local(1.0, NX * TanHalf, NY * TanHalf * H / W);
    WorldDirection = View.Rotation.RotateVector(Local).GetSafeNormal();
    WorldLocation = View.Location;
    return true;
}

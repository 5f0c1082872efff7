// Enhanced Input: action assets with typed values, mapping contexts from keys to actions (content files),
// the component that binds actions on their trigger events, and the local player's subsystem that holds the
// active contexts by priority.
//
// Trigger events of an action, per frame: Started and Triggered in the first frame it is actuated (any key
// of its mappings gives a non-zero value, or was pressed during the frame), Triggered in every further frame
// while actuated, Completed in the first frame it no longer is (its handler then receives the zero value).
// Canceled ends an action that was actuated when its context was removed. Ongoing is never sent: no action
// here has a trigger that waits.
//
// Keys: a key consumed by a legacy key or action binding (InputComponent.h) does not fire any mapping-context
// action in the same frame. Among contexts, the higher priority sees a key first; when it maps the key to an
// action that consumes input (the default), lower-priority contexts do not see that key.
#pragma once

#include "Engine/Input/InputComponent.h"
#include "Engine/Object/Class.h"

#include <type_traits>

TALMO_ENUM(EInputActionValueType, Boolean, Axis1D, Axis2D, Axis3D)

// The value of an action: a bool, a float or a 2D or 3D vector, as its value type says.
struct FInputActionValue
{
    FInputActionValue() = default;
    FInputActionValue(EInputActionValueType InType, const FVector& InValue) : Value(InValue), ValueType(InType) {}
    explicit FInputActionValue(bool bIn) : Value(bIn ? 1.0 : 0.0, 0, 0), ValueType(EInputActionValueType::Boolean) {}
    explicit FInputActionValue(float In) : Value(In, 0, 0), ValueType(EInputActionValueType::Axis1D) {}
    explicit FInputActionValue(const FVector2D& In) : Value(In.X, In.Y, 0), ValueType(EInputActionValueType::Axis2D) {}

    template <typename T>
    T Get() const
    {
        if constexpr (std::is_same_v<T, bool>) return Value.X != 0.0 || Value.Y != 0.0 || Value.Z != 0.0;
        else if constexpr (std::is_same_v<T, float>) return static_cast<float>(Value.X);
        else if constexpr (std::is_same_v<T, FVector2D>) return FVector2D(Value.X, Value.Y);
        else if constexpr (std::is_same_v<T, FVector>) return Value;
        else static_assert(sizeof(T) == 0, "an action value is a bool, float, FVector2D or FVector");
    }
    EInputActionValueType GetValueType() const { return ValueType; }
    double GetMagnitudeSq() const { return Value.SizeSquared(); }
    double GetMagnitude() const { return Value.Size(); }
    bool IsNonZero() const { return GetMagnitudeSq() > 0.0; }

private:
    FVector Value;
    EInputActionValueType ValueType = EInputActionValueType::Boolean;
};

enum class ETriggerEvent : uint8
{
    None = 0,
    Triggered = 1 << 0,
    Started = 1 << 1,
    Ongoing = 1 << 2,
    Canceled = 1 << 3,
    Completed = 1 << 4,
};

// An action asset (".ia.json": {"valueType": "Boolean" | "Axis1D" | "Axis2D" | "Axis3D", "consumeInput": true}).
class UInputAction : public UObject
{
    TALMO_CLASS(UInputAction, UObject)

    EInputActionValueType ValueType = EInputActionValueType::Boolean;
    bool bConsumeInput = true;        // its keys are hidden from lower-priority contexts
    bool bTriggerWhenPaused = false;  // its events still fire while the game is paused
};

TALMO_REFLECT_EMPTY(UInputAction)

// How a mapping turns its key's value before it adds to the action.
enum class EInputModifier : uint8
{
    Negate,       // every component times -1
    SwizzleYXZ,   // (x, y, z) -> (y, x, z): a one-axis key drives the second component
    SwizzleZYX,
    SwizzleXZY,
    SwizzleYZX,
    SwizzleZXY,
};

struct FEnhancedActionKeyMapping
{
    const UInputAction* Action = nullptr;
    FKey Key;
    TArray<EInputModifier> Modifiers;
};

// A mapping context asset (".imc.json": {"mappings": [{"action": "/Game/Input/IA_Move", "key": "W",
// "modifiers": ["Negate", "SwizzleYXZ"]}]}). Every action path must load; a broken file loads nothing.
class UInputMappingContext : public UObject
{
    TALMO_CLASS(UInputMappingContext, UObject)

    FEnhancedActionKeyMapping& MapKey(const UInputAction* Action, const FKey& Key);
    void UnmapAll() { Mappings.Reset(); }
    const TArray<FEnhancedActionKeyMapping>& GetMappings() const { return Mappings; }

    TArray<FEnhancedActionKeyMapping> Mappings;
};

TALMO_REFLECT_EMPTY(UInputMappingContext)

// Parses the asset files; null with a message naming the file and the field (or line) when broken.
UInputAction* ParseInputActionJson(const FString& Text, const FString& FileName, FString& OutError);
UInputMappingContext* ParseInputMappingContextJson(const FString& Text, const FString& FileName, FString& OutError);

struct FEnhancedInputActionEventBinding
{
    const UInputAction* Action = nullptr;
    ETriggerEvent TriggerEvent = ETriggerEvent::Triggered;
    TFunction<void(const FInputActionValue&)> Delegate;
};

// The player's input component: legacy bindings and Enhanced Input action bindings.
class UEnhancedInputComponent : public UInputComponent
{
    TALMO_CLASS(UEnhancedInputComponent, UInputComponent)

    using UInputComponent::BindAction;

    // Handlers take the action's value (const FInputActionValue&) or nothing. A null action binds nothing
    // and returns a binding that never fires.
    template <typename UserClass, typename Method>
    FEnhancedInputActionEventBinding& BindAction(const UInputAction* Action, ETriggerEvent TriggerEvent, UserClass* Object, Method Func)
    {
        FEnhancedInputActionEventBinding& B = Action ? EnhancedActionEventBindings.Emplace_GetRef() : NullBinding;
        B.Action = Action;
        B.TriggerEvent = TriggerEvent;
        TWeakObjectPtr<UserClass> Weak(Object);
        if constexpr (std::is_invocable_v<Method, UserClass*, const FInputActionValue&>)
            B.Delegate = [Weak, Func](const FInputActionValue& V) { if (UserClass* O = Weak.Get()) (O->*Func)(V); };
        else
            B.Delegate = [Weak, Func](const FInputActionValue&) { if (UserClass* O = Weak.Get()) (O->*Func)(); };
        if (!Action) B.Delegate = nullptr;
        return B;
    }

    const TArray<FEnhancedInputActionEventBinding>& GetActionEventBindings() const { return EnhancedActionEventBindings; }
    void ClearActionEventBindings() { EnhancedActionEventBindings.Reset(); }

private:
    TArray<FEnhancedInputActionEventBinding> EnhancedActionEventBindings;
    FEnhancedInputActionEventBinding NullBinding;
};

TALMO_REFLECT_EMPTY(UEnhancedInputComponent)

struct FModifyContextOptions
{
    bool bIgnoreAllPressedKeysUntilRelease = true;
    bool bForceImmediately = false;
};

// The active mapping contexts of one local player, and the per-action state they produce.
class UEnhancedInputLocalPlayerSubsystem : public UObject
{
    TALMO_CLASS(UEnhancedInputLocalPlayerSubsystem, UObject)

    // Adds the context (or changes its priority); higher priorities see keys first.
    void AddMappingContext(const UInputMappingContext* Context, int32 Priority, const FModifyContextOptions& Options = {});
    void RemoveMappingContext(const UInputMappingContext* Context, const FModifyContextOptions& Options = {});
    void ClearAllMappings();
    bool HasMappingContext(const UInputMappingContext* Context) const;

    struct FActiveContext
    {
        const UInputMappingContext* Context = nullptr;
        int32 Priority = 0;
    };
    // Highest priority first; among equal priorities the earlier added first.
    const TArray<FActiveContext>& GetActiveContexts() const { return Contexts; }

    // The state of one action after the last frame's evaluation.
    struct FActionState
    {
        const UInputAction* Action = nullptr;
        FInputActionValue Value;
        bool bActuated = false;
        uint8 Events = 0;   // ETriggerEvent bits of the last frame
        bool bSeen = false; // some active mapping reached it this frame
    };
    // The value of an action in the last frame; zero when it is not mapped or idle.
    FInputActionValue GetActionValue(const UInputAction* Action) const;
    TArray<FActionState>& GetActionStates() { return ActionStates; }
    FActionState& FindOrAddActionState(const UInputAction* Action);

private:
    TArray<FActiveContext> Contexts;
    TArray<FActionState> ActionStates;
};

TALMO_REFLECT_EMPTY(UEnhancedInputLocalPlayerSubsystem)

// The local player behind a player controller; holds its subsystems.
class ULocalPlayer : public UObject
{
    TALMO_CLASS(ULocalPlayer, UObject)

    ULocalPlayer();
    template <typename T>
    T* GetSubsystem() const
    {
        static_assert(std::is_same_v<T, UEnhancedInputLocalPlayerSubsystem>, "the local player has the Enhanced Input subsystem only");
        return InputSubsystem;
    }
    template <typename T>
    static T* GetSubsystem(const ULocalPlayer* LocalPlayer) { return LocalPlayer ? LocalPlayer->GetSubsystem<T>() : nullptr; }

private:
    UEnhancedInputLocalPlayerSubsystem* InputSubsystem = nullptr;
};

TALMO_REFLECT_EMPTY(ULocalPlayer)

// UInputComponent: the bindings an actor makes from keys, named actions and named axes to its handlers.
// A player controller runs them once per frame from the keys it received (see PlayerController.h).
//
// Consumption: a key or action binding that consumes its key (the default) hides that key from every
// component below it in the input stack and from the Enhanced Input mapping contexts in the same frame, so
// one press of a key reaches one place: a key consumed by a legacy key or action binding never also fires a
// mapping-context action. Bindings of one component all see the key. Axis bindings read the keys that no
// component above them consumed.
#pragma once

#include "Engine/Input/Keys.h"
#include "Engine/World/ActorComponent.h"

#include <type_traits>

// A key with the modifier keys that must be held with it (exactly: a chord without Shift does not fire
// while Shift is down).
struct FInputChord
{
    FKey Key;
    bool bShift = false;
    bool bCtrl = false;
    bool bAlt = false;
    bool bCmd = false;

    FInputChord() = default;
    FInputChord(const FKey& InKey, bool InShift = false, bool InCtrl = false, bool InAlt = false, bool InCmd = false)
        : Key(InKey), bShift(InShift), bCtrl(InCtrl), bAlt(InAlt), bCmd(InCmd) {}
    FInputChord(const char* KeyName) : Key(KeyName) {}
};

struct FInputBindingBase
{
    bool bConsumeInput = true;        // hides the key from components below and from mapping contexts
    bool bExecuteWhenPaused = false;  // runs while the game is paused
};

struct FInputKeyBinding : FInputBindingBase
{
    FInputChord Chord;
    EInputEvent KeyEvent = IE_Pressed;
    TFunction<void(FKey)> Delegate;
};

struct FInputActionBinding : FInputBindingBase
{
    FName ActionName;
    EInputEvent KeyEvent = IE_Pressed;
    TFunction<void(FKey)> Delegate;
};

struct FInputAxisBinding : FInputBindingBase
{
    FName AxisName;
    TFunction<void(float)> Delegate;
    float AxisValue = 0.f;   // the value of the last frame
};

// An axis read straight from one key (its value each frame, for example MouseX in counts).
struct FInputAxisKeyBinding : FInputBindingBase
{
    FKey AxisKey;
    TFunction<void(float)> Delegate;
    float AxisValue = 0.f;
};

class UInputComponent : public UActorComponent
{
    TALMO_CLASS(UInputComponent, UActorComponent)

    UInputComponent();

    // Handlers are member functions taking nothing or the key; the binding holds the object weakly and
    // does nothing once it is gone. The returned binding stays valid until the next binding of its kind.
    template <typename UserClass, typename Method>
    FInputKeyBinding& BindKey(const FInputChord& Chord, EInputEvent KeyEvent, UserClass* Object, Method Func)
    {
        return BindKey(Chord, KeyEvent, MakeKeyDelegate(Object, Func));
    }
    FInputKeyBinding& BindKey(const FInputChord& Chord, EInputEvent KeyEvent, TFunction<void()> Handler);
    FInputKeyBinding& BindKey(const FInputChord& Chord, EInputEvent KeyEvent, TFunction<void(FKey)> Handler);

    // A named action of the input settings: pressed, released or double click of any of its keys.
    template <typename UserClass, typename Method>
    FInputActionBinding& BindAction(FName ActionName, EInputEvent KeyEvent, UserClass* Object, Method Func)
    {
        FInputActionBinding& B = ActionBindings.Emplace_GetRef();
        B.ActionName = ActionName;
        B.KeyEvent = KeyEvent;
        B.Delegate = MakeKeyDelegate(Object, Func);
        return B;
    }

    // A named axis of the input settings: called every frame with the sum of its keys' values times their
    // scales (0 when no key is down).
    template <typename UserClass>
    FInputAxisBinding& BindAxis(FName AxisName, UserClass* Object, void (UserClass::*Func)(float))
    {
        FInputAxisBinding& B = AxisBindings.Emplace_GetRef();
        B.AxisName = AxisName;
        B.Delegate = MakeAxisDelegate(Object, Func);
        return B;
    }
    template <typename UserClass>
    FInputAxisKeyBinding& BindAxisKey(const FKey& AxisKey, UserClass* Object, void (UserClass::*Func)(float))
    {
        FInputAxisKeyBinding& B = AxisKeyBindings.Emplace_GetRef();
        B.AxisKey = AxisKey;
        B.Delegate = MakeAxisDelegate(Object, Func);
        return B;
    }

    // The last frame's value of a bound axis; 0 when the axis is not bound here.
    float GetAxisValue(FName AxisName) const;
    void ClearActionBindings() { ActionBindings.Reset(); }
    void ClearBindingValues();

    TArray<FInputKeyBinding> KeyBindings;
    TArray<FInputActionBinding> ActionBindings;
    TArray<FInputAxisBinding> AxisBindings;
    TArray<FInputAxisKeyBinding> AxisKeyBindings;
    // Higher priority components are processed first in the input stack.
    int32 Priority = 0;
    bool bBlockInput = false;   // components below this one receive nothing

protected:
    template <typename UserClass, typename Method>
    static TFunction<void(FKey)> MakeKeyDelegate(UserClass* Object, Method Func)
    {
        TWeakObjectPtr<UserClass> Weak(Object);
        if constexpr (std::is_invocable_v<Method, UserClass*, FKey>)
            return [Weak, Func](FKey Key) { if (UserClass* O = Weak.Get()) (O->*Func)(Key); };
        else
            return [Weak, Func](FKey) { if (UserClass* O = Weak.Get()) (O->*Func)(); };
    }
    template <typename UserClass>
    static TFunction<void(float)> MakeAxisDelegate(UserClass* Object, void (UserClass::*Func)(float))
    {
        TWeakObjectPtr<UserClass> Weak(Object);
        return [Weak, Func](float V) { if (UserClass* O = Weak.Get()) (O->*Func)(V); };
    }
};

TALMO_REFLECT_EMPTY(UInputComponent)

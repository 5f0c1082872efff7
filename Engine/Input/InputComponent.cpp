// Legacy bindings of an input component.
#include "Engine/Input/InputComponent.h"

#include "Engine/Object/Class.h"

// Appends key bindings to the component's arrays, and reads or resets the axis values kept beside
// each axis binding.
IMPLEMENT_CLASS(UInputComponent)

UInputComponent::UInputComponent() {}

FInputKeyBinding& UInputComponent::BindKey(const FInputChord& Chord, EInputEvent KeyEvent, TFunction<void()> Handler)
{
    // The wrapper drops the key so both handler forms are stored as one type. It is itself never
    // empty, so the wrapped handler is tested at each call.
    return BindKey(Chord, KeyEvent, TFunction<void(FKey)>([H = std::move(Handler)](FKey) { if (H) H(); }));
}

FInputKeyBinding& UInputComponent::BindKey(const FInputChord& Chord, EInputEvent KeyEvent, TFunction<void(FKey)> Handler)
{
    FInputKeyBinding& B = KeyBindings.Emplace_GetRef();
    B.Chord = Chord;
    B.KeyEvent = KeyEvent;
    B.Delegate = std::move(Handler);
    return B;
}

float UInputComponent::GetAxisValue(FName AxisName) const
{
    // When a name is bound twice, the earlier binding answers.
    for (const FInputAxisBinding& B : AxisBindings)
        if (B.AxisName == AxisName) return B.AxisValue;
    return 0.f;
}

void UInputComponent::ClearBindingValues()
{
    for (FInputAxisBinding& B : AxisBindings) B.AxisValue = 0.f;
    for (FInputAxisKeyBinding& B : AxisKeyBindings) B.AxisValue = 0.f;
}

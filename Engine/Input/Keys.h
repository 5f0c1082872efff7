// Keys by name, the engine's key constants, and the input events a key produces.
#pragma once

#include "Engine/Core/String.h"

// A keyboard key, mouse button or mouse axis, named as the engine names it ("F", "SpaceBar", "MouseX").
class FKey
{
public:
    FKey() = default;
    FKey(FName InName) : KeyName(InName) {}
    FKey(const char* InName) : KeyName(InName) {}

    FName GetFName() const { return KeyName; }
    FString ToString() const { return KeyName.ToString(); }
    // One of the engine's keys (EKeys).
    bool IsValid() const;
    bool IsMouseButton() const;
    // Mouse motion and the wheel: the value is an amount per frame (counts, notches), never held.
    bool IsAxis1D() const;
    // Shift, Control, Alt: the modifiers of a key chord.
    bool IsModifierKey() const;

    friend bool operator==(const FKey& A, const FKey& B) { return A.KeyName == B.KeyName; }
    friend bool operator!=(const FKey& A, const FKey& B) { return A.KeyName != B.KeyName; }
    friend bool operator<(const FKey& A, const FKey& B) { return A.KeyName < B.KeyName; }

private:
    FName KeyName;
};

template <>
struct std::hash<FKey>
{
    size_t operator()(const FKey& K) const noexcept { return std::hash<FName>()(K.GetFName()); }
};

namespace EKeys
{
#define TALMO_KEY(Name) extern const FKey Name;
#include "Engine/Input/KeyList.inl"
#undef TALMO_KEY

// The key spelled Name (without regard to case), or an invalid key.
FKey FromName(const FString& Name);
}  // namespace EKeys

// What happened to a key. A double click is also a press: bindings on IE_Pressed see it too.
enum EInputEvent : uint8
{
    IE_Pressed,
    IE_Released,
    IE_Repeat,
    IE_DoubleClick,
    IE_Axis,
    IE_MAX
};

// One key event handed to a player controller: a press or release (amount 1 or 0), or an axis amount
// (mouse counts, wheel notches) gathered from NumSamples device samples.
struct FInputKeyEventArgs
{
    FKey Key;
    EInputEvent Event = IE_Pressed;
    float AmountDepressed = 1.f;
    int32 NumSamples = 1;

    FInputKeyEventArgs() = default;
    FInputKeyEventArgs(const FKey& InKey, EInputEvent InEvent, float InAmount = 1.f, int32 InNumSamples = 1)
        : Key(InKey), Event(InEvent), AmountDepressed(InAmount), NumSamples(InNumSamples) {}
};

using FInputKeyParams = FInputKeyEventArgs;

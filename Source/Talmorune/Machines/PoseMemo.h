// FTalmoPoseMemo: lets a machine leave its parts alone when posing them again would change nothing.
// A pose is a function of its inputs and of the parts' own state. When the last pose left every part exactly as it
// found it, the same inputs on the same parts give the same nothing again: an idle machine poses once and then only
// compares. Anything else that moved a part, or a changed input, makes it pose again.
#pragma once

#include "Engine/Core/CoreTypes.h"

#include <cstring>
#include <type_traits>

class USceneComponent;

class FTalmoPoseMemo
{
public:
    // Starts this frame's key and part list.
    void Begin()
    {
        KeyLength = 0;
        Parts.Reset();
    }
    // An input of the pose, bit for bit (floats, vectors, transforms, pointers): -0 and 0 are told apart. A key
    // longer than MaxKeyBytes never holds.
    template <class T>
    FTalmoPoseMemo& Input(const T& Value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (KeyLength + sizeof(T) <= MaxKeyBytes) std::memcpy(Key + KeyLength, &Value, sizeof(T));
        KeyLength += sizeof(T);
        return *this;
    }
    // A part the pose writes or reads; none is allowed and counts as itself. A pose that found a part simulating
    // physics is never skipped: writing it again wakes its body.
    FTalmoPoseMemo& Part(const USceneComponent* Component)
    {
        Parts.Add(Component);
        return *this;
    }
    // True when the key and every part stand as the last Record left them and that pose changed nothing.
    bool Holds();
    // After posing: keeps this frame's key and the parts as the pose left them.
    void Record();
    // Forgets the last pose: the next one runs whatever it finds.
    void Reset() { bFixed = false; }

private:
    static void Capture(const TArray<const USceneComponent*>& From, TArray<uint8>& Out);

    static constexpr size_t MaxKeyBytes = 256;
    uint8 Key[MaxKeyBytes], KeptKey[MaxKeyBytes];   // inline: a key is built every frame
    size_t KeyLength = 0, KeptKeyLength = 0;
    TArray<const USceneComponent*> Parts;
    TArray<uint8> Now, Kept;   // the parts before this pose, and as the last pose left them
    bool bFixed = false;       // the last pose left its parts as it found them
};

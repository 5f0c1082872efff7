// FTalmoPoseMemo: the captured state of a machine's parts and the test that posing them again changes nothing.
#include "Talmorune/Machines/PoseMemo.h"

#include "Engine/Core/SameBits.h"
#include "Engine/World/PrimitiveComponent.h"
#include "Engine/World/SceneComponent.h"

#include <cstddef>

namespace
{
// Everything a transform setter on the part can change that a pose reads back or others see.
struct FPartState
{
    const USceneComponent* Part;
    const USceneComponent* Parent;
    FVector Location;
    FRotator Rotation;
    FVector Scale;
    FTransform World;
    uint64 Visible;   // a whole word, so the struct holds no padding
};
static_assert(sizeof(FTransform) == sizeof(FQuat) + 2 * sizeof(FVector) &&
                  sizeof(FPartState) == 2 * sizeof(void*) + 2 * sizeof(FVector) + sizeof(FRotator) + sizeof(FTransform) + sizeof(uint64),
              "a part's state is compared as bytes: it must hold no padding");

FPartState StateOf(const USceneComponent* C)
{
    FPartState S{};
    S.Part = C;
    if (C)
    {
        S.Parent = C->GetAttachParent();
        S.Location = C->GetRelativeLocation();
        S.Rotation = C->GetRelativeRotation();
        S.Scale = C->GetRelativeScale3D();
        S.World = C->GetComponentTransform();
        S.Visible = C->IsVisible() ? 1 : 0;
    }
    return S;
}

bool Simulates(const USceneComponent* C)
{
    const UPrimitiveComponent* P = Cast<UPrimitiveComponent>(C);
    return P && P->IsSimulatingPhysics();
}

// The kept bytes at Offset against Value, word by word in line: most of these are a transform, which memcmp
// would take through a call.
template <class T>
bool SameAt(const uint8* Kept, size_t Offset, const T& Value)
{
    T KeptValue;
    std::memcpy(&KeptValue, Kept + Offset, sizeof(T));
    return SameBits(KeptValue, Value);
}

// StateOf(C) against a kept state, field by field: the same bytes, without building the state first.
bool StillAsKept(const uint8* Kept, const USceneComponent* C)
{
    if (!SameAt(Kept, offsetof(FPartState, Part), C)) return false;
    if (!C) return true;   // a missing part is kept as zeros, its pointer first
    const uint64 Visible = C->IsVisible() ? 1 : 0;
    return SameAt(Kept, offsetof(FPartState, World), C->GetComponentTransform()) &&
           SameAt(Kept, offsetof(FPartState, Location), C->GetRelativeLocation()) &&
           SameAt(Kept, offsetof(FPartState, Rotation), C->GetRelativeRotation()) &&
           SameAt(Kept, offsetof(FPartState, Scale), C->GetRelativeScale3D()) &&
           SameAt(Kept, offsetof(FPartState, Parent), static_cast<const USceneComponent*>(C->GetAttachParent())) &&
           SameAt(Kept, offsetof(FPartState, Visible), Visible);
}
}  // namespace

void FTalmoPoseMemo::Capture(const TArray<const USceneComponent*>& From, TArray<uint8>& Out)
{
    Out.resize(From.Num() * sizeof(FPartState));
    for (int32 i = 0; i < From.Num(); ++i)
    {
        const FPartState S = StateOf(From[i]);
        std::memcpy(Out.data() + i * sizeof(FPartState), &S, sizeof(FPartState));
    }
}

bool FTalmoPoseMemo::Holds()
{
    if (bFixed && KeyLength <= MaxKeyBytes && KeyLength == KeptKeyLength && std::memcmp(Key, KeptKey, KeyLength) == 0 &&
        Kept.Num() == static_cast<int32>(Parts.Num() * sizeof(FPartState)))
    {
        int32 i = 0;
        while (i < Parts.Num() && StillAsKept(Kept.data() + i * sizeof(FPartState), Parts[i])) ++i;
        if (i == Parts.Num()) return true;
    }
    Capture(Parts, Now);
    return false;
}

void FTalmoPoseMemo::Record()
{
    Capture(Parts, Kept);
    // A part that simulates is posed every time: writing it again wakes its body.
    bFixed = Now == Kept;
    for (int32 i = 0; bFixed && i < Parts.Num(); ++i) bFixed = !Simulates(Parts[i]);
    KeptKeyLength = KeyLength;
    if (KeyLength <= MaxKeyBytes) std::memcpy(KeptKey, Key, KeyLength);
}

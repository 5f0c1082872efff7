// Footsteps: one recorded step at the feet for every stride covered on the ground.
#include "Talmorune/Player/Player.h"

#include "Engine/Audio/Sound.h"
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/World/GameplayStatics.h"
#include "Talmorune/Vehicles/GameSounds.h"

namespace
{
struct FStride
{
    TWeakObjectPtr<ATalmoPlayer> Player;
    FVector LastLocation;
    float StrideAccumulator = 0.f;  // cm covered on the ground since the last step
};

constexpr float WalkStrideCm = 140.f;
constexpr float RunStrideExtraCm = 40.f;   // a run at double walking speed stretches the stride to 180 cm
constexpr float CrouchStrideCm = 42.f;
constexpr float TeleportCm = 80.f;         // a larger jump in one frame is a teleport, not a step
constexpr float MinStepSpeedCm = 12.f;
constexpr float StepVolume = 0.65f;
constexpr float FeetBelowActorCm = 85.f;

// Per-player stride state, kept for every player that exists.
TArray<FStride>& Strides()
{
    static TArray<FStride> Table;
    return Table;
}
}  // namespace

void ATalmoPlayer::TickFootsteps(float)
{
    TArray<FStride>& Table = Strides();
    Table.RemoveAll([](const FStride& S) { return !S.Player.IsValid(); });
    int32 Index = Table.IndexOfByPredicate([this](const FStride& S) { return S.Player.Get() == this; });
    if (Index == INDEX_NONE)
    {
        Index = Table.Add(FStride{});
        Table[Index].Player = this;
    }
    FStride& Entry = Table[Index];

    const FVector P = GetActorLocation();
    const FVector Previous = Entry.LastLocation;
    Entry.LastLocation = P;

    const UCharacterMovementComponent* Move = GetCharacterMovement();
    if (Seat || Driving || !(Move->MovementMode == MOVE_Walking || Move->MovementMode == MOVE_NavWalking))
    {
        Entry.StrideAccumulator = 0.f;
        return;
    }
    const double Moved = FVector::Dist2D(Previous, P);
    const double Speed = GetVelocity().Size2D();
    if (Moved > TeleportCm || Speed * Speed < MinStepSpeedCm * MinStepSpeedCm)
    {
        Entry.StrideAccumulator = 0.f;
        return;
    }
    const float RunFactor = Running ? FMath::Clamp(static_cast<float>((Speed - WalkSpeedCm) / WalkSpeedCm), 0.f, 1.f) : 0.f;
    const float Stride = bIsCrouched ? CrouchStrideCm : WalkStrideCm + RunStrideExtraCm * RunFactor;
    Entry.StrideAccumulator += static_cast<float>(Moved);
    while (Entry.StrideAccumulator >= Stride)
    {
        Entry.StrideAccumulator -= Stride;
        USoundBase* Sound = LoadGameSound("Footstep59_Grave");
        if (!Sound) continue;
        ++FootstepCount;
        if (!LastFootstepSound.IsNone() && LastFootstepSound != Sound->GetFName()) ++FootstepSoundChanges;
        LastFootstepSound = Sound->GetFName();
        LastFootstepPitch = 1.f;
        LastFootstepVolume = StepVolume;
        UGameplayStatics::PlaySoundAtLocation(this, Sound, FVector(P.X, P.Y, P.Z - FeetBelowActorCm), StepVolume, 1.f);
    }
}

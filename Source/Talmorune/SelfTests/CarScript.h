// What the one-frame car self-tests share: a passenger car stepped with its engine sound at 1/60 s inside one
// frame, with the player's own handlers, and the records its script keeps between rows.
#pragma once

#include "Engine/Audio/AudioComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/EngineAudio40.h"
#include "Talmorune/Vehicles/PassengerCar.h"

namespace SelfTest
{
struct FCarRun
{
    static constexpr float Step60 = 1.f / 60.f;

    FSelfTestState* State = nullptr;
    FString Prefix;                        // check names are Prefix + "_" + the check's own name
    ATalmoPlayer* Player = nullptr;
    ATalmoPassengerCar* Car = nullptr;
    UTalmoEngineAudio40* Audio = nullptr;  // none until the player's upkeep has added it
    FTransform Start;
    FVector Point;
    float Yaw = 0.f;

    FCarRun(FSelfTestState& InState, ATalmoPlayer& InPlayer, ATalmoPassengerCar& InCar, const FString& InPrefix)
        : State(&InState), Prefix(InPrefix), Player(&InPlayer), Car(&InCar)
    {
        Audio = InCar.FindComponentByClass<UTalmoEngineAudio40>();
        Start = InCar.GetRootComponent() ? InCar.GetRootComponent()->GetComponentTransform() : FTransform::Identity;
    }

    void Check(const FString& Name, bool bOk) const { AppendObjectCheck(*State, Prefix + "_" + Name, bOk, true); }
    // The car's own tick, then its engine sound's, as one frame of the level; with the hands, the player's
    // hands and key reach advance first (the key turns only under the hand).
    void Steps(int32 N, bool bWithHands = false) const
    {
        for (int32 i = 0; i < N; ++i)
        {
            if (bWithHands)
            {
                Player->UpdateHandsAndArms(Step60);
                Player->TickKeyReach(Step60);
            }
            Car->Tick(Step60);
            if (Audio) Audio->TickComponent(Step60);
        }
    }
    void Reset() const { Car->SetActorTransform(Start); }
    // Brake to a stop for N steps, then back to the start transform.
    void StopAndReset(int32 N) const
    {
        Player->MoveRight(0.f);
        Player->MoveForward(0.f);
        Player->OnBrakePressed();
        Steps(N);
        Player->OnBrakeReleased();
        Reset();
    }
    // The player at a door point, then F.
    void Enter(bool bLeft) const
    {
        Player->SetActorLocation(Car->GetDoorPoint(bLeft));
        Player->OnEnterAction();
    }
    // F at the driver's door, E, and three seconds for the hand to reach and turn the key.
    void EnterAndStart() const
    {
        Enter(true);
        Player->OnInteractAction();
        Steps(180, true);
    }
    bool Exits() const { return Car->TryExit() && !Player->Driving; }
    // The parked look is back: the visual car shows its parked mesh and the player's capsule collides again.
    bool ParkedModelRestored() const
    {
        const AStaticMeshActor* Visual = Car->VisualCar;
        return Visual && Visual->GetStaticMeshComponent()->GetStaticMesh() == Car->ParkedBody &&
               Player->GetCapsuleComponent()->IsCollisionEnabled();
    }
    // Displacement since Point along the car's current forward vector, cm.
    double Forward() const { return FVector::DotProduct(Car->GetActorLocation() - Point, Car->GetActorForwardVector()); }
    float CarYaw() const { return static_cast<float>(Car->GetRootComponent()->GetComponentRotation().Yaw); }
    double YawChange() const { return FMath::UnwindDegrees(static_cast<double>(CarYaw() - Yaw)); }
    const UStaticMeshComponent* FirstWheel() const { return Car->AnimatedWheels.IsEmpty() ? nullptr : Car->AnimatedWheels[0]; }
    float IdleVolume() const { return Audio && Audio->Idle ? Audio->Idle->VolumeMultiplier : -1.f; }
};

// One row of a car's script, read top to bottom: what it does, how many 1/60 s steps follow, what it records.
template <class TRun>
struct TCarRow
{
    const char* Name;
    void (*Before)(TRun&);
    int32 Steps;
    void (*After)(TRun&);
};

template <class TRun, size_t N>
void RunCarRows(TRun& Run, const TCarRow<TRun> (&Rows)[N])
{
    for (const TCarRow<TRun>& Row : Rows)
    {
        if (Row.Before) Row.Before(Run);
        Run.Steps(Row.Steps);
        if (Row.After) Row.After(Run);
    }
}

// The report of a one-frame car test: {"passed", "checks"}, then the exit request.
inline void SaveCarReportAndEnd(const FSelfTestState& State, const FString& Path)
{
    TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
    Report->SetBoolField("passed", AllChecksPassed(State.Checks));
    Report->SetArrayField("checks", State.Checks);
    SaveJsonReport(Report, Path);
    EndTestRun();
}
}  // namespace SelfTest

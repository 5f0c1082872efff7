// ATalmoAutomaticBarrier: a boom gate that swings up while a vehicle or a person on foot occupies its passage
// and lowers once the passage has stayed free for a while.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"

class UStaticMeshComponent;

class ATalmoAutomaticBarrier : public AActor
{
    TALMO_CLASS(ATalmoAutomaticBarrier, AActor)

    ATalmoAutomaticBarrier();

    void Tick(float DeltaSeconds) override;

    // The barrier's frame is its root's world transform: local X runs along the barrier line (Y = 0), Z up.
    UStaticMeshComponent* Arm = nullptr;    // the boom, turned about the hinge's Y axis; the level gives its mesh
    float PassageCenter = -300.f;           // cm, centre of the passage along local X
    float PassageHalfWidth = 350.f;         // cm, half width of the passage along local X
    float ApproachDistance = 1600.f;        // cm before the barrier line (local Y) where an approaching vehicle counts
    float HoldSeconds = 1.5f;               // s the passage must be free before the arm lowers
    float Angle = 0.f;                      // degrees, 0 down (blocking), 88 up
    bool Occupied = false;                  // the passage was found occupied this frame

    // --- run-time state ---
    float ClearTimer = 0.f;                 // s the passage has been free

    static constexpr float UpAngle = 88.f;
    static constexpr float SwingRate = 85.f;        // degrees per second
    static constexpr float BlockingBelow = 2.f;     // degrees; the arm blocks only this close to down

private:
    // True when some vehicle stands in the passage or heads toward the line within ApproachDistance.
    bool IsVehicleInPassage(const FTransform& WorldToLocal) const;
    // True when a player on foot stands near the passage.
    bool IsPersonInPassage(const FTransform& WorldToLocal) const;
    // True when the vehicle stands too far from the passage to touch it, for this barrier's frame; the verdict is
    // kept in FarAt or NearAt[Index] with the vehicle's components' revision: most vehicles stand far from most
    // barriers and do not move.
    bool JudgeVehicleFar(int32 Index, const class ATalmoForklift* Vehicle, const FTransform& WorldToLocal) const;

    // By the vehicle's place in the vehicles' list, for the frame and passage the verdicts were made with. A
    // revision names one vehicle in one state and is never 0, so 0 holds no verdict.
    mutable TArray<uint64> FarAt;    // the revision at which the vehicle was found far
    mutable TArray<uint64> NearAt;   // the revision at which it was found near enough to ask for its box
    struct FReachBox
    {
        bool bKnown = false;         // Local is World in this barrier's frame
        FBox World;                  // the vehicle's parts box last judged
        FBox Local;
    };
    mutable TArray<FReachBox> ReachBoxes;
    FTransform InverseOf;                         // the root's world transform FrameInverse was made from
    FTransform FrameInverse;                      // world to the barrier's frame (the identity for a collapsed frame)
    bool bInverseBuilt = false;
    mutable FTransform ReachFrame;                // the WorldToLocal the verdicts were made with
    mutable FVector ReachPassage;                 // PassageCenter, PassageHalfWidth, ApproachDistance they were made with
};

TALMO_REFLECT(ATalmoAutomaticBarrier)
{
    TALMO_PROPERTY(Arm, CPF_VisibleAnywhere);
    TALMO_PROPERTY(PassageCenter, CPF_EditAnywhere);
    TALMO_PROPERTY(PassageHalfWidth, CPF_EditAnywhere);
    TALMO_PROPERTY(ApproachDistance, CPF_EditAnywhere);
    TALMO_PROPERTY(HoldSeconds, CPF_EditAnywhere);
    TALMO_PROPERTY(Angle, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Occupied, CPF_VisibleAnywhere);
}

// ATalmoDoor: a hinged side door of a vehicle cab. It swings its leaf toward open or closed and carries the
// seat, exit and handle points and the facts the seat line names.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"

class UStaticMeshComponent;
class ATalmoPlayer;

class ATalmoDoor : public AActor
{
    TALMO_CLASS(ATalmoDoor, AActor)

    ATalmoDoor();

    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    // Flips IsOpen; the leaf follows over the next frames.
    void Toggle();

    // The door's side of a click that hit it at ImpactPoint (world cm): the player's right hand reaches for
    // that point for 0.65 s, following the leaf as it swings, the door toggles and the player is told its
    // new state. The caller has already decided that the click may reach the door.
    void ToggleByClick(ATalmoPlayer& Player, const FVector& ImpactPoint);

    // WorldPoint in the frame of the root component; an axis scaled by 1e-8 or less gives 0 on that axis.
    FVector ToRootFrame(const FVector& WorldPoint) const;

    UStaticMeshComponent* DoorMesh = nullptr;   // the leaf and root; the level gives it its mesh

    // --- settings placed on the door (world space; an owning truck rewrites the points and SeatYaw) ---
    FVector SeatLocation;            // cm, where a seated player's eye is placed
    FVector ExitLocation;            // cm, ground point beside the door: door searches measure to it, a leaving player stands 92 cm above it
    FVector HandleLocation;          // cm, the handle point; kept current by the owning truck
    float OpenAngle = 78.f;          // degrees of yaw added to the closed rotation when open; the sign picks the swing
    float SeatYaw = 90.f;            // degrees, world yaw of a seated or leaving player
    int32 TruckId = 0;               // the vehicle number in the seat line
    bool DriverSide = true;          // entering here makes the player the driver
    bool ReachStacker = false;       // the seat line names a reach stacker and its operator

    // --- run-time state ---
    bool IsOpen = false;             // the state the leaf swings toward
    FRotator ClosedRotation;         // the root's relative rotation at begin-play

private:
    // The last swing step's inputs, bit for bit, when it left the leaf where it stood: a door at rest costs a compare.
    struct FRestStep
    {
        FRotator Current, Target;
        double MaxStep = -1.0;
    } Rest;
    bool bAtRest = false;
public:

    static constexpr float SwingDegreesPerSecond = 95.f;
    static constexpr float ClickReachSeconds = 0.65f;   // how long the hand stays on a clicked door
};

TALMO_REFLECT(ATalmoDoor)
{
    const uint32 Setting = CPF_EditAnywhere | CPF_BlueprintReadWrite;
    TALMO_PROPERTY(DoorMesh, CPF_VisibleAnywhere | CPF_BlueprintReadOnly);
    TALMO_PROPERTY(SeatLocation, Setting);
    TALMO_PROPERTY(ExitLocation, Setting);
    TALMO_PROPERTY(HandleLocation, Setting);
    TALMO_PROPERTY(OpenAngle, Setting);
    TALMO_PROPERTY(SeatYaw, Setting);
    TALMO_PROPERTY(TruckId, Setting);
    TALMO_PROPERTY(DriverSide, Setting);
    TALMO_PROPERTY(ReachStacker, Setting);
    TALMO_PROPERTY(IsOpen, CPF_VisibleAnywhere | CPF_BlueprintReadOnly);
    B.template Function<&ATalmoDoor::Toggle>("Toggle");
}

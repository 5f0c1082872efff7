// ATalmoTruck: the drivable road truck and the base of every road-going machine. Entered through its cab
// doors, driven with a bicycle-model yaw and speed limits, moved by tested sub-steps that follow the ground,
// and carrying its driver with the cab.
#pragma once

#include "Talmorune/Vehicles/Forklift.h"

#include "Engine/World/CollisionTypes.h"

class ATalmoDoor;
class ATalmoContactBody;
class USceneComponent;
class UStaticMeshComponent;
struct FHitResult;

class ATalmoTruck : public ATalmoForklift
{
    TALMO_CLASS(ATalmoTruck, ATalmoForklift)

    ATalmoTruck();

    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    // --- vehicle interface ---
    void ToggleIgnition() override;
    bool TryEnter(ATalmoPlayer* Player) override;
    bool TryExit() override;
    void WriteControlsHelp(FString& Out) const override;
    bool UsesHydraulicLevers() const override { return false; }
    FVector GetDriverViewLocation() const override;
    UStaticMeshComponent* FindPart(FName Name) const override;
    // True when the cab, trailer and chassis boxes are free at that pose; a refusal fills OutHit when given.
    virtual bool CheckPose(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const;

    // Rewrites the doors' seat, exit and handle points and their seat yaw from the cached truck-local points.
    void UpdateDoorsFollow();

    // --- components ---
    UStaticMeshComponent* Body = nullptr;      // "TruckBody", the visible body; no collision
    USceneComponent* WheelPivot = nullptr;     // "TruckWheelPivot", carries the steering wheel

    // --- settings placed on the truck ---
    TArray<ATalmoDoor*> Doors;                          // the cab doors, attached to the truck in the level
    ATalmoContactBody* ContactFeedback = nullptr;       // the body that gives bump feedback
    FVector DriverEyeLocal = FVector(11, -63, 79.425);  // driver's eye, truck-local cm
    float ForwardLimit = 280.f;                         // top forward speed at full throttle without boost, cm/s
    float ReverseLimit = 140.f;                         // top reverse speed, cm/s
    float Wheelbase = 460.f;                            // cm; the yaw rate scales with 1/Wheelbase
    FVector CabCollisionExtent = FVector(175, 143, 200);            // half extents, centred on the origin
    FVector TrailerCollisionCenter = FVector(-1095, 0, -120.575);   // truck-local cm
    FVector TrailerCollisionExtent = FVector(609, 124, 46.5);
    FVector ChassisCollisionCenter = FVector(0, 0, 0);
    FVector ChassisCollisionExtent = FVector(0, 0, 0);              // unused unless every half extent is above 0
    float GroundClearance = 205.575f;                   // actor origin above the ground, cm

    // --- run-time state ---
    float TruckIgnitionTimer = 0.f;      // s left in Starting
    TArray<FVector> DoorSeatPoints;      // per entry of Doors, truck-local; filled at begin-play
    TArray<FVector> DoorExitPoints;
    TArray<FVector> DoorHandlePoints;

protected:
    // The model name the steering-wheel family reads from a car; none for every other truck.
    virtual FName GetSteeringKind() const { return NAME_None; }
    // Every actor attached to this truck, recursively (its doors among them).
    void GetAttachedActorsDeep(TArray<AActor*>& Out) const;
    // Tagged trucks search wider spots when the base exit found none; true when the driver got out.
    bool TryWideExit();
    // Places the driver at the eye point after the frame's move (desktop) or carries the tracked head (VR).
    void CarryDriver(const FVector& EyeBefore, const FRotator& RotationBefore);

private:
    // What UpdateDoorsFollow last wrote to each door, and from what.
    struct FDoorFollow
    {
        const ATalmoDoor* Door;
        FVector SeatPoint, ExitPoint, HandlePoint;   // the truck-local points it was made from
        FVector Seat, Exit, Handle;                  // world cm, as written
        float Yaw;
    };
    // True when the doors hold what UpdateDoorsFollow would write at pose T.
    bool AreDoorsFollowing(const FTransform& T) const;
    TArray<FDoorFollow> DoorsWritten;
    FTransform DoorsFollowPose;
    bool bDoorsFollowing = false;

    // Poses the steering wheel for the steering angle. Its turn is made again only when one of its inputs
    // changed (the angle, the wheel and its parent's world rotation, the root's, the model), and set only when
    // it differs from what the wheel holds: a parked vehicle's wheel costs a few compares.
    void PoseSteeringWheel();
    struct FWheelTurn
    {
        const USceneComponent* Wheel = nullptr;
        const USceneComponent* Parent = nullptr;
        const USceneComponent* Root = nullptr;
        FQuat ParentQuat, RootQuat;
        float Angle = 0.f;                          // degrees of wheel turn asked for
        FName Kind;
        FQuat Turn;                                 // the turn made from these
        FRotator Held;                              // the wheel's relative rotation right after Turn was set
        bool bMade = false, bSet = false;
    };
    FWheelTurn WheelTurn;
    // Follows the contact body's bounce on the model. The offset is set again unless the last set with this
    // very offset changed nothing and ModelRoot still holds what it left.
    void FollowContactBounce();
    FVector BounceWritten;                          // ModelRoot's relative location and rotation after the last set
    FRotator BounceRotationWritten;
    bool bBounceKept = false;                       // that set left ModelRoot as it found it

    bool bSettled = false;                          // the last still step left the truck where it stood
    FTransform SettledPose;
    bool bSettledPoseFinite = false;                // no NaN or infinity in SettledPose
    mutable TArray<AActor*> AttachedScratch;        // reused by the pose test
    // The engine sound among the components, found again only when the component list changed.
    const class UTalmoEngineAudio40* FindEngineSound() const;
    mutable TWeakObjectPtr<UTalmoEngineAudio40> EngineSoundFound;
    mutable int32 EngineSoundSearchedAt = -1;       // component count at the last search
    mutable FCollisionQueryParams PoseParams;
};

TALMO_REFLECT(ATalmoTruck)
{
    TALMO_PROPERTY(Body, CPF_VisibleAnywhere);
    TALMO_PROPERTY(WheelPivot, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Doors, CPF_EditAnywhere);
    TALMO_PROPERTY(ContactFeedback, CPF_EditAnywhere);
    TALMO_PROPERTY(DriverEyeLocal, CPF_EditAnywhere);
    TALMO_PROPERTY(ForwardLimit, CPF_EditAnywhere);
    TALMO_PROPERTY(ReverseLimit, CPF_EditAnywhere);
    TALMO_PROPERTY(Wheelbase, CPF_EditAnywhere);
    TALMO_PROPERTY(CabCollisionExtent, CPF_EditAnywhere);
    TALMO_PROPERTY(TrailerCollisionCenter, CPF_EditAnywhere);
    TALMO_PROPERTY(TrailerCollisionExtent, CPF_EditAnywhere);
    TALMO_PROPERTY(ChassisCollisionCenter, CPF_EditAnywhere);
    TALMO_PROPERTY(ChassisCollisionExtent, CPF_EditAnywhere);
    TALMO_PROPERTY(GroundClearance, CPF_EditAnywhere);
}

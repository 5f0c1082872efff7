// ATalmoForklift: the yard forklift (forks, mast, pallet pick-up) and the root class of every drivable machine,
// with the vehicle interface the player calls on whatever it drives.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"
#include "Talmorune/TalmoTypes.h"

class UBoxComponent;
class UStaticMesh;
class UStaticMeshComponent;
class UAudioComponent;
class UPhysicsConstraintComponent;
class UPhysicalMaterial;
class ATalmoPlayer;
class ATalmoPallet;

// The part mesh "/Game/Talmorune/Evolution/Geometry/SM_<Name>.SM_<Name>"; null when there is none.
UStaticMesh* MakePartMeshPath(const char* Name);

class ATalmoForklift : public AActor
{
    TALMO_CLASS(ATalmoForklift, AActor)

    ATalmoForklift();
    ~ATalmoForklift() override;

    // Every forklift and subclass alive, in creation order (filter by world); saves walking all actors per frame.
    static const TArray<ATalmoForklift*>& GetAllForklifts();

    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    // --- the vehicle interface (slot order is part of the interface) ---
    // Off -> Starting (0.8 s); Starting or Running -> Off, stopping the vehicle dead. Nothing without a driver.
    virtual void ToggleIgnition();
    // Seats Player as the driver when in reach (220 cm on the ground plane); false without a message otherwise.
    virtual bool TryEnter(ATalmoPlayer* Player);
    // Puts the driver down beside the vehicle at the first free spot; false (with a message) when moving or boxed in.
    virtual bool TryExit();
    // World transform of that hand on the steering-wheel rim; the identity without a "SteeringWheel" part.
    virtual FTransform GetSteeringGripTransform(bool bLeftHand) const;
    // The permanent controls line the HUD shows for the driven vehicle, written into Out (the HUD keeps one string
    // for it from frame to frame).
    virtual void WriteControlsHelp(FString& Out) const;
    FString GetControlsHelp() const
    {
        FString Line;
        WriteControlsHelp(Line);
        return Line;
    }
    // The player's lift and tilt actions reach LiftLeverInput and TiltLeverInput only when this is true.
    virtual bool UsesHydraulicLevers() const { return true; }
    // World point of the seated driver's eye.
    virtual FVector GetDriverViewLocation() const;
    // The first part whose component name is Name; null when none.
    virtual UStaticMeshComponent* FindPart(FName PartName) const;

    // BoostMultiplier while the boost holds (requested, driver, Running, brake free, throttle forward); else 1.
    float GetBoostFactor() const;

    // The box around every registered part, colliding or not: GetComponentsBoundingBox(true) bit for bit. A part
    // drawn as instances keeps its instances' box until its mesh or an instance changes (the barriers ask for
    // the nearby vehicles' boxes every frame, and a loader's grain is a hundred instances).
    FBox GetPartsBounds() const;

    // --- forklift frame (driving, forks and mast) ---
    // Places tines, mast, carriage, forks, wheels, steering wheel, levers, key and pedals from the fields.
    void PoseForkliftParts();
    // Overlap of the two tine boxes at a candidate pose: the first blocking actor, pallets counting only when
    // bOtherPallets; the load never counts.
    AActor* SweepAgainstPallets(const FVector& Location, const FQuat& Rotation, float InForkHeight, float InMastTilt, bool bOtherPallets) const;
    // True when the body box at that pose overlaps nothing that blocks.
    bool OverlapCandidatePose(const FVector& Location, const FQuat& Rotation) const;
    // The pose test of the move step: body, tines and ground at a candidate pose; true when the forklift may stand there.
    bool CheckForkliftPlacement(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const;

    // --- pallets ---
    // Picks a pallet up when the lever rises with both tines under it, and sets the load down on support.
    void UpdatePalletEngagement();

    // --- components ---
    UBoxComponent* Collision = nullptr;                 // root; the body's collision
    USceneComponent* ModelRoot = nullptr;               // parent of the visual parts and the tines, 90 cm below the centre
    UBoxComponent* TineLeft = nullptr;                  // invisible physics box of the left tine
    UBoxComponent* TineRight = nullptr;
    UAudioComponent* EngineAudio = nullptr;             // the engine loop
    TArray<UStaticMeshComponent*> Parts;                // the named visual parts, in construction order
    UPhysicsConstraintComponent* LoadStabilizer = nullptr;  // holds Load rigidly to the left tine while carried

    // --- links ---
    ATalmoPlayer* Driver = nullptr;                     // set and cleared together with the player's Driving
    ATalmoPallet* Load = nullptr;                       // the pallet on the forks

    // --- settings ---
    float BoostMultiplier = 2.f;                        // factor on the forward speed limit and acceleration while boosted
    float SteeringRimRadius = 18.f;                     // cm; read by the passenger cars' steering-wheel geometry

    // --- run-time state ---
    ETalmoIgnition Ignition = ETalmoIgnition::Off;
    float Speed = 0.f;                                  // cm/s, signed forward speed (negative reversing)
    bool SpeedBoost = false;                            // double-tap-W boost requested

    // Unreflected state and the driver's inputs. The inputs live on the vehicle: the player's handlers and the
    // self-tests write the same fields, and every vehicle class reads them.
    float ForkHeight = 0.f;                             // cm above the lowest position, 0..190
    float MastTilt = 0.f;                               // degrees, -5..8; positive tilts the mast top forward, fork tips down
    float ThrottleInput = 0.f;                          // -1..1, W/S: positive forward
    float SteeringInput = 0.f;                          // -1..1, A/D: positive steers right
    float LiftLeverInput = 0.f;                         // -1..1, positive raises the forks
    float TiltLeverInput = 0.f;                         // -1..1
    bool BrakeHeld = false;
    float SteeringAngle = 0.f;                          // degrees, -35..35, smoothed; poses the steering wheel
    TWeakObjectPtr<ATalmoPallet> ReleasedLoad;          // pallet just set down; passes through the tines until W or 320 cm
    float IgnitionTimer = 0.f;                          // s left in Starting
    float WheelRollAngle = 0.f;                         // degrees, -360..360, sign of the motion
    UPhysicalMaterial* TineMaterial = nullptr;          // made at begin-play for the tines, owned by the forklift

    // Forklift geometry, cm in the model frame (ModelRoot).
    static constexpr float RideHeight = 91.f;           // actor origin above the ground
    static inline const FVector MastPivot{110, 0, 35};
    static inline const FVector TineExtent{69.5, 6.5, 2.3};
    static constexpr float TineY = 18.75f;

protected:
    // Constructor step: one visual part on ModelRoot, named Name, with its mesh from MakePartMeshPath.
    UStaticMeshComponent* AddPart(const char* Name, FVector RelativeLocation);
    // A free spot for the driver beside the vehicle at the ground point Spot: walkable ground (normal Z at least
    // 0.7) between 150 cm above and GroundBelow cm below it, room for the capsule standing there, and 90 cm
    // free further out on that Side (-1 left, +1 right). Only the driver is ignored.
    bool FindExitSpot(const FVector& Spot, float Side, float GroundBelow, FVector& OutStand) const;
    // The driver leaves at Stand: both links cleared, the player walking again with its collision and its
    // yaw following the controller (not in VR), its look input dropped. The vehicle's inputs are the caller's.
    void PutDriverDown(const FVector& Stand);
    // The ignore set of the body and tine tests: this forklift, its driver, its load, the released pallet and,
    // while reversing, every pallet ahead of it. Rebuilt in place for each test, so it allocates nothing per frame.
    const FCollisionQueryParams& BodyIgnoreSet() const;
    // The smaller set of the ground probes: this forklift, its driver and its load.
    const FCollisionQueryParams& GroundIgnoreSet() const;
    // A pallet lies ahead while reversing: in front along the heading, so backing away from it is never blocked.
    bool IsPalletAheadWhileReversing(const AActor* Pallet) const;

private:
    // One part drawn as instances: what its box was made from, the box, and the box in the world at Frame.
    struct FInstancedPartBox
    {
        const UStaticMesh* Mesh = nullptr;
        FBox MeshBox;
        TArray<FTransform> Instances;
        FBox Local;
        FTransform Frame;
        FBox World;
        bool bBuilt = false;
        bool bWorldBuilt = false;
    };
    // The instanced part's world box, from the entry Slot of InstancedPartBoxes (the parts' order in the components).
    FBox GetInstancedPartBounds(const class UInstancedStaticMeshComponent* Part, int32 Slot) const;
    // True when the instanced part's local box would come out as its entry holds it.
    static bool IsInstancedBoxCurrent(const FInstancedPartBox& Entry, const class UInstancedStaticMeshComponent* Part);
    mutable TArray<FInstancedPartBox> InstancedPartBoxes;

    // What the whole parts box was made from, one entry per primitive in the components' order: a vehicle whose
    // components' revision stands answers the barriers from PartsBox after asking only the parts that make their box
    // from their own shape; otherwise each part's transform revision and local box are checked.
    struct FPartBoxInput
    {
        const UPrimitiveComponent* Part = nullptr;
        uint64 TransformRevision = 0;
        FBox Local;                         // the local box it had (mesh and instanced parts: see below)
        const UStaticMesh* Mesh = nullptr;  // a plain mesh part: its box is its mesh's, known by the mesh's geometry revision
        uint64 MeshRevision = 0;
        int32 InstancedSlot = -1;           // its entry in InstancedPartBoxes, -1 for any other part
        bool bMeshPart = false;
        bool bCounted = false;              // registered and alive
    };
    // True when a full gather would give PartsBox bit for bit.
    bool IsPartsBoxCurrent() const;
    // Notes the state PartsBox is known true in: the components' revision and the garbage and geometry counts.
    void StampPartsBox() const;
    mutable TArray<const UActorComponent*> PartsBoxComponents;
    mutable TArray<FPartBoxInput> PartsBoxInputs;
    // A counted part whose box is its own shape's (a box's extent, a text), not a mesh's: asked every time.
    struct FShapedPart
    {
        const UPrimitiveComponent* Part = nullptr;
        FBox Local;
    };
    mutable TArray<FShapedPart> PartsBoxShapes;
    mutable FBox PartsBox;
    mutable bool bPartsBoxBuilt = false;
    mutable uint64 PartsBoxRevision = 0;        // GetComponentsRevision when PartsBox was last known true
    mutable uint64 PartsBoxGarbageEpoch = 0;    // GetGarbageEpoch then
    mutable uint64 PartsBoxGeometry = 0;        // UStaticMesh::GetLatestGeometryRevision then

    // The first live engine-sound component, as FindComponentByClass finds it; looked up again only when the
    // components or the found one's life changed.
    const class UTalmoEngineAudio40* FindEngineSound() const;
    mutable TArray<TWeakObjectPtr<UActorComponent>> EngineSoundComponents;   // the components it was looked up in
    mutable const class UTalmoEngineAudio40* EngineSound = nullptr;
    mutable bool bEngineSoundFound = false;

    mutable FCollisionQueryParams BodyParams{FName("ForkliftBody")};
    mutable FCollisionQueryParams GroundParams{FName("ForkliftGround")};
    mutable TArray<FOverlapResult> OverlapScratch;
};

TALMO_REFLECT(ATalmoForklift)
{
    TALMO_PROPERTY(Collision, CPF_VisibleAnywhere);
    TALMO_PROPERTY(ModelRoot, CPF_VisibleAnywhere);
    TALMO_PROPERTY(TineLeft, CPF_VisibleAnywhere);
    TALMO_PROPERTY(TineRight, CPF_VisibleAnywhere);
    TALMO_PROPERTY(EngineAudio, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Parts, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Driver, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Load, CPF_VisibleAnywhere);
    TALMO_PROPERTY(LoadStabilizer, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Ignition, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Speed, CPF_VisibleAnywhere);
    TALMO_PROPERTY(BoostMultiplier, CPF_EditAnywhere);
    TALMO_PROPERTY(SpeedBoost, CPF_VisibleAnywhere);
    TALMO_PROPERTY(SteeringRimRadius, CPF_EditAnywhere);
}

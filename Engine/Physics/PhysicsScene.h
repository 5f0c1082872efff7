// FPhysicsScene: the world's collision and rigid-body scene (Bullet behind this seam; centimetres outside).
#pragma once

#include "Engine/World/CollisionTypes.h"
#include "Engine/World/HitResult.h"

class UWorld;
class UPrimitiveComponent;
struct FBodyInstance;

// Which primitives a query sees and how they answer it.
struct FPhysicsQuery
{
    enum class EKind : uint8 { Channel, ObjectType, Mover };
    EKind Kind = EKind::Channel;
    ECollisionChannel Channel = ECC_Visibility;
    FCollisionResponseContainer QueryResponses;  // channel queries: the query's own answer to each object type
    uint32 ObjectTypes = 0;                      // object-type queries
    bool bReportAllObjects = false;              // object-type multi queries: no hit stops the query
    const FCollisionQueryParams* Params = nullptr;
    const UPrimitiveComponent* Mover = nullptr;  // a component's own swept move: both sides must block
};

enum class EOverlapMode : uint8 { All, AnyBlocking, Any };

// A soft drive pulling a body's grab frame onto a target (the physics handle's pull). Acceleration units:
// stiffness 1/s^2, damping 1/s, so the pull does not depend on the body's mass.
struct FPhysicsDrive
{
    TWeakObjectPtr<UPrimitiveComponent> Component;
    FTransform GrabInBody;     // the grab frame relative to the body (no scale)
    FTransform Target;         // world
    float LinearStiffness = 750.f;
    float LinearDamping = 200.f;
    float AngularStiffness = 1500.f;
    float AngularDamping = 500.f;
    bool bSoftLinear = true;   // false: the grab point follows the target at once
    bool bSoftAngular = false;
    bool bRotate = true;       // drive the rotation too
};

// A joint between two primitives (either may be null: the world). Frames are world transforms at creation.
struct FPhysicsJointSetup
{
    enum EMotion : uint8 { Free, Limited, Locked };
    EMotion Linear[3] = {Locked, Locked, Locked};   // X, Y, Z of the joint frame
    float LinearLimit = 0.f;                        // cm, for Limited axes
    EMotion Angular[3] = {Locked, Locked, Locked};  // swing 1 (about Z), swing 2 (about Y), twist (about X)
    float AngularLimit[3] = {45.f, 45.f, 45.f};     // degrees
    bool bDisableCollision = true;
    bool bProjection = false;
    float ProjectionLinearTolerance = 0.5f;         // cm
    float ProjectionAngularTolerance = 2.f;         // degrees
    float ProjectionLinearAlpha = 1.f;
    float ProjectionAngularAlpha = 1.f;
};
struct FPhysicsJoint;

class FPhysicsScene
{
public:
    explicit FPhysicsScene(UWorld* InWorld);
    ~FPhysicsScene();
    FPhysicsScene(const FPhysicsScene&) = delete;
    FPhysicsScene& operator=(const FPhysicsScene&) = delete;

    // One simulation step of the rigid bodies; simulated components take their new transforms.
    void Step(float DeltaSeconds);

    // Primitive life in the scene: created on registration, moved with its transform, removed on unregistration.
    void AddPrimitive(UPrimitiveComponent* Primitive);
    void RemovePrimitive(UPrimitiveComponent* Primitive);
    void UpdatePrimitiveTransform(UPrimitiveComponent* Primitive, ETeleportType Teleport);
    void RecreatePrimitive(UPrimitiveComponent* Primitive);
    // Many primitives added at once, as a map's actors are: inside a batch, a new body joins the broadphase
    // without a tree walk, and the tree is rebuilt and the new bodies' pairs found once when the outermost
    // batch ends. Batches nest.
    void BeginAddBatch();
    void EndAddBatch();

    // Sweeps Primitive's shape from its current pose by Delta (turning to NewRotation); fills OutHit with the
    // first blocking hit against primitives that block Primitive's object channel, honouring move-ignore actors.
    // Returns the fraction of Delta that can be travelled (1 when free).
    float SweepPrimitive(const UPrimitiveComponent* Primitive, const FVector& Delta, const FQuat& NewRotation, FHitResult& OutHit) const;

    // --- queries (centimetres) ---
    // A line (line shape) or shape sweep. Single: at most the first blocking hit. Multi: the overlaps nearest
    // first up to and including the first blocking hit. A shape that starts inside a blocking primitive gives
    // a start-penetrating hit at time 0. Returns whether a blocking hit was found.
    bool Sweep(TArray<FHitResult>& OutHits, const FVector& Start, const FVector& End, const FQuat& Rot, const FCollisionShape& Shape,
               const FPhysicsQuery& Query, bool bMulti) const;
    // Primitives the shape overlaps (touching is not overlapping); returns whether any matched the mode.
    bool Overlap(TArray<FOverlapResult>* OutOverlaps, const FVector& Pos, const FQuat& Rot, const FCollisionShape& Shape,
                 const FPhysicsQuery& Query, EOverlapMode Mode) const;
    // A line trace against one primitive only.
    bool TraceComponent(FHitResult& OutHit, const UPrimitiveComponent* Component, const FVector& Start, const FVector& End) const;
    // The physics library's own closest-hit line trace and shape sweep on this scene's world, with no filtering
    // and no start-overlap test: the yardstick the benchmarks hold the queries above against. OutPoint is the
    // hit point; a sweep of a shape that starts inside something does not hit it.
    bool LibraryLineTrace(const FVector& Start, const FVector& End, FVector& OutPoint) const;
    bool LibrarySweep(const FVector& Start, const FVector& End, const FQuat& Rot, const FCollisionShape& Shape, FVector& OutPoint) const;

    // --- bodies ---
    static bool IsSimulating(const FBodyInstance* Body);
    static void ApplySettings(FBodyInstance* Body);  // damping, gravity, mass, CCD, degrees of freedom from the owner
    static FVector GetLinearVelocity(const FBodyInstance* Body);
    static void SetLinearVelocity(FBodyInstance* Body, const FVector& V);
    static FVector GetAngularVelocityDeg(const FBodyInstance* Body);
    static void SetAngularVelocityDeg(FBodyInstance* Body, const FVector& V);
    static void AddImpulse(FBodyInstance* Body, const FVector& Impulse, bool bVelChange);  // kg cm/s, or cm/s
    static void AddImpulseAtLocation(FBodyInstance* Body, const FVector& Impulse, const FVector& Location);
    static void AddForce(FBodyInstance* Body, const FVector& Force, bool bAccelChange);  // kg cm/s^2, for the next step
    static void SetAwake(FBodyInstance* Body, bool bAwake);
    static bool IsAwake(const FBodyInstance* Body);
    static float GetMassKg(const FBodyInstance* Body);

    // --- joints and drives ---
    FPhysicsJoint* CreateJoint(UPrimitiveComponent* A, UPrimitiveComponent* B, const FTransform& WorldFrame, const FPhysicsJointSetup& Setup);
    void DestroyJoint(FPhysicsJoint* Joint);
    void AddDrive(FPhysicsDrive* Drive);
    void RemoveDrive(FPhysicsDrive* Drive);

    UWorld* GetWorld() const { return World; }
    int32 GetNumBodies() const;

    // The step skips the work whose result is already in place (the bounds, velocities and predicted poses of
    // bodies standing still), solves its contact rows in line and makes a compound's part bounds once a pass, and
    // line traces pass over the parts of a body they miss by far; off, all of them do all of their work through
    // the library, with the same state and the same hits either way.
    void SetSkipAtRest(bool bSkip);
    // The solver's lanes of bodies side by side run eight at a time with AVX where the machine has it (the
    // default), or four at a time with SSE, with the same state either way; true when the choice was taken.
    static bool UseAvxSolverLanes(bool bAvx);
    // A digest of the simulation's whole state, bit for bit: every body's poses, velocities, forces and
    // activation, the broadphase's leaves and stage lists, the pairs and the contacts. Equal digests: two scenes
    // step on alike.
    uint64 GetStateDigest() const;

private:
    UWorld* World;
    struct FImpl;
    std::unique_ptr<FImpl> Impl;
};

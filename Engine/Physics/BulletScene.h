// The Bullet side of FPhysicsScene, shared by its source files only (Engine/Physics/Physics*.cpp): the bodies and
// joints behind primitives, and the scene's state. Bullet works in metres; everything crossing the seam is in
// centimetres. Never include this from a header: Bullet stays out of everything else.
#pragma once

#include "Engine/Physics/CollisionGeometry.h"
#include "Engine/Physics/ContactLanes.h"
#include "Engine/Physics/PhysicsScene.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>

namespace PhysicsSeam
{
constexpr double CmToM = 0.01;
constexpr double MToCm = 100.0;
constexpr btScalar ShapeMargin = btScalar(0.001);   // 0.1 cm: keeps box corners sharp for the movement code
constexpr double PenetrationToleranceCm = 0.05;     // contacts shallower than this are touching, not overlapping
constexpr double MovePullBackCm = 0.1;              // swept moves stop this far short of the contact

inline btVector3 ToBt(const FVector& V) { return btVector3(btScalar(V.X * CmToM), btScalar(V.Y * CmToM), btScalar(V.Z * CmToM)); }
inline FVector FromBt(const btVector3& V) { return FVector(V.x() * MToCm, V.y() * MToCm, V.z() * MToCm); }
inline FVector FromBtDir(const btVector3& V) { return FVector(V.x(), V.y(), V.z()); }
inline btQuaternion ToBt(const FQuat& Q) { return btQuaternion(btScalar(Q.X), btScalar(Q.Y), btScalar(Q.Z), btScalar(Q.W)); }
inline FQuat FromBt(const btQuaternion& Q) { return FQuat(Q.x(), Q.y(), Q.z(), Q.w()); }
inline btTransform ToBt(const FTransform& T) { return btTransform(ToBt(T.GetRotation().GetNormalized()), ToBt(T.GetLocation())); }
inline btTransform ToBt(const FQuat& Q, const FVector& L) { return btTransform(ToBt(Q.GetNormalized()), ToBt(L)); }
inline FTransform FromBt(const btTransform& T) { return FTransform(FromBt(T.getRotation()), FromBt(T.getOrigin())); }

// Angular velocities cross this seam in degrees per second about the world axes; Bullet's are radians.
constexpr double DegToRad = UE_PI / 180.0;
}  // namespace PhysicsSeam

// The Bullet side of one primitive. Its first cache line holds what the step's passes over every moving body
// read of a body that stands still, so such a body costs them that line (and the library's object) alone.
struct alignas(64) FBodyInstance
{
    UPrimitiveComponent* Owner = nullptr;
    btRigidBody* Body = nullptr;
    btCollisionShape* Shape = nullptr;
    int32 Order = 0;                           // creation order: ties in queries break by it
    bool bCompound = false;
    bool bSimulated = false;
    bool bStatic = false;
    bool bBoundsPoseKnown = false;             // BoundsPose holds the pose the bounds were made at
    bool bSavedAtRest = false;                 // kinematic bodies: the last velocity save found the body at rest
    bool bPredictedKnown = false;              // simulated bodies: the Predicted* fields below hold a prediction
    // Kinematic bodies: whether the step walks the body to a new pose this frame, and whether it is in the scene's
    // list of kinematic bodies that may stand elsewhere than at FrameStart (given a pose since the last step).
    bool bMovesThisStep = false;
    bool bPoseChanged = false;
    btScalar SavedStep = 0;                    // the step of the last velocity save
    btScalar PredictedStep = 0;                // the step of the last prediction
    // Kinematic bodies: the substep whose velocity save, and whose bounds update, found the body at rest. Only
    // the solver (which marks what it writes through the companion id), the step's walk and a new pose from the
    // primitive between steps (which clears both) change a kinematic body, so a body found at rest in one
    // substep and touched by none is still at rest in the next, in the same step or the next one.
    uint32 SaveAtRestSubstep = 0;
    uint32 BoundsAtRestSubstep = 0;

    TArray<btCollisionShape*> OwnedShapes;
    btTriangleIndexVertexArray* MeshData = nullptr;
    TArray<btScalar> MeshVertices;
    TArray<int> MeshIndices;
    FCollisionGeometry Geometry;               // what the shape was built from (triangles and elements)
    TArray<const UPrimitiveComponent*> ElementComponents;  // per compound child: the primitive it belongs to
    TArray<btVector3> ChildBounds;             // per compound child: its bounds in the body's frame, low then high
    FVector BuiltScale{1, 1, 1};
    FVector PendingForce;                      // N (kg m/s^2), applied every substep until the step ends
    btTransform FrameStart;                    // kinematic bodies: the pose at the start of the frame
    // The pose the broadphase bounds were last made at, and for kinematic bodies what their last velocity save
    // was made from (a body at rest there gets the same velocities again).
    btTransform BoundsPose;
    btTransform BoundsSweepPose;               // simulated bodies: the interpolation pose the bounds also covered
    btTransform SavedPose;                     // kinematic bodies: the last velocity save's pose and velocities
    btVector3 SavedLinear{0, 0, 0}, SavedAngular{0, 0, 0};
    // Simulated bodies: what the last prediction of the pose at the end of a step was made from and gave (a body
    // standing still with the same pose and step predicts the same pose again).
    btTransform PredictedFrom, Predicted;
    btVector3 PredictedLinear{0, 0, 0}, PredictedAngular{0, 0, 0};
    // Simulated bodies alone in their island (no contact, no joint): everything the solver reads of such a body,
    // as it was the last time the solver had it, and whether the solver then gave back the pose and velocities it
    // was handed. Handed the same again, it gives the same back.
    struct FLoneSolve
    {
        btTransform Pose;
        btVector3 Linear, Angular, Force, Torque, LinearFactor, AngularFactor, InvInertiaLocal;
        btMatrix3x3 InvInertiaWorld;
        btScalar InvMass;
        int Flags;
    };
    FLoneSolve LoneIn;
    uint32 LoneSolverSettings = 0;             // the world's solver settings revision LoneIn was solved under
    bool bLoneAtRest = false;
    // The last primitive pose handed to the body and the library pose it made: the same rotation and location,
    // bit for bit, make the same pose again without the conversion.
    FQuat PosedRotation;
    FVector PosedLocation;
    btTransform Posed;
    bool bPosedKnown = false;
    TArray<FPhysicsJoint*> Joints;

    ~FBodyInstance()
    {
        delete Body;
        for (btCollisionShape* S : OwnedShapes) delete S;
        delete MeshData;
    }

    const UPrimitiveComponent* ElementComponent(int32 Child) const
    {
        if (bCompound && ElementComponents.IsValidIndex(Child) && ElementComponents[Child]) return ElementComponents[Child];
        return Owner;
    }
    int32 MaterialSlot(int32 Child, int32 Triangle) const
    {
        if (bCompound && Geometry.Elements.IsValidIndex(Child)) return Geometry.Elements[Child].MaterialSlot;
        if (!bCompound && Geometry.Elements.Num() == 1) return Geometry.Elements[0].MaterialSlot;
        if (Geometry.TriangleSlots.IsValidIndex(Triangle)) return Geometry.TriangleSlots[Triangle];
        return 0;
    }
};

struct FPhysicsJoint
{
    TWeakObjectPtr<UPrimitiveComponent> A, B;
    FPhysicsJointSetup Setup;
    FTransform FrameInA, FrameInB;   // joint frame relative to each body (cm, no scale); world when the side is null
    btGeneric6DofSpring2Constraint* Constraint = nullptr;
};

namespace PhysicsSeam
{
inline FBodyInstance* BodyOf(const btCollisionObject* O) { return O ? static_cast<FBodyInstance*>(O->getUserPointer()) : nullptr; }

// Lets through only the pairs whose primitives both block each other's object type (and never two primitives
// of one actor).
struct FPairFilter : btOverlapFilterCallback
{
    bool needBroadphaseCollision(btBroadphaseProxy* P0, btBroadphaseProxy* P1) const override;
};

// A query's candidate hit before it becomes an FHitResult.
struct FRawHit
{
    double Fraction = 1.0;
    FVector Point;    // cm
    FVector Normal;
    const FBodyInstance* Body = nullptr;
    const UPrimitiveComponent* Component = nullptr;
    int32 Child = -1;
    int32 Triangle = -1;
    ECollisionResponse Response = ECR_Block;
    bool bPenetrating = false;
    double Depth = 0;
};

struct FRayCollector;
struct FConvexCollector;
}  // namespace PhysicsSeam

namespace PhysicsSeam
{
// The dispatcher collides no pair whose two objects are both inactive (asleep, or static): a step in which every
// pair is such a one (every simulated body asleep, none near a kinematic body) is passed over whole instead of
// pair by pair through the callbacks, with the same (empty) result.
class FDispatcher : public btCollisionDispatcher
{
public:
    using btCollisionDispatcher::btCollisionDispatcher;
    void dispatchAllCollisionPairs(btOverlappingPairCache* Pairs, const btDispatcherInfo& Info, btDispatcher* Dispatcher) override;
    bool bSkipAtRest = true;   // off: every pair goes through the callbacks
    btManifoldArray CompoundManifolds;   // the compound pairs' storage (one pair at a time: nested ones after)
};

// The library's pair of a compound's parts with another shape, for a compound without a tree over its parts, with
// each part's pose and bounds made once a pass instead of twice and the other shape's bounds once instead of once
// a part: the library makes them again for its test after the parts have collided, and gets the same values. The
// parts collide in the same order, through the same child pairs, made and freed at the same points. TBase is
// the library's compound pair, or its pair of two compounds (which runs the parts of the first against the whole
// second unless both have trees).
template <class TBase>
class TCompoundPairs final : public TBase
{
public:
    TCompoundPairs(const btCollisionAlgorithmConstructionInfo& Ci, const btCollisionObjectWrapper* Body0, const btCollisionObjectWrapper* Body1,
                   bool bSwapped)
        : TBase(Ci, Body0, Body1, bSwapped)
    {
    }
    void processCollision(const btCollisionObjectWrapper* Body0, const btCollisionObjectWrapper* Body1, const btDispatcherInfo& Info,
                          btManifoldResult* Out) override;

    struct FCreate : public btCollisionAlgorithmCreateFunc
    {
        explicit FCreate(bool bInSwapped) { m_swapped = bInSwapped; }
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& Ci, const btCollisionObjectWrapper* Body0,
                                                       const btCollisionObjectWrapper* Body1) override
        {
            static_assert(sizeof(TCompoundPairs) == sizeof(TBase), "the dispatcher's pool holds the library's own size");
            void* Memory = Ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(TCompoundPairs));
            return new (Memory) TCompoundPairs(Ci, Body0, Body1, m_swapped);
        }
    };

private:
    static constexpr int MaxParts = 8;   // compounds of more parts get a tree
};

// Bullet's sequential-impulse solver, whose iterations solve the contact and friction rows in line instead of
// through the library's row functions, with the same float operations in the same order (the same bits). When
// every row of a solver group pushes one body against a fixed one (bodies resting on the ground, touching nothing
// else that moves), the bodies are independent of each other: their rows then run eight bodies side by side, each
// body's rows still in the library's order. An iteration with joint rows, rolling friction, or shuffled or
// interleaved rows goes through the library's own.
class FSolver : public btSequentialImpulseConstraintSolver
{
public:
    bool bInlineRows = true;   // off: every iteration through the library (the tests compare the two)
    // The lanes eight at a time with AVX (where the machine has it), or four at a time with SSE.
    static bool bAvxLanes;

protected:
    btScalar solveSingleIteration(int Iteration, btCollisionObject** Bodies, int NumBodies, btPersistentManifold** Manifolds, int NumManifolds,
                                  btTypedConstraint** Constraints, int NumConstraints, const btContactSolverInfo& Info, btIDebugDraw* Debug) override;

private:
    // A step of a batch's rows, and a batch's bodies (ContactLanes.h).
    using FLaneRow = Lanes::FRow;
    using FLaneBodies = Lanes::FBodies;
    bool BuildLanes();
    void FillLane(FLaneRow& Row, int k, const btSolverConstraint& C, int Source, bool bPushedIsA) const;
    btScalar SolveLanes();
    void StoreLanes();
    bool bLanes = false;   // this group's rows are in the lanes
    btAlignedObjectArray<FLaneRow> LaneRows;
    btAlignedObjectArray<FLaneBodies> LaneBatches;
    btAlignedObjectArray<int> LaneOfBody, LaneBody, LaneContacts, LaneFriction, RowLane, RowStep, ContactStepOfPool, ContactLaneOfPool,
        LaneOrder, SlotOfLane, RowPushedIsA;
};

// Bullet's world, whose per-step passes over the moving bodies (bounds, velocities from the last pose, the
// predicted end-of-step pose) skip the bodies at rest, with the same results: most kinematic bodies are parked
// vehicles and resting parts, and most simulated ones lie asleep.
class FDynamicsWorld : public btDiscreteDynamicsWorld
{
public:
    FDynamicsWorld(btDispatcher* Dispatcher, btBroadphaseInterface* Broadphase, btConstraintSolver* Solver, btCollisionConfiguration* Config);
    void updateAabbs() override;
    // Bounds of one body from its pose; all bounds updates go through here so the pose they were made at is known.
    void UpdateBodyBounds(btCollisionObject* O);
    bool bSkipAtRest = true;   // off: every pass does all of its work (the tests compare the two)
    // Counts the substeps, whether they skip or not, so a finding made before the skips were turned off never
    // carries over once they are back on.
    uint32 Substep = 1;
    const TArray<FBodyInstance*>* KinematicBodies = nullptr;   // the scene's kinematic bodies
    const TArray<FBodyInstance*>* SimulatedBodies = nullptr;   // the scene's simulated bodies

    // Bodies joining or leaving change the world's order of objects, which the bounds pass keeps.
    void addCollisionObject(btCollisionObject* O, int Group = btBroadphaseProxy::StaticFilter,
                            int Mask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter) override;
    void addRigidBody(btRigidBody* Body) override;
    void addRigidBody(btRigidBody* Body, int Group, int Mask) override;
    void removeRigidBody(btRigidBody* Body) override;
    void removeCollisionObject(btCollisionObject* O) override;

protected:
    void saveKinematicState(btScalar TimeStep) override;
    void predictUnconstraintMotion(btScalar TimeStep) override;
    void createPredictiveContacts(btScalar TimeStep) override;
    void solveConstraints(btContactSolverInfo& Info) override;
    void integrateTransforms(btScalar TimeStep) override;

public:
    // The objects that can be awake, in the world's order: all but the static ones, which never wake (only
    // simulated bodies are ever woken).
    const TArray<btCollisionObject*>& AwakeableObjects();
    // Whether the island passes may walk only those: the static ones hold what the full pass gives them (no
    // island, no solver body) once it has run over every object since the last one joined.
    bool bStaticIslandsSettled = false;
    // The simulated ones among them, in the world's order: once the passes have run over the kinematic ones after
    // the solver last did (only the solver marks a kinematic body as its own), those hold what the passes would
    // give them again, and the passes may walk these alone.
    const TArray<btCollisionObject*>& SimulatedObjects();
    bool bSolverRan = true;   // the last substep's solver ran (it passes over a world whose islands all sleep)

private:
    bool KeepBounds(btDbvtProxy* Proxy);
    void MoveToCurrentStage(btDbvtProxy* Proxy);
    // Not written since the last substep: the step does not walk it, and the solver left it alone.
    static bool Untouched(const btCollisionObject* O, const FBodyInstance* B)
    {
        return !B->bMovesThisStep && O->getCompanionId() == -2;
    }
    void ObjectsChanged();
    TArray<btCollisionObject*> Awakeable, Simulated;
    bool bAwakeableStale = true;

    // The library's own island pass (the joints ordered by island, the islands batched into solver groups), with
    // the bodies that stand alone and still left out of their groups: the solver would hand them back unchanged,
    // and a body without contacts or joints adds no row to a group, so the rest are solved as before.
    class FIslandSolver : public btSimulationIslandManager::IslandCallback
    {
    public:
        explicit FIslandSolver(FDynamicsWorld& InWorld) : World(InWorld) {}
        void Setup(btContactSolverInfo* InInfo, btTypedConstraint** InSorted, int InNumSorted);
        void processIsland(btCollisionObject** Bodies, int NumBodies, btPersistentManifold** Manifolds, int NumManifolds, int IslandId) override;
        void ProcessConstraints();

    private:
        FDynamicsWorld& World;
        btContactSolverInfo* Info = nullptr;
        btTypedConstraint** Sorted = nullptr;
        int NumSorted = 0;
        btAlignedObjectArray<btCollisionObject*> Bodies;
        btAlignedObjectArray<btPersistentManifold*> Manifolds;
        btAlignedObjectArray<btTypedConstraint*> Constraints;
        TArray<FBodyInstance*> Lone;   // the group's bodies alone in their islands, their solver input kept
    };
    void SolveIslands(btContactSolverInfo& Info);
    FIslandSolver IslandSolver{*this};
    btContactSolverInfo LastSolverInfo;   // the settings of the last solve, compared field for field
    uint32 SolverSettings = 0;            // revision of those settings, counted from 1 (a body never solved alone holds 0)
    TArray<btRigidBody*> Integrating;     // the integration pass's storage
};

// The island manager's per-step passes over the world's objects (numbering the simulated bodies for the union
// of touching ones, then handing each its island) walk only the objects that can be awake, once every static
// object holds what the full passes give it.
class FIslandManager : public btSimulationIslandManager
{
public:
    explicit FIslandManager(FDynamicsWorld& InWorld) : World(InWorld) {}
    void updateActivationState(btCollisionWorld* CollisionWorld, btDispatcher* Dispatcher) override;
    void storeIslandActivationState(btCollisionWorld* CollisionWorld) override;

private:
    FDynamicsWorld& World;
    bool bFullPass = false;   // this step's passes run over every object
};
}  // namespace PhysicsSeam

struct FPhysicsScene::FImpl
{
    btDefaultCollisionConfiguration Config;
    PhysicsSeam::FDispatcher Dispatcher{&Config};
    PhysicsSeam::TCompoundPairs<btCompoundCollisionAlgorithm>::FCreate CompoundPairs{false}, SwappedCompoundPairs{true};
    PhysicsSeam::TCompoundPairs<btCompoundCompoundCollisionAlgorithm>::FCreate CompoundCompoundPairs{false};
    btDbvtBroadphase Broadphase;
    PhysicsSeam::FSolver Solver;
    PhysicsSeam::FDynamicsWorld DynamicsWorld{&Dispatcher, &Broadphase, &Solver, &Config};
    PhysicsSeam::FPairFilter PairFilter;
    TArray<FBodyInstance*> Bodies;       // creation order
    TArray<FBodyInstance*> Simulated;    // creation order
    TArray<FBodyInstance*> Kinematic;    // creation order
    // The kinematic bodies that may stand elsewhere than at their FrameStart: given a pose since the last step,
    // or left by its walk off the pose it aimed at. Every other kinematic body stands at its FrameStart.
    TArray<FBodyInstance*> PoseChanged;
    void NotePoseChanged(FBodyInstance* B)
    {
        if (B->bSimulated || B->bStatic || B->bPoseChanged) return;
        B->bPoseChanged = true;
        PoseChanged.Add(B);
    }
    TArray<FPhysicsJoint*> Joints;
    TArray<FPhysicsDrive*> Drives;
    int32 NextOrder = 0;
    bool bStepping = false;
    const FBodyInstance* WritingBack = nullptr;   // the simulated body whose pose is being handed to its primitive
    // The step's storage: the kinematic bodies that move this frame with their frame-end poses, and the simulated
    // bodies pushed by a force, each in creation order.
    struct FKinematicMove
    {
        FBodyInstance* Body;
        btTransform Target;
    };
    TArray<FKinematicMove> KinematicMoves;
    TArray<FBodyInstance*> Pushed;

    // The queries' storage, kept between calls so that a query allocates nothing once warm.
    struct FRayNode
    {
        const btDbvtNode* Node;
        btScalar Enter;   // fraction of the ray where it enters the node's bounds
    };
    mutable TArray<PhysicsSeam::FRawHit> Scratch;
    mutable TArray<PhysicsSeam::FRawHit> Initial;
    mutable TArray<const FBodyInstance*> SkipScratch;
    mutable TArray<FRayNode> RayStack;
    mutable TArray<const btDbvtNode*> BoxStack;
    mutable btCollisionObject Probe;      // carries a query's shape into Bullet's pair tests
    mutable int32 TreeChanges = 0;        // bodies added or removed since the trees were last rebuilt
    mutable int32 FixedLeavesAtRebuild = 0;
    int32 AddBatchDepth = 0;
    TArray<btDbvtProxy*> BatchProxies;  // bodies added in the open batch, in order
    struct FTreeLeaf
    {
        btVector3 Centre;
        btDbvtNode* Node;
    };
    TArray<FTreeLeaf> TreeLeaves;     // a tree rebuild's storage
    TArray<btDbvtNode*> TreeInner;

    FImpl();
    FTransform BodyWorld(const FBodyInstance* B) const { return PhysicsSeam::FromBt(B->Body->getWorldTransform()); }

    // --- bodies (PhysicsBodies.cpp) ---
    void BuildGeometry(UPrimitiveComponent* P, FCollisionGeometry& G);
    void Create(UPrimitiveComponent* P);
    static double BodyMass(const FBodyInstance* B);
    void AddToBatch(btRigidBody* Body, int Group, int Mask);
    void FinishBatch();
    void RebuildTree(btDbvt& Tree);
    btDbvtNode* BuildSubtree(FTreeLeaf* Leaves, int32 Count, btDbvtNode* Parent);
    void Destroy(UPrimitiveComponent* P);

    // --- joints and drives (PhysicsBodies.cpp) ---
    void DetachJoint(FPhysicsJoint* J);
    void BuildJoint(FPhysicsJoint* J);
    void ProjectJoint(FPhysicsJoint* J);
    void ApplyDrives(float H);

    // --- the step (PhysicsScene.cpp) ---
    void RefreshContactMaterials();

    // --- queries (PhysicsQueries.cpp) ---
    void ToHit(const PhysicsSeam::FRawHit& R, const FVector& Start, const FVector& End, bool bLine, FHitResult& Out) const;
    void PrepareQueries() const;
    template <class FVisit>
    void WalkSegment(const btVector3& From, const btVector3& To, const btVector3& ExtLo, const btVector3& ExtHi, const btScalar& MaxFraction,
                     FVisit&& Visit) const;
    template <class FVisit>
    void WalkBox(const btVector3& Lo, const btVector3& Hi, FVisit&& Visit) const;
    void RayTest(PhysicsSeam::FRayCollector& C) const;
    void ConvexSweep(const btConvexShape* Shape, const btTransform& From, const btTransform& To, PhysicsSeam::FConvexCollector& C) const;
    void Contacts(btCollisionShape* Shape, const btTransform& Pose, const FPhysicsQuery& Q, const btCollisionObject* Skip,
                  TArray<PhysicsSeam::FRawHit>& Out, bool bDepthOnly = false) const;
};

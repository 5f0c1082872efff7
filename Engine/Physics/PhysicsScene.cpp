// FPhysicsScene's own part: the Bullet world with the material combining and pair filter it is set up with,
// primitives' life in the scene, and the fixed-substep step. Bodies, joints and drives are in PhysicsBodies.cpp,
// the queries in PhysicsQueries.cpp.
#include "Engine/Physics/BulletScene.h"

#include "Engine/Core/SameBits.h"
#include "Engine/Physics/PhysicalMaterial.h"
#include "Engine/Physics/PhysicsSettings.h"
#include "Engine/Physics/SolverSettings.h"
#include "Engine/World/Actor.h"
#include "Engine/World/PrimitiveComponent.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace PhysicsSeam;

namespace
{
// Bit for bit, the unused fourth lanes included: run over every moving body each substep, so kept branch-free;
// an unequal spare lane only costs a recomputation that gives the same values.
#if defined(__SSE2__)
__m128i Differ(const void* A, const void* B, int Lane)
{
    return _mm_xor_si128(_mm_loadu_si128(static_cast<const __m128i*>(A) + Lane), _mm_loadu_si128(static_cast<const __m128i*>(B) + Lane));
}
bool NoneDiffer(__m128i D) { return _mm_movemask_epi8(_mm_cmpeq_epi8(D, _mm_setzero_si128())) == 0xFFFF; }

bool SamePose(const btTransform& A, const btTransform& B)
{
    static_assert(sizeof(btTransform) == 4 * sizeof(__m128i));
    return NoneDiffer(_mm_or_si128(_mm_or_si128(Differ(&A, &B, 0), Differ(&A, &B, 1)), _mm_or_si128(Differ(&A, &B, 2), Differ(&A, &B, 3))));
}
// Two pairs of vectors, each pair the same bits (velocities: a float comparison would take -0 for +0).
bool SameBits(const btVector3& A, const btVector3& B, const btVector3& C, const btVector3& D)
{
    static_assert(sizeof(btVector3) == sizeof(__m128i));
    return NoneDiffer(_mm_or_si128(Differ(&A, &B, 0), Differ(&C, &D, 0)));
}
// A kinematic body's pose and its interpolation copy both the saved pose, and its velocities the saved ones: the
// ten vectors in one test, as this runs over every kinematic body each substep.
bool SaveStillHolds(const btRigidBody& Body, const FBodyInstance& B)
{
    const btTransform& W = Body.getWorldTransform();
    const btTransform& I = Body.getInterpolationWorldTransform();
    const btTransform& S = B.SavedPose;
    __m128i D = _mm_or_si128(_mm_or_si128(Differ(&W, &S, 0), Differ(&W, &S, 1)), _mm_or_si128(Differ(&W, &S, 2), Differ(&W, &S, 3)));
    D = _mm_or_si128(D, _mm_or_si128(_mm_or_si128(Differ(&I, &S, 0), Differ(&I, &S, 1)), _mm_or_si128(Differ(&I, &S, 2), Differ(&I, &S, 3))));
    D = _mm_or_si128(D, _mm_or_si128(Differ(&Body.getLinearVelocity(), &B.SavedLinear, 0), Differ(&Body.getAngularVelocity(), &B.SavedAngular, 0)));
    return NoneDiffer(D);
}
#else
bool SamePose(const btTransform& A, const btTransform& B) { return std::memcmp(&A, &B, sizeof(btTransform)) == 0; }
bool SameBits(const btVector3& A, const btVector3& B, const btVector3& C, const btVector3& D)
{
    return std::memcmp(&A, &B, sizeof(btVector3)) == 0 && std::memcmp(&C, &D, sizeof(btVector3)) == 0;
}
bool SaveStillHolds(const btRigidBody& Body, const FBodyInstance& B)
{
    return SamePose(Body.getWorldTransform(), B.SavedPose) && SamePose(Body.getInterpolationWorldTransform(), B.SavedPose) &&
           SameBits(Body.getLinearVelocity(), B.SavedLinear, Body.getAngularVelocity(), B.SavedAngular);
}
#endif

const UPhysicalMaterial* MaterialOf(const btCollisionObject* O)
{
    const FBodyInstance* B = BodyOf(O);
    const UPhysicalMaterial* M = B && B->Owner ? B->Owner->GetPhysMaterialOverride() : nullptr;
    return M ? M : UPhysicalMaterial::GetDefault();
}

EFrictionCombineMode FrictionMode(const UPhysicalMaterial* M) { return M->FrictionCombineMode; }

btScalar CombineFriction(const UPhysicalMaterial* MA, const UPhysicalMaterial* MB)
{
    return btScalar(UPhysicalMaterial::Combine(MA->Friction, FrictionMode(MA), MB->Friction, FrictionMode(MB)));
}
btScalar CombineFriction(const btCollisionObject* A, const btCollisionObject* B) { return CombineFriction(MaterialOf(A), MaterialOf(B)); }

btScalar CombineRestitution(const UPhysicalMaterial* MA, const UPhysicalMaterial* MB)
{
    return btScalar(UPhysicalMaterial::Combine(MA->Restitution, MA->RestitutionCombineMode, MB->Restitution, MB->RestitutionCombineMode));
}
btScalar CombineRestitution(const btCollisionObject* A, const btCollisionObject* B) { return CombineRestitution(MaterialOf(A), MaterialOf(B)); }

bool PhysicsPairAllowed(const FBodyInstance* A, const FBodyInstance* B)
{
    const UPrimitiveComponent* CA = A->Owner;
    const UPrimitiveComponent* CB = B->Owner;
    if (!CA || !CB) return true;
    if (!CA->IsPhysicsCollisionEnabled() || !CB->IsPhysicsCollisionEnabled()) return false;
    if (CA->GetOwner() && CA->GetOwner() == CB->GetOwner()) return false;
    return CA->GetCollisionResponseToChannel(CB->GetCollisionObjectType()) == ECR_Block &&
           CB->GetCollisionResponseToChannel(CA->GetCollisionObjectType()) == ECR_Block;
}
}  // namespace

bool PhysicsSeam::FPairFilter::needBroadphaseCollision(btBroadphaseProxy* P0, btBroadphaseProxy* P1) const
{
    if (!(P0->m_collisionFilterGroup & P1->m_collisionFilterMask) || !(P1->m_collisionFilterGroup & P0->m_collisionFilterMask)) return false;
    const FBodyInstance* A = BodyOf(static_cast<const btCollisionObject*>(P0->m_clientObject));
    const FBodyInstance* B = BodyOf(static_cast<const btCollisionObject*>(P1->m_clientObject));
    return !A || !B || PhysicsPairAllowed(A, B);
}

// What the broadphase's bounds update does with the bounds a proxy already holds while it is in the dynamic
// tree: its leaf (the bounds with a margin) still contains them, so the tree is left as it is, no pairs are
// sought, and the proxy only counts as updated and moves to the head of the current stage's list, which keeps
// it out of the tree of bodies that stand still. A proxy anywhere else takes the full update.
inline bool PhysicsSeam::FDynamicsWorld::KeepBounds(btDbvtProxy* Proxy)
{
    if (Proxy->stage == btDbvtBroadphase::STAGECOUNT || !Proxy->leaf->volume.Contain(btDbvtVolume::FromMM(Proxy->m_aabbMin, Proxy->m_aabbMax)))
        return false;
    MoveToCurrentStage(Proxy);
    return true;
}

inline void PhysicsSeam::FDynamicsWorld::MoveToCurrentStage(btDbvtProxy* Proxy)
{
    btDbvtBroadphase& Tree = *static_cast<btDbvtBroadphase*>(getBroadphase());
    ++Tree.m_updates_call;
    btDbvtProxy*& From = Tree.m_stageRoots[Proxy->stage];
    if (Proxy->links[0]) Proxy->links[0]->links[1] = Proxy->links[1];
    else From = Proxy->links[1];
    if (Proxy->links[1]) Proxy->links[1]->links[0] = Proxy->links[0];
    btDbvtProxy*& To = Tree.m_stageRoots[Tree.m_stageCurrent];
    Proxy->links[0] = nullptr;
    Proxy->links[1] = To;
    if (To) To->links[0] = Proxy;
    To = Proxy;
    Proxy->stage = Tree.m_stageCurrent;
}

void PhysicsSeam::FDynamicsWorld::UpdateBodyBounds(btCollisionObject* O)
{
    FBodyInstance* B = BodyOf(O);
    // A simulated body's bounds also cover its swept motion, from its interpolation pose: both must stand. Only
    // the skipping step keeps them, so that the full step's bounds of simulated bodies are made afresh.
    const bool bSimulatedKept = bSkipAtRest && getDispatchInfo().m_useContinuous && !O->isStaticOrKinematicObject() && B &&
                                SamePose(O->getInterpolationWorldTransform(), B->BoundsSweepPose);
    if (B && B->bBoundsPoseKnown && (O->isKinematicObject() || bSimulatedKept) && SamePose(O->getWorldTransform(), B->BoundsPose))
    {
        // The same pose and shape give the same bounds: the broadphase keeps what it holds, its bookkeeping
        // advanced exactly as a full update would.
        btBroadphaseProxy* Proxy = O->getBroadphaseHandle();
        if (bSkipAtRest && KeepBounds(static_cast<btDbvtProxy*>(Proxy)))
        {
            B->BoundsAtRestSubstep = Substep;
            return;
        }
        const btVector3 Min = Proxy->m_aabbMin, Max = Proxy->m_aabbMax;
        getBroadphase()->setAabb(Proxy, Min, Max, getDispatcher());
        return;
    }
    updateSingleAabb(O);
    if (B)
    {
        B->BoundsPose = O->getWorldTransform();
        B->BoundsSweepPose = O->getInterpolationWorldTransform();
        // Bounds too large for the broadphase were refused, and the body taken out of the simulation.
        B->bBoundsPoseKnown = O->getActivationState() != DISABLE_SIMULATION;
    }
}

void PhysicsSeam::FDynamicsWorld::updateAabbs()
{
    if (m_forceUpdateAllAabbs || !bSkipAtRest)
    {
        for (int i = 0; i < m_collisionObjects.size(); ++i)
        {
            btCollisionObject* O = m_collisionObjects[i];
            if (m_forceUpdateAllAabbs || O->isActive()) UpdateBodyBounds(O);
        }
        return;
    }
    for (btCollisionObject* O : AwakeableObjects())
    {
        if (!O->isActive()) continue;
        // At rest with its bounds kept in the last substep and untouched since: the proxy is still in the moving
        // tree (only proxies not updated in that substep left it) with the same leaf and bounds.
        const FBodyInstance* B = BodyOf(O);
        if (B && B->BoundsAtRestSubstep == Substep - 1 && Untouched(O, B))
        {
            const_cast<FBodyInstance*>(B)->BoundsAtRestSubstep = Substep;
            MoveToCurrentStage(static_cast<btDbvtProxy*>(O->getBroadphaseHandle()));
            continue;
        }
        UpdateBodyBounds(O);
    }
}

const TArray<btCollisionObject*>& PhysicsSeam::FDynamicsWorld::AwakeableObjects()
{
    if (bAwakeableStale)
    {
        Awakeable.Reset();
        Simulated.Reset();
        for (int i = 0; i < m_collisionObjects.size(); ++i)
        {
            btCollisionObject* O = m_collisionObjects[i];
            const FBodyInstance* B = BodyOf(O);
            if (!B || !B->bStatic) Awakeable.Add(O);
            if ((!B || !B->bStatic) && !O->isStaticOrKinematicObject()) Simulated.Add(O);
        }
        bAwakeableStale = false;
    }
    return Awakeable;
}

const TArray<btCollisionObject*>& PhysicsSeam::FDynamicsWorld::SimulatedObjects()
{
    AwakeableObjects();
    return Simulated;
}

PhysicsSeam::FDynamicsWorld::FDynamicsWorld(btDispatcher* Dispatcher, btBroadphaseInterface* Broadphase, btConstraintSolver* Solver,
                                            btCollisionConfiguration* Config)
    : btDiscreteDynamicsWorld(Dispatcher, Broadphase, Solver, Config)
{
    // The world frees its island manager as it made it.
    m_islandManager->~btSimulationIslandManager();
    btAlignedFree(m_islandManager);
    m_islandManager = new (btAlignedAlloc(sizeof(FIslandManager), 16)) FIslandManager(*this);
}

void PhysicsSeam::FDynamicsWorld::ObjectsChanged()
{
    bAwakeableStale = true;
    bStaticIslandsSettled = false;
}

void PhysicsSeam::FIslandManager::updateActivationState(btCollisionWorld* CollisionWorld, btDispatcher* Dispatcher)
{
    bFullPass = !World.bSkipAtRest || !World.bStaticIslandsSettled;
    if (bFullPass)
    {
        btSimulationIslandManager::updateActivationState(CollisionWorld, Dispatcher);
        return;
    }
    int Index = 0;
    for (btCollisionObject* O : World.bSolverRan ? World.AwakeableObjects() : World.SimulatedObjects())
    {
        if (!O->isStaticOrKinematicObject()) O->setIslandTag(Index++);
        O->setCompanionId(-1);
        O->setHitFraction(btScalar(1));
    }
    initUnionFind(Index);
    findUnions(Dispatcher, CollisionWorld);
}

void PhysicsSeam::FIslandManager::storeIslandActivationState(btCollisionWorld* CollisionWorld)
{
    if (bFullPass)
    {
        btSimulationIslandManager::storeIslandActivationState(CollisionWorld);
        World.bStaticIslandsSettled = true;
        return;
    }
    int Index = 0;
    for (btCollisionObject* O : World.bSolverRan ? World.AwakeableObjects() : World.SimulatedObjects())
    {
        if (O->isStaticOrKinematicObject())
        {
            O->setIslandTag(-1);
            O->setCompanionId(-2);
            continue;
        }
        O->setIslandTag(getUnionFind().find(Index));
        getUnionFind().getElement(Index).m_sz = O->getWorldArrayIndex();
        O->setCompanionId(-1);
        ++Index;
    }
}

void PhysicsSeam::FDynamicsWorld::addCollisionObject(btCollisionObject* O, int Group, int Mask)
{
    btDiscreteDynamicsWorld::addCollisionObject(O, Group, Mask);
    ObjectsChanged();
}

void PhysicsSeam::FDynamicsWorld::addRigidBody(btRigidBody* Body)
{
    btDiscreteDynamicsWorld::addRigidBody(Body);
    ObjectsChanged();
}

void PhysicsSeam::FDynamicsWorld::addRigidBody(btRigidBody* Body, int Group, int Mask)
{
    btDiscreteDynamicsWorld::addRigidBody(Body, Group, Mask);
    ObjectsChanged();
}

void PhysicsSeam::FDynamicsWorld::removeRigidBody(btRigidBody* Body)
{
    btDiscreteDynamicsWorld::removeRigidBody(Body);
    ObjectsChanged();
}

void PhysicsSeam::FDynamicsWorld::removeCollisionObject(btCollisionObject* O)
{
    btDiscreteDynamicsWorld::removeCollisionObject(O);
    ObjectsChanged();
}

void PhysicsSeam::FDynamicsWorld::saveKinematicState(btScalar TimeStep)
{
    ++Substep;
    if (!bSkipAtRest)
    {
        btDiscreteDynamicsWorld::saveKinematicState(TimeStep);
        return;
    }
    // The library counts a body without mass as static, so it saves exactly the scene's kinematic bodies, and each
    // body's save stands alone: the order is free.
    for (FBodyInstance* B : *KinematicBodies)
    {
        btRigidBody* Body = B->Body;
        if (Body->getActivationState() == ISLAND_SLEEPING) continue;
        // At rest at the saved pose (pose and interpolation pose alike) with the saved velocities and step: the
        // save would give the same velocities again. Found so in the last substep and untouched since: still so.
        if (B->bSavedAtRest && B->SavedStep == TimeStep &&
            ((B->SaveAtRestSubstep == Substep - 1 && Untouched(Body, B)) || SaveStillHolds(*Body, *B)))
        {
            B->SaveAtRestSubstep = Substep;
            continue;
        }
        const btTransform& Pose = Body->getWorldTransform();
        const bool bAtRest = SamePose(Pose, Body->getInterpolationWorldTransform());
        Body->saveKinematicState(TimeStep);
        B->bSavedAtRest = bAtRest;
        B->SavedStep = TimeStep;
        B->SavedPose = Pose;
        B->SavedLinear = Body->getLinearVelocity();
        B->SavedAngular = Body->getAngularVelocity();
    }
}

namespace
{
// Zero in all four lanes: damping scales the velocity by a positive factor and leaves it as it is.
bool Still(const btVector3& V) { return V.x() == 0 && V.y() == 0 && V.z() == 0 && V.w() == 0; }
}  // namespace

// Per simulated body: damping, then the pose the body's velocities would carry it to, from its pose. A body
// standing still (zero velocities, so damping changes nothing) at the pose and step of its last prediction
// predicts what it did then, which its interpolation pose still holds. No body here uses the library's
// additional damping, which could change a still body's velocities.
void PhysicsSeam::FDynamicsWorld::predictUnconstraintMotion(btScalar TimeStep)
{
    if (!bSkipAtRest)
    {
        btDiscreteDynamicsWorld::predictUnconstraintMotion(TimeStep);
        return;
    }
    // Each body's prediction stands alone, so the scene's simulated bodies (the library's ones with mass) may go
    // in their own order.
    for (FBodyInstance* B : *SimulatedBodies)
    {
        btRigidBody* Body = B->Body;
        const btVector3& Linear = Body->getLinearVelocity();
        const btVector3& Angular = Body->getAngularVelocity();
        if (B->bPredictedKnown && B->PredictedStep == TimeStep && Still(Linear) && Still(Angular) &&
            SameBits(Linear, B->PredictedLinear, Angular, B->PredictedAngular) && SamePose(Body->getWorldTransform(), B->PredictedFrom) &&
            SamePose(Body->getInterpolationWorldTransform(), B->Predicted))
            continue;
        Body->applyDamping(TimeStep);
        Body->predictIntegratedTransform(TimeStep, Body->getInterpolationWorldTransform());
        B->bPredictedKnown = true;
        B->PredictedStep = TimeStep;
        B->PredictedLinear = Body->getLinearVelocity();
        B->PredictedAngular = Body->getAngularVelocity();
        B->PredictedFrom = Body->getWorldTransform();
        B->Predicted = Body->getInterpolationWorldTransform();
    }
}

// The library predicts every awake body's pose a second time to see whether it moves far enough for a swept
// contact; the prediction it makes is the one the motion pass has just left as the body's interpolation pose (the
// same velocities, the same pose, nothing between). Only a body that does move that far is handed to it.
void PhysicsSeam::FDynamicsWorld::createPredictiveContacts(btScalar TimeStep)
{
    if (!bSkipAtRest)
    {
        btDiscreteDynamicsWorld::createPredictiveContacts(TimeStep);
        return;
    }
    releasePredictiveContacts();
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    {
        btRigidBody* Body = m_nonStaticRigidBodies[i];
        Body->setHitFraction(btScalar(1));
        if (!Body->isActive() || Body->isStaticOrKinematicObject()) continue;
        const btScalar Threshold = Body->getCcdSquareMotionThreshold();
        if (!getDispatchInfo().m_useContinuous || !Threshold) continue;
        const btScalar Motion = (Body->getInterpolationWorldTransform().getOrigin() - Body->getWorldTransform().getOrigin()).length2();
        if (Threshold < Motion) createPredictiveContactsInternal(&Body, 1, TimeStep);
    }
}

template <class TBase>
void PhysicsSeam::TCompoundPairs<TBase>::processCollision(const btCollisionObjectWrapper* Body0, const btCollisionObjectWrapper* Body1,
                                                           const btDispatcherInfo& Info, btManifoldResult* Out)
{
    if (!static_cast<FDispatcher*>(this->m_dispatcher)->bSkipAtRest)
    {
        TBase::processCollision(Body0, Body1, Info, Out);
        return;
    }
    if constexpr (std::is_same_v<TBase, btCompoundCompoundCollisionAlgorithm>)
    {
        if (static_cast<const btCompoundShape*>(Body0->getCollisionShape())->getDynamicAabbTree() &&
            static_cast<const btCompoundShape*>(Body1->getCollisionShape())->getDynamicAabbTree())
        {
            TBase::processCollision(Body0, Body1, Info, Out);
            return;
        }
    }
    const btCollisionObjectWrapper* Compound = this->m_isSwapped ? Body1 : Body0;
    const btCollisionObjectWrapper* Other = this->m_isSwapped ? Body0 : Body1;
    const auto* Shape = static_cast<const btCompoundShape*>(Compound->getCollisionShape());
    if (Shape->getUpdateRevision() != this->m_compoundShapeRevision)
    {
        // The compound pairs' own, as the library's compound pass calls them (the pair of two compounds hides the
        // first behind one of its own).
        this->btCompoundCollisionAlgorithm::removeChildAlgorithms();
        this->btCompoundCollisionAlgorithm::preallocateChildAlgorithms(Body0, Body1);
        this->m_compoundShapeRevision = Shape->getUpdateRevision();
    }
    btAlignedObjectArray<btCollisionAlgorithm*>& Pairs = this->m_childCollisionAlgorithms;
    const int NumParts = Pairs.size();
    if (NumParts == 0) return;
    if (Shape->getDynamicAabbTree() || NumParts > MaxParts)
    {
        btCompoundCollisionAlgorithm::processCollision(Body0, Body1, Info, Out);
        return;
    }

    // The contact points of every part's pairs are brought up to the bodies' poses first.
    btManifoldArray& Manifolds = static_cast<FDispatcher*>(this->m_dispatcher)->CompoundManifolds;
    Manifolds.resize(0);
    for (int i = 0; i < NumParts; ++i)
    {
        if (!Pairs[i]) continue;
        Pairs[i]->getAllContactManifolds(Manifolds);
        for (int m = 0; m < Manifolds.size(); ++m)
        {
            if (!Manifolds[m]->getNumContacts()) continue;
            Out->setPersistentManifold(Manifolds[m]);
            Out->refreshContactPoints();
            Out->setPersistentManifold(nullptr);
        }
        Manifolds.resize(0);
    }

    struct FPart
    {
        btTransform Pose;
        btVector3 Min, Max;
        bool bKnown = false;
    } Parts[MaxParts];
    btVector3 OtherMin, OtherMax;
    bool bOtherKnown = false;
    const btTransform& Pose = Compound->getWorldTransform();
    const auto Bounds = [&](int i) {
        if (!Parts[i].bKnown)
        {
            Parts[i].Pose = Pose * Shape->getChildTransform(i);
            Shape->getChildShape(i)->getAabb(Parts[i].Pose, Parts[i].Min, Parts[i].Max);
            Parts[i].bKnown = true;
        }
        if (!bOtherKnown)
        {
            Other->getCollisionShape()->getAabb(Other->getWorldTransform(), OtherMin, OtherMax);
            bOtherKnown = true;
        }
    };
    for (int i = 0; i < NumParts; ++i)
    {
        const btCollisionShape* Part = Shape->getChildShape(i);
        if (gCompoundChildShapePairCallback && !gCompoundChildShapePairCallback(Other->getCollisionShape(), Part)) continue;
        Bounds(i);
        const btVector3 Reach(Out->m_closestPointDistanceThreshold, Out->m_closestPointDistanceThreshold, Out->m_closestPointDistanceThreshold);
        if (!TestAabbAgainstAabb2(Parts[i].Min - Reach, Parts[i].Max + Reach, OtherMin, OtherMax)) continue;
        btTransform PreTransform = Shape->getChildTransform(i);
        if (Compound->m_preTransform) PreTransform = PreTransform * *Compound->m_preTransform;
        const btCollisionObjectWrapper PartWrap(Compound, Part, Compound->getCollisionObject(), Parts[i].Pose, PreTransform, -1, i);
        btCollisionAlgorithm* Pair = nullptr;
        const bool bClosest = Out->m_closestPointDistanceThreshold > 0;
        if (bClosest)
        {
            Pair = this->m_dispatcher->findAlgorithm(&PartWrap, Other, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
        }
        else
        {
            if (!Pairs[i]) Pairs[i] = this->m_dispatcher->findAlgorithm(&PartWrap, Other, this->m_sharedManifold, BT_CONTACT_POINT_ALGORITHMS);
            Pair = Pairs[i];
        }
        const btCollisionObjectWrapper* Saved = nullptr;
        if (Out->getBody0Internal() == Compound->getCollisionObject())
        {
            Saved = Out->getBody0Wrap();
            Out->setBody0Wrap(&PartWrap);
            Out->setShapeIdentifiersA(-1, i);
        }
        else
        {
            Saved = Out->getBody1Wrap();
            Out->setBody1Wrap(&PartWrap);
            Out->setShapeIdentifiersB(-1, i);
        }
        Pair->processCollision(&PartWrap, Other, Info, Out);
        if (Out->getBody0Internal() == Compound->getCollisionObject()) Out->setBody0Wrap(Saved);
        else Out->setBody1Wrap(Saved);
        if (bClosest)
        {
            Pair->~btCollisionAlgorithm();
            this->m_dispatcher->freeCollisionAlgorithm(Pair);
        }
    }

    // A part's pair goes once the part's bounds no longer meet the other shape's.
    for (int i = 0; i < NumParts; ++i)
    {
        if (!Pairs[i]) continue;
        Bounds(i);
        if (TestAabbAgainstAabb2(Parts[i].Min, Parts[i].Max, OtherMin, OtherMax)) continue;
        Pairs[i]->~btCollisionAlgorithm();
        this->m_dispatcher->freeCollisionAlgorithm(Pairs[i]);
        Pairs[i] = nullptr;
    }
}

void PhysicsSeam::FDispatcher::dispatchAllCollisionPairs(btOverlappingPairCache* Pairs, const btDispatcherInfo& Info, btDispatcher* Dispatcher)
{
    if (bSkipAtRest && !Info.m_deterministicOverlappingPairs)
    {
        const btBroadphasePairArray& Array = Pairs->getOverlappingPairArray();
        bool bAllInactive = true;
        for (int i = 0; i < Array.size() && bAllInactive; ++i)
        {
            const auto* A = static_cast<const btCollisionObject*>(Array[i].m_pProxy0->m_clientObject);
            const auto* B = static_cast<const btCollisionObject*>(Array[i].m_pProxy1->m_clientObject);
            bAllInactive = !A->isActive() && !B->isActive();
        }
        if (bAllInactive) return;
    }
    btCollisionDispatcher::dispatchAllCollisionPairs(Pairs, Info, Dispatcher);
}

// With every simulated body asleep and every contact manifold between sleeping objects, the island pass finds
// only sleeping islands: it leaves every body asleep, wakes nothing (only a manifold with an awake side does),
// solves nothing and so writes no velocity or pose; what it builds is scratch rebuilt on the next pass.
void PhysicsSeam::FDynamicsWorld::solveConstraints(btContactSolverInfo& Info)
{
    if (bSkipAtRest)
    {
        bool bAllAsleep = true;
        btUnionFind& Islands = getSimulationIslandManager()->getUnionFind();
        for (int i = 0; i < Islands.getNumElements() && bAllAsleep; ++i)
            bAllAsleep = m_collisionObjects[Islands.getElement(i).m_sz]->getActivationState() == ISLAND_SLEEPING;
        btDispatcher* Dispatcher = getDispatcher();
        for (int i = 0; i < Dispatcher->getNumManifolds() && bAllAsleep; ++i)
        {
            const btPersistentManifold* M = Dispatcher->getManifoldByIndexInternal(i);
            bAllAsleep = M->getBody0()->getActivationState() == ISLAND_SLEEPING && M->getBody1()->getActivationState() == ISLAND_SLEEPING;
        }
        bSolverRan = !bAllAsleep;
        if (bAllAsleep) return;
        SolveIslands(Info);
        return;
    }
    bSolverRan = true;
    btDiscreteDynamicsWorld::solveConstraints(Info);
}

namespace
{
int ConstraintIsland(const btTypedConstraint* C)
{
    const btCollisionObject& A = C->getRigidBodyA();
    const btCollisionObject& B = C->getRigidBodyB();
    return A.getIslandTag() >= 0 ? A.getIslandTag() : B.getIslandTag();
}

struct FByIsland
{
    bool operator()(const btTypedConstraint* L, const btTypedConstraint* R) const { return ConstraintIsland(L) < ConstraintIsland(R); }
};

// Everything the solver reads of a body with no contact and no joint: its pose and velocities, the forces on it
// and its mass, as its own solver entry is made from them and gives them back.
void KeepLoneInput(const btRigidBody& R, FBodyInstance::FLoneSolve& L)
{
    L.Pose = R.getWorldTransform();
    L.Linear = R.getLinearVelocity();
    L.Angular = R.getAngularVelocity();
    L.Force = R.getTotalForce();
    L.Torque = R.getTotalTorque();
    L.LinearFactor = R.getLinearFactor();
    L.AngularFactor = R.getAngularFactor();
    L.InvInertiaLocal = R.getInvInertiaDiagLocal();
    L.InvInertiaWorld = R.getInvInertiaTensorWorld();
    L.InvMass = R.getInvMass();
    L.Flags = R.getFlags();
}

bool LoneInputHolds(const btRigidBody& R, const FBodyInstance::FLoneSolve& L)
{
    return SamePose(R.getWorldTransform(), L.Pose) && SameBits(R.getLinearVelocity(), L.Linear, R.getAngularVelocity(), L.Angular) &&
           SameBits(R.getTotalForce(), L.Force, R.getTotalTorque(), L.Torque) && SameBits(R.getLinearFactor(), L.LinearFactor, R.getAngularFactor(), L.AngularFactor) &&
           SameBits(R.getInvInertiaTensorWorld()[0], L.InvInertiaWorld[0], R.getInvInertiaTensorWorld()[1], L.InvInertiaWorld[1]) &&
           SameBits(R.getInvInertiaTensorWorld()[2], L.InvInertiaWorld[2], R.getInvInertiaDiagLocal(), L.InvInertiaLocal) && ::SameBits(R.getInvMass(), L.InvMass) &&
           R.getFlags() == L.Flags;
}
}  // namespace

bool PhysicsSeam::SameSolverSettings(const btContactSolverInfoData& A, const btContactSolverInfoData& B)
{
    // The fields before the flags, the flags as values, and the fields after the padding that follows them.
    constexpr size_t Flags = offsetof(btContactSolverInfoData, m_jointFeedbackInWorldSpace);
    constexpr size_t After = offsetof(btContactSolverInfoData, m_reportSolverAnalytics);
    static_assert(Flags % sizeof(int) == 0 && offsetof(btContactSolverInfoData, m_jointFeedbackInJointFrame) == Flags + 1 && After == Flags + sizeof(int) &&
                      sizeof(btContactSolverInfoData) == After + 2 * sizeof(int) && sizeof(btContactSolverInfo) == sizeof(btContactSolverInfoData),
                  "every field but the two flags is a 4-byte value, packed, and the padding lies after the flags");
    const auto* L = reinterpret_cast<const unsigned char*>(&A);
    const auto* R = reinterpret_cast<const unsigned char*>(&B);
    return std::memcmp(L, R, Flags) == 0 && A.m_jointFeedbackInWorldSpace == B.m_jointFeedbackInWorldSpace &&
           A.m_jointFeedbackInJointFrame == B.m_jointFeedbackInJointFrame && std::memcmp(L + After, R + After, sizeof(A) - After) == 0;
}

// The library's constraint pass as it stands (joints sorted by island, islands handed over by the island manager
// and batched into groups), solving the same groups less the bodies standing alone and still.
void PhysicsSeam::FDynamicsWorld::SolveIslands(btContactSolverInfo& Info)
{
    if (SolverSettings == 0 || !SameSolverSettings(Info, LastSolverInfo))
    {
        LastSolverInfo = Info;
        if (++SolverSettings == 0) ++SolverSettings;
    }
    m_sortedConstraints.resize(m_constraints.size());
    for (int i = 0; i < getNumConstraints(); ++i) m_sortedConstraints[i] = m_constraints[i];
    m_sortedConstraints.quickSort(FByIsland());
    btTypedConstraint** Sorted = getNumConstraints() ? &m_sortedConstraints[0] : nullptr;
    IslandSolver.Setup(&Info, Sorted, m_sortedConstraints.size());
    m_constraintSolver->prepareSolve(getNumCollisionObjects(), getDispatcher()->getNumManifolds());
    m_islandManager->buildAndProcessIslands(getDispatcher(), this, &IslandSolver);
    IslandSolver.ProcessConstraints();
    m_constraintSolver->allSolved(Info, m_debugDrawer);
}

void PhysicsSeam::FDynamicsWorld::FIslandSolver::Setup(btContactSolverInfo* InInfo, btTypedConstraint** InSorted, int InNumSorted)
{
    Info = InInfo;
    Sorted = InSorted;
    NumSorted = InNumSorted;
    Bodies.resize(0);
    Manifolds.resize(0);
    Constraints.resize(0);
    Lone.Reset();
}

void PhysicsSeam::FDynamicsWorld::FIslandSolver::processIsland(btCollisionObject** InBodies, int NumBodies, btPersistentManifold** InManifolds, int NumManifolds,
                                                               int IslandId)
{
    btConstraintSolver* Solver = World.m_constraintSolver;
    if (IslandId < 0)
    {
        Solver->solveGroup(InBodies, NumBodies, InManifolds, NumManifolds, Sorted, NumSorted, *Info, World.m_debugDrawer, World.getDispatcher());
        return;
    }
    // The island's joints, which the sort put next to each other.
    btTypedConstraint** First = nullptr;
    int NumJoints = 0;
    int i = 0;
    for (; i < NumSorted; ++i)
        if (ConstraintIsland(Sorted[i]) == IslandId)
        {
            First = &Sorted[i];
            break;
        }
    for (; i < NumSorted; ++i)
        if (ConstraintIsland(Sorted[i]) == IslandId) ++NumJoints;
    if (Info->m_minimumSolverBatchSize <= 1)
    {
        Solver->solveGroup(InBodies, NumBodies, InManifolds, NumManifolds, First, NumJoints, *Info, World.m_debugDrawer, World.getDispatcher());
        return;
    }
    if (NumManifolds == 0 && NumJoints == 0 && NumBodies == 1)
    {
        btRigidBody* Body = btRigidBody::upcast(InBodies[0]);
        if (FBodyInstance* B = Body ? BodyOf(Body) : nullptr)
        {
            if (B->bLoneAtRest && B->LoneSolverSettings == World.SolverSettings && LoneInputHolds(*Body, B->LoneIn)) return;
            KeepLoneInput(*Body, B->LoneIn);
            Lone.Add(B);
        }
    }
    for (i = 0; i < NumBodies; ++i) Bodies.push_back(InBodies[i]);
    for (i = 0; i < NumManifolds; ++i) Manifolds.push_back(InManifolds[i]);
    for (i = 0; i < NumJoints; ++i) Constraints.push_back(First[i]);
    if (Constraints.size() + Manifolds.size() > Info->m_minimumSolverBatchSize) ProcessConstraints();
}

void PhysicsSeam::FDynamicsWorld::FIslandSolver::ProcessConstraints()
{
    World.m_constraintSolver->solveGroup(Bodies.size() ? &Bodies[0] : nullptr, Bodies.size(), Manifolds.size() ? &Manifolds[0] : nullptr, Manifolds.size(),
                                         Constraints.size() ? &Constraints[0] : nullptr, Constraints.size(), *Info, World.m_debugDrawer, World.getDispatcher());
    for (FBodyInstance* B : Lone)
    {
        const btRigidBody& Body = *B->Body;
        B->bLoneAtRest = SamePose(Body.getWorldTransform(), B->LoneIn.Pose) &&
                         SameBits(Body.getLinearVelocity(), B->LoneIn.Linear, Body.getAngularVelocity(), B->LoneIn.Angular);
        B->LoneSolverSettings = World.SolverSettings;
    }
    Lone.Reset();
    Bodies.resize(0);
    Manifolds.resize(0);
    Constraints.resize(0);
}

// Per awake simulated body the integration moves it to the pose its velocities carry it to. A body standing where
// its prediction from this pose, these velocities and this step lands, with its interpolation state the same,
// would be handed exactly what it holds; only its hit fraction and its inertia in the world's axes are set again.
void PhysicsSeam::FDynamicsWorld::integrateTransforms(btScalar TimeStep)
{
    if (!bSkipAtRest || m_applySpeculativeContactRestitution)
    {
        btDiscreteDynamicsWorld::integrateTransforms(TimeStep);
        return;
    }
    Integrating.Reset();
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    {
        btRigidBody* Body = m_nonStaticRigidBodies[i];
        // Asleep or kinematic, a body is only given its hit fraction.
        if (!Body->isActive() || Body->isStaticOrKinematicObject())
        {
            Body->setHitFraction(btScalar(1));
            continue;
        }
        const FBodyInstance* B = BodyOf(Body);
        const btTransform& Pose = Body->getWorldTransform();
        if (B && B->bPredictedKnown && B->PredictedStep == TimeStep &&
            SameBits(Body->getLinearVelocity(), B->PredictedLinear, Body->getAngularVelocity(), B->PredictedAngular) && SamePose(Pose, B->PredictedFrom) &&
            SamePose(B->Predicted, Pose) && SamePose(Body->getInterpolationWorldTransform(), Pose) &&
            SameBits(Body->getInterpolationLinearVelocity(), Body->getLinearVelocity(), Body->getInterpolationAngularVelocity(), Body->getAngularVelocity()))
        {
            Body->setHitFraction(btScalar(1));
            Body->updateInertiaTensor();
            continue;
        }
        Integrating.Add(Body);
    }
    if (!Integrating.IsEmpty()) integrateTransformsInternal(Integrating.GetData(), Integrating.Num(), TimeStep);
}

FPhysicsScene::FImpl::FImpl()
{
    DynamicsWorld.setGravity(btVector3(0, 0, btScalar(PhysicsDefaults::GravityZ * CmToM)));
    DynamicsWorld.getPairCache()->setOverlapFilterCallback(&PairFilter);
    btContactSolverInfo& Info = DynamicsWorld.getSolverInfo();
    Info.m_numIterations = PhysicsDefaults::PositionIterations;
    Info.m_splitImpulse = true;
    DynamicsWorld.setForceUpdateAllAabbs(false);
    DynamicsWorld.KinematicBodies = &Kinematic;
    DynamicsWorld.SimulatedBodies = &Simulated;
    gCalculateCombinedFrictionCallback = &CombineFriction;
    gCalculateCombinedRestitutionCallback = &CombineRestitution;
    // The compound pairs: every pair the configuration gives the library's compound pairs to.
    const btCollisionAlgorithmCreateFunc* LibraryCompound = Config.getCollisionAlgorithmCreateFunc(COMPOUND_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE);
    const btCollisionAlgorithmCreateFunc* LibrarySwapped = Config.getCollisionAlgorithmCreateFunc(BOX_SHAPE_PROXYTYPE, COMPOUND_SHAPE_PROXYTYPE);
    for (int A = 0; A < MAX_BROADPHASE_COLLISION_TYPES; ++A)
        for (int B = 0; B < MAX_BROADPHASE_COLLISION_TYPES; ++B)
        {
            const btCollisionAlgorithmCreateFunc* Library = Config.getCollisionAlgorithmCreateFunc(A, B);
            if (A == COMPOUND_SHAPE_PROXYTYPE && B == COMPOUND_SHAPE_PROXYTYPE) Dispatcher.registerCollisionCreateFunc(A, B, &CompoundCompoundPairs);
            else if (Library == LibraryCompound) Dispatcher.registerCollisionCreateFunc(A, B, &CompoundPairs);
            else if (Library == LibrarySwapped) Dispatcher.registerCollisionCreateFunc(A, B, &SwappedCompoundPairs);
        }
}

FPhysicsScene::FPhysicsScene(UWorld* InWorld) : World(InWorld), Impl(std::make_unique<FImpl>()) {}

FPhysicsScene::~FPhysicsScene()
{
    for (FPhysicsJoint* J : Impl->Joints) Impl->DetachJoint(J);
    for (int32 i = Impl->Bodies.Num() - 1; i >= 0; --i)
    {
        FBodyInstance* B = Impl->Bodies[i];
        Impl->DynamicsWorld.removeRigidBody(B->Body);
        if (B->Owner) B->Owner->SetBodyInstance(nullptr);
        delete B;
    }
    for (FPhysicsJoint* J : Impl->Joints) delete J;
}

int32 FPhysicsScene::GetNumBodies() const { return Impl->Bodies.Num(); }

bool FPhysicsScene::UseAvxSolverLanes(bool bAvx)
{
#if defined(__SSE2__)
    if (bAvx && !PhysicsSeam::Lanes::HasAvx()) return false;
    PhysicsSeam::FSolver::bAvxLanes = bAvx;
    return true;
#else
    return !bAvx;
#endif
}

void FPhysicsScene::SetSkipAtRest(bool bSkip)
{
    Impl->DynamicsWorld.bSkipAtRest = bSkip;
    Impl->Dispatcher.bSkipAtRest = bSkip;
    Impl->Solver.bInlineRows = bSkip;
}

namespace
{
// FNV-1a over the meaningful bytes: a vector's three lanes, never the unused fourth.
struct FStateDigest
{
    uint64 Hash = 1469598103934665603ull;
    void Bytes(const void* Data, size_t Size)
    {
        const auto* P = static_cast<const unsigned char*>(Data);
        for (size_t i = 0; i < Size; ++i) Hash = (Hash ^ P[i]) * 1099511628211ull;
    }
    template <class T>
    void Value(const T& V) { Bytes(&V, sizeof(V)); }
    void Vector(const btVector3& V) { Bytes(V.m_floats, 3 * sizeof(btScalar)); }
    void Pose(const btTransform& T)
    {
        for (int r = 0; r < 3; ++r) Vector(T.getBasis()[r]);
        Vector(T.getOrigin());
    }
    void Index(const btBroadphaseProxy* P) { Value(P ? static_cast<const btCollisionObject*>(P->m_clientObject)->getWorldArrayIndex() : -1); }
};
}  // namespace

uint64 FPhysicsScene::GetStateDigest() const
{
    FImpl& I = *Impl;
    FStateDigest D;
    const btCollisionObjectArray& Objects = I.DynamicsWorld.getCollisionObjectArray();
    for (int i = 0; i < Objects.size(); ++i)
    {
        const btCollisionObject* O = Objects[i];
        D.Pose(O->getWorldTransform());
        D.Pose(O->getInterpolationWorldTransform());
        D.Vector(O->getInterpolationLinearVelocity());
        D.Vector(O->getInterpolationAngularVelocity());
        D.Value(O->getActivationState());
        D.Value(O->getDeactivationTime());
        D.Value(O->getIslandTag());
        D.Value(O->getCompanionId());
        D.Value(O->getHitFraction());
        if (const btRigidBody* R = btRigidBody::upcast(O))
        {
            D.Vector(R->getLinearVelocity());
            D.Vector(R->getAngularVelocity());
            D.Vector(R->getTotalForce());
            D.Vector(R->getTotalTorque());
        }
        if (const auto* P = static_cast<const btDbvtProxy*>(O->getBroadphaseHandle()))
        {
            D.Vector(P->m_aabbMin);
            D.Vector(P->m_aabbMax);
            D.Value(P->stage);
            D.Vector(P->leaf->volume.Mins());
            D.Vector(P->leaf->volume.Maxs());
        }
    }
    const btDbvtBroadphase& Tree = I.Broadphase;
    D.Value(Tree.m_stageCurrent);
    D.Value(Tree.m_updates_call);
    D.Value(Tree.m_updates_done);
    D.Value(Tree.m_pid);
    D.Value(Tree.m_cid);
    for (const btDbvtProxy* Stage : Tree.m_stageRoots)
    {
        for (const btDbvtProxy* P = Stage; P; P = P->links[1]) D.Index(P);
        D.Value(-2);
    }
    const btBroadphasePairArray& Pairs = I.Broadphase.getOverlappingPairCache()->getOverlappingPairArray();
    for (int i = 0; i < Pairs.size(); ++i)
    {
        D.Index(Pairs[i].m_pProxy0);
        D.Index(Pairs[i].m_pProxy1);
    }
    for (int i = 0; i < I.Dispatcher.getNumManifolds(); ++i)
    {
        const btPersistentManifold* M = I.Dispatcher.getManifoldByIndexInternal(i);
        D.Value(M->getBody0()->getWorldArrayIndex());
        D.Value(M->getBody1()->getWorldArrayIndex());
        for (int p = 0; p < M->getNumContacts(); ++p)
        {
            const btManifoldPoint& C = M->getContactPoint(p);
            D.Vector(C.m_positionWorldOnB);
            D.Vector(C.m_normalWorldOnB);
            D.Value(C.m_distance1);
            D.Value(C.m_appliedImpulse);
            D.Value(C.m_lifeTime);
        }
    }
    return D.Hash;
}

// Refreshes contact materials so a changed physical material takes effect on touching bodies.
void FPhysicsScene::FImpl::RefreshContactMaterials()
{
    const int32 N = Dispatcher.getNumManifolds();
    for (int32 i = 0; i < N; ++i)
    {
        btPersistentManifold* M = Dispatcher.getManifoldByIndexInternal(i);
        const UPhysicalMaterial* MA = MaterialOf(M->getBody0());
        const UPhysicalMaterial* MB = MaterialOf(M->getBody1());
        const btScalar F = CombineFriction(MA, MB);
        const btScalar R = CombineRestitution(MA, MB);
        for (int32 p = 0; p < M->getNumContacts(); ++p)
        {
            btManifoldPoint& P = M->getContactPoint(p);
            P.m_combinedFriction = F;
            P.m_combinedRestitution = R;
        }
    }
}

void FPhysicsScene::AddPrimitive(UPrimitiveComponent* P)
{
    if (!P) return;
    if (P->IsWelded())
    {
        for (USceneComponent* Parent = P->GetAttachParent(); Parent; Parent = Parent->GetAttachParent())
            if (auto* PP = Cast<UPrimitiveComponent>(Parent); PP && !PP->IsWelded())
            {
                if (PP->Body) RecreatePrimitive(PP);
                return;
            }
        return;
    }
    Impl->Create(P);
    if (P->Body)
        for (FPhysicsJoint* J : Impl->Joints)
            if (J->A.Get() == P || J->B.Get() == P) Impl->BuildJoint(J);
}

void FPhysicsScene::RemovePrimitive(UPrimitiveComponent* P)
{
    if (!P) return;
    Impl->Destroy(P);
    for (FPhysicsDrive* D : Impl->Drives)
        if (D->Component.Get() == P) D->Component = nullptr;
}

void FPhysicsScene::BeginAddBatch() { ++Impl->AddBatchDepth; }

void FPhysicsScene::EndAddBatch()
{
    if (Impl->AddBatchDepth > 0 && --Impl->AddBatchDepth == 0) Impl->FinishBatch();
}

void FPhysicsScene::RecreatePrimitive(UPrimitiveComponent* P)
{
    if (!P) return;
    if (P->IsWelded() || (!P->Body && P->GetAttachParent()))
    {
        // A welded child's shapes live in its parent's body.
        for (USceneComponent* Parent = P->GetAttachParent(); Parent; Parent = Parent->GetAttachParent())
            if (auto* PP = Cast<UPrimitiveComponent>(Parent); PP && !PP->IsWelded())
            {
                if (PP->Body && P->IsWelded()) RecreatePrimitive(PP);
                break;
            }
        if (P->IsWelded())
        {
            Impl->Destroy(P);
            return;
        }
    }
    FVector V, W;
    bool bHadVelocity = false;
    if (P->Body && P->Body->bSimulated)
    {
        V = GetLinearVelocity(P->Body);
        W = GetAngularVelocityDeg(P->Body);
        bHadVelocity = true;
    }
    Impl->Destroy(P);
    AddPrimitive(P);
    if (bHadVelocity && P->Body && P->Body->bSimulated)
    {
        SetLinearVelocity(P->Body, V);
        SetAngularVelocityDeg(P->Body, W);
    }
}

void FPhysicsScene::UpdatePrimitiveTransform(UPrimitiveComponent* P, ETeleportType Teleport)
{
    FBodyInstance* B = P ? P->Body : nullptr;
    if (!B || B == Impl->WritingBack) return;
    if (!B->BuiltScale.Equals(P->GetComponentScale(), 1e-6))
    {
        RecreatePrimitive(P);
        return;
    }
    const FQuat Rotation = P->GetComponentQuat();
    const FVector Location = P->GetComponentLocation();
    if (!B->bPosedKnown || std::memcmp(&Rotation, &B->PosedRotation, sizeof(FQuat)) != 0 ||
        std::memcmp(&Location, &B->PosedLocation, sizeof(FVector)) != 0)
    {
        B->Posed = ToBt(Rotation, Location);
        B->PosedRotation = Rotation;
        B->PosedLocation = Location;
        B->bPosedKnown = true;
    }
    const btTransform& T = B->Posed;
    // A kinematic part put back where it stands (a parked vehicle every frame): the body and its bounds already
    // hold this pose, and the step refreshes every moving body's broadphase entry itself.
    if (!B->bSimulated && !B->bStatic && Teleport == ETeleportType::None && B->bBoundsPoseKnown && SamePose(T, B->BoundsPose) &&
        SamePose(T, B->Body->getWorldTransform()))
        return;
    B->Body->setWorldTransform(T);
    Impl->NotePoseChanged(B);
    if (B->bSimulated || B->bStatic || Teleport != ETeleportType::None)
    {
        B->Body->setInterpolationWorldTransform(T);
        B->FrameStart = T;
        if (B->bSimulated)
        {
            if (Teleport == ETeleportType::ResetPhysics)
            {
                B->Body->setLinearVelocity(btVector3(0, 0, 0));
                B->Body->setAngularVelocity(btVector3(0, 0, 0));
            }
            B->Body->activate(true);
        }
    }
    Impl->DynamicsWorld.UpdateBodyBounds(B->Body);
    // Written outside the step: what the last substep found at rest no longer holds for this body.
    B->SaveAtRestSubstep = 0;
    B->BoundsAtRestSubstep = 0;
}

void FPhysicsScene::Step(float DeltaSeconds)
{
    if (DeltaSeconds <= 0.f) return;
    FImpl& I = *Impl;
    const int32 Steps = FMath::Clamp(FMath::CeilToInt(DeltaSeconds / PhysicsDefaults::PhysicsSubstepSeconds - 1e-4), 1, PhysicsDefaults::MaxPhysicsSubsteps);
    const float H = DeltaSeconds / Steps;
    // One pass over the moving bodies finds what the substeps work on: the solver's iterations, the simulated
    // bodies pushed by a force, and the kinematic bodies that move this frame (they already sit at their
    // frame-end poses for queries; the simulation walks them there). The others, most of them parked vehicles
    // and resting parts, stay exactly where they stand.
    int32 Iterations = PhysicsDefaults::PositionIterations;
    TArray<FBodyInstance*>& Pushed = I.Pushed;
    TArray<FImpl::FKinematicMove>& Moves = I.KinematicMoves;
    Pushed.Reset();
    Moves.Reset();
    for (FBodyInstance* B : I.Simulated)
    {
        Iterations = FMath::Max(Iterations, B->Owner->BodySettings.PositionIterations);
        if (!B->PendingForce.IsZero()) Pushed.Add(B);
    }
    // Only the kinematic bodies given a pose since the last step can stand elsewhere than at their frame-start
    // pose; they are taken in creation order, as the walk over all of them finds them.
    TArray<FBodyInstance*>& Changed = I.PoseChanged;
    for (int32 i = 1; i < Changed.Num(); ++i)
        for (int32 j = i; j > 0 && Changed[j - 1]->Order > Changed[j]->Order; --j) std::swap(Changed[j - 1], Changed[j]);
    for (FBodyInstance* B : I.DynamicsWorld.bSkipAtRest ? Changed : I.Kinematic)
    {
        B->bPoseChanged = false;
        const btTransform& Target = B->Body->getWorldTransform();
        if (SamePose(B->FrameStart, Target)) continue;
        Moves.Add({B, Target});
        B->bMovesThisStep = true;
        // A kinematic body that moves this frame wakes what is joined to it (a load on the forks), which contact
        // alone would not.
        const btTransform& From = B->FrameStart;
        if (B->Joints.IsEmpty() || (From.getOrigin() == Target.getOrigin() && From.getRotation() == Target.getRotation())) continue;
        for (const FPhysicsJoint* J : B->Joints)
            for (const UPrimitiveComponent* Side : {J->A.Get(), J->B.Get()})
                if (Side && Side->Body && Side->Body->bSimulated) Side->Body->Body->activate(true);
    }
    Changed.Reset();
    I.DynamicsWorld.getSolverInfo().m_numIterations = Iterations;

    I.bStepping = true;
    for (int32 s = 0; s < Steps; ++s)
    {
        const btScalar Alpha = btScalar(s + 1) / btScalar(Steps);
        for (FBodyInstance* B : Pushed)
        {
            B->Body->activate(true);
            B->Body->applyCentralForce(btVector3(btScalar(B->PendingForce.X), btScalar(B->PendingForce.Y), btScalar(B->PendingForce.Z)));
        }
        for (const FImpl::FKinematicMove& M : Moves)
        {
            btTransform T;
            T.setOrigin(M.Body->FrameStart.getOrigin().lerp(M.Target.getOrigin(), Alpha));
            T.setRotation(M.Body->FrameStart.getRotation().slerp(M.Target.getRotation(), Alpha));
            M.Body->Body->setWorldTransform(T);
        }
        I.ApplyDrives(H);
        I.RefreshContactMaterials();
        I.DynamicsWorld.stepSimulation(H, 0, H);
        for (FPhysicsJoint* J : I.Joints) I.ProjectJoint(J);
    }
    I.bStepping = false;
    // Only the pushed bodies hold a force (the step adds none): the others' sums came out zero, and a sum that
    // starts at +0 and comes out zero is +0 again.
    for (FBodyInstance* B : Pushed) B->PendingForce = FVector::ZeroVector;
    for (const FImpl::FKinematicMove& M : Moves)
    {
        M.Body->FrameStart = M.Target;
        M.Body->bMovesThisStep = false;
        // The walk's last pose is made from the frame's start and end, and need not be the end bit for bit.
        if (!SamePose(M.Target, M.Body->Body->getWorldTransform())) I.NotePoseChanged(M.Body);
    }
    // Simulated primitives take their poses, in creation order.
    for (int32 i = 0; i < I.Simulated.Num(); ++i)
    {
        FBodyInstance* B = I.Simulated[i];
        if (!B->Body->isActive()) continue;
        const FTransform T = FromBt(B->Body->getWorldTransform());
        FTransform World = B->Owner->GetComponentTransform();
        World.SetLocation(T.GetLocation());
        World.SetRotation(T.GetRotation());
        // The body already stands there: moving its primitive must not teleport (and so wake) it again, or
        // no body would ever fall asleep.
        I.WritingBack = B;
        B->Owner->SetWorldTransformFromPhysics(World);
        I.WritingBack = nullptr;
    }
    // The step has just moved the bodies that stood still into the fixed tree. Where that drifted the trees far
    // enough they are rebuilt now, in the step that moved them, and the next frame's first query finds them ready.
    I.PrepareQueries();
}


template class PhysicsSeam::TCompoundPairs<btCompoundCollisionAlgorithm>;
template class PhysicsSeam::TCompoundPairs<btCompoundCompoundCollisionAlgorithm>;

// FPhysicsScene's own part: the Bullet world with the material combining and pair filter it is set up with,
// primitives' life in the scene, and the fixed-substep step. Bodies, joints and drives are in PhysicsBodies.cpp,
// the queries in PhysicsQueries.cpp.
#include "Engine/Physics/BulletScene.h"

#include "Engine/Physics/PhysicalMaterial.h"
#include "Engine/Physics/PhysicsSettings.h"
#include "Engine/World/Actor.h"
#include "Engine/World/PrimitiveComponent.h"

using namespace PhysicsSeam;

namespace
{
bool SamePose(const btTransform& A, const btTransform& B) { return A.getOrigin() == B.getOrigin() && A.getBasis() == B.getBasis(); }

const UPhysicalMaterial* MaterialOf(const btCollisionObject* O)
{
    const FBodyInstance* B = BodyOf(O);
    const UPhysicalMaterial* M = B && B->Owner ? B->Owner->GetPhysMaterialOverride() : nullptr;
    return M ? M : UPhysicalMaterial::GetDefault();
}

EFrictionCombineMode FrictionMode(const UPhysicalMaterial* M) { return M->FrictionCombineMode; }

btScalar CombineFriction(const btCollisionObject* A, const btCollisionObject* B)
{
    const UPhysicalMaterial* MA = MaterialOf(A);
    const UPhysicalMaterial* MB = MaterialOf(B);
    return btScalar(UPhysicalMaterial::Combine(MA->Friction, FrictionMode(MA), MB->Friction, FrictionMode(MB)));
}

btScalar CombineRestitution(const btCollisionObject* A, const btCollisionObject* B)
{
    const UPhysicalMaterial* MA = MaterialOf(A);
    const UPhysicalMaterial* MB = MaterialOf(B);
    return btScalar(UPhysicalMaterial::Combine(MA->Restitution, MA->RestitutionCombineMode, MB->Restitution, MB->RestitutionCombineMode));
}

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

void PhysicsSeam::FDynamicsWorld::UpdateBodyBounds(btCollisionObject* O)
{
    FBodyInstance* B = BodyOf(O);
    // Kinematic only: a simulated body's bounds also cover its swept motion (the interpolation pose).
    if (B && B->bBoundsPoseKnown && O->isKinematicObject() && SamePose(O->getWorldTransform(), B->BoundsPose))
    {
        // The same pose and shape give the same bounds: hand the broadphase what it holds, which keeps its
        // bookkeeping exactly as a full update would.
        btBroadphaseProxy* Proxy = O->getBroadphaseHandle();
        const btVector3 Min = Proxy->m_aabbMin, Max = Proxy->m_aabbMax;
        getBroadphase()->setAabb(Proxy, Min, Max, getDispatcher());
        return;
    }
    updateSingleAabb(O);
    if (B)
    {
        B->BoundsPose = O->getWorldTransform();
        // Bounds too large for the broadphase were refused, and the body taken out of the simulation.
        B->bBoundsPoseKnown = O->getActivationState() != DISABLE_SIMULATION;
    }
}

void PhysicsSeam::FDynamicsWorld::updateAabbs()
{
    for (int i = 0; i < m_collisionObjects.size(); ++i)
    {
        btCollisionObject* O = m_collisionObjects[i];
        if (m_forceUpdateAllAabbs || O->isActive()) UpdateBodyBounds(O);
    }
}

void PhysicsSeam::FDynamicsWorld::saveKinematicState(btScalar TimeStep)
{
    for (int i = 0; i < m_collisionObjects.size(); ++i)
    {
        btRigidBody* Body = btRigidBody::upcast(m_collisionObjects[i]);
        if (!Body || Body->getActivationState() == ISLAND_SLEEPING || !Body->isKinematicObject()) continue;
        FBodyInstance* B = BodyOf(Body);
        const btTransform& Pose = Body->getWorldTransform();
        const bool bAtRest = SamePose(Pose, Body->getInterpolationWorldTransform());
        if (B && bAtRest && B->bSavedAtRest && B->SavedStep == TimeStep && SamePose(Pose, B->SavedPose) &&
            Body->getLinearVelocity() == B->SavedLinear && Body->getAngularVelocity() == B->SavedAngular)
            continue;
        Body->saveKinematicState(TimeStep);
        if (!B) continue;
        B->bSavedAtRest = bAtRest;
        B->SavedStep = TimeStep;
        B->SavedPose = Pose;
        B->SavedLinear = Body->getLinearVelocity();
        B->SavedAngular = Body->getAngularVelocity();
    }
}

FPhysicsScene::FImpl::FImpl()
{
    DynamicsWorld.setGravity(btVector3(0, 0, btScalar(PhysicsDefaults::GravityZ * CmToM)));
    DynamicsWorld.getPairCache()->setOverlapFilterCallback(&PairFilter);
    btContactSolverInfo& Info = DynamicsWorld.getSolverInfo();
    Info.m_numIterations = PhysicsDefaults::PositionIterations;
    Info.m_splitImpulse = true;
    DynamicsWorld.setForceUpdateAllAabbs(false);
    gCalculateCombinedFrictionCallback = &CombineFriction;
    gCalculateCombinedRestitutionCallback = &CombineRestitution;
}

FPhysicsScene::FPhysicsScene(UWorld* InWorld) : World(InWorld), Impl(std::make_unique<FImpl>()) {}

FPhysicsScene::~FPhysicsScene()
{
    for (FPhysicsJoint* J : Impl->Joints) Impl->DetachJoint(J);
    for (int32 i = Impl->Bodies.Num() - 1; i >= 0; --i)
    {
        FBodyInstance* B = Impl->Bodies[i];
        Impl->DynamicsWorld.removeRigidBody(B->Body);
        if (B->Owner) B->Owner->Body = nullptr;
        delete B;
    }
    for (FPhysicsJoint* J : Impl->Joints) delete J;
}

int32 FPhysicsScene::GetNumBodies() const { return Impl->Bodies.Num(); }

// Refreshes contact materials so a changed physical material takes effect on touching bodies.
void FPhysicsScene::FImpl::RefreshContactMaterials()
{
    const int32 N = Dispatcher.getNumManifolds();
    for (int32 i = 0; i < N; ++i)
    {
        btPersistentManifold* M = Dispatcher.getManifoldByIndexInternal(i);
        const btScalar F = CombineFriction(M->getBody0(), M->getBody1());
        const btScalar R = CombineRestitution(M->getBody0(), M->getBody1());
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
    const btTransform T = ToBt(P->GetComponentQuat(), P->GetComponentLocation());
    B->Body->setWorldTransform(T);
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
}

void FPhysicsScene::Step(float DeltaSeconds)
{
    if (DeltaSeconds <= 0.f) return;
    FImpl& I = *Impl;
    const int32 Steps = FMath::Clamp(FMath::CeilToInt(DeltaSeconds / PhysicsDefaults::PhysicsSubstepSeconds - 1e-4), 1, PhysicsDefaults::MaxPhysicsSubsteps);
    const float H = DeltaSeconds / Steps;
    int32 Iterations = PhysicsDefaults::PositionIterations;
    for (FBodyInstance* B : I.Moving)
        if (B->bSimulated) Iterations = FMath::Max(Iterations, B->Owner->BodySettings.PositionIterations);
    I.DynamicsWorld.getSolverInfo().m_numIterations = Iterations;

    // Kinematic bodies already sit at their frame-end poses for queries; the simulation walks them there.
    TArray<btTransform>& Targets = I.KinematicTargets;
    Targets.Reset();
    for (FBodyInstance* B : I.Moving) Targets.Add(B->Body->getWorldTransform());
    // A kinematic body that moves this frame wakes what is joined to it (a load on the forks), which contact
    // alone would not.
    for (int32 i = 0; i < I.Moving.Num(); ++i)
    {
        const FBodyInstance* B = I.Moving[i];
        if (B->bSimulated || B->Joints.IsEmpty()) continue;
        const btTransform& From = B->FrameStart;
        if (From.getOrigin() == Targets[i].getOrigin() && From.getRotation() == Targets[i].getRotation()) continue;
        for (const FPhysicsJoint* J : B->Joints)
            for (const UPrimitiveComponent* Side : {J->A.Get(), J->B.Get()})
                if (Side && Side->Body && Side->Body->bSimulated) Side->Body->Body->activate(true);
    }

    I.bStepping = true;
    for (int32 s = 0; s < Steps; ++s)
    {
        const btScalar Alpha = btScalar(s + 1) / btScalar(Steps);
        for (int32 i = 0; i < I.Moving.Num(); ++i)
        {
            FBodyInstance* B = I.Moving[i];
            if (B->bSimulated)
            {
                if (!B->PendingForce.IsZero())
                {
                    B->Body->activate(true);
                    B->Body->applyCentralForce(btVector3(btScalar(B->PendingForce.X), btScalar(B->PendingForce.Y), btScalar(B->PendingForce.Z)));
                }
                continue;
            }
            // Most kinematic bodies (parked vehicles, resting parts) did not move this frame: they stay exactly
            // where they stand, with no walk through a quaternion.
            if (SamePose(B->FrameStart, Targets[i])) continue;
            btTransform T;
            T.setOrigin(B->FrameStart.getOrigin().lerp(Targets[i].getOrigin(), Alpha));
            T.setRotation(B->FrameStart.getRotation().slerp(Targets[i].getRotation(), Alpha));
            B->Body->setWorldTransform(T);
        }
        I.ApplyDrives(H);
        I.RefreshContactMaterials();
        I.DynamicsWorld.stepSimulation(H, 0, H);
        for (FPhysicsJoint* J : I.Joints) I.ProjectJoint(J);
    }
    I.bStepping = false;
    for (int32 i = 0; i < I.Moving.Num(); ++i)
    {
        FBodyInstance* B = I.Moving[i];
        B->PendingForce = FVector::ZeroVector;
        if (!B->bSimulated) B->FrameStart = Targets[i];
    }
    // Simulated primitives take their poses, in creation order.
    for (int32 i = 0; i < I.Moving.Num(); ++i)
    {
        FBodyInstance* B = I.Moving[i];
        if (!B->bSimulated || !B->Body->isActive()) continue;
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
}


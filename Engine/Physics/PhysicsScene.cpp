// The Bullet scene behind FPhysicsScene: bodies built from primitives' collision, the fixed-substep simulation,
// joints and drives, and the queries. Bullet works in metres; everything crossing this file is in centimetres.
#include "Engine/Physics/PhysicsScene.h"

#include "Engine/Physics/CollisionGeometry.h"
#include "Engine/Physics/PhysicalMaterial.h"
#include "Engine/Physics/PhysicsSettings.h"
#include "Engine/World/Actor.h"
#include "Engine/World/PrimitiveComponent.h"
#include "Engine/World/World.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

namespace
{
constexpr double CmToM = 0.01;
constexpr double MToCm = 100.0;
constexpr btScalar ShapeMargin = btScalar(0.001);   // 0.1 cm: keeps box corners sharp for the movement code
constexpr double PenetrationToleranceCm = 0.05;     // contacts shallower than this are touching, not overlapping
constexpr double MovePullBackCm = 0.1;              // swept moves stop this far short of the contact

btVector3 ToBt(const FVector& V) { return btVector3(btScalar(V.X * CmToM), btScalar(V.Y * CmToM), btScalar(V.Z * CmToM)); }
FVector FromBt(const btVector3& V) { return FVector(V.x() * MToCm, V.y() * MToCm, V.z() * MToCm); }
FVector FromBtDir(const btVector3& V) { return FVector(V.x(), V.y(), V.z()); }
btQuaternion ToBt(const FQuat& Q) { return btQuaternion(btScalar(Q.X), btScalar(Q.Y), btScalar(Q.Z), btScalar(Q.W)); }
FQuat FromBt(const btQuaternion& Q) { return FQuat(Q.x(), Q.y(), Q.z(), Q.w()); }
btTransform ToBt(const FTransform& T) { return btTransform(ToBt(T.GetRotation().GetNormalized()), ToBt(T.GetLocation())); }
btTransform ToBt(const FQuat& Q, const FVector& L) { return btTransform(ToBt(Q.GetNormalized()), ToBt(L)); }
FTransform FromBt(const btTransform& T) { return FTransform(FromBt(T.getRotation()), FromBt(T.getOrigin())); }

ECollisionResponse MinResponse(ECollisionResponse A, ECollisionResponse B) { return A < B ? A : B; }

// Angular velocities cross this seam in degrees per second about the world axes; Bullet's are radians.
constexpr double DegToRad = UE_PI / 180.0;
}  // namespace

// The Bullet side of one primitive.
struct FBodyInstance
{
    UPrimitiveComponent* Owner = nullptr;
    btRigidBody* Body = nullptr;
    btCollisionShape* Shape = nullptr;
    TArray<btCollisionShape*> OwnedShapes;
    btTriangleIndexVertexArray* MeshData = nullptr;
    TArray<btScalar> MeshVertices;
    TArray<int> MeshIndices;
    bool bCompound = false;
    bool bSimulated = false;
    bool bStatic = false;
    int32 Order = 0;                           // creation order: ties in queries break by it
    FCollisionGeometry Geometry;               // what the shape was built from (triangles and elements)
    TArray<const UPrimitiveComponent*> ElementComponents;  // per compound child: the primitive it belongs to
    FVector BuiltScale{1, 1, 1};
    FVector PendingForce;                      // N (kg m/s^2), applied every substep until the step ends
    btTransform FrameStart;                    // kinematic bodies: the pose at the start of the frame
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

namespace
{
FBodyInstance* BodyOf(const btCollisionObject* O) { return O ? static_cast<FBodyInstance*>(O->getUserPointer()) : nullptr; }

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

struct FPairFilter : btOverlapFilterCallback
{
    bool needBroadphaseCollision(btBroadphaseProxy* P0, btBroadphaseProxy* P1) const override
    {
        if (!(P0->m_collisionFilterGroup & P1->m_collisionFilterMask) || !(P1->m_collisionFilterGroup & P0->m_collisionFilterMask)) return false;
        const FBodyInstance* A = BodyOf(static_cast<const btCollisionObject*>(P0->m_clientObject));
        const FBodyInstance* B = BodyOf(static_cast<const btCollisionObject*>(P1->m_clientObject));
        return !A || !B || PhysicsPairAllowed(A, B);
    }
};

// How a primitive answers a query: Ignore, Overlap or Block.
ECollisionResponse QueryResponse(const UPrimitiveComponent* C, const FPhysicsQuery& Q)
{
    if (!C || !C->IsQueryCollisionEnabled() || C->IsPendingKill()) return ECR_Ignore;
    const AActor* Actor = C->GetOwner();
    if (Actor && !Actor->GetActorEnableCollision()) return ECR_Ignore;
    if (Q.Params)
    {
        if (Q.Params->IgnoredComponents.Contains(C)) return ECR_Ignore;
        if (Actor && Q.Params->IgnoredActors.Contains(Actor)) return ECR_Ignore;
    }
    switch (Q.Kind)
    {
    case FPhysicsQuery::EKind::Channel:
        return MinResponse(C->GetCollisionResponseToChannel(Q.Channel), Q.QueryResponses.GetResponse(C->GetCollisionObjectType()));
    case FPhysicsQuery::EKind::ObjectType:
        if (!((Q.ObjectTypes >> C->GetCollisionObjectType()) & 1u)) return ECR_Ignore;
        return Q.bReportAllObjects ? ECR_Overlap : ECR_Block;
    case FPhysicsQuery::EKind::Mover:
    {
        const UPrimitiveComponent* M = Q.Mover;
        if (C == M) return ECR_Ignore;
        if (Actor && Actor == M->GetOwner()) return ECR_Ignore;
        for (const TWeakObjectPtr<AActor>& I : M->GetMoveIgnoreActors())
            if (I.Get() == Actor) return ECR_Ignore;
        return MinResponse(C->GetCollisionResponseToChannel(M->GetCollisionObjectType()), M->GetCollisionResponseToChannel(C->GetCollisionObjectType()));
    }
    }
    return ECR_Ignore;
}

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

void ChildAndTriangle(const FBodyInstance* B, const btCollisionWorld::LocalShapeInfo* Info, int32& Child, int32& Tri)
{
    Child = -1;
    Tri = -1;
    if (!Info) return;
    if (B->bCompound) Child = Info->m_triangleIndex;
    else Tri = Info->m_triangleIndex;
}

struct FRayCollector : btCollisionWorld::RayResultCallback
{
    const FPhysicsQuery* Query = nullptr;
    bool bMulti = false;
    TArray<FRawHit>* Out = nullptr;
    btVector3 From, To;
    const btCollisionObject* Only = nullptr;

    bool needsCollision(btBroadphaseProxy* Proxy) const override
    {
        const auto* O = static_cast<const btCollisionObject*>(Proxy->m_clientObject);
        if (Only) return O == Only;
        const FBodyInstance* B = BodyOf(O);
        return B && (B->bCompound || QueryResponse(B->Owner, *Query) != ECR_Ignore);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& R, bool bNormalInWorld) override
    {
        const FBodyInstance* B = BodyOf(R.m_collisionObject);
        if (!B) return m_closestHitFraction;
        FRawHit H;
        ChildAndTriangle(B, R.m_localShapeInfo, H.Child, H.Triangle);
        H.Component = B->ElementComponent(H.Child);
        H.Response = Only ? ECR_Block : QueryResponse(H.Component, *Query);
        if (H.Response == ECR_Ignore || (!bMulti && H.Response != ECR_Block)) return m_closestHitFraction;
        H.Body = B;
        H.Fraction = R.m_hitFraction;
        const btVector3 N = bNormalInWorld ? R.m_hitNormalLocal : R.m_collisionObject->getWorldTransform().getBasis() * R.m_hitNormalLocal;
        H.Normal = FromBtDir(N).GetSafeNormal();
        H.Point = FromBt(From.lerp(To, R.m_hitFraction));
        Out->Add(H);
        m_collisionObject = R.m_collisionObject;
        if (H.Response == ECR_Block) m_closestHitFraction = R.m_hitFraction;
        return m_closestHitFraction;
    }
};

// Where a segment (origin S, direction D, t in 0..1, in the shape's frame) enters a solid of revolution about
// the origin: a sphere of radius R (H = 0) or a capsule along Axis with its cap centres at +-H. Returns t, or a
// negative value when it misses or starts inside; OutNormal is in the shape's frame.
btScalar SegmentEntersCapsule(const btVector3& S, const btVector3& D, int32 Axis, btScalar H, btScalar R, btVector3& OutNormal)
{
    const auto Closest = [&](const btVector3& P) {
        btVector3 C(0, 0, 0);
        C[Axis] = btClamped(P[Axis], -H, H);
        return C;
    };
    if ((S - Closest(S)).length2() < R * R) return -1;
    btScalar Best = -1;
    const auto Try = [&](btScalar T, const btVector3& Centre) {
        if (T < 0 || T > 1 || (Best >= 0 && T >= Best)) return;
        Best = T;
        OutNormal = (S + D * T - Centre).normalized();
    };
    // The cylinder between the caps.
    if (H > 0)
    {
        btVector3 Sp = S, Dp = D;
        Sp[Axis] = 0;
        Dp[Axis] = 0;
        const btScalar A = Dp.length2(), B = Sp.dot(Dp), C = Sp.length2() - R * R;
        const btScalar Disc = B * B - A * C;
        if (A > SIMD_EPSILON && Disc >= 0)
        {
            const btScalar T = (-B - btSqrt(Disc)) / A;
            const btScalar Along = S[Axis] + D[Axis] * T;
            if (Along >= -H && Along <= H)
            {
                btVector3 Centre(0, 0, 0);
                Centre[Axis] = Along;
                Try(T, Centre);
            }
        }
    }
    // The caps (the whole sphere when H is 0).
    for (const btScalar Side : {btScalar(-1), btScalar(1)})
    {
        btVector3 Centre(0, 0, 0);
        Centre[Axis] = Side * H;
        const btVector3 Rel = S - Centre;
        const btScalar A = D.length2(), B = Rel.dot(D), C = Rel.length2() - R * R;
        const btScalar Disc = B * B - A * C;
        if (A > SIMD_EPSILON && Disc >= 0) Try((-B - btSqrt(Disc)) / A, Centre);
        if (H <= 0) break;
    }
    return Best;
}

// Where the segment From..To (world, metres) enters a convex shape at Pose: its fraction, or a negative value
// when it misses or starts inside (a trace from inside a solid does not hit it). Boxes, spheres and capsules are
// intersected exactly: Bullet's ray against convex shapes ends its search once within a centimetre of the
// surface, which reports hits early and beside edges. Other convex shapes use the convex cast, which stops
// within a millimetre.
btScalar SegmentEntersConvex(const btVector3& From, const btVector3& To, const btConvexShape* Shape, const btTransform& Pose, btVector3& OutNormal)
{
    const btMatrix3x3& Basis = Pose.getBasis();
    const btVector3 S = Pose.invXform(From);
    const btVector3 D = Basis.transpose() * (To - From);
    switch (Shape->getShapeType())
    {
    case BOX_SHAPE_PROXYTYPE:
    {
        const btVector3 Half = static_cast<const btBoxShape*>(Shape)->getHalfExtentsWithMargin();
        btScalar Enter = 0, Exit = 1;
        int32 EnterAxis = -1;
        for (int32 Axis = 0; Axis < 3; ++Axis)
        {
            if (btFabs(D[Axis]) < SIMD_EPSILON)
            {
                if (btFabs(S[Axis]) > Half[Axis]) return -1;
                continue;
            }
            btScalar T0 = (-Half[Axis] - S[Axis]) / D[Axis];
            btScalar T1 = (Half[Axis] - S[Axis]) / D[Axis];
            if (T0 > T1) std::swap(T0, T1);
            if (T0 >= Enter)
            {
                Enter = T0;
                EnterAxis = Axis;
            }
            Exit = btMin(Exit, T1);
            if (Enter > Exit) return -1;
        }
        if (EnterAxis < 0) return -1;  // starts inside
        btVector3 N(0, 0, 0);
        N[EnterAxis] = D[EnterAxis] > 0 ? -1 : 1;
        OutNormal = Basis * N;
        return Enter;
    }
    case SPHERE_SHAPE_PROXYTYPE:
    case CAPSULE_SHAPE_PROXYTYPE:
    {
        btVector3 N;
        btScalar T;
        if (Shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE)
            T = SegmentEntersCapsule(S, D, 2, 0, static_cast<const btSphereShape*>(Shape)->getRadius(), N);
        else
        {
            const auto* Capsule = static_cast<const btCapsuleShape*>(Shape);
            T = SegmentEntersCapsule(S, D, Capsule->getUpAxis(), Capsule->getHalfHeight(), Capsule->getRadius(), N);
        }
        if (T >= 0) OutNormal = Basis * N;
        return T;
    }
    default:
    {
        btSphereShape Point(0);
        btVoronoiSimplexSolver Simplex;
        btGjkConvexCast Cast(&Point, Shape, &Simplex);
        btConvexCast::CastResult R;
        if (!Cast.calcTimeOfImpact(btTransform(btQuaternion::getIdentity(), From), btTransform(btQuaternion::getIdentity(), To), Pose, Pose, R))
            return -1;
        if (R.m_fraction <= 0 || R.m_normal.length2() < btScalar(1e-4)) return -1;  // inside or touching at the start
        OutNormal = R.m_normal.normalized();
        return R.m_fraction;
    }
    }
}

// Reports the segment's hits on one collision object to C, as Bullet's single-object ray test would, with
// compound children numbered in the shape info.
void RayTestObject(const btCollisionObject* O, FRayCollector& C)
{
    const btCollisionShape* Shape = O->getCollisionShape();
    const btTransform& Pose = O->getWorldTransform();
    const auto Report = [&](const btCollisionShape* Piece, const btTransform& PiecePose, int32 Child) {
        btVector3 N;
        const btScalar T = SegmentEntersConvex(C.From, C.To, static_cast<const btConvexShape*>(Piece), PiecePose, N);
        if (T < 0 || T >= C.m_closestHitFraction) return;
        btCollisionWorld::LocalShapeInfo Info;
        Info.m_shapePart = -1;
        Info.m_triangleIndex = Child;
        btCollisionWorld::LocalRayResult R(O, Child >= 0 ? &Info : nullptr, N, T);
        C.addSingleResult(R, true);
    };
    if (Shape->isCompound())
    {
        const auto* Compound = static_cast<const btCompoundShape*>(Shape);
        for (int32 i = 0; i < Compound->getNumChildShapes(); ++i)
            if (Compound->getChildShape(i)->isConvex()) Report(Compound->getChildShape(i), Pose * Compound->getChildTransform(i), i);
        return;
    }
    if (Shape->isConvex())
    {
        Report(Shape, Pose, -1);
        return;
    }
    // Triangle meshes: Bullet's triangle ray test is exact.
    btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), C.From), btTransform(btQuaternion::getIdentity(), C.To),
                                    const_cast<btCollisionObject*>(O), Shape, Pose, C);
}

struct FConvexCollector : btCollisionWorld::ConvexResultCallback
{
    const FPhysicsQuery* Query = nullptr;
    bool bMulti = false;
    TArray<FRawHit>* Out = nullptr;
    const TArray<const FBodyInstance*>* Skip = nullptr;
    const btCollisionObject* Self = nullptr;

    bool needsCollision(btBroadphaseProxy* Proxy) const override
    {
        const auto* O = static_cast<const btCollisionObject*>(Proxy->m_clientObject);
        if (O == Self) return false;
        const FBodyInstance* B = BodyOf(O);
        if (!B || (Skip && Skip->Contains(B))) return false;
        return B->bCompound || QueryResponse(B->Owner, *Query) != ECR_Ignore;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& R, bool bNormalInWorld) override
    {
        const FBodyInstance* B = BodyOf(R.m_hitCollisionObject);
        if (!B) return m_closestHitFraction;
        FRawHit H;
        ChildAndTriangle(B, R.m_localShapeInfo, H.Child, H.Triangle);
        H.Component = B->ElementComponent(H.Child);
        H.Response = QueryResponse(H.Component, *Query);
        if (H.Response == ECR_Ignore || (!bMulti && H.Response != ECR_Block)) return m_closestHitFraction;
        H.Body = B;
        H.Fraction = R.m_hitFraction;
        const btVector3 N = bNormalInWorld ? R.m_hitNormalLocal : R.m_hitCollisionObject->getWorldTransform().getBasis() * R.m_hitNormalLocal;
        H.Normal = FromBtDir(N).GetSafeNormal();
        H.Point = FromBt(R.m_hitPointLocal);
        Out->Add(H);
        if (H.Response == ECR_Block && R.m_hitFraction < m_closestHitFraction) m_closestHitFraction = R.m_hitFraction;
        return m_closestHitFraction;
    }
};

struct FContactCollector : btCollisionWorld::ContactResultCallback
{
    const FPhysicsQuery* Query = nullptr;
    const btCollisionObject* Self = nullptr;   // the probe carrying the query shape: contacts are reported against it
    const btCollisionObject* Skip = nullptr;   // a swept mover's own body, which stands where the probe is
    TArray<FRawHit>* Out = nullptr;

    bool needsCollision(btBroadphaseProxy* Proxy) const override
    {
        const auto* O = static_cast<const btCollisionObject*>(Proxy->m_clientObject);
        if (O == Self || O == Skip) return false;
        const FBodyInstance* B = BodyOf(O);
        return B && (B->bCompound || QueryResponse(B->Owner, *Query) != ECR_Ignore);
    }
    btScalar addSingleResult(btManifoldPoint& P, const btCollisionObjectWrapper* W0, int Part0, int Index0, const btCollisionObjectWrapper* W1, int Part1, int Index1) override
    {
        const double Depth = -P.getDistance() * MToCm;
        if (Depth <= PenetrationToleranceCm) return 0;
        const bool bSelfIs0 = W0->getCollisionObject() == Self;
        const btCollisionObject* Other = bSelfIs0 ? W1->getCollisionObject() : W0->getCollisionObject();
        const int Index = bSelfIs0 ? Index1 : Index0;
        const FBodyInstance* B = BodyOf(Other);
        if (!B) return 0;
        FRawHit H;
        H.Body = B;
        H.Child = B->bCompound ? Index : -1;
        H.Triangle = B->bCompound ? -1 : Index;
        H.Component = B->ElementComponent(H.Child);
        H.Response = QueryResponse(H.Component, *Query);
        if (H.Response == ECR_Ignore) return 0;
        H.Fraction = 0;
        H.bPenetrating = true;
        H.Depth = Depth;
        // The normal on B points from B toward A: push the query shape out along it.
        const FVector N = FromBtDir(P.m_normalWorldOnB).GetSafeNormal();
        H.Normal = bSelfIs0 ? N : -N;
        H.Point = FromBt(bSelfIs0 ? P.getPositionWorldOnB() : P.getPositionWorldOnA());
        Out->Add(H);
        return 0;
    }
};

// Builds the convex Bullet shape of one element (metres); the caller owns it.
btConvexShape* MakeElementShape(const FCollisionElement& E)
{
    switch (E.Type)
    {
    case FCollisionElement::EType::Box:
    {
        auto* S = new btBoxShape(ToBt(E.HalfExtent.GetAbs()));
        S->setMargin(FMath::Min(ShapeMargin, btScalar(E.HalfExtent.GetAbs().GetMin() * CmToM * 0.5)));
        return S;
    }
    case FCollisionElement::EType::Sphere: return new btSphereShape(btScalar(FMath::Max(E.Radius, 0.01f) * CmToM));
    case FCollisionElement::EType::Capsule:
    {
        const float R = FMath::Max(E.Radius, 0.01f);
        const float Cyl = FMath::Max(E.HalfHeight - R, 0.f);
        if (Cyl <= 0.f) return new btSphereShape(btScalar(R * CmToM));
        return new btCapsuleShapeZ(btScalar(R * CmToM), btScalar(2 * Cyl * CmToM));
    }
    case FCollisionElement::EType::Cylinder:
    {
        auto* S = new btCylinderShapeZ(ToBt(E.HalfExtent.GetAbs()));
        S->setMargin(FMath::Min(ShapeMargin, btScalar(E.HalfExtent.GetAbs().GetMin() * CmToM * 0.5)));
        return S;
    }
    case FCollisionElement::EType::Cone:
    {
        auto* S = new btConeShapeZ(btScalar(E.HalfExtent.X * CmToM), btScalar(2 * E.HalfExtent.Z * CmToM));
        S->setMargin(ShapeMargin);
        return S;
    }
    case FCollisionElement::EType::Convex:
    {
        auto* S = new btConvexHullShape();
        for (const FVector& P : E.Points) S->addPoint(ToBt(P), false);
        S->recalcLocalAabb();
        S->setMargin(ShapeMargin);
        return S;
    }
    }
    return nullptr;
}

double ElementVolume(const FCollisionElement& E)
{
    switch (E.Type)
    {
    case FCollisionElement::EType::Box: return 8.0 * FMath::Abs(E.HalfExtent.X * E.HalfExtent.Y * E.HalfExtent.Z);
    case FCollisionElement::EType::Sphere: return 4.0 / 3.0 * UE_PI * FMath::Cube(double(E.Radius));
    case FCollisionElement::EType::Capsule:
        return 4.0 / 3.0 * UE_PI * FMath::Cube(double(E.Radius)) + UE_PI * E.Radius * E.Radius * 2.0 * FMath::Max(E.HalfHeight - E.Radius, 0.f);
    case FCollisionElement::EType::Cylinder: return UE_PI * E.HalfExtent.X * E.HalfExtent.Y * 2.0 * E.HalfExtent.Z;
    case FCollisionElement::EType::Cone: return UE_PI * E.HalfExtent.X * E.HalfExtent.X * 2.0 * E.HalfExtent.Z / 3.0;
    case FCollisionElement::EType::Convex:
    {
        FBox Bx;
        for (const FVector& P : E.Points) Bx += P;
        return Bx.IsValid ? 0.5 * Bx.GetSize().X * Bx.GetSize().Y * Bx.GetSize().Z : 0.0;
    }
    }
    return 0.0;
}

// The face normal of a box element at a contact point: of the faces the point lies on (more than one at an
// edge), the one that most opposes the sweep's direction, so a shape coming down onto an edge lands on the top.
FVector BoxFaceNormal(const FTransform& BoxWorld, const FVector& HalfExtent, const FVector& Point, const FVector& Toward, const FVector& SweepDir)
{
    const FVector Local = BoxWorld.InverseTransformPositionNoScale(Point);
    double BestScore = -1e30;
    FVector Best = Toward;
    for (int32 Axis = 0; Axis < 3; ++Axis)
    {
        const double E = FMath::Max(HalfExtent[Axis], 1e-3);
        const double Ratio = FMath::Abs(Local[Axis]) / E;
        if (Ratio < 1.0 - 0.02 - 0.05 / E) continue;
        FVector N;
        N[Axis] = Local[Axis] >= 0 ? 1.0 : -1.0;
        const FVector W = BoxWorld.TransformVectorNoScale(N);
        const double Score = SweepDir.IsZero() ? (W | Toward) : (-(W | SweepDir) + 1e-3 * (W | Toward));
        if (Score > BestScore) { BestScore = Score; Best = W; }
    }
    return Best;
}

// The closest points of the segment A..B and the box |x| <= Half (box frame): OutU is the segment parameter,
// OutOnBox the point on the box; returns the squared distance. The distance along the segment is convex, so a
// golden-section search finds its minimum.
double SegmentBoxClosest(const FVector& A, const FVector& B, const FVector& Half, double& OutU, FVector& OutOnBox)
{
    const auto Clamp = [&](const FVector& P) {
        return FVector(FMath::Clamp(P.X, -Half.X, Half.X), FMath::Clamp(P.Y, -Half.Y, Half.Y), FMath::Clamp(P.Z, -Half.Z, Half.Z));
    };
    const auto Dist2 = [&](double U) {
        const FVector P = A + (B - A) * U;
        return (P - Clamp(P)).SizeSquared();
    };
    double Lo = 0, Hi = 1;
    if (!(A == B))
    {
        constexpr double G = 0.6180339887498949;
        double U1 = Hi - G * (Hi - Lo), U2 = Lo + G * (Hi - Lo);
        double F1 = Dist2(U1), F2 = Dist2(U2);
        for (int32 i = 0; i < 60; ++i)
        {
            if (F1 <= F2) { Hi = U2; U2 = U1; F2 = F1; U1 = Hi - G * (Hi - Lo); F1 = Dist2(U1); }
            else { Lo = U1; U1 = U2; F1 = F2; U2 = Lo + G * (Hi - Lo); F2 = Dist2(U2); }
        }
    }
    OutU = 0.5 * (Lo + Hi);
    for (const double End : {0.0, 1.0})
        if (Dist2(End) < Dist2(OutU)) OutU = End;
    const FVector P = A + (B - A) * OutU;
    OutOnBox = Clamp(P);
    return (P - OutOnBox).SizeSquared();
}

// The first contact of a capsule (core segment A..B, radius R; a sphere when A equals B) moving by D with the
// box |x| <= Half, all in the box's frame: at first contact the closest points lie on one pair of features, so
// the earliest of the pairs' contact times whose closest points fall inside both features is exact. The pairs
// are a segment end against the box grown by R (faces, edge cylinders, corner spheres), the segment's side
// against each box edge, and the segment's side against each corner; the side against a face touches only when
// parallel, and then an end or an edge touches at the same time. Returns the fraction, or a negative value when
// it misses or moves away from a start already touching; OutOnBox and OutNormal (from the box toward the shape)
// are in the box's frame.
double CapsuleSweepBox(const FVector& A, const FVector& B, double R, const FVector& D, const FVector& Half, FVector& OutOnBox, FVector& OutNormal)
{
    double Best = 1e30;
    const auto Take = [&](double T, const FVector& OnShape, const FVector& OnBox) {
        if (T >= Best) return;
        Best = T;
        OutOnBox = OnBox;
        OutNormal = (OnShape - OnBox) / R;
    };
    // The smaller root of |P + T V|^2 = R^2, or false when the line misses or barely moves across.
    const auto EnterSphere = [&](const FVector& P, const FVector& V, double& OutT) {
        const double Qa = V | V, Qb = P | V, Qc = (P | P) - R * R;
        const double Disc = Qb * Qb - Qa * Qc;
        if (Qa < 1e-18 || Disc < 0) return false;
        OutT = (-Qb - std::sqrt(Disc)) / Qa;
        return true;
    };
    const bool bSphere = A == B;
    for (const FVector& P : {A, B})
    {
        if (bSphere && &P == &B) break;
        for (int32 i = 0; i < 3; ++i)
        {
            const int32 j = (i + 1) % 3, k = (i + 2) % 3;
            // Faces.
            if (FMath::Abs(D[i]) > 1e-12)
            {
                const double Side = D[i] > 0 ? -1.0 : 1.0;
                const double T = (Side * (Half[i] + R) - P[i]) / D[i];
                const FVector Q = P + D * T;
                if (FMath::Abs(Q[j]) <= Half[j] && FMath::Abs(Q[k]) <= Half[k])
                {
                    FVector OnBox = Q;
                    OnBox[i] = Side * Half[i];
                    Take(T, Q, OnBox);
                }
            }
            // The four edges along axis i.
            for (const double Sj : {-1.0, 1.0})
                for (const double Sk : {-1.0, 1.0})
                {
                    FVector Rel = P, V = D;
                    Rel[i] = 0;
                    V[i] = 0;
                    Rel[j] -= Sj * Half[j];
                    Rel[k] -= Sk * Half[k];
                    double T;
                    if (!EnterSphere(Rel, V, T)) continue;
                    const FVector Q = P + D * T;
                    if (FMath::Abs(Q[i]) > Half[i]) continue;
                    FVector OnBox = Q;
                    OnBox[j] = Sj * Half[j];
                    OnBox[k] = Sk * Half[k];
                    Take(T, Q, OnBox);
                }
        }
        // Corners.
        for (int32 c = 0; c < 8; ++c)
        {
            const FVector Corner((c & 1) ? Half.X : -Half.X, (c & 2) ? Half.Y : -Half.Y, (c & 4) ? Half.Z : -Half.Z);
            double T;
            if (EnterSphere(P - Corner, D, T)) Take(T, P + D * T, Corner);
        }
    }
    if (!bSphere)
    {
        const FVector Axis = B - A;
        const double AxisLen2 = Axis | Axis;
        // The side against each edge: the lines' distance changes linearly with time.
        for (int32 i = 0; i < 3; ++i)
        {
            const int32 j = (i + 1) % 3, k = (i + 2) % 3;
            FVector Dir;
            Dir[i] = 2 * Half[i];
            FVector N = Axis ^ Dir;
            const double NLen = N.Size();
            if (NLen < 1e-9 * std::sqrt(AxisLen2) * Dir.Size()) continue;
            N /= NLen;
            const double Closing = D | N;
            if (FMath::Abs(Closing) < 1e-12) continue;
            for (const double Sj : {-1.0, 1.0})
                for (const double Sk : {-1.0, 1.0})
                {
                    FVector E0;
                    E0[i] = -Half[i];
                    E0[j] = Sj * Half[j];
                    E0[k] = Sk * Half[k];
                    const double S0 = (A - E0) | N;
                    for (const double Target : {R, -R})
                    {
                        const double T = (Target - S0) / Closing;
                        const FVector Rel = A + D * T - E0;
                        const double Bd = Axis | Dir, C = Axis | Rel, F = Dir | Rel, Ee = Dir | Dir;
                        const double Denom = AxisLen2 * Ee - Bd * Bd;
                        const double U = (Bd * F - C * Ee) / Denom;
                        const double V = (AxisLen2 * F - Bd * C) / Denom;
                        if (U < 0 || U > 1 || V < 0 || V > 1) continue;
                        Take(T, A + D * T + Axis * U, E0 + Dir * V);
                    }
                }
        }
        // The side against each corner: a corner moving by -D against the infinite cylinder about the segment.
        const FVector Unit = Axis / std::sqrt(AxisLen2);
        const FVector VPerp = D - Unit * (D | Unit);
        for (int32 c = 0; c < 8; ++c)
        {
            const FVector Corner((c & 1) ? Half.X : -Half.X, (c & 2) ? Half.Y : -Half.Y, (c & 4) ? Half.Z : -Half.Z);
            const FVector W = A - Corner;
            const FVector WPerp = W - Unit * (W | Unit);
            double T;
            if (!EnterSphere(WPerp, VPerp, T)) continue;
            const double U = ((Corner - A - D * T) | Axis) / AxisLen2;
            if (U < 0 || U > 1) continue;
            Take(T, A + D * T + Axis * U, Corner);
        }
    }
    if (Best > 1) return -1;
    if (Best >= 0) return Best;
    // The line entered the grown box before the start: either it has left it again, or the shape starts touching
    // (deeper starts are the contact query's), and then it is blocked only when moving inward.
    double U;
    FVector OnBox;
    const double Dist2 = SegmentBoxClosest(A, B, Half, U, OnBox);
    if (Dist2 > R * R * (1 + 1e-9)) return -1;
    const FVector Out = A + (B - A) * U - OnBox;
    if (Out.SizeSquared() < 1e-18) return -1;
    OutOnBox = OnBox;
    OutNormal = Out.GetSafeNormal();
    return (OutNormal | D) < -1e-9 * D.Size() ? 0 : -1;
}
}  // namespace

struct FPhysicsScene::FImpl
{
    btDefaultCollisionConfiguration Config;
    btCollisionDispatcher Dispatcher{&Config};
    btDbvtBroadphase Broadphase;
    btSequentialImpulseConstraintSolver Solver;
    btDiscreteDynamicsWorld DynamicsWorld{&Dispatcher, &Broadphase, &Solver, &Config};
    FPairFilter PairFilter;
    TArray<FBodyInstance*> Bodies;       // creation order
    TArray<FBodyInstance*> Moving;       // simulated and kinematic bodies, creation order
    TArray<FPhysicsJoint*> Joints;
    TArray<FPhysicsDrive*> Drives;
    int32 NextOrder = 0;
    bool bStepping = false;
    const FBodyInstance* WritingBack = nullptr;   // the simulated body whose pose is being handed to its primitive
    mutable TArray<FRawHit> Scratch;
    mutable TArray<FRawHit> Initial;
    mutable TArray<const FBodyInstance*> SkipScratch;
    TArray<btTransform> KinematicTargets;

    FImpl()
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

    FTransform BodyWorld(const FBodyInstance* B) const { return FromBt(B->Body->getWorldTransform()); }

    void BuildGeometry(UPrimitiveComponent* P, FCollisionGeometry& G)
    {
        G.Reset();
        P->GetCollisionGeometry(G);
        for (FCollisionElement& E : G.Elements) E.Component = nullptr;
        // Welded children join this body, placed by their transform relative to it.
        TArray<USceneComponent*> Children;
        P->GetChildrenComponents(true, Children);
        const FTransform ParentWorld(P->GetComponentQuat(), P->GetComponentLocation());
        FCollisionGeometry ChildGeometry;
        for (USceneComponent* SC : Children)
        {
            auto* Child = Cast<UPrimitiveComponent>(SC);
            if (!Child || !Child->IsWelded() || !Child->IsRegistered() || !Child->IsCollisionEnabled()) continue;
            ChildGeometry.Reset();
            Child->GetCollisionGeometry(ChildGeometry);
            const FTransform ChildWorld(Child->GetComponentQuat(), Child->GetComponentLocation());
            const FTransform Rel = ChildWorld.GetRelativeTransform(ParentWorld);
            for (FCollisionElement E : ChildGeometry.Elements)
            {
                E.Local = E.Local * Rel;
                E.Component = Child;
                G.Elements.Add(E);
            }
        }
    }

    void Create(UPrimitiveComponent* P)
    {
        if (P->Body || P->IsPendingKill()) return;
        if (P->IsWelded()) return;  // part of its parent's body
        if (!P->IsCollisionEnabled()) return;
        if (const AActor* A = P->GetOwner(); A && !A->GetActorEnableCollision()) return;

        auto* B = new FBodyInstance;
        B->Owner = P;
        BuildGeometry(P, B->Geometry);
        if (B->Geometry.IsEmpty())
        {
            delete B;
            return;
        }
        const FBodySettings& S = P->BodySettings;
        B->bSimulated = S.bSimulatePhysics;
        B->bStatic = !B->bSimulated && P->Mobility == EComponentMobility::Static;
        B->BuiltScale = P->GetComponentScale();
        const FCollisionGeometry& G = B->Geometry;

        if (!G.Indices.IsEmpty() && !B->bSimulated)
        {
            for (const FVector& V : G.Vertices)
            {
                B->MeshVertices.Add(btScalar(V.X * CmToM));
                B->MeshVertices.Add(btScalar(V.Y * CmToM));
                B->MeshVertices.Add(btScalar(V.Z * CmToM));
            }
            for (int32 I : G.Indices) B->MeshIndices.Add(I);
            B->MeshData = new btTriangleIndexVertexArray(B->MeshIndices.Num() / 3, B->MeshIndices.GetData(), 3 * sizeof(int),
                                                         G.Vertices.Num(), B->MeshVertices.GetData(), 3 * sizeof(btScalar));
            B->Shape = new btBvhTriangleMeshShape(B->MeshData, true);
            B->OwnedShapes.Add(B->Shape);
        }
        else if (!G.Indices.IsEmpty())
        {
            // Simulated bodies cannot carry triangle meshes: their hull stands in.
            FCollisionElement Hull;
            Hull.Type = FCollisionElement::EType::Convex;
            Hull.Points = G.Vertices;
            B->Shape = MakeElementShape(Hull);
            B->OwnedShapes.Add(B->Shape);
            B->Geometry.Elements.Reset();
            B->Geometry.Elements.Add(Hull);
        }
        else if (G.Elements.Num() == 1 && G.Elements[0].Local.Equals(FTransform::Identity, 1e-6))
        {
            B->Shape = MakeElementShape(G.Elements[0]);
            B->OwnedShapes.Add(B->Shape);
        }
        else
        {
            auto* Compound = new btCompoundShape(G.Elements.Num() > 8);
            B->OwnedShapes.Add(Compound);
            for (const FCollisionElement& E : G.Elements)
            {
                btConvexShape* Child = MakeElementShape(E);
                B->OwnedShapes.Add(Child);
                Compound->addChildShape(ToBt(E.Local), Child);
                B->ElementComponents.Add(E.Component);
            }
            B->Shape = Compound;
            B->bCompound = true;
        }

        const double Mass = BodyMass(B);
        btVector3 Inertia(0, 0, 0);
        if (B->bSimulated) B->Shape->calculateLocalInertia(btScalar(Mass), Inertia);
        btRigidBody::btRigidBodyConstructionInfo Info(B->bSimulated ? btScalar(Mass) : 0, nullptr, B->Shape, Inertia);
        Info.m_startWorldTransform = ToBt(P->GetComponentQuat(), P->GetComponentLocation());
        Info.m_friction = 0.7f;
        B->Body = new btRigidBody(Info);
        B->Body->setUserPointer(B);
        B->FrameStart = Info.m_startWorldTransform;
        int Group = btBroadphaseProxy::DefaultFilter;
        int Mask = btBroadphaseProxy::AllFilter;
        if (B->bStatic)
        {
            B->Body->setCollisionFlags(B->Body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
            Group = btBroadphaseProxy::StaticFilter;
            Mask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
        }
        else if (!B->bSimulated)
        {
            B->Body->setCollisionFlags(B->Body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            B->Body->setActivationState(DISABLE_DEACTIVATION);
            Group = btBroadphaseProxy::KinematicFilter;
            Mask = btBroadphaseProxy::AllFilter ^ (btBroadphaseProxy::StaticFilter | btBroadphaseProxy::KinematicFilter);
        }
        B->Order = NextOrder++;
        DynamicsWorld.addRigidBody(B->Body, Group, Mask);
        ++TreeChanges;
        P->Body = B;
        FPhysicsScene::ApplySettings(B);
        Bodies.Add(B);
        if (!B->bStatic) Moving.Add(B);
    }

    static double BodyMass(const FBodyInstance* B)
    {
        const FBodySettings& S = B->Owner->BodySettings;
        if (S.bOverrideMass && S.MassInKg > 0.f) return S.MassInKg;
        const UPhysicalMaterial* M = B->Owner->GetPhysMaterialOverride();
        const double Density = (M ? M->Density : 1.f) * 0.001;  // kg per cm^3
        double Volume = 0;
        for (const FCollisionElement& E : B->Geometry.Elements) Volume += ElementVolume(E);
        return FMath::Max(Volume * Density, 0.01);
    }

    void Destroy(UPrimitiveComponent* P)
    {
        FBodyInstance* B = P->Body;
        if (!B) return;
        const TArray<FPhysicsJoint*> Attached = B->Joints;
        for (FPhysicsJoint* J : Attached) DetachJoint(J);
        B->Joints.Reset();
        DynamicsWorld.removeRigidBody(B->Body);
        ++TreeChanges;
        Bodies.Remove(B);
        Moving.Remove(B);
        P->Body = nullptr;
        delete B;
    }

    // --- joints ---
    void DetachJoint(FPhysicsJoint* J)
    {
        if (!J->Constraint) return;
        DynamicsWorld.removeConstraint(J->Constraint);
        delete J->Constraint;
        J->Constraint = nullptr;
        for (UPrimitiveComponent* C : {J->A.Get(), J->B.Get()})
            if (C && C->Body)
            {
                C->Body->Joints.Remove(J);
                if (C->Body->bSimulated) C->Body->Body->activate(true);
            }
    }

    void BuildJoint(FPhysicsJoint* J)
    {
        DetachJoint(J);
        UPrimitiveComponent* CA = J->A.Get();
        UPrimitiveComponent* CB = J->B.Get();
        FBodyInstance* BA = CA ? CA->Body : nullptr;
        FBodyInstance* BB = CB ? CB->Body : nullptr;
        if ((CA && !BA) || (CB && !BB) || (!BA && !BB)) return;
        const FPhysicsJointSetup& S = J->Setup;
        btGeneric6DofSpring2Constraint* C = nullptr;
        if (BA && BB) C = new btGeneric6DofSpring2Constraint(*BA->Body, *BB->Body, ToBt(J->FrameInA), ToBt(J->FrameInB));
        else C = new btGeneric6DofSpring2Constraint(BA ? *BA->Body : *BB->Body, ToBt(BA ? J->FrameInA : J->FrameInB));
        btVector3 LinLo, LinHi, AngLo, AngHi;
        for (int32 i = 0; i < 3; ++i)
        {
            const float L = S.LinearLimit * float(CmToM);
            LinLo[i] = S.Linear[i] == FPhysicsJointSetup::Locked ? 0 : (S.Linear[i] == FPhysicsJointSetup::Limited ? -L : 1);
            LinHi[i] = S.Linear[i] == FPhysicsJointSetup::Locked ? 0 : (S.Linear[i] == FPhysicsJointSetup::Limited ? L : -1);
        }
        // Bullet's angular axes are X (twist), Y (swing 2), Z (swing 1).
        const int32 Map[3] = {2, 1, 0};
        for (int32 i = 0; i < 3; ++i)
        {
            const int32 Axis = Map[i];
            const float L = float(S.AngularLimit[i] * DegToRad);
            AngLo[Axis] = S.Angular[i] == FPhysicsJointSetup::Locked ? 0 : (S.Angular[i] == FPhysicsJointSetup::Limited ? -L : 1);
            AngHi[Axis] = S.Angular[i] == FPhysicsJointSetup::Locked ? 0 : (S.Angular[i] == FPhysicsJointSetup::Limited ? L : -1);
        }
        C->setLinearLowerLimit(LinLo);
        C->setLinearUpperLimit(LinHi);
        C->setAngularLowerLimit(AngLo);
        C->setAngularUpperLimit(AngHi);
        J->Constraint = C;
        DynamicsWorld.addConstraint(C, S.bDisableCollision);
        if (BA) BA->Joints.AddUnique(J);
        if (BB) BB->Joints.AddUnique(J);
        if (BA && BA->bSimulated) BA->Body->activate(true);
        if (BB && BB->bSimulated) BB->Body->activate(true);
    }

    // Moves a simulated side of a joint back onto its locked axes when it drifted beyond the tolerance.
    void ProjectJoint(FPhysicsJoint* J)
    {
        if (!J->Constraint || !J->Setup.bProjection) return;
        UPrimitiveComponent* CA = J->A.Get();
        UPrimitiveComponent* CB = J->B.Get();
        FBodyInstance* BA = CA ? CA->Body : nullptr;
        FBodyInstance* BB = CB ? CB->Body : nullptr;
        FBodyInstance* Follower = (BB && BB->bSimulated) ? BB : ((BA && BA->bSimulated) ? BA : nullptr);
        if (!Follower) return;
        FBodyInstance* Leader = Follower == BB ? BA : BB;
        const FTransform FrameFollower = Follower == BB ? J->FrameInB : J->FrameInA;
        const FTransform FrameLeader = Follower == BB ? J->FrameInA : J->FrameInB;
        const FTransform LeaderWorld = Leader ? BodyWorld(Leader) : FTransform::Identity;
        const FTransform JointWorld = FrameLeader * LeaderWorld;            // where the joint frame should be
        const FTransform FollowerWorld = BodyWorld(Follower);
        const FTransform Current = FrameFollower * FollowerWorld;           // where the follower carries it
        const FVector Err = JointWorld.InverseTransformPositionNoScale(Current.GetLocation());
        FVector Fix;
        for (int32 i = 0; i < 3; ++i)
            if (J->Setup.Linear[i] == FPhysicsJointSetup::Locked) Fix[i] = -Err[i];
        const bool bAllAngularLocked = J->Setup.Angular[0] == FPhysicsJointSetup::Locked && J->Setup.Angular[1] == FPhysicsJointSetup::Locked &&
                                       J->Setup.Angular[2] == FPhysicsJointSetup::Locked;
        const double AngErr = FMath::RadiansToDegrees(Current.GetRotation().AngularDistance(JointWorld.GetRotation()));
        const bool bLinear = Fix.Size() > J->Setup.ProjectionLinearTolerance;
        const bool bAngular = bAllAngularLocked && AngErr > J->Setup.ProjectionAngularTolerance;
        if (!bLinear && !bAngular) return;
        FTransform NewWorld = FollowerWorld;
        if (bAngular)
        {
            // Rotation that brings the follower's frame onto the joint's, applied about the frame's origin.
            const FQuat Target = JointWorld.GetRotation() * FrameFollower.GetRotation().Inverse();
            const FQuat Rot = FQuat::Slerp(FollowerWorld.GetRotation(), Target, J->Setup.ProjectionAngularAlpha);
            NewWorld.SetRotation(Rot.GetNormalized());
            const FVector Pivot = Current.GetLocation();
            NewWorld.SetLocation(Pivot - Rot.RotateVector(FrameFollower.GetLocation()));
        }
        if (bLinear) NewWorld.SetLocation(NewWorld.GetLocation() + JointWorld.TransformVectorNoScale(Fix) * J->Setup.ProjectionLinearAlpha);
        Follower->Body->setWorldTransform(ToBt(NewWorld));
        Follower->Body->setInterpolationWorldTransform(Follower->Body->getWorldTransform());
        if (Leader && Leader->bSimulated == false)
        {
            // A follower of a kinematic leader moves with it.
            Follower->Body->setLinearVelocity(Leader->Body->getLinearVelocity());
            if (bAngular) Follower->Body->setAngularVelocity(Leader->Body->getAngularVelocity());
        }
    }

    void ApplyDrives(float H)
    {
        for (FPhysicsDrive* D : Drives)
        {
            UPrimitiveComponent* C = D->Component.Get();
            FBodyInstance* B = C ? C->Body : nullptr;
            if (!B || !B->bSimulated) continue;
            btRigidBody* R = B->Body;
            R->activate(true);
            const FTransform BodyW = BodyWorld(B);
            const FTransform Desired = D->GrabInBody.Inverse() * D->Target;  // where the body must be for the grab frame to sit on the target
            const FVector Err = Desired.GetLocation() - BodyW.GetLocation();   // cm
            const FVector V = FromBt(R->getLinearVelocity());                   // cm/s
            FVector NewV;
            if (D->bSoftLinear)
            {
                // Implicit spring-damper: stable for any stiffness at the substep length.
                const double K = D->LinearStiffness, Cd = D->LinearDamping;
                NewV = (V + Err * (K * H)) / (1.0 + Cd * H + K * H * H);
                // Gravity is cancelled while held so the body hangs at the target rather than below it.
                if (C->BodySettings.bEnableGravity) NewV.Z -= PhysicsDefaults::GravityZ * H;
            }
            else
            {
                NewV = Err / H;
                if (C->BodySettings.bEnableGravity) NewV.Z -= PhysicsDefaults::GravityZ * H;
            }
            R->setLinearVelocity(ToBt(NewV));
            if (!D->bRotate) continue;
            FQuat Delta = Desired.GetRotation() * BodyW.GetRotation().Inverse();
            if (Delta.W < 0) Delta = FQuat(-Delta.X, -Delta.Y, -Delta.Z, -Delta.W);
            FVector Axis;
            double Angle = 0;
            Delta.GetNormalized().ToAxisAndAngle(Axis, Angle);
            const FVector AngErr = Axis * Angle;  // radians
            const btVector3 W0 = R->getAngularVelocity();
            const FVector W(W0.x(), W0.y(), W0.z());
            FVector NewW;
            if (D->bSoftAngular)
            {
                const double K = D->AngularStiffness, Cd = D->AngularDamping;
                NewW = (W + AngErr * (K * H)) / (1.0 + Cd * H + K * H * H);
            }
            else
            {
                NewW = AngErr / H;
            }
            R->setAngularVelocity(btVector3(btScalar(NewW.X), btScalar(NewW.Y), btScalar(NewW.Z)));
        }
    }

    // Refreshes contact materials so a changed physical material takes effect on touching bodies.
    void RefreshContactMaterials()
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

    void ToHit(const FRawHit& R, const FVector& Start, const FVector& End, bool bLine, FHitResult& Out) const
    {
        Out = FHitResult();
        Out.TraceStart = Start;
        Out.TraceEnd = End;
        Out.bBlockingHit = R.Response == ECR_Block;
        Out.Time = float(R.Fraction);
        Out.Location = Start + (End - Start) * R.Fraction;
        Out.Distance = float((Out.Location - Start).Size());
        Out.ImpactPoint = bLine ? Out.Location : R.Point;
        Out.Normal = R.Normal;
        Out.ImpactNormal = R.Normal;
        if (R.bPenetrating)
        {
            Out.bStartPenetrating = true;
            Out.PenetrationDepth = float(R.Depth);
            Out.Location = Start;
            Out.Time = 0.f;
            Out.Distance = 0.f;
        }
        const FBodyInstance* B = R.Body;
        if (R.Triangle >= 0 && !B->bCompound && !B->Geometry.Indices.IsEmpty() && B->Geometry.Indices.IsValidIndex(3 * R.Triangle + 2))
        {
            const TArray<FVector>& V = B->Geometry.Vertices;
            const TArray<int32>& I = B->Geometry.Indices;
            const FVector A = V[I[3 * R.Triangle]], Bv = V[I[3 * R.Triangle + 1]], C = V[I[3 * R.Triangle + 2]];
            const FVector N = B->Body->getWorldTransform().getRotation().length2() > 0
                                  ? FromBt(B->Body->getWorldTransform().getRotation()).RotateVector(((Bv - A) ^ (C - A)).GetSafeNormal())
                                  : ((Bv - A) ^ (C - A)).GetSafeNormal();
            Out.ImpactNormal = N;
            if (bLine) Out.Normal = N;
            Out.FaceIndex = R.Triangle;
        }
        else
        {
            const FCollisionElement* E = nullptr;
            if (B->bCompound && B->Geometry.Elements.IsValidIndex(R.Child)) E = &B->Geometry.Elements[R.Child];
            else if (!B->bCompound && B->Geometry.Elements.Num() == 1) E = &B->Geometry.Elements[0];
            if (E && E->Type == FCollisionElement::EType::Box && !bLine && !R.bPenetrating)
                Out.ImpactNormal = BoxFaceNormal(E->Local * BodyWorld(B), E->HalfExtent.GetAbs(), R.Point, R.Normal, (End - Start).GetSafeNormal());
        }
        UPrimitiveComponent* Comp = const_cast<UPrimitiveComponent*>(R.Component);
        Out.Component = Comp;
        Out.HitActor = Comp ? Comp->GetOwner() : nullptr;
        if (Comp) Out.PhysMaterialSource = Comp->GetMaterial(B->MaterialSlot(R.Child, R.Triangle));
    }

    // Fills Shapes with the query shape (built on the stack by the caller).
    struct FQueryShape
    {
        btBoxShape Box{btVector3(1, 1, 1)};
        btSphereShape Sphere{1};
        btCapsuleShapeZ Capsule{1, 1};
        btConvexShape* Get(const FCollisionShape& S)
        {
            switch (S.ShapeType)
            {
            case FCollisionShape::EShape::Box:
            {
                const FVector E = S.HalfExtent.GetAbs();
                Box = btBoxShape(ToBt(FVector(FMath::Max(E.X, 0.01), FMath::Max(E.Y, 0.01), FMath::Max(E.Z, 0.01))));
                Box.setMargin(FMath::Min(ShapeMargin, btScalar(FMath::Max(E.GetMin(), 0.01) * CmToM * 0.5)));
                return &Box;
            }
            case FCollisionShape::EShape::Sphere:
                Sphere = btSphereShape(btScalar(FMath::Max(S.Radius, 0.01f) * CmToM));
                return &Sphere;
            case FCollisionShape::EShape::Capsule:
            {
                const float R = FMath::Max(S.Radius, 0.01f);
                const float Cyl = FMath::Max(S.HalfHeight - R, 0.f);
                if (Cyl <= 0.f)
                {
                    Sphere = btSphereShape(btScalar(R * CmToM));
                    return &Sphere;
                }
                Capsule = btCapsuleShapeZ(btScalar(R * CmToM), btScalar(2 * Cyl * CmToM));
                return &Capsule;
            }
            case FCollisionShape::EShape::Line: return nullptr;
            }
            return nullptr;
        }
    };

    // --- broadphase walks ---
    // Bullet's own world queries test every proxy a ray crosses (they never shrink the ray to the closest hit)
    // and allocate their walk stacks per call. These walks visit nearer nodes first, drop nodes behind the
    // closest blocking hit found so far, reject boxes that the query's bounds miss in the box's own frame, and
    // keep their stacks between calls. The narrow phase stays Bullet's except where ours is exact.
    struct FRayNode
    {
        const btDbvtNode* Node;
        btScalar Enter;   // fraction of the ray where it enters the node's bounds
    };
    mutable TArray<FRayNode> RayStack;
    mutable TArray<const btDbvtNode*> BoxStack;
    mutable btCollisionObject Probe;
    mutable int32 TreeChanges = 0;        // bodies added or removed since the trees were last rebuilt
    mutable int32 FixedLeavesAtRebuild = 0;

    // Bullet's trees grow by insertion, which leaves them deep and badly split after a map's statics are added
    // one by one; they are rebuilt top-down once enough has changed (bodies also migrate to the fixed tree
    // after resting a few steps).
    void PrepareQueries() const
    {
        btDbvtBroadphase& BP = const_cast<btDbvtBroadphase&>(Broadphase);
        const int32 Leaves = BP.m_sets[0].m_leaves + BP.m_sets[1].m_leaves;
        const int32 Drift = TreeChanges + FMath::Abs(BP.m_sets[1].m_leaves - FixedLeavesAtRebuild);
        if (Drift <= 8 + Leaves / 16) return;
        BP.optimize();
        TreeChanges = 0;
        FixedLeavesAtRebuild = BP.m_sets[1].m_leaves;
    }

    // Where the segment From + t * Dir enters Lo..Hi (t in 0..1), or a value above 1 when it misses.
    static btScalar SegmentEnter(const btVector3& From, const btVector3& InvDir, const btVector3& Lo, const btVector3& Hi)
    {
        btScalar Enter = 0, Exit = 1;
        for (int32 Axis = 0; Axis < 3; ++Axis)
        {
            btScalar T0 = (Lo[Axis] - From[Axis]) * InvDir[Axis];
            btScalar T1 = (Hi[Axis] - From[Axis]) * InvDir[Axis];
            if (T0 > T1) std::swap(T0, T1);
            Enter = btMax(Enter, T0);
            Exit = btMin(Exit, T1);
            if (Enter > Exit) return 2;
        }
        return Enter;
    }

    // Visits the objects whose bounds, grown by the moving shape's ExtLo..ExtHi, the segment crosses before
    // MaxFraction (which the visitor may lower), nearer first. Visit returns false to stop.
    template <class FVisit>
    void WalkSegment(const btVector3& From, const btVector3& To, const btVector3& ExtLo, const btVector3& ExtHi, const btScalar& MaxFraction,
                     FVisit&& Visit) const
    {
        const btVector3 Dir = To - From;
        btVector3 InvDir;
        for (int32 Axis = 0; Axis < 3; ++Axis) InvDir[Axis] = Dir[Axis] == 0 ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / Dir[Axis];
        const auto Enter = [&](const btDbvtNode* N) { return SegmentEnter(From, InvDir, N->volume.Mins() - ExtHi, N->volume.Maxs() - ExtLo); };
        for (const btDbvt& Set : Broadphase.m_sets)
        {
            if (!Set.m_root) continue;
            RayStack.Reset();
            RayStack.Add({Set.m_root, Enter(Set.m_root)});
            while (!RayStack.IsEmpty())
            {
                const FRayNode N = RayStack.Pop();
                if (N.Enter > MaxFraction) continue;
                if (N.Node->isleaf())
                {
                    const auto* Proxy = static_cast<const btBroadphaseProxy*>(N.Node->data);
                    if (!Visit(static_cast<const btCollisionObject*>(Proxy->m_clientObject))) return;
                    continue;
                }
                FRayNode A{N.Node->childs[0], Enter(N.Node->childs[0])};
                FRayNode B{N.Node->childs[1], Enter(N.Node->childs[1])};
                if (A.Enter < B.Enter) std::swap(A, B);   // the nearer child is popped first
                if (A.Enter <= MaxFraction) RayStack.Add(A);
                if (B.Enter <= MaxFraction) RayStack.Add(B);
            }
        }
    }

    // Visits the objects whose bounds overlap Lo..Hi.
    template <class FVisit>
    void WalkBox(const btVector3& Lo, const btVector3& Hi, FVisit&& Visit) const
    {
        const btDbvtVolume Box = btDbvtVolume::FromMM(Lo, Hi);
        for (const btDbvt& Set : Broadphase.m_sets)
        {
            if (!Set.m_root) continue;
            BoxStack.Reset();
            BoxStack.Add(Set.m_root);
            while (!BoxStack.IsEmpty())
            {
                const btDbvtNode* N = BoxStack.Pop();
                if (!Intersect(N->volume, Box)) continue;
                if (N->isleaf())
                {
                    const auto* Proxy = static_cast<const btBroadphaseProxy*>(N->data);
                    Visit(static_cast<const btCollisionObject*>(Proxy->m_clientObject));
                    continue;
                }
                BoxStack.Add(N->childs[0]);
                BoxStack.Add(N->childs[1]);
            }
        }
    }

    // False when the bounds of Shape, at PoseA and at PoseB, lie wholly outside a box-shaped Object along one of
    // the box's own axes: then neither a sweep between the poses nor a penetration can touch it. The 2 mm slack
    // covers Bullet's convex cast, which reports a hit once the shapes come within 1 mm.
    static bool MayTouchBox(const btConvexShape* Shape, const btTransform& PoseA, const btTransform& PoseB, const btCollisionObject* Object)
    {
        const btCollisionShape* Target = Object->getCollisionShape();
        if (Target->getShapeType() != BOX_SHAPE_PROXYTYPE) return true;
        const btScalar Slack = btScalar(2e-3);
        const btVector3 Half = static_cast<const btBoxShape*>(Target)->getHalfExtentsWithMargin() + btVector3(Slack, Slack, Slack);
        const btTransform& BoxPose = Object->getWorldTransform();
        const btTransform Inv = BoxPose.inverse();
        btVector3 Lo, Hi, Lo2, Hi2;
        Shape->getAabb(Inv * PoseA, Lo, Hi);
        Shape->getAabb(Inv * PoseB, Lo2, Hi2);
        Lo.setMin(Lo2);
        Hi.setMax(Hi2);
        for (int32 Axis = 0; Axis < 3; ++Axis)
            if (Lo[Axis] > Half[Axis] || Hi[Axis] < -Half[Axis]) return false;
        // A long sweep slanting across the box's axes: also try the axes across the sweep, along which the
        // moving shape's extent does not change.
        const btVector3 Dir = PoseB.getOrigin() - PoseA.getOrigin();
        if (Dir.length2() < btScalar(1e-6)) return true;
        const btMatrix3x3& Basis = BoxPose.getBasis();
        for (int32 Axis = 0; Axis < 3; ++Axis)
        {
            btVector3 N = Dir.cross(Basis.getColumn(Axis));
            if (N.length2() < btScalar(1e-8) * Dir.length2()) continue;
            N.normalize();
            const btVector3 NLocal = PoseA.getBasis().transpose() * N;
            const btScalar ShapeHi = NLocal.dot(Shape->localGetSupportingVertex(NLocal));
            const btScalar ShapeLo = NLocal.dot(Shape->localGetSupportingVertex(-NLocal));
            const btScalar At = (PoseA.getOrigin() - BoxPose.getOrigin()).dot(N);
            const btVector3 L = Basis.transpose() * N;  // N in the box's frame
            const btScalar Radius = btFabs(L.x()) * Half.x() + btFabs(L.y()) * Half.y() + btFabs(L.z()) * Half.z();
            if (At + ShapeLo > Radius || At + ShapeHi < -Radius) return false;
        }
        return true;
    }

    // How deep two boxes overlap (metres, the least of the fifteen separating axes), or a negative value when
    // apart. Exact for boxes, where the general penetration solver is slow.
    static btScalar BoxBoxDepth(const btVector3& HalfA, const btTransform& A, const btVector3& HalfB, const btTransform& B)
    {
        const btMatrix3x3& RA = A.getBasis();
        const btMatrix3x3& RB = B.getBasis();
        const btVector3 T = B.getOrigin() - A.getOrigin();
        btScalar Depth = BT_LARGE_FLOAT;
        const auto Axis = [&](const btVector3& N) {
            const btScalar Len2 = N.length2();
            if (Len2 < btScalar(1e-10)) return;
            const btVector3 U = N / btSqrt(Len2);
            const btVector3 LA = RA.transpose() * U, LB = RB.transpose() * U;
            const btScalar Ra = btFabs(LA.x()) * HalfA.x() + btFabs(LA.y()) * HalfA.y() + btFabs(LA.z()) * HalfA.z();
            const btScalar Rb = btFabs(LB.x()) * HalfB.x() + btFabs(LB.y()) * HalfB.y() + btFabs(LB.z()) * HalfB.z();
            Depth = btMin(Depth, Ra + Rb - btFabs(T.dot(U)));
        };
        for (int32 i = 0; i < 3; ++i) Axis(RA.getColumn(i));
        for (int32 i = 0; i < 3; ++i) Axis(RB.getColumn(i));
        for (int32 i = 0; i < 3; ++i)
            for (int32 j = 0; j < 3; ++j) Axis(RA.getColumn(i).cross(RB.getColumn(j)));
        return Depth;
    }

    void RayTest(FRayCollector& C) const
    {
        PrepareQueries();
        const btVector3 Zero(0, 0, 0);
        WalkSegment(C.From, C.To, Zero, Zero, C.m_closestHitFraction, [&](const btCollisionObject* O) {
            if (C.m_closestHitFraction == btScalar(0)) return false;
            if (C.needsCollision(const_cast<btCollisionObject*>(O)->getBroadphaseHandle())) RayTestObject(O, C);
            return true;
        });
    }

    // Sweeps a sphere or capsule against a box object exactly, reporting a hit to C; false for other pairs, which
    // Bullet's convex cast handles.
    static bool SweepRoundAgainstBox(const btConvexShape* Shape, const btTransform& From, const btTransform& To, const btCollisionObject* O,
                                     FConvexCollector& C)
    {
        if (O->getCollisionShape()->getShapeType() != BOX_SHAPE_PROXYTYPE) return false;
        btVector3 Core(0, 0, 0);
        btScalar Radius;
        if (Shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE)
        {
            Radius = static_cast<const btSphereShape*>(Shape)->getRadius();
        }
        else if (Shape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE)
        {
            const auto* Capsule = static_cast<const btCapsuleShape*>(Shape);
            Radius = Capsule->getRadius();
            Core = From.getBasis().getColumn(Capsule->getUpAxis()) * Capsule->getHalfHeight();
        }
        else
        {
            return false;
        }
        const btTransform& BoxPose = O->getWorldTransform();
        const btMatrix3x3& Basis = BoxPose.getBasis();
        const auto Local = [](const btVector3& V) { return FVector(V.x(), V.y(), V.z()); };
        const FVector Centre = Local(BoxPose.invXform(From.getOrigin()));
        const FVector Half = Local(static_cast<const btBoxShape*>(O->getCollisionShape())->getHalfExtentsWithMargin());
        const FVector Axis = Local(Basis.transpose() * Core);
        const FVector D = Local(Basis.transpose() * (To.getOrigin() - From.getOrigin()));
        FVector OnBox, Normal;
        const double T = CapsuleSweepBox(Centre - Axis, Centre + Axis, Radius, D, Half, OnBox, Normal);
        if (T < 0 || T >= C.m_closestHitFraction) return true;
        const btVector3 N = Basis * btVector3(btScalar(Normal.X), btScalar(Normal.Y), btScalar(Normal.Z));
        const btVector3 P = BoxPose * btVector3(btScalar(OnBox.X), btScalar(OnBox.Y), btScalar(OnBox.Z));
        btCollisionWorld::LocalConvexResult R(O, nullptr, N, P, btScalar(T));
        C.addSingleResult(R, true);
        return true;
    }

    void ConvexSweep(const btConvexShape* Shape, const btTransform& From, const btTransform& To, FConvexCollector& C) const
    {
        PrepareQueries();
        btVector3 ExtLo, ExtHi;
        Shape->getAabb(btTransform(From.getRotation()), ExtLo, ExtHi);
        WalkSegment(From.getOrigin(), To.getOrigin(), ExtLo, ExtHi, C.m_closestHitFraction, [&](const btCollisionObject* O) {
            if (C.m_closestHitFraction == btScalar(0)) return false;
            if (!C.needsCollision(const_cast<btCollisionObject*>(O)->getBroadphaseHandle()) || !MayTouchBox(Shape, From, To, O)) return true;
            if (!SweepRoundAgainstBox(Shape, From, To, O, C))
                btCollisionWorld::objectQuerySingle(Shape, From, To, const_cast<btCollisionObject*>(O), O->getCollisionShape(), O->getWorldTransform(), C, 0);
            return true;
        });
    }

    // Penetrations of Shape at Pose (cm) against what the query sees, appended to Out; Skip (a swept mover's own
    // body) is never tested. With bDepthOnly the caller needs only which primitives overlap: box against box is
    // then decided without contact points.
    void Contacts(btCollisionShape* Shape, const btTransform& Pose, const FPhysicsQuery& Q, const btCollisionObject* Skip, TArray<FRawHit>& Out,
                  bool bDepthOnly = false) const
    {
        PrepareQueries();
        Probe.setCollisionFlags(0);  // a default object counts as static, and static pairs are never tested
        Probe.setCollisionShape(Shape);
        Probe.setWorldTransform(Pose);
        FContactCollector C;
        C.Query = &Q;
        C.Self = &Probe;
        C.Skip = Skip;
        C.Out = &Out;
        btVector3 Lo, Hi;
        Shape->getAabb(Pose, Lo, Hi);
        const auto* Convex = Shape->isConvex() ? static_cast<const btConvexShape*>(Shape) : nullptr;
        auto& World = const_cast<btDiscreteDynamicsWorld&>(DynamicsWorld);
        WalkBox(Lo, Hi, [&](const btCollisionObject* O) {
            if (!C.needsCollision(const_cast<btCollisionObject*>(O)->getBroadphaseHandle())) return;
            if (Convex && !MayTouchBox(Convex, Pose, Pose, O)) return;
            if (bDepthOnly && Shape->getShapeType() == BOX_SHAPE_PROXYTYPE && O->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE)
            {
                const btScalar Depth = BoxBoxDepth(static_cast<const btBoxShape*>(Shape)->getHalfExtentsWithMargin(), Pose,
                                                   static_cast<const btBoxShape*>(O->getCollisionShape())->getHalfExtentsWithMargin(), O->getWorldTransform());
                const FBodyInstance* B = BodyOf(O);
                if (!B || Depth * MToCm <= PenetrationToleranceCm) return;
                FRawHit H;
                H.Body = B;
                H.Component = B->Owner;
                H.Response = QueryResponse(H.Component, Q);
                if (H.Response == ECR_Ignore) return;
                H.Fraction = 0;
                H.bPenetrating = true;
                H.Depth = Depth * MToCm;
                Out.Add(H);
                return;
            }
            World.contactPairTest(&Probe, const_cast<btCollisionObject*>(O), C);
        });
    }

    // Nearest first, equal times by creation order, otherwise in the order found. An insertion sort: queries
    // collect a handful of hits, mostly in order already (the walks go nearest first), and it needs no buffer.
    static void SortHits(TArray<FRawHit>& Hits)
    {
        const auto Before = [](const FRawHit& A, const FRawHit& B) {
            if (A.Fraction != B.Fraction) return A.Fraction < B.Fraction;
            return A.Body->Order < B.Body->Order;
        };
        for (int32 i = 1; i < Hits.Num(); ++i)
        {
            if (!Before(Hits[i], Hits[i - 1])) continue;
            const FRawHit H = Hits[i];
            int32 j = i;
            for (; j > 0 && Before(H, Hits[j - 1]); --j) Hits[j] = Hits[j - 1];
            Hits[j] = H;
        }
    }

    // Keeps, per component, the nearest hit; then trims everything behind the first block. In place, so the
    // scratch list keeps its allocation between queries.
    static bool FinishMulti(TArray<FRawHit>& Hits)
    {
        SortHits(Hits);
        int32 Kept = 0;
        bool bBlocked = false;
        for (int32 i = 0; i < Hits.Num() && !bBlocked; ++i)
        {
            bool bSeen = false;
            for (int32 k = 0; k < Kept && !bSeen; ++k) bSeen = Hits[k].Component == Hits[i].Component;
            if (bSeen) continue;
            if (Kept != i) Hits[Kept] = Hits[i];
            bBlocked = Hits[Kept].Response == ECR_Block;
            ++Kept;
        }
        Hits.SetNum(Kept);
        return bBlocked;
    }
};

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
    Impl->DynamicsWorld.updateSingleAabb(B->Body);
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

float FPhysicsScene::SweepPrimitive(const UPrimitiveComponent* P, const FVector& Delta, const FQuat& NewRotation, FHitResult& OutHit) const
{
    OutHit.Reset(1.f);
    const FBodyInstance* B = P ? P->Body : nullptr;
    const FVector Start = P ? P->GetComponentLocation() : FVector::ZeroVector;
    const FVector End = Start + Delta;
    OutHit.TraceStart = Start;
    OutHit.TraceEnd = End;
    if (!B || Delta.IsZero()) return 1.f;
    FPhysicsQuery Q;
    Q.Kind = FPhysicsQuery::EKind::Mover;
    Q.Mover = P;
    const FImpl& I = *Impl;
    TArray<FRawHit>& Hits = I.Scratch;
    TArray<FRawHit>& Initial = I.Initial;
    Hits.Reset();
    Initial.Reset();

    // The convex pieces of the mover with their poses at the start and the end.
    const btTransform From = ToBt(NewRotation, Start);
    const btTransform To = ToBt(NewRotation, End);
    const auto ForEachPiece = [&](auto&& Fn) {
        if (B->bCompound)
        {
            const auto* C = static_cast<const btCompoundShape*>(B->Shape);
            for (int32 i = 0; i < C->getNumChildShapes(); ++i)
                Fn(static_cast<const btConvexShape*>(C->getChildShape(i)), C->getChildTransform(i));
        }
        else if (B->Shape->isConvex())
        {
            Fn(static_cast<const btConvexShape*>(B->Shape), btTransform::getIdentity());
        }
    };
    ForEachPiece([&](const btConvexShape* S, const btTransform& Local) {
        I.Contacts(const_cast<btConvexShape*>(S), From * Local, Q, B->Body, Initial);
    });
    // Starting inside an obstacle: blocked unless the move leads out of it.
    TArray<const FBodyInstance*>& Skip = I.SkipScratch;
    Skip.Reset();
    const FRawHit* Deepest = nullptr;
    for (const FRawHit& H : Initial)
    {
        if (H.Response != ECR_Block) continue;
        if ((Delta | H.Normal) > 0.0)
        {
            Skip.AddUnique(H.Body);
            continue;
        }
        if (!Deepest || H.Depth > Deepest->Depth) Deepest = &H;
    }
    if (Deepest)
    {
        I.ToHit(*Deepest, Start, End, false, OutHit);
        return 0.f;
    }
    ForEachPiece([&](const btConvexShape* S, const btTransform& Local) {
        FConvexCollector C;
        C.Query = &Q;
        C.Out = &Hits;
        C.Skip = &Skip;
        C.Self = B->Body;
        I.ConvexSweep(S, From * Local, To * Local, C);
    });
    const FRawHit* First = nullptr;
    for (const FRawHit& H : Hits)
        if (H.Response == ECR_Block && (!First || H.Fraction < First->Fraction || (H.Fraction == First->Fraction && H.Body->Order < First->Body->Order))) First = &H;
    if (!First) return 1.f;
    FRawHit Hit = *First;
    if ((Hit.Normal | Delta) > 0) Hit.Normal = -Hit.Normal;
    I.ToHit(Hit, Start, End, false, OutHit);
    const double Len = Delta.Size();
    const double Fraction = FMath::Max(0.0, Hit.Fraction - MovePullBackCm / Len);
    OutHit.Time = float(Fraction);
    OutHit.Location = Start + Delta * Fraction;
    OutHit.Distance = float(Len * Fraction);
    return float(Fraction);
}

bool FPhysicsScene::Sweep(TArray<FHitResult>& OutHits, const FVector& Start, const FVector& End, const FQuat& Rot, const FCollisionShape& Shape,
                          const FPhysicsQuery& Query, bool bMulti) const
{
    OutHits.Reset();
    const FImpl& I = *Impl;
    TArray<FRawHit>& Hits = I.Scratch;
    Hits.Reset();
    FImpl::FQueryShape QS;
    btConvexShape* S = QS.Get(Shape);
    const bool bLine = S == nullptr;
    if (bLine)
    {
        if (Start.Equals(End, 1e-6)) return false;
        FRayCollector C;
        C.Query = &Query;
        C.bMulti = bMulti;
        C.Out = &Hits;
        C.From = ToBt(Start);
        C.To = ToBt(End);
        I.RayTest(C);
    }
    else
    {
        const btTransform From = ToBt(Rot, Start);
        if (!Query.Params || Query.Params->bFindInitialOverlaps) I.Contacts(S, From, Query, nullptr, Hits);
        if (!Start.Equals(End, 1e-6))
        {
            TArray<const FBodyInstance*>& Skip = I.SkipScratch;
            Skip.Reset();
            for (const FRawHit& H : Hits) Skip.AddUnique(H.Body);
            FConvexCollector C;
            C.Query = &Query;
            C.bMulti = bMulti;
            C.Out = &Hits;
            C.Skip = &Skip;
            I.ConvexSweep(S, From, ToBt(Rot, End), C);
        }
        const FVector Dir = End - Start;
        for (FRawHit& H : Hits)
            if (!H.bPenetrating && (H.Normal | Dir) > 0) H.Normal = -H.Normal;
    }
    bool bBlocked = false;
    if (bMulti)
    {
        bBlocked = FImpl::FinishMulti(Hits);
    }
    else
    {
        const FRawHit* First = nullptr;
        for (const FRawHit& H : Hits)
        {
            if (H.Response != ECR_Block) continue;
            const bool bBetter = !First || H.Fraction < First->Fraction ||
                                 (H.Fraction == First->Fraction && (H.bPenetrating && First->bPenetrating ? H.Depth > First->Depth : H.Body->Order < First->Body->Order));
            if (bBetter) First = &H;
        }
        if (First)
        {
            FRawHit Keep = *First;
            Hits.Reset();
            Hits.Add(Keep);
            bBlocked = true;
        }
        else
        {
            Hits.Reset();
        }
    }
    for (const FRawHit& H : Hits) I.ToHit(H, Start, End, bLine, OutHits.Emplace_GetRef());
    return bBlocked;
}

bool FPhysicsScene::Overlap(TArray<FOverlapResult>* OutOverlaps, const FVector& Pos, const FQuat& Rot, const FCollisionShape& Shape,
                            const FPhysicsQuery& Query, EOverlapMode Mode) const
{
    if (OutOverlaps) OutOverlaps->Reset();
    const FImpl& I = *Impl;
    FImpl::FQueryShape QS;
    btConvexShape* S = QS.Get(Shape);
    if (!S) return false;
    TArray<FRawHit>& Hits = I.Scratch;
    Hits.Reset();
    I.Contacts(S, ToBt(Rot, Pos), Query, nullptr, Hits, true);
    FImpl::SortHits(Hits);
    bool bAny = false;
    for (const FRawHit& H : Hits)
    {
        const bool bMatch = Mode == EOverlapMode::AnyBlocking ? H.Response == ECR_Block : true;
        if (!bMatch) continue;
        bAny = true;
        if (!OutOverlaps) return true;
        if (OutOverlaps->ContainsByPredicate([&](const FOverlapResult& O) { return O.Component.Get() == H.Component; })) continue;
        FOverlapResult& O = OutOverlaps->Emplace_GetRef();
        O.Component = H.Component;
        O.OverlapActor = H.Component->GetOwner();
        O.bBlockingHit = H.Response == ECR_Block;
    }
    return bAny;
}

bool FPhysicsScene::TraceComponent(FHitResult& OutHit, const UPrimitiveComponent* Component, const FVector& Start, const FVector& End) const
{
    OutHit.Reset(1.f);
    const FBodyInstance* B = Component ? Component->Body : nullptr;
    if (!B || Start.Equals(End, 1e-6)) return false;
    const FImpl& I = *Impl;
    TArray<FRawHit>& Hits = I.Scratch;
    Hits.Reset();
    FPhysicsQuery Q;
    FRayCollector C;
    C.Query = &Q;
    C.Out = &Hits;
    C.From = ToBt(Start);
    C.To = ToBt(End);
    C.Only = B->Body;
    RayTestObject(B->Body, C);
    if (Hits.IsEmpty()) return false;
    FImpl::SortHits(Hits);
    I.ToHit(Hits[0], Start, End, true, OutHit);
    return true;
}

// --- bodies ---
bool FPhysicsScene::IsSimulating(const FBodyInstance* B) { return B && B->bSimulated; }

void FPhysicsScene::ApplySettings(FBodyInstance* B)
{
    if (!B || !B->Body) return;
    const FBodySettings& S = B->Owner->BodySettings;
    btRigidBody* R = B->Body;
    if (!B->bSimulated) return;
    // Damping is a rate per second (the velocity decays as exp(-c t)); Bullet takes the share of velocity lost
    // per second and clamps it at 1, which would stop any body damped at 1/s or more dead.
    const auto BulletDamping = [](float PerSecond) { return btScalar(1.0 - std::exp(-FMath::Max(PerSecond, 0.f))); };
    R->setDamping(BulletDamping(S.LinearDamping), BulletDamping(S.AngularDamping));
    const double Mass = FImpl::BodyMass(B);
    btVector3 Inertia(0, 0, 0);
    B->Shape->calculateLocalInertia(btScalar(Mass), Inertia);
    R->setMassProps(btScalar(Mass), Inertia);
    R->updateInertiaTensor();
    if (S.bEnableGravity) R->setGravity(btVector3(0, 0, btScalar(PhysicsDefaults::GravityZ * CmToM)));
    else R->setGravity(btVector3(0, 0, 0));
    R->setFlags(S.bEnableGravity ? (R->getFlags() & ~BT_DISABLE_WORLD_GRAVITY) : (R->getFlags() | BT_DISABLE_WORLD_GRAVITY));
    if (S.bUseCCD)
    {
        btVector3 Lo, Hi;
        B->Shape->getAabb(btTransform::getIdentity(), Lo, Hi);
        const btVector3 Size = Hi - Lo;
        const btScalar Min = btMin(Size.x(), btMin(Size.y(), Size.z()));
        R->setCcdMotionThreshold(Min * btScalar(0.25));
        R->setCcdSweptSphereRadius(Min * btScalar(0.4));
    }
    else
    {
        R->setCcdMotionThreshold(0);
    }
    if (S.DOFMode == EDOFMode::XYPlane)
    {
        R->setLinearFactor(btVector3(1, 1, 0));
        R->setAngularFactor(btVector3(0, 0, 1));
        btVector3 V = R->getLinearVelocity();
        V.setZ(0);
        R->setLinearVelocity(V);
        btVector3 W = R->getAngularVelocity();
        R->setAngularVelocity(btVector3(0, 0, W.z()));
    }
    else
    {
        R->setLinearFactor(btVector3(1, 1, 1));
        R->setAngularFactor(btVector3(1, 1, 1));
    }
}

FVector FPhysicsScene::GetLinearVelocity(const FBodyInstance* B)
{
    if (!B || !B->Body) return FVector::ZeroVector;
    return FromBt(B->Body->getLinearVelocity());
}

void FPhysicsScene::SetLinearVelocity(FBodyInstance* B, const FVector& V)
{
    if (!B || !B->bSimulated) return;
    B->Body->setLinearVelocity(ToBt(V) * B->Body->getLinearFactor());
    if (!V.IsZero()) B->Body->activate(true);
}

FVector FPhysicsScene::GetAngularVelocityDeg(const FBodyInstance* B)
{
    if (!B || !B->Body) return FVector::ZeroVector;
    const btVector3 W = B->Body->getAngularVelocity();
    return FVector(W.x(), W.y(), W.z()) * (180.0 / UE_PI);
}

void FPhysicsScene::SetAngularVelocityDeg(FBodyInstance* B, const FVector& V)
{
    if (!B || !B->bSimulated) return;
    const FVector R = V * DegToRad;
    B->Body->setAngularVelocity(btVector3(btScalar(R.X), btScalar(R.Y), btScalar(R.Z)) * B->Body->getAngularFactor());
    if (!V.IsZero()) B->Body->activate(true);
}

void FPhysicsScene::AddImpulse(FBodyInstance* B, const FVector& Impulse, bool bVelChange)
{
    if (!B || !B->bSimulated) return;
    B->Body->activate(true);
    if (bVelChange) B->Body->setLinearVelocity(B->Body->getLinearVelocity() + ToBt(Impulse) * B->Body->getLinearFactor());
    else B->Body->applyCentralImpulse(ToBt(Impulse));  // kg cm/s -> kg m/s
}

void FPhysicsScene::AddImpulseAtLocation(FBodyInstance* B, const FVector& Impulse, const FVector& Location)
{
    if (!B || !B->bSimulated) return;
    B->Body->activate(true);
    B->Body->applyImpulse(ToBt(Impulse), ToBt(Location) - B->Body->getCenterOfMassPosition());
}

void FPhysicsScene::AddForce(FBodyInstance* B, const FVector& Force, bool bAccelChange)
{
    if (!B || !B->bSimulated) return;
    const FVector F = (bAccelChange ? Force * double(GetMassKg(B)) : Force) * CmToM;
    B->PendingForce += F;
}

void FPhysicsScene::SetAwake(FBodyInstance* B, bool bAwake)
{
    if (!B || !B->bSimulated) return;
    if (bAwake) B->Body->activate(true);
    else
    {
        B->Body->setLinearVelocity(btVector3(0, 0, 0));
        B->Body->setAngularVelocity(btVector3(0, 0, 0));
        B->Body->setActivationState(ISLAND_SLEEPING);
    }
}

bool FPhysicsScene::IsAwake(const FBodyInstance* B) { return B && B->bSimulated && B->Body->isActive(); }

float FPhysicsScene::GetMassKg(const FBodyInstance* B)
{
    if (!B || !B->bSimulated) return 0.f;
    const btScalar Inv = B->Body->getInvMass();
    return Inv > 0 ? float(1.0 / Inv) : 0.f;
}

// --- joints and drives ---
FPhysicsJoint* FPhysicsScene::CreateJoint(UPrimitiveComponent* A, UPrimitiveComponent* B, const FTransform& WorldFrame, const FPhysicsJointSetup& Setup)
{
    auto* J = new FPhysicsJoint;
    J->A = A;
    J->B = B;
    J->Setup = Setup;
    const FTransform Frame(WorldFrame.GetRotation().GetNormalized(), WorldFrame.GetLocation());
    J->FrameInA = A ? Frame.GetRelativeTransform(FTransform(A->GetComponentQuat(), A->GetComponentLocation())) : Frame;
    J->FrameInB = B ? Frame.GetRelativeTransform(FTransform(B->GetComponentQuat(), B->GetComponentLocation())) : Frame;
    Impl->Joints.Add(J);
    Impl->BuildJoint(J);
    return J;
}

void FPhysicsScene::DestroyJoint(FPhysicsJoint* J)
{
    if (!J) return;
    Impl->DetachJoint(J);
    Impl->Joints.Remove(J);
    delete J;
}

void FPhysicsScene::AddDrive(FPhysicsDrive* D) { Impl->Drives.AddUnique(D); }
void FPhysicsScene::RemoveDrive(FPhysicsDrive* D) { Impl->Drives.Remove(D); }

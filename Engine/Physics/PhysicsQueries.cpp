// The scene's queries: line traces, shape sweeps, overlaps and a primitive's own swept move, over broadphase
// walks that keep their storage, with exact narrow phases where Bullet's stop early.
#include "Engine/Physics/BulletScene.h"

#include "Engine/Physics/BroadphaseTree.h"
#include "Engine/Physics/CollisionMath.h"
#include "Engine/World/Actor.h"
#include "Engine/World/PrimitiveComponent.h"

#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <cmath>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace PhysicsSeam;

namespace PhysicsSeam
{
ECollisionResponse MinResponse(ECollisionResponse A, ECollisionResponse B) { return A < B ? A : B; }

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


// Starts a candidate hit on body B's element named by Info; false when the query ignores that element (a single
// query also passes over what does not block). Only: the trace names its one primitive, which always blocks.
bool StartHit(const FBodyInstance* B, const btCollisionWorld::LocalShapeInfo* Info, const FPhysicsQuery& Query, bool bMulti, bool bOnly, FRawHit& H)
{
    if (Info)
    {
        if (B->bCompound) H.Child = Info->m_triangleIndex;
        else H.Triangle = Info->m_triangleIndex;
    }
    H.Component = B->ElementComponent(H.Child);
    H.Response = bOnly ? ECR_Block : QueryResponse(H.Component, Query);
    if (H.Response == ECR_Ignore || (!bMulti && H.Response != ECR_Block)) return false;
    H.Body = B;
    return true;
}

struct FRayCollector : btCollisionWorld::RayResultCallback
{
    const FPhysicsQuery* Query = nullptr;
    bool bMulti = false;
    TArray<FRawHit>* Out = nullptr;
    btVector3 From, To;
    const btCollisionObject* Only = nullptr;
    bool bPassOverParts = true;   // a compound's parts the segment passes clear of are not tested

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
        if (!StartHit(B, R.m_localShapeInfo, *Query, bMulti, Only != nullptr, H)) return m_closestHitFraction;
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
constexpr btScalar FaceTolerance = btScalar(1e-4);  // m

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
                // A segment along a face (the seam between two floor tiles) touches the box: the rounding of
                // the world-to-box transform must not put it outside both boxes that share the face.
                if (btFabs(S[Axis]) > Half[Axis] + FaceTolerance) return -1;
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
        // The cast is the costly part of a trace: first drop the segments that pass clear of the shape's own
        // bounds, grown by its margin and 2 mm more, within which alone the cast can report a hit.
        btVector3 Lo, Hi;
        Shape->getAabb(btTransform::getIdentity(), Lo, Hi);
        const btVector3 Slack(btScalar(2e-3), btScalar(2e-3), btScalar(2e-3));
        Lo -= Slack;
        Hi += Slack;
        btScalar Enter = 0, Exit = 1;
        for (int32 Axis = 0; Axis < 3; ++Axis)
        {
            if (btFabs(D[Axis]) < SIMD_EPSILON)
            {
                if (S[Axis] < Lo[Axis] || S[Axis] > Hi[Axis]) return -1;
                continue;
            }
            btScalar T0 = (Lo[Axis] - S[Axis]) / D[Axis];
            btScalar T1 = (Hi[Axis] - S[Axis]) / D[Axis];
            if (T0 > T1) std::swap(T0, T1);
            Enter = btMax(Enter, T0);
            Exit = btMin(Exit, T1);
            if (Enter > Exit) return -1;
        }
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

// A segment brought into a body's frame, to rule out the parts of the body it passes clear of. The test is
// conservative: every box is grown by far more than the rounding of the segment's move into the body's frame (a
// millimetre, and two millionths of the segment's length and of its reach from the origin), so a part the exact
// test would find is never ruled out, and a segment that is not finite rules out nothing.
struct FSegmentInBody
{
    btVector3 From, Delta;
    btScalar Pad;
    bool bFinite;
    FSegmentInBody(const btVector3& LocalFrom, const btVector3& LocalTo, const btVector3& WorldFrom, const btVector3& WorldTo)
        : From(LocalFrom), Delta(LocalTo - LocalFrom)
    {
        const btVector3 A = WorldFrom.absolute(), B = WorldTo.absolute();
        const btScalar Reach = btMax(btMax(btMax(A.x(), A.y()), A.z()), btMax(btMax(B.x(), B.y()), B.z()));
        Pad = btScalar(0.001) + btScalar(2e-6) * (Reach + Delta.length());
        bFinite = std::isfinite(From.x()) && std::isfinite(From.y()) && std::isfinite(From.z()) && std::isfinite(Delta.x()) &&
                  std::isfinite(Delta.y()) && std::isfinite(Delta.z()) && std::isfinite(Pad);
    }
    // Whether the segment, up to fraction MaxT of its length, may meet the box Lo..Hi.
    bool MayMeet(const btVector3& Lo, const btVector3& Hi, btScalar MaxT) const
    {
        if (!bFinite || !(MaxT >= btScalar(0))) return true;
        btScalar Enter = 0, Exit = MaxT;
        for (int32 Axis = 0; Axis < 3; ++Axis)
        {
            const btScalar L = Lo[Axis] - Pad, H = Hi[Axis] + Pad, S = From[Axis], D = Delta[Axis];
            if (D == btScalar(0))
            {
                if (S < L || S > H) return false;
                continue;
            }
            btScalar T0 = (L - S) / D, T1 = (H - S) / D;
            if (T0 > T1) std::swap(T0, T1);
            Enter = btMax(Enter, T0);
            Exit = btMin(Exit, T1);
            if (Enter > Exit) return false;
        }
        return true;
    }
};

// The parts of a compound, each reported as Report does. A part whose bounds the segment passes clear of is not
// looked at, since its shape and pose lie elsewhere in memory and most of a vehicle's parts are missed; a body of
// a few parts is cheaper to test whole than to bring the segment into its frame first. Out of line, so that the
// test of a single shape stays small.
template <class FReport>
[[gnu::noinline]] void RayTestParts(const btCollisionObject* O, const btCompoundShape& Compound, const FRayCollector& C, FReport&& Report)
{
    const btTransform& Pose = O->getWorldTransform();
    const int32 Children = Compound.getNumChildShapes();
    const FBodyInstance* B = C.bPassOverParts && Children >= 4 ? BodyOf(O) : nullptr;
    const TArray<btVector3>* Bounds = B && B->ChildBounds.Num() == 2 * Children ? &B->ChildBounds : nullptr;
    std::optional<FSegmentInBody> Segment;
    if (Bounds)
    {
        const btTransform Local = Pose.inverse();
        Segment.emplace(Local(C.From), Local(C.To), C.From, C.To);
    }
    for (int32 i = 0; i < Children; ++i)
    {
        if (Segment && !Segment->MayMeet((*Bounds)[2 * i], (*Bounds)[2 * i + 1], C.m_closestHitFraction)) continue;
        if (Compound.getChildShape(i)->isConvex()) Report(Compound.getChildShape(i), Pose * Compound.getChildTransform(i), i);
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
        RayTestParts(O, *static_cast<const btCompoundShape*>(Shape), C, Report);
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
        if (!StartHit(B, R.m_localShapeInfo, *Query, bMulti, false, H)) return m_closestHitFraction;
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

}  // namespace PhysicsSeam

namespace
{
// A query's own shape in Bullet's terms, built on the caller's stack.
// The query's shape in Bullet's terms, made only for the kind asked for: a line trace makes none.
struct FQueryShape
{
    std::optional<btBoxShape> Box;
    std::optional<btSphereShape> Sphere;
    std::optional<btCapsuleShapeZ> Capsule;
    btConvexShape* Get(const FCollisionShape& S)
    {
        switch (S.ShapeType)
        {
        case FCollisionShape::EShape::Box:
        {
            const FVector E = S.HalfExtent.GetAbs();
            Box.emplace(ToBt(FVector(FMath::Max(E.X, 0.01), FMath::Max(E.Y, 0.01), FMath::Max(E.Z, 0.01))));
            Box->setMargin(FMath::Min(ShapeMargin, btScalar(FMath::Max(E.GetMin(), 0.01) * CmToM * 0.5)));
            return &*Box;
        }
        case FCollisionShape::EShape::Sphere:
            Sphere.emplace(btScalar(FMath::Max(S.Radius, 0.01f) * CmToM));
            return &*Sphere;
        case FCollisionShape::EShape::Capsule:
        {
            const float R = FMath::Max(S.Radius, 0.01f);
            const float Cyl = FMath::Max(S.HalfHeight - R, 0.f);
            if (Cyl <= 0.f)
            {
                Sphere.emplace(btScalar(R * CmToM));
                return &*Sphere;
            }
            Capsule.emplace(btScalar(R * CmToM), btScalar(2 * Cyl * CmToM));
            return &*Capsule;
        }
        case FCollisionShape::EShape::Line: return nullptr;
        }
        return nullptr;
    }
};

// A segment From + t * Dir (t in 0..1) against the bounds of tree nodes grown by a moving shape's extent
// ExtLo..ExtHi: where it enters a node's bounds, or a value above 1 when it misses. Every tree walk runs this at
// each node it reaches, so the three axes go at once where the processor allows: the same differences and
// products, and the same entry and miss as one axis after the other (the entry only grows and the exit only
// shrinks, so a miss found on any axis is a miss at the end).
struct FSegmentBounds
{
#if defined(__SSE2__)
    __m128 From, InvDir, ExtLo, ExtHi;
    FSegmentBounds(const btVector3& InFrom, const btVector3& InInvDir, const btVector3& InExtLo, const btVector3& InExtHi)
        : From(ThreeLanes(InFrom)), InvDir(ThreeLanes(InInvDir)), ExtLo(ThreeLanes(InExtLo)), ExtHi(ThreeLanes(InExtHi))
    {
    }
    static __m128 XyzMask() { return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)); }
    // A vector's fourth float is whatever its maker left there (the walk's inverse direction leaves it unset), and
    // a denormal there would slow every node's arithmetic on some processors: it joins as zero.
    static __m128 ThreeLanes(const btVector3& V) { return _mm_and_ps(XyzMask(), _mm_loadu_ps(V.m_floats)); }
    btScalar Enter(const btDbvtVolume& V) const
    {
        const __m128 Lo = _mm_sub_ps(_mm_loadu_ps(V.Mins().m_floats), ExtHi);
        const __m128 Hi = _mm_sub_ps(_mm_loadu_ps(V.Maxs().m_floats), ExtLo);
        const __m128 T0 = _mm_mul_ps(_mm_sub_ps(Lo, From), InvDir);
        const __m128 T1 = _mm_mul_ps(_mm_sub_ps(Hi, From), InvDir);
        // The unused fourth lane joins as the segment's own range, 0..1, which changes nothing.
        const __m128 Xyz = XyzMask();
        const __m128 Near = _mm_and_ps(Xyz, _mm_min_ps(T0, T1));
        const __m128 Far = _mm_or_ps(_mm_and_ps(Xyz, _mm_max_ps(T0, T1)), _mm_andnot_ps(Xyz, _mm_set_ps(1, 0, 0, 0)));
        __m128 In = _mm_max_ps(Near, _mm_shuffle_ps(Near, Near, _MM_SHUFFLE(1, 0, 3, 2)));
        In = _mm_max_ps(In, _mm_shuffle_ps(In, In, _MM_SHUFFLE(2, 3, 0, 1)));
        __m128 Out = _mm_min_ps(Far, _mm_shuffle_ps(Far, Far, _MM_SHUFFLE(1, 0, 3, 2)));
        Out = _mm_min_ps(Out, _mm_shuffle_ps(Out, Out, _MM_SHUFFLE(2, 3, 0, 1)));
        const btScalar E = _mm_cvtss_f32(In);
        return E > _mm_cvtss_f32(Out) ? btScalar(2) : E;
    }
#else
    btVector3 From, InvDir, ExtLo, ExtHi;
    FSegmentBounds(const btVector3& InFrom, const btVector3& InInvDir, const btVector3& InExtLo, const btVector3& InExtHi)
        : From(InFrom), InvDir(InInvDir), ExtLo(InExtLo), ExtHi(InExtHi)
    {
    }
    btScalar Enter(const btDbvtVolume& V) const
    {
        const btVector3 Lo = V.Mins() - ExtHi, Hi = V.Maxs() - ExtLo;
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
#endif
};

// False when the bounds of Shape, at PoseA and at PoseB, lie wholly outside a box-shaped Object along one of
// the box's own axes: then neither a sweep between the poses nor a penetration can touch it. The 2 mm slack
// covers Bullet's convex cast, which reports a hit once the shapes come within 1 mm.
bool MayTouchBox(const btConvexShape* Shape, const btTransform& PoseA, const btTransform& PoseB, const btCollisionObject* Object)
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

// A Bullet box at a pose as the box-overlap test takes it (metres).
CollisionMath::FOrientedBox OrientedBox(const btBoxShape* Box, const btTransform& Pose)
{
    const auto Vec = [](const btVector3& V) { return FVector(V.x(), V.y(), V.z()); };
    CollisionMath::FOrientedBox Out;
    Out.Centre = Vec(Pose.getOrigin());
    for (int32 i = 0; i < 3; ++i) Out.Axes[i] = Vec(Pose.getBasis().getColumn(i));
    Out.Half = Vec(Box->getHalfExtentsWithMargin());
    return Out;
}

// Sweeps a sphere or capsule against a box object exactly, reporting a hit to C; false for other pairs, which
// Bullet's convex cast handles.
bool SweepRoundAgainstBox(const btConvexShape* Shape, const btTransform& From, const btTransform& To, const btCollisionObject* O,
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
    const double T = CollisionMath::CapsuleSweepBox(Centre - Axis, Centre + Axis, Radius, D, Half, OnBox, Normal);
    if (T < 0 || T >= C.m_closestHitFraction) return true;
    const btVector3 N = Basis * btVector3(btScalar(Normal.X), btScalar(Normal.Y), btScalar(Normal.Z));
    const btVector3 P = BoxPose * btVector3(btScalar(OnBox.X), btScalar(OnBox.Y), btScalar(OnBox.Z));
    btCollisionWorld::LocalConvexResult R(O, nullptr, N, P, btScalar(T));
    C.addSingleResult(R, true);
    return true;
}

// Nearest first, equal times by creation order, otherwise in the order found. An insertion sort: queries
// collect a handful of hits, mostly in order already (the walks go nearest first), and it needs no buffer.
void SortHits(TArray<FRawHit>& Hits)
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
bool FinishMulti(TArray<FRawHit>& Hits)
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

}  // namespace

// Bullet's own world queries test every proxy a ray crosses (they never shrink the ray to the closest hit)
// and allocate their walk stacks per call. These walks visit nearer nodes first, drop nodes behind the
// closest blocking hit found so far, reject boxes that the query's bounds miss in the box's own frame, and
// keep their stacks between calls. The narrow phase stays Bullet's except where ours is exact.

// Bullet's trees grow by insertion, which leaves them deep and badly split after a map's statics are added
// one by one; they are rebuilt top-down once enough has changed (bodies also migrate to the fixed tree
// after resting a few steps). Asked before each query and at the end of each step.
void FPhysicsScene::FImpl::PrepareQueries() const
{
    btDbvtBroadphase& BP = const_cast<btDbvtBroadphase&>(Broadphase);
    const int32 Leaves = BP.m_sets[0].m_leaves + BP.m_sets[1].m_leaves;
    const int32 Drift = TreeChanges + FMath::Abs(BP.m_sets[1].m_leaves - FixedLeavesAtRebuild);
    if (Drift <= 8 + Leaves / 16) return;
    for (btDbvt& Set : BP.m_sets) RebuildTopDown(Set);
    TreeChanges = 0;
    FixedLeavesAtRebuild = BP.m_sets[1].m_leaves;
}

// Visits the objects whose bounds, grown by the moving shape's ExtLo..ExtHi, the segment crosses before
// MaxFraction (which the visitor may lower), nearer first. Visit returns false to stop.
template <class FVisit>
void FPhysicsScene::FImpl::WalkSegment(const btVector3& From, const btVector3& To, const btVector3& ExtLo, const btVector3& ExtHi, const btScalar& MaxFraction,
                                       FVisit&& Visit) const
{
    const btVector3 Dir = To - From;
    btVector3 InvDir;
    for (int32 Axis = 0; Axis < 3; ++Axis) InvDir[Axis] = Dir[Axis] == 0 ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / Dir[Axis];
    const FSegmentBounds Segment(From, InvDir, ExtLo, ExtHi);
    const auto Enter = [&](const btDbvtNode* N) { return Segment.Enter(N->volume); };
    for (const btDbvt& Set : Broadphase.m_sets)
    {
        if (!Set.m_root) continue;
        RayStack.Reset();
        FRayNode N{Set.m_root, Enter(Set.m_root)};
        for (;;)
        {
            if (N.Enter <= MaxFraction)
            {
                if (N.Node->isleaf())
                {
                    const auto* Proxy = static_cast<const btBroadphaseProxy*>(N.Node->data);
                    if (!Visit(static_cast<const btCollisionObject*>(Proxy->m_clientObject))) return;
                }
                else
                {
                    // The nearer child goes on at once (the second on a tie), the farther waits on the stack.
                    FRayNode Near{N.Node->childs[0], Enter(N.Node->childs[0])};
                    FRayNode Far{N.Node->childs[1], Enter(N.Node->childs[1])};
                    if (!(Near.Enter < Far.Enter)) std::swap(Near, Far);
                    if (Far.Enter <= MaxFraction) RayStack.Add(Far);
                    N = Near;
                    continue;
                }
            }
            if (RayStack.IsEmpty()) break;
            N = RayStack.Pop();
        }
    }
}

// Visits the objects whose bounds overlap Lo..Hi, the second child's subtree before the first's. A child is
// tested before it is kept: only a first child that overlaps waits on the stack, and an overlapping second child
// is walked at once, so the nodes the box misses never reach the stack.
template <class FVisit>
void FPhysicsScene::FImpl::WalkBox(const btVector3& Lo, const btVector3& Hi, FVisit&& Visit) const
{
    const btDbvtVolume Box = btDbvtVolume::FromMM(Lo, Hi);
    for (const btDbvt& Set : Broadphase.m_sets)
    {
        if (!Set.m_root || !Intersect(Set.m_root->volume, Box)) continue;
        BoxStack.Reset();
        const btDbvtNode* N = Set.m_root;
        for (;;)
        {
            if (N->isleaf())
            {
                const auto* Proxy = static_cast<const btBroadphaseProxy*>(N->data);
                Visit(static_cast<const btCollisionObject*>(Proxy->m_clientObject));
            }
            else
            {
                if (Intersect(N->childs[0]->volume, Box)) BoxStack.Add(N->childs[0]);
                if (Intersect(N->childs[1]->volume, Box))
                {
                    N = N->childs[1];
                    continue;
                }
            }
            if (BoxStack.IsEmpty()) break;
            N = BoxStack.Pop();
        }
    }
}

void FPhysicsScene::FImpl::RayTest(FRayCollector& C) const
{
    PrepareQueries();
    C.bPassOverParts = DynamicsWorld.bSkipAtRest;
    const btVector3 Zero(0, 0, 0);
    WalkSegment(C.From, C.To, Zero, Zero, C.m_closestHitFraction, [&](const btCollisionObject* O) {
        if (C.m_closestHitFraction == btScalar(0)) return false;
        if (C.needsCollision(const_cast<btCollisionObject*>(O)->getBroadphaseHandle())) RayTestObject(O, C);
        return true;
    });
}

void FPhysicsScene::FImpl::ConvexSweep(const btConvexShape* Shape, const btTransform& From, const btTransform& To, FConvexCollector& C) const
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
void FPhysicsScene::FImpl::Contacts(btCollisionShape* Shape, const btTransform& Pose, const FPhysicsQuery& Q, const btCollisionObject* Skip, TArray<FRawHit>& Out,
                                    bool bDepthOnly) const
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
    auto& World = const_cast<PhysicsSeam::FDynamicsWorld&>(DynamicsWorld);
    WalkBox(Lo, Hi, [&](const btCollisionObject* O) {
        if (!C.needsCollision(const_cast<btCollisionObject*>(O)->getBroadphaseHandle())) return;
        if (Convex && !MayTouchBox(Convex, Pose, Pose, O)) return;
        if (bDepthOnly && Shape->getShapeType() == BOX_SHAPE_PROXYTYPE && O->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE)
        {
            const double Depth = CollisionMath::BoxBoxDepth(OrientedBox(static_cast<const btBoxShape*>(Shape), Pose),
                                                            OrientedBox(static_cast<const btBoxShape*>(O->getCollisionShape()), O->getWorldTransform()));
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

void FPhysicsScene::FImpl::ToHit(const FRawHit& R, const FVector& Start, const FVector& End, bool bLine, FHitResult& Out) const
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
            Out.ImpactNormal = CollisionMath::BoxFaceNormal(E->Local * BodyWorld(B), E->HalfExtent.GetAbs(), R.Point, R.Normal, (End - Start).GetSafeNormal());
    }
    UPrimitiveComponent* Comp = const_cast<UPrimitiveComponent*>(R.Component);
    Out.Component = Comp;
    Out.HitActor = Comp ? Comp->GetOwner() : nullptr;
    if (Comp) Out.PhysMaterialSource = Comp->GetMaterial(B->MaterialSlot(R.Child, R.Triangle));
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
    FQueryShape QS;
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
        bBlocked = FinishMulti(Hits);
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
    FQueryShape QS;
    btConvexShape* S = QS.Get(Shape);
    if (!S) return false;
    TArray<FRawHit>& Hits = I.Scratch;
    Hits.Reset();
    I.Contacts(S, ToBt(Rot, Pos), Query, nullptr, Hits, true);
    SortHits(Hits);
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
    C.bPassOverParts = I.DynamicsWorld.bSkipAtRest;
    RayTestObject(B->Body, C);
    if (Hits.IsEmpty()) return false;
    SortHits(Hits);
    I.ToHit(Hits[0], Start, End, true, OutHit);
    return true;
}

bool FPhysicsScene::LibraryLineTrace(const FVector& Start, const FVector& End, FVector& OutPoint) const
{
    const btVector3 From = ToBt(Start), To = ToBt(End);
    btCollisionWorld::ClosestRayResultCallback C(From, To);
    Impl->DynamicsWorld.rayTest(From, To, C);
    if (!C.hasHit()) return false;
    OutPoint = FromBt(C.m_hitPointWorld);
    return true;
}

bool FPhysicsScene::LibrarySweep(const FVector& Start, const FVector& End, const FQuat& Rot, const FCollisionShape& Shape, FVector& OutPoint) const
{
    FQueryShape QS;
    const btConvexShape* S = QS.Get(Shape);
    if (!S) return LibraryLineTrace(Start, End, OutPoint);
    const btTransform From = ToBt(Rot, Start), To = ToBt(Rot, End);
    btCollisionWorld::ClosestConvexResultCallback C(From.getOrigin(), To.getOrigin());
    Impl->DynamicsWorld.convexSweepTest(S, From, To, C);
    if (!C.hasHit()) return false;
    OutPoint = FromBt(C.m_hitPointWorld);
    return true;
}

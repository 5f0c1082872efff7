// The bodies behind primitives (shapes, mass, settings, velocities, forces), the joints between them, and the
// soft drives that pull held bodies onto their targets.
#include "Engine/Physics/BulletScene.h"

#include "Engine/Physics/PhysicalMaterial.h"
#include "Engine/Physics/PhysicsSettings.h"
#include "Engine/World/Actor.h"
#include "Engine/World/PrimitiveComponent.h"

#include <algorithm>

using namespace PhysicsSeam;

namespace
{
// Builds the convex Bullet shape of one element (metres); the caller owns it.
btConvexShape* MakeElementShape(const FCollisionElement& E)
{
    switch (E.Type)
    {
    case FCollisionElement::EType::Box:
    {
        auto* S = new btBoxShape(ToBt(E.HalfExtent.GetAbs()));
        // The margin is capped at half the smallest half extent so that it never swallows a thin
        // box: a 2 cm half extent allows at most 0.01 m.
        S->setMargin(FMath::Min(ShapeMargin, btScalar(E.HalfExtent.GetAbs().GetMin() * CmToM * 0.5)));
        return S;
    }
    case FCollisionElement::EType::Sphere: return new btSphereShape(btScalar(FMath::Max(E.Radius, 0.01f) * CmToM));
    case FCollisionElement::EType::Capsule:
    {
        const float R = FMath::Max(E.Radius, 0.01f);
        // HalfHeight includes the round caps, while Bullet wants the distance between the cap
        // centres. Radius 34 and half height 88 leave 54, so Bullet gets 1.08 m. With nothing left
        // between the caps the shape is a plain sphere.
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
        // Passing false puts off the bounds update for each point; the single recalcLocalAabb
        // after the loop does it once for the whole hull.
        for (const FVector& P : E.Points) S->addPoint(ToBt(P), false);
        S->recalcLocalAabb();
        S->setMargin(ShapeMargin);
        return S;
    }
    }
    return nullptr;
}

// Volumes are in cubic centimetres, taken from the unconverted element sizes, because BodyMass
// multiplies them by a density in kg per cm^3.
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
        // A hull's volume is estimated as half its bounding box: points spanning 100 by 100 by 50
        // cm count as 250,000 cm^3. Without points the box stays invalid and the volume is 0.
        FBox Bx;
        for (const FVector& P : E.Points) Bx += P;
        return Bx.IsValid ? 0.5 * Bx.GetSize().X * Bx.GetSize().Y * Bx.GetSize().Z : 0.0;
    }
    }
    return 0.0;
}
}  // namespace

// --- bodies ---
void FPhysicsScene::FImpl::BuildGeometry(UPrimitiveComponent* P, FCollisionGeometry& G)
{
    G.Reset();
    P->GetCollisionGeometry(G);
    // A null Component marks the body's own elements; those of welded children name the child, so
    // a hit on one part of a compound can be told apart from the rest.
    for (FCollisionElement& E : G.Elements) E.Component = nullptr;
    // Welded children join this body, placed by their transform relative to it.
    TArray<USceneComponent*> Children;
    P->GetChildrenComponents(true, Children);
    // Both world transforms are built from rotation and location alone, so Rel carries no scale
    // into the element placement.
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
            // The element's own offset applies first, then the child's placement relative to the
            // parent. E is a copy, so ChildGeometry is left as it was.
            E.Local = E.Local * Rel;
            E.Component = Child;
            G.Elements.Add(E);
        }
    }
}

void FPhysicsScene::FImpl::Create(UPrimitiveComponent* P)
{
    // A second call for a component that has a body does nothing, so changing its shape takes a
    // Destroy first.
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
        // Vertices are converted to metres by hand into flat arrays. Bullet's vertex array keeps
        // pointers into MeshVertices and MeshIndices rather than copying them, so both must stay
        // unchanged for as long as the shape lives.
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
        // The hull replaces the element list so that BodyMass, which sums over Elements, has a
        // volume to measure for this body.
        B->Geometry.Elements.Reset();
        B->Geometry.Elements.Add(Hull);
    }
    else if (G.Elements.Num() == 1 && G.Elements[0].Local.Equals(FTransform::Identity, 1e-6))
    {
        // One element sitting at the body's origin needs no compound around it. ElementComponents
        // and ChildBounds stay empty in this case.
        B->Shape = MakeElementShape(G.Elements[0]);
        B->OwnedShapes.Add(B->Shape);
    }
    else
    {
        // Bullet's internal bounds tree is requested only above 8 children; smaller compounds go
        // without it.
        auto* Compound = new btCompoundShape(G.Elements.Num() > 8);
        B->OwnedShapes.Add(Compound);
        for (const FCollisionElement& E : G.Elements)
        {
            btConvexShape* Child = MakeElementShape(E);
            // A Bullet compound does not delete its children, so each child goes into OwnedShapes
            // beside the compound itself.
            B->OwnedShapes.Add(Child);
            Compound->addChildShape(ToBt(E.Local), Child);
            // ElementComponents and ChildBounds run in step with Bullet's child index: child i has
            // its component at i and its low and high corners at 2i and 2i + 1. Adding or removing
            // a child shape means updating all three.
            B->ElementComponents.Add(E.Component);
            btVector3 Lo, Hi;
            Child->getAabb(Compound->getChildTransform(Compound->getNumChildShapes() - 1), Lo, Hi);
            B->ChildBounds.Add(Lo);
            B->ChildBounds.Add(Hi);
        }
        B->Shape = Compound;
        B->bCompound = true;
    }

    const double Mass = BodyMass(B);
    btVector3 Inertia(0, 0, 0);
    if (B->bSimulated) B->Shape->calculateLocalInertia(btScalar(Mass), Inertia);
    // Bullet treats mass 0 as immovable, so static and kinematic bodies get 0 and no inertia
    // whatever BodyMass returned.
    btRigidBody::btRigidBodyConstructionInfo Info(B->bSimulated ? btScalar(Mass) : 0, nullptr, B->Shape, Inertia);
    // With no motion state, Bullet starts the body from this transform. The body's origin is the
    // component's location, and Bullet takes that origin as the centre of mass.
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
        // Static bodies never pair with each other, which keeps a large fixed map from filling the
        // pair cache.
        Mask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
    }
    else if (!B->bSimulated)
    {
        B->Body->setCollisionFlags(B->Body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        // Kinematic bodies must not fall asleep, since they are moved from outside and not by the
        // solver. The mask below leaves them pairing with neither static nor other kinematic
        // bodies.
        B->Body->setActivationState(DISABLE_DEACTIVATION);
        Group = btBroadphaseProxy::KinematicFilter;
        Mask = btBroadphaseProxy::AllFilter ^ (btBroadphaseProxy::StaticFilter | btBroadphaseProxy::KinematicFilter);
    }
    // Order only grows and bodies are appended to the lists, so every list stays sorted by it;
    // RemoveInCreationOrder searches on that basis.
    B->Order = NextOrder++;
    if (AddBatchDepth > 0)
        AddToBatch(B->Body, Group, Mask);
    else
        DynamicsWorld.addRigidBody(B->Body, Group, Mask);
    ++TreeChanges;
    P->SetBodyInstance(B);
    // Settings go on after the body has joined the world, because Bullet's addRigidBody gives a
    // dynamic body the world's gravity and would overwrite a value set earlier.
    FPhysicsScene::ApplySettings(B);
    Bodies.Add(B);
    if (B->bSimulated) Simulated.Add(B);
    else if (!B->bStatic) Kinematic.Add(B);
}

// A body added inside a batch joins the moving tree at its top, beside everything before it, instead of
// walking down to its nearest leaves, and its search for pairs in that tree waits for the batch's end. A
// map's actors arrive in spatial order, which grows a walked tree into a chain: 40,000 placed actors took
// seconds that way.
void FPhysicsScene::FImpl::AddToBatch(btRigidBody* Body, int Group, int Mask)
{
    btDbvt& Tree = Broadphase.m_sets[0];
    btDbvtNode* const Root = Tree.m_root;
    const int Leaves = Tree.m_leaves;
    // With the root hidden, Bullet's insert finds an empty tree and makes the new leaf its root,
    // so the cost does not depend on how many bodies came before. The old root and leaf count are
    // put back below.
    Tree.m_root = nullptr;
    Tree.m_leaves = 0;
    DynamicsWorld.addRigidBody(Body, Group, Mask);  // the new leaf is the whole tree for a moment
    btDbvtNode* const Leaf = Tree.m_root;
    if (Root)
    {
        // The node comes from Bullet's aligned allocator because Bullet later frees tree nodes
        // through the matching call.
        auto* Top = new (btAlignedAlloc(sizeof(btDbvtNode), 16)) btDbvtNode();
        Top->parent = nullptr;
        Top->childs[0] = Root;
        Top->childs[1] = Leaf;
        Root->parent = Top;
        Leaf->parent = Top;
        // The top must enclose both sides, or queries would skip whole branches. Three adds to an
        // empty tree give a, then (a, b), then ((a, b), c): a chain, which FinishBatch straightens
        // out.
        Merge(Root->volume, Leaf->volume, Top->volume);
        Tree.m_root = Top;
    }
    Tree.m_leaves = Leaves + 1;
    BatchProxies.Add(static_cast<btDbvtProxy*>(Body->getBroadphaseHandle()));
}

namespace
{
// Hands the pairs a batch's body makes with the bodies added before it to the pair cache, as its insert
// would have.
struct FBatchPairs : btDbvt::ICollide
{
    btDbvtBroadphase& Broadphase;
    btDbvtProxy* Proxy = nullptr;
    explicit FBatchPairs(btDbvtBroadphase& InBroadphase) : Broadphase(InBroadphase) {}
    void Process(const btDbvtNode* Node) override
    {
        auto* Other = static_cast<btDbvtProxy*>(Node->data);
        // Only the newer body of a pair reports it. If bodies 7 and 9 are both in the batch, 9
        // reports the pair and 7 skips it, so each pair is handed over once.
        if (Other == Proxy || Other->m_uniqueId > Proxy->m_uniqueId) return;
        btDbvtProxy* A = Proxy;
        btDbvtProxy* B = Other;
        // The two proxies are put in address order, as Bullet's own broadphase does before adding
        // a pair.
        if (A > B) std::swap(A, B);
        Broadphase.m_paircache->addOverlappingPair(A, B);
        ++Broadphase.m_newpairs;
    }
};
}  // namespace

void FPhysicsScene::FImpl::FinishBatch()
{
    if (BatchProxies.IsEmpty()) return;
    btDbvt& Tree = Broadphase.m_sets[0];
    // The rebuild comes before the pair search because the batch left a chain, and every search
    // would otherwise walk far down it. Leaf nodes are kept by the rebuild, so each Proxy->leaf is
    // still valid afterwards.
    RebuildTree(Tree);
    FBatchPairs Pairs(Broadphase);
    for (btDbvtProxy* Proxy : BatchProxies)
    {
        Pairs.Proxy = Proxy;
        Tree.collideTV(Tree.m_root, Proxy->leaf->volume, Pairs);
    }
    BatchProxies.Reset();
    // The tree is as good for queries as a rebuild would make it now.
    TreeChanges = 0;
    FixedLeavesAtRebuild = Broadphase.m_sets[1].m_leaves;
}

// Rebuilds a tree over its own leaves, top-down: each node splits its leaves at the median centre along the
// longest extent of their centres. The split works on a packed copy of the centres (the nodes themselves lie
// scattered in memory), reuses the tree's inner nodes (a binary tree of n leaves has n - 1), and allocates
// nothing once its lists are warm.
void FPhysicsScene::FImpl::RebuildTree(btDbvt& Tree)
{
    TreeLeaves.Reset();
    TreeInner.Reset();
    if (!Tree.m_root) return;
    TreeInner.Add(Tree.m_root);
    // The list serves as both work queue and result. An inner node stays and appends its children;
    // a leaf is swapped out, and i stands still so that the entry moved into its place is looked
    // at next. For a root with two leaves the list ends as just the root.
    for (int32 i = 0; i < TreeInner.Num();)
    {
        btDbvtNode* N = TreeInner[i];
        // The leaf test has to come before the children are read, because in Bullet's node a
        // leaf's data pointer shares storage with the child pointers.
        if (N->isleaf())
        {
            TreeLeaves.Add({N->volume.Center(), N});
            TreeInner.RemoveAtSwap(i);
            continue;
        }
        TreeInner.Add(N->childs[0]);
        TreeInner.Add(N->childs[1]);
        ++i;
    }
    Tree.m_root = BuildSubtree(TreeLeaves.GetData(), TreeLeaves.Num(), nullptr);
}

btDbvtNode* FPhysicsScene::FImpl::BuildSubtree(FTreeLeaf* Leaves, int32 Count, btDbvtNode* Parent)
{
    // Count must be at least 1. A single leaf ends the recursion and keeps its node and volume;
    // only its parent changes.
    if (Count == 1)
    {
        Leaves[0].Node->parent = Parent;
        return Leaves[0].Node;
    }
    btVector3 Lo = Leaves[0].Centre, Hi = Lo;
    for (int32 i = 1; i < Count; ++i)
    {
        Lo.setMin(Leaves[i].Centre);
        Hi.setMax(Leaves[i].Centre);
    }
    const int Axis = (Hi - Lo).maxAxis();
    const int32 Half = Count / 2;
    // Splitting by count and not by position keeps both halves non-empty even when all centres
    // coincide: 5 leaves become 2 and 3. The depth therefore stays logarithmic, about 16 levels
    // for 40,000 leaves.
    std::nth_element(Leaves, Leaves + Half, Leaves + Count, [Axis](const FTreeLeaf& A, const FTreeLeaf& B) { return A.Centre[Axis] < B.Centre[Axis]; });
    // Each split takes one old inner node. All leaves were copied out beforehand, so overwriting
    // its links loses nothing, and the n - 1 splits use the list up exactly.
    btDbvtNode* Node = TreeInner.Pop();
    Node->parent = Parent;
    Node->childs[0] = BuildSubtree(Leaves, Half, Node);
    Node->childs[1] = BuildSubtree(Leaves + Half, Count - Half, Node);
    // The volume comes last because it is merged from the children's volumes, which are final only
    // after both recursive calls return.
    Merge(Node->childs[0]->volume, Node->childs[1]->volume, Node->volume);
    return Node;
}

double FPhysicsScene::FImpl::BodyMass(const FBodyInstance* B)
{
    const FBodySettings& S = B->Owner->BodySettings;
    // An override counts only when positive; otherwise the mass comes from volume and density. A
    // 100 cm cube at density 1 has 1,000,000 cm^3 and so weighs 1000 kg. The floor of 0.01 kg
    // matters because Bullet reads a mass of 0 as immovable.
    if (S.bOverrideMass && S.MassInKg > 0.f) return S.MassInKg;
    const UPhysicalMaterial* M = B->Owner->GetPhysMaterialOverride();
    const double Density = (M ? M->Density : 1.f) * 0.001;  // kg per cm^3
    double Volume = 0;
    for (const FCollisionElement& E : B->Geometry.Elements) Volume += ElementVolume(E);
    return FMath::Max(Volume * Density, 0.01);
}

namespace
{
// The body lists keep creation order, so a body is found by its order number instead of a scan: tearing a
// world down (newest first) then costs no more per body than building it.
void RemoveInCreationOrder(TArray<FBodyInstance*>& List, const FBodyInstance* B)
{
    const auto It = std::lower_bound(List.begin(), List.end(), B->Order, [](const FBodyInstance* X, int32 Order) { return X->Order < Order; });
    // The comparison makes a body missing from the list harmless, as when Destroy looks for a
    // static one among the kinematic ones. RemoveAt closes the gap without reordering, which the
    // next binary search needs.
    if (It != List.end() && *It == B) List.RemoveAt(int32(It - List.begin()));
}
}  // namespace

void FPhysicsScene::FImpl::Destroy(UPrimitiveComponent* P)
{
    FBodyInstance* B = P->Body;
    if (!B) return;
    // The loop runs over a copy because DetachJoint removes the joint from B->Joints. Constraints
    // must go before the body they refer to. The joint objects themselves survive, unbuilt, until
    // DestroyJoint.
    const TArray<FPhysicsJoint*> Attached = B->Joints;
    for (FPhysicsJoint* J : Attached) DetachJoint(J);
    B->Joints.Reset();
    // This must happen while the body still has its broadphase handle. A proxy left in the list
    // would be gone by the time FinishBatch reads its leaf.
    for (int32 i = BatchProxies.Num() - 1; i >= 0; --i)  // a body recreated inside a batch goes from it too
        if (BatchProxies[i] == B->Body->getBroadphaseHandle())
        {
            BatchProxies.RemoveAt(i);
            break;
        }
    DynamicsWorld.removeRigidBody(B->Body);
    ++TreeChanges;
    RemoveInCreationOrder(Bodies, B);
    RemoveInCreationOrder(B->bSimulated ? Simulated : Kinematic, B);
    // The changed-pose list holds raw pointers, so the body has to leave it before the delete, as
    // it left the lists above.
    if (B->bPoseChanged) PoseChanged.Remove(B);
    P->SetBodyInstance(nullptr);
    delete B;
}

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
    // Bullet scales velocity by (1 - d)^dt, so d = 1 - exp(-c) gives exactly exp(-c dt). A damping
    // of 1 becomes d = 0.632 and leaves about 37% of the speed after one second; negative settings
    // count as 0.
    R->setDamping(BulletDamping(S.LinearDamping), BulletDamping(S.AngularDamping));
    const double Mass = FImpl::BodyMass(B);
    btVector3 Inertia(0, 0, 0);
    B->Shape->calculateLocalInertia(btScalar(Mass), Inertia);
    // Mass is set before gravity because Bullet's setGravity stores a force worked out from the
    // body's current mass.
    R->setMassProps(btScalar(Mass), Inertia);
    R->updateInertiaTensor();
    if (S.bEnableGravity) R->setGravity(btVector3(0, 0, btScalar(PhysicsDefaults::GravityZ * CmToM)));
    else R->setGravity(btVector3(0, 0, 0));
    // The flag stops Bullet from putting the world's gravity back on this body when it is added or
    // when the world's gravity changes.
    R->setFlags(S.bEnableGravity ? (R->getFlags() & ~BT_DISABLE_WORLD_GRAVITY) : (R->getFlags() | BT_DISABLE_WORLD_GRAVITY));
    if (S.bUseCCD)
    {
        btVector3 Lo, Hi;
        B->Shape->getAabb(btTransform::getIdentity(), Lo, Hi);
        const btVector3 Size = Hi - Lo;
        const btScalar Min = btMin(Size.x(), btMin(Size.y(), Size.z()));
        // Both values follow the thinnest side of the shape. At 20 cm, the sweep starts once a
        // step moves the body more than 5 cm, using an 8 cm sphere, which stays inside the 10 cm
        // half thickness.
        R->setCcdMotionThreshold(Min * btScalar(0.25));
        R->setCcdSweptSphereRadius(Min * btScalar(0.4));
    }
    else
    {
        // A threshold of 0 switches Bullet's continuous collision off for this body.
        R->setCcdMotionThreshold(0);
    }
    if (S.DOFMode == EDOFMode::XYPlane)
    {
        R->setLinearFactor(btVector3(1, 1, 0));
        R->setAngularFactor(btVector3(0, 0, 1));
        // The factors only scale forces and impulses from now on. Motion the body already has out
        // of the plane, or about X and Y, must be cleared by hand or it would carry on.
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
    // Bullet's setter ignores the linear factor, so it is multiplied in here to keep a
    // plane-locked body in its plane. A zero velocity does not wake a sleeping body.
    B->Body->setLinearVelocity(ToBt(V) * B->Body->getLinearFactor());
    if (!V.IsZero()) B->Body->activate(true);
}

FVector FPhysicsScene::GetAngularVelocityDeg(const FBodyInstance* B)
{
    if (!B || !B->Body) return FVector::ZeroVector;
    // Angular velocity is copied component by component, since FromBt converts metres to
    // centimetres and radians must not be scaled that way.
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
    // A velocity change is in cm/s and ignores mass. It bypasses Bullet's impulse code, so the
    // linear factor has to be applied here.
    if (bVelChange) B->Body->setLinearVelocity(B->Body->getLinearVelocity() + ToBt(Impulse) * B->Body->getLinearFactor());
    else B->Body->applyCentralImpulse(ToBt(Impulse));  // kg cm/s -> kg m/s
}

void FPhysicsScene::AddImpulseAtLocation(FBodyInstance* B, const FVector& Impulse, const FVector& Location)
{
    if (!B || !B->bSimulated) return;
    B->Body->activate(true);
    // Location is a world position, whereas Bullet expects the offset from the centre of mass; the
    // difference is what makes the impulse turn the body.
    B->Body->applyImpulse(ToBt(Impulse), ToBt(Location) - B->Body->getCenterOfMassPosition());
}

void FPhysicsScene::AddForce(FBodyInstance* B, const FVector& Force, bool bAccelChange)
{
    if (!B || !B->bSimulated) return;
    // Acceleration is turned into force by the body's mass: 100 cm/s^2 on 5 kg gives 500, stored
    // as 5 N. Calls add up in PendingForce and do not reach Bullet here.
    const FVector F = (bAccelChange ? Force * double(GetMassKg(B)) : Force) * CmToM;
    B->PendingForce += F;
}

void FPhysicsScene::SetAwake(FBodyInstance* B, bool bAwake)
{
    if (!B || !B->bSimulated) return;
    if (bAwake) B->Body->activate(true);
    else
    {
        // Velocities are cleared before sleeping so that the body does not resume its old motion
        // when something wakes it.
        B->Body->setLinearVelocity(btVector3(0, 0, 0));
        B->Body->setAngularVelocity(btVector3(0, 0, 0));
        B->Body->setActivationState(ISLAND_SLEEPING);
    }
}

bool FPhysicsScene::IsAwake(const FBodyInstance* B) { return B && B->bSimulated && B->Body->isActive(); }

float FPhysicsScene::GetMassKg(const FBodyInstance* B)
{
    if (!B || !B->bSimulated) return 0.f;
    // The mass is read back from Bullet, so it is the one last set by Create or ApplySettings.
    // Bodies that are not simulated report 0.
    const btScalar Inv = B->Body->getInvMass();
    return Inv > 0 ? float(1.0 / Inv) : 0.f;
}

// --- joints ---
void FPhysicsScene::FImpl::DetachJoint(FPhysicsJoint* J)
{
    if (!J->Constraint) return;
    // The constraint leaves the world before it is deleted, because the world holds a pointer to
    // it. A null Constraint means the joint is not built, which makes a repeated call harmless.
    DynamicsWorld.removeConstraint(J->Constraint);
    delete J->Constraint;
    J->Constraint = nullptr;
    for (UPrimitiveComponent* C : {J->A.Get(), J->B.Get()})
        if (C && C->Body)
        {
            C->Body->Joints.Remove(J);
            // Sleeping bodies are woken so that they react to losing the joint, for example by
            // starting to fall.
            if (C->Body->bSimulated) C->Body->Body->activate(true);
        }
}

void FPhysicsScene::FImpl::BuildJoint(FPhysicsJoint* J)
{
    // Any earlier constraint is dropped first, so calling this again rebuilds the joint from its
    // current setup and bodies.
    DetachJoint(J);
    UPrimitiveComponent* CA = J->A.Get();
    UPrimitiveComponent* CB = J->B.Get();
    FBodyInstance* BA = CA ? CA->Body : nullptr;
    FBodyInstance* BB = CB ? CB->Body : nullptr;
    // A missing component stands for the world, but a component without a body leaves the joint
    // unbuilt. At least one real body is needed.
    if ((CA && !BA) || (CB && !BB) || (!BA && !BB)) return;
    const FPhysicsJointSetup& S = J->Setup;
    btGeneric6DofSpring2Constraint* C = nullptr;
    if (BA && BB) C = new btGeneric6DofSpring2Constraint(*BA->Body, *BB->Body, ToBt(J->FrameInA), ToBt(J->FrameInB));
    else C = new btGeneric6DofSpring2Constraint(BA ? *BA->Body : *BB->Body, ToBt(BA ? J->FrameInA : J->FrameInB));
    btVector3 LinLo, LinHi, AngLo, AngHi;
    for (int32 i = 0; i < 3; ++i)
    {
        const float L = S.LinearLimit * float(CmToM);
        // Bullet reads equal limits as locked and a lower limit above the upper as free, hence 1
        // and -1 for free axes. A limited axis with LinearLimit 25 runs from -0.25 to 0.25 m.
        LinLo[i] = S.Linear[i] == FPhysicsJointSetup::Locked ? 0 : (S.Linear[i] == FPhysicsJointSetup::Limited ? -L : 1);
        LinHi[i] = S.Linear[i] == FPhysicsJointSetup::Locked ? 0 : (S.Linear[i] == FPhysicsJointSetup::Limited ? L : -1);
    }
    // Bullet's angular axes are X (twist), Y (swing 2), Z (swing 1).
    const int32 Map[3] = {2, 1, 0};
    for (int32 i = 0; i < 3; ++i)
    {
        // The setup lists swing 1, swing 2, twist, so a 45 degree limit at index 0 lands on
        // Bullet's Z axis as about 0.785 radians either way.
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
    // Both bodies record the joint so that destroying either one finds and detaches it.
    if (BA) BA->Joints.AddUnique(J);
    if (BB) BB->Joints.AddUnique(J);
    if (BA && BA->bSimulated) BA->Body->activate(true);
    if (BB && BB->bSimulated) BB->Body->activate(true);
}

// Moves a simulated side of a joint back onto its locked axes when it drifted beyond the tolerance.
void FPhysicsScene::FImpl::ProjectJoint(FPhysicsJoint* J)
{
    if (!J->Constraint || !J->Setup.bProjection) return;
    UPrimitiveComponent* CA = J->A.Get();
    UPrimitiveComponent* CB = J->B.Get();
    FBodyInstance* BA = CA ? CA->Body : nullptr;
    FBodyInstance* BB = CB ? CB->Body : nullptr;
    // B follows when it is simulated, otherwise A. The other side is the leader and is never
    // moved; it is null when the joint hangs from the world.
    FBodyInstance* Follower = (BB && BB->bSimulated) ? BB : ((BA && BA->bSimulated) ? BA : nullptr);
    if (!Follower) return;
    FBodyInstance* Leader = Follower == BB ? BA : BB;
    const FTransform FrameFollower = Follower == BB ? J->FrameInB : J->FrameInA;
    const FTransform FrameLeader = Follower == BB ? J->FrameInA : J->FrameInB;
    // With no leader the identity is right, because CreateJoint stores the world frame itself for
    // a missing side.
    const FTransform LeaderWorld = Leader ? BodyWorld(Leader) : FTransform::Identity;
    const FTransform JointWorld = FrameLeader * LeaderWorld;            // where the joint frame should be
    const FTransform FollowerWorld = BodyWorld(Follower);
    const FTransform Current = FrameFollower * FollowerWorld;           // where the follower carries it
    // The error is expressed in the joint's own axes, so that each locked axis can be corrected
    // alone while free and limited ones keep their offset.
    const FVector Err = JointWorld.InverseTransformPositionNoScale(Current.GetLocation());
    FVector Fix;
    for (int32 i = 0; i < 3; ++i)
        if (J->Setup.Linear[i] == FPhysicsJointSetup::Locked) Fix[i] = -Err[i];
    // Rotation is corrected only when all three angular axes are locked, since the single angle
    // below cannot tell a locked axis from a free one.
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
        // The location is recomputed so that the follower's joint frame stays at Pivot while the
        // body turns. This keeps the linear error unchanged, so Fix still applies below.
        NewWorld.SetLocation(Pivot - Rot.RotateVector(FrameFollower.GetLocation()));
    }
    // Fix is turned back from joint axes to world axes. With an error of 4 cm on a locked axis and
    // an alpha of 0.5, the body moves 2 cm and the rest is left for later calls.
    if (bLinear) NewWorld.SetLocation(NewWorld.GetLocation() + JointWorld.TransformVectorNoScale(Fix) * J->Setup.ProjectionLinearAlpha);
    Follower->Body->setWorldTransform(ToBt(NewWorld));
    NotePoseChanged(Follower);
    // The interpolation pose is moved along too, or Bullet would go on interpolating from where
    // the body was before the jump.
    Follower->Body->setInterpolationWorldTransform(Follower->Body->getWorldTransform());
    if (Leader && Leader->bSimulated == false)
    {
        // A follower of a kinematic leader moves with it.
        Follower->Body->setLinearVelocity(Leader->Body->getLinearVelocity());
        if (bAngular) Follower->Body->setAngularVelocity(Leader->Body->getAngularVelocity());
    }
}

FPhysicsJoint* FPhysicsScene::CreateJoint(UPrimitiveComponent* A, UPrimitiveComponent* B, const FTransform& WorldFrame, const FPhysicsJointSetup& Setup)
{
    auto* J = new FPhysicsJoint;
    J->A = A;
    J->B = B;
    J->Setup = Setup;
    const FTransform Frame(WorldFrame.GetRotation().GetNormalized(), WorldFrame.GetLocation());
    // Each side stores the joint frame relative to its component's pose at this moment, so the
    // present arrangement becomes the joint's zero position. A missing side keeps the world frame.
    J->FrameInA = A ? Frame.GetRelativeTransform(FTransform(A->GetComponentQuat(), A->GetComponentLocation())) : Frame;
    J->FrameInB = B ? Frame.GetRelativeTransform(FTransform(B->GetComponentQuat(), B->GetComponentLocation())) : Frame;
    // The joint is registered even if BuildJoint cannot build it yet. It belongs to the scene's
    // list until DestroyJoint frees it.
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

// --- drives ---
void FPhysicsScene::FImpl::ApplyDrives(float H)
{
    for (FPhysicsDrive* D : Drives)
    {
        UPrimitiveComponent* C = D->Component.Get();
        FBodyInstance* B = C ? C->Body : nullptr;
        if (!B || !B->bSimulated) continue;
        btRigidBody* R = B->Body;
        // A held body is kept awake on every call, since a sleeping one would ignore the
        // velocities set below.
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
            // Solves NewV = V + H * (K * (Err - NewV * H) - Cd * NewV) for NewV. With H 0.01, K
            // 10000, Cd 200, a resting body and an error of 10 cm, this is 1000 / 4 = 250 cm/s, so
            // 2.5 cm of the gap closes in this step.
            NewV = (V + Err * (K * H)) / (1.0 + Cd * H + K * H * H);
            // Gravity is cancelled while held so the body hangs at the target rather than below it.
            if (C->BodySettings.bEnableGravity) NewV.Z -= PhysicsDefaults::GravityZ * H;
        }
        else
        {
            // A rigid drive covers the whole error in one step: 2 cm at H 0.01 asks for 200 cm/s.
            // H must not be 0.
            NewV = Err / H;
            if (C->BodySettings.bEnableGravity) NewV.Z -= PhysicsDefaults::GravityZ * H;
        }
        R->setLinearVelocity(ToBt(NewV));
        if (!D->bRotate) continue;
        FQuat Delta = Desired.GetRotation() * BodyW.GetRotation().Inverse();
        // A quaternion and its negative are the same rotation. Keeping W non-negative picks the
        // shorter way round, so 270 degrees one way becomes 90 degrees the other.
        if (Delta.W < 0) Delta = FQuat(-Delta.X, -Delta.Y, -Delta.Z, -Delta.W);
        FVector Axis;
        double Angle = 0;
        Delta.GetNormalized().ToAxisAndAngle(Axis, Angle);
        // Delta is the turn from the current to the desired rotation in world axes, so this vector
        // can be used directly with Bullet's world-space angular velocity.
        const FVector AngErr = Axis * Angle;  // radians
        const btVector3 W0 = R->getAngularVelocity();
        const FVector W(W0.x(), W0.y(), W0.z());
        FVector NewW;
        if (D->bSoftAngular)
        {
            const double K = D->AngularStiffness, Cd = D->AngularDamping;
            // The same implicit formula as for the linear part, in radians, with no gravity term
            // because gravity does not turn a body about its centre of mass.
            NewW = (W + AngErr * (K * H)) / (1.0 + Cd * H + K * H * H);
        }
        else
        {
            NewW = AngErr / H;
        }
        R->setAngularVelocity(btVector3(btScalar(NewW.X), btScalar(NewW.Y), btScalar(NewW.Z)));
    }
}

// The list stores the caller's pointer, and RemoveDrive does not delete it. The drive has to stay
// alive until it is removed, because ApplyDrives reads every entry. Adding it twice has no further
// effect.
void FPhysicsScene::AddDrive(FPhysicsDrive* D) { Impl->Drives.AddUnique(D); }
void FPhysicsScene::RemoveDrive(FPhysicsDrive* D) { Impl->Drives.Remove(D); }

// Rigid-body members of UPrimitiveComponent: settings kept on the component, applied to its body in the scene;
// the collision geometry of static meshes (simple primitives or complex triangles, per instance) and welding.
#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/CollisionGeometry.h"
#include "Engine/Physics/PhysicalMaterial.h"
#include "Engine/Physics/PhysicsScene.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/PrimitiveComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

namespace
{
// Keeps a component's body settings, applies them to its body through FPhysicsScene, and builds
// the collision geometry of static mesh components. Setters such as SetEnableGravity store the
// value first and then pass Body to ApplySettings, while a change of simulation or welding makes
// the scene build the body again. Velocities, mass and the awake state are read from the body,
// gravity and damping from the stored settings. GetCollisionGeometry walks the mesh, once per
// instance where there are instances, and appends to the caller's lists. The scene is reached
// through the component's world, so without a world there is none.
FPhysicsScene* SceneOf(const UPrimitiveComponent* C)
{
    const UWorld* W = C->GetWorld();
    return W ? W->GetPhysicsScene() : nullptr;
}

// Appends one mesh primitive, placed by Place (mesh space to component space, with scale), as a collision element.
void AddPrimitiveElement(const FMeshPrimitive& P, const FTransform& Place, FCollisionGeometry& Out)
{
    // The primitive's own transform applies first and Place second, so Place's scale also
    // stretches the primitive's offset from the mesh origin.
    const FTransform Full = P.Transform * Place;
    // Local carries rotation and location only, so the scale has to go into the sizes below. The
    // absolute value keeps a mirrored scale from giving negative extents.
    const FVector S = Full.GetScale3D().GetAbs();
    FCollisionElement E;
    E.Local = FTransform(Full.GetRotation(), Full.GetLocation());
    E.MaterialSlot = P.MaterialSlot;
    // Size is the full size: 100 at scale 2 gives a half extent of 100.
    const FVector Half = P.Size * 0.5 * S;
    switch (P.Shape)
    {
    case EMeshPrimitive::Box: E.Type = FCollisionElement::EType::Box; E.HalfExtent = Half; break;
    case EMeshPrimitive::Plane:
        // A plane is a thin slab whose top face is the plane itself.
        E.Type = FCollisionElement::EType::Box;
        E.HalfExtent = FVector(Half.X, Half.Y, 0.5);
        E.Local.SetLocation(E.Local.GetLocation() - E.Local.GetRotation().RotateVector(FVector(0, 0, 0.5)));
        break;
    // A sphere cannot be stretched, so it takes the smallest half axis: half sizes (50, 50, 30)
    // give radius 30.
    case EMeshPrimitive::Sphere: E.Type = FCollisionElement::EType::Sphere; E.Radius = float(Half.GetMin()); break;
    case EMeshPrimitive::Capsule:
        E.Type = FCollisionElement::EType::Capsule;
        E.Radius = float(FMath::Min(Half.X, Half.Y));
        // The half height includes the cap, so it may not fall below the radius: half sizes (50,
        // 30, 20) give radius 30 and half height 30.
        E.HalfHeight = float(FMath::Max(Half.Z, double(E.Radius)));
        break;
    case EMeshPrimitive::Cylinder: E.Type = FCollisionElement::EType::Cylinder; E.HalfExtent = Half; break;
    // For a cone X holds the base radius and Z the half height; Y is left at 0.
    case EMeshPrimitive::Cone: E.Type = FCollisionElement::EType::Cone; E.HalfExtent = FVector(FMath::Min(Half.X, Half.Y), 0, Half.Z); break;
    case EMeshPrimitive::Wedge:
        // Full height at -X sloping to nothing at +X.
        E.Type = FCollisionElement::EType::Convex;
        // Each side in Y adds two bottom corners and one top corner at -X, six points in all,
        // whose hull is the wedge.
        for (double Y : {-Half.Y, Half.Y})
        {
            E.Points.Add(FVector(-Half.X, Y, -Half.Z));
            E.Points.Add(FVector(Half.X, Y, -Half.Z));
            E.Points.Add(FVector(-Half.X, Y, Half.Z));
        }
        break;
    }
    Out.Elements.Add(E);
}

// Appends the geometry of one mesh and leaves what Out already holds, so instances can be added
// one after another. A null mesh or collision mode None adds nothing; Simple uses just the
// primitives marked bCollides, and any other mode takes the triangles of the mesh sections.
void AddMeshGeometry(const UStaticMesh* Mesh, const FTransform& Place, FCollisionGeometry& Out)
{
    if (!Mesh || Mesh->Collision == EMeshCollision::None) return;
    if (Mesh->Collision == EMeshCollision::Simple)
    {
        for (const FMeshPrimitive& P : Mesh->Primitives)
            if (P.bCollides) AddPrimitiveElement(P, Place, Out);
        return;
    }
    for (const FMeshSection& S : Mesh->GetSections())
    {
        // Taken before this section's vertices go in, because section indices count from the
        // section's own first vertex. With 8 vertices already in Out, index 2 becomes 10.
        const int32 Base = Out.Vertices.Num();
        for (const FVector& V : S.Positions) Out.Vertices.Add(Place.TransformPosition(V));
        // Indices left over after the last whole triangle are dropped: 7 indices give 2 triangles.
        for (int32 i = 0; i + 2 < S.Indices.Num(); i += 3)
        {
            Out.Indices.Add(Base + int32(S.Indices[i]));
            Out.Indices.Add(Base + int32(S.Indices[i + 1]));
            Out.Indices.Add(Base + int32(S.Indices[i + 2]));
            // One slot per triangle, in step with the three indices just added.
            Out.TriangleSlots.Add(S.MaterialSlot);
        }
    }
}
}  // namespace

// This version serves static mesh components and adds nothing for other kinds; the shape
// components override it.
void UPrimitiveComponent::GetCollisionGeometry(FCollisionGeometry& Out) const
{
    const auto* MeshComp = Cast<UStaticMeshComponent>(this);
    if (!MeshComp) return;
    // Only the world scale goes into the geometry; the component's rotation and location are left
    // out, so the result stays relative to the component.
    const FTransform Scale(FQuat::Identity, FVector::ZeroVector, GetComponentScale());
    if (const auto* Instanced = Cast<UInstancedStaticMeshComponent>(this))
    {
        for (const FTransform& T : Instanced->GetInstanceTransforms())
        {
            // Instance transforms are in component space; the component's world scale applies on top.
            FTransform P = T;
            // The location is scaled as well as the size, so the spacing between instances grows
            // with them: an instance at X 100 under a component scale of 2 lands at X 200.
            P.SetLocation(T.GetLocation() * Scale.GetScale3D());
            P.SetScale3D(T.GetScale3D() * Scale.GetScale3D());
            AddMeshGeometry(MeshComp->GetStaticMesh(), P, Out);
        }
        return;
    }
    AddMeshGeometry(MeshComp->GetStaticMesh(), Scale, Out);
}

void UPrimitiveComponent::SetWorldTransformFromPhysics(const FTransform& World) { SetWorldTransformNoSweep(World, ETeleportType::TeleportPhysics); }

// Attaches first if needed, keeping the world placement, and then marks the component as welded.
// The socket name is used only when that attachment is made. An unregistered component just keeps
// the flag.
void UPrimitiveComponent::WeldTo(USceneComponent* InParent, FName InSocketName)
{
    if (!InParent) return;
    if (GetAttachParent() != InParent) AttachToComponent(InParent, FAttachmentTransformRules(EAttachmentRule::KeepWorld, true), InSocketName);
    if (BodySettings.bWelded) return;
    BodySettings.bWelded = true;
    if (FPhysicsScene* S = SceneOf(this); S && IsRegistered())
    {
        // Removed and added again so that the scene takes the component in with bWelded already
        // set.
        S->RemovePrimitive(this);
        S->AddPrimitive(this);
    }
}

// Ends the weld but leaves the attachment in place. The flag is cleared before the scene is
// touched, so both rebuilds below see the component as separate.
void UPrimitiveComponent::UnWeld()
{
    if (!BodySettings.bWelded) return;
    BodySettings.bWelded = false;
    if (FPhysicsScene* S = SceneOf(this); S && IsRegistered())
    {
        // Looks for the nearest primitive ancestor that is not welded itself, since that one owns
        // the shared body. Welded ancestors and plain scene components on the way are passed over.
        for (USceneComponent* P = GetAttachParent(); P; P = P->GetAttachParent())
            if (auto* PP = Cast<UPrimitiveComponent>(P); PP && !PP->IsWelded())
            {
                S->RecreatePrimitive(PP);
                break;
            }
        S->AddPrimitive(this);
    }
}

// Setting the current value again does nothing, so the body is not rebuilt. A welded component
// stays attached when simulation starts, because it moves with its parent's body.
void UPrimitiveComponent::SetSimulatePhysics(bool bSimulate)
{
    if (BodySettings.bSimulatePhysics == bSimulate) return;
    BodySettings.bSimulatePhysics = bSimulate;
    // A simulated body moves in world space on its own.
    if (bSimulate && GetAttachParent() && IsRegistered() && !IsWelded()) DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
    RecreatePhysicsState();
}

// Asks the body, not the setting: without a body the answer is false even if bSimulatePhysics is
// set.
bool UPrimitiveComponent::IsSimulatingPhysicsImpl() const { return Body ? FPhysicsScene::IsSimulating(Body) : false; }

void UPrimitiveComponent::SetEnableGravity(bool bGravityEnabled)
{
    BodySettings.bEnableGravity = bGravityEnabled;
    FPhysicsScene::ApplySettings(Body);
}

bool UPrimitiveComponent::IsGravityEnabled() const { return BodySettings.bEnableGravity; }

void UPrimitiveComponent::SetMassOverrideInKg(FName, float MassInKg, bool bOverrideMass)
{
    BodySettings.MassInKg = MassInKg;
    BodySettings.bOverrideMass = bOverrideMass;
    FPhysicsScene::ApplySettings(Body);
}

// Read from the body, so it need not equal the stored MassInKg.
float UPrimitiveComponent::GetMass() const { return FPhysicsScene::GetMassKg(Body); }

void UPrimitiveComponent::SetLinearDamping(float Damping)
{
    BodySettings.LinearDamping = Damping;
    FPhysicsScene::ApplySettings(Body);
}

void UPrimitiveComponent::SetAngularDamping(float Damping)
{
    BodySettings.AngularDamping = Damping;
    FPhysicsScene::ApplySettings(Body);
}

float UPrimitiveComponent::GetLinearDamping() const { return BodySettings.LinearDamping; }
float UPrimitiveComponent::GetAngularDamping() const { return BodySettings.AngularDamping; }

void UPrimitiveComponent::SetPhysicsLinearVelocity(const FVector& V, bool bAddToCurrent, FName)
{
    // Adding is a read followed by a write of the sum: (100, 0, 0) plus (0, 0, 50) sets (100, 0,
    // 50).
    FPhysicsScene::SetLinearVelocity(Body, bAddToCurrent ? FPhysicsScene::GetLinearVelocity(Body) + V : V);
}

FVector UPrimitiveComponent::GetPhysicsLinearVelocity(FName) const { return FPhysicsScene::GetLinearVelocity(Body); }

void UPrimitiveComponent::SetPhysicsAngularVelocityInDegrees(const FVector& V, bool bAddToCurrent, FName)
{
    FPhysicsScene::SetAngularVelocityDeg(Body, bAddToCurrent ? FPhysicsScene::GetAngularVelocityDeg(Body) + V : V);
}

FVector UPrimitiveComponent::GetPhysicsAngularVelocityInDegrees(FName) const { return FPhysicsScene::GetAngularVelocityDeg(Body); }

void UPrimitiveComponent::AddImpulse(const FVector& Impulse, FName, bool bVelChange) { FPhysicsScene::AddImpulse(Body, Impulse, bVelChange); }

void UPrimitiveComponent::AddImpulseAtLocation(const FVector& Impulse, const FVector& Location, FName)
{
    FPhysicsScene::AddImpulseAtLocation(Body, Impulse, Location);
}

void UPrimitiveComponent::AddForce(const FVector& Force, FName, bool bAccelChange) { FPhysicsScene::AddForce(Body, Force, bAccelChange); }
void UPrimitiveComponent::WakeRigidBody(FName) { FPhysicsScene::SetAwake(Body, true); }
void UPrimitiveComponent::PutRigidBodyToSleep(FName) { FPhysicsScene::SetAwake(Body, false); }
bool UPrimitiveComponent::IsAnyRigidBodyAwake() const { return FPhysicsScene::IsAwake(Body); }

void UPrimitiveComponent::SetPhysMaterialOverride(UPhysicalMaterial* Material)
{
    PhysMaterialOverride = Material;
    FPhysicsScene::ApplySettings(Body);
}

void UPrimitiveComponent::SetUseCCD(bool bInUseCCD)
{
    BodySettings.bUseCCD = bInUseCCD;
    FPhysicsScene::ApplySettings(Body);
}

void UPrimitiveComponent::SetConstraintMode(EDOFMode Mode)
{
    // None is stored as SixDOF, so the settings never receive None from here.
    BodySettings.DOFMode = Mode == EDOFMode::None ? EDOFMode::SixDOF : Mode;
    FPhysicsScene::ApplySettings(Body);
}

void UPrimitiveComponent::SetSolverIterations(int32 Position, int32 Velocity)
{
    // At least one iteration of each kind is kept: (0, -3) is stored as (1, 1).
    BodySettings.PositionIterations = FMath::Max(Position, 1);
    BodySettings.VelocityIterations = FMath::Max(Velocity, 1);
}

void UPrimitiveComponent::SetMaxDepenetrationVelocity(float CmPerSecond) { BodySettings.MaxDepenetrationVelocity = CmPerSecond; }

bool UPrimitiveComponent::LineTraceComponent(FHitResult& OutHit, const FVector& Start, const FVector& End, const FCollisionQueryParams&) const
{
    // Reset before the scene is looked up, so a miss or an absent scene leaves no old hit behind.
    OutHit.Reset(1.f);
    const FPhysicsScene* S = SceneOf(this);
    return S && S->TraceComponent(OutHit, this, Start, End);
}

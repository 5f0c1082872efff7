// ATalmoPickup: construction, the tool profiles by mesh name, taking and releasing, and the handle that
// follows the glove.
#include "Talmorune/Player/Pickup.h"

#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/PhysicsHandleComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Player/Tool.h"

IMPLEMENT_CLASS(ATalmoPickup)

ATalmoPickup::ATalmoPickup()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.TickGroup = TG_PrePhysics;

    GripConstraint = CreateDefaultSubobject<UPhysicsHandleComponent>(FName("PhysicalGrip"));
    GripConstraint->SetLinearStiffness(18000.f);
    GripConstraint->SetLinearDamping(350.f);
    GripConstraint->SetAngularStiffness(12000.f);
    GripConstraint->SetAngularDamping(220.f);
    GripConstraint->SetInterpolationSpeed(25.f);

    ItemMesh = CreateDefaultSubobject<UStaticMeshComponent>(FName("ItemMesh"));
    SetRootComponent(ItemMesh);
    ItemMesh->SetMobility(EComponentMobility::Movable);
    ItemMesh->SetCollisionProfileName(FName("PhysicsActor"));
    // The player's capsule passes through pickups and never pushes them.
    ItemMesh->SetCollisionResponseToChannel(ECC_Pawn, ECR_Ignore);
}

void ATalmoPickup::AdjustProfileForMeshName(const FString& MeshName, FTalmoGripProfile& Profile)
{
    // The first name found wins, so a mesh named for both a torch and a saw is a torch.
    if (MeshName.Contains("Torch"))
    {
        Profile.Center = FVector(4, 0, 0);
        Profile.Radius = 3.7f;
        Profile.HalfLength = 8.f;
    }
    else if (MeshName.Contains("Wrench"))
    {
        Profile.Center = FVector(13, 0, 0);
        Profile.Radius = 1.4f;
        Profile.HalfLength = 8.f;
    }
    else if (MeshName.Contains("Machete"))
    {
        Profile.Center = FVector(-10, 0, 0);
        Profile.Type = ETalmoGripType::Handle;
        Profile.Surface = ETalmoGripSurface::Box;
        Profile.Radius = 1.75f;
        Profile.HalfLength = 6.f;
        Profile.BoxExtent = FVector(1.75, 7.5, 1.15);
    }
    else if (MeshName.Contains("Saw"))
    {
        Profile.Center = FVector(-9.8, 0, 1.6);
        Profile.Type = ETalmoGripType::Handle;
        Profile.Surface = ETalmoGripSurface::Capsule;
        Profile.Radius = 1.6f;
        Profile.HalfLength = 4.f;
        Profile.Axis = FVector(0, 0, 1);
        Profile.PalmRotation = FRotator(0, 0, -90);
    }
    else if (MeshName.Contains("Ruler"))
    {
        Profile.Center = FVector(5, 0, 0);
        Profile.Type = ETalmoGripType::Precision;
        Profile.Surface = ETalmoGripSurface::Box;
        Profile.Radius = 0.5f;
        Profile.BoxExtent = FVector(1.6, 8, 0.15);
    }
}

void ATalmoPickup::BeginPlay()
{
    Super::BeginPlay();
    ItemMesh->SetSimulatePhysics(true);
    ItemMesh->SetMassOverrideInKg(NAME_None, ItemMassKg, true);
    ItemMesh->SetUseCCD(true);
    ItemMesh->SetLinearDamping(4.f);
    ItemMesh->SetAngularDamping(8.f);

    const UStaticMesh* Mesh = ItemMesh->GetStaticMesh();
    AdjustProfileForMeshName(Mesh ? Mesh->GetName() : FString("None"), GripProfile);
}

void ATalmoPickup::AttachToGrip(USceneComponent* Grip)
{
    if (Held || !Grip) return;
    GripParent = Grip->GetAttachParent();
    USceneComponent* Parent = GripParent.Get();
    if (!Parent || Parent->IsPendingKill()) return;

    const FTransform Wrist = GetHandGripTransform(Grip->GetFName() == FName("LeftGrip"));
    GripConstraint->GrabComponentAtLocationWithRotation(ItemMesh, NAME_None, Wrist.GetLocation(), Wrist.Rotator());
    Held = GripConstraint->GetGrabbedComponent() != nullptr;
}

void ATalmoPickup::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
    USceneComponent* Parent = GripParent.Get();
    if (!Held || !Parent || Parent->IsPendingKill()) return;

    // The handle pulls the grabbed wrist frame of the object onto the glove.
    GripConstraint->SetTargetLocationAndRotation(Parent->GetComponentLocation(), Parent->GetComponentRotation());

    const FVector Lag = Parent->GetComponentLocation() - GetHandGripTransform(false).GetLocation();
    if (Lag.SizeSquared() > DropDistanceCm * DropDistanceCm) Release();
}

void ATalmoPickup::Release()
{
    if (!Held) return;
    GripConstraint->ReleaseComponent();
    GripParent.Reset();
    Held = false;
    ItemMesh->SetPhysicsLinearVelocity(ItemMesh->GetPhysicsLinearVelocity() * 0.1);
    ItemMesh->SetPhysicsAngularVelocityInDegrees(ItemMesh->GetPhysicsAngularVelocityInDegrees() * 0.1);
    ItemMesh->WakeRigidBody();
}

FTransform ATalmoPickup::GetHandGripTransform(bool bLeftHand) const
{
    FTransform Hand = ComputeGripHandTransform(GripProfile, ItemMesh->GetComponentTransform(), bLeftHand);
    // Power grips on a tool sit a little back along the hand, so the palm closes on the handle rather than its
    // end; thin handles need more room than the torch's thick body. Rings and precision grips stay put.
    if (IsA(ATalmoTool::StaticClass()) && GripProfile.Surface != ETalmoGripSurface::Torus && GripProfile.Type != ETalmoGripType::Precision)
    {
        const double Back = GripProfile.Radius <= 2.4f ? -4.0 : -2.5;
        Hand.SetLocation(Hand.GetLocation() + Hand.GetRotation().RotateVector(FVector(Back, 0, -0.5)));
    }
    return Hand;
}

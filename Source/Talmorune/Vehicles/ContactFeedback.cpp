// Contact bodies and the vehicles' reaction to a blocked move.
#include "Talmorune/Vehicles/ContactFeedback.h"

#include "Engine/Physics/PhysicsConstraintComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/GameplayStatics.h"
#include "Engine/World/World.h"
#include "Talmorune/Vehicles/Forklift.h"
#include "Talmorune/Vehicles/GameSounds.h"
#include "Talmorune/Vehicles/Pallet.h"

IMPLEMENT_CLASS(ATalmoContactBody)

namespace
{
constexpr float CooldownSeconds = 0.25f;
constexpr float MinImpactSpeed = 6.f;     // cm/s; slower touches are not impacts
constexpr float MaxSpringOffset = 3.5f;   // cm the visible root may swing from rest
constexpr float SpringDamping = 9.f;      // 1/s
constexpr float SpringStiffness = 65.f;   // 1/s^2
constexpr float MaxSlideKick = 85.f;      // cm/s added to a sliding body by one impact
constexpr float MaxPalletShove = 100.f;   // cm/s

// The truck's ContactFeedback body, read through the truck's reflected class and property, so the truck family
// needs no header here. Looked up once: a blocked truck asks every frame.
ATalmoContactBody* TruckContactBody(const AActor* Actor)
{
    static const UClass* const TruckClass = UClass::FindByPath("/Script/Talmorune.TalmoTruck");
    static const FProperty* const Feedback = TruckClass ? TruckClass->FindPropertyByName(FName("ContactFeedback")) : nullptr;
    if (!Feedback || Feedback->Kind != EPropertyKind::Object || !Actor->IsA(TruckClass)) return nullptr;
    return Cast<ATalmoContactBody>(*Feedback->ValuePtrAs<UObject*>(const_cast<AActor*>(Actor)));
}

void ShovePallet(ATalmoPallet* Pallet, const FVector& Velocity)
{
    if (Pallet->Carried || Pallet->LastShoveFrame == GFrameCounter) return;
    Pallet->LastShoveFrame = GFrameCounter;
    UBoxComponent* Body = Pallet->Collision;
    if (!Body) return;
    if (Pallet->SurfaceSupport) Pallet->SurfaceSupport->BreakConstraint();
    Body->SetLinearDamping(Pallet->Grounded ? 2.f : 0.15f);
    Body->SetAngularDamping(Pallet->Grounded ? 3.f : 0.8f);
    const FVector Wanted = (FVector(Velocity.X, Velocity.Y, 0) * 0.7).GetClampedToMaxSize(MaxPalletShove);
    const FVector Current = Body->GetPhysicsLinearVelocity();
    const FVector Change = FVector(Wanted.X - Current.X, Wanted.Y - Current.Y, 0).GetClampedToMaxSize(MaxPalletShove);
    const UWorld* World = Pallet->GetWorld();
    const double FrameSeconds = World ? World->GetDeltaSeconds() : 0.0;
    // A push of mass x change x min(0.8 / dt, 60) acts as a force over the coming physics step: the pallet gains
    // about 0.8 of the change in one frame. Given as an impulse it would gain 48 times the change at 60 Hz and
    // shoot far past the 100 cm/s limit.
    Body->AddForce(Change * Body->GetMass() * FMath::Min(0.8 / FMath::Max(FrameSeconds, 0.001), 60.0));
}
}  // namespace

ATalmoContactBody::ATalmoContactBody()
{
    PrimaryActorTick.bCanEverTick = true;
    Collision = CreateDefaultSubobject<UBoxComponent>(FName("ContactCollision"));
    SetRootComponent(Collision);
    Collision->SetCollisionProfileName(FName("BlockAll"));
    Collision->SetBoxExtent(FVector(100, 45, 48));
    VisualRoot = CreateDefaultSubobject<USceneComponent>(FName("VisualSuspension"));
    VisualRoot->SetupAttachment(Collision);
}

void ATalmoContactBody::BeginPlay()
{
    Super::BeginPlay();
    if (Suspension) return;

    // Lifted off the floor so the slide meets no friction, with the visible parts left where they stood.
    const FVector Extent = Collision->GetUnscaledBoxExtent();
    Collision->SetBoxExtent(FVector(Extent.X, Extent.Y, FMath::Max(Extent.Z - 1.0, 1.0)));
    AddActorWorldOffset(FVector(0, 0, 2));
    VisualRoot->SetRelativeLocation(FVector(0, 0, -2));
    // Tools lying about never stop a sliding body.
    if (UClass* PickupClass = UClass::FindByPath("/Script/Talmorune.TalmoPickup"))
        for (TActorIterator<AActor> It(GetWorld(), PickupClass); It; ++It) Collision->IgnoreActorWhenMoving(*It, true);
}

void ATalmoContactBody::AddImpact(const FVector& Velocity, const FVector& Location)
{
    const double Speed = Velocity.Size();
    if (ImpactCooldown > 0.f || Speed < MinImpactSpeed) return;
    ++ImpactCount;
    ImpactCooldown = CooldownSeconds;

    if (Suspension)
    {
        // Every impact kicks along its direction and also pushes the body down.
        const double Kick = FMath::Clamp(0.07 * Speed, 2.0, 13.0);
        ContactVelocity += Velocity / Speed * Kick;
        ContactVelocity.Z -= FMath::Clamp(0.04 * Speed, 1.0, 8.0);
    }
    else
    {
        const double Share = FMath::Clamp(500.0 / MassKg, 0.2, 2.0);
        ContactVelocity += (Velocity * Share).GetClampedToMaxSize(MaxSlideKick);
    }

    const float Volume = static_cast<float>(FMath::Clamp(0.00625 * Speed, 0.15, 0.8));
    const float Pitch = static_cast<float>(FMath::FRandRange(0.88, 1.08));
    UGameplayStatics::PlaySoundAtLocation(this, LoadGameSound("MetalImpact"), Location, FRotator(), Volume, Pitch);
}

void ATalmoContactBody::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
    ImpactCooldown = FMath::Max(ImpactCooldown - DeltaSeconds, 0.f);
    const double H = FMath::Min(DeltaSeconds, 0.05f);
    FVector& V = ContactVelocity;

    if (Suspension)
    {
        FVector P = VisualRoot->GetRelativeLocation();
        for (int32 Axis = 0; Axis < 3; ++Axis)
        {
            V[Axis] -= (SpringDamping * V[Axis] + SpringStiffness * P[Axis]) * H;
            P[Axis] += V[Axis] * H;
        }
        VisualRoot->SetRelativeLocation(P.GetClampedToMaxSize(MaxSpringOffset));
        return;
    }

    if (FMath::Abs(V.X) <= 0.1 && FMath::Abs(V.Y) <= 0.1 && FMath::Abs(V.Z) <= 0.1) return;
    V.Z = 0;
    FHitResult Hit;
    AddActorWorldOffset(FVector(V.X * H, V.Y * H, 0), true, &Hit);
    if (Hit.bBlockingHit)
    {
        V -= Hit.Normal * (V | Hit.Normal);
        V *= 0.25;
    }
    V -= V * FMath::Clamp(5.0 * H, 0.0, 1.0);
}

void HandleContactHit(ATalmoForklift* Vehicle, AActor* HitActor, const FVector& Velocity, const FVector& Location)
{
    (void)Vehicle;
    if (!HitActor) return;
    if (ATalmoContactBody* Body = TruckContactBody(HitActor))
    {
        Body->AddImpact(Velocity, Location);
        return;
    }
    if (ATalmoContactBody* Body = Cast<ATalmoContactBody>(HitActor))
    {
        Body->AddImpact(Velocity, Location);
        return;
    }
    if (ATalmoContactBody* Body = Cast<ATalmoContactBody>(HitActor->GetAttachParentActor()))
    {
        Body->AddImpact(Velocity, Location);
        return;
    }
    if (ATalmoPallet* Pallet = Cast<ATalmoPallet>(HitActor))
    {
        ShovePallet(Pallet, Velocity);
        return;
    }
    UPrimitiveComponent* Root = Cast<UPrimitiveComponent>(HitActor->GetRootComponent());
    if (Root && Root->IsSimulatingPhysics()) Root->AddImpulseAtLocation(Velocity * 100.0, Location);
}

// ATalmoPlayer's fall death: measuring falls, the puppet laid where the player landed, the death camera,
// the death screen and undoing it all on reset.
#include "Talmorune/Player/Player.h"
#include "Talmorune/World/SeaIncident.h"

#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Content/Asset.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/Font.h"
#include "Engine/Render/HUD.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

namespace
{
constexpr float FatalFallCm = 300.1f;   // compared in the fall fields' own single precision
// TickDeath waits until DeathTime reaches this before it shows the puppet and spawns the camera;
// until then the player sees the tilted first-person view set by DieFromFall.
constexpr float DeathCameraSeconds = 1.05f;
constexpr float DeathTextSeconds = 2.4f;
constexpr double PlacementTolerance = 8.0;   // cm a probe's ground may differ from the landing height

// Falls are not measured while seated, driving, swimming or climbing out of the water.
bool InExcludedFallState(const ATalmoPlayer& P)
{
    // Tested when the movement mode changes, on each tick of a tracked fall and again at the
    // landing, so a state entered in mid-air still cancels the fall.
    return P.Driving || P.Seat || P.Swimming || P.ClimbingOut || IsSeaIncidentVictim(&P);
}

// Filled once per puppet by BuildFallBodyParts. A member may stay null: BuildFallBody then skips
// that mesh or material and still creates the part.
struct FFallBodyAssets
{
    UStaticMesh* Sphere = nullptr;
    UStaticMesh* Cylinder = nullptr;
    UMaterialInterface* Suit = nullptr;
    UMaterialInterface* Dark = nullptr;
    UMaterialInterface* Helmet = nullptr;
    UMaterialInterface* Skin = nullptr;
    UMaterialInterface* Yellow = nullptr;
};

// One part of the puppet: a collision-free movable mesh under the puppet's root.
void BuildFallBody(AActor* Body, UStaticMesh* Mesh, const FVector& Position, const FVector& Scale, UMaterialInterface* Material,
                   const FQuat& Rotation = FQuat::Identity)
{
    // The part is attached and given its relative transform before it is registered, so it enters
    // the world already in place. It must be movable because PlaceFallBody moves the whole puppet
    // after its parts exist.
    UStaticMeshComponent* Part = NewObject<UStaticMeshComponent>(Body, UStaticMeshComponent::StaticClass());
    Part->SetMobility(EComponentMobility::Movable);
    Part->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    if (Mesh) Part->SetStaticMesh(Mesh);
    if (Material) Part->SetMaterial(0, Material);
    Part->SetupAttachment(Body->GetRootComponent());
    Part->SetRelativeTransform(FTransform(Rotation, Position, Scale));
    Part->RegisterComponent();
}

// A limb of radius R from joint A to joint B: a cylinder along AB (the basic cylinder is 100 cm across and
// tall) capped by a sphere at each joint.
void BuildFallBodyLimb(AActor* Body, const FFallBodyAssets& Assets, const FVector& A, const FVector& B, double R, UMaterialInterface* Material)
{
    const FVector AB = B - A;
    // For upper arm 1, AB is (-23, 22, -8), about 32.8 cm long. With R = 6 the scale is (0.12,
    // 0.12, 0.328), a cylinder 12 cm across and 32.8 cm tall, centred halfway between the joints
    // and turned so that its Z axis runs along AB.
    BuildFallBody(Body, Assets.Cylinder, (A + B) * 0.5, FVector(0.02 * R, 0.02 * R, 0.01 * AB.Size()), Material,
                  FQuat::FindBetweenNormals(FVector(0, 0, 1), AB.GetSafeNormal()));
    // Limbs that meet share a joint position, so an elbow or knee gets two spheres there and the
    // larger one covers the smaller. This closes the gap between two cylinders that meet at an
    // angle.
    BuildFallBody(Body, Assets.Sphere, A, FVector(0.02 * R), Material);
    BuildFallBody(Body, Assets.Sphere, B, FVector(0.02 * R), Material);
}

void BuildFallBodyParts(AActor* Body)
{
    FFallBodyAssets M;
    M.Sphere = LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Sphere.Sphere");
    M.Cylinder = LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cylinder.Cylinder");
    M.Suit = LoadObject<UMaterialInterface>(nullptr, "/Game/Talmorune/Evolution/Fall74/M_Suit74");
    M.Dark = LoadObject<UMaterialInterface>(nullptr, "/Game/Talmorune/Evolution/Elevator70/M_Dark70");
    M.Helmet = LoadObject<UMaterialInterface>(nullptr, "/Game/Talmorune/Evolution/Fall74/M_Helmet74");
    M.Skin = LoadObject<UMaterialInterface>(nullptr, "/Game/Talmorune/Evolution/Fall74/M_Skin74");
    M.Yellow = LoadObject<UMaterialInterface>(nullptr, "/Game/Talmorune/Evolution/Elevator70/M_Yellow70");

    // On its back, head toward +Y.
    BuildFallBody(Body, M.Sphere, FVector(0, 0, 19), FVector(0.38, 0.6, 0.27), M.Suit);      // torso
    BuildFallBody(Body, M.Sphere, FVector(0, -28, 14), FVector(0.34, 0.26, 0.24), M.Suit);   // hips
    BuildFallBodyLimb(Body, M, FVector(-15, 18, 18), FVector(-38, 40, 10), 6, M.Suit);       // upper arm 1
    BuildFallBodyLimb(Body, M, FVector(-38, 40, 10), FVector(-60, 28, 8), 4.5, M.Suit);      // forearm 1
    BuildFallBodyLimb(Body, M, FVector(15, 18, 18), FVector(42, 6, 11), 6, M.Suit);          // upper arm 2
    BuildFallBodyLimb(Body, M, FVector(42, 6, 11), FVector(57, 30, 8), 4.5, M.Suit);         // forearm 2
    BuildFallBodyLimb(Body, M, FVector(-10, -34, 13), FVector(-27, -69, 10), 8, M.Suit);     // thigh 1
    BuildFallBodyLimb(Body, M, FVector(-27, -69, 10), FVector(-40, -100, 9), 6, M.Suit);     // shin 1
    BuildFallBodyLimb(Body, M, FVector(10, -34, 13), FVector(32, -62, 11), 8, M.Suit);       // thigh 2
    BuildFallBodyLimb(Body, M, FVector(32, -62, 11), FVector(29, -96, 9), 6, M.Suit);        // shin 2
    BuildFallBody(Body, M.Sphere, FVector(-41, -107, 8), FVector(0.15, 0.25, 0.14), M.Dark); // boot 1
    BuildFallBody(Body, M.Sphere, FVector(29, -103, 8), FVector(0.15, 0.25, 0.14), M.Dark);  // boot 2
    BuildFallBody(Body, M.Sphere, FVector(0, 39, 17), FVector(0.2, 0.24, 0.22), M.Skin);     // head
    // The helmet is wider than the head (24 cm against 20) but flatter, and sits 4 cm higher. It
    // spans heights 13.5 to 28.5 against the head's 6 to 28, so the lower part of the head stays
    // visible.
    BuildFallBody(Body, M.Sphere, FVector(0, 41, 21), FVector(0.24, 0.27, 0.15), M.Helmet);  // helmet
    // The band is 1 cm wider than the torso and rises to 35 cm where the torso ends at 32.5, so it
    // shows as a stripe around the chest instead of sinking into the suit.
    BuildFallBody(Body, M.Sphere, FVector(0, 4, 21), FVector(0.39, 0.06, 0.28), M.Yellow);   // yellow band
}

// Turns the puppet on the spot near the landing until its head, feet, hands and chest all lie on ground at
// the landing height, so it does not hang over a ledge; on the landing itself when nothing fits.
void PlaceFallBody(const ATalmoPlayer& Player, AActor* Body, const FVector& Base)
{
    const double PlayerYaw = Player.GetActorRotation().Yaw;
    // This is the one offset that depends on where the player faces; the others are along world
    // axes, first 65 cm and then 110 cm from the landing.
    const FVector Behind = -FRotator(0, PlayerYaw, 0).Vector() * 65.0;
    const FVector Offsets[] = {Behind,           FVector(0, 0, 0),   FVector(0, 65, 0),   FVector(0, -65, 0), FVector(65, 0, 0),
                               FVector(-65, 0, 0), FVector(0, 110, 0), FVector(0, -110, 0), FVector(110, 0, 0), FVector(-110, 0, 0)};
    // Points in the puppet's own frame, in the order chest, feet, the two hands, head. They follow
    // the limb positions in BuildFallBodyParts and must be changed together with them.
    const FVector Probes[] = {FVector(0, 0, 0), FVector(0, -115, 0), FVector(-60, 30, 0), FVector(60, 30, 0), FVector(0, 55, 0)};

    FCollisionQueryParams Params;
    Params.AddIgnoredActor(&Player);
    Params.AddIgnoredActor(Body);
    const UWorld* World = Player.GetWorld();
    // All four turns are tried at one offset before the next, and the first pose that fits wins.
    // On open flat ground that is the spot behind the player with turn 0, where the -90 degrees
    // points the head the way the player faced. The worst case is 10 x 4 x 5 = 200 line traces,
    // once per death.
    for (const FVector& Offset : Offsets)
        for (const double Turn : {0.0, 90.0, 180.0, 270.0})
        {
            const FTransform Pose(FRotator(0, PlayerYaw - 90.0 + Turn, 0), Base + Offset);
            bool bFits = true;
            for (const FVector& Probe : Probes)
            {
                const FVector P = Pose.TransformPosition(Probe);
                FHitResult Hit;
                // Probes have no height of their own, so P.Z equals Base.Z, which is 1 cm above
                // the landing. With the landing at 100, Base.Z is 101 and the trace runs from 146
                // down to 81: ground at 94 differs by 7 and passes, ground at 92 differs by 9 and
                // fails. No hit at all, as over a ledge, fails too.
                if (!World->LineTraceSingleByChannel(Hit, P + FVector(0, 0, 45), P - FVector(0, 0, 20), ECC_Pawn, Params) ||
                    FMath::Abs(Hit.ImpactPoint.Z - Base.Z) > PlacementTolerance)
                {
                    bFits = false;
                    break;
                }
            }
            if (bFits)
            {
                Body->SetActorLocationAndRotation(Pose.GetLocation(), Pose.Rotator());
                return;
            }
        }
    Body->SetActorLocationAndRotation(Base, FRotator(0, PlayerYaw, 0));
}

void SetGlovesAndSleevesHidden(ATalmoPlayer& P, bool bHidden)
{
    // The second argument passes the change on to attached children. DieFromFall hides and
    // ClearDeath shows through this same function, so both treat the same four components.
    P.LeftHand->SetHiddenInGame(bHidden, true);
    P.RightHand->SetHiddenInGame(bHidden, true);
    P.LeftArm->SetHiddenInGame(bHidden, true);
    P.RightArm->SetHiddenInGame(bHidden, true);
}
}  // namespace

// The actor's location is the capsule's centre, so the scaled half height is taken off to reach
// the feet. That makes the start of a fall comparable with the ground point of the landing hit: a
// centre at 388 with a half height of 88 at scale 1 gives 300.
double ATalmoPlayer::CapsuleBottomZ() const
{
    const UCapsuleComponent* Capsule = GetCapsuleComponent();
    return GetActorLocation().Z - Capsule->GetUnscaledCapsuleHalfHeight() * Capsule->GetComponentScale().Z;
}

void ATalmoPlayer::OnMovementModeChanged(EMovementMode PrevMovementMode, uint8 PreviousCustomMode)
{
    Super::OnMovementModeChanged(PrevMovementMode, PreviousCustomMode);
    // DieFromFall sets IsDead before it disables movement, so the mode change it causes ends here
    // and leaves the fall fields alone.
    if (IsDead) return;
    // Leaving the falling mode drops the measurement. Landed needs FallTracking still set, so it
    // has to be called before the mode changes away from falling.
    if (!GetCharacterMovement()->IsFalling() || InExcludedFallState(*this))
    {
        FallTracking = false;
        return;
    }
    // A change from falling to falling keeps the height already recorded, so one fall is not
    // restarted halfway.
    if (PrevMovementMode != MOVE_Falling)
    {
        FallTracking = true;
        FallStartZ = static_cast<float>(CapsuleBottomZ());
    }
}

void ATalmoPlayer::Landed(const FHitResult& Hit)
{
    Super::Landed(Hit);
    if (!IsDead && FallTracking && !InExcludedFallState(*this))
    {
        // Landing higher than the start counts as 0. From a start of 450, ground at 150 gives 300
        // and is survived, while ground at 149 gives 301 and is fatal. FallHeight keeps the value
        // after a survived landing as well.
        FallHeight = FMath::Max(0.f, static_cast<float>(FallStartZ - Hit.ImpactPoint.Z));
        if (FallHeight > FatalFallCm) DieFromFall(Hit);
    }
    FallTracking = false;
}

void ATalmoPlayer::DieFromFall(const FHitResult& Hit)
{
    if (IsDead) return;

    // Both hands let go before the gloves are hidden. GrabWithHand refuses once IsDead is set, so
    // no new grab starts until ClearDeath.
    OnGrabLeftReleased();
    OnGrabRightReleased();
    IsDead = true;
    DeathTime = 0.f;
    WHeld = false;
    Running = false;
    UCharacterMovementComponent* Move = GetCharacterMovement();
    Move->StopMovementImmediately();
    Move->DisableMovement();
    ResetLookInput();
    SetGlovesAndSleevesHidden(*this, true);

    UWorld* World = GetWorld();
    const FVector Base = Hit.ImpactPoint + FVector(0, 0, 1);
    AActor* Body = World->SpawnActor<AActor>(AActor::StaticClass(), FTransform(FRotator(0, GetActorRotation().Yaw, 0), Base));
    USceneComponent* Root = NewObject<USceneComponent>(Body, USceneComponent::StaticClass(), FName("Root"));
    Root->SetMobility(EComponentMobility::Movable);
    // The root must be set before BuildFallBodyParts, because each part attaches to whatever
    // GetRootComponent returns.
    Body->SetRootComponent(Root);
    Root->RegisterComponent();
    // The actor was spawned without a root component to hold its transform, so the pose is applied
    // again now that there is one.
    Body->SetActorLocationAndRotation(Base, FRotator(0, GetActorRotation().Yaw, 0));
    FallBody74 = Body;

    BuildFallBodyParts(Body);
    PlaceFallBody(*this, Body, Base);
    Body->SetActorHiddenInGame(true);   // shown when the death camera takes over

    if (APlayerController* PC = Cast<APlayerController>(GetController()))
    {
        const FRotator View = PC->GetControlRotation();
        PC->SetControlRotation(FRotator(-65, View.Yaw, 12));   // the first-person view drops, tilted
    }
}

void ATalmoPlayer::TickDeath(float DeltaSeconds)
{
    if (IsSeaIncidentVictim(this)) return;
    UCharacterMovementComponent* Move = GetCharacterMovement();
    if (!IsDead)
    {
        // While the player is alive this function only follows the highest point of a tracked
        // fall. Jumping off at 400 and peaking at 520 measures the fall from 520.
        if (!FallTracking) return;
        if (InExcludedFallState(*this))
            FallTracking = false;
        else if (Move->IsFalling())
            FallStartZ = FMath::Max(FallStartZ, static_cast<float>(CapsuleBottomZ()));   // a jump's apex counts
        return;
    }

    DeathTime += DeltaSeconds;
    Move->StopMovementImmediately();
    // The camera is made once: a set FallCamera74 ends later calls here. If the puppet is gone, no
    // camera is spawned and the view stays with the player.
    if (DeathTime < DeathCameraSeconds || FallCamera74 || !IsValid(FallBody74)) return;

    AActor* Body = FallBody74;
    Body->SetActorHiddenInGame(false);
    UWorld* World = GetWorld();
    ACameraActor* DeathCamera = World->SpawnActor<ACameraActor>(ACameraActor::StaticClass());
    FallCamera74 = DeathCamera;

    const FTransform BodyPose = Body->GetActorTransform();
    const FVector Target = BodyPose.TransformPosition(FVector(0, -20, 15));
    // The offset turns with the puppet, so the camera sees it from the same side whatever turn
    // PlaceFallBody chose, from about 312 cm away.
    const FVector Wanted = Target + BodyPose.TransformVector(FVector(175, 175, 190));
    FCollisionQueryParams Params;
    Params.AddIgnoredActor(this);
    Params.AddIgnoredActor(Body);
    FHitResult Hit;
    // The camera stops short of walls and roofs between the puppet and the wanted view point.
    const bool bBlocked = World->SweepSingleByChannel(Hit, Target + FVector(0, 0, 30), Wanted, FQuat::Identity, ECC_Pawn,
                                                      FCollisionShape::MakeSphere(8.f), Params);
    // Hit.Location is the centre of the swept sphere at contact, not the touched point, so the
    // camera keeps its 8 cm radius away from the surface.
    const FVector CameraPoint = bBlocked ? Hit.Location : Wanted;
    // The direction is taken from the final camera point, so the puppet stays centred even when
    // the sweep stopped the camera early.
    FRotator Look = (Target - CameraPoint).Rotation();
    Look.Roll = 0;
    DeathCamera->SetActorLocationAndRotation(CameraPoint, Look);
    DeathCamera->GetCameraComponent()->SetFieldOfView(65.f);

    if (APlayerController* PC = Cast<APlayerController>(GetController())) PC->SetViewTargetWithBlend(DeathCamera, 0.65f, VTBlend_Linear);
}

bool ATalmoPlayer::DrawDeathScreen(AHUD* Hud, float Width, float Height) const
{
    if (!IsDead) return false;
    // A red flash that fades out over the first 1.6 s.
    const float Flash = FMath::Max(0.f, FMath::Min(0.88f, 1.f - 0.625f * DeathTime));
    // Opacity holds at 0.88 for about 0.19 s and then falls in a straight line: 0.375 at 1.0 s and
    // 0 from 1.6 s on.
    Hud->DrawRect(FLinearColor(0.65f, 0.005f, 0.005f, Flash), 0, 0, Width, Height);
    if (DeathTime <= DeathTextSeconds) return true;

    // The band covers 74 to 94 percent of the height and both text lines start inside it. At 1080
    // pixels it runs from about 799 to 1015, with text at about 832 and 940.
    Hud->DrawRect(FLinearColor(0, 0, 0, 0.6f), 0, 0.74f * Height, Width, 0.2f * Height);
    const auto Centred = [Hud, Width](const FString& Text, UFont* Font, float Scale, const FLinearColor& Color, float Y) {
        float TextWidth = 0, TextHeight = 0;
        Hud->GetTextSize(Text, TextWidth, TextHeight, Font, Scale);
        Hud->DrawText(Text, Color, (Width - TextWidth) / 2, Y, Font, Scale);
    };
    Centred("VOCÊ MORREU", UEngineFonts::GetLargeFont(), 3.3f, FLinearColor(1.f, 0.12f, 0.1f, 1.f), 0.77f * Height);
    Centred("P: REINICIAR", UEngineFonts::GetMediumFont(), 1.7f, FLinearColor::White, 0.87f * Height);
    return true;
}

void ATalmoPlayer::ClearDeath()
{
    // Remembered before the flag is cleared, so resetting a living player leaves the view target
    // and the gloves alone.
    const bool bWasDead = IsDead;
    IsDead = false;
    FallTracking = false;
    FallStartZ = 0.f;
    FallHeight = 0.f;
    DeathTime = 0.f;
    if (bWasDead)
    {
        // The view goes back to the player before the death camera is destroyed, so the controller
        // is not left looking through a destroyed actor.
        if (APlayerController* PC = Cast<APlayerController>(GetController())) PC->SetViewTarget(this);
        SetGlovesAndSleevesHidden(*this, false);
    }
    if (FallCamera74) FallCamera74->Destroy();
    if (FallBody74) FallBody74->Destroy();
    // TickDeath spawns a camera only while this is null, so clearing it lets the next death have
    // its own. The movement mode is not restored in this function.
    FallCamera74 = nullptr;
    FallBody74 = nullptr;
}

// Swimming: entering the sea, buoyancy at the wave surface, the scripted climb at a pier ladder and the drops
// that drip in front of the camera after leaving the water.
#include "Talmorune/Player/Player.h"
#include "Talmorune/World/SeaIncident.h"

#include "Engine/Audio/AudioComponent.h"
#include "Engine/Audio/Sound.h"
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Content/Asset.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/GameplayStatics.h"
#include "Engine/World/World.h"
#include "Talmorune/World/WaterSurface.h"

namespace
{
// The open sea: outside it (quay, yards, the ship's side) a fall never starts a swim.
constexpr double SeaMinX = -59500, SeaMaxX = 50500, SeaMinY = -79600, SeaMaxY = -9600;
constexpr float EntryDepthCm = 40.f;          // a falling player this far below the surface is in the water
constexpr float FloatDepthCm = 65.f;          // the capsule centre settles this far below the wave surface
constexpr float BuoyancyRate = 4.f;           // 1/s
constexpr float MaxBuoyancySpeed = 90.f;      // cm/s
constexpr float SwimSpeedCm = 180.f;
constexpr float SwimBrakingCm = 260.f;
constexpr float AutoClimbRangeCm = 200.f;
constexpr float AutoClimbAlignment = 0.45f;   // cosine between the push and the way to the ladder
constexpr float LadderReachCm = 245.f;
constexpr float ClimbSeconds = 0.95f;
constexpr float WetSeconds = 8.f;
constexpr int32 NumDrops = 20;

const char* const SwimLoopPath = "/Game/Talmorune/Marine/Audio/SwimLoop";
const char* const SplashPath = "/Game/Talmorune/Marine/Audio/WaterSplash";
const char* const DripsPath = "/Game/Talmorune/Marine/Audio/WaterDrips";
const char* const DropMaterialPath = "/Game/Talmorune/Marine/Materials/M_WetDrops";

// Height plays no part here; the depth test in TickSwimming handles it. A point exactly on a limit
// counts as outside.
bool IsOverOpenSea(const FVector& L) { return L.X > SeaMinX && L.X < SeaMaxX && L.Y > SeaMinY && L.Y < SeaMaxY; }

// The capsule at the player's world scale, as the climb's clearance tests use it.
FCollisionShape PlayerCapsule(const UCapsuleComponent* Capsule)
{
    // A capsule has one radius, so the smaller horizontal scale is used. With scale (1, 1, 1.1), a
    // radius of 34 and a half height of 88 become 34 and 96.8.
    const FVector Scale = Capsule->GetComponentScale();
    const float Radius = Capsule->GetUnscaledCapsuleRadius() * static_cast<float>(FMath::Min(Scale.X, Scale.Y));
    const float HalfHeight = Capsule->GetUnscaledCapsuleHalfHeight() * static_cast<float>(Scale.Z);
    return FCollisionShape::MakeCapsule(Radius, HalfHeight);
}
}  // namespace

// Runs three stages in order: the climb or the swim, which exclude each other, then the wet drops.
// A climb that ends in this call goes through LeaveWater, which sets WetTime, so the drops already
// start in the same frame.
void ATalmoPlayer::TickSwimming(float DeltaTime)
{
    if (IsSeaIncidentVictim(this)) return;  // the incident moves its victim itself
    // A long frame counts as at most 0.1 s, so a hitch cannot skip most of the 0.95 s climb or
    // throw the drops far in one step.
    const float Dt = FMath::Min(DeltaTime, 0.1f);
    UWorld* World = GetWorld();

    // The first water surface found is kept. Until there is one, the search repeats each tick and
    // no swim can start.
    if (!SwimWater)
    {
        TActorIterator<ATalmoWaterSurface> It(World);
        if (It) SwimWater = *It;
    }

    if (ClimbingOut)
    {
        ClimbTime += Dt;
        const float A = FMath::Clamp(ClimbTime * (1.f / ClimbSeconds), 0.f, 1.f);
        // Smoothstep eases the climb in and out: a quarter of the time gives S = 0.156, half gives
        // 0.5.
        const float S = A * A * (3.f - 2.f * A);
        // Straight up beside the ladder, then over the edge onto the deck.
        const FVector P1(ClimbStart.X, ClimbStart.Y, ClimbTarget.Z + 25.0);
        // Two nested lerps make a quadratic curve that P1 pulls upward without being reached.
        // Halfway, the body has gone a quarter of the horizontal way; from Z -65 to a target at
        // 92, with P1 at 117, it is then at about 65. The move does not sweep, since
        // TryClimbLadder has tested the room and turned collision off.
        SetActorLocation(FMath::Lerp(FMath::Lerp(ClimbStart, P1, S), FMath::Lerp(P1, ClimbTarget, S), S), false);
        if (A >= 1.f)
        {
            // The body must stand on its tested target before LeaveWater turns collision and
            // walking back on.
            SetActorLocation(ClimbTarget, false);
            LeaveWater();
        }
    }
    else if (!Driving && !Seat && SwimWater)
    {
        UCharacterMovementComponent* Move = GetCharacterMovement();
        const FVector L = GetActorLocation();
        const float W = SwimWater->GetWaterHeight(L);
        // Only a falling player enters, so somebody walking on a surface inside the sea's bounds
        // stays on foot. EnterWater sets Swimming, so the block below already runs in this tick.
        if (!Swimming && IsOverOpenSea(L) && Move->IsFalling() && L.Z < W - EntryDepthCm) EnterWater();
        if (Swimming)
        {
            SwimTime += Dt;
            // The vertical speed is proportional to the distance from the floating depth, so the
            // body follows the waves. At the entry depth of 40 cm it is still 25 cm too high: -25
            // * 4 = -100, clamped to -90 cm/s, and it sinks on. At 75 cm deep it rises at 40 cm/s.
            Move->Velocity.Z = FMath::Clamp((W - FloatDepthCm - static_cast<float>(L.Z)) * BuoyancyRate, -MaxBuoyancySpeed, MaxBuoyancySpeed);

            if (LadderAutoClimb)
            {
                // Without input this is a zero vector and its dot product is 0, below the
                // threshold, so a drifting swimmer is never pulled into a climb.
                const FVector Push = GetLastMovementInputVector().GetSafeNormal2D();
                for (const FVector& Exit : SwimWater->SwimExits)
                {
                    if (FVector::Dist2D(L, Exit) >= AutoClimbRangeCm) continue;
                    const FVector ToExit = (Exit - L).GetSafeNormal2D();
                    // A cosine of 0.45 accepts a push up to about 63 degrees off the direction of
                    // the ladder.
                    if (FVector::DotProduct(ToExit, Push) > AutoClimbAlignment)
                    {
                        // One attempt per tick is enough, because TryClimbLadder goes through the
                        // exits itself. Its reach of 245 cm is wider than the 200 cm here, so the
                        // exit that triggered the call is also within its range.
                        TryClimbLadder();
                        break;
                    }
                }
            }
            // The volume runs from 0.06 at rest to 0.24 at full swimming speed, 0.15 at 90 cm/s.
            // Only horizontal speed counts, so bobbing on the waves makes no noise.
            if (SwimAudio)
                SwimAudio->SetVolumeMultiplier(FMath::Clamp(static_cast<float>(GetVelocity().Size2D()) / SwimSpeedCm, 0.f, 1.f) * 0.18f + 0.06f);
        }
    }

    if (WetTime <= 0.f)
    {
        if (WaterDrops) WaterDrops->SetVisibility(false, true);
        return;
    }
    WetTime = FMath::Max(WetTime - Dt, 0.f);
    // Built on first need and kept for later exits. The instances and the three arrays share one
    // index, so their counts must stay equal to NumDrops.
    if (!WaterDrops)
    {
        WaterDrops = NewObject<UInstancedStaticMeshComponent>(this, UInstancedStaticMeshComponent::StaticClass(), FName("WetDrippingDrops"));
        WaterDrops->SetupAttachment(GetRootComponent());
        WaterDrops->SetCollisionEnabled(ECollisionEnabled::NoCollision);
        WaterDrops->SetCastShadow(false);
        WaterDrops->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Sphere"));
        WaterDrops->SetMaterial(0, LoadObject<UMaterialInterface>(nullptr, DropMaterialPath));
        WaterDrops->RegisterComponent();
        DropPositions.Init(FVector::ZeroVector, NumDrops);
        DropVelocities.Init(FVector::ZeroVector, NumDrops);
        DropAges.SetNum(NumDrops);
        for (int32 i = 0; i < NumDrops; ++i)
        {
            WaterDrops->AddInstance(FTransform::Identity);
            // From drop 2 on (1.34 s) the starting age is past the 1.3 s life, so the loop below
            // places those drops in its first pass; drops 0 and 1 follow shortly after.
            DropAges[i] = i * 0.07f + 1.2f;
        }
    }
    WaterDrops->SetVisibility(true, true);

    const FVector Eye = Camera->GetComponentLocation();
    const FVector Forward = Camera->GetForwardVector();
    const FVector Right = Camera->GetRightVector();
    const float K = FMath::Min(WetTime * 0.5f, 1.f);  // the drops shrink during the last 2 s
    const FVector Scale(0.004f * K, 0.004f * K, 0.012f * K);
    for (int32 i = 0; i < NumDrops; ++i)
    {
        DropAges[i] += Dt;
        if (DropAges[i] > 1.3f)
        {
            // Restart ages differ by drop: drop 0 lives the full 1.3 s, drop 19 starts at 0.323
            // and lives about 0.98 s. This keeps the drops from falling in unison.
            DropAges[i] = i * 0.017f;
            const double Side = (i % 2 == 1) ? 1.0 : -1.0;
            // The place comes from the index alone. Drop 7 starts 32 cm ahead of the eye, 19 cm to
            // the right and 52 cm down. It is a world position, so a drop falls where it was
            // released even if the camera turns away.
            DropPositions[i] = Eye + Forward * ((i % 4) * 3 + 23) + Right * (Side * ((i % 5) * 2 + 15)) - FVector(0, 0, (i % 3) * 7 + 45);
            DropVelocities[i] = FVector(4.0 * FMath::Sin(1.7 * i), 3.0 * FMath::Cos(static_cast<double>(i)), -8.0);
        }
        DropVelocities[i].Z -= 360.0 * Dt;
        DropPositions[i] += DropVelocities[i] * Dt;
        // The transform is in world space. Only the last drop marks the render state dirty, so the
        // batch is refreshed once per frame, not 20 times.
        WaterDrops->UpdateInstanceTransform(i, FTransform(FQuat::Identity, DropPositions[i], Scale), true, i == NumDrops - 1, true);
    }
}

// Switches from falling to swimming and does nothing for a player who is seated, driving, climbing
// or already in the water. Clearing WetTime ends any dripping left from an earlier exit.
void ATalmoPlayer::EnterWater()
{
    if (Swimming || Driving || Seat || ClimbingOut) return;
    UnCrouch();
    ReleaseHand(true);
    ReleaseHand(false);

    ++WaterEntryCount;
    WetTime = 0.f;
    SwimTime = 0.f;
    Running = false;
    Swimming = true;
    ResetLookInput();

    // Flying is the movement mode in which the buoyancy may set the vertical speed freely.
    UCharacterMovementComponent* Move = GetCharacterMovement();
    Move->StopMovementImmediately();
    Move->SetMovementMode(MOVE_Flying);
    Move->MaxFlySpeed = SwimSpeedCm;
    Move->BrakingDecelerationFlying = SwimBrakingCm;

    if (!SwimAudio)
    {
        SwimAudio = NewObject<UAudioComponent>(this, UAudioComponent::StaticClass(), FName("SwimmingWaterAudio"));
        SwimAudio->SetupAttachment(GetRootComponent());
        // Must be off before the component is registered, or it could start by itself; Play below
        // starts it on each entry.
        SwimAudio->bAutoActivate = false;
        SwimAudio->RegisterComponent();
        SwimAudio->SetSound(LoadObject<USoundBase>(nullptr, SwimLoopPath));
    }
    SwimAudio->SetVolumeMultiplier(0.12f);
    SwimAudio->Play(0.f);

    if (USoundBase* Splash = LoadObject<USoundBase>(nullptr, SplashPath))
        UGameplayStatics::PlaySoundAtLocation(this, Splash, GetActorLocation(), 0.6f, 1.f);
    ShowTimedMessage("NADANDO | WASD: nadar | Mouse: olhar | Aproxime-se da escadinha e aperte F ou Espaco para subir.");
}

// Ends both a swim and a climb. Reset may call it in the middle of a climb, when collision and
// movement are off, so both are restored here whatever the state was. Reset then zeroes WetTime to
// suppress the drips.
void ATalmoPlayer::LeaveWater()
{
    ++WaterExitCount;
    Swimming = false;
    ClimbingOut = false;
    WetTime = WetSeconds;

    GetCapsuleComponent()->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    UCharacterMovementComponent* Move = GetCharacterMovement();
    // Drops the buoyancy and swimming speed, which would otherwise carry over into walking.
    Move->StopMovementImmediately();
    Move->SetMovementMode(MOVE_Walking);

    if (SwimAudio) SwimAudio->Stop();
    if (USoundBase* Drips = LoadObject<USoundBase>(nullptr, DripsPath))
        UGameplayStatics::PlaySoundAtLocation(this, Drips, GetActorLocation(), 0.45f, 1.f);
    ShowTimedMessage("Voce saiu da agua. Escorrendo agua por alguns segundos. WASD: caminhar.");
}

// Takes the first exit in list order that passes all tests, not the nearest, and only starts the
// climb; TickSwimming carries it out. An exit that fails a test is skipped, and nothing changes
// until one has passed them all.
bool ATalmoPlayer::TryClimbLadder()
{
    if (!Swimming || ClimbingOut || !SwimWater) return false;
    UWorld* World = GetWorld();
    const FVector L = GetActorLocation();
    UCapsuleComponent* Capsule = GetCapsuleComponent();
    const FCollisionShape Shape = PlayerCapsule(Capsule);
    FCollisionQueryParams Params;
    Params.AddIgnoredActor(this);

    for (const FVector& Exit : SwimWater->SwimExits)
    {
        // Distance is measured flat, because the deck lies above the swimmer.
        if (FVector::Dist2D(L, Exit) > LadderReachCm) continue;

        // The deck must be found, level, and where the exit says it is.
        FHitResult Deck;
        if (!World->LineTraceSingleByChannel(Deck, Exit + FVector(0, 0, 120), Exit - FVector(0, 0, 80), ECC_Visibility, Params)) continue;
        // A normal of at least 0.8 allows a slope of up to about 37 degrees. The 12 cm limit
        // rejects a hit on something lying above or below the listed exit.
        if (Deck.ImpactNormal.Z < 0.8 || FMath::Abs(Deck.ImpactPoint.Z - Exit.Z) > 12.0) continue;

        // The target is a capsule centre: with a half height of 90, a deck at Z 200 gives 293. The
        // spare 3 cm keep the overlap test from touching the deck itself.
        const FVector Target(Deck.ImpactPoint.X, Deck.ImpactPoint.Y, Deck.ImpactPoint.Z + Capsule->GetScaledCapsuleHalfHeight() + 3.0);
        if (World->OverlapBlockingTestByChannel(Target, FQuat::Identity, ECC_Pawn, Shape, Params)) continue;
        // Room for the way up beside the ladder and over the edge.
        const FVector Top(L.X, L.Y, Target.Z + 35.0);
        FHitResult Blocked;
        if (World->SweepSingleByChannel(Blocked, L, Top, FQuat::Identity, ECC_Pawn, Shape, Params)) continue;
        if (World->SweepSingleByChannel(Blocked, Top, Target, FQuat::Identity, ECC_Pawn, Shape, Params)) continue;

        ClimbStart = L;
        ClimbTime = 0.f;
        // Swimming stays true during the climb; TickSwimming tests ClimbingOut first, so buoyancy
        // no longer acts. Movement and collision go off because the climb sets the position
        // directly, and LeaveWater turns them on again.
        ClimbingOut = true;
        ClimbTarget = Target;
        GetCharacterMovement()->StopMovementImmediately();
        GetCharacterMovement()->DisableMovement();
        Capsule->SetCollisionEnabled(ECollisionEnabled::NoCollision);
        ShowTimedMessage("Subindo pela escadinha do pier...");
        return true;
    }
    ShowTimedMessage("Nade ate a escadinha de um dos pieres para sair da agua.");
    return false;
}

// One key serves both actions: in the water it tries the ladder and never jumps, on land it jumps
// only from the ground, so there is no second jump in the air.
void ATalmoPlayer::JumpOrClimb()
{
    if (IsDead || Driving || Seat || ClimbingOut || IsSeaIncidentVictim(this)) return;
    if (Swimming)
    {
        TryClimbLadder();
        return;
    }
    if (GetCharacterMovement()->IsMovingOnGround()) Jump();
}

// ATalmoSeaIncident: the hooks, the start over open sea, the phases of the driver's fate, the HUD and the reset.
#include "Talmorune/World/SeaIncident.h"

#include "Talmorune/Machines/Reach.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Boat.h"
#include "Talmorune/Vehicles/Forklift.h"
#include "Talmorune/Vehicles/Pallet.h"
#include "Talmorune/Vehicles/Truck.h"
#include "Talmorune/World/WaterSurface.h"

#include "Engine/Audio/AudioComponent.h"
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/PointLightComponent.h"
#include "Engine/Render/Font.h"
#include "Engine/Render/HUD.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <cmath>

// Runs one drowning incident at a time, from a driven vehicle over open sea to the player's reset.
// Vehicles and the player reach it through free functions that find the world's incident and test
// whether it concerns them; a check that succeeds leads to StartSeaIncident, which captures
// vehicle, driver and cargo. Tick then moves Phase through Sinking, Escaped, Approach, Attack and
// Dead, posing the vehicle first because the driver's eye point is read from it. Vehicle and
// Victim stay set through Dead, which no timer ends; ResetSeaIncident clears them and returns
// Phase to Idle.
IMPLEMENT_CLASS(ATalmoSeaIncident)

namespace
{
// The open sea: the rectangle beyond the quay edge (y -9948) where a vehicle can only sink.
constexpr double SeaMinX = -59000, SeaMaxX = 50000, SeaMinY = -79000, SeaMaxY = -9948;
// The 348 cm strip between this line and SeaMaxY neither records nor starts anything, so a
// recorded transform lies well back from the edge.
constexpr double LandSideY = -9600;            // vehicles north of this record their last land transform
constexpr float MaxStep = 0.1f;                 // s; longer frames are cut so a hitch does not skip a phase
constexpr float ForcedEscapeSeconds = 4.8f;
constexpr float EarlyEscapeSeconds = 2.5f;
constexpr float AirSeconds = 4.f;
// AnimateSharkAndBlood divides ApproachTime by its own 3.0, so a change here must be made there
// too, or the shark arrives early or late.
constexpr float ApproachSeconds = 3.f;
// Longer than the 2.4 s after which the body is hidden, so the last 0.8 s of the attack show only
// shark and blood.
constexpr float AttackSeconds = 3.2f;
constexpr float DriverBelowEye = 80.f;          // cm from the driver's eye down to the actor origin

// Actors attached to Parent and, recursively, to them; Out is appended to.
void CollectAttached(const AActor* Parent, TArray<AActor*>& Out)
{
    // Entries the caller already had in Out are not expanded; the walk begins with the actors
    // added here.
    const int32 First = Out.Num();
    Parent->GetAttachedActors(Out, false);
    // Num is read again on each pass, so children appended by the body are visited in their turn.
    // That reaches the whole tree without a recursive call.
    for (int32 i = First; i < Out.Num(); ++i) Out[i]->GetAttachedActors(Out, false);
}

// Gives the zero vector for an actor pointing straight up or down. A vehicle in that pose starts
// to sink without drift, and EscapeSinkingCabin puts a fixed direction in its place.
FVector FlatForward(const AActor* Actor)
{
    FVector F = Actor->GetActorForwardVector();
    F.Z = 0;
    return F.GetSafeNormal();
}

// Each rotation component eases toward the target by the shortest turn, a fraction Speed x Dt per frame.
FRotator InterpRotation(const FRotator& Current, const FRotator& Target, float Dt, float Speed)
{
    // The clamp makes a long step land on the target instead of passing it. With speed 3 and a
    // step of 0.1 s the fraction is 0.3: from yaw 350 to 10 the shortest turn is +20, so the
    // result is 356.
    const double A = FMath::Clamp(static_cast<double>(Speed) * Dt, 0.0, 1.0);
    return FRotator(Current.Pitch + FMath::FindDeltaAngleDegrees(Current.Pitch, Target.Pitch) * A,
                    Current.Yaw + FMath::FindDeltaAngleDegrees(Current.Yaw, Target.Yaw) * A,
                    Current.Roll + FMath::FindDeltaAngleDegrees(Current.Roll, Target.Roll) * A);
}

// Puts back the defaults of the two fields SetUnderwaterView changes, not the values the camera
// held before.
void ClearUnderwaterView(UCameraComponent* Camera)
{
    if (!Camera) return;
    const FViewPostProcess Defaults;
    Camera->PostProcess.ColorTint = Defaults.ColorTint;
    Camera->PostProcess.VignetteIntensity = Defaults.VignetteIntensity;
}

void SetUnderwaterView(UCameraComponent* Camera)
{
    if (!Camera) return;
    Camera->PostProcess.ColorTint = FLinearColor(0.38f, 0.72f, 0.79f, 1.f);
    Camera->PostProcess.VignetteIntensity = 0.4f;
}

// The incident in which this player is the victim, or null when there is none or it is idle.
ATalmoSeaIncident* RunningIncidentOf(const ATalmoPlayer* Player)
{
    if (!Player) return nullptr;
    ATalmoSeaIncident* Incident = FindSeaIncident(Player->GetWorld());
    return Incident && Incident->Victim == Player && Incident->Phase != ETalmoSeaIncident::Idle ? Incident : nullptr;
}
}  // namespace

// The list holds raw pointers, entered by the constructor and removed by the destructor, and may
// span several worlds. Being a function-local static, it exists from the first call on, whatever
// the order of static initialisation.
TArray<ATalmoSeaIncident*>& ATalmoSeaIncident::Registry()
{
    static TArray<ATalmoSeaIncident*> Incidents;
    return Incidents;
}

const TArray<ATalmoSeaIncident*>& ATalmoSeaIncident::GetAllIncidents() { return Registry(); }

ATalmoSeaIncident::~ATalmoSeaIncident() { Registry().Remove(this); }

// ---------------------------------------------------------------------------------------------------------
// Hooks

ATalmoSeaIncident* FindSeaIncident(UWorld* World)
{
    if (!World) return nullptr;
    // A destroyed actor stays in the registry until its destructor runs, so it is skipped here;
    // otherwise a dying incident could hide a live one in the same world.
    for (ATalmoSeaIncident* Incident : ATalmoSeaIncident::GetAllIncidents())
        if (Incident->GetWorld() == World && !Incident->IsActorBeingDestroyed()) return Incident;
    return nullptr;
}

// Stays true after the driver has left the cab, because Vehicle is only cleared by the reset.
bool IsHeldBySeaIncident(const ATalmoForklift* Vehicle)
{
    const ATalmoSeaIncident* Incident = Vehicle ? FindSeaIncident(Vehicle->GetWorld()) : nullptr;
    return Incident && Incident->Vehicle == Vehicle && Incident->Phase != ETalmoSeaIncident::Idle;
}

// True means the vehicle belongs to a running incident, whether from before or started by this
// call. Boats are turned away before anything is recorded for them.
bool CheckVehicleForSeaIncident(ATalmoForklift* Vehicle)
{
    if (!Vehicle) return false;
    ATalmoSeaIncident* Incident = FindSeaIncident(Vehicle->GetWorld());
    if (!Incident || Vehicle->IsA(ATalmoBoat::StaticClass())) return false;
    if (Incident->Vehicle == Vehicle && Incident->Phase != ETalmoSeaIncident::Idle) return true;

    const FVector Here = Vehicle->GetActorLocation();
    if (Here.Y > LandSideY)
    {
        // Overwritten in place, so a vehicle that stays on land allocates nothing per frame.
        // A live vehicle's own reference matches an entry exactly when the entry resolves to it: comparing the
        // references spares resolving every entry for every vehicle each frame.
        const TWeakObjectPtr<ATalmoForklift> Key(Vehicle);
        // When this is false, the two quick lookups are skipped and the full search compares
        // resolved pointers instead.
        const bool bKeyResolves = Key.Get() == Vehicle;
        // A live vehicle has one entry at most, so the entry after the last one written, or the last one written
        // (a vehicle whose class checks it twice a tick), when it is this vehicle's, is the one a search would find.
        TArray<ATalmoSeaIncident::FSafeTransform>& Entries = Incident->LastSafeTransforms;
        ATalmoSeaIncident::FSafeTransform* Entry = nullptr;
        // With vehicles A, B and C checked in that order each frame, C leaves this at 3. A then
        // matches neither entry 3 nor entry 2 and is searched for, which sets it to 1; B and C are
        // found directly. One search serves the round.
        const int32 Next = Incident->NextSafeTransform;
        if (bKeyResolves && Entries.IsValidIndex(Next) && Entries[Next].Vehicle == Key)
            Entry = &Entries[Next];
        else if (bKeyResolves && Entries.IsValidIndex(Next - 1) && Entries[Next - 1].Vehicle == Key)
            Entry = &Entries[Next - 1];
        else
            for (ATalmoSeaIncident::FSafeTransform& E : Entries)
                if (bKeyResolves ? E.Vehicle == Key : E.Vehicle.Get() == Vehicle) Entry = &E;
        if (!Entry) Entry = &Entries.Emplace_GetRef(ATalmoSeaIncident::FSafeTransform{Vehicle, FTransform()});
        Entry->Transform = Vehicle->GetActorTransform();
        // The index is worked out after the append, which may move the array; Entry then already
        // points into the new storage.
        Incident->NextSafeTransform = static_cast<int32>(Entry - Entries.GetData()) + 1;
    }
    return Incident->IsOverOpenSea(Vehicle, Here) && Incident->StartSeaIncident(Vehicle, Here);
}

// Tests a place the caller names, which need not be where the vehicle is; the sinking starts from
// that place. Unlike CheckVehicleForSeaIncident it records no land transform and returns false for
// a vehicle already in an incident.
bool TryStartSeaIncidentAt(ATalmoForklift* Vehicle, const FVector& Location)
{
    if (!Vehicle) return false;
    ATalmoSeaIncident* Incident = FindSeaIncident(Vehicle->GetWorld());
    return Incident && Incident->IsOverOpenSea(Vehicle, Location) && Incident->StartSeaIncident(Vehicle, Location);
}

bool IsSeaIncidentVictim(const ATalmoPlayer* Player) { return RunningIncidentOf(Player) != nullptr; }

// Returns true in every running phase, even when the key has no effect, so the caller can tell
// that the incident has taken it. Only Sinking acts on it.
bool HandleSeaIncidentEnterKey(ATalmoPlayer* Player)
{
    ATalmoSeaIncident* Incident = RunningIncidentOf(Player);
    if (!Incident) return false;
    if (Incident->Phase == ETalmoSeaIncident::Sinking) Incident->EscapeSinkingCabin();
    return true;
}

void DrawSeaIncidentOverlay(AHUD* Hud, const ATalmoPlayer* Player, float Width, float Height)
{
    if (!Hud || !Player) return;
    const ATalmoSeaIncident* Incident = FindSeaIncident(Player->GetWorld());
    if (Incident && Incident->Victim == Player) Incident->DrawSeaIncidentHud(Hud, Width, Height);
}

void ResetSeaIncidentForPlayer(ATalmoPlayer* Player)
{
    if (!Player) return;
    ATalmoSeaIncident* Incident = FindSeaIncident(Player->GetWorld());
    if (Incident && Incident->Victim == Player) Incident->ResetSeaIncident();
}

// ---------------------------------------------------------------------------------------------------------
// Start

bool ATalmoSeaIncident::IsOverOpenSea(ATalmoForklift* InVehicle, const FVector& Location) const
{
    // The driver first: most vehicles stand parked, and the class test walks the class chain.
    if (!Water || !InVehicle || !InVehicle->Driver || InVehicle->IsA(ATalmoBoat::StaticClass())) return false;
    // A second vehicle cannot start an incident until the first has been reset.
    if (Phase != ETalmoSeaIncident::Idle) return false;
    if (Location.X < SeaMinX || Location.X > SeaMaxX || Location.Y < SeaMinY || Location.Y > SeaMaxY) return false;

    // The query and the scratch array are members reused between calls. Vehicle, driver and
    // attached actors must be ignored, since the trace starts 60 cm above the location and could
    // take one of them for a deck.
    SeaParams.IgnoredActors.Reset();
    SeaParams.AddIgnoredActor(InVehicle);
    SeaParams.AddIgnoredActor(InVehicle->Driver);
    AttachedScratch.Reset();
    CollectAttached(InVehicle, AttachedScratch);
    for (AActor* A : AttachedScratch) SeaParams.AddIgnoredActor(A);

    FHitResult Hit;
    // Nothing within 650 cm below means open water. A hit counts as sea bed only if it is more
    // than 30 cm under the surface: with the sea at 0, a hit at -20 holds the vehicle and one at
    // -40 does not.
    if (!GetWorld()->LineTraceSingleByChannel(Hit, Location + FVector(0, 0, 60), Location - FVector(0, 0, 650), ECC_Visibility, SeaParams))
        return true;
    // Only the sea bed lies below the water; a pier deck or the quay at or above it holds the vehicle.
    return Hit.ImpactPoint.Z < Water->SeaLevel - 30.f;
}

// Captures the state and switches things off but does not move the vehicle; the first TickIncident
// does. The order matters in places: drift needs the speed before it is cleared, and the algae
// need the drift.
bool ATalmoSeaIncident::StartSeaIncident(ATalmoForklift* InVehicle, const FVector& Location)
{
    if (Phase != ETalmoSeaIncident::Idle || !InVehicle || !InVehicle->Driver) return false;
    Vehicle = InVehicle;
    Victim = InVehicle->Driver;

    const FTransform Current = InVehicle->GetActorTransform();
    // Fallback for a vehicle with no land record: the reset returns it to where the incident
    // caught it.
    RestoreTransform = Current;
    for (const FSafeTransform& E : LastSafeTransforms)
        if (E.Vehicle.Get() == InVehicle) RestoreTransform = E.Transform;
    SinkStart = Current;
    SinkStart.SetLocation(Location);
    // The origin's height at the restore position stands for its height above the vehicle's
    // underside. The limits keep an odd record from upsetting the splash and the final depth.
    LandRideHeight = FMath::Clamp(static_cast<float>(RestoreTransform.GetLocation().Z), 80.f, 260.f);

    // Drift: about the vehicle's own length, more when it left the quay fast.
    AttachedScratch.Reset();
    CollectAttached(InVehicle, AttachedScratch);
    FBox Bounds = InVehicle->GetComponentsBoundingBox(true);
    for (const AActor* A : AttachedScratch) Bounds += A->GetComponentsBoundingBox(true);
    const FVector Half = Bounds.IsValid ? Bounds.GetExtent() : FVector();
    // Half extents of 300 and 400 cm give a half diagonal of 500 and so 450 cm; a speed of 600
    // raises that to 1200. Speed may be negative in reverse, hence the absolute value.
    const double Drift = FMath::Clamp(FMath::Max(0.9 * std::sqrt(Half.X * Half.X + Half.Y * Half.Y), 2.0 * FMath::Abs(InVehicle->Speed)), 420.0, 1500.0);
    SinkDirection = FlatForward(InVehicle);
    SinkOffset = SinkDirection * Drift;

    InVehicle->SetActorEnableCollision(false);
    if (InVehicle->EngineAudio) InVehicle->EngineAudio->FadeOut(0.7f, 0.f);
    InVehicle->Ignition = ETalmoIgnition::Off;
    InVehicle->ThrottleInput = InVehicle->SteeringInput = 0.f;
    InVehicle->Speed = 0.f;

    Victim->Swimming = Victim->ClimbingOut = false;
    Victim->WetTime = 0.f;
    // The incident places the body every step, so the character's own movement and collision must
    // not act against it.
    Victim->GetCharacterMovement()->DisableMovement();
    Victim->GetCapsuleComponent()->SetCollisionEnabled(ECollisionEnabled::NoCollision);

    // Provisional until EscapeSinkingCabin sets the real point; AnimateMarineLife already gathers
    // the fish round it while the vehicle sinks.
    EscapePoint = InVehicle->GetDriverViewLocation();
    IncidentTime = AirTime = AttackTime = ApproachTime = 0.f;
    SplashStarted = false;
    SplashTime = 99.f;

    AttachedActors.Reset();
    AttachedOffsets.Reset();
    // Fills two arrays that share an index. The reference is weak because an actor may be
    // destroyed during the incident, and the offset is taken from the pose before sinking, so it
    // can be applied to RestoreTransform later.
    const auto Record = [this, &Current](AActor* A) {
        AttachedActors.Add(TWeakObjectPtr<AActor>(A));
        AttachedOffsets.Add(A->GetActorTransform().GetRelativeTransform(Current));
        A->SetActorEnableCollision(false);
    };
    for (AActor* A : AttachedScratch) Record(A);
    // The load need not be attached to the vehicle, so the attachment walk alone could miss it.
    if (InVehicle->Load) Record(InVehicle->Load);

    MoveAlgaeTo(Location);
    Phase = ETalmoSeaIncident::Sinking;
    Victim->ShowTimedMessage("VEICULO NA AGUA! Afundando... F: sair da cabine.");
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Phases

void ATalmoSeaIncident::Tick(float DeltaSeconds)
{
    AActor::Tick(DeltaSeconds);
    AnimateMarineLife(DeltaSeconds);
    if (Phase == ETalmoSeaIncident::Idle || !Victim || !Vehicle || !Water) return;
    // Marine life gets the full frame time, the incident the cut one: below 10 frames per second
    // the incident runs slower than the clock.
    TickIncident(FMath::Min(DeltaSeconds, MaxStep));
}

void ATalmoSeaIncident::TickIncident(float Dt)
{
    const float SeaLevel = Water->SeaLevel;

    // 1. The vehicle sinks along its drift, nose down, rolling in the swell.
    IncidentTime += Dt;
    const float T = IncidentTime;
    // Sinking follows a smooth step over 6 s, slow at both ends: at 1.5 s K is about 0.16, at 3 s
    // it is 0.5, and from 6 s on it stays 1.
    const float S = FMath::Clamp(T / 6.f, 0.f, 1.f);
    const float K = S * S * (3.f - 2.f * S);
    const FVector Start = SinkStart.GetLocation();
    // Covers 63% of the drift after 2 s and 95% after 6 s, slowing all the way without quite
    // reaching the end.
    const double Drift = 1.0 - std::exp(-0.5 * T);
    // LandRideHeight cancels out at the bottom: whatever the vehicle's height, its underside comes
    // to rest 420 cm below sea level.
    const FVector At(Start.X + SinkOffset.X * Drift, Start.Y + SinkOffset.Y * Drift,
                     FMath::Lerp(Start.Z, static_cast<double>(SeaLevel + LandRideHeight - 420.f), static_cast<double>(K)));
    // Built from the starting pose each step rather than added to the last one, so the tilt does
    // not build up with the frame count.
    FRotator Pose = SinkStart.Rotator();
    Pose.Pitch -= 15.f * K;
    Pose.Roll += 9.f * K * std::sin(1.4f * T);
    Vehicle->SetActorLocationAndRotation(At, Pose, false, nullptr, ETeleportType::TeleportPhysics);
    if (ATalmoReach* Reach = Cast<ATalmoReach>(Vehicle)) Reach->PoseBoomParts();
    if (ATalmoTruck* Truck = Cast<ATalmoTruck>(Vehicle)) Truck->UpdateDoorsFollow();
    // Fires once, when the underside rather than the origin passes the surface: with a ride height
    // of 120 the origin is then still almost 120 cm above the water.
    if (!SplashStarted && At.Z - LandRideHeight < SeaLevel)
    {
        SplashStarted = true;
        SplashCenter = FVector(At.X, At.Y, SeaLevel);
        SplashTime = 0.f;
        Splash->SetVisibility(true);
        Bubbles->SetVisibility(true);
        PlayMarineSound("VehicleSplash", 0.75f);
    }
    AnimateSplashAndBubbles(Dt);

    // 2. The driver rides the sinking cab until F, the time limit or the water over the eyes.
    if (Phase == ETalmoSeaIncident::Sinking)
    {
        const FVector Eye = Vehicle->GetDriverViewLocation();
        Victim->SetActorLocation(Eye - FVector(0, 0, DriverBelowEye), false, nullptr, ETeleportType::TeleportPhysics);
        // Eyes under water at 2 s still wait until 2.5 s; with the eyes above water the driver
        // stays until 4.8 s unless F is pressed.
        if (IncidentTime > ForcedEscapeSeconds || (IncidentTime > EarlyEscapeSeconds && Eye.Z < SeaLevel - 25.f))
            EscapeSinkingCabin();
    }
    else
    {
        // 3. Out of the cab: the body sinks slowly while the air runs out, then the shark comes.
        AirTime += Dt;
        // Sinks 10 cm/s and stops 65 cm down after 6.5 s. When the air ends at 4 s the eye is
        // about 40 cm below EscapePoint.
        const float EyeZ = static_cast<float>(EscapePoint.Z) - FMath::Min(10.f * AirTime, 65.f);
        const FVector Eye(EscapePoint.X, EscapePoint.Y, EyeZ);
        Victim->SetActorLocation(Eye - FVector(0, 0, DriverBelowEye), false, nullptr, ETeleportType::TeleportPhysics);
        UnderwaterLight->SetWorldLocation(Eye + FVector(0, 0, 100) + SinkDirection * 300);
        APlayerController* PC = Cast<APlayerController>(Victim->GetController());
        // In VR the incident turns neither the control rotation nor the view target; the attack
        // camera below is left out there too.
        const bool bDesktopView = PC && !Victim->VRMode;

        if (Phase == ETalmoSeaIncident::Escaped && AirTime >= AirSeconds)
        {
            Phase = ETalmoSeaIncident::Approach;
            // Fixed once, while the body goes on sinking; shark, blood, struggling body and attack
            // camera are all placed from this point.
            SharkTarget = FVector(EscapePoint.X, EscapePoint.Y, EyeZ - 50.f);
            SharkStart = SharkTarget + SinkDirection * 1500;
            Shark->SetHiddenInGame(false, true);
            if (bDesktopView) PC->SetControlRotation((SharkStart - Eye).Rotation());
            PlayMarineSound("SharkWarning", 0.45f);
            Victim->ShowTimedMessage("SEM AR! Um tubarao esta se aproximando!");
        }
        else if (Phase == ETalmoSeaIncident::Approach)
        {
            ApproachTime += Dt;
            // Must come before the view is turned, which aims at the shark's position of this
            // step.
            AnimateSharkAndBlood();
            if (bDesktopView)
                PC->SetControlRotation(InterpRotation(PC->GetControlRotation(), (Shark->GetComponentLocation() - Eye).Rotation(), Dt, 3.f));
            if (ApproachTime >= ApproachSeconds)
            {
                Phase = ETalmoSeaIncident::Attack;
                AttackTime = 0.f;
                Blood->SetVisibility(true);
                Operator->SetHiddenInGame(false);
                for (UStaticMeshComponent* Limb : Limbs) Limb->SetHiddenInGame(false);
                PlayMarineSound("AttackWater", 0.65f);
                if (!Victim->VRMode)
                {
                    FActorSpawnParameters Params;
                    Params.Owner = this;
                    // Spawned at the incident's own transform; the attack branch places it beside
                    // the shark from the next step on.
                    AttackCamera = GetWorld()->SpawnActor<ACameraActor>(ACameraActor::StaticClass(), GetActorTransform(), Params);
                    if (AttackCamera && PC) PC->SetViewTargetWithBlend(AttackCamera, 0.25f, VTBlend_Linear);
                }
            }
        }
        else if (Phase == ETalmoSeaIncident::Attack || Phase == ETalmoSeaIncident::Dead)
        {
            // Dead shares this branch, so shark and blood keep moving behind the dark screen.
            AttackTime += Dt;
            AnimateSharkAndBlood();
            AnimateIncidentOperator(this, AttackTime);
            if (AttackCamera)
            {
                const FVector Side(-SinkDirection.Y, SinkDirection.X, 0);
                // Stands 520 cm to the side and 120 cm above the target, so the shark, which comes
                // along SinkDirection, is seen from its flank.
                const FVector CameraAt = SharkTarget + SinkDirection * 40 + Side * 520 + FVector(0, 0, 120);
                AttackCamera->SetActorLocationAndRotation(CameraAt, (SharkTarget - CameraAt).Rotation(), false, nullptr,
                                                          ETeleportType::TeleportPhysics);
            }
            if (Phase == ETalmoSeaIncident::Attack && AttackTime > AttackSeconds)
            {
                Phase = ETalmoSeaIncident::Dead;
                Bubbles->SetVisibility(false);
            }
        }
    }

    // 4. The tail wags in every running phase.
    Tail->SetRelativeRotation(FRotator(0, 22.f * std::sin(7.f * IncidentTime), 0));
    // 5. The underwater tint.
    ApplyUnderwaterView();
}

// Uses Victim and Water unchecked; Tick has tested both before the step begins. The player's tint
// is only ever set here and goes away at the reset.
void ATalmoSeaIncident::ApplyUnderwaterView() const
{
    if (Victim->Camera && Victim->Camera->GetComponentLocation().Z < Water->SeaLevel) SetUnderwaterView(Victim->Camera);
    if (AttackCamera) SetUnderwaterView(AttackCamera->GetCameraComponent());
}

// Reached from the key and from the step's own limits; the phase test makes a second call do
// nothing.
void ATalmoSeaIncident::EscapeSinkingCabin()
{
    if (Phase != ETalmoSeaIncident::Sinking || !Victim || !Vehicle) return;
    EscapePoint = Vehicle->GetDriverViewLocation() + Vehicle->GetActorRightVector() * 175;
    // Keeps the driver's eye at least 65 cm under: with the sea at 0, an eye point at 40 becomes
    // -65, while one at -90 stays.
    if (Water && EscapePoint.Z > Water->SeaLevel - 65.f) EscapePoint.Z = Water->SeaLevel - 65.f;
    SinkDirection = FlatForward(Vehicle);
    // The shark's start, its heading and the camera's side all need a horizontal direction of
    // length one.
    if (SinkDirection.IsNearlyZero(0.0001)) SinkDirection = FVector(1, 0, 0);

    // Only the seat is emptied; the incident's own Vehicle stays set, so the wreck goes on
    // sinking.
    Vehicle->Driver = nullptr;
    Victim->LeaveDriverSeatHeld();   // the escape moves the body from here on
    Victim->SetActorLocation(EscapePoint - FVector(0, 0, DriverBelowEye), false, nullptr, ETeleportType::TeleportPhysics);
    AirTime = 0.f;
    Phase = ETalmoSeaIncident::Escaped;
    Victim->ShowTimedMessage("SUBMERSO: quatro segundos de ar. Tente se orientar...");
    PlayMarineSound("UnderwaterPulse", 0.45f);
}

void ATalmoSeaIncident::DrawSeaIncidentHud(AHUD* Hud, float Width, float Height) const
{
    FString Line;
    switch (Phase)
    {
    case ETalmoSeaIncident::Sinking: Line = "VEICULO AFUNDANDO | F: sair da cabine"; break;
    case ETalmoSeaIncident::Escaped: Line = FString::Printf("AR: %.1f s", FMath::Max(AirSeconds - AirTime, 0.f)); break;
    case ETalmoSeaIncident::Approach: Line = "SEM AR! TUBARAO SE APROXIMANDO"; break;
    case ETalmoSeaIncident::Attack:
    case ETalmoSeaIncident::Dead: Line = "ATAQUE DO TUBARAO"; break;
    default: break;
    }
    if (Phase == ETalmoSeaIncident::Attack) Hud->DrawRect(FLinearColor(0.45f, 0.005f, 0.005f, 0.2f), 0, 0, Width, Height);
    // Replaces the line chosen above. The dark sheet is drawn before the text and the bar, which
    // would otherwise lie under it.
    if (Phase == ETalmoSeaIncident::Dead)
    {
        Hud->DrawRect(FLinearColor(0.015f, 0, 0, 0.9f), 0, 0, Width, Height);
        Hud->DrawText("VOCE FOI DEVORADO", FLinearColor(0.95f, 0.15f, 0.12f, 1.f), 0.34f * Width, 0.43f * Height, UEngineFonts::GetLargeFont(), 2.2f);
        Line = "P: reiniciar no Talmo Rune";
    }
    Hud->DrawRect(FLinearColor(0, 0, 0, 0.75f), 0.22f * Width, Height - 210.f, 0.56f * Width, 55.f);
    Hud->DrawText(Line, FLinearColor(1.f, 0.78f, 0.7f, 1.f), 0.24f * Width, Height - 196.f, UEngineFonts::GetMediumFont(), 1.7f);
}

// Works from any phase, including a cab still sinking. The vehicle goes back first because
// attached actors move with it; the recorded land transforms are kept for the next incident.
void ATalmoSeaIncident::ResetSeaIncident()
{
    if (Vehicle)
    {
        Vehicle->Driver = nullptr;
        Vehicle->SteeringInput = Vehicle->ThrottleInput = 0.f;
        Vehicle->Speed = 0.f;
        Vehicle->BrakeHeld = true;
        Vehicle->Ignition = ETalmoIgnition::Off;
        Vehicle->SetActorTransform(RestoreTransform, false, nullptr, ETeleportType::TeleportPhysics);
        Vehicle->SetActorEnableCollision(true);
        if (ATalmoReach* Reach = Cast<ATalmoReach>(Vehicle)) Reach->PoseBoomParts();
    }
    for (int32 i = 0; i < AttachedActors.Num(); ++i)
    {
        AActor* A = AttachedActors[i].Get();
        if (!A) continue;   // destroyed during the incident
        // Attached ones already moved with the vehicle; a loose load goes back to where it rode.
        if (!A->GetAttachParentActor())
            A->SetActorTransform(AttachedOffsets[i] * RestoreTransform, false, nullptr, ETeleportType::TeleportPhysics);
        A->SetActorEnableCollision(true);
    }
    if (Victim)
    {
        // The view returns to the player before the attack camera it may be using is destroyed.
        if (APlayerController* PC = Cast<APlayerController>(Victim->GetController())) PC->SetViewTarget(Victim);
        Victim->Swimming = Victim->ClimbingOut = false;
        Victim->LeaveDriverSeat(Victim->GetActorLocation());
        ClearUnderwaterView(Victim->Camera);
    }
    if (AttackCamera) AttackCamera->Destroy();
    AttackCamera = nullptr;
    Vehicle = nullptr;
    Victim = nullptr;
    // Allows the next start, so it comes after the last use of the captured state.
    Phase = ETalmoSeaIncident::Idle;
    RestMarineScene();
}

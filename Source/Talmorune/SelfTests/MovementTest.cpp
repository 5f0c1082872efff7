// The walking movement self-test: the desktop controls end to end in the real map, keys and mouse injected into
// the player's controller. Walking in every key combination, stopping, mouse look and its clamps, real walls,
// machines and containers, cab entry and exit, and the arms shown only while interacting.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Content/Asset.h"
#include "Engine/Content/Material.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Platform/App.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"

using namespace SelfTest;

namespace
{
// Limit for the whole run, not for a row. The twelve walking cases alone take 12 * (1.2 + 0.35) =
// 18.6 s of it.
constexpr float TimeoutSeconds = 150.f;
// These four are positions in the Steps table, counted from 0. Rows jump to them to repeat a
// group, so a row inserted earlier in the table means changing them too.
constexpr int32 WalkCaseRow = 1;   // the first row of each walking case
constexpr int32 LookCaseRow = 6;   // the first row of each mouse-look case
constexpr int32 TargetRow = 13;    // the row that finds each collision target
constexpr int32 DoorRow = 15;
constexpr double ProbeRadius = 25.0;
constexpr double ProbeHalfHeight = 89.0;

// One walking case: the keys to hold, the view to start with and the unit direction in world space
// that the walk must take.
struct FMovementCase
{
    const char* Name;
    TArray<FKey> Keys;
    FVector Direction;
    float Yaw;
    float Pitch;
};

// Where to stand, which way to walk, and where a sweep of the player's capsule says the walk must
// end. Material is the name found on the surface, empty if there was none.
struct FCollisionTarget
{
    FVector Approach;
    FVector Direction;
    FVector Stop;
    FString Material;
};

FSelfTestState GState;
bool GShots = false;
int32 GCaseIndex = 0;
int32 GLookIndex = 0;
int32 GTargetIndex = 0;
double GTopSpeed = 0;
// -1 means not sampled yet; the held-keys row stores the first speed read after 0.03 s.
double GEarlySpeed = -1;
double GFirstResponse = 0;
FVector GOrigin;
// The position that a later row compares with. It is used by the walking cases, the cancelling
// keys and the seated check in turn.
FVector GRecorded;
FCollisionTarget GTarget;
TArray<FMovementCase> GCases;
TArray<TSharedPtr<FJsonValue>> GMeasurements;
// The keys now down through HoldKeys. ReleaseHeldKeys lets go of exactly these.
TArray<FKey> GHeldKeys;
TWeakObjectPtr<ATalmoDoor> GDoor;

void Check(bool bOk, const FString& Text) { AppendResultString(GState, bOk, Text); }

void AddMeasurement(const FString& Name, double Value)
{
    TSharedPtr<FJsonObject> M = MakeShared<FJsonObject>();
    M->SetStringField("name", Name);
    M->SetNumberField("value", Value);
    GMeasurements.Add(MakeShared<FJsonValueObject>(M));
}

// Diagonals use 1/sqrt(2) on both axes to stay unit length, as the check takes a dot product with
// them. At yaw 90 forward is +y, which puts left at +x. The two pitched cases expect the same
// level direction as plain W: looking up or down must not slow or tilt the walk.
TArray<FMovementCase> BuildCases()
{
    const double D = 1.0 / FMath::Sqrt(2.0);
    return {
        {"W", {EKeys::W}, FVector(1, 0, 0), 0, 0},
        {"S", {EKeys::S}, FVector(-1, 0, 0), 0, 0},
        {"A", {EKeys::A}, FVector(0, -1, 0), 0, 0},
        {"D", {EKeys::D}, FVector(0, 1, 0), 0, 0},
        {"W+A", {EKeys::W, EKeys::A}, FVector(D, -D, 0), 0, 0},
        {"W+D", {EKeys::W, EKeys::D}, FVector(D, D, 0), 0, 0},
        {"S+A", {EKeys::S, EKeys::A}, FVector(-D, -D, 0), 0, 0},
        {"S+D", {EKeys::S, EKeys::D}, FVector(-D, D, 0), 0, 0},
        {"W after turning 90 degrees", {EKeys::W}, FVector(0, 1, 0), 90, 0},
        {"A after turning 90 degrees", {EKeys::A}, FVector(1, 0, 0), 90, 0},
        {"W looking up", {EKeys::W}, FVector(1, 0, 0), 0, 80},
        {"W looking down", {EKeys::W}, FVector(1, 0, 0), 0, -80},
    };
}

FCollisionQueryParams IgnoringPlayer(const ATalmoPlayer& Player)
{
    FCollisionQueryParams Params(FName("MovementTest"), false, &Player);
    // Asks for the surface's material with each hit, which FindCollisionTarget needs to tell a
    // machine from a container.
    Params.bReturnPhysicalMaterial = true;
    return Params;
}

bool IsCapsuleFree(const ATalmoPlayer& Player, const FVector& Point)
{
    return !Player.GetWorld()->OverlapBlockingTestByChannel(Point, FQuat::Identity, ECC_Pawn,
                                                            FCollisionShape::MakeCapsule(ProbeRadius, ProbeHalfHeight), IgnoringPlayer(Player));
}

// A level floor near height 0 with room to stand; Point's Z becomes the standing height.
bool IsStandableFloor(const ATalmoPlayer& Player, FVector& Point)
{
    FHitResult Hit;
    if (!Player.GetWorld()->LineTraceSingleByChannel(Hit, FVector(Point.X, Point.Y, 100), FVector(Point.X, Point.Y, -200), ECC_Pawn,
                                                     IgnoringPlayer(Player)))
        return false;
    // A normal of 0.98 allows a slope of about 11 degrees, and the floor may lie at most 10 cm
    // above or below height 0.
    if (Hit.ImpactNormal.Z < 0.98 || FMath::Abs(Hit.ImpactPoint.Z) > 10.0) return false;
    // The probe's half height is 89 cm, so 92 leaves 3 cm under it and the floor itself does not
    // count as an overlap.
    Point.Z = Hit.ImpactPoint.Z + 92.0;
    return IsCapsuleFree(Player, Point);
}

// Walks an 11 by 11 grid with 600 cm spacing and takes the first point from which the capsule can
// move 480 cm in eight directions. That is enough for a walking case, which covers at most 280 *
// 1.2 = 336 cm. OutOrigin is set only on success.
bool FindOpenFloor(const ATalmoPlayer& Player, FVector& OutOrigin)
{
    const FCollisionShape Capsule = FCollisionShape::MakeCapsule(ProbeRadius, ProbeHalfHeight);
    for (double X = -3000; X <= 3000; X += 600)
        for (double Y = -3000; Y <= 3000; Y += 600)
        {
            FVector Point(X, Y, 92);
            if (!IsStandableFloor(Player, Point)) continue;
            bool bOpen = true;
            for (int32 Yaw = 0; Yaw < 360 && bOpen; Yaw += 45)
            {
                const FVector Dir = FRotator(0, Yaw, 0).Vector();
                FHitResult Hit;
                bOpen = !Player.GetWorld()->SweepSingleByChannel(Hit, Point, Point + Dir * 480.0, FQuat::Identity, ECC_Pawn, Capsule,
                                                                 IgnoringPlayer(Player));
            }
            if (!bOpen) continue;
            OutOrigin = Point;
            return true;
        }
    return false;
}

bool Contains(const FString& Text, const char* Part) { return Text.Contains(Part, ESearchCase::IgnoreCase); }

bool Qualifies(int32 Kind, const FHitResult& Hit, const FString& Material)
{
    // Only surfaces within about 9 degrees of upright qualify, so floors, roofs and ramps are
    // passed over.
    if (FMath::Abs(Hit.ImpactNormal.Z) > 0.15) return false;
    // Kind 0 is a wall, 1 a machine and 2 a container. The match is by a part of the material's
    // name, ignoring case, so renaming those materials in the map changes what is found.
    switch (Kind)
    {
    case 0:
    {
        const AActor* A = Hit.GetActor();
        return (A && A->ActorHasTag(FName("TalmoRollingDoorCollision"))) || Contains(Material, "Lona_PVC") || Contains(Material, "Portas___aco");
    }
    case 1: return Contains(Material, "Maquinas") || Contains(Material, "Pneus") || Contains(Material, "Chassis");
    default: return Contains(Material, "Container");
    }
}

// A wall, machine or container of the map that a walk along a horizontal line meets square enough to test.
bool FindCollisionTarget(const ATalmoPlayer& Player, int32 Kind, FCollisionTarget& Out)
{
    UWorld* World = Player.GetWorld();
    const FVector SearchPoint(2603, -648, 92);
    for (int32 Yaw = 0; Yaw < 360; Yaw += 5)
    {
        const FVector Dir = FRotator(0, Yaw, 0).Vector();
        // For a machine the ray starts 850 cm out on a circle round a fixed spot and runs inward,
        // 250 cm past the middle. For the other kinds it runs outward from the open floor for up
        // to 15000 cm.
        const FVector Start = Kind == 1 ? SearchPoint + Dir * 850.0 : GOrigin;
        const FVector End = Kind == 1 ? SearchPoint - Dir * 250.0 : GOrigin + Dir * 15000.0;
        if (!IsCapsuleFree(Player, Start)) continue;
        FHitResult Hit;
        if (!World->LineTraceSingleByChannel(Hit, Start, End, ECC_Pawn, IgnoringPlayer(Player))) continue;
        const FString Material = Hit.PhysMaterialSource ? Hit.PhysMaterialSource->GetName() : FString();
        if (!Qualifies(Kind, Hit, Material)) continue;
        const FVector Normal2D = Hit.ImpactNormal.GetSafeNormal2D();
        // Steps back 110 cm from the surface. The height is fixed at 92 for now, and
        // IsStandableFloor replaces it with the real standing height.
        FVector Approach = Hit.ImpactPoint + Hit.ImpactNormal * 110.0;
        Approach.Z = 92;
        if (!IsStandableFloor(Player, Approach)) continue;
        // The walk goes straight against the surface even where the ray met it at a slant, so that
        // the player stops there and does not slide along it.
        const FVector Toward = -Normal2D;
        float Radius = 0, HalfHeight = 0;
        // The player's own capsule is used here, not the slimmer probe, because Stop has to be the
        // place where the player itself comes to rest.
        Player.GetCapsuleComponent()->GetScaledCapsuleSize(Radius, HalfHeight);
        FHitResult Stop;
        if (!World->SweepSingleByChannel(Stop, Approach, Approach + Toward * 230.0, FQuat::Identity, ECC_Pawn,
                                         FCollisionShape::MakeCapsule(Radius, HalfHeight), IgnoringPlayer(Player)))
            continue;
        // A sweep that starts inside something gives no usable stopping point.
        if (!Stop.bBlockingHit || Stop.bStartPenetrating) continue;
        Out = {Approach, Toward, Stop.Location, Material};
        return true;
    }
    return false;
}

APlayerController* ControllerOf(const ATalmoPlayer& Player) { return Cast<APlayerController>(Player.GetController()); }

// Keys, mouse buttons and mouse axes all enter the player's controller here. Without a player
// controller the event is dropped.
void InjectPlayerKey(const ATalmoPlayer& Player, const FKey& Key, EInputEvent Event, float Amount)
{
    if (APlayerController* PC = ControllerOf(Player)) PC->InputKey(FInputKeyEventArgs(Key, Event, Amount, 1));
}

void ReleaseHeldKeys(const ATalmoPlayer& Player)
{
    for (const FKey& Key : GHeldKeys) InjectPlayerKey(Player, Key, IE_Released, 0.f);
    GHeldKeys.Reset();
}

// Lets go of the former keys first, so two cases never overlap, and notes each new key so that it
// can be released later.
void HoldKeys(const ATalmoPlayer& Player, const TArray<FKey>& Keys)
{
    ReleaseHeldKeys(Player);
    for (const FKey& Key : Keys)
    {
        InjectPlayerKey(Player, Key, IE_Pressed, 1.f);
        GHeldKeys.Add(Key);
    }
}

// Press and release arrive in the same frame.
void TapKey(const ATalmoPlayer& Player, const FKey& Key)
{
    InjectPlayerKey(Player, Key, IE_Pressed, 1.f);
    InjectPlayerKey(Player, Key, IE_Released, 0.f);
}

void MouseCounts(const ATalmoPlayer& Player, bool bVertical, float Counts)
{
    InjectPlayerKey(Player, bVertical ? EKeys::MouseY : EKeys::MouseX, IE_Axis, Counts);
}

double HorizontalSpeed(const ATalmoPlayer& Player) { return Player.GetVelocity().Size2D(); }

// Brings the angle into the signed range: a stored pitch of 275 reads as -85, which the clamp
// checks rely on. Without a controller it returns 0.
double ControlPitch(const ATalmoPlayer& Player)
{
    const AController* C = Player.GetController();
    return C ? FRotator::NormalizeAxis(C->GetControlRotation().Pitch) : 0.0;
}

double ControlYaw(const ATalmoPlayer& Player)
{
    const AController* C = Player.GetController();
    return C ? FRotator::NormalizeAxis(C->GetControlRotation().Yaw) : 0.0;
}

double CameraZ(const ATalmoPlayer& Player) { return Player.Camera->GetComponentLocation().Z; }
// The hand counts as lowered when it is more than 45 cm below the camera.
bool GloveLowered(const ATalmoPlayer& Player, const USceneComponent* Glove) { return Glove->GetComponentLocation().Z < CameraZ(Player) - 45.0; }

void SetTestView(ATalmoPlayer& Player, float Pitch, float Yaw)
{
    // Look input still waiting to be smoothed in would turn the new view in the next frames, so it
    // is dropped first. Controller, body and camera are then set together, and none of them lags
    // behind the others.
    Player.ResetLookInput();
    const FRotator View(Pitch, Yaw, 0);
    if (AController* C = Player.GetController()) C->SetControlRotation(View);
    Player.SetActorRotation(FRotator(0, Yaw, 0));
    Player.Camera->SetWorldRotation(View);
}

// Leaves nothing of the previous case: keys, velocity and movement input not yet used are cleared
// before the player is moved, so none of them can push it off the new spot. Each case measures
// from the place set here.
void PlaceForMovementCase(ATalmoPlayer& Player, const FVector& Point, float Yaw, float Pitch)
{
    ReleaseHeldKeys(Player);
    if (APlayerController* PC = ControllerOf(Player)) PC->FlushPressedKeys();
    Player.GetCharacterMovement()->StopMovementImmediately();
    Player.ConsumeMovementInputVector();
    Player.SetActorLocation(Point, false, nullptr, ETeleportType::TeleportPhysics);
    SetTestView(Player, Pitch, Yaw);
}

// Closes the test and ends the run with its result as the status. The rows that cannot go on call
// it early, so a report is written then too, with the checks made so far.
void SaveMovementReport(const ATalmoPlayer& Player)
{
    GState.Finish();
    TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
    Report->SetBoolField("passed", GState.AllPassed);
    Report->SetArrayField("checks", GState.Checks);
    Report->SetArrayField("measurements", GMeasurements);
    Report->SetStringField("input_path", "PlayerController.InputKey -> EnhancedPlayerInput -> persisted mappings -> TalmoPlayer -> CharacterMovement");
    Report->SetStringField("map", FApp::GetMapName());
    Report->SetNumberField("walk_speed_cm_s", Player.WalkSpeedCm);
    Report->SetNumberField("eye_height_cm", Player.EyeHeightCm);
    Report->SetNumberField("mouse_deg_per_count", Player.MouseSensitivityYaw);
    Report->SetNumberField("smoothing_seconds", Player.MouseSmoothingSeconds);
    SaveJsonReport(Report, "Movement/runtime_test.json");
    EndTestRunWithStatus(GState.AllPassed);
}
}  // namespace

// Runs the test one frame at a time. Most rows set something in motion and leave the check to the
// next one, since injected input needs frames to pass through the controller and the movement. The
// loops over walking cases, look cases and targets are made with GoTo and the three indices.
void ATalmoPlayer::TickMovementTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"at 2 s: the controller and its mappings, the capsule, the eye height, no body, hands lowered; an open floor", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             GShots = HasSwitch("TalmoMovementVisual");
             const APlayerController* PC = ControllerOf(P);
             Check(PC && PC->GetEnhancedInputSubsystem() != nullptr, "existing PlayerController uses EnhancedPlayerInput");
             Check(LoadObject<UInputMappingContext>(nullptr, "/Game/Talmorune/Input/IMC_Quest.IMC_Quest") != nullptr, "Quest context preserved");
             const UCapsuleComponent* Capsule = P.GetCapsuleComponent();
             Check(FMath::Abs(2.0 * Capsule->GetUnscaledCapsuleHalfHeight() * Capsule->GetComponentScale().Z - 180.0) <= 1e-8,
                   "character capsule height 180 cm");
             // The actor's location is the middle of a 180 cm capsule, so its bottom is 90 cm
             // lower. A camera 80 cm above the middle gives 170.
             const double Eye = CameraZ(P) - (P.GetActorLocation().Z - 90.0);
             AddMeasurement("eye_height_above_capsule_bottom_cm", Eye);
             Check(FMath::Abs(Eye - 170.0) <= 0.1, "eyes at 170 cm, below top of head");
             const USkeletalMeshComponent* Body = P.GetMesh();
             // Having no body mesh at all passes. If there is one, it must be hidden in play and
             // cast no shadow.
             Check(!Body || (!(Body->IsVisible() && !Body->bHiddenInGame) && !Body->bCastShadow), "no head torso legs or body shadow");
             Check(P.LeftArm->IsVisible() && P.RightArm->IsVisible() && GloveLowered(P, P.LeftHand), "both hands rest lowered during ordinary walking");
             // The later rows stand on GOrigin, so without it the run ends here.
             if (!FindOpenFloor(P, GOrigin))
             {
                 Check(false, "open floor area found in actual map");
                 return SaveMovementReport(P);
             }
             GCases = BuildCases();
             GCaseIndex = 0;
         }},
        {"each walking case: stand on the open floor facing its way, hold its keys", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             const FMovementCase& C = GCases[GCaseIndex];
             PlaceForMovementCase(P, GOrigin, C.Yaw, C.Pitch);
             // Read after the placement, so that the move to the spot is not counted as walking.
             GRecorded = P.GetActorLocation();
             HoldKeys(P, C.Keys);
             GTopSpeed = 0;
             GEarlySpeed = -1;
         }},
        {"keys held 1.2 s: its direction, the speed cap, the floor kept, a steady eye; release", 1.2f,
         [](ATalmoPlayer& P) {
             const double Speed = HorizontalSpeed(P);
             GTopSpeed = FMath::Max(GTopSpeed, Speed);
             // One early sample shows whether the speed builds up. A walk that started at full
             // speed would already read about 280 here.
             if (GEarlySpeed < 0 && GState.TimeInStep > 0.03f) GEarlySpeed = Speed;
         },
         [](ATalmoPlayer& P) {
             const UCharacterMovementComponent* Move = P.GetCharacterMovement();
             const double Speed = HorizontalSpeed(P);
             const FMovementCase& C = GCases[GCaseIndex];
             const FString Name = C.Name;
             const FVector Moved = P.GetActorLocation() - GRecorded;
             const FVector Moved2D(Moved.X, Moved.Y, 0);
             const double Rise = P.GetActorLocation().Z - GRecorded.Z;
             // 52900 is 230 squared, so the player must have moved more than 230 of the 336 cm
             // that full speed would give. A dot product of 0.995 allows about 5.7 degrees off the
             // expected direction.
             Check(Moved2D.SizeSquared() > 52900.0 && (Moved2D.GetSafeNormal() | C.Direction) > 0.995, Name + " correct horizontal direction");
             // The final speed must be within 2 cm/s of the walking speed, and no frame may exceed
             // it by more. Two keys added without a limit would give 280 * 1.41, about 396.
             Check(FMath::Abs(Speed - P.WalkSpeedCm) <= 2.0 && GTopSpeed <= P.WalkSpeedCm + 2.0, Name + " capped at 280 cm/s including diagonals");
             Check(Move->IsMovingOnGround() && FMath::Abs(Rise) < Move->MaxStepHeight + 1.0, Name + " stays on the existing floor");
             // The eye's height over the actor's middle is compared, not its height in the world,
             // so a small step in the floor does not count as head bob.
             Check(FMath::Abs(CameraZ(P) - P.GetActorLocation().Z - (P.EyeHeightCm - 90.0)) <= 0.01, Name + " stable eye offset without head bob");
             AddMeasurement(Name + " floor_elevation_change_cm", Rise);
             AddMeasurement(Name + " speed_cm_s", Speed);
             if (GCaseIndex == 0) Check(GEarlySpeed > 0 && GEarlySpeed < 250, "walking accelerates smoothly rather than instantly");
             ReleaseHeldKeys(P);
         }},
        {"released: it stops without sliding; the next case", 0.35f, nullptr,
         [](ATalmoPlayer& P) {
             Check(HorizontalSpeed(P) < 0.2, FString(GCases[GCaseIndex].Name) + " release stops without sliding");
             // Goes back to the placing row until the last case is done and then falls through to
             // the next row.
             if (++GCaseIndex < GCases.Num()) GState.GoTo(WalkCaseRow);
         }},
        {"W, S, A and D held together", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             PlaceForMovementCase(P, GOrigin, 0, 0);
             GRecorded = P.GetActorLocation();
             HoldKeys(P, {EKeys::W, EKeys::S, EKeys::A, EKeys::D});
         }},
        {"they cancel; release", 0.4f, nullptr,
         [](ATalmoPlayer& P) {
             // With all four keys down the inputs sum to zero, so the player may drift by less
             // than 1 cm in 0.4 s.
             Check(FVector::Dist2D(P.GetActorLocation(), GRecorded) < 1.0, "opposite movement keys cancel");
             ReleaseHeldKeys(P);
             GLookIndex = 0;
         }},
        {"each look case: 120 mouse counts right, left, up or down", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             PlaceForMovementCase(P, GOrigin, 0, 0);
             // The index holds both choices: 0 and 1 turn right and left, 2 and 3 up and down, and
             // even numbers are positive counts.
             MouseCounts(P, GLookIndex >= 2, GLookIndex % 2 == 0 ? 120.f : -120.f);
             GFirstResponse = 0;
         }},
        {"the view turns that way by the sensitivity, from the first frame; the next case", 0.18f,
         [](ATalmoPlayer& P) {
             const double Reading = GLookIndex >= 2 ? ControlPitch(P) : ControlYaw(P);
             // Keeps the first reading that is not 0 within 0.08 s. It stays 0 if the view has not
             // moved by then, and the check in this row's end then fails.
             if (GState.TimeInStep < 0.08f && GFirstResponse == 0) GFirstResponse = Reading;
         },
         [](ATalmoPlayer& P) {
             static const char* const Texts[] = {"mouse right -> look right", "mouse left -> look left", "physical mouse up -> look UP",
                                                 "physical mouse down -> look DOWN"};
             const bool bPitch = GLookIndex >= 2;
             const double Reading = bPitch ? ControlPitch(P) : ControlYaw(P);
             // Smoothing must spread the turn over time without losing any of it, so after 0.18 s
             // the angle is the full count times the sensitivity.
             const double Expected = (GLookIndex % 2 == 0 ? 120.0 : -120.0) * (bPitch ? P.MouseSensitivityPitch : P.MouseSensitivityYaw);
             Check(FMath::Abs(Reading - Expected) <= 0.04, Texts[GLookIndex]);
             // The product is positive only if the view has moved and gone the right way.
             Check(GFirstResponse * Expected > 0, "mouse responds in the first input frame");
             AddMeasurement(Texts[GLookIndex], Reading);
             if (++GLookIndex < 4) GState.GoTo(LookCaseRow);
         }},
        {"level view; a huge mouse move up", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             SetTestView(P, 0, 0);
             MouseCounts(P, true, 20000.f);
         }},
        {"the pitch stops at +85; a little down", 0.15f, nullptr,
         [](ATalmoPlayer& P) {
             Check(FMath::Abs(ControlPitch(P) - 85.0) <= 0.02, "upward pitch clamps at +85 degrees");
             MouseCounts(P, true, -20.f);
         }},
        {"it leaves the limit at once; a huge move down", 0.15f, nullptr,
         [](ATalmoPlayer& P) {
             // Shows that the part of the huge move beyond the limit was thrown away. If it were
             // stored, 20 counts down would be used up against it and the view would stay at 85.
             Check(ControlPitch(P) < 84.0, "pitch responds immediately away from upper limit");
             MouseCounts(P, true, -20000.f);
         }},
        {"the pitch stops at -85; a little up", 0.15f, nullptr,
         [](ATalmoPlayer& P) {
             Check(FMath::Abs(ControlPitch(P) + 85.0) <= 0.02, "downward pitch clamps at -85 degrees");
             MouseCounts(P, true, 20.f);
         }},
        {"it leaves the limit at once; a long yaw move at 30, 60 and 120 frames per second keeps its angle, no roll", 0.15f, nullptr,
         [](ATalmoPlayer& P) {
             Check(ControlPitch(P) > -84.0, "pitch responds immediately away from lower limit");
             // The turn can exceed a full circle, so it is folded first. With a sensitivity of
             // 0.07, 8400 counts make 588 degrees, which is 228 and reads as -132.
             const double Expected = FRotator::NormalizeAxis(FMath::Fmod(static_cast<double>(P.MouseSensitivityYaw) * 8400.0, 360.0));
             for (const int32 Fps : {30, 60, 120})
             {
                 SetTestView(P, 0, 0);
                 P.LookYawAxis(8400.f);
                 // Plays one second of smoothing within this single frame, in 30, 60 or 120 equal
                 // steps. The three must end at the same yaw, so the turn does not depend on the
                 // frame rate.
                 for (int32 I = 0; I < Fps; ++I) P.ApplyLookInput(1.f / static_cast<float>(Fps));
                 const double Yaw = ControlYaw(P);
                 // The difference is folded again, so that 179.99 and -179.99 count as 0.02 apart
                 // and not as almost 360.
                 Check(FMath::Abs(FRotator::NormalizeAxis(Yaw - Expected)) <= 0.02,
                       FString::Printf("unlimited yaw and conserved mouse displacement at %d FPS", Fps));
                 AddMeasurement(FString::Printf("yaw_at_%d_fps", Fps), Yaw);
             }
             const AController* C = P.GetController();
             Check(C && FMath::Abs(FRotator::NormalizeAxis(C->GetControlRotation().Roll)) < 0.01, "camera never rolls upside down");
             GTargetIndex = 0;
         }},
        {"each collision target (a warehouse wall, a machine, a container): stand before it, hold W", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             if (FindCollisionTarget(P, GTargetIndex, GTarget))
             {
                 PlaceForMovementCase(P, GTarget.Approach, static_cast<float>(GTarget.Direction.Rotation().Yaw), 0);
                 return HoldKeys(P, {EKeys::W});
             }
             Check(false, FString::Printf("existing collision target %d found", GTargetIndex));
             // A target that was not found fails its check and the search goes on. The index is
             // raised before the test, so 0 and 1 lead to the next target and 2 to the door.
             GState.GoTo(++GTargetIndex < 3 ? TargetRow : DoorRow);
         }},
        {"W held 1.5 s: the capsule stops at it; release, the next target", 1.5f, nullptr,
         [](ATalmoPlayer& P) {
             static const char* const Names[] = {"warehouse wall", "reach stacker solid chassis", "container solid object"};
             const FString Name = Names[GTargetIndex];
             const double Travel = (P.GetActorLocation() - GTarget.Approach) | GTarget.Direction;
             // Both distances are measured along the walking direction from the same start, the
             // one the player covered and the one the sweep allowed. The player may stop up to 5
             // cm short or 3 cm beyond.
             const double Allowance = (GTarget.Stop - GTarget.Approach) | GTarget.Direction;
             const double Speed = HorizontalSpeed(P);
             Check(Travel > Allowance - 5.0 && Travel <= Allowance + 3.0, Name + " blocks capsule movement");
             Check(Speed < 1.0, Name + " cannot be crossed while holding W");
             AddMeasurement(Name + " stopping_error_cm", Travel - Allowance);
             AddMeasurement(Name + " stopped_speed_cm_s", Speed);
             ReleaseHeldKeys(P);
             GState.GoTo(++GTargetIndex < 3 ? TargetRow : DoorRow);
         }},
        {"at a cab door, F", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             PlaceForMovementCase(P, GOrigin, 0, 0);
             if (!GDoor.IsValid())
                 for (TActorIterator<ATalmoDoor> It(P.GetWorld()); It; ++It)
                 {
                     GDoor = *It;
                     break;
                 }
             // Without a door the rows for seat and hands are left out as well, and the report is
             // written at once.
             ATalmoDoor* Door = GDoor.Get();
             if (!Door)
             {
                 Check(false, "existing cabin doors remain available");
                 return SaveMovementReport(P);
             }
             // Stands the player where the door lets people out, facing the way of the seat, so
             // that F finds this cab. The 92 cm raise the point to standing height.
             PlaceForMovementCase(P, Door->ExitLocation + FVector(0, 0, 92), Door->SeatYaw, 0);
             TapKey(P, EKeys::F);
         }},
        {"seated; W held, the mouse moved up", 0.3f, nullptr,
         [](ATalmoPlayer& P) {
             Check(P.Seat != nullptr, "F still enters a vehicle cabin");
             // Recorded once seated, so that the move into the cab does not count as walking.
             GRecorded = P.GetActorLocation();
             HoldKeys(P, {EKeys::W});
             MouseCounts(P, true, 120.f);
         }},
        {"no walking while seated, the view looks up; release, F", 0.4f, nullptr,
         [](ATalmoPlayer& P) {
             Check(FVector::Dist2D(P.GetActorLocation(), GRecorded) < 1.0, "walking remains disabled while seated");
             Check(ControlPitch(P) > -10.0, "mouse look works during cabin interaction");
             ReleaseHeldKeys(P);
             // The same key that entered now leaves. W is let go first, or the player would walk
             // off as soon as it stood outside.
             TapKey(P, EKeys::F);
         }},
        {"out and walking; back on the open floor, no help or message", 0.4f, nullptr,
         [](ATalmoPlayer& P) {
             Check(P.Seat == nullptr && P.GetCharacterMovement()->IsMovingOnGround(), "F exits and restores walking collision");
             PlaceForMovementCase(P, GOrigin, 0, 0);
             P.HelpShown = false;
             P.TimedMessageExpiry = 0.f;
         }},
        {"the idle right hand is down", 0.6f, nullptr,
         [](ATalmoPlayer& P) {
             Check(GloveLowered(P, P.RightHand), "idle right hand stays lowered");
             if (GShots) CaptureShot("Movement/01_primeira_pessoa.png");
         }},
        {"the left mouse button down, looking a little down", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             // The button stays down through the next row and is let go in the one after. It is
             // not in GHeldKeys, so ReleaseHeldKeys would not release it.
             InjectPlayerKey(P, EKeys::LeftMouseButton, IE_Pressed, 1.f);
             SetTestView(P, -18, 0);
         }},
        {"only the interacting arm shows", 0.6f, nullptr,
         [](ATalmoPlayer& P) {
             Check(P.RightArm->IsVisible() && GloveLowered(P, P.LeftHand), "only interacting arm and glove become visible");
             if (GShots) CaptureShot("Movement/02_braco_interacao.png");
         }},
        {"the button up", 0.4f, nullptr, [](ATalmoPlayer& P) { InjectPlayerKey(P, EKeys::LeftMouseButton, IE_Released, 0.f); }},
        {"the hand goes back down; report and exit", 0.7f, nullptr,
         [](ATalmoPlayer& P) {
             // The hand has had 0.7 s since the release to sink again.
             Check(GloveLowered(P, P.RightHand), "hand returns down after interaction");
             SaveMovementReport(P);
         }},
    };
    static_assert(std::size(Steps) == 24, "the report is the last row");
    // Turns the state active by hand on the first call and marks its switches as read, so no
    // switch is looked up here to start the test.
    if (!GState.bSwitchesRead)
    {
        GState.bSwitchesRead = true;
        GState.bActive = true;
    }
    if (!GState.Advance(DeltaSeconds)) return;
    // Checked before the rows run, so a loop that never gets on still ends, with a failed check
    // and a report.
    if (GState.TotalTime > TimeoutSeconds)
    {
        Check(false, "integration test timeout");
        return SaveMovementReport(*this);
    }
    RunSteps(GState, Steps, *this);
}

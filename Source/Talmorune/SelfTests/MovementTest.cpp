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
constexpr float TimeoutSeconds = 150.f;
constexpr double ProbeRadius = 25.0;
constexpr double ProbeHalfHeight = 89.0;

struct FMovementCase
{
    const char* Name;
    TArray<FKey> Keys;
    FVector Direction;
    float Yaw;
    float Pitch;
};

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
double GEarlySpeed = -1;
double GFirstResponse = 0;
FVector GOrigin;
FVector GRecorded;
FCollisionTarget GTarget;
TArray<FMovementCase> GCases;
TArray<TSharedPtr<FJsonValue>> GMeasurements;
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
    if (Hit.ImpactNormal.Z < 0.98 || FMath::Abs(Hit.ImpactPoint.Z) > 10.0) return false;
    Point.Z = Hit.ImpactPoint.Z + 92.0;
    return IsCapsuleFree(Player, Point);
}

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
    if (FMath::Abs(Hit.ImpactNormal.Z) > 0.15) return false;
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
        const FVector Start = Kind == 1 ? SearchPoint + Dir * 850.0 : GOrigin;
        const FVector End = Kind == 1 ? SearchPoint - Dir * 250.0 : GOrigin + Dir * 15000.0;
        if (!IsCapsuleFree(Player, Start)) continue;
        FHitResult Hit;
        if (!World->LineTraceSingleByChannel(Hit, Start, End, ECC_Pawn, IgnoringPlayer(Player))) continue;
        const FString Material = Hit.PhysMaterialSource ? Hit.PhysMaterialSource->GetName() : FString();
        if (!Qualifies(Kind, Hit, Material)) continue;
        const FVector Normal2D = Hit.ImpactNormal.GetSafeNormal2D();
        FVector Approach = Hit.ImpactPoint + Hit.ImpactNormal * 110.0;
        Approach.Z = 92;
        if (!IsStandableFloor(Player, Approach)) continue;
        const FVector Toward = -Normal2D;
        float Radius = 0, HalfHeight = 0;
        Player.GetCapsuleComponent()->GetScaledCapsuleSize(Radius, HalfHeight);
        FHitResult Stop;
        if (!World->SweepSingleByChannel(Stop, Approach, Approach + Toward * 230.0, FQuat::Identity, ECC_Pawn,
                                         FCollisionShape::MakeCapsule(Radius, HalfHeight), IgnoringPlayer(Player)))
            continue;
        if (!Stop.bBlockingHit || Stop.bStartPenetrating) continue;
        Out = {Approach, Toward, Stop.Location, Material};
        return true;
    }
    return false;
}

APlayerController* ControllerOf(const ATalmoPlayer& Player) { return Cast<APlayerController>(Player.GetController()); }

void InjectPlayerKey(const ATalmoPlayer& Player, const FKey& Key, EInputEvent Event, float Amount)
{
    if (APlayerController* PC = ControllerOf(Player)) PC->InputKey(FInputKeyEventArgs(Key, Event, Amount, 1));
}

void ReleaseHeldKeys(const ATalmoPlayer& Player)
{
    for (const FKey& Key : GHeldKeys) InjectPlayerKey(Player, Key, IE_Released, 0.f);
    GHeldKeys.Reset();
}

void HoldKeys(const ATalmoPlayer& Player, const TArray<FKey>& Keys)
{
    ReleaseHeldKeys(Player);
    for (const FKey& Key : Keys)
    {
        InjectPlayerKey(Player, Key, IE_Pressed, 1.f);
        GHeldKeys.Add(Key);
    }
}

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
bool GloveLowered(const ATalmoPlayer& Player, const USceneComponent* Glove) { return Glove->GetComponentLocation().Z < CameraZ(Player) - 45.0; }

void SetTestView(ATalmoPlayer& Player, float Pitch, float Yaw)
{
    Player.ResetLookInput();
    const FRotator View(Pitch, Yaw, 0);
    if (AController* C = Player.GetController()) C->SetControlRotation(View);
    Player.SetActorRotation(FRotator(0, Yaw, 0));
    Player.Camera->SetWorldRotation(View);
}

void PlaceForMovementCase(ATalmoPlayer& Player, const FVector& Point, float Yaw, float Pitch)
{
    ReleaseHeldKeys(Player);
    if (APlayerController* PC = ControllerOf(Player)) PC->FlushPressedKeys();
    Player.GetCharacterMovement()->StopMovementImmediately();
    Player.ConsumeMovementInputVector();
    Player.SetActorLocation(Point, false, nullptr, ETeleportType::TeleportPhysics);
    SetTestView(Player, Pitch, Yaw);
}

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

void ATalmoPlayer::TickMovementTest(float DeltaSeconds)
{
    if (!GState.bSwitchesRead)
    {
        GState.bSwitchesRead = true;
        GState.bActive = true;
    }
    if (!GState.Advance(DeltaSeconds)) return;
    if (GState.TotalTime > TimeoutSeconds)
    {
        Check(false, "integration test timeout");
        SaveMovementReport(*this);
        return;
    }
    const float T = GState.TimeInStep;
    UCharacterMovementComponent* Move = GetCharacterMovement();
    const FString ShotDir = "Movement/";

    switch (GState.Step)
    {
    case 0:
    {
        if (T <= 2.f) return;
        GShots = HasSwitch("TalmoMovementVisual");
        const APlayerController* PC = ControllerOf(*this);
        Check(PC && PC->GetEnhancedInputSubsystem() != nullptr, "existing PlayerController uses EnhancedPlayerInput");
        Check(LoadObject<UInputMappingContext>(nullptr, "/Game/Talmorune/Input/IMC_Quest.IMC_Quest") != nullptr, "Quest context preserved");
        const UCapsuleComponent* Capsule = GetCapsuleComponent();
        Check(FMath::Abs(2.0 * Capsule->GetUnscaledCapsuleHalfHeight() * Capsule->GetComponentScale().Z - 180.0) <= 1e-8,
              "character capsule height 180 cm");
        const double Eye = CameraZ(*this) - (GetActorLocation().Z - 90.0);
        AddMeasurement("eye_height_above_capsule_bottom_cm", Eye);
        Check(FMath::Abs(Eye - 170.0) <= 0.1, "eyes at 170 cm, below top of head");
        const USkeletalMeshComponent* Body = GetMesh();
        Check(!Body || (!(Body->IsVisible() && !Body->bHiddenInGame) && !Body->bCastShadow), "no head torso legs or body shadow");
        Check(LeftArm->IsVisible() && RightArm->IsVisible() && GloveLowered(*this, LeftHand), "both hands rest lowered during ordinary walking");
        if (!FindOpenFloor(*this, GOrigin))
        {
            Check(false, "open floor area found in actual map");
            SaveMovementReport(*this);
            return;
        }
        GCases = BuildCases();
        GCaseIndex = 0;
        GState.GoTo(1);
        break;
    }
    case 1:
    {
        const FMovementCase& C = GCases[GCaseIndex];
        PlaceForMovementCase(*this, GOrigin, C.Yaw, C.Pitch);
        GRecorded = GetActorLocation();
        HoldKeys(*this, C.Keys);
        GTopSpeed = 0;
        GEarlySpeed = -1;
        GState.GoTo(2);
        break;
    }
    case 2:
    {
        const double Speed = HorizontalSpeed(*this);
        GTopSpeed = FMath::Max(GTopSpeed, Speed);
        if (GEarlySpeed < 0 && T > 0.03f) GEarlySpeed = Speed;
        if (T < 1.2f) return;
        const FMovementCase& C = GCases[GCaseIndex];
        const FString Name = C.Name;
        const FVector Moved = GetActorLocation() - GRecorded;
        const FVector Moved2D(Moved.X, Moved.Y, 0);
        const double Rise = GetActorLocation().Z - GRecorded.Z;
        Check(Moved2D.SizeSquared() > 52900.0 && (Moved2D.GetSafeNormal() | C.Direction) > 0.995, Name + " correct horizontal direction");
        Check(FMath::Abs(Speed - WalkSpeedCm) <= 2.0 && GTopSpeed <= WalkSpeedCm + 2.0, Name + " capped at 280 cm/s including diagonals");
        Check(Move->IsMovingOnGround() && FMath::Abs(Rise) < Move->MaxStepHeight + 1.0, Name + " stays on the existing floor");
        Check(FMath::Abs(CameraZ(*this) - GetActorLocation().Z - (EyeHeightCm - 90.0)) <= 0.01, Name + " stable eye offset without head bob");
        AddMeasurement(Name + " floor_elevation_change_cm", Rise);
        AddMeasurement(Name + " speed_cm_s", Speed);
        if (GCaseIndex == 0) Check(GEarlySpeed > 0 && GEarlySpeed < 250, "walking accelerates smoothly rather than instantly");
        ReleaseHeldKeys(*this);
        GState.GoTo(3);
        break;
    }
    case 3:
        if (T <= 0.35f) return;
        Check(HorizontalSpeed(*this) < 0.2, FString(GCases[GCaseIndex].Name) + " release stops without sliding");
        GState.GoTo(++GCaseIndex < GCases.Num() ? 1 : 4);
        break;
    case 4:
        PlaceForMovementCase(*this, GOrigin, 0, 0);
        GRecorded = GetActorLocation();
        HoldKeys(*this, {EKeys::W, EKeys::S, EKeys::A, EKeys::D});
        GState.GoTo(5);
        break;
    case 5:
        if (T <= 0.4f) return;
        Check(FVector::Dist2D(GetActorLocation(), GRecorded) < 1.0, "opposite movement keys cancel");
        ReleaseHeldKeys(*this);
        GLookIndex = 0;
        GState.GoTo(6);
        break;
    case 6:
        PlaceForMovementCase(*this, GOrigin, 0, 0);
        MouseCounts(*this, GLookIndex >= 2, GLookIndex % 2 == 0 ? 120.f : -120.f);
        GFirstResponse = 0;
        GState.GoTo(7);
        break;
    case 7:
    {
        static const char* const Texts[] = {"mouse right -> look right", "mouse left -> look left", "physical mouse up -> look UP",
                                            "physical mouse down -> look DOWN"};
        const bool bPitch = GLookIndex >= 2;
        const double Reading = bPitch ? ControlPitch(*this) : ControlYaw(*this);
        if (T < 0.08f && GFirstResponse == 0) GFirstResponse = Reading;
        if (T <= 0.18f) return;
        const double Expected = (GLookIndex % 2 == 0 ? 120.0 : -120.0) * (bPitch ? MouseSensitivityPitch : MouseSensitivityYaw);
        Check(FMath::Abs(Reading - Expected) <= 0.04, Texts[GLookIndex]);
        Check(GFirstResponse * Expected > 0, "mouse responds in the first input frame");
        AddMeasurement(Texts[GLookIndex], Reading);
        GState.GoTo(++GLookIndex < 4 ? 6 : 8);
        break;
    }
    case 8:
        SetTestView(*this, 0, 0);
        MouseCounts(*this, true, 20000.f);
        GState.GoTo(9);
        break;
    case 9:
        if (T <= 0.15f) return;
        Check(FMath::Abs(ControlPitch(*this) - 85.0) <= 0.02, "upward pitch clamps at +85 degrees");
        MouseCounts(*this, true, -20.f);
        GState.GoTo(10);
        break;
    case 10:
        if (T <= 0.15f) return;
        Check(ControlPitch(*this) < 84.0, "pitch responds immediately away from upper limit");
        MouseCounts(*this, true, -20000.f);
        GState.GoTo(11);
        break;
    case 11:
        if (T <= 0.15f) return;
        Check(FMath::Abs(ControlPitch(*this) + 85.0) <= 0.02, "downward pitch clamps at -85 degrees");
        MouseCounts(*this, true, 20.f);
        GState.GoTo(12);
        break;
    case 12:
    {
        if (T <= 0.15f) return;
        Check(ControlPitch(*this) > -84.0, "pitch responds immediately away from lower limit");
        const double Expected = FRotator::NormalizeAxis(FMath::Fmod(static_cast<double>(MouseSensitivityYaw) * 8400.0, 360.0));
        for (const int32 Fps : {30, 60, 120})
        {
            SetTestView(*this, 0, 0);
            LookYawAxis(8400.f);
            for (int32 I = 0; I < Fps; ++I) ApplyLookInput(1.f / static_cast<float>(Fps));
            const double Yaw = ControlYaw(*this);
            Check(FMath::Abs(FRotator::NormalizeAxis(Yaw - Expected)) <= 0.02,
                  FString::Printf("unlimited yaw and conserved mouse displacement at %d FPS", Fps));
            AddMeasurement(FString::Printf("yaw_at_%d_fps", Fps), Yaw);
        }
        const AController* C = GetController();
        Check(C && FMath::Abs(FRotator::NormalizeAxis(C->GetControlRotation().Roll)) < 0.01, "camera never rolls upside down");
        GTargetIndex = 0;
        GState.GoTo(13);
        break;
    }
    case 13:
        if (FindCollisionTarget(*this, GTargetIndex, GTarget))
        {
            PlaceForMovementCase(*this, GTarget.Approach, static_cast<float>(GTarget.Direction.Rotation().Yaw), 0);
            HoldKeys(*this, {EKeys::W});
            GState.GoTo(14);
            break;
        }
        Check(false, FString::Printf("existing collision target %d found", GTargetIndex));
        GState.GoTo(++GTargetIndex < 3 ? 13 : 15);
        break;
    case 14:
    {
        if (T <= 1.5f) return;
        static const char* const Names[] = {"warehouse wall", "reach stacker solid chassis", "container solid object"};
        const FString Name = Names[GTargetIndex];
        const double Travel = (GetActorLocation() - GTarget.Approach) | GTarget.Direction;
        const double Allowance = (GTarget.Stop - GTarget.Approach) | GTarget.Direction;
        const double Speed = HorizontalSpeed(*this);
        Check(Travel > Allowance - 5.0 && Travel <= Allowance + 3.0, Name + " blocks capsule movement");
        Check(Speed < 1.0, Name + " cannot be crossed while holding W");
        AddMeasurement(Name + " stopping_error_cm", Travel - Allowance);
        AddMeasurement(Name + " stopped_speed_cm_s", Speed);
        ReleaseHeldKeys(*this);
        GState.GoTo(++GTargetIndex < 3 ? 13 : 15);
        break;
    }
    case 15:
    {
        PlaceForMovementCase(*this, GOrigin, 0, 0);
        if (!GDoor.IsValid())
            for (TActorIterator<ATalmoDoor> It(GetWorld()); It; ++It)
            {
                GDoor = *It;
                break;
            }
        ATalmoDoor* Door = GDoor.Get();
        if (!Door)
        {
            Check(false, "existing cabin doors remain available");
            SaveMovementReport(*this);
            return;
        }
        PlaceForMovementCase(*this, Door->ExitLocation + FVector(0, 0, 92), Door->SeatYaw, 0);
        TapKey(*this, EKeys::F);
        GState.GoTo(16);
        break;
    }
    case 16:
        if (T <= 0.3f) return;
        Check(Seat != nullptr, "F still enters a vehicle cabin");
        GRecorded = GetActorLocation();
        HoldKeys(*this, {EKeys::W});
        MouseCounts(*this, true, 120.f);
        GState.GoTo(17);
        break;
    case 17:
        if (T <= 0.4f) return;
        Check(FVector::Dist2D(GetActorLocation(), GRecorded) < 1.0, "walking remains disabled while seated");
        Check(ControlPitch(*this) > -10.0, "mouse look works during cabin interaction");
        ReleaseHeldKeys(*this);
        TapKey(*this, EKeys::F);
        GState.GoTo(18);
        break;
    case 18:
        if (T <= 0.4f) return;
        Check(Seat == nullptr && Move->IsMovingOnGround(), "F exits and restores walking collision");
        PlaceForMovementCase(*this, GOrigin, 0, 0);
        HelpShown = false;
        TimedMessageExpiry = 0.f;
        GState.GoTo(19);
        break;
    case 19:
        if (T <= 0.6f) return;
        Check(GloveLowered(*this, RightHand), "idle right hand stays lowered");
        if (GShots) CaptureShot(ShotDir + "01_primeira_pessoa.png");
        GState.GoTo(20);
        break;
    case 20:
        if (T <= 0.5f) return;
        InjectPlayerKey(*this, EKeys::LeftMouseButton, IE_Pressed, 1.f);
        SetTestView(*this, -18, 0);
        GState.GoTo(21);
        break;
    case 21:
        if (T <= 0.6f) return;
        Check(RightArm->IsVisible() && GloveLowered(*this, LeftHand), "only interacting arm and glove become visible");
        if (GShots) CaptureShot(ShotDir + "02_braco_interacao.png");
        GState.GoTo(22);
        break;
    case 22:
        if (T <= 0.4f) return;
        InjectPlayerKey(*this, EKeys::LeftMouseButton, IE_Released, 0.f);
        GState.GoTo(23);
        break;
    case 23:
        if (T <= 0.7f) return;
        Check(GloveLowered(*this, RightHand), "hand returns down after interaction");
        SaveMovementReport(*this);
        break;
    default:
        break;
    }
}

// The workshop training test: the user's whole workshop routine in one run (content audit, crouching, the torch,
// the forklift from the ignition key to a pallet carried, tilted and set down, steering with both hands, the
// trucks' suspension and the workbench hit by the driving forklift, footsteps), driven through simulated keys,
// a few player operations and the forklift's inputs. With TalmoDeckTest the loaded forklift delivers the pallet
// onto an elevated deck instead: a spawned deck box, or a truck's flatbed of the level (TalmoRealTruckTest).
#include "Engine/Audio/AudioComponent.h"
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Content/Asset.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/PhysicsConstraintComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Player/Tool.h"
#include "Talmorune/SelfTests/GripMeasure.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/ContactFeedback.h"
#include "Talmorune/Vehicles/Pallet.h"
#include "Talmorune/Vehicles/Truck.h"

#include <cmath>

using namespace SelfTest;

namespace
{
// Plays the workshop routine as one table of rows on the player's tick, with a branch for the deck
// delivery. A row waits, then checks what the input of the row before it did and gives the next
// input; some rows also act during the wait or end on a condition. Row 0 picks the forklift, torch
// and pallet that later rows reach through weak pointers, and GRecorded carries positions between
// rows. After the loaded reverse the script either tilts and sets the pallet down or jumps to the
// deck rows. The report, also written on a timeout or a lost actor, ends the run.
constexpr float TimeoutSeconds = 100.f;
const char* const ReportPath = "Evolution/runtime_test.json";

FSelfTestState GState;
// Set ahead of RunSteps, as the per-frame functions read it to size their windows.
float GDelta = 0.f;                         // this call's frame time, for the one-frame windows
TWeakObjectPtr<ATalmoForklift> GForklift;
TWeakObjectPtr<ATalmoTool> GTorch;
TWeakObjectPtr<ATalmoPallet> GPallet;
// A row that reads it relies on the last row that wrote it, so a new row placed between the two
// must not write to it. After the lift it holds a position in the tine's frame, not in the world.
FVector GRecorded;                          // overwritten by several rows: a vehicle, pallet or player location
int32 GSolves[2] = {0, 0};                  // each hand's closure searches when steering right
float GForkHeight = 0.f;                    // cm, the forks when the pallet came free on a truck's flatbed

void AppendTrainingResult(bool bOk, const FString& Text) { AppendResultString(GState, bOk, Text); }

// Without a renderer there are no pictures to take, and the skin measurement is left out as well,
// so such a run reports fewer checks.
bool NoRendering() { return HasSwitch("nullrhi"); }

void CaptureTrainingShot(const FString& Name)
{
    if (NoRendering()) return;
    CaptureShot("Evolution/" + Name + ".png");
}

void SaveTrainingReport()
{
    // Writes the checks gathered so far and ends the run with the verdict as its status. It can be
    // called from any row, and callers return straight after it.
    TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
    Report->SetBoolField("passed", GState.AllPassed);
    Report->SetArrayField("checks", GState.Checks);
    SaveJsonReport(Report, ReportPath);
    GState.Finish();
    EndTestRunWithStatus(GState.AllPassed);
}

// --- the script's operations ---
APlayerController* ControllerOf(ATalmoPlayer& P) { return Cast<APlayerController>(P.GetController()); }

FRotator ViewToward(ATalmoPlayer& P, const FVector& Point)
{
    FRotator R = (Point - P.Camera->GetComponentLocation()).Rotation();
    // Looking at a point fixes yaw and pitch; the roll is cleared so that the view stays level.
    R.Roll = 0;
    return R;
}
void SetView(ATalmoPlayer& P, const FRotator& View)
{
    if (APlayerController* C = ControllerOf(P)) C->SetControlRotation(View);
}
void PointViewAt(ATalmoPlayer& P, const FVector& Point) { SetView(P, ViewToward(P, Point)); }
// The camera turns at once too, so a click's ray leaves along the new view this frame.
void AimAt(ATalmoPlayer& P, const FVector& Point)
{
    PointViewAt(P, Point);
    P.Camera->SetWorldRotation(P.GetControlRotation());
}

// This and Pallet() dereference without a test. The tick's check of the weak pointers before
// RunSteps is what makes them valid in the rows after row 0.
ATalmoForklift& Forklift() { return *GForklift.Get(); }
ATalmoPallet& Pallet() { return *GPallet.Get(); }
FVector ForkliftAt() { return Forklift().GetActorLocation(); }
FVector PalletAt() { return Pallet().GetActorLocation(); }
FVector PartAt(const char* Name)
{
    const UStaticMeshComponent* Part = Forklift().FindPart(FName(Name));
    // A part that is not found yields the forklift's own position, so an aim at it goes astray and
    // the row's check fails instead of the program crashing.
    return Part ? Part->GetComponentLocation() : ForkliftAt();
}
FVector ForkliftForward()
{
    const USceneComponent* Root = Forklift().GetRootComponent();
    return Root ? Root->GetForwardVector() : FVector(1, 0, 0);
}
void PlaceForklift(const FVector& At, const FRotator& Rotation)
{
    Forklift().SetActorLocation(At);
    Forklift().SetActorRotation(Rotation);
}
// The player stands at the forklift's side, where the seat is within reach.
void PlaceAtForklift(ATalmoPlayer& P) { P.SetActorLocation(ForkliftAt() + FVector(140, 0, 2)); }
double ScaledHalfHeight(ATalmoPlayer& P) { return P.GetCapsuleComponent()->GetScaledCapsuleHalfHeight(); }
// Both sides must agree: the forklift names this pallet as its load, and the pallet knows that it
// is carried.
bool IsCarried() { return Forklift().Load == GPallet.Get() && Pallet().Carried; }
// The pallet as seen from the left tine. Driving, lifting and tilting move both together, so a
// change in this position is slip on the forks.
FVector PalletInTineFrame() { return Forklift().TineLeft->GetComponentTransform().InverseTransformPosition(PalletAt()); }

void AimAndClickSteeringWheel(ATalmoPlayer& P)
{
    // The view must be turned first, as the click acts on what the camera points at.
    AimAt(P, PartAt("SteeringWheel"));
    P.ClickCabControl();
}

// How deep the skinned arm sinks into the surface its hand grips: every vertex of the arm mesh in the grip's frame.
void CheckSkinPenetration(ATalmoPlayer& P, int32 Hand, const FString& Label)
{
    if (NoRendering()) return;
    const FTalmoGripTarget Target = P.GetGripTarget(Hand);
    // No check is recorded when the hand has no valid grip target.
    if (!Target.Valid) return;
    const UPoseableMeshComponent* Arm = Hand == 0 ? P.LeftArm : P.RightArm;
    // The vertex count guards against an arm without skinned vertices, for which the gap would say
    // nothing. The gap is in cm and negative inside the surface, so the limit of -0.25 is the 2.5
    // mm of the message.
    AppendTrainingResult(Arm->GetSkinnedPositions().Num() > 1000 && GripMeasure::ArmGap(P, Hand, Target) > -0.25f, Label + " actual skinned surface penetration below 2.5 mm");
}

bool PalmsOnRim(ATalmoPlayer& P)
{
    const ATalmoForklift& F = Forklift();
    // The flag picks the hand, true for the left. The limit is a squared distance, so each palm
    // must be within 1 cm of its anchor on the rim.
    return FVector::DistSquared(F.GetSteeringGripTransform(true).GetTranslation(), P.LeftHand->GetComponentLocation()) < 1.0 &&
           FVector::DistSquared(F.GetSteeringGripTransform(false).GetTranslation(), P.RightHand->GetComponentLocation()) < 1.0;
}

bool QuatFinite(const USceneComponent* C)
{
    const FQuat Q = C->GetComponentQuat();
    return std::isfinite(Q.X) && std::isfinite(Q.Y) && std::isfinite(Q.Z) && std::isfinite(Q.W);
}

// --- the deck delivery's switches ---
bool RealTruck() { return HasSwitch("TalmoRealTruckTest"); }
bool Twin1() { return HasSwitch("TalmoTwinDeck1"); }
// Either twin switch selects the twin flatbeds; with both given, the first deck wins, as
// FlatbedTag tests it first.
bool Twin() { return Twin1() || HasSwitch("TalmoTwinDeck2"); }
const char* FlatbedTag()
{
    if (Twin1()) return "TalmoTwinFlatbed1";
    return Twin() ? "TalmoTwinFlatbed2" : "TalmoFlatbedSupport";
}

AActor* FindFlatbed(UWorld* World)
{
    const FName Tag(FlatbedTag());
    for (TActorIterator<AActor> It(World); It; ++It)
        if (It->ActorHasTag(Tag)) return *It;
    return nullptr;
}

// An actor without a root component counts as standing at the origin, unrotated.
FTransform RootTransform(const AActor& A) { return A.GetRootComponent() ? A.GetRootComponent()->GetComponentTransform() : FTransform::Identity; }

// Moves the loaded forklift to the flatbed of the level and puts the pallet back onto its forks there; false
// (with the run ended) when the level has no such flatbed.
bool MoveToFlatbed(ATalmoPlayer& P)
{
    AActor* Flatbed = FindFlatbed(P.GetWorld());
    AppendTrainingResult(Flatbed != nullptr, "real truck flatbed exists in shipped map");
    if (!Flatbed)
    {
        SaveTrainingReport();
        return false;
    }
    ATalmoForklift& F = Forklift();
    ATalmoPallet& Load = Pallet();
    // The pallet's pose in the forklift's frame has to be taken before the forklift moves, or the
    // distance of the jump would become part of it.
    FTransform Relative = RootTransform(Load).GetRelativeTransform(RootTransform(F));
    const FVector Bed = Flatbed->GetActorLocation();
    FVector At;
    double Yaw = 180;
    if (Twin())
    {
        const FVector T = Relative.GetTranslation();
        // The forklift will face -X, so the pallet lies 190 cm toward -X from it. With the
        // forklift 270 cm on the +X side of the bed's origin, the pallet ends up at Bed.X + 270 -
        // 190, which is 80 cm from that origin. Its sideways and vertical offsets on the forks are
        // kept.
        Relative.SetTranslation(FVector(190, T.Y, T.Z));
        At = FVector(Bed.X + 270, Bed.Y, 91);
    }
    else if (HasSwitch("TalmoRealTruckLeft"))
    {
        At = FVector(1530, -595, 91);
        Yaw = 0;
    }
    else
    {
        At = FVector(2070, -1000, 91);
    }
    F.SetActorLocationAndRotation(At, FRotator(0, Yaw, 0), false, nullptr, ETeleportType::TeleportPhysics);
    // The forklift's parts are posed at the new place before the stabilizer below is tied to the
    // left tine.
    F.PoseForkliftParts();

    if (Twin())
    {
        FCollisionQueryParams Params(FName("TrainingDeckTrace"));
        // Forklift, player and pallet are left out of the traces, as they now stand or hang near
        // the deck and could be hit instead of the level.
        Params.AddIgnoredActor(&F);
        Params.AddIgnoredActor(&P);
        Params.AddIgnoredActor(&Load);
        FHitResult Hit;
        // Four vertical rays, two along X by two along Y, from 600 cm down to 170 cm. They stop
        // above the 144 cm deck, so a hit can only be something standing over it.
        for (const double X : {-4180.0, -4660.0})
            for (const double Y : {-1300.0, -2800.0})
            {
                const bool bHit = P.GetWorld()->LineTraceSingleByChannel(Hit, FVector(X, Y, 600), FVector(X, Y, 170), ECC_Visibility, Params);
                AppendTrainingResult(!bHit, "removed container volume has no invisible stacked collision");
            }
        // This ray goes through the deck, from 160 cm above the bed's origin to 20 cm below it,
        // and the height where it lands has to be 144 cm within 1 cm.
        const bool bBed = P.GetWorld()->LineTraceSingleByChannel(Hit, Bed + FVector(0, 0, 160), Bed - FVector(0, 0, 20), ECC_Visibility, Params);
        AppendTrainingResult(bBed && FMath::Abs(Hit.ImpactPoint.Z - 144.0) < 1.0, "selected copied flatbed has real 144 cm support");
    }

    // In this product the pose in the forklift's frame is applied first and the forklift's new
    // world pose second, so the operands cannot be swapped. The pallet comes to hang on the forks
    // as before the move.
    Load.SetActorTransform(Relative * RootTransform(F), false, nullptr, ETeleportType::TeleportPhysics);
    // A simulating body keeps its speed through a teleport, so leftover motion is cleared before
    // the pallet is tied to the tine again.
    Load.Collision->SetPhysicsLinearVelocity(FVector::ZeroVector);
    Load.Collision->SetPhysicsAngularVelocityInDegrees(FVector::ZeroVector);
    // The stabilizer is undone, brought to the pallet and tied again at the new place. Left as it
    // was, it would go on working from the old relation between tine and pallet.
    F.LoadStabilizer->BreakConstraint();
    F.LoadStabilizer->SetWorldLocationAndRotation(Load.GetActorLocation(), Load.GetActorRotation());
    F.LoadStabilizer->SetConstrainedComponents(F.TineLeft, NAME_None, Load.Collision, NAME_None);
    // The call answers true when the pose is free, so the check passes if the forklift overlaps
    // nothing at the place it was moved to.
    AppendTrainingResult(F.OverlapCandidatePose(F.GetActorLocation(), F.GetActorQuat()),
                         "actual truck has no invisible high trailer collision blocking forklift");
    return true;
}

// A 120 x 150 x 65 cm box standing on the floor 40 cm beyond the pallet, turned with the forklift.
void SpawnDeck(ATalmoPlayer& P)
{
    AStaticMeshActor* Deck = P.GetWorld()->SpawnActor<AStaticMeshActor>(AStaticMeshActor::StaticClass());
    if (!Deck) return;
    UStaticMeshComponent* Mesh = Deck->GetStaticMeshComponent();
    Mesh->SetMobility(EComponentMobility::Movable);
    Mesh->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, FString("/Engine/BasicShapes/Cube.Cube")));
    Mesh->SetCollisionProfileName(FName("BlockAll"));
    const FVector Forward = ForkliftForward();
    // The box's centre is 40 cm ahead of the pallet's and its half length is 60 cm, so it starts
    // 20 cm behind the pallet's centre and reaches under the load. The forks must therefore be up
    // already. Half of the 65 cm height, 32.5, puts its base on the floor at zero.
    const FVector At(PalletAt().X + 40 * Forward.X, PalletAt().Y + 40 * Forward.Y, 32.5);
    Deck->SetActorLocationAndRotation(At, Forklift().GetActorRotation());
    // The engine's cube measures 100 cm a side, so the scale is the size in metres.
    Deck->SetActorScale3D(FVector(1.2, 1.5, 0.65));
}

int32 CountSuspensionMoved(UWorld* World)
{
    int32 Moved = 0;
    // A body counts once its visual root is more than 1 mm from rest. Bodies without suspension,
    // such as the workbench, are passed over.
    for (TActorIterator<ATalmoContactBody> It(World); It; ++It)
        if (It->Suspension && It->VisualRoot && It->VisualRoot->GetRelativeLocation().Size() > 0.1) ++Moved;
    return Moved;
}

ATalmoContactBody* FirstWorkbench(UWorld* World)
{
    for (TActorIterator<ATalmoContactBody> It(World); It; ++It)
        if (!It->Suspension) return *It;
    return nullptr;
}

ATalmoContactBody* LastWorkbench(UWorld* World)
{
    ATalmoContactBody* Last = nullptr;
    for (TActorIterator<ATalmoContactBody> It(World); It; ++It)
        if (!It->Suspension) Last = *It;
    return Last;
}

// The last truck body east of x 1000: the one the forklift drives into from the hall's east lane.
ATalmoContactBody* LastEastTruckBody(UWorld* World)
{
    ATalmoContactBody* Last = nullptr;
    for (TActorIterator<ATalmoContactBody> It(World); It; ++It)
        if (It->Suspension && It->GetActorLocation().X > 1000) Last = *It;
    return Last;
}

// Seats the player on the forklift standing at At, facing Yaw, with both hands on the wheel and the brake free.
void SeatOnForkliftAt(ATalmoPlayer& P, const FVector& At, double Yaw)
{
    PlaceForklift(At, FRotator(0, Yaw, 0));
    PlaceAtForklift(P);
    // The player has to be placed within reach of the seat first, and seated before the click,
    // since the click acts on a cab control.
    Forklift().TryEnter(&P);
    AimAndClickSteeringWheel(P);
}
}  // namespace

void ATalmoPlayer::TickTrainingTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    // Rows reached by a jump, named by the script's step numbers.
    static constexpr int32 Row13 = 16, Row125 = 33, Row127 = 36;
    static const FRow Steps[] = {
        // 0
        {"the content audit; help and messages off, the workshop's picture; C", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             UWorld* World = P.GetWorld();
             int32 Pallets = 0, Bags = 0;
             ATalmoPallet* Chosen = nullptr;
             for (TActorIterator<ATalmoPallet> It(World); It; ++It)
             {
                 ++Pallets;
                 if (It->Bags) Bags += It->Bags->GetInstanceCount();
                 const FVector At = It->GetActorLocation();
                 // Among the pallets with negative X the one with the smallest Y is taken, so the
                 // choice does not depend on the order of iteration: of Y -300 and Y 200, -300
                 // wins.
                 if (At.X < 0 && (!Chosen || At.Y < Chosen->GetActorLocation().Y)) Chosen = *It;
             }
             int32 Tools = 0;
             ATalmoTool* Torch = nullptr;
             for (TActorIterator<ATalmoTool> It(World); It; ++It)
             {
                 ++Tools;
                 if (It->IsTorch) Torch = *It;
             }
             int32 Doors = 0;
             for (TActorIterator<ATalmoDoor> It(World); It; ++It) ++Doors;
             ATalmoForklift* Found = nullptr;
             for (TActorIterator<ATalmoForklift> It(World); It; ++It)
                 if (!It->IsA<ATalmoTruck>()) Found = *It;
             GForklift = Found;
             GTorch = Torch;
             GPallet = Chosen;
             AppendTrainingResult(Pallets == 20 && Bags == 100, "20 reusable pallets and exactly 100 cement bags");
             AppendTrainingResult(Tools == 5 && Torch, "five handheld tools including torch");
             AppendTrainingResult(Doors == 10, "all ten original cabin doors preserved");
             AppendTrainingResult(Found && Found->Parts.Num() == 15, "forklift independent mechanical parts loaded");
             AppendTrainingResult(P.HandOnlyRig, "both supplied rigged arms loaded");
             AppendTrainingResult(ScaledHalfHeight(P) == 90.0, "body height 180 cm");
             // The camera sits 80 cm above the capsule's centre, and the half height checked just
             // before is 90 cm, which together make the 170 cm of the message.
             AppendTrainingResult(FMath::Abs(P.Camera->GetComponentLocation().Z - P.GetActorLocation().Z - 80.0) <= 0.1,
                                  "PC eyes at 170 cm above capsule bottom");
             // The rows that follow use all three actors through unchecked references, so without
             // one of them the run ends here with its report.
             if (!Found || !Torch || !Chosen) return SaveTrainingReport();
             P.HelpShown = false;
             P.TimedMessageExpiry = 0.f;
             SetView(P, FRotator(-18, -90, 0));
             CaptureTrainingShot("01_oficina");
             Tap(P, EKeys::C);
         }},
        // 1
        {"crouched; C", 0.65f, nullptr,
         [](ATalmoPlayer& P) {
             AppendTrainingResult(P.bIsCrouched && ScaledHalfHeight(P) < 90.0, "C crouches with smaller collision capsule");
             AppendTrainingResult(P.Camera->GetRelativeLocation().Z < 112.0, "crouched eye height smoothly lowers");
             Tap(P, EKeys::C);
         }},
        // 2
        {"standing; at the torch bench, aim at the torch and press the left button", 0.65f, nullptr,
         [](ATalmoPlayer& P) {
             AppendTrainingResult(!P.bIsCrouched && ScaledHalfHeight(P) == 90.0, "C restores standing height");
             P.SetActorLocation(FVector(-1600, -3700, 92));
             AimAt(P, GTorch->GetActorLocation());
             // The button stays down until row 5: the torch is held for as long as it is pressed,
             // and the release is what drops it.
             Press(P, EKeys::LeftMouseButton);
         }},
        // 3
        {"the torch is held, unlit; Q", 0.8f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoTool& Torch = *GTorch.Get();
             AppendTrainingResult(P.HeldRight == &Torch && Torch.Held, "mouse reaches distant bench tool with extended arm and shoulder assist");
             AppendTrainingResult(!Torch.FlameOn, "grabbing torch does not ignite");
             AppendTrainingResult(P.RightArm->IsVisible(), "new right arm visible during grab");
             SetView(P, FRotator(0, -90, 0));
             Tap(P, EKeys::Q);
         }},
        // 4
        {"lit; its picture; Q", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoTool& Torch = *GTorch.Get();
             AppendTrainingResult(Torch.FlameOn && Torch.Flame && Torch.Flame->IsVisible(), "Q independently ignites held torch");
             CaptureTrainingShot("02_braco_macarico");
             CheckSkinPenetration(P, 1, "torch");
             Tap(P, EKeys::Q);
         }},
        // 5
        {"out; Q, and the left button let go", 0.25f, nullptr,
         [](ATalmoPlayer& P) {
             AppendTrainingResult(!GTorch->FlameOn, "Q extinguishes flame");
             Tap(P, EKeys::Q);
             Release(P, EKeys::LeftMouseButton);
         }},
        // 6
        {"dropped and simulating; Q on an empty hand; inspection pose on, F at the forklift", 0.6f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoTool& Torch = *GTorch.Get();
             AppendTrainingResult(!Torch.Held && !Torch.FlameOn && Torch.ItemMesh && Torch.ItemMesh->IsSimulatingPhysics(),
                                  "release extinguishes and restores tool physics");
             // Q is sent once more with the torch on the floor, to show that it acts on a held
             // tool and not on the last one used.
             Tap(P, EKeys::Q);
             AppendTrainingResult(!Torch.FlameOn, "empty hand cannot ignite dropped torch");
             // The inspection pose is switched on deliberately before entering, so that the next
             // row can show that taking the seat clears it.
             P.HandsShown = true;
             P.InspectClosure = 0.f;
             PlaceAtForklift(P);
             Tap(P, EKeys::F);
         }},
        // 7
        {"seated, engine off, hands at rest; W", 0.4f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift& F = Forklift();
             AppendTrainingResult(P.Driving == &F && F.Driver == &P, "F enters forklift operator seat");
             AppendTrainingResult(F.Ignition == ETalmoIgnition::Off, "forklift does not start on entry");
             AppendTrainingResult(FVector::DistSquared(F.GetDriverViewLocation(), P.Camera->GetComponentLocation()) < 1.0,
                                  "operator eye position matches cabin");
             AppendTrainingResult(!P.HandsOnWheel, "entering cabin leaves hands at rest");
             AppendTrainingResult(!P.HandsShown, "entering cabin clears inspection pose so wheel can close fingers");
             CaptureTrainingShot("07_postura_ao_entrar");
             Press(P, EKeys::W);
             // Where the forklift stands with W held and the engine off; the next row allows it
             // less than 1 cm of movement.
             GRecorded = ForkliftAt();
         }},
        // 8
        {"W with the engine off: no move; click the key", 0.6f, nullptr,
         [](ATalmoPlayer& P) {
             AppendTrainingResult(FVector::DistSquared(ForkliftAt(), GRecorded) < 1.0, "ignition OFF prevents driving");
             Release(P, EKeys::W);
             AimAt(P, PartAt("IgnitionKey"));
             Tap(P, EKeys::LeftMouseButton);
         }},
        // 9
        {"the reach begins before the key turns; its picture; running: W, the wheel, S", 2.f,
         [](ATalmoPlayer& P) {
             const float T = GState.TimeInStep;
             if (T < 0.15f)
             {
                 // The window at the start of the wait is 1.5 frames long, 25 ms at 60 frames a
                 // second. It catches the reach already begun while the ignition is still off,
                 // which a check at the end of the row would miss.
                 if (T < 1.5f * GDelta)
                     AppendTrainingResult(P.KeyReachTime >= 0.f && Forklift().Ignition == ETalmoIgnition::Off,
                                          "click reaches ignition before switching engine");
             }
             else if (T > 0.55f && T < 0.55f + 1.5f * GDelta)
             {
                 CaptureTrainingShot("08_mao_chave");
             }
         },
         [](ATalmoPlayer& P) {
             ATalmoForklift& F = Forklift();
             AppendTrainingResult(F.Ignition == ETalmoIgnition::Running, "ignition reaches RUNNING");
             // The axis function is called directly, so throttle, hands and brake can be checked
             // at once, without waiting a frame for a key.
             P.MoveForward(1.f);
             AppendTrainingResult(F.ThrottleInput == 1.f && P.HandsOnWheel && !F.BrakeHeld,
                                  "W automatically grips wheel and accepts throttle with brake released");
             AimAt(P, PartAt("SteeringWheel"));
             Tap(P, EKeys::LeftMouseButton);
             GRecorded = ForkliftAt();
             Press(P, EKeys::S);
         }},
        // 10
        {"both hands on the wheel, reversing; space", 0.65f, nullptr,
         [](ATalmoPlayer& P) {
             AppendTrainingResult(P.HandsOnWheel, "click wheel engages both hands");
             // The limit is a squared distance: 100 stands for 10 cm of travel.
             AppendTrainingResult(FVector::DistSquared(ForkliftAt(), GRecorded) > 100.0, "S drives in reverse with engine running");
             Release(P, EKeys::S);
             Press(P, EKeys::SpaceBar);
         }},
        // 11
        {"at rest; lined up with the pallet, which turns across; W into it", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift& F = Forklift();
             AppendTrainingResult(FMath::Abs(F.Speed) < 1.f, "space brake brings vehicle to rest");
             Release(P, EKeys::SpaceBar);
             const FVector Forward = ForkliftForward();
             // The forklift's origin rides at 91 cm in this script. With a pallet resting at 24
             // cm, the added 67 cm give that height, and the pose lies 210 cm behind the pallet
             // along the forklift's heading.
             const FVector LinedUp = PalletAt() - 210.0 * Forward + FVector(0, 0, 67);
             // The sweep is a trial of a pose and does not move the forklift. It has to come
             // before the pallet is turned below, as it tests the pockets the tines are lined up
             // with now.
             AppendTrainingResult(!F.SweepAgainstPallets(LinedUp, F.GetActorQuat(), F.ForkHeight, F.MastTilt, true),
                                  "lowered aligned tines enter pallet openings");
             AppendTrainingResult(Pallet().Collision->IsSimulatingPhysics() && Pallet().Structure.Num() > 19,
                                  "dynamic compound pallet has structural collision and open fork pockets");
             Pallet().AddActorWorldRotation(FRotator(0, 90, 0));
             // Leftover speed is cleared so that the approach starts from rest, 350 cm short of
             // the pallet, and is made by W alone.
             F.Speed = 0.f;
             F.SetActorLocation(PalletAt() - 350.0 * Forward + FVector(0, 0, 67));
             Press(P, EKeys::W);
         }},
        // 111
        {"driven in: the tines under the pallet, which stays down; space", 3.5f, nullptr,
         [](ATalmoPlayer& P) {
             Release(P, EKeys::W);
             Press(P, EKeys::SpaceBar);
             AppendTrainingResult(PalletAt().Z < 32.0, "pallet remains on floor when forklift pushes into it");
             // A squared distance, 200 cm. Starting 350 cm away, the forklift has to come at least
             // 150 cm closer, while the height check above shows that it did not ride the pallet
             // up.
             AppendTrainingResult(FVector::DistSquared2D(PalletAt(), ForkliftAt()) < 40000.0, "full driving approach inserts entire forks under pallet");
         }},
        // 112
        {"the engine's sound; T", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             Release(P, EKeys::SpaceBar);
             const UAudioComponent* Engine = Forklift().EngineAudio;
             AppendTrainingResult(Engine && Engine->Sound, "diesel sound assigned");
             // T stays down through the whole next wait, so the forks have 1.3 s to rise before
             // they are checked.
             Press(P, EKeys::T);
         }},
        // 12
        {"the left hand on the lift lever, the pallet up with the forks; S", 1.3f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift& F = Forklift();
             AppendTrainingResult(FVector::DistSquared(P.GetCabHandTransform(true).GetTranslation(), P.LeftHand->GetComponentLocation()) < 25.0,
                                  "left hand reaches moving lift lever");
             AppendTrainingResult(P.HandGripStates[0].State == EGripState::GRIP_LOCKED, "lever grip reaches locked state");
             CaptureTrainingShot("09_mao_alavanca");
             CheckSkinPenetration(P, 0, "lever");
             AppendTrainingResult(F.ForkHeight > 20.f, "T raises forks smoothly");
             AppendTrainingResult(IsCarried(), "aligned forks support pallet with five bags");
             // A pallet on the floor rests at about 24 cm, so 44 cm means it has risen by the 20
             // cm asked of the forks.
             AppendTrainingResult(PalletAt().Z > 44.0, "pallet and load rise together");
             Release(P, EKeys::T);
             // The grip of the pallet on the forks is noted in the tine's frame before reversing,
             // and the next row compares it in the same frame.
             GRecorded = PalletInTineFrame();
             Press(P, EKeys::S);
         }},
        // 120
        {"carried in reverse without slipping; Y, or T for the deck", 1.7f, nullptr,
         [](ATalmoPlayer& P) {
             Release(P, EKeys::S);
             AppendTrainingResult(IsCarried(), "pallet retained during loaded reverse travel");
             AppendTrainingResult(FVector::DistSquared(PalletInTineFrame(), GRecorded) < 9.0, "pallet stays within 3 cm of its fork support during travel");
             Forklift().Speed = 0.f;
             if (HasSwitch("TalmoDeckTest"))
             {
                 // T goes on being held across the jump, as the deck row waits for the forks to
                 // rise further.
                 Press(P, EKeys::T);
                 return GState.GoTo(Row125);
             }
             Press(P, EKeys::Y);
             // The target is the row right after this one. Naming it keeps the two ways on from
             // here side by side.
             GState.GoTo(Row13);
         }},
        // 13
        {"tilted; U", 0.4f, nullptr,
         [](ATalmoPlayer& P) {
             AppendTrainingResult(Forklift().MastTilt > 2.f, "Y tilts mast and load");
             Release(P, EKeys::Y);
             Press(P, EKeys::U);
         }},
        // 14
        {"back toward neutral; G", 0.4f, nullptr,
         [](ATalmoPlayer& P) {
             AppendTrainingResult(Forklift().MastTilt < 2.f, "U returns mast tilt toward neutral");
             Release(P, EKeys::U);
             // The rest of the tilt is taken out directly, so that the forks come down level
             // whatever U left over.
             Forklift().MastTilt = 0.f;
             Press(P, EKeys::G);
         }},
        // 15
        {"set down; the cab's picture; S", 1.6f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift& F = Forklift();
             AppendTrainingResult(F.ForkHeight < 0.2f && !F.Load && !Pallet().Carried, "G lowers and deposits pallet stably");
             Release(P, EKeys::G);
             CaptureTrainingShot("03_cabine_empilhadeira");
             GRecorded = PalletAt();
             Press(P, EKeys::S);
         }},
        // 150
        {"the pallet stays as the forks back out; F", 1.6f, nullptr,
         [](ATalmoPlayer& P) {
             Release(P, EKeys::S);
             AppendTrainingResult(FVector::DistSquared2D(PalletAt(), GRecorded) < 25.0, "deposited pallet stays in place while forks reverse out");
             // Squared again: 57600 is 240 cm, enough for the forks to be out of the pockets
             // before the player leaves the seat.
             AppendTrainingResult(FVector::DistSquared2D(PalletAt(), ForkliftAt()) > 57600.0, "forklift reverses clear of deposited pallet");
             Forklift().Speed = 0.f;
             Tap(P, EKeys::F);
         }},
        // 16
        {"out and walking; the forklift stands free", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift& F = Forklift();
             AppendTrainingResult(!P.Driving && P.GetCharacterMovement()->IsMovingOnGround(), "F exits and restores walking collision");
             AppendTrainingResult(F.OverlapCandidatePose(F.GetActorLocation(), F.GetActorQuat()), "vehicle rests above floor without penetration");
             GRecorded = P.GetActorLocation();
         }},
        // 161
        {"walk away from the forklift; then a view of it", 1.2f,
         [](ATalmoPlayer& P) {
             // The direction runs from the forklift through the spot where the player got out.
             // Both stay fixed during the wait, so the player walks a straight line.
             FVector Away = GRecorded - ForkliftAt();
             Away.Z = 0;
             // If the player stands right at the forklift's centre there is no direction to take,
             // and a zero input replaces a division by nearly nothing.
             Away = Away.SizeSquared() < 1e-8 ? FVector::ZeroVector : Away.GetSafeNormal();
             P.AddMovementInput(Away, 1.f);
         },
         [](ATalmoPlayer& P) {
             AppendTrainingResult(FVector::DistSquared2D(P.GetActorLocation(), GRecorded) > 14400.0, "player can walk away after forklift exit");
             P.GetCharacterMovement()->StopMovementImmediately();
             P.SetActorLocation(ForkliftAt() + FVector(380, -350, 100));
             PointViewAt(P, ForkliftAt());
             P.TimedMessageExpiry = 0.f;
         },
         [](ATalmoPlayer&) { return GState.TimeInStep >= 1.2f; }},
        // 17
        {"the forklift in the hall's picture", 1.f, nullptr, [](ATalmoPlayer&) { CaptureTrainingShot("04_empilhadeira_galpao"); }},
        // 18
        {"seated again, hands on the wheel, steering right", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             PlaceAtForklift(P);
             Forklift().TryEnter(&P);
             AimAndClickSteeringWheel(P);
             // The steering input is set directly and holds through the next wait, which gives the
             // hands 1.5 s on a turning wheel.
             Forklift().SteeringInput = 1.f;
         }},
        // 19
        {"steering right: hands valid, the wheel on its column, palms on the rim; steering left", 1.5f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift& F = Forklift();
             AppendTrainingResult(QuatFinite(P.LeftHand), "hand orientation remains valid while steering");
             AppendTrainingResult(QuatFinite(P.RightHand), "hand orientation remains valid while steering");
             const UStaticMeshComponent* Wheel = F.FindPart(FName("SteeringWheel"));
             // The column as a unit vector in the forklift's frame, leaning about 17 degrees from
             // the vertical. A turn about the column leaves it where it is, so if the wheel's
             // rotation moves it, the wheel is turning about some other axis.
             const FVector Column(0.29552021622657776f, 0.f, 0.9553365111351013f);
             AppendTrainingResult(Wheel && FVector::Dist(Wheel->GetRelativeRotation().RotateVector(Column), Column) < 0.001,
                                  "steering rotates about fixed column without wobble");
             AppendTrainingResult(P.LeftArm->IsVisible() && P.RightArm->IsVisible(), "both full arms remain visible while driving");
             AppendTrainingResult(PalmsOnRim(P), "both palms follow wheel contact anchors while steering right");
             SetView(P, FRotator(-42, F.GetActorRotation().Yaw, 0));
             CaptureTrainingShot("05_maos_volante_direita");
             CheckSkinPenetration(P, 0, "wheel right");
             CheckSkinPenetration(P, 1, "wheel right");
             // The number of finger searches is noted before the steering is reversed. The next
             // row wants the same number, so one more search while the wheel turns fails the
             // check.
             GSolves[0] = P.HandGripStates[0].FitRuns;
             GSolves[1] = P.HandGripStates[1].FitRuns;
             F.SteeringInput = -1.f;
         }},
        // 20
        {"steering left: the locked grips replay, palms on the rim", 1.5f, nullptr,
         [](ATalmoPlayer& P) {
             for (int32 Hand = 0; Hand < 2; ++Hand)
                 AppendTrainingResult(P.HandGripStates[Hand].State == EGripState::GRIP_LOCKED && P.HandGripStates[Hand].FitRuns == GSolves[Hand],
                                      "wheel rotation does not resolve finger pose again");
             AppendTrainingResult(PalmsOnRim(P), "both palms remain on rim while steering left");
             CaptureTrainingShot("06_maos_volante_esquerda");
             CheckSkinPenetration(P, 0, "wheel left");
             CheckSkinPenetration(P, 1, "wheel left");
         }},
        // 201
        {"out of the seat; every truck's body takes a 150 cm/s impact", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift& F = Forklift();
             // Steering and speed go back to zero before the player leaves, so that the forklift
             // does not roll or steer on without a driver.
             F.SteeringInput = 0.f;
             F.Speed = 0.f;
             F.TryExit();
             for (TActorIterator<ATalmoContactBody> It(P.GetWorld()); It; ++It)
                 if (It->Suspension) It->AddImpact(FVector(150, 0, 0), It->GetActorLocation());
         }},
        // 21
        {"three trucks bounce; the forklift drives at the workbench", 0.12f, nullptr,
         [](ATalmoPlayer& P) {
             // Checked just 0.12 s after the impacts, while the bodies are still displaced; after
             // a longer wait they could have settled again.
             AppendTrainingResult(CountSuspensionMoved(P.GetWorld()) == 3, "three trucks react with bounded suspension movement");
             const ATalmoContactBody* Bench = FirstWorkbench(P.GetWorld());
             if (!Bench) return;
             GRecorded = Bench->GetActorLocation();
             // The start is 350 cm from the bench on its -Y side. A yaw of 90 degrees faces +Y,
             // straight at it.
             SeatOnForkliftAt(P, FVector(GRecorded.X, GRecorded.Y - 350, 91), 90);
             Forklift().ThrottleInput = 1.f;
             Forklift().BrakeHeld = false;
             Press(P, EKeys::W);
         }},
        // 22
        {"the workbench was hit and slid; brake", 2.5f, nullptr,
         [](ATalmoPlayer& P) {
             const ATalmoContactBody* Bench = LastWorkbench(P.GetWorld());
             // The bench got no impact by hand, so one counted contact is enough, but it must also
             // have slid more than 2 cm, the root of 4.
             AppendTrainingResult(Bench && Bench->ImpactCount > 0 && FVector::DistSquared2D(Bench->GetActorLocation(), GRecorded) > 4.0,
                                  "driving collision actually pushes workbench");
             Release(P, EKeys::W);
             Forklift().ThrottleInput = 0.f;
             Forklift().BrakeHeld = true;
         }},
        // 23
        {"out; the forklift drives at a truck from the hall's east lane", 0.7f, nullptr,
         [](ATalmoPlayer& P) {
             Forklift().Speed = 0.f;
             Forklift().TryExit();
             // A yaw of -90 degrees faces -Y, down the lane toward the truck.
             SeatOnForkliftAt(P, FVector(1800, 950, 91), -90);
             Forklift().BrakeHeld = false;
             Press(P, EKeys::W);
         }},
        // 24
        {"the truck's suspension took the hit; out, on foot at the walk lane", 2.6f, nullptr,
         [](ATalmoPlayer& P) {
             const ATalmoContactBody* Truck = LastEastTruckBody(P.GetWorld());
             // More than one is asked for, because row 201 already gave this body an impact by
             // hand; a count of one would not show that the forklift reached it.
             AppendTrainingResult(Truck && Truck->ImpactCount > 1, "actual driving collision reaches truck suspension response");
             Release(P, EKeys::W);
             Forklift().Speed = 0.f;
             Forklift().TryExit();
             P.SetActorLocation(FVector(-1400, -3450, 95));
             SetView(P, FRotator(0, 0, 0));
             // Counting starts anew here, so that the walk in the last rows is what the footstep
             // check measures.
             P.FootstepCount = 0;
         }},
        // 25
        {"W", 0.2f, nullptr, [](ATalmoPlayer& P) { Press(P, EKeys::W); }},
        // 26
        {"footsteps while walking; the report", 1.5f, nullptr,
         [](ATalmoPlayer& P) {
             Release(P, EKeys::W);
             AppendTrainingResult(P.FootstepCount >= 2, "walking emits distance-driven concrete footstep sounds");
             SaveTrainingReport();
         }},

        // The deck delivery, from the loaded reverse on.
        // 125
        {"the forks rise past the deck's height; to the deck, G", 1e9f, nullptr,
         [](ATalmoPlayer& P) {
             Release(P, EKeys::T);
             // The forks are up by now, as the row's condition demands, so the deck can appear or
             // be approached beneath the load without meeting it.
             if (RealTruck())
             {
                 // When there is no flatbed, MoveToFlatbed has already written the report, so the
                 // row has nothing more to do.
                 if (!MoveToFlatbed(P)) return;
             }
             else
             {
                 SpawnDeck(P);
             }
             Press(P, EKeys::G);
         },
         [](ATalmoPlayer&) { return Forklift().ForkHeight > (RealTruck() ? 185.f : 100.f); }},
        // 126
        {"the pallet comes free on the deck with the forks still high", 5.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift& F = Forklift();
             // Forks still above 20 cm show that the deck took the load, not the floor.
             AppendTrainingResult(!F.Load && !Pallet().Carried && F.ForkHeight > 20.f, "pallet releases on elevated deck before forks reach ground");
             GRecorded = PalletAt();
             if (RealTruck())
             {
                 // Noted at the moment of release, so the next row can show the forks sinking
                 // further while the pallet stays.
                 GForkHeight = F.ForkHeight;
                 return;   // G stays held
             }
             Release(P, EKeys::G);
             Press(P, EKeys::S);
             // The spawned deck skips the row about forks lowering inside the pockets, which is
             // for the truck's flatbed.
             GState.GoTo(Row127);
         },
         [](ATalmoPlayer&) { return !Forklift().Load; }},
        // 129
        {"the forks go on down inside the pockets; S", 0.13f, nullptr,
         [](ATalmoPlayer& P) {
             Release(P, EKeys::G);
             AppendTrainingResult(Forklift().ForkHeight < GForkHeight - 1.f, "forks lower independently inside deposited pallet pockets");
             // The pallet's origin sits 24 cm above what carries it, so on the 144 cm bed it is
             // expected at 168 cm, give or take 6.
             AppendTrainingResult(FMath::Abs(PalletAt().Z - 168.0) < 6.0, "pallet stays supported while tines lower further");
             Press(P, EKeys::S);
         }},
        // 127
        {"backed out: the pallet rests on the deck; the view of the delivery", 1e9f, nullptr,
         [](ATalmoPlayer& P) {
             Release(P, EKeys::S);
             const bool bTruck = RealTruck();
             // The same 24 cm give both targets: 144 + 24 = 168 on a truck and 65 + 24 = 89 on the
             // spawned box.
             AppendTrainingResult(FMath::Abs(PalletAt().Z - (bTruck ? 168.0 : 89.0)) < 6.0, "pallet settles on selected real or test flatbed");
             AppendTrainingResult(FVector::DistSquared2D(PalletAt(), GRecorded) < 36.0, "pallet stays on elevated deck during fork withdrawal");
             const double Clear = bTruck ? 350.0 : 240.0;
             // The clearance is squared for the comparison. A truck's bed asks for 350 cm and the
             // box for 240, in line with the longer time spent reversing.
             AppendTrainingResult(FVector::DistSquared2D(PalletAt(), ForkliftAt()) > Clear * Clear, "forklift reverses clear after elevated delivery");
             // With the spawned deck the run ends here; the view and the picture below belong to
             // the truck's flatbed.
             if (!bTruck) return SaveTrainingReport();
             Forklift().Speed = 0.f;
             Forklift().TryExit();
             if (Twin())
             {
                 P.SetActorLocation(FVector(-2900, -3000, 600));
                 PointViewAt(P, FVector(-4370, -2050, 144));
             }
             else
             {
                 P.SetActorLocation(FVector(2360, -1350, 240));
                 PointViewAt(P, FVector(1800, -550, 150));
             }
         },
         // A truck's flatbed is backed out of for longer than the spawned deck.
         [](ATalmoPlayer&) { return GState.TimeInStep > (RealTruck() ? 2.7f : 1.8f); }},
        // 128
        {"the delivery's picture; the report", 1.3f,
         [](ATalmoPlayer&) {
             const float T = GState.TimeInStep;
             // The picture waits 0.7 s after the player is moved to the viewpoint, then takes the
             // same 1.5 frame window as the key's picture.
             if (T > 0.7f && T < 0.7f + 1.5f * GDelta)
                 CaptureTrainingShot(Twin() ? "TwinFlatbeds/Dois_tablados" : "VisualUpgrade/Entrega_no_caminhao_real");
         },
         [](ATalmoPlayer&) { SaveTrainingReport(); }},
    };
    // Row 127 is followed by one last row, so the table must have 36 + 2 = 38 rows. The count is
    // what is compared, so rows that change places need the three indexes looked at by hand.
    static_assert(std::size(Steps) == Row127 + 2, "the rows the script jumps to are where their numbers say");
    if (!GState.Run("TalmoTrainingTest", DeltaSeconds)) return;
    GDelta = DeltaSeconds;
    // Tested ahead of the controller and the actors, so a run that is stuck waiting still ends
    // with a failed check and a report.
    if (GState.TotalTime > TimeoutSeconds)
    {
        AppendTrainingResult(false, "test timeout");
        return SaveTrainingReport();
    }
    // The script works through the player's controller; without one it waits (and times out).
    if (!ControllerOf(*this)) return;
    // The actors chosen in the audit are the level's own: gone mid-run, the run reports what it has.
    if (GState.Step > 0 && (!GForklift.Get() || !GTorch.Get() || !GPallet.Get()))
    {
        AppendTrainingResult(false, "workshop actors present for the whole run");
        return SaveTrainingReport();
    }
    RunSteps(GState, Steps, *this);
}

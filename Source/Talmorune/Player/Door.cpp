// ATalmoDoor: construction, the constant-speed swing of the leaf, and the door's side of a click.
#include "Talmorune/Player/Door.h"

#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"

#include <cstring>

// Swings a door leaf between its closed rotation and that rotation plus OpenAngle of yaw. Toggle
// only flips IsOpen; Tick then turns the leaf towards the matching target, so a toggle in
// mid-swing reverses it from its present angle. A click also hands the player a point for the arm
// to reach.
IMPLEMENT_CLASS(ATalmoDoor)

ATalmoDoor::ATalmoDoor()
{
    PrimaryActorTick.bCanEverTick = true;

    DoorMesh = CreateDefaultSubobject<UStaticMeshComponent>(FName("DoorMesh"));
    SetRootComponent(DoorMesh);
    DoorMesh->SetMobility(EComponentMobility::Movable);
    DoorMesh->SetCollisionProfileName(FName("BlockAll"));
}

void ATalmoDoor::BeginPlay()
{
    Super::BeginPlay();
    // The rotation the door has at this moment becomes its closed pose, so it has to be placed
    // closed beforehand.
    ClosedRotation = GetRootComponent()->GetRelativeRotation();
}

void ATalmoDoor::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
    USceneComponent* Root = GetRootComponent();
    if (!Root) return;

    FRotator Target = ClosedRotation;
    if (IsOpen) Target.Yaw += OpenAngle;

    // Each axis turns the short way at a constant rate and lands exactly on the target, never past it.
    const double MaxStep = FMath::Max(DeltaSeconds, 0.f) * SwingDegreesPerSecond;
    const auto StepAxis = [MaxStep](double Current, double Goal) {
        // Normalizing the difference handles the wrap at 180: from 170 to -170 it is 20, not -340,
        // and a step of 3 leads to 173.
        const double Diff = FRotator::NormalizeAxis(Goal - Current);
        if (FMath::Abs(Diff) <= MaxStep) return FRotator::NormalizeAxis(Goal);
        return FRotator::NormalizeAxis(Current + (Diff > 0 ? MaxStep : -MaxStep));
    };
    if (MaxStep <= 0.0) return;
    const FRotator Current = Root->GetRelativeRotation();
    const FRestStep Step{Current, Target, MaxStep};
    if (bAtRest && std::memcmp(&Step, &Rest, sizeof(Step)) == 0) return;  // the same step again leaves it there
    const FRotator Next(StepAxis(Current.Pitch, Target.Pitch), StepAxis(Current.Yaw, Target.Yaw), StepAxis(Current.Roll, Target.Roll));
    bAtRest = !(Next != Current);
    Rest = Step;
    if (!bAtRest) Root->SetRelativeRotation(Next, false);
}

void ATalmoDoor::Toggle()
{
    IsOpen = !IsOpen;
}

// Undoes translation, rotation and scale in that order, so the stored point moves with the leaf.
// An offset of 50 at scale 2 becomes 25; an axis with almost no scale gives 0 instead of a
// division by zero.
FVector ATalmoDoor::ToRootFrame(const FVector& WorldPoint) const
{
    const USceneComponent* Root = GetRootComponent();
    if (!Root) return WorldPoint;
    const FTransform& T = Root->GetComponentTransform();
    const FVector Local = T.GetRotation().UnrotateVector(WorldPoint - T.GetLocation());
    const FVector Scale = T.GetScale3D();
    const auto Divide = [](double V, double S) { return FMath::Abs(S) <= 1e-8 ? 0.0 : V / S; };
    return FVector(Divide(Local.X, Scale.X), Divide(Local.Y, Scale.Y), Divide(Local.Z, Scale.Z));
}

void ATalmoDoor::ToggleByClick(ATalmoPlayer& Player, const FVector& ImpactPoint)
{
    Player.ReachingLeft = false;
    Player.ReachingRight = false;
    Player.DoorReachTarget = this;
    Player.DoorReachPoint = ToRootFrame(ImpactPoint);
    Player.ArmRaiseUntil = static_cast<float>(GetWorld()->GetTimeSeconds() + ClickReachSeconds);
    // Must come before the message, which reads the new IsOpen.
    Toggle();
    Player.ShowTimedMessage(IsOpen ? "Porta aberta. Clique para fechar; F: entrar." : "Porta fechada. Clique para abrir.");
}

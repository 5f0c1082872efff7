// The reach stacker's twistlocks: lock geometry, the alignment test, locking a container and releasing it onto
// a four-corner support.
#include "Talmorune/Machines/Reach.h"

#include "Talmorune/Machines/Container.h"
#include "Talmorune/Player/Player.h"

#include "Engine/World/World.h"

#include <cmath>
#include <cstring>

namespace
{
// The twistlock key drives everything here: OnTwistlockKey checks driver, engine and speed, then
// releases the held container or looks for one to lock. FindFreeContainer runs IsDockAligned on
// the candidates, which compares the lock points and container corners that GetDockCorners pairs
// by index. The link between machine and load is held twice, as Cargo on the machine and Carrier
// on the container, so AttachContainer and ReleaseContainer change both together.
constexpr float SpeedLimit = 3.f;          // cm/s; faster than this the locks do not work
constexpr float CornerTolerance = 12.f;    // cm, largest horizontal corner distance when aligned
constexpr float HeightTolerance = 13.f;    // cm, |pins above the container top| must stay below this
constexpr float YawTolerance = 3.f;        // degrees
constexpr double ReleaseGap = 0.4;         // cm the released container's bottom rests above its support

// In corner order: (-x, -y), (-x, +y), (+x, -y), (+x, +y).
const FVector LockOffsets[4] = {{-ATalmoContainer::CornerX, -ATalmoContainer::CornerY, 0},
                                {-ATalmoContainer::CornerX, ATalmoContainer::CornerY, 0},
                                {ATalmoContainer::CornerX, -ATalmoContainer::CornerY, 0},
                                {ATalmoContainer::CornerX, ATalmoContainer::CornerY, 0}};

// Folds an angle into (-180, 180]. fmod keeps the sign of its input, so negatives are lifted by a
// full turn first: 350 becomes -10, and -190 becomes 170.
double WrapDegrees(double D)
{
    D = std::fmod(D, 360.0);
    if (D < 0) D += 360.0;
    if (D > 180.0) D -= 360.0;
    return D;
}

double HorizontalDistance(const FVector& A, const FVector& B) { return std::hypot(A.X - B.X, A.Y - B.Y); }
}  // namespace

// Fills both arrays with four world points, index i of one belonging to index i of the other.
// Without a container the corners are laid round the spreader's own location and yaw. The last
// answer is kept with the inputs that produced it and is reused while they stay the same.
void ATalmoReach::GetDockCorners(ATalmoContainer* Container, TArray<FVector>& LockPoints, TArray<FVector>& Corners) const
{
    LockPoints.Reset();
    Corners.Reset();
    const FTransform S = ComputeSpreaderTransform(GetActorTransform(), BoomAngle, BoomLength, SpreaderYaw);
    FCornersAsked Asked;
    Asked.Spreader = S;
    Asked.Container = Container;
    if (Container) Asked.ContainerRoot = Container->GetActorTransform();
    // The key is compared byte by byte, so a change in the spreader pose, the container or its
    // transform misses. A mismatch between equal values costs no more than a recalculation.
    if (bCornersAnswered && std::memcmp(&Asked, &CornersAsked, sizeof(Asked)) == 0)
    {
        for (const FVector& P : LockAnswer) LockPoints.Add(P);
        for (const FVector& P : CornerAnswer) Corners.Add(P);
        return;
    }
    const double SpreaderYawWorld = S.GetRotation().Rotator().Yaw;
    for (const FVector& Offset : LockOffsets) LockPoints.Add(S.TransformPosition(Offset));

    FVector Centre = S.GetLocation();
    double Yaw = SpreaderYawWorld;
    if (Container)
    {
        // The container's yaw relative to the spreader folded into [-90, 90]: a container turned half round
        // pairs each pin with the corner under it.
        double R = WrapDegrees(Container->GetActorRotation().Yaw - SpreaderYawWorld);
        // A container at yaw 170 under a spreader at 0 gives R = 170, folded to -10, so the
        // corners are laid out at -10 and each pin meets the nearer corner. Exactly 90 or -90 is
        // left as it is.
        if (R > 90.0) R -= 180.0;
        else if (R < -90.0) R += 180.0;
        Yaw = SpreaderYawWorld + R;
        const FVector Root = Container->GetActorLocation();
        // The pins meet the top face, so the centre is raised from the root by half the height.
        // The raise is along world Z and Turn holds yaw alone, so a container's tilt does not
        // enter the corners.
        Centre = FVector(Root.X, Root.Y, Root.Z + ATalmoContainer::HalfHeight);
    }
    const FQuat Turn = FRotator(0, Yaw, 0).Quaternion();
    for (const FVector& Offset : LockOffsets) Corners.Add(Centre + Turn.RotateVector(Offset));
    // Key and answer must be stored together; a new input to the geometry above also has to join
    // FCornersAsked, or a stale answer would be returned.
    CornersAsked = Asked;
    bCornersAnswered = true;
    for (int32 k = 0; k < 4; ++k)
    {
        LockAnswer[k] = LockPoints[k];
        CornerAnswer[k] = Corners[k];
    }
}

// Tests position, height and yaw. OutError receives the worst corner distance even when the test
// then fails, but stays untouched when a pointer is null or the container is already carried.
bool IsDockAligned(const ATalmoReach* Reach, const ATalmoContainer* Container, float* OutError)
{
    if (!Reach || !Container || Container->Carrier) return false;
    // Kept between calls: the guide runs this every frame.
    thread_local TArray<FVector> LockPoints, Corners;
    // The cast is needed for the parameter type; GetDockCorners reads the container and keeps its
    // pointer as part of the cache key.
    Reach->GetDockCorners(const_cast<ATalmoContainer*>(Container), LockPoints, Corners);

    double Error = 0;
    // The worst corner decides: distances of 4, 7, 11 and 9 cm give 11, which passes the 12 cm
    // limit.
    for (int32 i = 0; i < 4; ++i) Error = FMath::Max(Error, HorizontalDistance(LockPoints[i], Corners[i]));
    if (OutError) *OutError = static_cast<float>(Error);
    const double Dz = LockPoints[0].Z - Corners[0].Z;

    const FTransform S = Reach->ComputeSpreaderTransform(Reach->GetActorTransform(), Reach->BoomAngle, Reach->BoomLength, Reach->SpreaderYaw);
    const double U = std::fabs(WrapDegrees(Container->GetActorRotation().Yaw - S.GetRotation().Rotator().Yaw));
    // Either end of the container may face forward, so a difference of 178 degrees counts as 2 and
    // passes, while 90 stays 90 and fails.
    const double YawError = FMath::Min(U, 180.0 - U);
    return Error <= CornerTolerance && std::fabs(Dz) < HeightTolerance && YawError < YawTolerance;
}

// Scans the world's containers and returns the aligned one with the smallest corner error, or
// null. On a tie the first one met stays.
ATalmoContainer* ATalmoReach::FindFreeContainer(float* OutError)
{
    ATalmoContainer* Best = nullptr;
    // Close to the largest float, so the first aligned container replaces it. It is also what
    // OutError receives when none is found.
    float BestError = 3.4e38f;
    for (TActorIterator<ATalmoContainer> It(GetWorld()); It; ++It)
    {
        ATalmoContainer* C = *It;
        if (C->Carrier || C->IsCovered()) continue;
        float Error = 0.f;
        if (IsDockAligned(this, C, &Error) && Error < BestError)
        {
            BestError = Error;
            Best = C;
        }
    }
    if (OutError) *OutError = BestError;
    return Best;
}

// Locks the container in its present pose. All refusals come before the first change, so false
// leaves both sides as they were. Alignment is not tested here; the caller must have done it.
bool AttachContainer(ATalmoReach* Reach, ATalmoContainer* Container)
{
    if (!Reach || !Container || Reach->Cargo || Container->Carrier || Container->IsCovered()) return false;
    // The container may still be attached to the deck or stack that ReleaseContainer put it on,
    // and would otherwise keep following it.
    Container->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
    Container->Support = nullptr;
    Reach->Cargo = Container;
    Container->Carrier = Reach;
    const FTransform S = Reach->ComputeSpreaderTransform(Reach->GetActorTransform(), Reach->BoomAngle, Reach->BoomLength, Reach->SpreaderYaw);
    // The offset is taken from the pose at locking, so the few centimetres of misalignment the
    // test allows are kept instead of snapped away.
    Reach->CargoOffset = Container->GetRootComponent()->GetComponentTransform().GetRelativeTransform(S);
    Container->AttachToComponent(Reach->Spreader, FAttachmentTransformRules::KeepWorldTransform);
    return true;
}

// Returns false with the load still locked when there is no cargo or no support under all four
// corners.
bool ATalmoReach::ReleaseContainer()
{
    if (!Cargo) return false;
    float Top = 0.f;
    AActor* Support = nullptr;
    if (!Cargo->FindFourCornerSupport(this, Top, Support))
    {
        if (Driver) Driver->ShowTimedMessage("Apoie os quatro cantos da carga antes de destravar.");
        return false;
    }
    ATalmoContainer* Load = Cargo;
    Load->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
    Load->Carrier = nullptr;
    Load->Support = Support;
    const FVector Here = Load->GetRootComponent()->GetComponentLocation();
    // X and Y stay as they are and the height is set from the support. This has to precede the
    // attachment below, which keeps whatever world pose the container has at that moment.
    Load->SetActorLocation(FVector(Here.X, Here.Y, Top + ATalmoContainer::HalfHeight + ReleaseGap), false);
    // Decks, flatbeds and the stack below carry the container with them; the ground does not.
    if (Support && (Support->IsA<ATalmoContainer>() || Support->ActorHasTag(FName("TalmoContainerDeck")) ||
                    Support->ActorHasTag(FName("TalmoFlatbedSupport"))))
        Load->AttachToComponent(Support->GetRootComponent(), FAttachmentTransformRules::KeepWorldTransform);
    Cargo = nullptr;
    Supported = false;
    if (Driver) Driver->ShowTimedMessage("Contêiner apoiado e destravado. Pode afastar a máquina.");
    return true;
}

// One key both locks and releases, depending on Cargo. The first condition that fails shows its
// message and ends the call.
void ATalmoReach::OnTwistlockKey()
{
    if (!Driver) return;
    if (Ignition != ETalmoIgnition::Running)
    {
        Driver->ShowTimedMessage("Ligue o motor com E para acionar as travas.");
        return;
    }
    // The absolute value makes reversing count as well; exactly 3 cm/s is still accepted.
    if (FMath::Abs(Speed) > SpeedLimit)
    {
        Driver->ShowTimedMessage("Pare a máquina para operar as travas.");
        return;
    }
    if (Cargo)
    {
        // The result can be dropped because ReleaseContainer shows the driver a message for either
        // outcome.
        ReleaseContainer();
        return;
    }
    if (ATalmoContainer* Container = FindFreeContainer(nullptr))
    {
        AttachContainer(this, Container);
        Driver->ShowTimedMessage("Quatro travas fechadas. T eleva a carga.");
        return;
    }
    Driver->ShowTimedMessage("Alinhe o spreader sobre os quatro cantos superiores do contêiner livre.");
}

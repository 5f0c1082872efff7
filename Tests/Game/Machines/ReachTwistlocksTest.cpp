// The reach stacker's twistlocks: the alignment limits, the key road's refusals, the choice among aligned
// containers, the covered stack, release onto a flatbed, the ground or over an edge, and the initial cargo.
#include "Tests/Game/Machines/ReachTestWorld.h"

namespace
{
// Exercises the key that locks and frees a container under a reach stacker's spreader, from
// measuring the corner error to setting the load down. The tests place containers relative to the
// spreader's pins, start play with Begin and, where the key needs a driver, call Drive before
// OnTwistlockKey. That one key locks while Cargo is null and releases while it is set, so the
// order of presses matters. Cargo on the machine and Carrier on the container are two ends of one
// link, and a release records in Support what the load came down on.
class ReachTwistlocksTest : public ReachTestWorld
{
protected:
    // A static slab whose top lies Gap cm under the held container's bottom, Length long along y from YMin.
    AActor* Bed(const ATalmoContainer* Over, double Gap, double YMin = -700, double YMax = 700, const char* Tag = nullptr)
    {
        // The container's origin is its centre, so its bottom lies HalfHeight lower. The slab is
        // 40 cm thick and centred 20 cm under Top, which leaves its upper face exactly Gap below
        // the load.
        const double Top = Over->GetActorLocation().Z - ATalmoContainer::HalfHeight - Gap;
        AActor* A = Box(FVector(Over->GetActorLocation().X, (YMin + YMax) / 2, Top - 20), FVector(150, (YMax - YMin) / 2, 20));
        if (Tag) A->Tags.Add(FName(Tag));
        return A;
    }
};
}  // namespace

TEST_F(ReachTwistlocksTest, AlignmentLimits)
{
    struct FCase
    {
        const char* What;
        double Below, Yaw;
        FVector Offset;
        bool bAligned;
    };
    // Height passes at 12.9 cm and fails just past 13; a sideways shift passes at 12 and fails at
    // 12.1. Half a turn passes because the corners land on each other's places. One degree moves a
    // far corner about 596 x tan 1 = 10.4 cm, still within reach.
    const FCase Cases[] = {
        {"pins 12.9 cm above the top", 12.9, 0, FVector::ZeroVector, true},
        {"pins 13 cm above the top (a hair over, past double rounding)", 13.000001, 0, FVector::ZeroVector, false},
        {"pins 12.9 cm into the top", -12.9, 0, FVector::ZeroVector, true},
        {"shifted 12 cm across", 0, 0, FVector(12, 0, 0), true},
        {"shifted 12.1 cm along", 0, 0, FVector(0, 12.1, 0), false},
        {"turned half round", 0, 180, FVector::ZeroVector, true},
        {"turned 1 degree", 0, 1, FVector::ZeroVector, true},
        {"turned 2 degrees: far corners 21 cm off", 0, 2, FVector::ZeroVector, false},
    };
    Begin();
    for (const FCase& C : Cases)
    {
        ATalmoContainer* Box = ContainerUnderSpreader(C.Below, C.Yaw, C.Offset);
        // Reset for each row, so a failure prints -1 instead of the previous row's error if the
        // call returns without writing.
        float Error = -1.f;
        EXPECT_EQ(IsDockAligned(Reach, Box, &Error), C.bAligned) << C.What << ", corner error " << Error;
        Box->Destroy();
    }
    // Turned by 2 degrees, a corner 596 cm out moves about 596 x tan 2 = 20.8 cm.
    ATalmoContainer* Turned = ContainerUnderSpreader(0, 2);
    float Error = 0.f;
    IsDockAligned(Reach, Turned, &Error);
    EXPECT_NEAR(Error, 20.8f, 0.5f);
    // This container is misaligned anyway, so Error tells the two refusals apart: misalignment
    // writes about 20.8, while a carrier leaves the -1 alone.
    Turned->Carrier = Reach;
    Error = -1.f;
    EXPECT_FALSE(IsDockAligned(Reach, Turned, &Error)) << "a held container is never aligned";
    EXPECT_EQ(Error, -1.f) << "and its error is not written";
}

TEST_F(ReachTwistlocksTest, KeyRefusesWithoutEngineWhileMovingOrWithoutAlignment)
{
    ATalmoContainer* Box = ContainerUnderSpreader(40);  // 40 cm below the pins: not aligned
    Begin();
    // Kept for comparison, so the check holds whatever text Begin leaves on the player.
    const FString Before = Player->TimedMessage;
    Reach->OnTwistlockKey();
    EXPECT_EQ(Player->TimedMessage, Before) << "nobody in the cab";
    Drive(false);
    Reach->OnTwistlockKey();
    EXPECT_EQ(Player->TimedMessage, "Ligue o motor com E para acionar as travas.");
    Reach->Ignition = ETalmoIgnition::Running;
    Reach->OnTwistlockKey();
    EXPECT_EQ(Player->TimedMessage, "Alinhe o spreader sobre os quatro cantos superiores do contêiner livre.");
    EXPECT_EQ(Reach->Cargo, nullptr);

    // Raising the box by the 40 cm it was placed too low brings its top to the pins, leaving speed
    // as the reason to refuse.
    Box->SetActorLocation(Box->GetActorLocation() + FVector(0, 0, 40));
    Reach->Speed = 3.1f;
    Reach->OnTwistlockKey();
    EXPECT_EQ(Player->TimedMessage, "Pare a máquina para operar as travas.");
    EXPECT_EQ(Reach->Cargo, nullptr);
    // A speed of 3 still counts as stopped, here in reverse, where 3.1 did not.
    Reach->Speed = -3.f;
    Reach->OnTwistlockKey();
    EXPECT_EQ(Player->TimedMessage, "Quatro travas fechadas. T eleva a carga.");
    EXPECT_EQ(Reach->Cargo, Box);
    EXPECT_EQ(Box->Carrier, Reach);
    EXPECT_EQ(Box->GetAttachParentActor(), Reach);
}

TEST_F(ReachTwistlocksTest, LocksTheBestAlignedContainerAndTheFirstOnATie)
{
    // Spawn order matters. Near and Tie are both 5 cm off on opposite sides, so the first one
    // found wins, and an equal error later in the search does not replace it.
    ATalmoContainer* Far = ContainerUnderSpreader(0, 0, FVector(0, 8, 0));
    ATalmoContainer* Near = ContainerUnderSpreader(0, 0, FVector(0, -5, 0));
    ATalmoContainer* Tie = ContainerUnderSpreader(0, 0, FVector(0, 5, 0));
    Begin();
    float Error = 0.f;
    EXPECT_EQ(Reach->FindFreeContainer(&Error), Near);
    EXPECT_NEAR(Error, 5.f, 1e-3f);
    Near->Destroy();
    EXPECT_EQ(Reach->FindFreeContainer(nullptr), Tie) << "closer than the 8 cm one";
    Far->SetActorLocation(Far->GetActorLocation() - FVector(0, 3, 0));  // now 5 cm off too, and found first
    EXPECT_EQ(Reach->FindFreeContainer(nullptr), Far);
    // 30 cm is past the 13 cm height limit, so neither is a candidate any more.
    for (ATalmoContainer* C : {Far, Tie}) C->SetActorLocation(C->GetActorLocation() + FVector(0, 0, 30));
    EXPECT_EQ(Reach->FindFreeContainer(&Error), nullptr);
    // With no candidate the error is this huge value, not the earlier 5, so test the pointer
    // before using it.
    EXPECT_EQ(Error, 3.4e38f);
}

TEST_F(ReachTwistlocksTest, OnlyTheTopOfAFreeStackLocks)
{
    ATalmoContainer* Lower = ContainerUnderSpreader();
    // One full container height plus a 0.4 cm gap, the same gap a release leaves above its
    // support.
    const FVector Up(0, 0, 2 * ATalmoContainer::HalfHeight + 0.4);
    ATalmoContainer* Upper = World->SpawnActor<ATalmoContainer>(ATalmoContainer::StaticClass(), FTransform(Lower->GetActorLocation() + Up));
    Begin();
    Drive();
    Reach->OnTwistlockKey();
    EXPECT_EQ(Reach->Cargo, nullptr);
    EXPECT_EQ(Player->TimedMessage, "Alinhe o spreader sobre os quatro cantos superiores do contêiner livre.");
    EXPECT_FALSE(AttachContainer(Reach, Lower)) << "a covered container is never locked";

    // Moving both down by Up puts Upper exactly where Lower stood, under the pins.
    for (ATalmoContainer* C : {Lower, Upper}) C->SetActorLocation(C->GetActorLocation() - Up);
    Reach->OnTwistlockKey();
    EXPECT_EQ(Reach->Cargo, Upper);
}

TEST_F(ReachTwistlocksTest, ReleaseNeedsFourCornersAndRidesATaggedSupport)
{
    ATalmoContainer* Box = ContainerUnderSpreader();
    Begin();
    Drive();
    Reach->OnTwistlockKey();
    ASSERT_EQ(Reach->Cargo, Box);

    // One end 96 cm over the edge of the bed.
    AActor* Short = Bed(Box, 5, -500, 700, "TalmoFlatbedSupport");
    Reach->OnTwistlockKey();
    EXPECT_EQ(Player->TimedMessage, "Apoie os quatro cantos da carga antes de destravar.");
    EXPECT_EQ(Reach->Cargo, Box);
    EXPECT_EQ(Box->Carrier, Reach);
    Short->Destroy();

    AActor* Flatbed = Bed(Box, 5, -700, 700, "TalmoFlatbedSupport");
    const FVector Before = Box->GetActorLocation();
    // One frame lets the machine update Supported before it is read. The release needs no such
    // frame: the refusal above came straight after its slab was placed.
    Frames(1);
    EXPECT_TRUE(Reach->Supported);
    Reach->OnTwistlockKey();
    EXPECT_EQ(Player->TimedMessage, "Contêiner apoiado e destravado. Pode afastar a máquina.");
    EXPECT_EQ(Reach->Cargo, nullptr);
    EXPECT_FALSE(Reach->Supported);
    EXPECT_EQ(Box->Carrier, nullptr);
    EXPECT_EQ(Box->Support, Flatbed);
    EXPECT_EQ(Box->GetAttachParentActor(), Flatbed);
    // The bed is 5 cm under the held load, so the release lowers the container by 4.6 cm to leave
    // the 0.4 cm gap.
    const double BedTop = Before.Z - ATalmoContainer::HalfHeight - 5;
    EXPECT_NEAR(Box->GetActorLocation().Z - ATalmoContainer::HalfHeight, BedTop + 0.4, 1e-3) << "0.4 cm above the bed";
    EXPECT_NEAR(Box->GetActorLocation().X, Before.X, 1e-3);
}

TEST_F(ReachTwistlocksTest, ReleaseOnBareGroundLeavesTheContainerFree)
{
    ATalmoContainer* Box = ContainerUnderSpreader();
    Begin();
    Drive();
    Reach->OnTwistlockKey();
    // This slab has no tag, so it is recorded as Support but the container is not attached to it.
    AActor* Ground = Bed(Box, 3);
    EXPECT_TRUE(Reach->ReleaseContainer());
    EXPECT_EQ(Box->Support, Ground);
    EXPECT_EQ(Box->GetAttachParentActor(), nullptr);
    EXPECT_FALSE(Reach->ReleaseContainer()) << "nothing held";
}

TEST_F(ReachTwistlocksTest, InitialCargoIsLockedWhereItStands)
{
    // Placed 30 cm under the pins and a little turned: locked anyway, keeping that offset.
    ATalmoContainer* Box = ContainerUnderSpreader(30, 1.5, FVector(20, 0, 0));
    // Must be set before Begin, because the lock is made as play starts.
    Reach->InitialCargo = Box;
    const FVector Placed = Box->GetActorLocation();
    Begin();
    EXPECT_EQ(Reach->Cargo, Box);
    EXPECT_EQ(Box->Carrier, Reach);
    EXPECT_TRUE(Box->GetActorLocation().Equals(Placed, 0.01));
    // It rides with the spreader when the boom slews.
    Drive();
    Reach->SpreaderYawInput = 1.f;
    Frames(30);
    const FTransform S = Reach->ComputeSpreaderTransform(Reach->GetActorTransform(), Reach->BoomAngle, Reach->BoomLength, Reach->SpreaderYaw);
    // CargoOffset is the container's pose in the spreader's frame, so multiplying it by the
    // spreader's transform gives the world pose. The 30 frames turn the spreader by 10 degrees.
    EXPECT_TRUE(Box->GetActorLocation().Equals((Reach->CargoOffset * S).GetLocation(), 0.01));
    EXPECT_NEAR(Reach->SpreaderYaw, 10.f, 0.01f);
}

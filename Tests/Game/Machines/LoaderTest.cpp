// The front loader: proximity boarding with its live help line, the boom and bucket on the levers, the
// cylinders and the pose test against the grain pile.
#include "Talmorune/Machines/GrainPile.h"
#include "Talmorune/Machines/Loader.h"
#include "Talmorune/Player/Player.h"

#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// A flat floor, the player and a loader 200 cm beside it at its ride height; a small grain pile far east.
class LoaderTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        Create(20000);
        Pile = World->SpawnActor<ATalmoGrainPile>(ATalmoGrainPile::StaticClass(), FTransform(FVector(8000, 0, 0)));
        Pile->Radius = FVector2D(500, 500);
        Loader = World->SpawnActor<ATalmoLoader>(ATalmoLoader::StaticClass(), FTransform(FVector(0, 200, 210)));
        World->BeginPlay();
        Frames(2);
    }
    void TearDown() override { Destroy(); }
    void EnterAndStart()
    {
        ASSERT_TRUE(Loader->TryEnter(Player));
        Loader->ToggleIgnition();
        Frames(60);
        ASSERT_EQ(Loader->Ignition, ETalmoIgnition::Running);
    }
    // The bucket's pitch against the loader's body, degrees.
    double BucketPitchAgainstBody() const
    {
        const FQuat Rel = Loader->GetActorQuat().Inverse() * Loader->BucketPivot->GetComponentQuat();
        return Rel.Rotator().Pitch;
    }

    ATalmoLoader* Loader = nullptr;
    ATalmoGrainPile* Pile = nullptr;
};
}  // namespace

TEST_F(LoaderTest, BoardingByProximityShowsTheLiveHelpLine)
{
    Player->SetActorLocation(FVector(0, 200 + 221, 92));
    EXPECT_FALSE(Loader->TryEnter(Player)) << "221 cm is beyond the entry reach";
    Player->SetActorLocation(FVector(0, 200 + 200, 92));
    Loader->LoadLitres = 1234.4f;
    Loader->DeliveredLitres = 50.f;
    ASSERT_TRUE(Loader->TryEnter(Player));
    EXPECT_EQ(Player->TimedMessage, FString("PA-CARREGADEIRA | F: sair | E: motor | WASD: dirigir | WW: x2 | T/G: elevar/baixar | "
                                            "Y/U: recolher/despejar | Carga 1234/3000 L | Entregue 50 L"));
    EXPECT_TRUE(Loader->UsesHydraulicLevers());

    Loader->Speed = 6.f;
    EXPECT_FALSE(Loader->TryExit());
    EXPECT_EQ(Player->TimedMessage, FString("Pare a empilhadeira antes de sair."));
    Loader->Speed = 0.f;
    Loader->SpeedBoost = true;
    EXPECT_TRUE(Loader->TryExit());
    EXPECT_FALSE(Loader->SpeedBoost);
}

TEST_F(LoaderTest, LeversMoveBoomAndBucketOnlyWithTheEngineRunning)
{
    Loader->LiftLeverInput = 1.f;
    Frames(30);
    EXPECT_EQ(Loader->BoomAngle, 0.f) << "nobody in the cab";

    EnterAndStart();
    Loader->LiftLeverInput = 1.f;
    Loader->TiltLeverInput = -1.f;
    Frames(60);
    EXPECT_NEAR(Loader->BoomAngle, 16.f, 0.3f);
    EXPECT_NEAR(Loader->BucketAngle, -28.f, 0.5f);
    EXPECT_NEAR(BucketPitchAgainstBody(), Loader->BucketAngle, 0.01) << "the boom does not tip the bucket";
    Frames(60 * 6);
    EXPECT_EQ(Loader->BoomAngle, 80.f);
    EXPECT_EQ(Loader->BucketAngle, -75.f);
    EXPECT_NEAR(BucketPitchAgainstBody(), -75.0, 0.01);
    Loader->LiftLeverInput = -1.f;
    Loader->TiltLeverInput = 1.f;
    Frames(60 * 6);
    EXPECT_EQ(Loader->BoomAngle, 0.f);
    EXPECT_EQ(Loader->BucketAngle, 45.f);

    Loader->ToggleIgnition();
    Frames(5);
    const float Boom = Loader->BoomAngle;
    Loader->LiftLeverInput = 1.f;
    Frames(30);
    EXPECT_EQ(Loader->BoomAngle, Boom) << "the engine is off";
}

TEST_F(LoaderTest, CylindersSpanTheirEnds)
{
    Loader->PlaceHydraulic(4, FVector(0, 0, 0), FVector(0, 100, 0), 12.f);
    const UStaticMeshComponent* H = Loader->Hydraulics[4];
    EXPECT_TRUE(H->GetRelativeLocation().Equals(FVector(0, 50, 0), 1e-6));
    EXPECT_TRUE(H->GetRelativeScale3D().Equals(FVector(0.24, 0.24, 1.0), 1e-6));
    EXPECT_TRUE(H->GetRelativeTransform().GetRotation().RotateVector(FVector(0, 0, 1)).Equals(FVector(0, 1, 0), 1e-6));
    Loader->PlaceHydraulic(6, FVector::ZeroVector, FVector(1, 0, 0), 1.f);  // out of range: nothing

    // Every boom piece runs from its frame mount to the boom, whatever the angle.
    Loader->BoomAngle = 50.f;
    Loader->PoseArticulation();
    const FVector B = Loader->BoomPivot->GetRelativeTransform().TransformPosition(FVector(220, 80, 10));
    const UStaticMeshComponent* Rod = Loader->Hydraulics[1];
    const FVector RodEnd = Rod->GetRelativeLocation() + Rod->GetRelativeTransform().GetRotation().RotateVector(FVector(0, 0, 50)) *
                                                            Rod->GetRelativeScale3D().Z;
    EXPECT_TRUE(RodEnd.Equals(B, 1e-3)) << *RodEnd.ToString();
}

// Every scene part's world transform, as bits.
static std::vector<FTransform> PartTransforms(const AActor* Actor)
{
    std::vector<FTransform> Out;
    for (const UActorComponent* C : Actor->GetComponents())
        if (const USceneComponent* S = Cast<USceneComponent>(C)) Out.push_back(S->GetComponentTransform());
    return Out;
}

static bool SameBits(const std::vector<FTransform>& A, const std::vector<FTransform>& B)
{
    return A.size() == B.size() && std::memcmp(A.data(), B.data(), A.size() * sizeof(FTransform)) == 0;
}

// A tick poses the articulation once or twice, never with stale inputs: after any frame, idle with a heap still
// settling or working the levers, posing again changes no part by a bit.
TEST_F(LoaderTest, EachFrameLeavesTheArticulationPosedFromItsLatestState)
{
    const auto ExpectPosedEachFrame = [this](const char* Label) {
        for (int32 Frame = 0; Frame < 5; ++Frame)
        {
            Frames(1);
            const std::vector<FTransform> Ticked = PartTransforms(Loader);
            Loader->PoseArticulation();
            EXPECT_TRUE(SameBits(Ticked, PartTransforms(Loader))) << Label << ", frame " << Frame;
        }
    };
    Loader->LoadLitres = 1500.f;
    Loader->BucketAngle = 30.f;
    Loader->BoomAngle = 20.f;
    ExpectPosedEachFrame("idle");

    EnterAndStart();
    Loader->LiftLeverInput = 1.f;
    Loader->TiltLeverInput = 1.f;
    ExpectPosedEachFrame("working");
}

TEST_F(LoaderTest, PoseTestKeepsItOutOfTheGrainPile)
{
    const FQuat Q = Loader->GetActorQuat();
    // Just outside the 500 cm footprint: pushing in past 1.005 of it is refused, driving away is not.
    Loader->SetActorLocation(FVector(8000 - 510, 0, 210));
    EXPECT_FALSE(Loader->CheckPose(FVector(8000 - 495, 0, 210), Q, nullptr));
    EXPECT_TRUE(Loader->CheckPose(FVector(8000 - 530, 0, 210), Q, nullptr));
    EXPECT_TRUE(Loader->CheckPose(FVector(8000 - 505, 0, 210), Q, nullptr)) << "1.01 of the footprint is still free";
    // Inside the footprint: backing out is allowed, going deeper is not.
    Loader->SetActorLocation(FVector(8000 - 450, 0, 210));
    EXPECT_TRUE(Loader->CheckPose(FVector(8000 - 470, 0, 210), Q, nullptr));
    EXPECT_FALSE(Loader->CheckPose(FVector(8000 - 440, 0, 210), Q, nullptr));

    // A wall behind the loader blocks the rear box on reversing.
    Loader->SetActorLocation(FVector(0, 3000, 210));
    Box(FVector(-500, 3000, 100), FVector(20, 400, 100));
    FHitResult Hit;
    EXPECT_FALSE(Loader->CheckPose(FVector(-80, 3000, 210), Q, &Hit));
    EXPECT_TRUE(Hit.bBlockingHit);
    EXPECT_TRUE(Loader->CheckPose(FVector(80, 3000, 210), Q, nullptr));
}

// A heap tagged or untagged between ticks, or outside one, is seen at once.
TEST_F(LoaderTest, PoseTestSeesLooseGrainTaggedSinceTheLastTick)
{
    const FQuat Q = Loader->GetActorQuat();
    Loader->SetActorLocation(FVector(0, 3000, 210));
    AActor* Heap = Box(FVector(-500, 3000, 100), FVector(20, 400, 100));
    const FVector Back(-80, 3000, 210);
    EXPECT_FALSE(Loader->CheckPose(Back, Q, nullptr));
    Heap->Tags.Add(LooseGrainTag);
    EXPECT_TRUE(Loader->CheckPose(Back, Q, nullptr)) << "tagged: driven through";
    Frames(1);
    Heap->Tags.Reset();
    EXPECT_FALSE(Loader->CheckPose(Back, Q, nullptr)) << "untagged after a tick: a wall again";
    Frames(1);
    Heap->Tags.Add(LooseGrainTag);
    Frames(1);
    EXPECT_TRUE(Loader->CheckPose(Back, Q, nullptr));
}

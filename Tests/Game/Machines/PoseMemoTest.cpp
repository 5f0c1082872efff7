// The pose memo: a pose is skipped only when the same inputs meet the parts as the last pose left them and that
// pose changed nothing.
#include "Talmorune/Machines/PoseMemo.h"

#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
// The fixture keeps one movable box and one memo for the length of a test, so each call of Pose
// meets what the call before left behind. The box starts at the origin, away from each place Pose
// puts it.
class PoseMemoTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        CreateWorld(1000);
        Owner = World->SpawnActor<AActor>(AActor::StaticClass());
        Part = NewObject<UBoxComponent>(Owner, UBoxComponent::StaticClass(), FName("Part"));
        Owner->SetRootComponent(Part);
        Part->SetMobility(EComponentMobility::Movable);
        Part->RegisterComponent();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }
    // Poses the part at X unless the memo holds; true when it posed.
    bool Pose(double X)
    {
        // The order matters: the key is built first, then Holds is asked, and Record comes after
        // the move so that it can tell whether the part changed. The null part checks that a
        // missing one is accepted in the key.
        Memo.Begin();
        Memo.Input(X).Part(Part).Part(nullptr);
        if (Memo.Holds()) return false;
        Part->SetWorldLocation(FVector(X, 0, 50));
        Memo.Record();
        return true;
    }
    AActor* Owner = nullptr;
    UBoxComponent* Part = nullptr;
    FTalmoPoseMemo Memo;
};
}  // namespace

TEST_F(PoseMemoTest, SkipsOnlyAPoseThatWouldChangeNothing)
{
    EXPECT_TRUE(Pose(10)) << "the first pose runs";
    EXPECT_TRUE(Pose(10)) << "the first one moved the part: posing again is asked once more";
    EXPECT_FALSE(Pose(10)) << "that one changed nothing: skipped";
    EXPECT_FALSE(Pose(10));
    EXPECT_TRUE(Pose(20)) << "a new input";
    EXPECT_EQ(Part->GetComponentLocation().X, 20.0);
    // The part already stands at 20, so this call settles the memo. Without it the next pose would
    // run anyway and prove nothing about the outside move.
    Pose(20);
    Part->SetWorldLocation(FVector(0, 5, 50));
    EXPECT_TRUE(Pose(20)) << "moved by another";
    EXPECT_EQ(Part->GetComponentLocation(), FVector(20, 0, 50));
    Pose(20);
    // Pose sets only the location, so the part stays hidden from here on.
    Part->SetVisibility(false);
    EXPECT_TRUE(Pose(20)) << "hidden by another";
    Pose(20);
    Memo.Reset();
    EXPECT_TRUE(Pose(20)) << "forgotten";
    // The two zeros compare equal with ==, so only a comparison of the bytes sees a new input
    // here. The two poses at 0.0 settle the memo first.
    const double NegativeZero = -0.0;
    Pose(0.0);
    Pose(0.0);
    EXPECT_TRUE(Pose(NegativeZero)) << "inputs are told apart bit for bit";
}

// Each piece of a part's state that another may change; attaching with the world kept changes the parent alone.
TEST_F(PoseMemoTest, APartChangedInAnyFieldIsPosedAgain)
{
    const struct
    {
        const char* Name;
        void (*Change)(USceneComponent* Part, USceneComponent* Holder);
    } Cases[] = {
        {"turned", [](USceneComponent* P, USceneComponent*) { P->SetRelativeRotation(FRotator(0, 90, 0)); }},
        {"hidden", [](USceneComponent* P, USceneComponent*) { P->SetVisibility(false); }},
        {"moved", [](USceneComponent* P, USceneComponent*) { P->SetWorldLocation(FVector(0, 5, 50)); }},
        {"scaled", [](USceneComponent* P, USceneComponent*) { P->SetRelativeScale3D(FVector(2, 1, 1)); }},
        {"attached", [](USceneComponent* P, USceneComponent* H) { P->AttachToComponent(H, FAttachmentTransformRules::KeepWorldTransform); }},
    };
    AActor* Other = World->SpawnActor<AActor>(AActor::StaticClass());
    USceneComponent* Holder = NewObject<USceneComponent>(Other, USceneComponent::StaticClass(), FName("Holder"));
    Other->SetRootComponent(Holder);
    Holder->RegisterComponent();
    for (const auto& C : Cases)
    {
        // Pose undoes neither turn, scale, visibility nor parent, so the changes pile up over the
        // cases. Each case therefore starts from a cleared memo and settles it again.
        Memo.Reset();
        Pose(10);
        Pose(10);
        // If the memo did not hold here, the pose after the change would run in any case and show
        // nothing.
        ASSERT_FALSE(Pose(10)) << C.Name;
        C.Change(Part, Holder);
        EXPECT_TRUE(Pose(10)) << C.Name;
    }
}

TEST_F(PoseMemoTest, APartThatSimulatesIsPosedEveryTime)
{
    Part->SetSimulatePhysics(true);
    // For a part at rest the third call would be skipped, as in the first test.
    for (int32 i = 0; i < 3; ++i) EXPECT_TRUE(Pose(10)) << i;
}

TEST_F(PoseMemoTest, AKeyTooLongToKeepIsPosedEveryTime)
{
    struct FWide
    {
        // 40 doubles make an input of 320 bytes. They stay zero and the part is not moved, so only
        // the length of the key can keep the memo from holding.
        double Values[40] = {};
    } Wide;
    for (int32 i = 0; i < 3; ++i)
    {
        Memo.Begin();
        Memo.Input(Wide).Part(Part);
        EXPECT_FALSE(Memo.Holds()) << i;
        Memo.Record();
    }
}

// The walking routes: the route file, where the stations fall, and what a sample reports in a small world.
#include "Engine/Physics/ShapeComponents.h"
#include "Talmorune/SelfTests/WalkingPaths.h"
#include "Talmorune/World/AutomaticBarrier.h"
#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

using namespace WalkingPaths;

namespace
{
TEST(WalkingRoutesFile, RefusesTextThatIsNotAnArrayOfRoutes)
{
    struct FCase
    {
        const char* Text;
        const char* Why;
    };
    const FCase Cases[] = {
        {"", "empty text"},
        {"[{\"a\": [0, 0], \"b\": [1, 1]}", "not JSON"},
        {"{\"a\": [0, 0], \"b\": [1, 1]}", "an object, not an array"},
        {"[{\"a\": [0], \"b\": [1, 1]}]", "a start point with one coordinate"},
        {"[{\"a\": [0, 0]}]", "no end point"},
        {"[3]", "a route that is not an object"},
    };
    for (const FCase& C : Cases)
    {
        TArray<FRoute> Routes;
        FString Error;
        EXPECT_FALSE(ParseRoutes(C.Text, Routes, &Error)) << C.Why;
        EXPECT_FALSE(Error.IsEmpty()) << C.Why;
        EXPECT_EQ(Routes.Num(), 0) << C.Why;
    }
}

TEST(WalkingRoutesFile, ReadsRoutesInOrderWithLenientFields)
{
    TArray<FRoute> Routes;
    ASSERT_TRUE(ParseRoutes("[{\"name\": \"quay\", \"a\": [10, 20, 99], \"b\": [30, 40], \"note\": 1},"
                            " {\"a\": [\"x\", 5], \"b\": [7, null]}]",
                            Routes));
    ASSERT_EQ(Routes.Num(), 2);
    EXPECT_EQ(Routes[0].Name, FString("quay"));
    EXPECT_EQ(Routes[0].A, FVector2D(10, 20));
    EXPECT_EQ(Routes[0].B, FVector2D(30, 40));
    EXPECT_EQ(Routes[1].Name, FString(""));
    EXPECT_EQ(Routes[1].A, FVector2D(0, 5));
    EXPECT_EQ(Routes[1].B, FVector2D(7, 0));
    EXPECT_TRUE(ParseRoutes("[]", Routes));
    EXPECT_EQ(Routes.Num(), 0);
}

TEST(WalkingRoutesStations, NoMoreThanAMetreApartEndsIncluded)
{
    struct FCase
    {
        double Length;
        TArray<double> Along;
    };
    const FCase Cases[] = {
        {0.0, {0.0}},
        {100.0, {0.0, 100.0}},
        {100.5, {0.0, 50.25, 100.5}},
        {250.0, {0.0, 250.0 / 3, 500.0 / 3, 250.0}},
    };
    for (const FCase& C : Cases)
    {
        // Along a diagonal, so that both coordinates take part.
        const FVector2D A(500, -200), Dir(0.6, 0.8);
        const TArray<FVector2D> S = Stations({"", A, A + Dir * C.Length});
        ASSERT_EQ(S.Num(), C.Along.Num()) << C.Length;
        for (int32 i = 0; i < S.Num(); ++i)
        {
            EXPECT_NEAR(S[i].X, A.X + Dir.X * C.Along[i], 1e-9) << C.Length << " station " << i;
            EXPECT_NEAR(S[i].Y, A.Y + Dir.Y * C.Along[i], 1e-9) << C.Length << " station " << i;
        }
    }
}

class WalkingRoutesWorld : public ::testing::Test
{
protected:
    void SetUp() override { W.Create(3000, FTransform(FVector(0, 0, 92))); }
    void TearDown() override { W.Destroy(); }

    // The result of one route along +X from (X0, Y) to (X1, Y).
    TSharedPtr<FJsonObject> Walk(double X0, double X1, double Y) const
    {
        return WalkRoutes(W.World, {{"r", FVector2D(X0, Y), FVector2D(X1, Y)}}, W.Player);
    }
    static const TArray<TSharedPtr<FJsonValue>>& Samples(const TSharedPtr<FJsonObject>& R)
    {
        return R->GetArrayField("routes")[0]->AsObject()->GetArrayField("samples");
    }

    FGameTestWorld W;
};

TEST_F(WalkingRoutesWorld, OpenFloorPassesAndTheWalkerIsNoObstacle)
{
    // The route starts right where the player stands.
    const TSharedPtr<FJsonObject> R = Walk(0, 250, 0);
    EXPECT_TRUE(R->GetBoolField("passed"));
    EXPECT_EQ(R->GetIntegerField("samples"), 12);
    EXPECT_EQ(R->GetIntegerField("blocked"), 0);
    const TArray<TSharedPtr<FJsonValue>>& S = Samples(R);
    ASSERT_EQ(S.Num(), 12);
    // Three lines per station, -65, 0, +65 cm to the route's left-hand normal (+Y for a route along +X).
    const double Ys[] = {-65, 0, 65};
    for (int32 i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(S[i]->AsObject()->GetNumberField("y"), Ys[i]);
    const TSharedPtr<FJsonObject> First = S[0]->AsObject();
    TArray<FString> Keys;
    for (const FJsonMember& M : First->Values) Keys.Add(M.Key);
    EXPECT_EQ(Keys, (TArray<FString>{"x", "y", "z", "ok", "blocker", "floor_actor"}));
    EXPECT_NEAR(First->GetNumberField("z"), 0.0, 0.01);
    EXPECT_EQ(First->GetStringField("blocker"), FString("None"));
    EXPECT_EQ(First->GetStringField("floor_actor"), W.Floor->GetName());
}

TEST_F(WalkingRoutesWorld, NoRoutesPassWithNoSamples)
{
    const TSharedPtr<FJsonObject> R = WalkRoutes(W.World, {}, W.Player);
    FString Text;
    ASSERT_TRUE(FJsonSerializer::Serialize(R, Text));
    EXPECT_EQ(Text, FString("{\r\n\t\"passed\": true,\r\n\t\"samples\": 0,\r\n\t\"blocked\": 0,\r\n\t\"routes\": []\r\n}"));
}

TEST_F(WalkingRoutesWorld, AnObstacleBlocksAndIsNamedButAGateBarrierIsNot)
{
    // A post 1 m into the route on its centre line; a barrier with a solid housing further on.
    AActor* Post = W.Box(FVector(100, 0, 100), FVector(10, 10, 100));
    ATalmoAutomaticBarrier* Gate = W.World->SpawnActor<ATalmoAutomaticBarrier>(ATalmoAutomaticBarrier::StaticClass(), FTransform(FVector(400, 0, 0)));
    UBoxComponent* Housing = NewObject<UBoxComponent>(Gate, UBoxComponent::StaticClass(), FName("Housing"));
    Housing->SetupAttachment(Gate->GetRootComponent());
    Housing->SetBoxExtent(FVector(20, 100, 50));
    Housing->SetCollisionProfileName(FName("BlockAll"));
    Housing->RegisterComponent();
    Housing->SetWorldLocation(FVector(400, 0, 50));

    const TSharedPtr<FJsonObject> Beyond = Walk(300, 500, 0);
    EXPECT_TRUE(Beyond->GetBoolField("passed")) << "the barrier's housing counted as an obstacle";

    const TSharedPtr<FJsonObject> R = Walk(0, 200, 0);
    EXPECT_FALSE(R->GetBoolField("passed"));
    // On the centre line the person stands in the post at x 100 and runs into it on the way to x 200; the
    // side lines pass 55 cm from it, clear of the person's 30 cm radius.
    TArray<FString> Failed;
    for (const TSharedPtr<FJsonValue>& V : Samples(R))
    {
        const TSharedPtr<FJsonObject> S = V->AsObject();
        if (!S->GetBoolField("ok"))
            Failed.Add(FString::Printf("%g,%g %s", S->GetNumberField("x"), S->GetNumberField("y"), *S->GetStringField("blocker")));
    }
    const FString Name = Post->GetName();
    EXPECT_EQ(Failed, (TArray<FString>{"100,0 " + Name, "200,0 " + Name}));
    EXPECT_EQ(R->GetIntegerField("blocked"), 2);
}

TEST_F(WalkingRoutesWorld, FloorMustBeLowLevelAndWithoutTallSteps)
{
    struct FCase
    {
        double Top;          // a platform's top under the route's far half, cm
        FRotator Tilt;
        bool bPassed;
        const char* Why;
    };
    const FCase Cases[] = {
        {44.0, FRotator(), true, "a 44 cm step"},
        {46.0, FRotator(), false, "a 46 cm step"},
        {20.0, FRotator(0, 0, 30), false, "a 30 degree slope"},
    };
    for (const FCase& C : Cases)
    {
        AActor* Platform = W.Box(FVector(1000, 0, C.Top - 50), FVector(500, 500, 50), C.Tilt);
        EXPECT_EQ(Walk(300, 700, 0)->GetBoolField("passed"), C.bPassed) << C.Why;
        W.World->DestroyActor(Platform);
    }
}

TEST_F(WalkingRoutesWorld, FloorHeightLimitAndMissingFloor)
{
    // A floor at z 59.9 is walkable, at 60 it is not; beyond the world's floor there is nothing at all.
    AActor* Low = W.Box(FVector(-1000, 1000, 59.9 - 50), FVector(200, 200, 50));
    EXPECT_TRUE(Walk(-1050, -950, 1000)->GetBoolField("passed"));
    W.World->DestroyActor(Low);
    W.Box(FVector(-1000, 1000, 10), FVector(200, 200, 50));
    EXPECT_EQ(Walk(-1050, -950, 1000)->GetIntegerField("blocked"), 6);

    const TSharedPtr<FJsonObject> Off = Walk(3500, 3600, 0);
    const TSharedPtr<FJsonObject> S = Samples(Off)[0]->AsObject();
    EXPECT_FALSE(S->GetBoolField("ok"));
    EXPECT_EQ(S->GetNumberField("z"), -999.0);
    EXPECT_EQ(S->GetStringField("floor_actor"), FString("None"));
}
}  // namespace

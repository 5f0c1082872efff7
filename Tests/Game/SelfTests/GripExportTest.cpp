// The grip and rig export: its checks per hand and pass, the metrics it writes with the wheel straight, and a
// digit without skin samples reported as 1000 cm and failing its contact check.
#include "Talmorune/SelfTests/GripExport.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/PassengerCar.h"
#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
class GripExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        W.Create();
        Car = W.World->SpawnActor<ATalmoPassengerCar>(ATalmoPassengerCar::StaticClass(), FTransform(FVector(300, 0, 90)));
        Car->Kind = FName("Pickup");
        W.World->BeginPlay();
        ASSERT_TRUE(W.Player->HandOnlyRig);
    }
    void TearDown() override { W.Destroy(); }

    TArray<FString> CheckNames() const
    {
        TArray<FString> Names;
        for (const TSharedPtr<FJsonValue>& C : State.Checks) Names.Add(C->AsObject()->GetStringField("name"));
        return Names;
    }
    bool CheckOk(const FString& Name) const
    {
        for (const TSharedPtr<FJsonValue>& C : State.Checks)
            if (C->AsObject()->GetStringField("name") == Name) return C->AsObject()->GetBoolField("ok");
        ADD_FAILURE() << "no check " << *Name;
        return false;
    }

    FGameTestWorld W;
    ATalmoPassengerCar* Car = nullptr;
    SelfTest::FSelfTestState State;
    TArray<TSharedPtr<FJsonValue>> Metrics;
};
}  // namespace

TEST_F(GripExportTest, ChecksPerHandAndMetricsOnlyWithTheWheelStraight)
{
    FGripExportSink Sink{State, Metrics, 3};
    ExportGrip42(*W.Player, *Car, false, Sink);
    const TArray<FString> Turning = {"Pickup_turn3_hand0_locked", "Pickup_turn3_hand0_wrist_follows_rim_under_1mm",
                                     "Pickup_turn3_hand1_locked", "Pickup_turn3_hand1_wrist_follows_rim_under_1mm"};
    EXPECT_EQ(CheckNames(), Turning);
    EXPECT_EQ(Metrics.Num(), 0);
    EXPECT_FALSE(CheckOk("Pickup_turn3_hand0_locked")) << "the hands hold nothing";

    // Straight: the two checks and five digit contacts per hand, and one metrics object per hand, left first.
    State.Checks.Empty();
    Sink.Turn = 0;
    W.Player->HandSkinBindings[1][2].Empty();
    ExportGrip42(*W.Player, *Car, true, Sink);
    const TArray<FString> Names = CheckNames();
    ASSERT_EQ(Names.Num(), 14);
    EXPECT_EQ(Names[2], "Pickup_turn0_hand0_digit0_contacts_rim");
    EXPECT_EQ(Names[13], "Pickup_turn0_hand1_digit4_contacts_rim");
    ASSERT_EQ(Metrics.Num(), 2);
    const TSharedPtr<FJsonObject> Right = Metrics[1]->AsObject();
    EXPECT_EQ(Right->GetStringField("car"), "Pickup");
    EXPECT_EQ(Right->GetNumberField("side"), 1);
    const TArray<TSharedPtr<FJsonValue>>& Gaps = Right->GetArrayField("skin_min_gap_by_digit_cm");
    ASSERT_EQ(Gaps.Num(), 5);
    EXPECT_EQ(Gaps[2]->AsNumber(), 1000.0) << "the middle finger lost its samples";
    EXPECT_FALSE(CheckOk("Pickup_turn0_hand1_digit2_contacts_rim"));
    // Without TalmoGrip42Export the rig is not written.
    EXPECT_EQ(Right->Values.Num(), 4);
}

// The automatic barrier: which vehicles and people occupy its passage, the arm's hold, swing and blocking.
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"
#include "Talmorune/World/AutomaticBarrier.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr float Step = 1.f / 60.f;

// A barrier at the origin with the default passage (local X -650..50), a forklift and a player far away.
// The barrier is stepped on its own, so the vehicle's fields stay as each test sets them.
class BarrierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        Controller = World->SpawnActor<APlayerController>(APlayerController::StaticClass());
        World->SetFirstPlayerController(Controller);
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 20000, 92)));
        Controller->Possess(Player);
        Forklift = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(0, 30000, 91)));
        Barrier = World->SpawnActor<ATalmoAutomaticBarrier>(ATalmoAutomaticBarrier::StaticClass(), FTransform());
        World->BeginPlay();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }
    void Steps(int32 N, float Dt = Step)
    {
        for (int32 i = 0; i < N; ++i) Barrier->Tick(Dt);
    }
    // The forklift at local X -300 of the barrier facing Yaw, moved along Y until the near side of its bounds
    // lies Gap cm beyond the line (on the +Y side).
    void PlaceForklift(double Gap, double Yaw)
    {
        Forklift->SetActorLocationAndRotation(FVector(-300, 5000, 91), FRotator(0, Yaw, 0));
        const FBox Bounds = Forklift->GetComponentsBoundingBox(true);
        Forklift->AddActorWorldOffset(FVector(0, Gap - Bounds.Min.Y, 0));
    }

    UWorld* World = nullptr;
    APlayerController* Controller = nullptr;
    ATalmoPlayer* Player = nullptr;
    ATalmoForklift* Forklift = nullptr;
    ATalmoAutomaticBarrier* Barrier = nullptr;
};
}  // namespace

TEST_F(BarrierTest, VehiclesThatStandInOrHeadIntoThePassageOpenIt)
{
    struct FCase
    {
        const char* Name;
        double Gap, Yaw;
        float Speed, Throttle;
        ETalmoIgnition Ignition;
        bool bOpens;
    };
    // Yaw -90 faces the line (-Y), 90 faces away.
    const FCase Cases[] = {
        {"parked within 250 cm", 240, 90, 0, 0, ETalmoIgnition::Off, true},
        {"parked 300 cm away", 300, 90, 0, 0, ETalmoIgnition::Off, false},
        {"driving toward the line", 1500, -90, 200, 0, ETalmoIgnition::Running, true},
        {"driving away", 1500, 90, 200, 0, ETalmoIgnition::Running, false},
        {"reversing toward the line", 1500, 90, -200, 0, ETalmoIgnition::Running, true},
        {"stopped, engine running, throttle toward the line", 1500, -90, 0, 1, ETalmoIgnition::Running, true},
        {"stopped, engine off, throttle held", 1500, -90, 0, 1, ETalmoIgnition::Off, false},
        {"driving toward the line beyond the approach", 1700, -90, 200, 0, ETalmoIgnition::Running, false},
    };
    for (const FCase& C : Cases)
    {
        PlaceForklift(C.Gap, C.Yaw);
        Forklift->Speed = C.Speed;
        Forklift->ThrottleInput = C.Throttle;
        Forklift->Ignition = C.Ignition;
        Barrier->Angle = 0.f;
        Steps(120);
        EXPECT_EQ(Barrier->Occupied, C.bOpens) << C.Name;
        EXPECT_FLOAT_EQ(Barrier->Angle, C.bOpens ? 88.f : 0.f) << C.Name;
    }
}

TEST_F(BarrierTest, VehicleBesideThePassageIsIgnored)
{
    PlaceForklift(100, 90);
    Forklift->AddActorWorldOffset(FVector(1200, 0, 0));  // X -300 -> 900: wholly past the slab's end at 50
    Steps(10);
    EXPECT_FALSE(Barrier->Occupied);
}

TEST_F(BarrierTest, PeopleOnFootNearThePassageOpenItInTheBarriersFrame)
{
    // A turned and moved barrier: the distances are along its own axes.
    Barrier->SetActorLocationAndRotation(FVector(1000, -2000, 0), FRotator(0, 30, 0));
    const FTransform Frame = Barrier->GetActorTransform();
    struct FCase
    {
        double FromCenter;
        bool bDriving, bOpens;
    };
    const FCase Cases[] = {{380, false, true}, {390, false, false}, {-380, false, true}, {0, true, false}};
    for (const FCase& C : Cases)
    {
        Player->SetActorLocation(Frame.TransformPosition(FVector(Barrier->PassageCenter + C.FromCenter, 300, 92)));
        Player->Driving = C.bDriving ? Forklift : nullptr;
        Steps(1);
        EXPECT_EQ(Barrier->Occupied, C.bOpens) << C.FromCenter << (C.bDriving ? " driving" : "");
    }
    Player->Driving = nullptr;
}

TEST_F(BarrierTest, ArmHoldsThenFallsAndBlocksOnlyWhenDown)
{
    Player->SetActorLocation(FVector(-300, 200, 92));
    EXPECT_TRUE(Barrier->Arm->IsCollisionEnabled());
    Steps(2);  // 2.8 degrees up: no longer blocking
    EXPECT_FALSE(Barrier->Arm->IsCollisionEnabled());
    Steps(61);  // 88 degrees at 85 per second
    ASSERT_FLOAT_EQ(Barrier->Angle, 88.f);
    EXPECT_NEAR(Barrier->Arm->GetRelativeRotation().Pitch, -88.0, 1e-3);
    // The boom reaches out along the hinge's -X over the passage, so raising it lifts its tip.
    EXPECT_GT(Barrier->Arm->GetComponentTransform().TransformPosition(FVector(-600, 0, 0)).Z, 500.0);

    Player->SetActorLocation(FVector(-300, 20000, 92));
    Steps(88);  // 1.47 s free: still held up
    EXPECT_FLOAT_EQ(Barrier->Angle, 88.f);
    // The fall: 88 degrees at 85 per second after the 1.5 s hold, blocking again only below 2 degrees.
    int32 Frames = 88;
    while (Barrier->Angle > 0.f && Frames < 400)
    {
        Steps(1);
        ++Frames;
        ASSERT_EQ(Barrier->Arm->IsCollisionEnabled(), Barrier->Angle < 2.f) << Barrier->Angle;
    }
    // 1.5 s + 1.035 s, give or take the frame the hold ends on and the last partial step.
    EXPECT_NEAR(Frames * Step, 2.535, 2.5 * Step);
    // Down stays down, however long the passage stays free.
    Steps(200);
    EXPECT_EQ(Barrier->Angle, 0.f);
}

TEST_F(BarrierTest, OccupationWhileLoweringSendsTheArmBackUp)
{
    Barrier->Angle = 88.f;
    Barrier->ClearTimer = 1.5f;
    Steps(30);  // lowering, half a second
    const float Lowered = Barrier->Angle;
    ASSERT_LT(Lowered, 88.f);
    Player->SetActorLocation(FVector(-300, 200, 92));
    Steps(1);
    EXPECT_NEAR(Barrier->Angle, Lowered + 85.f * Step, 1e-3);
    EXPECT_EQ(Barrier->ClearTimer, 0.f);
}

TEST_F(BarrierTest, LongFramesCountAsATenthOfASecondFree)
{
    Barrier->Angle = 88.f;
    Steps(14, 0.5f);  // 7 s of frames, 1.4 s of free time
    EXPECT_NEAR(Barrier->ClearTimer, 1.4f, 1e-4);
    EXPECT_FLOAT_EQ(Barrier->Angle, 88.f);
    Steps(2, 0.5f);
    EXPECT_LT(Barrier->Angle, 88.f);
}

TEST_F(BarrierTest, FarVehicleFoundAgainOnceItTheBarrierOrThePassageMoved)
{
    // The barrier keeps its far-away verdicts between frames; each step below brings a vehicle that was far into
    // the passage by moving one thing the verdict was made from, or takes it out again.
    ATalmoForklift* Other = nullptr;
    const struct
    {
        const char* What;
        std::function<void()> Change;
        bool bOccupied;
    } Sequence[] = {
        {"far away", [] {}, false},
        {"the vehicle drove in", [&] { PlaceForklift(100, 90); }, true},
        {"the vehicle left", [&] { Forklift->AddActorWorldOffset(FVector(20000, 0, 0)); }, false},
        {"the barrier moved to it", [&] { Barrier->SetActorLocation(FVector(20000, 0, 0)); }, true},
        {"the barrier moved back", [&] { Barrier->SetActorLocation(FVector::ZeroVector); }, false},
        {"the passage moved to it", [&] { Barrier->PassageCenter = 20000.f - 300.f; }, true},
        {"parked 300 cm from the line", [&] { Barrier->PassageCenter = -300.f; PlaceForklift(300, 90); }, false},
        // Facing +Y, a part moved back along the forklift's X comes 100 cm nearer the line; the vehicle stands.
        {"a part reached toward the line", [&] { Forklift->Parts[0]->AddRelativeLocation(FVector(-100, 0, 0)); }, true},
        {"the vehicle left again", [&] { Forklift->AddActorWorldOffset(FVector(20000, 0, 0)); }, false},
        {"another vehicle drove in",
         [&] {
             Other = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(-300, 5000, 91)));
             Other->SetActorLocationAndRotation(FVector(-300, 200, 91), FRotator(0, 90, 0));
         },
         true},
        // The far one leaves the vehicles' list, and the other takes its place there.
        {"the far one destroyed",
         [&] {
             Forklift->Destroy();
             World->Tick(0.f);  // the world lets go of it and collects it, as at the end of every frame
             ASSERT_EQ(ATalmoForklift::GetAllForklifts()[0], Other);
         },
         true},
    };
    for (const auto& S : Sequence)
    {
        S.Change();
        Steps(1);
        EXPECT_EQ(Barrier->Occupied, S.bOccupied) << S.What;
    }
}

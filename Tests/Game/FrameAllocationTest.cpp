// The game's maps in steady state allocate nothing per frame: every actor's tick, the physics step and the queries
// reuse their storage, and so does the HUD's recording and drawing of its items. Each map is loaded headless as the
// program loads it and stepped at 1/60 s.
#include "Engine/App/Application.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/Config.h"
#include "Engine/Render/Canvas.h"
#include "Engine/Render/HUD.h"
#include "Engine/Render/HUDDrawing.h"
#include "Engine/Render/Renderer.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/Reach.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"
#include "Tests/Support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
constexpr float Step = 1.f / 60.f;

class FrameAllocationTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        // A renderer another test left running would draw every frame: the frame measured here is the headless
        // one unless the test starts the renderer itself.
        FRenderer::Get().ShutDown();
        FCommandLine::Set("-nullrhi");
        GConfig->LoadAll();
    }
    void TearDown() override
    {
        DestroyGameWorld(World);
        FRenderer::Get().ShutDown();
        FCommandLine::Set("");
    }
    // The map loaded and stepped past its first frames, which load sounds and fonts, spawn the engine-sound
    // components and grow the scratch buffers.
    void Load(bool bRendered)
    {
        FString Error;
        ASSERT_TRUE(CreateGameWorld(GetParam(), World, Error)) << Error;
        ASSERT_EQ(FRenderer::Get().IsRunning(), bRendered);
        for (int32 i = 0; i < 120; ++i) StepGameFrame(World, Step, Step);
    }
    // The player on foot with the help panel shown, hidden, and under a timed message: Frame (one frame that
    // records the HUD) allocates nothing once each case has run two frames.
    template <typename FFrame>
    void ExpectHUDFramesAllocateNothing(int32 Frames, FFrame&& Frame)
    {
        ATalmoPlayer* Player = Cast<ATalmoPlayer>(World->GetFirstPlayerController()->GetPawn());
        ASSERT_NE(Player, nullptr);
        Player->TimedMessageExpiry = 0.f;  // the start message goes, so the pickup hint's trace runs too
        struct FCase
        {
            const char* Name;
            bool bHelp;
            const char* Message;  // a timed message shown first, or null
        };
        const FCase Cases[] = {
            {"help shown", true, nullptr},
            {"help hidden", false, nullptr},
            {"timed message", true, "Uma mensagem longa demais para caber numa string curta"},
        };
        for (const FCase& C : Cases)
        {
            Player->HelpShown = C.bHelp;
            if (C.Message) Player->ShowTimedMessage(C.Message);
            for (int32 i = 0; i < 2; ++i) Frame();
            const FAllocationCounter Counter;
            for (int32 i = 0; i < Frames; ++i) Frame();
            const int64 Allocations = Counter.Count();
            const UCanvas* Canvas = FindPlayerHUD(World)->GetFrameCanvas();
            ASSERT_NE(Canvas->FindText("NUVRA KL"), nullptr) << C.Name;
            EXPECT_EQ(Canvas->FindText("H: ajuda") != nullptr, C.bHelp) << C.Name;
            if (C.Message)
            {
                EXPECT_NE(Canvas->FindText(C.Message), nullptr) << C.Name;
            }
            EXPECT_EQ(Allocations, 0) << C.Name << ", over " << Frames << " frames";
        }
    }

    UWorld* World = nullptr;
};

TEST_P(FrameAllocationTest, SteadyFramesAllocateNothing)
{
    ASSERT_NO_FATAL_FAILURE(Load(false));
    const FAllocationCounter Counter;
    for (int32 i = 0; i < 300; ++i) StepGameFrame(World, Step, Step);
    EXPECT_EQ(Counter.Count(), 0) << "over 300 frames";
}

// The HUD as a rendered frame records it, without a graphics context: every text it draws is kept from frame to
// frame.
TEST_P(FrameAllocationTest, RecordedHUDAllocatesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Load(false));
    ExpectHUDFramesAllocateNothing(60, [this] {
        StepGameFrame(World, Step, Step);
        RecordHUDForFrame(World, 1280, 720);
    });
}

// The whole drawn frame on the offscreen renderer: the scene, the HUD's recording and its drawing. The counter
// sees operator new only; the GL driver here (Mesa) takes its memory with malloc, and its shader compiler (LLVM,
// which does use operator new) runs only while the first frames bring new drawing states.
TEST_P(FrameAllocationTest, DrawnFramesAllocateNothing)
{
    FString Error;
    if (!FRenderer::Get().StartUp(true, Error)) GTEST_SKIP() << "no OpenGL context here: " << *Error;
    ASSERT_NO_FATAL_FAILURE(Load(true));
    ExpectHUDFramesAllocateNothing(30, [this] { StepGameFrame(World, Step, Step); });
}

// In the seat of each kind of machine the map holds, the HUD's controls line, engine line and, for the reach
// stacker, its guide line and dock monitor (preview and expanded) are written into kept strings.
TEST_P(FrameAllocationTest, DrivenHUDAllocatesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Load(false));
    ATalmoPlayer* Player = Cast<ATalmoPlayer>(World->GetFirstPlayerController()->GetPawn());
    ASSERT_NE(Player, nullptr);
    Player->TimedMessageExpiry = 0.f;
    TArray<const UClass*> Seen;
    for (TActorIterator<ATalmoForklift> It(World); It; ++It)
    {
        ATalmoForklift* Vehicle = *It;
        if (Seen.Contains(Vehicle->GetClass())) continue;
        Seen.Add(Vehicle->GetClass());
        ATalmoReach* Reach = Cast<ATalmoReach>(Vehicle);
        for (const bool bExpanded : {false, true})
        {
            if (bExpanded && !Reach) continue;
            Player->TakeDriverSeat(Vehicle);
            Vehicle->Driver = Player;
            Player->TimedMessageExpiry = 0.f;
            Player->HelpShown = true;
            // Without a dock camera feed (headless) the machine closes the expanded monitor each tick: it is
            // opened again just before the HUD records.
            const auto Frame = [this, Reach, bExpanded] {
                StepGameFrame(World, Step, Step);
                if (Reach) Reach->MonitorExpanded = bExpanded;
                RecordHUDForFrame(World, 1280, 720);
            };
            for (int32 i = 0; i < 2; ++i) Frame();
            const FAllocationCounter Counter;
            for (int32 i = 0; i < 30; ++i) Frame();
            const int64 Allocations = Counter.Count();
            const UCanvas* Canvas = FindPlayerHUD(World)->GetFrameCanvas();
            const FString Controls = Vehicle->GetControlsHelp();
            EXPECT_NE(Canvas->FindText(bExpanded ? "CAMERA DO SPREADER" : *Controls.Left(20)), nullptr) << *Vehicle->GetName();
            EXPECT_EQ(Allocations, 0) << *Vehicle->GetName() << (bExpanded ? " (monitor expanded)" : "") << ", over 30 frames";
            if (Reach) Reach->MonitorExpanded = false;
            Vehicle->Driver = nullptr;
            Player->LeaveDriverSeat(Player->GetActorLocation());
        }
    }
    EXPECT_FALSE(Seen.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Maps, FrameAllocationTest, ::testing::Values("Port", "Workshop"));
}  // namespace

// The game's maps in steady state allocate nothing per frame: every actor's tick, the physics step and the queries
// reuse their storage, and so does the HUD's recording and drawing of its items. Each map is loaded headless as the
// program loads it and stepped at 1/60 s.
#include "Engine/App/Application.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/Config.h"
#include "Engine/Render/Canvas.h"
#include "Engine/Render/HUDDrawing.h"
#include "Engine/Render/Renderer.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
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
        // A renderer another test left running would draw every frame, and the driver allocates as it likes: the
        // frame measured here is the headless one.
        FRenderer::Get().ShutDown();
        FCommandLine::Set("-nullrhi");
        GConfig->LoadAll();
    }
    void TearDown() override
    {
        DestroyGameWorld(World);
        FCommandLine::Set("");
    }
    // The map loaded and stepped past its first frames, which load sounds and fonts, spawn the engine-sound
    // components and grow the scratch buffers.
    void Load()
    {
        FString Error;
        ASSERT_TRUE(CreateGameWorld(GetParam(), World, Error)) << Error;
        ASSERT_FALSE(FRenderer::Get().IsRunning());
        for (int32 i = 0; i < 120; ++i) StepGameFrame(World, Step, Step);
    }

    UWorld* World = nullptr;
};

TEST_P(FrameAllocationTest, SteadyFramesAllocateNothing)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    const FAllocationCounter Counter;
    for (int32 i = 0; i < 300; ++i) StepGameFrame(World, Step, Step);
    EXPECT_EQ(Counter.Count(), 0) << "over 300 frames";
}

// The HUD as a rendered frame records it, on foot with the help panel shown and hidden: every text it draws is
// kept from frame to frame.
TEST_P(FrameAllocationTest, RecordedHUDAllocatesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    ATalmoPlayer* Player = Cast<ATalmoPlayer>(World->GetFirstPlayerController()->GetPawn());
    ASSERT_NE(Player, nullptr);
    for (const bool bHelp : {true, false})
    {
        Player->HelpShown = bHelp;
        for (int32 i = 0; i < 2; ++i)
        {
            StepGameFrame(World, Step, Step);
            RecordHUDForFrame(World, 1280, 720);
        }
        const FAllocationCounter Counter;
        for (int32 i = 0; i < 60; ++i)
        {
            StepGameFrame(World, Step, Step);
            const UCanvas* Canvas = RecordHUDForFrame(World, 1280, 720);
            ASSERT_NE(Canvas, nullptr);
            ASSERT_NE(Canvas->FindText("NUVRA KL"), nullptr);
            ASSERT_EQ(Canvas->FindText("H: ajuda") != nullptr, bHelp);
        }
        EXPECT_EQ(Counter.Count(), 0) << (bHelp ? "help shown" : "help hidden") << ", over 60 frames";
    }
}

INSTANTIATE_TEST_SUITE_P(Maps, FrameAllocationTest, ::testing::Values("Port", "Workshop"));
}  // namespace

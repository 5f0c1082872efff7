// The game's maps in steady state allocate nothing per frame: every actor's tick, the physics step and the queries
// reuse their storage. Each map is loaded headless as the program loads it and stepped at 1/60 s.
#include "Engine/App/Application.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/Config.h"
#include "Engine/World/World.h"
#include "Tests/Support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
class FrameAllocationTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        FCommandLine::Set("-nullrhi");
        GConfig->LoadAll();
    }
    void TearDown() override { FCommandLine::Set(""); }
};

TEST_P(FrameAllocationTest, SteadyFramesAllocateNothing)
{
    UWorld* World = nullptr;
    FString Error;
    ASSERT_TRUE(CreateGameWorld(GetParam(), World, Error)) << Error;
    constexpr float Step = 1.f / 60.f;
    // The first frames load sounds and fonts, spawn the engine-sound components and grow the scratch buffers.
    for (int32 i = 0; i < 120; ++i) StepGameFrame(World, Step, Step);
    int64 Allocations = 0;
    {
        const FAllocationCounter Counter;
        for (int32 i = 0; i < 300; ++i) StepGameFrame(World, Step, Step);
        Allocations = Counter.Count();
    }
    DestroyGameWorld(World);
    EXPECT_EQ(Allocations, 0) << "over 300 frames";
}

INSTANTIATE_TEST_SUITE_P(Maps, FrameAllocationTest, ::testing::Values("Port", "Workshop"));
}  // namespace

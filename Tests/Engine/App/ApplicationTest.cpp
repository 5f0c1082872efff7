// The frame loop's endings: exit requests after the current frame, first status wins, and the watchdog.
#include "Engine/App/Application.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/PlatformMisc.h"
#include "Engine/Platform/Ticker.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
// Runs RunGameLoop on a bare world and checks how it ends: by an exit request, a watchdog timeout
// or a termination signal. Each test sets the command line, counts frames through the core ticker
// and then compares the returned status with what the loop did. Command line, ticker and exit
// request are shared by the whole process, so the fixture clears them between tests.
class ApplicationLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPlatformMisc::ResetExitRequest();
        World = UWorld::CreateWorld();
        World->BeginPlay();
    }
    void TearDown() override
    {
        // The counter's lambda holds this fixture's address, so it must be gone before the fixture
        // is.
        FTSTicker::GetCoreTicker().Reset();
        FPlatformMisc::ResetExitRequest();
        FCommandLine::Set("");
        UWorld::DestroyWorld(World);
    }
    // Counts frames through the core ticker, which the loop advances once per frame.
    void CountFrames(TFunction<void(int32)> AtFrame = {})
    {
        FTSTicker::GetCoreTicker().AddTicker([this, AtFrame](float) {
            ++Frames;
            if (AtFrame) AtFrame(Frames);
            // True keeps the ticker registered for the next frame.
            return true;
        });
    }
    UWorld* World = nullptr;
    int32 Frames = 0;
};

TEST_F(ApplicationLoopTest, ExitRequestEndsTheLoopAfterThatFrameWithTheFirstStatus)
{
    FCommandLine::Set("-nullrhi -FixedDeltaSeconds=0.05 -WatchdogSeconds=10");
    CountFrames([](int32 Frame) {
        if (Frame == 3) FPlatformMisc::RequestExitWithStatus(false, 1);
        if (Frame == 3) FPlatformMisc::RequestExitWithStatus(false, 0);
    });
    EXPECT_EQ(RunGameLoop(World), 1);
    EXPECT_EQ(Frames, 3);
    EXPECT_NEAR(World->GetTimeSeconds(), 0.15, 1e-6);  // the requesting frame still ticked the world
}

// Lines on stderr other than the one that says sound is off (a machine without a sound device says it once).
long LinesBesideSoundNote(const std::string& Err)
{
    long Lines = 0;
    for (size_t At = 0; At < Err.size();)
    {
        const size_t End = Err.find('\n', At);
        if (End == std::string::npos) break;
        // 12 is the length of "Sound is off", so only the start of the line is compared.
        if (Err.compare(At, 12, "Sound is off") != 0) ++Lines;
        At = End + 1;
    }
    return Lines;
}

TEST_F(ApplicationLoopTest, WatchdogEndsWithStatusThreeAfterWorldTimeAndSaysSo)
{
    FCommandLine::Set("-nullrhi -FixedDeltaSeconds=0.1 -WatchdogSeconds=1");
    CountFrames();
    testing::internal::CaptureStderr();
    const int Status = RunGameLoop(World);
    const std::string Err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Status, 3);
    // Ten steps of 0.1 s reach the limit, but their rounded sum can fall just short of 1, which
    // costs an eleventh frame.
    EXPECT_NEAR(World->GetTimeSeconds(), 1.0, 0.1 + 1e-6);  // one fixed step of slack
    EXPECT_GE(Frames, 10);
    EXPECT_LE(Frames, 11);
    EXPECT_EQ(LinesBesideSoundNote(Err), 1) << Err;
    EXPECT_NE(Err.find("Watchdog"), std::string::npos) << Err;
}

TEST_F(ApplicationLoopTest, TerminationSignalsEndTheLoopAfterAWholeFrame)
{
    for (const int Signal : {SIGTERM, SIGINT})
    {
        FCommandLine::Set("-nullrhi -FixedDeltaSeconds=0.05 -WatchdogSeconds=10");
        FPlatformMisc::InstallTerminationHandlers();
        Frames = 0;
        // Without this the first pass's counter would stay registered in the second, counting each
        // frame twice and raising SIGTERM again.
        FTSTicker::GetCoreTicker().Reset();
        CountFrames([Signal](int32 Frame) {
            if (Frame == 2) std::raise(Signal);
        });
        testing::internal::CaptureStderr();
        const int Status = RunGameLoop(World);
        const std::string Err = testing::internal::GetCapturedStderr();
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        // Shell convention for death by signal: SIGTERM (15) gives 143, SIGINT (2) gives 130.
        EXPECT_EQ(Status, 128 + Signal);
        EXPECT_EQ(Frames, 2) << "the frame that got the signal ends, and no other starts";
        EXPECT_EQ(LinesBesideSoundNote(Err), 1) << Err;
    }
}

TEST_F(ApplicationLoopTest, ExitRequestedInTheWatchdogFrameKeepsItsOwnStatus)
{
    // Two steps of 0.5 s reach the 1 s limit in the very frame that requests the exit, so 0 must
    // win over the watchdog's 3.
    FCommandLine::Set("-nullrhi -FixedDeltaSeconds=0.5 -WatchdogSeconds=1");
    CountFrames([](int32 Frame) {
        if (Frame == 2) FPlatformMisc::RequestExit(false);
    });
    EXPECT_EQ(RunGameLoop(World), 0);
}
}  // namespace

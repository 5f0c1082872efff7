// Exit requests, the core ticker and console variables.
#include "Engine/Platform/ConsoleVariables.h"
#include "Engine/Platform/PlatformMisc.h"
#include "Engine/Platform/Ticker.h"

#include <gtest/gtest.h>

namespace
{
// The exit request is state of the whole process. It is reset before the first check and again at
// the end, so that neither an earlier request nor this test's own one affects other code.
TEST(PlatformMiscTest, FirstExitRequestWinsItsStatus)
{
    FPlatformMisc::ResetExitRequest();
    EXPECT_FALSE(IsEngineExitRequested());
    FPlatformMisc::RequestExitWithStatus(false, 1);  // a failing test ends the run
    FPlatformMisc::RequestExitWithStatus(false, 0);  // a later passing one cannot turn it into success
    // A plain RequestExit does not replace the recorded status 1 either; after a reset the same
    // function, called with true, records 0.
    FPlatformMisc::RequestExit(false);
    EXPECT_TRUE(IsEngineExitRequested());
    EXPECT_EQ(FPlatformMisc::GetRequestedExitCode(), 1);
    FPlatformMisc::ResetExitRequest();
    FPlatformMisc::RequestExit(true);
    EXPECT_EQ(FPlatformMisc::GetRequestedExitCode(), 0);
    FPlatformMisc::ResetExitRequest();
}

// Time is fed in by hand in steps of 0.05 s. The one-shot is due at the third step and receives
// the 0.15 s since it was added, not the 0.05 s of the last step. The repeating one has fired once
// by then, at 0.1 s.
TEST(TickerTest, OneShotAndRepeatingCallbacksFollowRealTime)
{
    FTSTicker Ticker;
    int32 OneShot = 0, Repeating = 0;
    float OneShotDelta = 0.f;
    Ticker.AddTicker([&](float Dt) { ++OneShot; OneShotDelta = Dt; return false; }, 0.15f);
    Ticker.AddTicker([&](float) { return ++Repeating < 3; }, 0.1f);
    for (int32 i = 0; i < 3; ++i) Ticker.Tick(0.05f);  // 0.15 s
    EXPECT_EQ(OneShot, 1);
    EXPECT_NEAR(OneShotDelta, 0.15f, 1e-5f);
    EXPECT_EQ(Repeating, 1);
    // One more second is far more than two further intervals need. The count stops at 3 because 3
    // < 3 returns false, and returning false removes the ticker.
    for (int32 i = 0; i < 20; ++i) Ticker.Tick(0.05f);
    EXPECT_EQ(OneShot, 1);
    EXPECT_EQ(Repeating, 3);
    EXPECT_EQ(Ticker.Num(), 0);
}

// Callbacks change the list while Tick is walking it, both by adding and by removing.
TEST(TickerTest, CallbacksMayAddAndRemoveTickers)
{
    FTSTicker Ticker;
    int32 Inner = 0;
    FTSTickerHandle Doomed = Ticker.AddTicker([&](float) { ADD_FAILURE() << "removed before due"; return false; }, 1.f);
    Ticker.AddTicker([&](float) {
        Ticker.AddTicker([&](float) { ++Inner; return false; });
        // Removed at 0.01 s, so the later 2 s step, which is past its 1 s delay, must not reach
        // it.
        Ticker.RemoveTicker(Doomed);
        return false;
    });
    Ticker.Tick(0.01f);
    EXPECT_EQ(Inner, 0);  // added during the tick: runs from the next one
    Ticker.Tick(2.f);
    EXPECT_EQ(Inner, 1);
    EXPECT_EQ(Ticker.Num(), 0);
}

// Built at file scope, so both variables are registered before a test runs and are shared by the
// whole process.
TAutoConsoleVariable<int32> CVarTestMethod("test.Method", 2, "a test variable");
TAutoConsoleVariable<float> CVarTestScale("test.Scale", 100.f);

TEST(ConsoleVariablesTest, FoundByNameAndSetFromText)
{
    // The lookup ignores case: the variable was registered as "test.Method".
    IConsoleVariable* V = IConsoleManager::Get().FindConsoleVariable("TEST.method");
    ASSERT_NE(V, nullptr);
    EXPECT_EQ(V->GetInt(), 2);
    EXPECT_TRUE(V->Set("1"));
    EXPECT_EQ(CVarTestMethod.GetValueOnGameThread(), 1);
    // Text that is not a number is refused, and the value set before stays in place.
    EXPECT_FALSE(V->Set("fast"));
    EXPECT_EQ(V->GetInt(), 1);
    EXPECT_TRUE(IConsoleManager::Get().ProcessUserConsoleInput("test.Scale 67.5"));
    EXPECT_FLOAT_EQ(CVarTestScale->GetFloat(), 67.5f);
    EXPECT_FALSE(IConsoleManager::Get().ProcessUserConsoleInput("stat fps"));  // not a variable
    EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable("test.Missing"), nullptr);
    // Puts the starting value back, since the check for 2 above would fail if the test ran again
    // in the same process.
    V->Set(2);
}
}  // namespace

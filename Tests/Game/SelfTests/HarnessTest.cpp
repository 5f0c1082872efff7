// The self-test harness: switches, the four check forms, report bytes and encodings, and the exit status.
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/FileHelper.h"
#include "Engine/Platform/PlatformMisc.h"
#include "Talmorune/SelfTests/Harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace SelfTest;

namespace
{
// Runs the self-test harness against state the whole process shares: the command line, the
// requested exit code and the mark of a failed run. Checks are appended to an FSelfTestState, its
// reports are saved to disk and read back as raw bytes, and ending the run turns the outcome into
// an exit code. The fixture clears the exit request before and after each test, since a leftover
// one would decide the next test's result. The step table test needs none of this and drives its
// script frame by frame.
class HarnessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dir = std::filesystem::temp_directory_path() / ("talmo_harness_" + std::to_string(::getpid()));
        // The folder is removed but not created again, so a report can only be saved here if the
        // saver makes the missing folder itself.
        std::filesystem::remove_all(Dir);
        FPlatformMisc::ResetExitRequest();
    }
    void TearDown() override
    {
        std::filesystem::remove_all(Dir);
        FPlatformMisc::ResetExitRequest();
        FCommandLine::Set("");
    }
    std::string ReadBytes(const std::string& Name) const
    {
        // Binary mode keeps carriage returns, byte order marks and zero bytes as they are on disk.
        std::ifstream In(Dir / Name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    }
    FString PathOf(const char* Name) const { return FString((Dir / Name).string()); }
    std::filesystem::path Dir;
};
}  // namespace

TEST_F(HarnessTest, SwitchesMatchWholeTokensOnly)
{
    FCommandLine::Set("Port -TalmoSwimReport=Saved/TalmoSwimTest /TalmoFootsteps58Test -Dir=\"a b/c\"");
    EXPECT_FALSE(HasSwitch("TalmoSwimTest")) << "a report path naming another test does not switch it on";
    // Found although the command line has it behind a slash and in mixed case.
    EXPECT_TRUE(HasSwitch("talmofootsteps58test"));
    EXPECT_EQ(ReadSwitchValue("TalmoSwimReport="), FString("Saved/TalmoSwimTest"));
    // The quotes keep the space inside one value and are not part of the result.
    EXPECT_EQ(ReadSwitchValue("Dir="), FString("a b/c"));
    EXPECT_TRUE(ReadSwitchValue("Missing=").IsEmpty());
    // Answers are kept, but a new command line is read afresh.
    FCommandLine::Set("Port -TalmoSwimTest");
    // The same question was answered with no above, so an answer kept past the change of command
    // line would fail here.
    EXPECT_TRUE(HasSwitch("TalmoSwimTest"));
    EXPECT_FALSE(HasSwitch("talmofootsteps58test"));
}

TEST_F(HarnessTest, CheckFormsAndCaseLines)
{
    FSelfTestState S;
    S.bSwitchesRead = S.bActive = true;
    AppendObjectCheck(S, "door_opens", true, false);
    AppendResultString(S, false, "truck 4 door hinge");
    AppendResultLine(S, true, "walk speed");
    S.Case = 3;
    AppendCaseLine(S, true, "grip closes");
    // Both report lines passed, so the failure has to come from the checks that went into the
    // Checks array: the two kinds of output share one verdict.
    EXPECT_FALSE(S.AllPassed);
    EXPECT_EQ(S.ReportText, FString("PASS walk speed\nPASS case=3 grip closes\n"));
    ASSERT_EQ(S.Checks.Num(), 2);
    EXPECT_EQ(S.Checks[1]->AsString(), FString("FAIL: truck 4 door hinge"));
    EXPECT_FALSE(AllChecksPassed(S.Checks));

    // After the test finished nothing more is recorded.
    S.Finish();
    AppendObjectCheck(S, "late", false, true);
    AppendResultLine(S, false, "late");
    EXPECT_EQ(S.Checks.Num(), 2);
    EXPECT_EQ(S.ReportText, FString("PASS walk speed\nPASS case=3 grip closes\n"));
}

TEST_F(HarnessTest, ReportsAreExactBytesInAsciiOrUtf16)
{
    FSelfTestState S;
    S.bSwitchesRead = S.bActive = true;
    AppendObjectCheck(S, "ok_check", true, true);
    TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
    Report->SetBoolField("passed", S.AllPassed);
    Report->SetArrayField("checks", S.Checks);
    Report->SetNumberField("speed", 0.1);
    ASSERT_TRUE(SaveJsonReport(Report, PathOf("r.json")));
    // Fields keep the order they were set in, lines end in CRLF with tab indents, and nothing
    // follows the last brace. The number 0.1 appears with 17 significant digits, enough to read
    // the same double back.
    EXPECT_EQ(ReadBytes("r.json"),
              "{\r\n\t\"passed\": true,\r\n\t\"checks\": [\r\n\t\t{\r\n\t\t\t\"name\": \"ok_check\",\r\n\t\t\t\"ok\": true\r\n\t\t}\r\n\t],\r\n"
              "\t\"speed\": 0.10000000000000001\r\n}");

    ASSERT_TRUE(SaveTextReport("PASS VOCÊ\n", PathOf("t.txt")));
    const std::string Bytes = ReadBytes("t.txt");
    // Stops the test on a file that is too short, where substr could throw instead of reporting a
    // failure.
    ASSERT_GE(Bytes.size(), 4u);
    EXPECT_EQ(Bytes.substr(0, 2), std::string("\xFF\xFE", 2)) << "one non-ASCII character makes the file UTF-16LE with a BOM";
    // The explicit length keeps the zero byte: P is 0x50 0x00 in UTF-16LE, and a plain C string
    // would end after the P.
    EXPECT_EQ(Bytes.substr(2, 2), std::string("P\0", 2));
    EXPECT_TRUE(SaveJsonReport(Report, "")) << "an empty path writes nothing and is no failure";
}

TEST_F(HarnessTest, ExitStatusFollowsEveryCheckAndFailedWrites)
{
    FSelfTestState S;
    S.bSwitchesRead = S.bActive = true;
    AppendResultLine(S, false, "first");
    AppendResultLine(S, true, "second");
    AppendResultLine(S, true, "third");
    EndTestRunWithStatus(S.AllPassed);
    EXPECT_TRUE(FPlatformMisc::IsEngineExitRequested());
    EXPECT_EQ(FPlatformMisc::GetRequestedExitCode(), 1) << "one failing check fails the run even when later ones pass";

    FPlatformMisc::ResetExitRequest();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveTextReport("PASS x\n", "/proc/talmo/cannot/write.txt"));
    const std::string Err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(Err.find("/proc/talmo/cannot/write.txt"), std::string::npos) << "stderr names the file";
    // Success is passed in on purpose: the failed write alone has to turn the code into 1.
    EndTestRunWithStatus(true);
    EXPECT_EQ(FPlatformMisc::GetRequestedExitCode(), 1) << "a report that could not be written is no success";

    // Tests that end through an ordinary exit (Escape, or the end without a status) fail the same way.
    FPlatformMisc::ResetExitRequest();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveTextReport("PASS x\n", "/proc/talmo/cannot/write.txt"));
    ::testing::internal::GetCapturedStderr();
    EndTestRun();
    EXPECT_EQ(FPlatformMisc::GetRequestedExitCode(), 1);
    FPlatformMisc::ResetExitRequest();
    FPlatformMisc::MarkRunFailed();
    FPlatformMisc::RequestExitWithStatus(false, 3);
    EXPECT_EQ(FPlatformMisc::GetRequestedExitCode(), 3) << "a status already asked for is kept";
}

// A script's rows: holds run every frame of their row, an action once its wait is over (or its Ready answers
// true first), the next row starts on the next frame from time 0, and GoTo in an action overrides the order.
TEST(StepTable, RowsHoldWaitActAndJumpInOrder)
{
    struct FLog
    {
        FSelfTestState State;
        // Holds add a lower-case letter and actions an upper-case one, so the text shows which ran
        // on which frame.
        FString Trace;
        int32 Frames = 0;
        // Set by row 2's hold and read by its Ready on the same frame, which works only if the
        // hold runs first; otherwise a fourth c would precede the C.
        bool bReady = false;
        int32 Loops = 0;
    };
    using FRow = TStep<FLog>;
    static const FRow Steps[] = {
        {"hold a for 0.05 s", 0.05f, [](FLog& L) { L.Trace += "a"; }, [](FLog& L) { L.Trace += "A"; }},
        {"no wait", 0.f, nullptr, [](FLog& L) { L.Trace += "B"; }},
        {"wait up to 1 s for ready", 1.f, [](FLog& L) { L.Trace += "c"; L.bReady = L.Frames >= 6; },
         [](FLog& L) { L.Trace += "C"; }, [](FLog& L) { return L.bReady; }},
        {"loop back twice", 0.f, nullptr, [](FLog& L) {
             L.Trace += "D";
             // Rows count from 0, so this returns to the row that writes B. It jumps after the
             // first and second D, and the third D lets the script run out.
             if (++L.Loops < 3) L.State.GoTo(1);
         }},
    };
    FLog L;
    L.State.bSwitchesRead = L.State.bActive = true;
    bool bRunning = true;
    // Frames of 0.02 s: row 0 acts on its third frame (0.06 > 0.05).
    for (; L.Frames < 40 && bRunning; ++L.Frames)
    {
        // Time moves before the rows run. The other way round, row 0 would see 0, 0.02, 0.04 and
        // 0.06 and hold for four frames instead of three.
        L.State.Advance(0.02f);
        bRunning = RunSteps(L.State, Steps, L);
    }
    EXPECT_FALSE(bRunning) << "the script ends past its last row";
    // Ready turns true on frame 6, long before the row's 1 s time-out; on the loops it is true at once.
    EXPECT_EQ(L.Trace, FString("aaaA" "B" "cccC" "D" "BcC" "D" "BcC" "D")) << *L.Trace;
    // One past the last row's index, 3.
    EXPECT_EQ(L.State.Step, 4);
}

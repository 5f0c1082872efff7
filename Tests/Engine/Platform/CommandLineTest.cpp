// Switch and value matching on the command line, and the run settings read from it.
#include "Engine/App/Application.h"
#include "Engine/Platform/App.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/PlatformMisc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace
{
// Passes literal command lines to the parsing and run-setting functions and compares the answers
// with expected ones. The tests up to the run-settings table hand the line over as an argument.
// The later ones go through FCommandLine, which the whole process shares, so each of them ends by
// setting an empty line, or the tests that follow would read its switches. Failure messages carry
// the line that was tried, because one loop runs many rows.
struct FParamCase
{
    const char* Line;
    const char* Switch;
    bool bExpected;
};

TEST(CommandLineTest, ParamMatchesWholeTokensOnly)
{
    const FParamCase Cases[] = {
        {"Port -TalmoSwimTest", "TalmoSwimTest", true},
        {"Port /talmoswimtest", "TalmoSwimTest", true},       // slash and any case
        {"-TALMOSWIMTEST -nullrhi", "TalmoSwimTest", true},
        {"-TalmoSwimTestX", "TalmoSwimTest", false},           // longer name
        {"-XTalmoSwimTest", "TalmoSwimTest", false},
        {"TalmoSwimTest", "TalmoSwimTest", false},             // no marker
        {"-TalmoSwimReport=Saved/TalmoSwimTest", "TalmoSwimTest", false},  // inside a value
        {"-Dir=C:/x -TalmoSwimTest=1", "TalmoSwimTest", false}, // a value switch is not a presence switch
        {"", "TalmoSwimTest", false},
        {"-nullrhi", "", false},
    };
    for (const FParamCase& C : Cases)
        EXPECT_EQ(FParse::Param(C.Line, C.Switch), C.bExpected) << C.Line << " / " << C.Switch;
}

TEST(CommandLineTest, ValueReadsUpToBlankOrWholeQuotedText)
{
    FString Out;
    EXPECT_TRUE(FParse::Value("Port -Report=Saved/a.json -nullrhi", "Report=", Out));
    EXPECT_EQ(Out, "Saved/a.json");
    EXPECT_TRUE(FParse::Value("-report=\"My Folder/a b.json\" -x", "Report=", Out));
    EXPECT_EQ(Out, "My Folder/a b.json");
    // A blank right after the equals sign still counts as found: the call returns true and
    // overwrites the previous path with empty text. A missing name differs, as it returns false.
    EXPECT_TRUE(FParse::Value("-Report= -x", "Report=", Out));
    EXPECT_EQ(Out, "");

    // Out is empty after the case above, so a failed lookup that cleared it would go unnoticed
    // without this new text.
    Out = "kept";
    EXPECT_FALSE(FParse::Value("-TalmoSwimReport=x", "Report=", Out));  // only at a token's start
    EXPECT_FALSE(FParse::Value("-nullrhi", "Report=", Out));
    EXPECT_EQ(Out, "kept");
}

TEST(CommandLineTest, NumericValuesRejectText)
{
    int32 I = 7;
    float F = 2.f;
    EXPECT_TRUE(FParse::Value("-Count=12", "Count=", I));
    EXPECT_EQ(I, 12);
    EXPECT_FALSE(FParse::Value("-Count=12x", "Count=", I));
    EXPECT_FALSE(FParse::Value("-Count=", "Count=", I));
    EXPECT_EQ(I, 12);
    EXPECT_TRUE(FParse::Value("-FixedDeltaSeconds=0.0166667", "FixedDeltaSeconds=", F));
    EXPECT_FLOAT_EQ(F, 0.0166667f);
    EXPECT_FALSE(FParse::Value("-FixedDeltaSeconds=fast", "FixedDeltaSeconds=", F));
    // The C library parsers can take hexadecimal, leading blanks, hexadecimal floats and the word
    // infinity, so these four lines need stricter rules than a successful strtol or strtof.
    EXPECT_FALSE(FParse::Value("-Count=0x10", "Count=", I)) << "only decimal numbers are numbers";
    EXPECT_FALSE(FParse::Value("-Count=\" 12\"", "Count=", I));
    EXPECT_FALSE(FParse::Value("-S=0x1p3", "S=", F));
    EXPECT_FALSE(FParse::Value("-S=infinity", "S=", F));
}

TEST(CommandLineTest, QuotedTextNeverHoldsSwitchesOrValueNames)
{
    // Splitting this line at blanks alone would yield -TalmoSwimTest and -ProjectDir=/nonexistent
    // as tokens of their own. Quotes have to be tracked from the start of the line for both to
    // stay part of the values around them.
    const FString Line = "Port -TalmoFootsteps58Report=\"Saved/a -TalmoSwimTest b.json\" -X=\"a -ProjectDir=/nonexistent b\" -nullrhi";
    EXPECT_FALSE(FParse::Param(Line, "TalmoSwimTest"));
    FString Out;
    EXPECT_FALSE(FParse::Value(Line, "ProjectDir=", Out));
    EXPECT_TRUE(FParse::Value(Line, "TalmoFootsteps58Report=", Out));
    EXPECT_EQ(Out, "Saved/a -TalmoSwimTest b.json");
    EXPECT_TRUE(FParse::Value(Line, "X=", Out));
    EXPECT_EQ(Out, "a -ProjectDir=/nonexistent b");
    EXPECT_TRUE(FParse::Param(Line, "nullrhi")) << "the switch after the quoted values still counts";
    EXPECT_FALSE(FParse::Param("\"-nullrhi\"", "nullrhi")) << "a quoted switch is text";
}

struct FRunSettingsCase
{
    const char* Line;
    bool bRuns;
    // Empty on the rows that run, where the loop moves on before using it.
    const char* Named;  // what the error line must show
};

TEST(CommandLineTest, RunSettingsThatCannotBeRunAreOneLineErrors)
{
    // An unclosed quote refuses the whole line, and the error repeats the option only up to the
    // first blank, as in -TalmoFootsteps58Report="Saved/a. Numbers must be finite, decimal and
    // above zero. A step of 0.0166667 passes while 1e-30 and 60 do not, so the step has a lower
    // and an upper limit.
    const FRunSettingsCase Cases[] = {
        {"Port -FixedDeltaSeconds=0.0166667 -WatchdogSeconds=60", true, ""},
        {"Port -WatchdogSeconds=1e3", true, ""},
        {"Port", true, ""},
        {"Port -TalmoFootsteps58Report=\"Saved/a -TalmoSwimTest", false, "-TalmoFootsteps58Report=\"Saved/a"},
        {"Port -Report=\"a b\" -X=\"", false, "-X=\""},
        {"-WatchdogSeconds=abc", false, "-WatchdogSeconds=abc"},
        {"-WatchdogSeconds=-5", false, "-WatchdogSeconds=-5"},
        {"-WatchdogSeconds=0", false, "-WatchdogSeconds=0"},
        {"-WatchdogSeconds=inf", false, "-WatchdogSeconds=inf"},
        {"-WatchdogSeconds=nan", false, "-WatchdogSeconds=nan"},
        {"-WatchdogSeconds=0x10", false, "-WatchdogSeconds=0x10"},
        {"-WatchdogSeconds=", false, "-WatchdogSeconds="},
        {"-FixedDeltaSeconds=1e-30", false, "-FixedDeltaSeconds=1e-30"},
        {"-FixedDeltaSeconds=0", false, "-FixedDeltaSeconds=0"},
        {"-FixedDeltaSeconds=60", false, "-FixedDeltaSeconds=60"},
        {"-FixedDeltaSeconds=\"\x1b[2J\"", false, "\\x1B[2J"},  // control bytes never reach the terminal
    };
    for (const FRunSettingsCase& C : Cases)
    {
        FString Error;
        EXPECT_EQ(CheckRunSettings(C.Line, Error), C.bRuns) << C.Line;
        if (C.bRuns) continue;
        // Case counts here because the error must repeat the option as it was typed, and the
        // escaped control byte in upper-case hexadecimal.
        EXPECT_TRUE(Error.Contains(C.Named, ESearchCase::CaseSensitive)) << C.Line << " -> " << Error;
        EXPECT_FALSE(Error.Contains("\n")) << Error;
        EXPECT_FALSE(Error.Contains("\x1b")) << Error;
    }
}

TEST(CommandLineTest, ProgramRefusesABrokenLineBeforeWritingAnything)
{
    // The process id keeps parallel runs apart. The folder must not exist beforehand, since its
    // absence at the end is the proof that nothing was written.
    const std::string Dir = ::testing::TempDir() + "talmo_cli_" + std::to_string(::getpid());
    const std::string Project = "-ProjectDir=" + Dir;
    const char* Args[] = {"talmorune", "Port", "-nullrhi", Project.c_str(), "-TalmoFootsteps58Test",
                          "-TalmoFootsteps58Report=\"Saved/a", "-WatchdogSeconds=5", "b.json"};
    ::testing::internal::CaptureStderr();
    // The 8 counts the entries of Args with the program name included, so it has to change
    // together with the array. The quote opened in the sixth argument is never closed by the two
    // after it.
    const int Status = RunApplication(8, const_cast<char**>(Args));
    const std::string Err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Status, 2);
    EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
    EXPECT_NE(Err.find("-TalmoFootsteps58Report=\"Saved/a"), std::string::npos) << Err;
    EXPECT_FALSE(std::filesystem::exists(Dir)) << "nothing is written for a line that cannot run";
    // Both are process-wide, so they are put back for the tests that follow.
    FCommandLine::Set("");
    FPlatformMisc::ResetExitRequest();
}

TEST(CommandLineTest, ArgumentsWithBlanksAreQuotedWhenJoined)
{
    const char* Args[] = {"talmorune", "Port", "-Report=a b.json", "-nullrhi"};
    FCommandLine::Set(4, const_cast<char**>(Args));
    // The program name is dropped, and the quotes go around the value only. Around the whole
    // argument they would turn the option into plain text, as the quoted -nullrhi in an earlier
    // test shows.
    EXPECT_EQ(FCommandLine::Get(), "Port -Report=\"a b.json\" -nullrhi");
    FString Out;
    EXPECT_TRUE(FParse::Value(FCommandLine::Get(), "Report=", Out));
    EXPECT_EQ(Out, "a b.json");
    FCommandLine::Set("");
}

TEST(CommandLineTest, AppSettingsFollowTheLine)
{
    // The switch stands before the map on purpose: the map name is the first token that is not a
    // switch, not simply the first token.
    FCommandLine::Set("-nullrhi Port -FixedDeltaSeconds=0.05");
    EXPECT_FALSE(FApp::CanEverRender());
    EXPECT_TRUE(FApp::UseFixedTimeStep());
    EXPECT_DOUBLE_EQ(FApp::GetFixedDeltaTime(), 0.05);
    EXPECT_EQ(FApp::GetMapName(), "Port");

    // Setting a line replaces the earlier one completely, so rendering is possible again and the
    // map name is empty. A step of zero means no fixed step here, whereas CheckRunSettings refuses
    // it.
    FCommandLine::Set("-FixedDeltaSeconds=0 -Report=x");
    EXPECT_TRUE(FApp::CanEverRender());
    EXPECT_FALSE(FApp::UseFixedTimeStep());
    EXPECT_EQ(FApp::GetMapName(), "");
    FCommandLine::Set("");
}
}  // namespace

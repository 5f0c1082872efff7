// Switch and value matching on the command line, and the run settings read from it.
#include "Engine/Platform/App.h"
#include "Engine/Platform/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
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
    EXPECT_TRUE(FParse::Value("-Report= -x", "Report=", Out));
    EXPECT_EQ(Out, "");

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
}

TEST(CommandLineTest, ArgumentsWithBlanksAreQuotedWhenJoined)
{
    const char* Args[] = {"talmorune", "Port", "-Report=a b.json", "-nullrhi"};
    FCommandLine::Set(4, const_cast<char**>(Args));
    EXPECT_EQ(FCommandLine::Get(), "Port -Report=\"a b.json\" -nullrhi");
    FString Out;
    EXPECT_TRUE(FParse::Value(FCommandLine::Get(), "Report=", Out));
    EXPECT_EQ(Out, "a b.json");
    FCommandLine::Set("");
}

TEST(CommandLineTest, AppSettingsFollowTheLine)
{
    FCommandLine::Set("-nullrhi Port -FixedDeltaSeconds=0.05");
    EXPECT_FALSE(FApp::CanEverRender());
    EXPECT_TRUE(FApp::UseFixedTimeStep());
    EXPECT_DOUBLE_EQ(FApp::GetFixedDeltaTime(), 0.05);
    EXPECT_EQ(FApp::GetMapName(), "Port");

    FCommandLine::Set("-FixedDeltaSeconds=0 -Report=x");
    EXPECT_TRUE(FApp::CanEverRender());
    EXPECT_FALSE(FApp::UseFixedTimeStep());
    EXPECT_EQ(FApp::GetMapName(), "");
    FCommandLine::Set("");
}
}  // namespace

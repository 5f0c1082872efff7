// Ini reading, array keys, and Config properties set on object creation with bad values reported.
#include "Engine/Object/Class.h"
#include "Engine/Platform/Config.h"
#include "Engine/Platform/ConsoleVariables.h"

#include <gtest/gtest.h>

// Loads ini text from literals into the shared GConfig, creates objects of a small reflected
// class, and checks which properties took a value and what was printed to stderr. Text has to be
// loaded before NewObject, because properties are set while the object is created. Reports name
// file, line, section and key, so the expected line numbers are counted from the start of each
// literal and shift when a line is inserted. The fixture reloads the project's ini files after
// each test, but console variables keep their values, so the tests that change them put them back.
TALMO_ENUM(ETestConfigMode, Walk, Run)
IMPLEMENT_ENUM(ETestConfigMode)

class UTestConfigured : public UObject
{
    TALMO_CLASS(UTestConfigured, UObject)

    float WalkSpeedCm = 280.f;
    bool ShowArms = true;
    int32 Count = 3;
    ETestConfigMode Mode = ETestConfigMode::Walk;
    // One element that appears in none of the loaded lists, so a kept default can be told from an
    // emptied or half-filled list.
    TArray<float> Steps{1.f};
    // Registered below without CPF_Config, so a key of this name in the file must leave it at 5.
    float NotConfig = 5.f;
};

TALMO_REFLECT(UTestConfigured)
{
    // The same name the fixture loads its text under. If the two differed, the text would not
    // reach these properties.
    B.Config("Game");
    TALMO_PROPERTY(WalkSpeedCm, CPF_EditAnywhere | CPF_Config);
    TALMO_PROPERTY(ShowArms, CPF_EditAnywhere | CPF_Config);
    TALMO_PROPERTY(Count, CPF_Config);
    TALMO_PROPERTY(Mode, CPF_Config);
    TALMO_PROPERTY(Steps, CPF_Config);
    TALMO_PROPERTY(NotConfig, CPF_EditAnywhere);
}
IMPLEMENT_CLASS(UTestConfigured)

namespace
{
class ConfigTest : public ::testing::Test
{
protected:
    // Loaded text stays in the shared GConfig after a test, so the project's own files are read
    // again here.
    void TearDown() override { GConfig->LoadAll(); }
    // The path is only the name that reports print, while the content comes from Text.
    void Load(const char* Text) { GConfig->LoadFromString("Game", Text, "Config/DefaultGame.ini"); }
};

TEST_F(ConfigTest, ReadsTypedValuesAndArrays)
{
    // Item grows step by step: a, then a b, unchanged by the second +a, then a b a through the
    // dot, and finally a a once -b has removed the b. Plain has no prefix, so its second line
    // replaces the first. The section header ends in a carriage return, which must not become part
    // of its name.
    Load("; comment\n"
         "[/Script/Engine.Sec]\r\n"
         "Name = \"quoted value\"\n"
         "Speed=0.5\n"
         "Flag=True\n"
         "Whole=42\n"
         "+Item=a\n"
         "+Item=b\n"
         "+Item=a\n"   // already there
         ".Item=a\n"   // always appended
         "-Item=b\n"
         "Plain=x\n"
         "Plain=y\n");
    FString S;
    float F = 0.f;
    bool B = false;
    int32 I = 0;
    TArray<FString> A;
    // Sections and keys are found in any case. The calls below also name the same file in three
    // ways: Game, GGameIni and DefaultGame.ini.
    EXPECT_TRUE(GConfig->GetString("/script/engine.sec", "name", S, "Game"));
    EXPECT_EQ(S, "quoted value");
    EXPECT_TRUE(GConfig->GetFloat("/Script/Engine.Sec", "Speed", F, GGameIni));
    EXPECT_FLOAT_EQ(F, 0.5f);
    EXPECT_TRUE(GConfig->GetBool("/Script/Engine.Sec", "Flag", B, "DefaultGame.ini"));
    EXPECT_TRUE(B);
    EXPECT_TRUE(GConfig->GetInt("/Script/Engine.Sec", "Whole", I, "Game"));
    EXPECT_EQ(I, 42);
    EXPECT_FALSE(GConfig->GetInt("/Script/Engine.Sec", "Speed", I, "Game"));  // 0.5 is not whole
    EXPECT_EQ(GConfig->GetArray("/Script/Engine.Sec", "Item", A, "Game"), 2);
    EXPECT_EQ(A, (TArray<FString>{"a", "a"}));
    EXPECT_EQ(GConfig->GetArray("/Script/Engine.Sec", "Plain", A, "Game"), 1);
    EXPECT_EQ(A[0], "y");
    EXPECT_FALSE(GConfig->GetString("/Script/Engine.Sec", "Missing", S, "Game"));
    EXPECT_FALSE(GConfig->GetString("/Script/Engine.Sec", "Name", S, "Engine"));  // another file
}

TEST_F(ConfigTest, ObjectsGetConfigPropertiesFromTheirClassSection)
{
    Load("[/Script/Tests.TestConfigured]\n"
         "WalkSpeedCm=350\n"
         "ShowArms=false\n"
         "Mode=Run\n"
         "+Steps=2\n"
         "+Steps=3.5\n"
         "NotConfig=9\n"
         "[/Script/Tests.Other]\n"
         "Count=8\n");
    UTestConfigured* O = NewObject<UTestConfigured>();
    EXPECT_FLOAT_EQ(O->WalkSpeedCm, 350.f);
    EXPECT_FALSE(O->ShowArms);
    EXPECT_EQ(O->Mode, ETestConfigMode::Run);
    // The first + line starts from an empty list, not from the class default. Otherwise the result
    // would be 1, 2, 3.5.
    EXPECT_EQ(O->Steps, (TArray<float>{2.f, 3.5f}));
    EXPECT_EQ(O->Count, 3);            // its key is in another section
    EXPECT_FLOAT_EQ(O->NotConfig, 5.f);  // not a Config property
}

TEST_F(ConfigTest, MalformedValuesAreReportedWithFileLineAndKeyAndDefaultsKept)
{
    Load("[/Script/Tests.TestConfigured]\n"
         "WalkSpeedCm=fast\n"
         "ShowArms=maybe\n"
         "Count=12\n"
         "Mode=Fly\n"
         "+Steps=2\n"
         "+Steps=x\n");
    // Capture starts after loading because these lines are well formed as ini text. Their values
    // are judged only when an object with typed properties reads them.
    testing::internal::CaptureStderr();
    UTestConfigured* O = NewObject<UTestConfigured>();
    const std::string Err = testing::internal::GetCapturedStderr();
    EXPECT_FLOAT_EQ(O->WalkSpeedCm, 280.f);
    EXPECT_TRUE(O->ShowArms);
    EXPECT_EQ(O->Count, 12);  // good values next to bad ones still apply
    EXPECT_EQ(O->Mode, ETestConfigMode::Walk);
    EXPECT_EQ(O->Steps, (TArray<float>{1.f}));  // a list is set whole or not at all
    EXPECT_NE(Err.find("Config/DefaultGame.ini:2: [/Script/Tests.TestConfigured] WalkSpeedCm=fast"), std::string::npos) << Err;
    EXPECT_NE(Err.find("Config/DefaultGame.ini:3: "), std::string::npos) << Err;
    EXPECT_NE(Err.find("Config/DefaultGame.ini:5: "), std::string::npos) << Err;
    EXPECT_NE(Err.find("Config/DefaultGame.ini:7: "), std::string::npos) << Err;
    EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 4) << "one line per bad value";
}

TEST_F(ConfigTest, OnlyWholeDecimalValuesAreNumbers)
{
    struct FCase
    {
        // A std::string because one row holds a NUL byte, where a plain C string would end.
        std::string Value;
        bool bAccepted;
        float Expected;
    };
    // The NUL row is split into two literals because \00 would be read as a single octal escape;
    // the length of 3 keeps the byte and the 0 after it. Among the accepted forms are an exponent
    // and a trailing f, while 1e999 is refused because it does not fit a float.
    const FCase Cases[] = {
        {"2.5", true, 2.5f},      {"-3", true, -3.f},        {"1e2", true, 100.f},     {"0.5f", true, 0.5f},
        {std::string("2\0" "0", 3), false, 0},  // a NUL inside the value does not end it early
        {"0x10", false, 0},       {"inf", false, 0},         {"nan", false, 0},        {"1e999", false, 0},
        {"2 0", false, 0},        {"", false, 0},            {"+", false, 0},          {".", false, 0},
    };
    for (const FCase& C : Cases)
    {
        // Count gets the same text, and 2.5 is a good float but not a whole number. An accepted
        // row can therefore still print a report, so the check below looks for the WalkSpeedCm
        // line and not for silence.
        GConfig->LoadFromString("Game", "[/Script/Tests.TestConfigured]\nWalkSpeedCm=" + C.Value + "\nCount=" + C.Value + "\n",
                                "Config/DefaultGame.ini");
        testing::internal::CaptureStderr();
        UTestConfigured* O = NewObject<UTestConfigured>();
        const std::string Err = testing::internal::GetCapturedStderr();
        EXPECT_FLOAT_EQ(O->WalkSpeedCm, C.bAccepted ? C.Expected : 280.f) << C.Value;
        // Compares two truths: the report must be there exactly when the value is refused.
        EXPECT_EQ(Err.find("Config/DefaultGame.ini:2: [/Script/Tests.TestConfigured] WalkSpeedCm=") != std::string::npos, !C.bAccepted)
            << C.Value << "\n" << Err;
    }
    // Read as hexadecimal this would give 16, so the default of 3 shows that the value was
    // refused.
    Load("[/Script/Tests.TestConfigured]\nCount=0x10\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(NewObject<UTestConfigured>()->Count, 3) << "hexadecimal is not a whole number";
    testing::internal::GetCapturedStderr();
}

TEST_F(ConfigTest, MalformedValueEchoIsShortAndEscaped)
{
    // 1 << 20 is 1048576 characters, far more than a report may repeat.
    const std::string Huge(1 << 20, '7');
    Load(("[/Script/Tests.TestConfigured]\nWalkSpeedCm=\x1b[31m" + Huge + "\nShowArms=\x07\x7f\n").c_str());
    testing::internal::CaptureStderr();
    NewObject<UTestConfigured>();
    const std::string Err = testing::internal::GetCapturedStderr();
    // The limit covers both reports together, the cut WalkSpeedCm value and the short ShowArms
    // one.
    EXPECT_LT(Err.size(), 600u) << "a huge value is cut short";
    EXPECT_EQ(Err.find_first_of("\x1b\x07\x7f"), std::string::npos) << "control bytes are escaped";
    EXPECT_NE(Err.find("WalkSpeedCm=\\x1B[31m777"), std::string::npos) << Err;
    EXPECT_NE(Err.find("ShowArms=\\x07\\x7F"), std::string::npos) << Err;
    // The 5 stands for the escape byte and the four characters [31m before the sevens, so the
    // length told is 1048581, that of the value before cutting.
    EXPECT_NE(Err.find(std::to_string(Huge.size() + 5) + " bytes"), std::string::npos) << "the length is told: " << Err;
}

TEST_F(ConfigTest, UnknownKeysOfAClassSectionAreReportedOnce)
{
    // WalkSpeed is only the beginning of a real name, which is not a match. The key notconfig does
    // name a property, but one without CPF_Config, so it is as unknown as a misspelt one and is
    // reported the way the file spells it.
    Load("[/Script/Tests.TestConfigured]\nWalkSpeedCm=300\nWalkSpeed=400\nnotconfig=1\n[/Script/Tests.Elsewhere]\nAnything=1\n");
    testing::internal::CaptureStderr();
    UTestConfigured* O = NewObject<UTestConfigured>();
    // A second object reads the same section, so a report made per object would raise the count
    // below to 4. Anything belongs to a section these objects do not read and stays unreported.
    NewObject<UTestConfigured>();
    const std::string Err = testing::internal::GetCapturedStderr();
    EXPECT_FLOAT_EQ(O->WalkSpeedCm, 300.f);
    EXPECT_FLOAT_EQ(O->NotConfig, 5.f) << "a property that is not a setting is not set from the file";
    EXPECT_NE(Err.find("Config/DefaultGame.ini:3: [/Script/Tests.TestConfigured] WalkSpeed: unknown key"), std::string::npos) << Err;
    EXPECT_NE(Err.find("Config/DefaultGame.ini:4: [/Script/Tests.TestConfigured] notconfig: unknown key"), std::string::npos) << Err;
    EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 2) << "once per key, however many objects read the section\n" << Err;
}

TEST_F(ConfigTest, BrokenLinesAreReportedAndSkipped)
{
    // Capture has to start before loading here, since broken lines are reported while the text is
    // parsed and no object is involved.
    testing::internal::CaptureStderr();
    Load("Orphan=1\n[Sec\n[S]\nno equals here\nK=v\n");
    const std::string Err = testing::internal::GetCapturedStderr();
    EXPECT_NE(Err.find("Config/DefaultGame.ini:1: "), std::string::npos) << Err;
    EXPECT_NE(Err.find("Config/DefaultGame.ini:2: "), std::string::npos) << Err;
    EXPECT_NE(Err.find("Config/DefaultGame.ini:4: "), std::string::npos) << Err;
    FString S;
    EXPECT_TRUE(GConfig->GetString("S", "K", S, "Game"));
    EXPECT_EQ(S, "v");
}

TEST_F(ConfigTest, ProjectFilesNameTheDefaultMapAndGameMode)
{
    // The fixture reloads only after a test, so this one loads the project files itself and does
    // not depend on which test ran before.
    GConfig->LoadAll();
    FString Map, Mode;
    EXPECT_TRUE(GConfig->GetString("/Script/EngineSettings.GameMapsSettings", "GameDefaultMap", Map, GEngineIni));
    EXPECT_EQ(Map, "Port");
    EXPECT_TRUE(GConfig->GetString("/Script/EngineSettings.GameMapsSettings", "GlobalDefaultGameMode", Mode, GEngineIni));
    EXPECT_EQ(Mode, "/Script/Talmorune.TalmoGameMode");
}
// Registered for the whole run, not per test. Both start at 1, which the checks below tell apart
// from the 3 and 0.5 in the section.
TAutoConsoleVariable<int32> CVarConfigTestLevel("test.Config.Level", 1, "a console variable the settings section sets");
TAutoConsoleVariable<float> CVarConfigTestScale("test.Config.Scale", 1.f, "another one");

// The values a console-variable section leaves, and what it says about the lines it cannot use.
TEST_F(ConfigTest, SystemSettingsSetConsoleVariablesAndNameEachBadLine)
{
    GConfig->LoadFromString("Engine",
                            "[SystemSettings]\n"
                            "test.Config.Level=3\n"
                            "test.config.scale=0.5\n"
                            "test.Config.Missing=1\n"
                            "test.Config.Level=high\n",
                            "Config/DefaultEngine.ini");
    testing::internal::CaptureStderr();
    const int32 Errors = GConfig->ApplyConsoleVariables("SystemSettings", GEngineIni);
    const std::string Err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Errors, 2);
    EXPECT_NE(Err.find("Config/DefaultEngine.ini:4: [SystemSettings] test.Config.Missing"), std::string::npos) << Err;
    // The key's last value is the one that counts; it does not fit, so the variable keeps what it had.
    EXPECT_NE(Err.find("Config/DefaultEngine.ini:5: [SystemSettings] test.Config.Level=high"), std::string::npos) << Err;
    EXPECT_EQ(CVarConfigTestLevel.GetValueOnGameThread(), 1);
    EXPECT_FLOAT_EQ(CVarConfigTestScale.GetValueOnGameThread(), 0.5f);
    // A section that does not exist has nothing to apply and counts as no error.
    EXPECT_EQ(GConfig->ApplyConsoleVariables("NoSuchSection", GEngineIni), 0);
    // Only the scale was changed, and reloading the ini files in TearDown would not undo that.
    CVarConfigTestScale->Set(1.f);
}

// The shipped engine settings parse cleanly and select the upscaler settings the quay access test reads.
TEST_F(ConfigTest, ProjectSystemSettingsApplyWithoutErrors)
{
    // Names, Expected and Before belong together by index. A change to one of these settings in
    // the project's engine ini needs the same change in Expected.
    const char* const Names[4] = {"r.AntiAliasingMethod", "r.TSR.ThinGeometryDetection", "r.ScreenPercentage", "r.TSR.History.SampleCount"};
    const int32 Expected[4] = {4, 1, 100, 32};
    FString Before[4];
    for (int32 i = 0; i < 4; ++i)
    {
        IConsoleVariable* V = IConsoleManager::Get().FindConsoleVariable(Names[i]);
        // Stops the test while nothing has been changed yet, and before the next line would use a
        // null pointer.
        ASSERT_NE(V, nullptr) << Names[i];
        Before[i] = V->GetString();
    }
    GConfig->LoadAll();
    EXPECT_EQ(GConfig->ApplyConsoleVariables("SystemSettings", GEngineIni), 0);
    for (int32 i = 0; i < 4; ++i)
    {
        IConsoleVariable* V = IConsoleManager::Get().FindConsoleVariable(Names[i]);
        EXPECT_EQ(V->GetInt(), Expected[i]) << Names[i];
        // The check above does not end the test when it fails, so the loop still puts back all
        // four variables.
        V->Set(Before[i]);
    }
}
}  // namespace

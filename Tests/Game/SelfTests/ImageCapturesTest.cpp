// The image captures' settings: mode keywords, their order against console lines, and the settings record.
#include "Engine/Platform/ConsoleVariables.h"
#include "Talmorune/SelfTests/ImageCaptures.h"

#include <gtest/gtest.h>

using namespace ImageCaptures;

namespace
{
// Checks how image capture settings reach the console variables and how they are written to a
// record. The variables belong to the whole process, so the fixture notes the value of each one
// listed here and puts it back afterwards, matching saved values to names by index.
const char* const Touched[] = {"r.AntiAliasingMethod", "r.ShadowQuality", "r.SSR.Quality", "r.AmbientOcclusionLevels", "r.MaxAnisotropy"};

class ImageCapturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* Name : Touched)
        {
            IConsoleVariable* V = IConsoleManager::Get().FindConsoleVariable(Name);
            ASSERT_NE(V, nullptr) << Name << " is not declared";
            Saved.Add(V->GetString());
        }
    }
    void TearDown() override
    {
        // Counts the saved values, not the names: when SetUp stops at an undeclared variable,
        // TearDown still runs and must restore only what was noted.
        for (int32 i = 0; i < Saved.Num(); ++i) IConsoleManager::Get().FindConsoleVariable(Touched[i])->Set(Saved[i]);
    }
    static int32 Get(const char* Name) { return IConsoleManager::Get().FindConsoleVariable(Name)->GetInt(); }

    TArray<FString> Saved;
};

TEST_F(ImageCapturesTest, ModeKeywordsInAnyCase)
{
    struct FCase
    {
        const char* Mode;
        const char* Variable;
        int32 Expected;
    };
    const FCase Cases[] = {
        {"taa", "r.AntiAliasingMethod", 2}, {"FXAA", "r.AntiAliasingMethod", 1}, {"noshadow", "r.ShadowQuality", 0},
        {"NoScreen", "r.SSR.Quality", 0},   {"NoScreen", "r.AmbientOcclusionLevels", 0},
        {"TAAX", "r.AntiAliasingMethod", 7}, {"", "r.ShadowQuality", 7},
    };
    for (const FCase& C : Cases)
    {
        // Each case starts from 7, a value no mode here sets, so a 7 left over proves that an
        // unknown or empty mode changed nothing.
        RunConsoleLines("r.AntiAliasingMethod 7;r.ShadowQuality 7;r.SSR.Quality 7;r.AmbientOcclusionLevels 7");
        ApplyMode(nullptr, C.Mode);
        EXPECT_EQ(Get(C.Variable), C.Expected) << "mode \"" << C.Mode << "\", " << C.Variable;
    }
}

TEST_F(ImageCapturesTest, ConsoleLinesRunInOrderAndTheModeWins)
{
    // Neither the empty entry nor the unknown variable may stop the rest: ShadowQuality goes to 2,
    // and the last entry still brings it to 1.
    RunConsoleLines("r.AntiAliasingMethod 1;;r.ShadowQuality 2;no.such.variable 3;r.ShadowQuality 1");
    EXPECT_EQ(Get("r.AntiAliasingMethod"), 1);
    EXPECT_EQ(Get("r.ShadowQuality"), 1);
    ApplyMode(nullptr, "TAA");
    EXPECT_EQ(Get("r.AntiAliasingMethod"), 2);
}

TEST_F(ImageCapturesTest, SettingsRecordFinishedFirstAndOnlyDeclaredVariables)
{
    RunConsoleLines("r.ShadowQuality 0");
    IConsoleVariable* Anisotropy = IConsoleManager::Get().FindConsoleVariable("r.MaxAnisotropy");
    IConsoleManager::Get().Unregister(Anisotropy);
    const TSharedPtr<FJsonObject> Report = SettingsReport();
    // Registered again before anything is checked, because TearDown looks the variable up by name
    // and uses the result without a null test.
    IConsoleManager::Get().Register(Anisotropy);
    TArray<FString> Keys;
    for (const FJsonMember& M : Report->Values) Keys.Add(M.Key);
    EXPECT_EQ(Keys, (TArray<FString>{"finished", "r.AntiAliasingMethod", "r.ScreenPercentage", "r.TSR.History.ScreenPercentage",
                                     "r.TSR.History.SampleCount", "r.Shadow.Virtual.Enable", "r.ShadowQuality"}));
    EXPECT_TRUE(Report->GetBoolField("finished"));
    EXPECT_EQ(Report->GetNumberField("r.ShadowQuality"), 0.0);
    // Not set in this test nor restored by the fixture, so it relies on the value being 100
    // already.
    EXPECT_EQ(Report->GetNumberField("r.ScreenPercentage"), 100.0);
}
}  // namespace

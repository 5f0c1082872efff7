// Input action and mapping-context files: loading through the asset paths, and clear errors for broken files.
#include "Engine/Content/Asset.h"
#include "Engine/Input/EnhancedInput.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/FileHelper.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// A project folder of its own under the temporary directory, made current through -ProjectDir=.
class InputAssetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old command line is kept before Set replaces it, since TearDown needs it to undo the
        // change for tests that run later in the same process.
        SavedLine = FCommandLine::Get();
        // The process id keeps test runs that go on at the same time out of each other's folders.
        // Tests within one process share the name, one after another, so each must leave the
        // folder removed.
        Dir = std::filesystem::temp_directory_path() / ("talmo_input_assets_" + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir / "Content" / "InputTest");
        FCommandLine::Set(FString("-ProjectDir=") + Dir.string().c_str() + "/");
    }
    void TearDown() override
    {
        FCommandLine::Set(SavedLine);
        std::filesystem::remove_all(Dir);
    }
    void Write(const char* Name, const char* Text)
    {
        // A failed ASSERT_TRUE leaves only this helper, not the calling test, which goes on and
        // then fails when it loads the file.
        ASSERT_TRUE(FFileHelper::SaveStringToFile(Text, FString((Dir / "Content" / "InputTest" / Name).string())));
    }

    FString SavedLine;
    std::filesystem::path Dir;
};
}  // namespace

TEST_F(InputAssetTest, MappingContextLoadsItsActionsKeysAndModifiers)
{
    Write("IA_Move.ia.json", R"({"valueType": "Axis2D"})");
    // No valueType is given here, so the Boolean expected of this action further down can only
    // come from the default.
    Write("IA_Jump.ia.json", R"({})");
    Write("IMC_Walk.imc.json", R"({"mappings": [
        {"action": "/Game/InputTest/IA_Move.IA_Move", "key": "S", "modifiers": ["Negate"]},
        {"action": "/Game/InputTest/IA_Move", "key": "d", "modifiers": ["SwizzleYXZ", "Negate"]},
        {"action": "/Game/InputTest/IA_Jump.IA_Jump", "key": "SpaceBar"}
    ]})");
    // The context is loaded before any action is asked for, so its actions must be found through
    // the paths in its mappings. The file suffix .imc.json is no part of the asset path.
    const UInputMappingContext* Context = LoadObject<UInputMappingContext>(nullptr, "/Game/InputTest/IMC_Walk.IMC_Walk");
    ASSERT_NE(Context, nullptr);
    ASSERT_EQ(Context->GetMappings().Num(), 3);
    const UInputAction* Move = LoadObject<UInputAction>(nullptr, "/Game/InputTest/IA_Move.IA_Move");
    ASSERT_NE(Move, nullptr);
    EXPECT_EQ(Move->ValueType, EInputActionValueType::Axis2D);
    EXPECT_EQ(Context->GetMappings()[0].Action, Move);
    EXPECT_EQ(Context->GetMappings()[1].Action, Move) << "one action asset however its path is written";
    EXPECT_EQ(Context->GetMappings()[1].Key, EKeys::D) << "key names are matched without regard to case";
    // The order of the modifiers is compared too: they must be kept as the file lists them.
    EXPECT_EQ(Context->GetMappings()[1].Modifiers, (TArray<EInputModifier>{EInputModifier::SwizzleYXZ, EInputModifier::Negate}));
    EXPECT_EQ(Context->GetMappings()[2].Action->ValueType, EInputActionValueType::Boolean) << "Boolean is the default";
    EXPECT_EQ(LoadObject<UInputMappingContext>(nullptr, "/Game/InputTest/IMC_Missing"), nullptr);
}

TEST(InputAssetParseTest, BrokenFilesNameFileAndField)
{
    const struct
    {
        bool bContext;
        const char* Text;
        const char* Expected;   // part of the error
    } Cases[] = {
        {false, R"({"valueType": "Axis4D"})", "IA.json: valueType: unknown value type \"Axis4D\""},
        {false, R"({"valueType": 2})", "IA.json: valueType: must be a string"},
        {false, "{\n\"valueType\": \"Axis1D\",,\n}", "IA.json: line 2"},
        {true, R"({"map": []})", "IMC.json: mappings: missing"},
        {true, R"({"mappings": [{"action": "/Game/Nowhere/IA_X", "key": "W"}]})", "IMC.json: mappings[0].action: no input action at \"/Game/Nowhere/IA_X\""},
        {true, R"({"mappings": [{"action": "/Game/Nowhere/IA_X", "key": "Wheel"}]})", "IMC.json: mappings[0].key: unknown key \"Wheel\""},
        {true, R"({"mappings": [{"action": "/Game/Nowhere/IA_X"}]})", "IMC.json: mappings[0].key: missing"},
        {true, R"({"mappings": [7]})", "IMC.json: mappings[0]: must be an object"},
    };
    for (const auto& C : Cases)
    {
        FString Error;
        // Both branches are cast to UObject* because the conditional operator needs one common
        // type for the two results.
        UObject* Result = C.bContext ? static_cast<UObject*>(ParseInputMappingContextJson(C.Text, "IMC.json", Error))
                                     : static_cast<UObject*>(ParseInputActionJson(C.Text, "IA.json", Error));
        EXPECT_EQ(Result, nullptr) << C.Text;
        // Only a part of the message is compared, so its wording may grow, but file name, field
        // path and quoted value must stay exactly as written, case included.
        EXPECT_TRUE(Error.Contains(C.Expected, ESearchCase::CaseSensitive)) << "got: " << Error << "\nwanted: " << C.Expected;
    }
}

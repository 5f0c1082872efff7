// The forklift self-tests in a level without a forklift: each writes what it could check and ends the run
// the way its failure path says. A step runs once per process, so each test here runs its step once.
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/PlatformMisc.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace
{
// A floor and the player, no vehicles; reports go to a temporary project folder.
class ForkliftSelfTestsTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        Dir = std::filesystem::temp_directory_path() / ("talmo_forklift_selftests_" + std::to_string(::getpid()));
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
        FPlatformMisc::ResetExitRequest();
        Create(3000);
        World->BeginPlay();
    }
    void TearDown() override
    {
        Destroy();
        FCommandLine::Set("");
        FPlatformMisc::ResetExitRequest();
        std::filesystem::remove_all(Dir);
    }
    void RunSeconds(double Seconds)
    {
        for (int32 i = 0; i < static_cast<int32>(Seconds * 60.0); ++i) World->Tick(1.f / 60.f);
    }
    std::string Read(const std::string& Relative) const
    {
        std::ifstream In(Dir / Relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    }
    std::filesystem::path Dir;
};
}  // namespace

TEST_F(ForkliftSelfTestsTest, LimitAuditWithoutForkliftWritesOneFailureAndExitsWithOne)
{
    FCommandLine::Set(FString("Workshop -TalmoLimitAudit -ProjectDir=") + FString(Dir.string()));
    RunSeconds(2.9);
    EXPECT_FALSE(FPlatformMisc::IsEngineExitRequested()) << "the audit starts after 3 s";
    RunSeconds(0.3);
    EXPECT_EQ(Read("Evolution/Audit10/limit_results.txt"), "FAIL forklift available\n");
    EXPECT_TRUE(FPlatformMisc::IsEngineExitRequested());
    EXPECT_EQ(FPlatformMisc::GetRequestedExitCode(), 1);
}

TEST_F(ForkliftSelfTestsTest, EngineSoundTestWithoutForkliftReportsOneFailingCheck)
{
    FCommandLine::Set(FString("Workshop -TalmoForklift54Test -TalmoForklift54Report=") + FString((Dir / "f54.json").string()));
    RunSeconds(3.1);
    const std::string Report = Read("f54.json");
    ASSERT_FALSE(Report.empty());
    EXPECT_NE(Report.find("\"passed\": false"), std::string::npos);
    EXPECT_NE(Report.find("\"name\": \"forklift_and_audio_controller_found\""), std::string::npos);
    EXPECT_EQ(Report.find("\"name\"", Report.find("forklift_and_audio_controller_found")), std::string::npos) << "no other check";
    // The held-phase extremes never moved from their starting values 10 and -10.
    EXPECT_NE(Report.find("\"held_volume_range\": -20"), std::string::npos);
    EXPECT_NE(Report.find("\"held_pitch_range\": -20"), std::string::npos);
    EXPECT_TRUE(FPlatformMisc::IsEngineExitRequested());
}

// Building the game world from a map: game mode, controller, HUD, pawn at the player start; and map errors.
#include "Engine/App/Application.h"
#include "Engine/Object/Class.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/FileHelper.h"
#include "Engine/World/GameFramework.h"
#include "Engine/World/SceneComponent.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

// Builds worlds from small JSON maps in a temporary project directory and checks which actors
// result, then runs the whole program on bad maps and without a display. The map names its game
// mode by script path, and that mode's constructor supplies the pawn, controller and HUD classes
// defined here. Tests that call CreateGameWorld directly pass the project directory through the
// global command line; those that call RunApplication pass it as an argument.
class ATestAppPawn : public APawn
{
    TALMO_CLASS(ATestAppPawn, APawn)
    ATestAppPawn() { SetRootComponent(CreateDefaultSubobject<USceneComponent>(FName("Root"))); }
    bool bBegunPlay = false;
    void BeginPlay() override
    {
        APawn::BeginPlay();
        bBegunPlay = true;
    }
};
TALMO_REFLECT_EMPTY(ATestAppPawn)
IMPLEMENT_CLASS(ATestAppPawn)

class ATestAppController : public AController
{
    TALMO_CLASS(ATestAppController, AController)
    AActor* ReceivedHUD = nullptr;
    // Keeps the pointer so that the test can compare it with the HUD actor found in the world.
    void SetHUD(AActor* NewHUD) override { ReceivedHUD = NewHUD; }
};
TALMO_REFLECT_EMPTY(ATestAppController)
IMPLEMENT_CLASS(ATestAppController)

class ATestAppHUD : public AActor
{
    TALMO_CLASS(ATestAppHUD, AActor)
};
TALMO_REFLECT_EMPTY(ATestAppHUD)
IMPLEMENT_CLASS(ATestAppHUD)

class ATestAppGameMode : public AGameModeBase
{
    TALMO_CLASS(ATestAppGameMode, AGameModeBase)
    ATestAppGameMode()
    {
        // Set in the constructor, so the classes are in place as soon as the mode exists.
        DefaultPawnClass = ATestAppPawn::StaticClass();
        PlayerControllerClass = ATestAppController::StaticClass();
        HUDClass = ATestAppHUD::StaticClass();
    }
};
TALMO_REFLECT_EMPTY(ATestAppGameMode)
IMPLEMENT_CLASS(ATestAppGameMode)

namespace
{
class GameWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directories.
        Root = FString((std::filesystem::temp_directory_path() / ("talmo_gameworld_test_" + std::to_string(::getpid()))).string());
        // An earlier process with the same id may have left its maps behind.
        std::filesystem::remove_all(Root.Std());
        // CreateGameWorld takes only the map's name, so the project directory has to reach it this
        // way.
        FCommandLine::Set("-nullrhi -ProjectDir=" + Root);
    }
    void TearDown() override
    {
        FCommandLine::Set("");
        std::filesystem::remove_all(Root.Std());
    }
    // A failed ASSERT here returns from WriteMap only: the test is marked as failed but goes on.
    void WriteMap(const char* Name, const char* Json) { ASSERT_TRUE(FFileHelper::SaveStringToFile(Json, Root + "/Content/Maps/" + Name + ".json")); }
    FString Root;
};

TEST_F(GameWorldTest, PawnOfTheGameModeStartsAtTheFirstPlayerStartPossessed)
{
    // The two starts differ in place and yaw, so the values expected below can only come from
    // Start1.
    WriteMap("Tiny", R"({
        "gameMode": "/Script/Tests.TestAppGameMode",
        "actors": [
            {"class": "PlayerStart", "name": "Start1", "location": [100, 200, 90], "rotation": [10, 90, 5]},
            {"class": "PlayerStart", "name": "Start2", "location": [-500, 0, 0]}
        ]
    })");
    UWorld* World = nullptr;
    FString Error;
    ASSERT_TRUE(CreateGameWorld("Tiny", World, Error)) << Error;
    EXPECT_TRUE(World->HasBegunPlay());
    ASSERT_NE(Cast<ATestAppGameMode>(World->GetAuthGameMode()), nullptr);

    ATestAppPawn* Pawn = nullptr;
    ATestAppController* Controller = nullptr;
    ATestAppHUD* HUD = nullptr;
    // The world's actor list is the only source used for the three, so this also proves that they
    // were spawned into this world.
    for (AActor* A : World->GetActors())
    {
        if (auto* P = Cast<ATestAppPawn>(A)) Pawn = P;
        if (auto* C = Cast<ATestAppController>(A)) Controller = C;
        if (auto* H = Cast<ATestAppHUD>(A)) HUD = H;
    }
    ASSERT_TRUE(Pawn && Controller && HUD);
    EXPECT_TRUE(Pawn->bBegunPlay);
    EXPECT_EQ(Pawn->GetController(), Controller);
    EXPECT_EQ(Controller->ReceivedHUD, HUD);
    EXPECT_EQ(HUD->GetOwner(), Controller);
    EXPECT_NEAR(Pawn->GetActorLocation().X, 100.0, 1e-3);
    EXPECT_NEAR(Pawn->GetActorLocation().Y, 200.0, 1e-3);
    // Only the start's yaw turns the pawn: pitch and roll would tip it over.
    EXPECT_NEAR(Pawn->GetActorRotation().Yaw, 90.0, 1e-3);
    EXPECT_NEAR(Pawn->GetActorRotation().Pitch, 0.0, 1e-3);
    EXPECT_NEAR(Pawn->GetActorRotation().Roll, 0.0, 1e-3);
    DestroyGameWorld(World);
}

TEST_F(GameWorldTest, UnknownGameModeFallsBackToTheBaseGameMode)
{
    // The empty actor list also shows that a map without a player start still gives a world.
    WriteMap("NoMode", R"({"gameMode": "/Script/Tests.NoSuchMode", "actors": []})");
    UWorld* World = nullptr;
    FString Error;
    testing::internal::CaptureStderr();
    // The result is asserted only after the capture has ended: an ASSERT that returned earlier
    // would leave stderr captured.
    const bool bOk = CreateGameWorld("NoMode", World, Error);
    const std::string Err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bOk) << Error;
    ASSERT_NE(World->GetAuthGameMode(), nullptr);
    // Compares the exact class, since a cast would also accept a derived game mode.
    EXPECT_EQ(World->GetAuthGameMode()->GetClass(), AGameModeBase::StaticClass());
    EXPECT_NE(Err.find("/Script/Tests.NoSuchMode"), std::string::npos) << Err;
    DestroyGameWorld(World);
}

TEST_F(GameWorldTest, ProgramExitsNonZeroNamingTheMissingOrBrokenMap)
{
    // Valid JSON, but the location is a string where the other maps give three numbers, so the
    // failure comes from reading the field, not from parsing.
    WriteMap("Broken", R"({"actors": [{"class": "PlayerStart", "name": "S", "location": "here"}]})");
    struct FCase
    {
        const char* Map;
        // Text the error must contain: the file name for the missing map, the field name for the
        // broken one.
        const char* Mentions;
    } Cases[] = {{"Nowhere", "Nowhere.json"}, {"Broken", "location"}};
    for (const FCase& C : Cases)
    {
        const std::string ProjectArg = "-ProjectDir=" + Root.Std();
        // Laid out like argv, with the program name first; the count passed to RunApplication must
        // match the number of entries.
        const char* Args[] = {"talmorune", C.Map, "-nullrhi", ProjectArg.c_str(), "-FixedDeltaSeconds=0.1", "-WatchdogSeconds=1"};
        testing::internal::CaptureStderr();
        const int Status = RunApplication(6, const_cast<char**>(Args));
        const std::string Err = testing::internal::GetCapturedStderr();
        EXPECT_NE(Status, 0) << C.Map;
        // 3 is the watchdog's status: a run that wrongly entered the loop would end with it after
        // 1 s, and would also pass the non-zero check.
        EXPECT_NE(Status, 3) << C.Map << ": must fail at start-up, not by the watchdog";
        EXPECT_NE(Err.find(C.Mentions), std::string::npos) << Err;
    }
}
}  // namespace

namespace
{
// Clears the display variables for one test and puts them back after.
struct FNoDisplay
{
    // Holds only the variables that were set, so one that was unset before stays unset afterwards.
    std::vector<std::pair<std::string, std::string>> Saved;
    FNoDisplay()
    {
        for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
            if (const char* V = std::getenv(Name))
            {
                // Copied into strings before unsetenv, which may invalidate the pointer getenv
                // returned.
                Saved.emplace_back(Name, V);
                unsetenv(Name);
            }
    }
    ~FNoDisplay()
    {
        for (const auto& [Name, Value] : Saved) setenv(Name.c_str(), Value.c_str(), 1);
    }
};
}  // namespace

TEST_F(GameWorldTest, WithoutADisplayTheProgramSaysHowToRunHeadlessAndExitsNonZero)
{
    WriteMap("Small", R"({"actors": [{"class": "PlayerStart", "name": "S", "location": [0, 0, 100]}]})");
    // A named object, so the variables stay cleared through both runs below; a temporary would put
    // them back at once.
    const FNoDisplay NoDisplay;
    const std::string ProjectArg = "-ProjectDir=" + Root.Std();
    {
        const char* Args[] = {"talmorune", "Small", ProjectArg.c_str(), "-FixedDeltaSeconds=0.1", "-WatchdogSeconds=1"};
        testing::internal::CaptureStderr();
        const int Status = RunApplication(5, const_cast<char**>(Args));
        const std::string Err = testing::internal::GetCapturedStderr();
        // Neither success nor the watchdog's 3, so the run stopped for the display and not for
        // time.
        EXPECT_EQ(Status, 4);
        EXPECT_NE(Err.find("No display found"), std::string::npos) << Err;
        EXPECT_NE(Err.find("-nullrhi"), std::string::npos) << Err;
        EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << "one line: " << Err;
    }
    {
        // Headless as asked: the run goes on until the watchdog ends it.
        const char* Args[] = {"talmorune", "Small", "-nullrhi", ProjectArg.c_str(), "-FixedDeltaSeconds=0.1", "-WatchdogSeconds=1"};
        testing::internal::CaptureStderr();
        const int Status = RunApplication(6, const_cast<char**>(Args));
        const std::string Err = testing::internal::GetCapturedStderr();
        // Ending by the watchdog proves that the loop ran: about ten steps of 0.1 s with the same
        // variables cleared, the only change being -nullrhi.
        EXPECT_EQ(Status, 3) << Err;
        EXPECT_EQ(Err.find("No display found"), std::string::npos) << Err;
    }
}

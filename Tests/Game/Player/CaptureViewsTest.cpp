// The scene capture views: without the switch nothing happens; with it six screenshots are requested in table
// order from a camera of the run's own, each a little over 3 s after its view was placed.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Render/Screenshot.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/HUD.h"
#include "Talmorune/Player/Player.h"

#include <gtest/gtest.h>

namespace
{
constexpr float Step = 1.f / 30.f;

struct FShot
{
    FString Path;
    double Time;
    FVector CameraLocation;
    FRotator CameraRotation;
    float FieldOfView;
};

// A player with its controller and HUD, under a given command line (restored afterwards).
class CaptureViewsTest : public ::testing::Test
{
protected:
    void Start(const char* CommandLine)
    {
        SavedLine = FCommandLine::Get();
        FCommandLine::Set(FString(CommandLine));
        World = UWorld::CreateWorld();
        Controller = World->SpawnActor<APlayerController>(APlayerController::StaticClass());
        World->SetFirstPlayerController(Controller);
        HUD = World->SpawnActor<ATalmoHUD>(ATalmoHUD::StaticClass());
        Controller->SetHUD(HUD);
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 5000)));
        Controller->Possess(Player);
        Player->GetCharacterMovement()->GravityScale = 0.f;   // no floor here: keep the player in place
        World->BeginPlay();
    }
    void TearDown() override
    {
        if (World) UWorld::DestroyWorld(World);
        FCommandLine::Set(SavedLine);
    }
    // Ticks for Seconds of world time, noting every screenshot request with the view it was taken from.
    void Run(double Seconds, TArray<FShot>& Shots, const TFunction<void()>& EachFrame = nullptr)
    {
        const int32 Frames = static_cast<int32>(Seconds / Step);
        for (int32 i = 0; i < Frames; ++i)
        {
            World->Tick(Step);
            if (!FScreenshotRequest::GetFilename().IsEmpty())
            {
                const ACameraActor* Cam = Cast<ACameraActor>(Controller->GetViewTarget());
                Shots.Add({FScreenshotRequest::GetFilename(), World->GetTimeSeconds(), Cam ? Cam->GetActorLocation() : FVector::ZeroVector,
                           Cam ? Cam->GetActorRotation() : FRotator(), Cam ? Cam->GetCameraComponent()->FieldOfView : 0.f});
                FScreenshotRequest::RequestScreenshot(FString(), false);   // clears the record, so the next request shows
            }
            if (EachFrame) EachFrame();
        }
    }
    int32 CameraActors() const
    {
        int32 N = 0;
        for (TActorIterator<ACameraActor> It(World); It; ++It) ++N;
        return N;
    }

    FString SavedLine;
    UWorld* World = nullptr;
    APlayerController* Controller = nullptr;
    ATalmoHUD* HUD = nullptr;
    ATalmoPlayer* Player = nullptr;
};

const char* const Names[] = {"Rua", "Fachada", "Lago", "Lago-em-movimento", "Piscina", "Aerea"};
}  // namespace

TEST_F(CaptureViewsTest, WithoutTheSwitchNothingHappens)
{
    for (const char* Line : {"-nullrhi", "-nullrhi -NuvraCaptureDir="})
    {
        SCOPED_TRACE(Line);
        Start(Line);
        FScreenshotRequest::RequestScreenshot(FString(), false);
        TArray<FShot> Shots;
        Run(25, Shots);
        EXPECT_EQ(Shots.Num(), 0);
        EXPECT_EQ(CameraActors(), 0);
        EXPECT_TRUE(HUD->bShowHUD);
        EXPECT_EQ(Controller->GetViewTarget(), Player);
        UWorld::DestroyWorld(World);
        World = nullptr;
        FCommandLine::Set(SavedLine);
    }
}

TEST_F(CaptureViewsTest, SixViewsInTableOrderThreeSecondsApart)
{
    Start("-nullrhi -NuvraCaptureDir=Saved/Capturas");
    FScreenshotRequest::RequestScreenshot(FString(), false);
    TArray<FShot> Shots;
    Run(40, Shots);

    ASSERT_EQ(Shots.Num(), 6);
    for (int32 i = 0; i < 6; ++i)
    {
        EXPECT_EQ(Shots[i].Path, FString("Saved/Capturas/") + Names[i] + ".png");
        // Each view is placed on the frame after the previous shot and shot once more than 3 s have passed.
        const double Gap = Shots[i].Time - (i == 0 ? 1.0 : Shots[i - 1].Time);
        EXPECT_GT(Gap, 3.0) << Names[i];
        EXPECT_LT(Gap, 3.0 + 3 * Step + 1e-6) << Names[i];
    }
    // The lake twice from one viewpoint; the street view looks from its position toward its target, level.
    EXPECT_EQ(Shots[2].CameraLocation, Shots[3].CameraLocation);
    EXPECT_EQ(Shots[0].CameraLocation, FVector(-13000, 21000, 1180));
    const FRotator Street = (FVector(-24750, 20750, 1250) - FVector(-13000, 21000, 1180)).Rotation();
    EXPECT_NEAR(FRotator::NormalizeAxis(Shots[0].CameraRotation.Yaw - Street.Yaw), 0, 1e-3);
    EXPECT_NEAR(Shots[0].CameraRotation.Pitch, Street.Pitch, 1e-3);
    EXPECT_NEAR(Shots[0].CameraRotation.Roll, 0, 1e-6);
    const float Fovs[] = {81, 77, 76, 76, 75, 70};
    for (int32 i = 0; i < 6; ++i) EXPECT_EQ(Shots[i].FieldOfView, Fovs[i]) << Names[i];
    EXPECT_EQ(Shots[5].CameraLocation, FVector(-43300, 25600, 19500));

    // The run does not end anything: the last view stays, the HUD stays hidden, one camera in all.
    EXPECT_FALSE(HUD->bShowHUD);
    EXPECT_EQ(CameraActors(), 1);
    EXPECT_EQ(Controller->GetViewTarget()->GetActorLocation(), FVector(-43300, 25600, 19500));
}

TEST_F(CaptureViewsTest, DestroyedCameraIsRespawnedAndTheViewPlacedAgain)
{
    Start("-nullrhi -NuvraCaptureDir=Saved/Capturas/");
    FScreenshotRequest::RequestScreenshot(FString(), false);
    TArray<FShot> Shots;
    bool bDestroyed = false;
    Run(45, Shots, [&] {
        // Half-way through the wait of the third view ("Lago"), its camera goes.
        if (!bDestroyed && Shots.Num() == 2 && World->GetTimeSeconds() > Shots[1].Time + 1.5)
        {
            World->DestroyActor(Controller->GetViewTarget());
            bDestroyed = true;
        }
    });
    ASSERT_TRUE(bDestroyed);
    ASSERT_EQ(Shots.Num(), 6);
    for (int32 i = 0; i < 6; ++i) EXPECT_EQ(Shots[i].Path, FString("Saved/Capturas/") + Names[i] + ".png");
    // The new camera shows the lake from the lake's viewpoint, after a full wait of its own.
    EXPECT_EQ(Shots[2].CameraLocation, FVector(-32300, -20090, 1460));
    EXPECT_GT(Shots[2].Time - Shots[1].Time, 4.5);
    EXPECT_EQ(CameraActors(), 1);
}

// The player: settings, walking and running, camera height, look smoothing and limits, small input
// handlers, and the HUD's message line.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/EnhancedInput.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/Canvas.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/Config.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/HUD.h"
#include "Talmorune/Player/Player.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
// A flat floor, a player controller and the player standing on the floor, begun play.
class PlayerTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        Create();
        // Play begins only after Create, so the player's BeginPlay has its controller and floor;
        // the camera height and the welcome message tested below are set by this call.
        World->BeginPlay();
    }
    void TearDown() override { Destroy(); }
    double Speed2D() const { return Player->GetVelocity().Size2D(); }
};
}  // namespace

TEST(PlayerRoster, PlayerClassAndSettings)
{
    // A class path leaves out the C++ prefix letter: ATalmoPlayer is found as TalmoPlayer.
    UClass* C = UClass::FindByPath("/Script/Talmorune.TalmoPlayer");
    ASSERT_EQ(C, ATalmoPlayer::StaticClass());
    EXPECT_TRUE(C->IsChildOf(ACharacter::StaticClass()));
    EXPECT_EQ(C->GetConfigName(), FString("Game"));
    int32 ConfigCount = 0;
    for (const FProperty* P : C->GetOwnProperties()) ConfigCount += P->HasAnyFlags(CPF_Config) ? 1 : 0;
    EXPECT_EQ(ConfigCount, 10);
    // After the ten settings and ten components, the links and reflected state in their order.
    const char* Links[] = {"Seat", "Driving", "DebugGrip", "LeftFingerOverrides", "RightFingerOverrides", "HeldLeft", "HeldRight",
                           "LeftAnim", "RightAnim", "PendingLeft", "PendingRight", "FallBody74", "FallCamera74", "SwimWater",
                           "WaterDrops", "SwimAudio"};
    const TArray<FProperty*>& Props = C->GetOwnProperties();
    // Asserted, not just expected, because the loop below indexes up to 35 and would read past a
    // shorter list. The count is 10 settings + 10 components + 16 links.
    ASSERT_EQ(Props.Num(), 36);
    for (int32 i = 0; i < 16; ++i) EXPECT_EQ(Props[20 + i]->Name, FName(Links[i]));
    EXPECT_TRUE(Props[20 + 13]->HasAnyFlags(CPF_Transient)) << "SwimWater";
    EXPECT_NE(UClass::FindByPath("/Script/Talmorune.TalmoGameMode"), nullptr);
    EXPECT_NE(UClass::FindByPath("/Script/Talmorune.TalmoHUD"), nullptr);
}

TEST(PlayerSettings, BrokenValuesFallBackToDefaults)
{
    struct FCase
    {
        float Walk, Up, Down;
        bool bReplaced;
        float WalkAfter, UpAfter, DownAfter;
    };
    // The walk speed and the look limits are repaired independently: row three replaces -5 with
    // 280 and keeps 60 and 40. The two look limits are replaced as a pair, so in row four the
    // valid 10 also becomes 85.
    const FCase Cases[] = {
        {350, 85, 85, false, 350, 85, 85},
        {0, 85, 85, true, 280, 85, 85},
        {-5, 60, 40, true, 280, 60, 40},
        {280, -90, 10, true, 280, 85, 85},   // [-10, -90] is an empty, inverted range
        {280, 0, 0, false, 280, 0, 0},       // a level-only view is allowed
    };
    for (const FCase& Case : Cases)
    {
        // SanitizeSettings writes its repairs into the object, so each case gets a new one and no
        // value carries over from the row before.
        ATalmoPlayer* P = NewObject<ATalmoPlayer>();
        P->WalkSpeedCm = Case.Walk;
        P->MaxLookUpDegrees = Case.Up;
        P->MaxLookDownDegrees = Case.Down;
        EXPECT_EQ(P->SanitizeSettings(), Case.bReplaced) << Case.Walk << " " << Case.Up << " " << Case.Down;
        EXPECT_EQ(P->WalkSpeedCm, Case.WalkAfter);
        EXPECT_EQ(P->MaxLookUpDegrees, Case.UpAfter);
        EXPECT_EQ(P->MaxLookDownDegrees, Case.DownAfter);
        P->MarkAsGarbage();
    }
    // One collection after the loop frees the objects of all the cases, which were marked as
    // garbage in turn.
    CollectGarbage();
}

TEST_F(PlayerTest, BeginPlayPlacesCameraAndPostsWelcome)
{
    EXPECT_FALSE(Player->VRMode);
    // The height counts from the feet, not from the capsule's centre.
    EXPECT_NEAR(Player->Camera->GetRelativeLocation().Z, 170, 1e-6);
    EXPECT_EQ(Player->TimedMessage, FString("Bem-vindo ao Nuvra KL. F entra no carro. E liga o motor."));
    EXPECT_NEAR(Player->TimedMessageExpiry, World->GetTimeSeconds() + 5.0, 1e-4);
    EXPECT_TRUE(Player->HelpShown);
}

TEST_F(PlayerTest, DoubleTapOfWRunsOnlyWithinThreeTenths)
{
    struct FCase
    {
        double Gap;
        bool bRuns;
    };
    // The limit is inclusive: a gap of exactly 0.3 s still runs. The running case stands last
    // because the release check after the loop needs a run in progress.
    for (const FCase& Case : {FCase{0.3, true}, FCase{0.31, false}, FCase{0.1, true}})
    {
        Player->OnForwardReleased();
        Player->Running = false;
        // The earlier press is backdated instead of waiting out the gap, so no frame ticks in this
        // test and UpdateWalkSpeed has to be called by hand.
        Player->LastWPressTime = World->GetTimeSeconds() - Case.Gap;
        Player->OnForwardPressed();
        Player->UpdateWalkSpeed();
        EXPECT_EQ(Player->Running, Case.bRuns) << "gap " << Case.Gap;
        // Running is twice the walk speed, 2 * 280 = 560.
        EXPECT_EQ(Player->GetCharacterMovement()->MaxWalkSpeed, Case.bRuns ? 560.f : 280.f);
    }
    Player->OnForwardReleased();
    // No UpdateWalkSpeed call comes between the release and this check, so the release handler
    // itself must write the movement speed.
    EXPECT_EQ(Player->GetCharacterMovement()->MaxWalkSpeed, 280.f) << "releasing W ends the run at once";
}

TEST_F(PlayerTest, WalksAtWalkSpeedAlongTheViewYaw)
{
    Frames(30);  // settle on the floor
    Controller->SetControlRotation(FRotator(0, 90, 0));
    for (int32 i = 0; i < 120; ++i)
    {
        // The input is given again before every tick, as a held key would do; 120 frames leave
        // time to accelerate to a steady speed.
        Player->MoveForward(1.f);
        World->Tick(Step);
    }
    const FVector V = Player->GetVelocity();
    EXPECT_NEAR(V.Size2D(), 280, 1.0);
    // Yaw 90 faces +Y. At 280 cm/s, a Y part above 279 leaves less than 24 cm/s sideways, which
    // keeps the direction within about 5 degrees.
    EXPECT_GT(V.Y, 279) << "forward follows the control yaw";
}

// In VR the head leads: walking follows the headset camera's yaw, whatever the controller's says.
TEST_F(PlayerTest, WalksAlongTheHeadsetYawInVR)
{
    Frames(30);
    Player->VRMode = true;
    // The controller faces +X while the headset faces -Y, so a walk that used the wrong yaw would
    // show at once in V.Y.
    Controller->SetControlRotation(FRotator(0, 0, 0));
    for (int32 i = 0; i < 120; ++i)
    {
        Player->Camera->SetWorldRotation(FRotator(-20, -90, 0));  // the tracked headset, looking toward -Y and down
        Player->MoveForward(1.f);
        World->Tick(Step);
    }
    const FVector V = Player->GetVelocity();
    // A forward vector left tilted by 20 degrees would be only cos 20 = 0.94 long on the floor
    // plane, about 263 cm/s instead of 280.
    EXPECT_NEAR(V.Size2D(), 280, 1.0) << "the headset's pitch does not slow the walk";
    EXPECT_LT(V.Y, -279) << "forward follows the headset yaw";
}

TEST_F(PlayerTest, CameraEasesDownWhenCrouchedAndOriginFollowsTheFeet)
{
    Frames(30);
    Player->OnCrouchPressed();
    Frames(2);  // the movement crouches after the player's own tick; the next frame's tick follows the feet
    EXPECT_TRUE(Player->bIsCrouched);
    // The origin hangs below the capsule's centre by its half height, 58 cm when crouched. Without
    // this shift the camera's height would no longer count from the feet.
    EXPECT_NEAR(Player->Origin->GetRelativeLocation().Z, -58, 1e-3);
    Frames(120);
    EXPECT_NEAR(Player->Camera->GetRelativeLocation().Z, 108, 0.5);
    // The same handler toggles: a second press stands the player up again.
    Player->OnCrouchPressed();
    Frames(120);
    EXPECT_NEAR(Player->Camera->GetRelativeLocation().Z, 170, 0.5);
    EXPECT_NEAR(Player->Camera->GetRelativeLocation().X, 12, 1e-6) << "on foot the camera stands ahead of the axis";
}

TEST_F(PlayerTest, LookSmoothsAndStopsAtThePitchLimit)
{
    // 100 units * the default yaw sensitivity of 0.084 = 8.4 degrees.
    Player->LookYawAxis(100.f);  // 8.4 degrees of yaw pending
    World->Tick(Step);
    // The share of the pending look applied in one frame. With a step of 1/60 s it is 1 -
    // exp(-1.389) = 0.75, so about 6.3 of the 8.4 degrees arrive in the first tick.
    const double A = 1.0 - std::exp(-Step / 0.012);
    EXPECT_NEAR(Controller->GetControlRotation().Yaw, 8.4 * A, 1e-3);
    Frames(60);
    EXPECT_NEAR(Controller->GetControlRotation().Yaw, 8.4, 1e-3);

    Player->LookPitchAxis(2000.f);  // far past the limit
    Frames(60);
    EXPECT_NEAR(Controller->GetControlRotation().Pitch, 85, 1e-6);
    // If the excess stayed pending, moving the mouse back would first have to use it up before the
    // view left the limit.
    EXPECT_EQ(Player->PendingPitch, 0.0) << "a pitch that hits the limit leaves nothing pending";

    // Zero is a case of its own, since the smoothing formula would divide by it. The whole 10 *
    // 0.084 = 0.84 degrees then lands in one tick.
    Player->MouseSmoothingSeconds = 0.f;
    Player->LookYawAxis(10.f);
    World->Tick(Step);
    EXPECT_NEAR(Controller->GetControlRotation().Yaw, 8.4 + 0.84, 1e-3) << "no smoothing applies the look at once";
}

TEST_F(PlayerTest, HandPoseInspectionKeys)
{
    for (int32 i = 0; i < 5; ++i) Player->CycleHandPose();
    EXPECT_EQ(Player->TimedMessage, FString("Pose: PINCH | F8: proxima | F7: fechar"));
    // Continues from the fifth pose, so HAND_OPEN is reached after 14 calls in all.
    for (int32 i = 5; i < 14; ++i) Player->CycleHandPose();
    EXPECT_EQ(Player->PoseName, FName("HAND_OPEN"));

    Player->HandsShown = false;
    Player->OnCloseHandsPressed();
    EXPECT_EQ(Player->InspectClosure, 0.f) << "F7 without F6 does nothing";
    // Set by hand so that the release has something to clear; the refused press above left it at
    // 0.
    Player->InspectClosure = 0.5f;
    Player->OnCloseHandsReleased();
    EXPECT_EQ(Player->InspectClosure, 0.f);

    Player->WristAxis(1.f);
    EXPECT_EQ(Player->WristRoll, 0.f) << "the wheel does nothing without shown hands, a held object or a reach";
    Player->HandsShown = true;
    Player->WristAxis(1.f);
    EXPECT_EQ(Player->WristRoll, 14.f);
    // Each notch adds 14 degrees: 14 + 10 * 14 would be 154, so the roll must be held at 80.
    for (int32 i = 0; i < 10; ++i) Player->WristAxis(1.f);
    EXPECT_EQ(Player->WristRoll, 80.f);
}

TEST_F(PlayerTest, HudMessageLineKeepsTheNewestForFiveSeconds)
{
    Player->ShowTimedMessage("primeira");
    Frames(60);
    Player->ShowTimedMessage("segunda");
    EXPECT_EQ(ATalmoHUD::BottomMessage(*Player), FString("segunda"));
    // The first message's five seconds end about here, one second before the second's; its expiry
    // must not blank the newer line.
    Frames(4 * 60);
    EXPECT_EQ(ATalmoHUD::BottomMessage(*Player), FString("segunda"));
    // 240 + 61 frames is one more than five seconds, which clears the expiry despite rounding in
    // the summed frame times.
    Frames(61);
    EXPECT_TRUE(ATalmoHUD::BottomMessage(*Player).IsEmpty());
    // While swimming, the fixed swim line takes the place of even a fresh timed message.
    Player->Swimming = true;
    Player->ShowTimedMessage("nova");
    EXPECT_EQ(ATalmoHUD::BottomMessage(*Player), FString("NADANDO | WASD: nadar | F ou Espaco: subir pela escadinha do pier"));
}

namespace
{
// The HUD of the fixture's player, recorded on a canvas of the given size.
class PlayerHudTest : public PlayerTest
{
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        FActorSpawnParameters P;
        P.Owner = Controller;
        Hud = World->SpawnActor<ATalmoHUD>(ATalmoHUD::StaticClass(), FTransform(), P);
        Controller->SetHUD(Hud);
        Canvas = NewObject<UCanvas>(Hud);
    }
    void Record(int32 W, int32 H)
    {
        // Init must empty the canvas on each call: a test that records again and expects a text to
        // be gone would otherwise find the old one.
        Canvas->Init(W, H);
        Hud->PostRender(Canvas);
    }
    // Gives the first tile whose top left corner is at (X, Y), or null. The pointer leads into the
    // canvas's own list, so use it before the next Record.
    const FCanvasItem* TileAt(double X, double Y) const
    {
        for (const FCanvasItem& I : Canvas->GetItems())
            if (I.Type == ECanvasItemType::Tile && FMath::IsNearlyEqual(I.Position.X, X, 1e-3) && FMath::IsNearlyEqual(I.Position.Y, Y, 1e-3)) return &I;
        return nullptr;
    }
    ATalmoHUD* Hud = nullptr;
    UCanvas* Canvas = nullptr;
};
}  // namespace

TEST_F(PlayerHudTest, OnFootPanelHelpAndCrosshair)
{
    Record(1280, 720);
    const FCanvasItem* Title = Canvas->FindText("NUVRA KL  |  EXPLORAR");
    ASSERT_NE(Title, nullptr);
    EXPECT_EQ(Title->Position, FVector2D(36, 29));
    EXPECT_NE(Canvas->FindText("PASSEIO A PE"), nullptr);
    const FCanvasItem* Panel = TileAt(20, 18);
    ASSERT_NE(Panel, nullptr);
    EXPECT_EQ(Panel->Size, FVector2D(510, 78));
    const FCanvasItem* Help = TileAt(20, 720 - 114);
    ASSERT_NE(Help, nullptr) << "the help panel stands at y = H - 114";
    EXPECT_EQ(Help->Size.X, 940);
    EXPECT_NE(Canvas->FindText("H: ajuda | P: voltar ao inicio | Esc: sair"), nullptr);
    int32 Lines = 0;
    for (const FCanvasItem& I : Canvas->GetItems()) Lines += I.Type == ECanvasItemType::Line ? 1 : 0;
    EXPECT_EQ(Lines, 2) << "the crosshair";
    // FindText matches part of a text: the welcome message goes on after these words.
    EXPECT_NE(Canvas->FindText("Bem-vindo ao Nuvra KL."), nullptr) << "the welcome message on the bottom line";

    Record(800, 600);
    ASSERT_NE(TileAt(20, 600 - 114), nullptr);
    // The panel is 940 wide where it fits and otherwise leaves 20 on both sides: 800 - 40 = 760.
    EXPECT_EQ(TileAt(20, 600 - 114)->Size.X, 760);

    Player->OnHelpPressed();
    Record(1280, 720);
    EXPECT_EQ(Canvas->FindText("H: ajuda"), nullptr) << "H hides the help panel";
}

TEST_F(PlayerHudTest, OtherPawnsGetNoGameHud)
{
    APawn* Other = World->SpawnActor<APawn>(APawn::StaticClass());
    // The HUD still belongs to this controller, so only the change of pawn can empty the canvas,
    // crosshair included.
    Controller->Possess(Other);
    Record(1280, 720);
    EXPECT_TRUE(Canvas->GetItems().IsEmpty());
}

TEST(PlayerInputBindings, PlainInputComponentBindsOnlyTheFixedKeysAndNamedMappings)
{
    UWorld* World = UWorld::CreateWorld();
    ATalmoPlayer* Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass());
    UInputComponent* Plain = NewObject<UInputComponent>(Player, UInputComponent::StaticClass(), FName("Plain"));
    Player->SetupPlayerInputComponent(Plain);
    EXPECT_FALSE(Plain->KeyBindings.IsEmpty());
    EXPECT_FALSE(Plain->ActionBindings.IsEmpty());
    EXPECT_FALSE(Plain->IsA<UEnhancedInputComponent>());
    UEnhancedInputComponent* Enhanced = NewObject<UEnhancedInputComponent>(Player, UEnhancedInputComponent::StaticClass(), FName("Enhanced"));
    // The same player is set up a second time, so the kind of component is the only difference
    // between the two calls.
    Player->SetupPlayerInputComponent(Enhanced);
    EXPECT_GT(Enhanced->GetActionEventBindings().Num(), 0) << "the Enhanced Input actions bind only on an Enhanced Input component";
    UWorld::DestroyWorld(World);
}

TEST(PlayerSettings, ReadFromTheGameConfigSection)
{
    FConfigCacheIni& Config = FConfigCacheIni::Get();
    // Loaded before the object is created, because the settings are read during its construction;
    // no later call applies them.
    Config.LoadFromString("Game", "[/Script/Talmorune.TalmoPlayer]\nWalkSpeedCm=350\nMaxLookUpDegrees=60\nShowArmsOnlyDuringInteraction=False\n", "TestGame.ini");
    ATalmoPlayer* P = NewObject<ATalmoPlayer>();
    EXPECT_EQ(P->WalkSpeedCm, 350.f);
    EXPECT_EQ(P->MaxLookUpDegrees, 60.f);
    EXPECT_FALSE(P->ShowArmsOnlyDuringInteraction);
    EXPECT_EQ(P->EyeHeightCm, 170.f) << "a setting left out keeps its default";

    // A file without the player's section leaves all ten defaults.
    Config.LoadFromString("Game", "[/Script/Other.Section]\nWalkSpeedCm=10\n", "TestGame.ini");
    ATalmoPlayer* Q = NewObject<ATalmoPlayer>();
    EXPECT_EQ(Q->WalkSpeedCm, 280.f);
    EXPECT_EQ(Q->MouseSensitivityYaw, 0.084f);
    EXPECT_EQ(Q->MouseSmoothingSeconds, 0.012f);
    P->MarkAsGarbage();
    Q->MarkAsGarbage();
    CollectGarbage();
    // The config cache is shared by the whole process, so it is loaded again to keep these test
    // values from reaching later tests.
    Config.LoadAll();
}

TEST_F(PlayerTest, ConfiguredWalkSpeedRunsAtTwice)
{
    Player->WalkSpeedCm = 350.f;
    Player->LastWPressTime = World->GetTimeSeconds() - 0.1;
    Player->OnForwardPressed();
    Player->UpdateWalkSpeed();
    // 2 * 350 = 700: the run follows the configured walk speed and is not a fixed 560.
    EXPECT_EQ(Player->GetCharacterMovement()->MaxWalkSpeed, 700.f);
    Player->OnForwardReleased();
    EXPECT_EQ(Player->GetCharacterMovement()->MaxWalkSpeed, 350.f);
}

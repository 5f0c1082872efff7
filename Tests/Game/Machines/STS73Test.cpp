// The ship-to-shore crane: console layout, the command dispatcher and its refusals, the cab keys, the
// settings-menu click grid, and the motion of the four axes with their limits, sweeps and assisted program.
#include "Engine/Input/Keys.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/TextRender.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/Container.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Player/Player.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
using C = ETalmoCraneCommand;
// Turns a command into the plain integer ExecuteCraneCommand takes. Because that parameter is an
// integer, a test can also pass codes that must be refused, such as -1 or 20.
constexpr int32 Cmd(C Code) { return int32(Code); }

// A quay floor at z 0, a player controller, the player, and the crane where the port places it
// (origin (-3000, -8000, 0), head below the ship slot at trolley -4900).
class STS73Test : public ::testing::Test, protected FGameTestWorld
{
protected:
    // The player and its controller are spawned before the crane, so they come first in the actor
    // order. The STS73PowerKey test builds its own world to get the opposite order.
    void SetUp() override
    {
        CreateWorld();
        Box(FVector(-3000, -8000, -10), FVector(20000, 9000, 10));
        AddPlayer(FTransform(FVector(-3000, -3000, 92)));
        Crane = World->SpawnActor<ATalmoSTS73>(ATalmoSTS73::StaticClass(), FTransform(FVector(-3000, -8000, 0)));
        World->BeginPlay();
    }
    void TearDown() override { Destroy(); }

    // Seats the player in the cab the way the cab's entry leaves them.
    void Seat()
    {
        // Links crane and player by hand instead of through TryEnter, so the player need not stand
        // in the cab box. Both pointers must agree, since the crane drops a driver whose Driving
        // no longer points at it. The prerequisite makes the player tick after the crane.
        Crane->Driver = Player;
        Player->Driving = Crane;
        Player->AddTickPrerequisiteActor(Crane);
    }
    // Leaves the crane with a driver and the power on. ToggleIgnition flips the switch, so this
    // expects a crane that is still off; a second call would turn it off again and fail the check.
    void SeatPowered()
    {
        Seat();
        Crane->ToggleIgnition();
        ASSERT_EQ(Crane->Ignition, ETalmoIgnition::Running);
    }
    // A pressed key stays down until its release is sent, so a test has to send both before it
    // checks the idle state. The effect shows after the next Frames call.
    void Key(const FKey& K, bool bPressed) { Controller->InputKey(FInputKeyEventArgs(K, bPressed ? IE_Pressed : IE_Released, bPressed ? 1.f : 0.f)); }
    // Ticks the whole world, so input, player and crane run in their real order.
    void Frames(int32 N, float Dt = 1.f / 60.f)
    {
        for (int32 i = 0; i < N; ++i) World->Tick(Dt);
    }
    // Ticks the crane alone with a chosen step, so commands set by hand run without a pass through
    // the controller or the player.
    void CraneTicks(int32 N, float Dt)
    {
        for (int32 i = 0; i < N; ++i) Crane->Tick(Dt);
    }

    ATalmoSTS73* Crane = nullptr;
};
}  // namespace

TEST_F(STS73Test, NewCraneShowsTenControlsAndRebuildsItsPartsIdempotently)
{
    EXPECT_EQ(Crane->Ignition, ETalmoIgnition::Off);
    EXPECT_EQ(Crane->Message, FString("SISTEMA DESLIGADO"));
    EXPECT_FALSE(Crane->UsesHydraulicLevers());
    EXPECT_EQ(ATalmoSTS73::GetMainControlCount(), 10);
    // Buttons and labels are indexed by command code, and all 20 exist even though the panel shows
    // ten. That keeps a lookup by code valid for the hidden ones, as with Labels[12] below.
    ASSERT_EQ(Crane->Buttons.Num(), 20);
    ASSERT_EQ(Crane->Labels.Num(), 20);
    int32 Shown = 0;
    for (int32 Code = 0; Code < 20; ++Code)
    {
        const bool bPanel = Code <= 10 && Code != 2;  // 0, 1, 3..10
        EXPECT_EQ(Crane->Buttons[Code]->IsVisible(), bPanel) << Code;
        EXPECT_EQ(Crane->Labels[Code]->IsVisible(), bPanel) << Code;
        EXPECT_EQ(Crane->Buttons[Code]->bHiddenInGame, !bPanel) << Code;
        Shown += Crane->Buttons[Code]->IsVisible() ? 1 : 0;
    }
    EXPECT_EQ(Shown, 10);
    EXPECT_EQ(Crane->Sticks.Num(), 2);
    EXPECT_EQ(Crane->RoundStickDetails.Num(), 12);
    EXPECT_EQ(Crane->Screens.Num(), 2);

    // The tilted grid: first row farthest and highest, PARAR beside the power button, CAMERA last.
    struct FButton
    {
        int32 Code;
        FVector Location;
        const char* Label;
    };
    // From the power button to PLATAFORMA FRENTE, Y grows by 18.38 and Z drops by 18.38: a 45
    // degree slope, 26 cm along it. CAMERA lies the same distance further down. The columns are 32
    // cm apart in X.
    const FButton Expected[] = {{0, {284, -5870.38, 3215.38}, "LIGAR /\nDESLIGAR"},
                                {1, {316, -5870.38, 3215.38}, "PARAR"},
                                {6, {284, -5852, 3197}, "PLATAFORMA\nFRENTE"},
                                {3, {316, -5833.62, 3178.62}, "CAMERA"}};
    for (const FButton& B : Expected)
    {
        EXPECT_NEAR(FVector::Dist(Crane->Buttons[B.Code]->GetRelativeLocation(), B.Location), 0.0, 0.02) << B.Code;
        EXPECT_EQ(Crane->Labels[B.Code]->Text, FString(B.Label)) << B.Code;
    }
    EXPECT_EQ(Crane->Labels[12]->Text, FString("RECOLHER VAZIO"));

    // Read from the seat: every shown button's face and label turn to the driver's eye, the label in front
    // of its button's face.
    const FVector Eye = Crane->GetDriverViewLocation();
    for (const int32 Code : ATalmoSTS73::PanelButtonCodes)
    {
        const UStaticMeshComponent* Button = Crane->Buttons[Code];
        const UTextRenderComponent* Label = Crane->Labels[Code];
        const FVector ToEye = (Eye - Label->GetComponentLocation()).GetSafeNormal();
        // A dot product above 0.93 keeps the label within about 21.6 degrees of facing the eye.
        EXPECT_GT(FVector::DotProduct(Label->GetForwardVector(), ToEye), 0.93) << Code;
        const FVector Face = Button->GetComponentQuat().GetAxisY();
        EXPECT_GT(FVector::DotProduct(Face, ToEye), 0.93) << Code;
        // Distance of the label from the button's centre along the face normal. The button mesh is
        // taken as 100 cm thick before scaling, so half of that times the scale is where its face
        // lies; a label any closer would be sunk in the button.
        const double AboveFace = FVector::DotProduct(Label->GetComponentLocation() - Button->GetComponentLocation(), Face);
        EXPECT_GT(AboveFace, 0.5 * 100 * Button->GetComponentScale().Y) << Code;
    }

    // Two more builds on top of the first must leave the counts of a single one. If a build added
    // instances without clearing the old ones, Fixtures would hold 27 instead of 9.
    Crane->BuildConsole();
    Crane->BuildConsole();
    EXPECT_EQ(Crane->Fixtures->GetInstanceCount(), 9);
    EXPECT_EQ(Crane->HeadSteel->GetInstanceCount(), 4);
    EXPECT_EQ(Crane->Trolley->GetInstanceCount(), 1);
    EXPECT_EQ(Crane->Ropes->GetInstanceCount(), 4);
}

TEST_F(STS73Test, CommandsNeedADriverAndPowerExceptTheUnpoweredFew)
{
    EXPECT_FALSE(Crane->ExecuteCraneCommand(Cmd(C::Power)));
    EXPECT_EQ(Crane->Ignition, ETalmoIgnition::Off) << "nothing at all happens without a driver";

    Seat();
    EXPECT_FALSE(Crane->ExecuteCraneCommand(Cmd(C::RailLeft)));
    EXPECT_EQ(Crane->Message, FString("LIGUE O SISTEMA PARA OPERAR"));
    EXPECT_EQ(Crane->GantryCommand, 0.f);
    // The view starts at 0 and wraps after three modes: 1, 2, then 0 again. It changes although
    // the power is still off, and so does the monitor zoom below.
    for (int32 Expected : {1, 2, 0})
    {
        EXPECT_TRUE(Crane->ExecuteCraneCommand(Cmd(C::CameraView)));
        EXPECT_EQ(Crane->CameraMode, Expected);
    }
    EXPECT_TRUE(Crane->ExecuteCraneCommand(Cmd(C::ZoomMonitor)));
    EXPECT_TRUE(Crane->MonitorZoomed);
    EXPECT_EQ(Crane->ZoomedFeed, 1);
    // -1 is just below the valid codes and 20 is the first past the last, since they run from 0 to
    // 19. A code used as an index without this check would run off the button arrays.
    for (int32 Bad : {-1, 20, 1000}) EXPECT_FALSE(Crane->ExecuteCraneCommand(Bad)) << Bad;

    EXPECT_TRUE(Crane->ExecuteCraneCommand(Cmd(C::Power)));
    EXPECT_EQ(Crane->Ignition, ETalmoIgnition::Running);
    EXPECT_EQ(Crane->Message, FString("SISTEMA LIGADO | Comandos liberados"));
}

TEST_F(STS73Test, AxisButtonsLatchToggleAndReverse)
{
    SeatPowered();
    // Axis is a pointer to a member, which lets one table and one loop check all four command
    // fields.
    struct FCase
    {
        C First, Second;
        float ATalmoSTS73::*Axis;
        float AfterFirst, AfterSecond;
    };
    // Pressing the same direction twice clears the axis, while the opposite direction reverses it
    // at once without a stop at 0. Trolley forward is -1 because the ship lies towards negative Y.
    const FCase Cases[] = {
        {C::RailRight, C::RailRight, &ATalmoSTS73::GantryCommand, 1, 0},
        {C::RailRight, C::RailLeft, &ATalmoSTS73::GantryCommand, 1, -1},
        {C::TrolleyForward, C::TrolleyBack, &ATalmoSTS73::TrolleyCommand, -1, 1},
        {C::HoistUp, C::HoistDown, &ATalmoSTS73::HoistCommand, 1, -1},
        {C::HoistDown, C::HoistDown, &ATalmoSTS73::HoistCommand, -1, 0},
        {C::RotateLeft, C::RotateRight, &ATalmoSTS73::YawCommand, -1, 1},
    };
    for (const FCase& K : Cases)
    {
        // Clears what the row before left behind. The fourth row ends with the hoist at -1, so
        // without this the fifth row's first HoistDown would toggle it to 0 instead of setting -1.
        Crane->StopAllMotion();
        // Set after StopAllMotion, which ends an assisted run, so the checks below show that the
        // button itself clears both flags.
        Crane->Assisted = Crane->KeysMoveHorizontal = true;
        EXPECT_TRUE(Crane->ExecuteCraneCommand(Cmd(K.First)));
        EXPECT_EQ(Crane->*K.Axis, K.AfterFirst) << int32(K.First);
        EXPECT_FALSE(Crane->Assisted);
        EXPECT_FALSE(Crane->KeysMoveHorizontal);
        EXPECT_TRUE(Crane->ExecuteCraneCommand(Cmd(K.Second)));
        EXPECT_EQ(Crane->*K.Axis, K.AfterSecond) << int32(K.First) << " then " << int32(K.Second);
    }
}

TEST_F(STS73Test, StopLatchBlocksMotionUntilThePowerToggles)
{
    SeatPowered();
    // Gives the stop a moving axis to clear, so the zero checked below is its doing.
    Crane->ExecuteCraneCommand(Cmd(C::RailRight));
    EXPECT_TRUE(Crane->ExecuteCraneCommand(Cmd(C::Stop)));
    EXPECT_TRUE(Crane->StopLatched);
    EXPECT_EQ(Crane->GantryCommand, 0.f);
    EXPECT_EQ(Crane->Message, FString("PARADO | LIGAR para rearmar os movimentos"));

    EXPECT_FALSE(Crane->ExecuteCraneCommand(Cmd(C::GoToShip)));
    EXPECT_FALSE(Crane->Assisted);
    Key(EKeys::D, true);
    Frames(2);
    EXPECT_EQ(Crane->GantryCommand, 0.f) << "keys do not move the crane while latched";
    Key(EKeys::D, false);

    // The switch while latched turns the power off (clearing the latch); again turns it on.
    EXPECT_TRUE(Crane->ExecuteCraneCommand(Cmd(C::Power)));
    EXPECT_EQ(Crane->Ignition, ETalmoIgnition::Off);
    EXPECT_FALSE(Crane->StopLatched);
    Crane->ExecuteCraneCommand(Cmd(C::Power));
    EXPECT_TRUE(Crane->ExecuteCraneCommand(Cmd(C::GoToShip)));
    EXPECT_TRUE(Crane->Assisted);
}

TEST_F(STS73Test, MenuCommandsRefuseOrSelectAsTheirStateAllows)
{
    SeatPowered();
    // SelectedTruck counts from 0 while the message counts from 1, so the first press stores 0 and
    // shows 01.
    EXPECT_TRUE(Crane->ExecuteCraneCommand(Cmd(C::NextTruck)));
    EXPECT_EQ(Crane->SelectedTruck, 0);
    EXPECT_EQ(Crane->Message, FString("CAMINHAO 01 SELECIONADO"));

    Crane->SelectedTruck = 5;
    const float X = float(Crane->GetActorLocation().X);
    // The command returns true although no run starts, so the result alone does not tell a caller
    // that the crane is moving. Assisted does.
    EXPECT_TRUE(Crane->ExecuteCraneCommand(Cmd(C::GoToTruck)));
    EXPECT_FALSE(Crane->Assisted) << "an invalid truck index changes nothing";

    ATalmoContainer* Box = World->SpawnActor<ATalmoContainer>(ATalmoContainer::StaticClass(), FTransform(FVector(0, 0, 2000)));
    // Cargo is set without closing any locks, because the refusal depends just on the crane
    // holding something.
    Crane->Cargo = Box;
    EXPECT_FALSE(Crane->ExecuteCraneCommand(Cmd(C::ParkEmpty)));
    EXPECT_EQ(Crane->Message, FString("DEPOSITE A CARGA ANTES DE ESTACIONAR"));
    Crane->Cargo = nullptr;

    EXPECT_TRUE(Crane->ExecuteCraneCommand(Cmd(C::ParkEmpty)));
    EXPECT_TRUE(Crane->Assisted);
    // Parking keeps the gantry where it stands and brings the trolley to 0 and the hoist to 2950,
    // so the target X is the crane's present one.
    EXPECT_FLOAT_EQ(Crane->AssistTargetX, X);
    EXPECT_FLOAT_EQ(Crane->AssistTargetTrolley, 0.f);
    EXPECT_FLOAT_EQ(Crane->AssistTargetHoist, 2950.f);
    EXPECT_EQ(Crane->Message, FString("POSICIONAMENTO ASSISTIDO | PARAR cancela"));

    EXPECT_TRUE(Crane->ExecuteCraneCommand(Cmd(C::FineSpeed)));
    EXPECT_TRUE(Crane->Fine);
    EXPECT_EQ(Crane->Message, FString("VELOCIDADE FINA"));
    EXPECT_TRUE(Crane->ExecuteCraneCommand(Cmd(C::FineSpeed)));
    EXPECT_EQ(Crane->Message, FString("VELOCIDADE NORMAL"));
}

TEST_F(STS73Test, SettingsMenuClickGrid)
{
    EXPECT_FALSE(Crane->ClickSettingsMenu(0.7f, 0.9f)) << "no driver";
    SeatPowered();
    // With a driver seated a click returns true even where it does nothing, as here at mid height
    // with the menu closed. The second argument runs from the top down, so 0.9 is in the bottom
    // strip.
    EXPECT_TRUE(Crane->ClickSettingsMenu(0.7f, 0.5f));
    EXPECT_FALSE(Crane->MenuOpen) << "only the bottom strip opens the menu";
    EXPECT_TRUE(Crane->ClickSettingsMenu(0.7f, 0.9f));
    EXPECT_TRUE(Crane->MenuOpen);

    // Heights are pixel rows out of 512. Menu rows repeat every 78 px, 65 of cell and 13 of gap:
    // 90 falls in row 0, 160 in the gap below it, and 90 + 234 + 10 = 334 in row 3.
    EXPECT_TRUE(Crane->ClickSettingsMenu(0.2f, 90.f / 512.f));
    EXPECT_TRUE(Crane->Fine) << "row 0, left cell: fine speed";
    EXPECT_TRUE(Crane->ClickSettingsMenu(0.7f, 90.f / 512.f));
    EXPECT_TRUE(Crane->Assisted) << "row 0, right cell: park empty";
    // Ends the run the last click started; otherwise Assisted would still be true and the gap
    // click could not be judged.
    Crane->StopAllMotion();
    EXPECT_TRUE(Crane->ClickSettingsMenu(0.7f, 160.f / 512.f));
    EXPECT_FALSE(Crane->Assisted) << "the 13 px gap under a row runs nothing";
    EXPECT_TRUE(Crane->ClickSettingsMenu(0.7f, (90.f + 78.f * 3 + 10.f) / 512.f));
    // No container is near, so the command declines, but its message proves that this cell ran it.
    EXPECT_EQ(Crane->Message, FString("APROXIME ATE 35 CM PARA ALINHAR FINO")) << "row 3, right cell: align corners";
    EXPECT_TRUE(Crane->ClickSettingsMenu(0.5f, 0.9f));
    EXPECT_FALSE(Crane->MenuOpen);
}

TEST_F(STS73Test, HeldKeysDriveTheAxesAndTheJoysticks)
{
    SeatPowered();
    Key(EKeys::D, true);
    Key(EKeys::W, true);
    Key(EKeys::Up, true);
    Frames(1);
    EXPECT_EQ(Crane->GantryCommand, 1.f);
    // W drives the trolley to -1 while its stick deflects to +1, so the trolley command has the
    // opposite sign to the stick. D moves stick 0; W and Up share stick 1 as its X and Y.
    EXPECT_EQ(Crane->TrolleyCommand, -1.f);
    EXPECT_EQ(Crane->HoistCommand, 1.f);
    EXPECT_EQ(Crane->JoystickDeflection[0].X, 1.0);
    EXPECT_EQ(Crane->JoystickDeflection[1].X, 1.0);
    EXPECT_EQ(Crane->JoystickDeflection[1].Y, 1.0);
    // A full deflection tilts the stick by 18 degrees.
    EXPECT_NEAR(Crane->StickPivots[1]->GetRelativeRotation().Roll, 18.0, 1e-3);

    Key(EKeys::D, false);
    Key(EKeys::W, false);
    Key(EKeys::Up, false);
    Frames(1);
    EXPECT_EQ(Crane->GantryCommand, 0.f);
    EXPECT_EQ(Crane->TrolleyCommand, 0.f);
    EXPECT_EQ(Crane->HoistCommand, 0.f);
    // Letting go zeroes the axes the keys drove and drops both flags. A direction set by a button
    // with the flags down is not zeroed, as the next step shows.
    EXPECT_FALSE(Crane->KeysMoveHorizontal);
    EXPECT_FALSE(Crane->KeysMoveHoist);

    // A latched button direction survives frames without keys; Space stops everything.
    Crane->ExecuteCraneCommand(Cmd(C::RailLeft));
    Frames(2);
    EXPECT_EQ(Crane->GantryCommand, -1.f);
    Key(EKeys::SpaceBar, true);
    Frames(1);
    EXPECT_EQ(Crane->GantryCommand, 0.f);
    Key(EKeys::SpaceBar, false);
}

TEST_F(STS73Test, OneEPressTogglesThePowerOnce)
{
    Seat();
    Key(EKeys::E, true);
    Frames(1);
    EXPECT_EQ(Crane->Ignition, ETalmoIgnition::Running);
    // The player's own E road reaches the switch in the same frame: no second toggle.
    Crane->TogglePowerOncePerFrame();
    EXPECT_EQ(Crane->Ignition, ETalmoIgnition::Running);
    Key(EKeys::E, false);
    // A new frame has to pass before the switch answers again; without it the call below would
    // count as part of the same press.
    Frames(1);
    Crane->TogglePowerOncePerFrame();
    EXPECT_EQ(Crane->Ignition, ETalmoIgnition::Off);
}

// A level's crane is placed before the game spawns the player's controller, so it comes first in the actor
// order. The poll must still see one E press in one frame only, together with the controller's E binding.
TEST(STS73PowerKey, OnePressTogglesOnceWhenTheCranePrecedesTheController)
{
    FGameTestWorld W;
    W.CreateWorld();
    W.Box(FVector(-3000, -8000, -10), FVector(20000, 9000, 10));
    ATalmoSTS73* Crane = W.World->SpawnActor<ATalmoSTS73>(ATalmoSTS73::StaticClass(), FTransform(FVector(-3000, -8000, 0)));
    // The player starts inside the cab box, 105 cm from its centre along Y where 200 is allowed,
    // so TryEnter can succeed.
    W.AddPlayer(FTransform(FVector(-2700, -13705, 3209.5)));
    W.World->BeginPlay();
    ASSERT_TRUE(Crane->TryEnter(W.Player));

    for (const ETalmoIgnition Expected : {ETalmoIgnition::Running, ETalmoIgnition::Off})
    {
        W.Controller->InputKey(FInputKeyEventArgs(EKeys::E, IE_Pressed, 1.f));
        W.Controller->InputKey(FInputKeyEventArgs(EKeys::E, IE_Released, 0.f));
        // Three frames rather than one, so that a press seen again in a later frame would show: a
        // second toggle would put the ignition back where it was.
        W.Frames(3);
        EXPECT_EQ(Crane->Ignition, Expected);
    }
    ASSERT_TRUE(Crane->TryExit());
    // A prerequisite on the controller makes the crane tick after it, whatever the actor order.
    // Leaving the cab must not keep one behind.
    EXPECT_FALSE(Crane->PrimaryActorTick.Prerequisites.Contains(TWeakObjectPtr<UObject>(W.Controller)));
    UWorld::DestroyWorld(W.World);
}

// A click on the console goes where the reticle points: the eye stays at the driver view over the frames, so
// the pick the click makes and the one the HUD shows start at the same point.
TEST(STS73ConsoleClick, AClickOnTheReticleButtonRunsItWithTheEyeAtTheDriverView)
{
    FGameTestWorld W;
    W.CreateWorld();
    W.Box(FVector(-3000, -8000, -10), FVector(20000, 9000, 10));
    // The floor under the seat, as the elevator's tip cabin lays it out in the level.
    W.Box(FVector(-2700, -13800, 3110.5), FVector(185, 180, 7));
    ATalmoSTS73* Crane = W.World->SpawnActor<ATalmoSTS73>(ATalmoSTS73::StaticClass(), FTransform(FVector(-3000, -8000, 0)));
    W.AddPlayer(FTransform(FVector(-2700, -13705, 3209.5)));
    W.World->BeginPlay();
    ASSERT_TRUE(Crane->TryEnter(W.Player));
    // Ten frames give the eye time to drift if the seat and the player's own movement disagree; it
    // must still be at the driver view afterwards.
    W.Frames(10);
    EXPECT_LT(FVector::Dist(W.Player->Camera->GetComponentLocation(), Crane->GetDriverViewLocation()), 0.01);

    const FVector Eye = W.Player->Camera->GetComponentLocation();
    const FRotator Aim = (Crane->Buttons[int32(ETalmoCraneCommand::Power)]->GetComponentLocation() - Eye).Rotation();
    // The aim goes to both the controller and the camera, and the look input is reset, so the view
    // stays on the button through the frames that follow.
    W.Controller->SetControlRotation(Aim);
    W.Player->Camera->SetWorldRotation(Aim);
    W.Player->ResetLookInput();
    W.Frames(2);
    // Fatal on purpose: unless the reticle is on the power button, the click below proves nothing.
    ASSERT_EQ(Crane->PickConsoleTarget(W.Player), int32(ETalmoCraneCommand::Power));
    W.Controller->InputKey(FInputKeyEventArgs(EKeys::LeftMouseButton, IE_Pressed, 1.f));
    W.Frames(1);
    W.Controller->InputKey(FInputKeyEventArgs(EKeys::LeftMouseButton, IE_Released, 0.f));
    W.Frames(1);
    EXPECT_EQ(Crane->Ignition, ETalmoIgnition::Running);
    UWorld::DestroyWorld(W.World);
}

TEST(STS73StepToward, ClampsTheStepAndSnapsWhenClose)
{
    // The step is 180 x 0.05 = 9, so 0 goes to 9 and 100 goes down to 91. From 5 the target 6 is
    // nearer than one step, so it is reached without overshoot. The last row has no time step at
    // all, yet a gap of 0.00005 still snaps to the target.
    EXPECT_FLOAT_EQ(StepToward(0.f, 100.f, 0.05f, 180), 9.f);
    EXPECT_FLOAT_EQ(StepToward(100.f, 0.f, 0.05f, 180), 91.f);
    EXPECT_FLOAT_EQ(StepToward(5.f, 6.f, 0.05f, 180), 6.f);
    EXPECT_FLOAT_EQ(StepToward(5.f, 5.00005f, 0.f, 180), 5.00005f);
}

TEST_F(STS73Test, ManualAxesMoveAtTheirSpeedsUpToTheirLimits)
{
    SeatPowered();
    struct FCase
    {
        const char* Name;
        bool bFine;
        float ATalmoSTS73::*Command;
        float Value;
        float Dt;
        int32 Frames;
        double Expected;   // gantry: metres of travel; others: the axis value
    };
    // Normal gantry speed is 180 cm/s, so a 0.1 s tick cut to 0.05 gives 9 cm; fine speed gives 12
    // percent of that, 1.08. The other rows run longer than needed to reach the limit: the hoist
    // climbs 1630 cm at 9 cm a tick, 182 ticks out of 300.
    const FCase Cases[] = {
        {"gantry, dt clamped to 0.05", false, &ATalmoSTS73::GantryCommand, 1, 0.1f, 1, 9.0},
        {"gantry, fine speed", true, &ATalmoSTS73::GantryCommand, 1, 0.1f, 1, 1.08},
        {"hoist to its top", false, &ATalmoSTS73::HoistCommand, 1, 0.05f, 300, 3130.0},
        {"rotation to its limit", false, &ATalmoSTS73::YawCommand, -1, 0.05f, 100, -15.0},
        {"trolley to the landside end", false, &ATalmoSTS73::TrolleyCommand, 1, 0.05f, 800, 1900.0},
    };
    for (const FCase& K : Cases)
    {
        // Each row starts from the same pose, since the one before may have left an axis at its
        // limit. The command is written after StopAllMotion, which would otherwise zero it.
        // ApplySpreaderPose brings the parts in line with the fields set by hand.
        Crane->SetActorLocation(FVector(-3000, -8000, 0));
        Crane->TrolleyY = -4900.f;
        Crane->HoistHeight = 1500.f;
        Crane->HeadYaw = 0.f;
        Crane->Fine = K.bFine;
        Crane->ApplySpreaderPose();
        Crane->StopAllMotion();
        Crane->*K.Command = K.Value;
        CraneTicks(K.Frames, K.Dt);
        const double Got = K.Command == &ATalmoSTS73::GantryCommand ? Crane->GetActorLocation().X + 3000
                           : K.Command == &ATalmoSTS73::HoistCommand ? Crane->HoistHeight
                           : K.Command == &ATalmoSTS73::YawCommand   ? Crane->HeadYaw
                                                                     : Crane->TrolleyY;
        EXPECT_NEAR(Got, K.Expected, 1e-3) << K.Name;
    }
    EXPECT_EQ(Crane->GetActorLocation().Y, -8000.0) << "gantry travel stays on the rail";

    Crane->StopAllMotion();
    Crane->Fine = false;
    // 3120 plus one 9 cm step is 3129. The next step would reach 3138 and is cut at the 3130
    // limit.
    Crane->HoistHeight = 3120.f;
    Crane->HoistCommand = 1.f;
    CraneTicks(1, 0.05f);
    EXPECT_FLOAT_EQ(Crane->HoistHeight, 3129.f);
    CraneTicks(1, 0.05f);
    EXPECT_FLOAT_EQ(Crane->HoistHeight, 3130.f);
}

TEST_F(STS73Test, RailEndStopsTheGantryAndSaysSoOnce)
{
    SeatPowered();
    Crane->SetActorLocation(FVector(5500, -8000, 0));
    Crane->GantryCommand = 1.f;
    // A throwaway text, so the message checked below must have been posted by this tick.
    Crane->SetCraneMessage(FString("x"));
    CraneTicks(1, 0.05f);
    EXPECT_EQ(Crane->GetActorLocation().X, 5500.0);
    EXPECT_EQ(Crane->Message, FString("FIM DO TRILHO"));
    // Unlike a blocked sweep, which zeroes the command, the rail end leaves it set.
    EXPECT_EQ(Crane->GantryCommand, 1.f) << "the command stays set at the end";
    Crane->Message = FString("fim do trilho");
    CraneTicks(3, 0.05f);
    EXPECT_EQ(Crane->Message, FString("fim do trilho")) << "posted only while the line says something else";
}

TEST_F(STS73Test, AssistedTargetsConvertAndClamp)
{
    SeatPowered();
    struct FCase
    {
        FVector Target;
        float X, Trolley, Hoist;
    };
    // X stays a world position, the trolley is the target's Y minus the crane's -8000, and the
    // hoist is the target's Z. So Y -12900 gives -4900, while Y 0 gives 8000 and is cut to 1900.
    // The last two rows reach both ends of all three ranges: -12700 to 5500, -5400 to 1900 and 100
    // to 3130.
    const FCase Cases[] = {
        {{-3000, -12900, 979.1}, -3000, -4900, 979.1f},
        {{9000, 0, 50}, 5500, 1900, 100},
        {{-20000, -20000, 5000}, -12700, -5400, 3130},
    };
    for (const FCase& K : Cases)
    {
        Crane->StartAssistedPositioning(K.Target, 40.f);
        EXPECT_FLOAT_EQ(Crane->AssistTargetX, K.X);
        EXPECT_FLOAT_EQ(Crane->AssistTargetTrolley, K.Trolley);
        EXPECT_FLOAT_EQ(Crane->AssistTargetHoist, K.Hoist);
        EXPECT_FLOAT_EQ(Crane->AssistTargetYaw, 40.f) << "the target yaw is not clamped";
        EXPECT_EQ(Crane->AssistPhase, 0);
    }
}

TEST_F(STS73Test, AssistedRunRaisesTravelsAndLowersSlowlyAtTheEnd)
{
    SeatPowered();
    // Starts above the 2200 travel height, so phase 0 has to come down before the gantry may move.
    Crane->HoistHeight = 2500.f;
    Crane->StartAssistedPositioning(FVector(-2900, -12900, 979.1), 0.f);
    CraneTicks(1, 0.05f);
    EXPECT_FLOAT_EQ(Crane->HoistHeight, 2489.f) << "phase 0 comes down to travel height at 220 cm/s";
    EXPECT_EQ(Crane->GetActorLocation().X, -3000.0);
    // 289 cm remain at 11 cm a tick, which takes 27 ticks; the few left over are too short to
    // finish the 100 cm of travel.
    CraneTicks(30, 0.05f);
    EXPECT_EQ(Crane->AssistPhase, 1);
    EXPECT_FLOAT_EQ(Crane->HoistHeight, 2200.f);
    // Stops on the tick that changes the phase, so the next tick is the first of the descent. The
    // cap of 40 turns a stuck run into a failed check instead of an endless loop.
    for (int32 i = 0; i < 40 && Crane->AssistPhase == 1; ++i) CraneTicks(1, 0.05f);
    EXPECT_EQ(Crane->AssistPhase, 2);
    EXPECT_NEAR(Crane->GetActorLocation().X, -2900.0, 0.1);
    EXPECT_FLOAT_EQ(Crane->HoistHeight, 2200.f) << "no descent while travelling";

    // 180 cm/s down to 80 cm above the target, then 18 cm/s.
    CraneTicks(1, 0.05f);
    EXPECT_FLOAT_EQ(Crane->HoistHeight, 2191.f);
    while (Crane->HoistHeight - 979.1f >= 80.f) CraneTicks(1, 0.05f);
    const float SlowStart = Crane->HoistHeight;
    // The last fast step starts at least 80 cm above the target and covers 9 cm, so it cannot end
    // lower than 71 cm above it. Here it ends about 77.9 cm above.
    EXPECT_GT(SlowStart, 979.1f + 71.f);
    CraneTicks(1, 0.05f);
    EXPECT_NEAR(SlowStart - Crane->HoistHeight, 0.9, 1e-3);
    // About 77 cm remain at 0.9 cm a tick, which takes 86 ticks, so 100 finish the run.
    CraneTicks(100, 0.05f);
    EXPECT_FALSE(Crane->Assisted);
    EXPECT_FLOAT_EQ(Crane->HoistHeight, 979.1f);
    EXPECT_EQ(Crane->Message, FString("POSICAO ATINGIDA | VERIFIQUE OS QUATRO CANTOS"));
}

TEST_F(STS73Test, BlockedSweepStopsMotionAndEndsTheAssistedRun)
{
    SeatPowered();
    // A beam right above the head at (-3000, -12900, 1500).
    Box(FVector(-3000, -12900, 1620), FVector(50, 50, 20));
    // Phase 0 must climb from 1500 to the 2200 travel height and meets the beam's underside at
    // 1600 on the way.
    Crane->StartAssistedPositioning(FVector(-3000, -12900, 979.1), 0.f);
    CraneTicks(20, 0.05f);
    EXPECT_FALSE(Crane->Assisted);
    EXPECT_LT(Crane->HoistHeight, 1600.f);
    EXPECT_EQ(Crane->Message, FString("PASSAGEM BLOQUEADA | SUBA A PLATAFORMA OU RECOLHA COM S"));

    // Fine-speed rail travel into an obstacle just stops (no self-raise at fine speed).
    Box(FVector(-3000 + 303 + 60, -12900, 1517), FVector(50, 50, 50));
    // Put back to 1500 so the spreader is level with the new obstacle, whose near face is 10 cm
    // past the spreader's +X end.
    Crane->HoistHeight = 1500.f;
    Crane->Fine = true;
    Crane->GantryCommand = 1.f;
    // At 1.08 cm a tick the crane could cover 216 cm, far more than the 10 cm gap, so it is sure
    // to meet the obstacle.
    CraneTicks(200, 0.05f);
    EXPECT_EQ(Crane->GantryCommand, 0.f);
    EXPECT_EQ(Crane->Message, FString("PASSAGEM BLOQUEADA | SUBA A PLATAFORMA OU RECOLHA COM S"));
}

TEST_F(STS73Test, PlainRailTravelLiftsTheSpreaderOverAnObstacleAhead)
{
    SeatPowered();
    // A crate 100 cm ahead of the spreader's +X end, level with it.
    Box(FVector(-3000 + 303 + 100 + 50, -12900, 1517), FVector(50, 50, 50));
    Crane->GantryCommand = 1.f;
    CraneTicks(1, 0.05f);
    EXPECT_EQ(Crane->GetActorLocation().X, -3000.0) << "blocked 150 cm ahead: the crane waits";
    // Holding the rail command raises the hoist instead, at its normal 9 cm a tick from 1500.
    EXPECT_FLOAT_EQ(Crane->HoistHeight, 1509.f);
    EXPECT_EQ(Crane->Message, FString("SUBINDO PARA LIBERAR O TRILHO | SOLTE A / D PARA PARAR"));
    // 40 ticks of 9 cm are far more than the climb past the crate's top at 1567 needs, which
    // leaves time for the gantry to start moving.
    CraneTicks(40, 0.05f);
    EXPECT_GT(Crane->HoistHeight, 1566.f) << "the frame clears the crate's top";
    EXPECT_GT(Crane->GetActorLocation().X, -3000.0);
    EXPECT_EQ(Crane->Message, FString("TRILHO LIVRE | A / D PARA DESLOCAR"));
}

TEST_F(STS73Test, CarriedContainerHangsBelowTheHeadAndWidensTheSweep)
{
    SeatPowered();
    ATalmoContainer* Box = World->SpawnActor<ATalmoContainer>(ATalmoContainer::StaticClass(), FTransform(FVector(0, 0, 3000)));
    // Setting Cargo by hand does not move the container; ApplySpreaderPose then brings it under
    // the head.
    Crane->Cargo = Box;
    Crane->HeadYaw = 10.f;
    Crane->ApplySpreaderPose();
    const FVector Head = Crane->Head->GetComponentLocation();
    // 129.55 is half the container's height, so its top sits at the head's origin. Its long axis
    // is turned 90 degrees from the head, so a head yaw of 10 gives 100.
    EXPECT_NEAR(FVector::Dist(Box->GetActorLocation(), Head - FVector(0, 0, 129.55)), 0.0, 1e-3);
    EXPECT_NEAR(Box->GetActorRotation().Yaw, 100.0, 1e-3);
    EXPECT_NEAR(Crane->Locks[0]->GetRelativeRotation().Yaw, 90.0, 1e-3);

    // A block 200 cm below the head is clear of the bare spreader but not of a carried container.
    FGameTestWorld::Box(Head - FVector(0, 0, 200), FVector(40, 40, 10));
    const FVector Here = Crane->GetActorLocation();
    // The pose asked about is the present one, so the two answers differ just by Cargo.
    EXPECT_FALSE(Crane->IsSpreaderPathClear(Here, Crane->TrolleyY, Crane->HoistHeight, Crane->HeadYaw));
    Crane->Cargo = nullptr;
    EXPECT_TRUE(Crane->IsSpreaderPathClear(Here, Crane->TrolleyY, Crane->HoistHeight, Crane->HeadYaw));
}

TEST_F(STS73Test, DriverFollowsTheCabWithThePowerOffAndIsReleasedWhenGone)
{
    Seat();
    Crane->Tick(1.f / 60.f);
    // An actor's location is the centre of its capsule while eye height counts from the feet, so
    // the difference is how far the eye lies above that centre. Placing the player this much lower
    // puts the eye at the driver view.
    const float Lower = Player->EyeHeightCm - Player->GetCapsuleComponent()->GetScaledCapsuleHalfHeight();
    EXPECT_NEAR(FVector::Dist(Player->GetActorLocation(), Crane->GetDriverViewLocation() - FVector(0, 0, Lower)), 0.0, 1e-3);

    Crane->GantryCommand = 1.f;
    // Stands for a player who left without TryExit. On its next tick the crane must notice, drop
    // the driver, stop its motion and remove the tick prerequisite that Seat added.
    Player->Driving = nullptr;
    Crane->Tick(1.f / 60.f);
    EXPECT_EQ(Crane->Driver, nullptr);
    EXPECT_EQ(Crane->GantryCommand, 0.f);
    for (const TWeakObjectPtr<UObject>& P : Player->PrimaryActorTick.Prerequisites) EXPECT_NE(P.Get(), Crane);
}

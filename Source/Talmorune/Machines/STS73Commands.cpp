// ATalmoSTS73: the one command dispatcher behind the console buttons, keys, settings menu and self-tests;
// the power switch, the stop latch and the cab keys.
#include "Talmorune/Machines/STS73.h"

#include "Talmorune/Machines/Container.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Truck.h"

#include "Engine/Input/Keys.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/World/World.h"

#include <algorithm>
#include <cmath>

namespace
{
const FString NeedPowerText{"LIGUE O SISTEMA PARA OPERAR"};
}

// Also forgets the held stick and which keys were moving the crane, so PollCraneKeys has no
// earlier movement left to undo. Power and the stop latch are untouched.
void ATalmoSTS73::StopAllMotion()
{
    KeysMoveHorizontal = false;
    KeysMoveHoist = false;
    GantryCommand = TrolleyCommand = HoistCommand = YawCommand = 0.f;
    JoystickDeflection[0] = JoystickDeflection[1] = FVector2D(0, 0);
    HeldJoystick = -1;
    Assisted = false;
    ThrottleInput = SteeringInput = LiftLeverInput = TiltLeverInput = 0.f;
}

void ATalmoSTS73::ToggleIgnition()
{
    if (!Driver) return;
    StopAllMotion();
    Ignition = Ignition == ETalmoIgnition::Running ? ETalmoIgnition::Off : ETalmoIgnition::Running;
    StopLatched = false;
    SetCraneMessage(FString(Ignition == ETalmoIgnition::Running ? "SISTEMA LIGADO | Comandos liberados" : "SISTEMA DESLIGADO"));
}

// The E press can arrive twice in one frame, from the controller's binding and from PollCraneKeys;
// a second toggle would undo the first.
void ATalmoSTS73::TogglePowerOncePerFrame()
{
    if (GFrameCounter == LastPowerFrame) return;
    LastPowerFrame = GFrameCounter;
    ToggleIgnition();
}

bool ATalmoSTS73::PowerCheck()
{
    if (Ignition == ETalmoIgnition::Running && !StopLatched) return true;
    SetCraneMessage(NeedPowerText);
    return false;
}

// Giving the same direction twice stops the axis, the opposite one reverses it: at -1, RailLeft
// gives 0 and RailRight gives 1. The key flags are cleared so that PollCraneKeys does not take the
// latched command for a released key and zero it.
void ATalmoSTS73::ToggleAxis(float& Command, float Value)
{
    Command = Command == Value ? 0.f : Value;
    Assisted = false;
    KeysMoveHorizontal = false;
    KeysMoveHoist = false;
}

// Works in two stages: power, stop, camera and monitor run without power, the rest must first pass
// PowerCheck. False means no driver, an unknown code or a refused command.
bool ATalmoSTS73::ExecuteCraneCommand(int32 Code)
{
    if (!Driver) return false;
    using C = ETalmoCraneCommand;
    switch (Code)
    {
    case int32(C::Power): ToggleIgnition(); return true;
    case int32(C::Stop):
        StopAllMotion();
        // PowerCheck refuses commands from here until ToggleIgnition clears the latch. The space
        // bar, by contrast, stops without latching.
        StopLatched = true;
        SetCraneMessage(FString("PARADO | LIGAR para rearmar os movimentos"));
        return true;
    case int32(C::CameraView): CameraMode = (CameraMode + 1) % 3; return true;
    case int32(C::ZoomMonitor):
        ZoomedFeed = 1;
        MonitorZoomed = !MonitorZoomed;
        return true;
    default: break;
    }
    // Tested before PowerCheck, so an unknown code does not ask for power.
    if (Code < 0 || Code > int32(C::ZoomMonitor)) return false;
    if (!PowerCheck()) return false;

    switch (Code)
    {
    case int32(C::FineSpeed):
        Fine = !Fine;
        SetCraneMessage(FString(Fine ? "VELOCIDADE FINA" : "VELOCIDADE NORMAL"));
        return true;
    case int32(C::RailLeft): ToggleAxis(GantryCommand, -1.f); return true;
    case int32(C::RailRight): ToggleAxis(GantryCommand, 1.f); return true;
    case int32(C::TrolleyForward): ToggleAxis(TrolleyCommand, -1.f); return true;
    case int32(C::TrolleyBack): ToggleAxis(TrolleyCommand, 1.f); return true;
    case int32(C::HoistUp): ToggleAxis(HoistCommand, 1.f); return true;
    case int32(C::HoistDown): ToggleAxis(HoistCommand, -1.f); return true;
    case int32(C::RotateLeft): ToggleAxis(YawCommand, -1.f); return true;
    case int32(C::RotateRight): ToggleAxis(YawCommand, 1.f); return true;
    case int32(C::LockToggle): return Cargo ? UnlockTwistlocks() : LockTwistlocks();
    case int32(C::UnlockCargo): return UnlockTwistlocks();
    case int32(C::ParkEmpty):
        if (Cargo)
        {
            SetCraneMessage(FString("DEPOSITE A CARGA ANTES DE ESTACIONAR"));
            return false;
        }
        StartAssistedPositioning(FVector(GetActorLocation().X, -8000, 2950), 0.f);
        return true;
    case int32(C::GoToShip): StartAssistedPositioning(ShipTop, 0.f); return true;
    case int32(C::NextTruck):
        // The max keeps the modulo from dividing by zero when there are no trucks. With three,
        // index 2 wraps to 0, shown as 01.
        SelectedTruck = (SelectedTruck + 1) % std::max(1, Flatbeds.Num());
        SetCraneMessage(FString::Printf("CAMINHAO %02d SELECIONADO", SelectedTruck + 1));
        return true;
    case int32(C::GoToTruck):
    {
        ATalmoTruck* Truck = SelectedTruck >= 0 && SelectedTruck < Flatbeds.Num() ? Flatbeds[SelectedTruck] : nullptr;
        if (!Truck) return true;
        // The target is computed once, below, so a truck on the move would drive away from it.
        if (std::fabs(Truck->Speed) > 1.f)
        {
            SetCraneMessage(FString("CAMINHAO EM MOVIMENTO"));
            return false;
        }
        // The flatbed's load slot lies 1095 cm behind the truck's origin.
        const FVector P = Truck->GetActorTransform().TransformPosition(FVector(-1095, 0, 0));
        // Taking the clearance off the origin's height gives the ground under the truck, so the
        // target lies 403.1 cm above that ground.
        const double Z = Truck->GetActorLocation().Z - Truck->GroundClearance + 403.1;
        StartAssistedPositioning(FVector(P.X, P.Y, Z), float(Truck->GetActorRotation().Yaw));
        return true;
    }
    case int32(C::AlignCorners):
    {
        // Within 35 cm of the corners the assisted program finishes the alignment.
        ATalmoContainer* Target = Cargo ? nullptr : FindCraneContainer();
        float Misalignment = 0.f;
        if (Target)
        {
            MeasureCornerAlignment(Target, &Misalignment);
            if (Misalignment <= 35.f)
            {
                const FVector L = Target->GetActorLocation();
                // The yaw asked for is a quarter turn less than the container's: a container at 90
                // asks for 0.
                StartAssistedPositioning(FVector(L.X, L.Y, L.Z + CargoDrop), float(Target->GetActorRotation().Yaw) - 90.f);
                return true;
            }
        }
        SetCraneMessage(FString("APROXIME ATE 35 CM PARA ALINHAR FINO"));
        return false;
    }
    default: return false;
    }
}

// Zeroes only the held stick's two axes; the other stick's commands carry on. HeldJoystick is left
// for the caller to reset.
void ATalmoSTS73::ReleaseHeldJoystick()
{
    if (HeldJoystick == 0)
    {
        GantryCommand = YawCommand = 0.f;
        JoystickDeflection[0] = FVector2D(0, 0);
    }
    else if (HeldJoystick == 1)
    {
        TrolleyCommand = HoistCommand = 0.f;
        JoystickDeflection[1] = FVector2D(0, 0);
    }
}

void ATalmoSTS73::PollCraneKeys()
{
    const APlayerController* PC = Driver ? Cast<APlayerController>(Driver->GetController()) : nullptr;
    if (!PC) return;
    const auto Pressed = [PC](const FKey& K) { return PC->WasInputKeyJustPressed(K); };
    const auto Held = [PC](const FKey& K) { return PC->IsInputKeyDown(K) ? 1 : 0; };

    if (Pressed(EKeys::E)) TogglePowerOncePerFrame();
    if (Pressed(EKeys::Tab)) MenuOpen = !MenuOpen;
    if (Pressed(EKeys::C)) ExecuteCraneCommand(int32(ETalmoCraneCommand::CameraView));
    if (Pressed(EKeys::V)) ExecuteCraneCommand(int32(ETalmoCraneCommand::FineSpeed));
    if (MenuOpen)
    {
        const FKey* const MenuKeys[8] = {&EKeys::One, &EKeys::Two, &EKeys::Three, &EKeys::Four,
                                         &EKeys::Five, &EKeys::Six, &EKeys::Seven, &EKeys::Eight};
        for (int32 i = 0; i < 8; ++i)
            if (Pressed(*MenuKeys[i])) ExecuteCraneCommand(SettingsMenuCommands[i]);
    }
    // The movement keys, the space bar and Enter count only with power on and no stop latched.
    if (Ignition != ETalmoIgnition::Running || StopLatched) return;
    if (Held(EKeys::SpaceBar))
    {
        StopAllMotion();
        return;
    }

    // Opposite keys held together cancel to 0.
    const int32 H = Held(EKeys::D) - Held(EKeys::A);
    const int32 T = Held(EKeys::S) - Held(EKeys::W);
    const int32 V = Held(EKeys::Up) - Held(EKeys::Down);
    if (H != 0 || T != 0)
    {
        // Must come before the assignments: it zeroes the held stick's commands and would wipe the
        // values just set.
        ReleaseHeldJoystick();
        GantryCommand = float(H);
        TrolleyCommand = float(T);
        JoystickDeflection[0].X = H;
        JoystickDeflection[1].X = -T;
        HeldJoystick = -1;
        Assisted = false;
        KeysMoveHorizontal = true;
    }
    else if (KeysMoveHorizontal)
    {
        // Runs once, on the first poll after the keys are let go. Without the flag it would, at
        // each poll, zero commands set by the console buttons.
        GantryCommand = TrolleyCommand = 0.f;
        JoystickDeflection[0].X = JoystickDeflection[1].X = 0;
        KeysMoveHorizontal = false;
    }
    if (V != 0)
    {
        ReleaseHeldJoystick();
        HoistCommand = float(V);
        JoystickDeflection[1].Y = V;
        HeldJoystick = -1;
        Assisted = false;
        KeysMoveHoist = true;
    }
    else if (KeysMoveHoist)
    {
        HoistCommand = 0.f;
        JoystickDeflection[1].Y = 0;
        KeysMoveHoist = false;
    }
    if (Pressed(EKeys::Enter)) ExecuteCraneCommand(int32(ETalmoCraneCommand::LockToggle));
}

// X and Y are fractions of the screen, with Y growing downwards. With a driver the result is true
// even when the click hits no cell.
bool ATalmoSTS73::ClickSettingsMenu(float X, float Y)
{
    if (!Driver) return false;
    if (!MenuOpen)
    {
        if (Y > 0.82f) MenuOpen = true;
        return true;
    }
    if (Y > 0.85f)
    {
        MenuOpen = false;
        return true;
    }
    // Four rows of two cells on a 512-pixel-high screen: rows 78 px apart from 90, each cell 65 px high.
    const float Py = 512.f * Y;
    // K counts half rows of 39 px. Y 0.4 is 204.8 px, so K is 2 and the row 1; its cells end at
    // 233, and X picks entry 2 or 3. At 240 px the row is still 1, but the click falls in the gap
    // and does nothing.
    const int32 K = int32(std::nearbyint((Py - 90.f) / 39.f - 0.5f));
    // Floor rather than integer division: a click just above the first row gives K -1, which must
    // become row -1 and be rejected, while -1 / 2 in integers would give row 0.
    const int32 Row = int32(std::floor(K / 2.0));
    if (Row >= 0 && Row <= 3 && Py < 155.f + 78.f * Row) ExecuteCraneCommand(SettingsMenuCommands[2 * Row + (X >= 0.5f ? 1 : 0)]);
    return true;
}

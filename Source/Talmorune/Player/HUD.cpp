// ATalmoHUD: the panel, the crosshair, the help panel and the bottom message line.
#include "Talmorune/Player/HUD.h"

#include "Engine/Render/Canvas.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/Reach.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Machines/TowTruck.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"
#include "Talmorune/Vehicles/PassengerCar.h"
#include "Talmorune/World/SeaIncident.h"

IMPLEMENT_CLASS(ATalmoHUD)

namespace
{
const FLinearColor PanelColor(0.015f, 0.025f, 0.04f, 0.88f);
const FLinearColor HelpPanelColor(0.015f, 0.025f, 0.04f, 0.9f);
const FLinearColor TitleColor(0.93f, 0.77f, 0.46f, 1.f);
const FLinearColor CrosshairColor(0.94f, 0.82f, 0.55f, 1.f);
const FLinearColor MessageBoxColor(0.015f, 0.045f, 0.045f, 0.9f);
const FLinearColor MessageColor(0.75f, 1.f, 0.82f, 1.f);
const FLinearColor HintColor(0.65f, 0.72f, 0.8f, 1.f);


// The fixed texts are made once: a literal passed to DrawText would build a string every frame.
const FString TitleText("NUVRA KL  |  EXPLORAR");
const FString HelpWalkText("WASD: andar | Mouse: olhar | F: entrar/sair do carro");
const FString HelpDriveText("No carro: E liga o motor | WASD dirige | Espaco freia");
const FString HelpKeysText("H: ajuda | P: voltar ao inicio | Esc: sair");
}  // namespace

// The first matching state wins: swimming, a timed message, driving, a nearby door, an aimed
// pickup. Each branch must write or clear Out, since it still holds the text of the previous
// frame.
void ATalmoHUD::BottomMessage(const ATalmoPlayer& Player, FString& Out)
{
    std::string& S = Out.Std();
    const double Now = Player.GetWorld()->GetTimeSeconds();
    // FindNearestDoor returns the player's own seat while seated, which is why the door branch
    // also holds the seated text. The pickup trace is the last test, so it is skipped whenever an
    // earlier branch applies.
    if (Player.Swimming)
        S.assign(Player.ClimbingOut ? "Subindo ao pier..." : "NADANDO | WASD: nadar | F ou Espaco: subir pela escadinha do pier");
    else if (Now < Player.TimedMessageExpiry)
        S.assign(Player.TimedMessage.Std());
    else if (Player.Driving)
        Player.Driving->WriteControlsHelp(Out);
    else if (Player.FindNearestDoor())
        S.assign(Player.Seat ? "F para sair da cabine. E abre / fecha a porta." : "E para abrir a porta  |  F para entrar na cabine");
    else if (const ATalmoPickup* Pickup = Cast<ATalmoPickup>(Player.InteractionTrace(Player.Camera, 200.f).GetActor()))
        S.assign("Segure o botao do mouse para pegar: ").append(Pickup->ItemName.Std());
    else
        S.clear();
}

void ATalmoHUD::RoleLine(const ATalmoPlayer& Player, FString& Out)
{
    // Passenger cars are named by their model before the seat is looked at. Otherwise a seat with
    // TruckId 7 on the driver's side gives "CAMINHAO 07 | MOTORISTA"; with ReachStacker set, the
    // role is the operator whatever DriverSide says.
    if (const ATalmoPassengerCar* Car = Cast<ATalmoPassengerCar>(Player.Driving))
        Out.Std().assign(Car->GetModelLabel()).append(" | MOTORISTA");
    else if (const ATalmoDoor* Seat = Player.Seat)
        Out.SetPrintf("%s %02d | %s", Seat->ReachStacker ? "REACH STACKER" : "CAMINHAO", Seat->TruckId,
                      Seat->ReachStacker ? "OPERADOR" : Seat->DriverSide ? "MOTORISTA" : "PASSAGEIRO");
    else
        Out.Std().assign("PASSEIO A PE");
}

void ATalmoHUD::EngineLine(const ATalmoForklift& Vehicle, FString& Out)
{
    const char* State = Vehicle.Ignition == ETalmoIgnition::Running ? "ligado" : Vehicle.Ignition == ETalmoIgnition::Starting ? "ligando" : "desligado";
    // Speeds within 1 cm/s of zero count as standing, so a tiny drift does not flip the word
    // between forward and reverse.
    const char* Direction = Vehicle.Speed < -1.f ? "RE" : Vehicle.Speed > 1.f ? "FRENTE" : "PARADO";
    // Speed is in cm/s, and 0.036 turns it into km/h: -500 reads "RE" and 18.0 km/h. The sign is
    // dropped because the direction word already carries it.
    Out.SetPrintf("Motor: %s | %s | %.1f km/h", State, Direction, FMath::Abs(Vehicle.Speed) * 0.036f);
}

void ATalmoHUD::DrawHUD()
{
    Super::DrawHUD();
    const ATalmoPlayer* Player = Cast<ATalmoPlayer>(GetOwningPawn());
    if (!Player || !Canvas) return;
    const float W = Canvas->ClipX, H = Canvas->ClipY;
    if (Player->DrawDeathScreen(this, W, H)) return;  // the death screen replaces the whole HUD
    if (ATalmoSTS73::DrawPlayerHud(this, const_cast<ATalmoPlayer*>(Player), W, H)) return;
    const bool bDriving = Player->Driving != nullptr;
    ATalmoReach* Reach = Cast<ATalmoReach>(Player->Driving);
    // The expanded monitor takes the whole screen: the panel, the message line and the sea
    // incident overlay are all skipped.
    if (Reach && Reach->MonitorExpanded)
    {
        DrawDockMonitorOverlay(this, Reach, W, H);
        return;
    }

    // The height grows with the lines drawn below: 78 for title and role, 112 with the engine
    // line, 148 with the dock line. Reach is tested first because it also implies driving.
    DrawRect(PanelColor, 20, 18, 510, Reach ? 148 : bDriving ? 112 : 78);
    DrawText(TitleText, TitleColor, 36, 29, nullptr, 2.0f);
    RoleLine(*Player, RoleText);
    DrawText(RoleText, FLinearColor::White, 36, 64, nullptr, 1.6f);
    if (bDriving)
    {
        EngineLine(*Player->Driving, EngineText);
        DrawText(EngineText, MessageColor, 36, 96, nullptr, 1.5f);
    }
    if (Reach)
    {
        DockText.Std().assign(Reach->GetDockGuideLine());
        DrawText(DockText, Reach->GetDockGuideColor(), 36, 125, nullptr, 1.5f);
    }

    DrawLine(W / 2 - 5, H / 2, W / 2 + 5, H / 2, CrosshairColor, 1.f);
    DrawLine(W / 2, H / 2 - 5, W / 2, H / 2 + 5, CrosshairColor, 1.f);

    if (Player->HelpShown && !bDriving)
    {
        DrawRect(HelpPanelColor, 20, H - 114, FMath::Min(W - 40.f, 940.f), 94);
        DrawText(HelpWalkText, FLinearColor::White, 36, H - 99, nullptr, 1.6f);
        DrawText(HelpDriveText, TitleColor, 36, H - 72, nullptr, 1.6f);
        DrawText(HelpKeysText, HintColor, 36, H - 46, nullptr, 1.5f);
    }

    BottomMessage(*Player, MessageText);
    const FString& Message = MessageText;
    if (!Message.IsEmpty())
    {
        float TW = 0, TH = 0;
        float Scale = 1.7f;
        GetTextSize(Message, TW, TH, nullptr, Scale);
        // A line wider than the canvas (the machines' control lines in a 1280 pixel window) is drawn smaller so
        // that it fits with its box and a margin, instead of losing both ends.
        const float Room = W - 48.f;
        // Room leaves 10 pixels on each side of the box, which is 28 wider than the text. At 1280
        // wide Room is 1232, so a 1540 pixel line shrinks from scale 1.7 to 1.36. The second test
        // keeps the scale from turning zero or negative on a very narrow canvas.
        if (TW > Room && Room > 0.f)
        {
            Scale *= Room / TW;
            // Measured again because the box and the centring below use TW at the final scale.
            GetTextSize(Message, TW, TH, nullptr, Scale);
        }
        // On foot the box ends at H - 132, 18 pixels above the help panel that starts at H - 114.
        // That panel is not drawn while driving, so the line can sit lower. TextDrop is 7 less
        // than BoxDrop in both cases, which keeps the text at the same place in its box.
        const float BoxDrop = bDriving ? 45.f : 164.f;
        const float TextDrop = bDriving ? 38.f : 157.f;
        DrawRect(MessageBoxColor, (W - TW) / 2 - 14, H - BoxDrop, TW + 28, 32);
        DrawText(Message, MessageColor, (W - TW) / 2, H - TextDrop, nullptr, Scale);
    }
    if (const ATalmoTowTruck* Tow = Cast<ATalmoTowTruck>(Player->Driving)) DrawTowCameraBox(this, Tow, W);
    // In a reach stacker the help key brings up the dock monitor over the normal HUD, since the
    // help panel above is for players on foot.
    if (Reach && Player->HelpShown) DrawDockMonitorOverlay(this, Reach, W, H);
    DrawSeaIncidentOverlay(this, Player, W, H);
}

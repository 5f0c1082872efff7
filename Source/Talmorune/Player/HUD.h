// ATalmoHUD: every text the user sees, drawn each frame from the owning player's fields.
#pragma once

#include "Engine/Render/HUD.h"

class ATalmoPlayer;
class ATalmoForklift;

class ATalmoHUD : public AHUD
{
    TALMO_CLASS(ATalmoHUD, AHUD)

    void DrawHUD() override;

    // The bottom message line for the player now (empty when there is none). The forms with Out write into a
    // kept string, so the drawn frame reuses its storage.
    static void BottomMessage(const ATalmoPlayer& Player, FString& Out);
    static FString BottomMessage(const ATalmoPlayer& Player) { FString S; BottomMessage(Player, S); return S; }
    // The panel's second line: the seat and its role, or on foot.
    static void RoleLine(const ATalmoPlayer& Player, FString& Out);
    static FString RoleLine(const ATalmoPlayer& Player) { FString S; RoleLine(Player, S); return S; }
    // "Motor: <state> | <direction> | <km/h>" of the driven vehicle.
    static void EngineLine(const ATalmoForklift& Vehicle, FString& Out);
    static FString EngineLine(const ATalmoForklift& Vehicle) { FString S; EngineLine(Vehicle, S); return S; }

private:
    // --- run-time state: this frame's texts, kept so that their storage is reused ---
    FString RoleText, EngineText, MessageText, DockText;
};

TALMO_REFLECT_EMPTY(ATalmoHUD)

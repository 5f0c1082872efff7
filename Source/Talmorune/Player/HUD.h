// ATalmoHUD: every text the user sees, drawn each frame from the owning player's fields.
#pragma once

#include "Engine/Render/HUD.h"

class ATalmoPlayer;
class ATalmoForklift;

class ATalmoHUD : public AHUD
{
    TALMO_CLASS(ATalmoHUD, AHUD)

    void DrawHUD() override;

    // The bottom message line for the player now (empty when there is none).
    static FString BottomMessage(const ATalmoPlayer& Player);
    // The panel's second line: the seat and its role, or on foot.
    static FString RoleLine(const ATalmoPlayer& Player);
    // "Motor: <state> | <direction> | <km/h>" of the driven vehicle.
    static FString EngineLine(const ATalmoForklift& Vehicle);
};

TALMO_REFLECT_EMPTY(ATalmoHUD)

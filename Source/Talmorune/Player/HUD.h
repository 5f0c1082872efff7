// ATalmoHUD: every text the user sees, drawn each frame from the owning player's fields.
#pragma once

#include "Engine/Render/HUD.h"

class ATalmoPlayer;

class ATalmoHUD : public AHUD
{
    TALMO_CLASS(ATalmoHUD, AHUD)

    void DrawHUD() override;

    // The bottom message line for the player now (empty when there is none).
    static FString BottomMessage(const ATalmoPlayer& Player);
};

TALMO_REFLECT_EMPTY(ATalmoHUD)

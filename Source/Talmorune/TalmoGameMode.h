// ATalmoGameMode: the player pawn and the HUD; everything else is the engine's default.
#pragma once

#include "Engine/World/GameFramework.h"

class ATalmoGameMode : public AGameModeBase
{
    TALMO_CLASS(ATalmoGameMode, AGameModeBase)

    ATalmoGameMode();
};

TALMO_REFLECT_EMPTY(ATalmoGameMode)

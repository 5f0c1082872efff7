// ATalmoGameMode.
#include "Talmorune/TalmoGameMode.h"

#include "Talmorune/Player/HUD.h"
#include "Talmorune/Player/Player.h"

// Picks the player pawn and HUD classes in the constructor, before play begins.
IMPLEMENT_CLASS(ATalmoGameMode)

ATalmoGameMode::ATalmoGameMode()
{
    DefaultPawnClass = ATalmoPlayer::StaticClass();
    HUDClass = ATalmoHUD::StaticClass();
}

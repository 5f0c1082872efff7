// The game's sounds by short name.
#pragma once

#include "Engine/Core/String.h"

class USoundBase;

// The sound asset "/Game/Talmorune/Evolution/Audio/<Name>", or null when there is none.
USoundBase* LoadGameSound(const char* Name);

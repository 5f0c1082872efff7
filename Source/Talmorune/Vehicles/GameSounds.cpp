// Game sounds by short name.
#include "Talmorune/Vehicles/GameSounds.h"

#include "Engine/Audio/Sound.h"
#include "Engine/Content/Asset.h"

// Puts the audio content folder before the short name and loads the asset there.
USoundBase* LoadGameSound(const char* Name)
{
    return LoadObject<USoundBase>(nullptr, FString::Printf("/Game/Talmorune/Evolution/Audio/%s", Name));
}

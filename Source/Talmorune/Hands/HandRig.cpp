// The player's hand-rig services. Until the hand rig is built, the gloves stay at their rest transform
// under the camera or the controllers.
#include "Talmorune/Player/Player.h"

void ATalmoPlayer::SetupHandRig() {}

void ATalmoPlayer::UpdateHandsAndArms(float) {}

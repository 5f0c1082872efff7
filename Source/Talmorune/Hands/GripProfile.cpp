// Registration of the grip profile structure.
#include "Talmorune/Hands/GripProfile.h"

IMPLEMENT_STRUCT(FTalmoGripProfile)

// The game module: its classes register themselves when the program starts; it has no start-up code of its own.
#include "Talmorune/Talmorune.h"

const char* const GTalmoruneModuleName = "Talmorune";

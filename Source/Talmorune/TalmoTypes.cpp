// Registration of the game's enumerations in "/Script/Talmorune".
#include "Talmorune/TalmoTypes.h"

IMPLEMENT_ENUM(ETalmoIgnition)
IMPLEMENT_ENUM(ETalmoDockGuide)
IMPLEMENT_ENUM(ETalmoGripSurface)
IMPLEMENT_ENUM(ETalmoGripType)
IMPLEMENT_ENUM(ETalmoSeaIncident)
IMPLEMENT_ENUM(ETalmoTowAction)
IMPLEMENT_ENUM(ETalmoCraneCommand)

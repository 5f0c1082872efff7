// What the command line says about the run: rendering, the frame clock and the map.
#pragma once

#include "Engine/Core/String.h"

class FApp
{
public:
    // False under "-nullrhi": no window, no drawing, no screenshots.
    static bool CanEverRender();
    // True when "-FixedDeltaSeconds=S" gives a positive S: every frame then advances the world by S.
    static bool UseFixedTimeStep();
    // S of "-FixedDeltaSeconds=S"; 1/60 s when the switch is absent.
    static double GetFixedDeltaTime();
    // The first argument that is not a switch; empty when there is none.
    static FString GetMapName();
};

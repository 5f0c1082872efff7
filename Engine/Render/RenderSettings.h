// The renderer's quality settings as console variables ("r.ShadowQuality 0"), set from the [SystemSettings]
// section of Config/DefaultEngine.ini at start-up and by console lines, for captures that compare settings
// between runs.
#pragma once

#include "Engine/Core/String.h"

namespace RenderSettings
{
// True while the sun casts shadows ("r.ShadowQuality" above 0).
bool SunShadowsOn();
// The share of the window's pixels the scene is drawn at, percent ("r.ScreenPercentage", held to 10..200); the
// picture is then scaled to the window, and the HUD is drawn over it at the window's own resolution.
float ScreenPercentage();
// The settings that are declared, so commands and reports that name them work, but that this renderer does not
// act on: its single forward pass has no temporal or FXAA resolve, no thin-geometry stabilisation, no
// screen-space reflections or ambient occlusion and no virtual shadow maps.
const TArray<FString>& NotHonoured();
}  // namespace RenderSettings

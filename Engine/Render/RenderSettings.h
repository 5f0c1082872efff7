// The renderer's quality settings as console variables ("r.ShadowQuality 0"), for captures that compare
// settings between runs.
#pragma once

#include "Engine/Core/String.h"

namespace RenderSettings
{
// True while the sun casts shadows ("r.ShadowQuality" above 0).
bool SunShadowsOn();
// The settings that are declared, so commands and reports that name them work, but that this renderer does not
// act on: its single forward pass has no temporal or FXAA resolve, no screen-space reflections or ambient
// occlusion, no virtual shadow maps and no resolution scaling.
const TArray<FString>& NotHonoured();
}  // namespace RenderSettings

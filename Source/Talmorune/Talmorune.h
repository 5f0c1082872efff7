// The game module Talmorune: every game type lives in the script package "/Script/Talmorune".
#pragma once

extern const char* const GTalmoruneModuleName;

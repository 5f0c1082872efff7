// FTalmoGripTarget: what one hand is to take and the world frame its grip profile is given in.
#pragma once

#include "Talmorune/Hands/GripProfile.h"

struct FTalmoGripTarget
{
    bool Valid = false;                 // the hand has something to take
    TWeakObjectPtr<UObject> Object;     // the pickup actor, the vehicle's part mesh or the crane joystick's mesh
    FTalmoGripProfile Profile;          // in the grip frame that Transform places in the world
    FTransform Transform;               // world transform of the component carrying the grip, at the time of asking
};

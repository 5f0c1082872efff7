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

class ATalmoForklift;

// The lever the driver's left hand works: 1 lift, 2 tilt, 0 none. A moving lever (input beyond 0.01) wins over
// the selection, and the lift lever over the tilt lever. The wrist's cab target and the fingers' grip target
// both ask here, so the hand never sits on one lever while its fingers close on the other.
int32 LeftHandLever(const ATalmoForklift& Vehicle, int32 SelectedLever);

// Grip surface geometry: the signed distance to a grip profile's surface and the hand's transform on a grip.
#pragma once

#include "Talmorune/Hands/GripProfile.h"

// Signed distance (cm) from Point, given in the grip frame, to the profile's surface: negative inside.
// Callers bring a world point into the grip frame with the carrying mesh's inverse world transform.
float GripSurfaceDistance(const FTalmoGripProfile& Profile, const FVector& Point);

// World transform of one hand's wrist on a grip carried by a mesh at ObjectTransform. The palm turns by
// PalmRotation inside the mesh's frame; the hand sits 3.8 cm behind and Radius + 2.1 cm above the grip point
// along its own axes, plus that hand's offset, in world centimetres (the mesh's scale moves only the grip
// point). Scale is always 1.
FTransform ComputeGripHandTransform(const FTalmoGripProfile& Profile, const FTransform& ObjectTransform, bool bLeftHand);

// FTalmoGripProfile: how a hand closes on one object or control. A plain value; every holder keeps a copy.
#pragma once

#include "Talmorune/TalmoTypes.h"

struct FTalmoGripProfile
{
    TALMO_STRUCT(FTalmoGripProfile)

    ETalmoGripType Type = ETalmoGripType::Cylindrical;
    ETalmoGripSurface Surface = ETalmoGripSurface::Capsule;
    FVector Center;                        // cm, grip frame: centre of the surface
    FVector GripPointOffset;               // cm, grip frame: the hand sits on Center + GripPointOffset
    FVector Axis{1, 0, 0};                 // capsule segment direction, torus ring normal; normalised on use
    FRotator PalmRotation{0, -90, 0};      // hand orientation in the grip frame; also the box's orientation
    FVector LeftOffset;                    // cm, hand frame, added to the left hand's placement
    FVector RightOffset;                   // cm, hand frame, added to the right hand's placement
    float Radius = 1.5f;                   // cm: capsule or sphere radius, torus tube radius
    float HalfLength = 6.f;                // cm: half the capsule segment
    float RingRadius = 18.f;               // cm: torus ring radius
    FVector BoxExtent{4, 2, 1};            // cm: box half extents
    float ThumbOpposition = 1.f;           // with ThumbMax, limits the thumb's closure
    float ThumbMax = 1.f;
    FVector4 FingerMax{1, 1, 1, 1};        // closure limit of index, middle, ring, little finger
};

TALMO_REFLECT(FTalmoGripProfile)
{
    const uint32 F = CPF_EditAnywhere | CPF_BlueprintReadWrite;
    TALMO_PROPERTY(Type, F);
    TALMO_PROPERTY(Surface, F);
    TALMO_PROPERTY(Center, F);
    TALMO_PROPERTY(GripPointOffset, F);
    TALMO_PROPERTY(Axis, F);
    TALMO_PROPERTY(PalmRotation, F);
    TALMO_PROPERTY(LeftOffset, F);
    TALMO_PROPERTY(RightOffset, F);
    TALMO_PROPERTY(Radius, F);
    TALMO_PROPERTY(HalfLength, F);
    TALMO_PROPERTY(RingRadius, F);
    TALMO_PROPERTY(BoxExtent, F);
    TALMO_PROPERTY(ThumbOpposition, F);
    TALMO_PROPERTY(ThumbMax, F);
    TALMO_PROPERTY(FingerMax, F);
}

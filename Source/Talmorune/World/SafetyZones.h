// Walkway safety zones of the port: where people on foot are safe from the machines (quay rectangles, two
// fixed boxes and a table of walkway strips), and the warning state of a watched point that leaves them.
// World coordinates of the port level, cm.
#pragma once

class AActor;

#include "Engine/Core/Math.h"

// One walkway strip: a centre line from Start to End and its half width.
struct FTalmoSafetyZone
{
    FVector Start;
    FVector End;
    float HalfWidth = 100.f;  // cm
};

inline constexpr int32 TalmoSafetyZoneCount = 106;
// The walkway strips, in the order they are tested. Consecutive records follow each other as polylines;
// a few repeat others, which changes no answer.
extern const FTalmoSafetyZone TalmoSafetyZones[TalmoSafetyZoneCount];

// Warning state of one watched point, kept by the caller.
struct FTalmoZoneWarning
{
    bool Warning = false;     // the point is outside every zone
    float SecondsLeft = 0.f;  // s; counts down from 5 to 0 once the warning is raised
};

// Whether Point lies in a permitted zone, every zone widened by Margin cm (the quay rectangles only widen).
bool IsInSafetyZone(const FVector& Point, float Margin);
int32 GetSafetyZoneCount();
// True for a tow truck (the class or a subclass); Actor must be valid.
bool IsTowTruck(const AActor* Actor);
// One step of the warning. The warning starts only more than 10 cm outside the zones and ends as soon as
// the point is back inside them; without bActive or with bExempt the state is cleared.
void UpdateZoneWarning(FTalmoZoneWarning& State, const FVector& Point, bool bActive, float DeltaSeconds, bool bExempt);

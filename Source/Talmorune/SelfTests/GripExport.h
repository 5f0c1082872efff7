// The grip and rig export: how both hands hold a passenger car's steering wheel, recorded as checks and metrics
// of the hands steering grip test, with the whole hand rig written out for the pick-up.
#pragma once

#include "Engine/Core/Math.h"
#include "Engine/Platform/Json.h"

class ATalmoPassengerCar;
class ATalmoPlayer;
namespace SelfTest
{
struct FSelfTestState;
}

// Where the export records: the steering grip test's checks (through State) and metrics, and its turn counter.
struct FGripExportSink
{
    SelfTest::FSelfTestState& State;
    TArray<TSharedPtr<FJsonValue>>& Metrics;
    int32 Turn = 0;
};

// Per hand, left first: "<Kind>_turn<T>_hand<H>_locked" and "..._wrist_follows_rim_under_1mm"; with bStraight also
// the five "..._digit<D>_contacts_rim" checks and one metrics object per hand (with the rig export for the
// "Pickup" when TalmoGrip42Export is on the command line).
void ExportGrip42(ATalmoPlayer& Player, ATalmoPassengerCar& Car, bool bStraight, FGripExportSink& Sink);

// [x, y, z]
TSharedPtr<FJsonValue> MakeJsonVector(const FVector& V);
// {"p": translation, "s": scale, "q": [x, y, z, w]}
TSharedPtr<FJsonObject> MakeJsonTransform(const FTransform& T);

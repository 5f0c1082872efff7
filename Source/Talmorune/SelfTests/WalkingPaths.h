// The walking routes of the site and the check that a person fits along them: floor underfoot, room to stand,
// no step too tall and nothing in the way between neighbouring samples.
#pragma once

#include "Engine/Core/Math.h"
#include "Engine/Platform/Json.h"

class AActor;
class UWorld;

namespace WalkingPaths
{
struct FRoute
{
    FString Name;
    FVector2D A, B;   // horizontal end points, cm
};

// Routes from the text of a route file: a JSON array of {"name", "a": [x, y], "b": [x, y]}. False (and no
// routes) when the text is not JSON, the top level is not an array, or a route lacks two coordinates.
bool ParseRoutes(const FString& Text, TArray<FRoute>& Out, FString* OutError = nullptr);

// The stations along a route, from A to B inclusive, no more than a metre apart; one station when A equals B.
TArray<FVector2D> Stations(const FRoute& Route);

// Samples every route along three lines 65 cm apart and returns the result document
// {"passed", "samples", "blocked", "routes": [{"name", "samples": [{"x", "y", "z", "ok", "blocker", "floor_actor"}]}]}.
// The walker and every automatic gate barrier are ignored by the queries.
TSharedPtr<FJsonObject> WalkRoutes(UWorld* World, const TArray<FRoute>& Routes, const AActor* Walker);
}  // namespace WalkingPaths

// The rendering settings of the image captures: console lines, quality modes and the record of what was in force.
#pragma once

#include "Engine/Platform/Json.h"

class UWorld;

namespace ImageCaptures
{
// Runs each ";"-separated console line in order (empty pieces dropped); unknown lines are passed on unexamined.
void RunConsoleLines(const FString& Lines);
// Applies a mode keyword (FXAA, TAA, NoShadow, NoScreen, HideInterior; any case); another word changes nothing.
void ApplyMode(UWorld* World, const FString& Mode);
// {"finished": true, then each declared rendering setting of the compared list with its current value}.
TSharedPtr<FJsonObject> SettingsReport();
}  // namespace ImageCaptures

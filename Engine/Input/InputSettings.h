// The named action and axis mappings of the game's input configuration (Config/DefaultInput.ini,
// section [/Script/Engine.InputSettings]).
#pragma once

#include "Engine/Input/Keys.h"

struct FInputActionKeyMapping
{
    FName ActionName;
    FKey Key;
    bool bShift = false;
    bool bCtrl = false;
    bool bAlt = false;
    bool bCmd = false;
};

struct FInputAxisKeyMapping
{
    FName AxisName;
    FKey Key;
    float Scale = 1.f;   // the key's value times Scale is its share of the axis
};

class UInputSettings
{
public:
    // The program's settings, read from the project's Config/DefaultInput.ini on first use.
    static UInputSettings* Get();

    // Replaces the mappings by those of the ini text. Lines it cannot read are skipped; each adds one
    // message "File:Line: field: problem" to OutErrors. False when there was any error.
    bool LoadFromString(const FString& Text, const FString& FileName, TArray<FString>& OutErrors);
    // As LoadFromString for the file at Path; a missing file leaves no mappings and reports it.
    bool LoadFromFile(const FString& Path, TArray<FString>& OutErrors);

    void AddActionMapping(const FInputActionKeyMapping& Mapping) { ActionMappings.Add(Mapping); }
    void AddAxisMapping(const FInputAxisKeyMapping& Mapping) { AxisMappings.Add(Mapping); }
    void RemoveAllMappings() { ActionMappings.Reset(); AxisMappings.Reset(); }

    const TArray<FInputActionKeyMapping>& GetActionMappings() const { return ActionMappings; }
    const TArray<FInputAxisKeyMapping>& GetAxisMappings() const { return AxisMappings; }

private:
    TArray<FInputActionKeyMapping> ActionMappings;
    TArray<FInputAxisKeyMapping> AxisMappings;
};

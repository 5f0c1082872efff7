// Per-frame tick settings of actors and components.
#pragma once

#include "Engine/Object/Object.h"

enum ETickingGroup : uint8
{
    TG_PrePhysics,      // before the physics step
    TG_DuringPhysics,   // after the physics step, before post-physics
    TG_PostPhysics,
    TG_PostUpdateWork,
    TG_NumGroups
};

struct FTickFunction
{
    bool bCanEverTick = false;           // set in constructors; without it the object never ticks
    bool bStartWithTickEnabled = true;
    bool bTickEvenWhenPaused = false;
    ETickingGroup TickGroup = TG_PrePhysics;
    bool bEnabled = true;                // current state, changed by SetTickFunctionEnable
    TArray<TWeakObjectPtr<UObject>> Prerequisites;  // ticked before this one

    void SetTickFunctionEnable(bool bEnable) { bEnabled = bEnable; }
    bool IsTickFunctionEnabled() const { return bCanEverTick && bEnabled; }
};

// Engine services join the frame loop here: each registers a callback for a phase at start-up, so the
// application runs window events, input, the world, drawing and audio without knowing their implementations.
#pragma once

#include "Engine/Core/CoreTypes.h"

class UWorld;

enum class EFramePhase : uint8
{
    Startup,       // once, after the world and map are loaded and the player is spawned, before begin-play
    BeginFrame,    // window and device events (input reaches the player controller here)
    PreWorldTick,  // just before the world's tick
    PostWorldTick, // just after the world's tick
    Render,        // drawing of the world and the HUD, screenshots and captures
    Audio,         // sound mixing for the frame
    EndFrame,      // after everything else in the frame
    Shutdown,      // once, before the world is destroyed
};

struct FFrameContext
{
    UWorld* World = nullptr;
    float DeltaSeconds = 0.f;   // world time step of this frame
    double RealSeconds = 0.0;   // wall-clock time since start
};

using FFrameHook = void (*)(const FFrameContext& Context);

// Registers Hook for Phase; hooks of one phase run in the order of Priority (lower first).
void RegisterFrameHook(EFramePhase Phase, int32 Priority, FFrameHook Hook);
// Runs every hook of Phase.
void RunFrameHooks(EFramePhase Phase, const FFrameContext& Context);

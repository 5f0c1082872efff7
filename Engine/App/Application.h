// The application: command line, config, world and map, the frame loop and the exit status. The game
// world path is shared by the program, the frame benchmark and tests.
#pragma once

#include "Engine/Core/String.h"

class UWorld;

int RunApplication(int Argc, char** Argv);

// False, with one line for stderr in OutError, when the command line cannot be run: a quote never closed, or a
// "-FixedDeltaSeconds=" or "-WatchdogSeconds=" that is not a decimal number of seconds in range.
bool CheckRunSettings(const FString& Line, FString& OutError);

// The map to load: the command line's first argument that is not a switch, else GameDefaultMap of
// [/Script/EngineSettings.GameMapsSettings] in DefaultEngine.ini.
FString GetStartupMapName();

// Creates a world, loads MapName into it, spawns the game mode, the player controller, its HUD and the
// default pawn at the first player start, possesses the pawn, runs the start-up hooks and begins play.
// On failure OutWorld is null and OutError names the file, actor and field.
bool CreateGameWorld(const FString& MapName, UWorld*& OutWorld, FString& OutError);
// One frame: frame hooks, the core ticker (RealDeltaSeconds), the world's tick by DeltaSeconds.
void StepGameFrame(UWorld* World, float DeltaSeconds, float RealDeltaSeconds = -1.f);
// Runs the shutdown hooks and destroys the world.
void DestroyGameWorld(UWorld* World);

// Steps World until an exit is requested (its status is returned) or, with "-WatchdogSeconds=N", until N
// seconds of world time have passed (status 3, with one line on stderr), or until SIGTERM or SIGINT (status
// 128 + the signal, after a whole frame). Frames advance by the fixed step
// with "-FixedDeltaSeconds=S", else by real time clamped to 0.1 s.
int RunGameLoop(UWorld* World);

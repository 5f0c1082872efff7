// Exit requests: the frame loop ends after the frame in which the first request was made.
#pragma once

#include "Engine/Core/CoreTypes.h"

class FPlatformMisc
{
public:
    // Asks for an exit with status 0. Forced or not, the exit takes effect after the current frame, so
    // whatever the frame still writes (reports, screenshots) is kept.
    static void RequestExit(bool bForce);
    // As RequestExit, with the process exit status. The first request's status wins: later requests
    // neither change it nor undo the exit.
    static void RequestExitWithStatus(bool bForce, uint8 ReturnCode);
    static bool IsEngineExitRequested();
    static uint8 GetRequestedExitCode();
    // Forgets any request (the application at start-up; tests).
    static void ResetExitRequest();
};

inline bool IsEngineExitRequested() { return FPlatformMisc::IsEngineExitRequested(); }

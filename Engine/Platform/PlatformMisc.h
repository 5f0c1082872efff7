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
    // Marks the run as failed (a report that could not be written): an exit that would end with status 0,
    // whichever way it was requested, ends with 1 instead.
    static void MarkRunFailed();
    // Forgets any request and failure mark (the application at start-up; tests).
    static void ResetExitRequest();

    // SIGTERM and SIGINT no longer kill the process at once: they are noted, and the frame loop ends the run
    // cleanly after the current frame. A second signal of the same kind kills at once.
    static void InstallTerminationHandlers();
    // The termination signal received, or 0.
    static int32 GetTerminationSignal();
};

inline bool IsEngineExitRequested() { return FPlatformMisc::IsEngineExitRequested(); }

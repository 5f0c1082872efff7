// The process-wide exit request.
#include "Engine/Platform/PlatformMisc.h"

#include <csignal>

namespace
{
// Keeps the exit request, the failure mark and the last termination signal in file-level variables
// to be polled, so asking for an exit only records it.
bool bExitRequested = false;
bool bRunFailed = false;
uint8 ExitCode = 0;
// The handler can interrupt other code at any point, so this has the type that C++ lets a signal
// handler write.
volatile std::sig_atomic_t TerminationSignal = 0;

void OnTerminationSignal(int Signal) { TerminationSignal = Signal; }
}  // namespace

void FPlatformMisc::RequestExit(bool bForce) { RequestExitWithStatus(bForce, 0); }

void FPlatformMisc::RequestExitWithStatus(bool bForce, uint8 ReturnCode)
{
    if (bExitRequested) return;
    bExitRequested = true;
    ExitCode = ReturnCode;
}

bool FPlatformMisc::IsEngineExitRequested() { return bExitRequested; }
// A nonzero requested status is kept: 3 with a failed run stays 3, while 0 becomes 1.
uint8 FPlatformMisc::GetRequestedExitCode() { return ExitCode == 0 && bRunFailed ? 1 : ExitCode; }

void FPlatformMisc::MarkRunFailed() { bRunFailed = true; }

void FPlatformMisc::ResetExitRequest()
{
    bExitRequested = false;
    bRunFailed = false;
    ExitCode = 0;
    TerminationSignal = 0;
}

void FPlatformMisc::InstallTerminationHandlers()
{
    TerminationSignal = 0;
    struct sigaction Action = {};
    Action.sa_handler = OnTerminationSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESETHAND | SA_RESTART;  // a second signal takes the default action: a stuck run can still be ended
    sigaction(SIGTERM, &Action, nullptr);
    sigaction(SIGINT, &Action, nullptr);
}

int32 FPlatformMisc::GetTerminationSignal() { return TerminationSignal; }

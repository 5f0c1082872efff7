// The process-wide exit request.
#include "Engine/Platform/PlatformMisc.h"

namespace
{
bool bExitRequested = false;
uint8 ExitCode = 0;
}  // namespace

void FPlatformMisc::RequestExit(bool bForce) { RequestExitWithStatus(bForce, 0); }

void FPlatformMisc::RequestExitWithStatus(bool bForce, uint8 ReturnCode)
{
    if (bExitRequested) return;
    bExitRequested = true;
    ExitCode = ReturnCode;
}

bool FPlatformMisc::IsEngineExitRequested() { return bExitRequested; }
uint8 FPlatformMisc::GetRequestedExitCode() { return ExitCode; }

void FPlatformMisc::ResetExitRequest()
{
    bExitRequested = false;
    ExitCode = 0;
}

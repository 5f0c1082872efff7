// Screenshot requests: the next rendered frame is written as a PNG at exactly the path asked for.
#pragma once

#include "Engine/Core/String.h"

class FScreenshotRequest
{
public:
    // Asks for the next rendered frame at Path (no suffix added; missing folders are created). Without
    // bShowUI the image is taken before the HUD is drawn. With no renderer (-nullrhi) nothing is queued and
    // the request is recorded as not written.
    static void RequestScreenshot(const FString& Path, bool bShowUI, bool bAddFilenameSuffix = false);
    static bool IsScreenshotRequested();
    static const FString& GetFilename();
    // Whether the last request finished with a file on disk (false while it is pending, under -nullrhi, or when
    // writing failed).
    static bool WasLastWritten();
    // How many screenshot files were written since start.
    static int32 GetWrittenCount();

    // The renderer's side: the pending request (if any) for the frame being drawn.
    static bool ConsumePending(FString& OutPath, bool& bOutShowUI);
    static void ReportWritten(const FString& Path, bool bWritten, const FString& Error);
};

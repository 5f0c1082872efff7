// Screenshot requests: one pending path, taken by the renderer in the next frame it draws.
#include "Engine/Render/Screenshot.h"

#include "Engine/Platform/App.h"

#include <cstdio>

namespace
{
struct FScreenshotState
{
    FString PendingPath;
    bool bPending = false;
    bool bShowUI = false;
    bool bLastWritten = false;
    int32 Written = 0;
    FString LastPath;
};

FScreenshotState& State()
{
    static FScreenshotState S;
    return S;
}
}  // namespace

void FScreenshotRequest::RequestScreenshot(const FString& Path, bool bShowUI, bool bAddFilenameSuffix)
{
    FScreenshotState& S = State();
    S.LastPath = Path;
    S.bLastWritten = false;
    // Without rendering there is no frame to take: the request is dropped and stays "not written".
    if (!FApp::CanEverRender() || Path.IsEmpty())
    {
        S.bPending = false;
        return;
    }
    S.PendingPath = Path;
    S.bShowUI = bShowUI;
    S.bPending = true;
}

bool FScreenshotRequest::IsScreenshotRequested() { return State().bPending; }
const FString& FScreenshotRequest::GetFilename() { return State().LastPath; }
bool FScreenshotRequest::WasLastWritten() { return State().bLastWritten; }
int32 FScreenshotRequest::GetWrittenCount() { return State().Written; }

bool FScreenshotRequest::ConsumePending(FString& OutPath, bool& bOutShowUI)
{
    FScreenshotState& S = State();
    if (!S.bPending) return false;
    OutPath = S.PendingPath;
    bOutShowUI = S.bShowUI;
    S.bPending = false;
    return true;
}

void FScreenshotRequest::ReportWritten(const FString& Path, bool bWritten, const FString& Error)
{
    FScreenshotState& S = State();
    if (Path == S.LastPath) S.bLastWritten = bWritten;
    if (bWritten) ++S.Written;
    else std::fprintf(stderr, "Screenshot not written: %s\n", *Error);
}

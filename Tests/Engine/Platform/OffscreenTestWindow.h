// A fresh offscreen window for tests, on a 1920 x 1080 desktop whose work area is 1920 x 1040 at (0, 0).
#pragma once

#include "Engine/Platform/Window.h"
#include "Engine/Render/Renderer.h"

// False with OutError when no offscreen window can be had (the test then skips).
inline bool OpenOffscreenTestWindow(FString& OutError)
{
    FPlatformWindow& Window = FPlatformWindow::Get();
    // A renderer left running by an earlier test gives up its window the way the program ends; it opens a new
    // one when next started.
    FRenderer::Get().ShutDown();
    Window.Close();
    if (!Window.Open(320, 200, true, OutError)) return false;
    Window.SetDisplayOverride(FIntPoint(0, 0), FIntPoint(1920, 1040), FIntPoint(1920, 1080));
    return true;
}

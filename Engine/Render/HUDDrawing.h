// The HUD's part of a rendered frame: the first player controller's HUD records its canvas and the items are
// drawn over the 3D view with OpenGL. The renderer calls DrawHUDForFrame after the 3D view, only when rendering.
#pragma once

#include "Engine/Core/CoreTypes.h"

class UWorld;
class UCanvas;
class AHUD;

// The first player controller's HUD, or null.
AHUD* FindPlayerHUD(UWorld* World);
// Sets up the HUD's canvas at Width x Height and records DrawHUD on it (when shown), without any graphics
// context; returns the canvas, or null without a HUD.
UCanvas* RecordHUDForFrame(UWorld* World, int32 Width, int32 Height);
// Records the HUD and draws its items into the bound framebuffer (viewport Width x Height) with blending.
// Needs a current OpenGL 3.3 context.
void DrawHUDForFrame(UWorld* World, int32 Width, int32 Height);
// Draws recorded items into the bound framebuffer; needs a current OpenGL 3.3 context.
void DrawCanvasItems(const UCanvas* Canvas, int32 Width, int32 Height);
// Frees the HUD's GL objects; call while the context is still current, before it goes.
void ShutdownHUDDrawing();

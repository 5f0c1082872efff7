// Shader programs for the renderer and the HUD: compiled and linked from GLSL sources.
#pragma once

#include "Engine/Core/String.h"

// The linked program of a vertex and a fragment shader, or 0 with OutError saying what failed.
// Needs a current OpenGL context.
uint32 CompileGLProgram(const char* VertexSource, const char* FragmentSource, FString& OutError);

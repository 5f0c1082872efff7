// Shader programs compiled and linked from GLSL sources.
#include "Engine/Render/GLProgram.h"

#include <epoxy/gl.h>

// Compiles the two stages in turn, links them and returns a program that the caller must delete. A
// stage that fails ends the work before linking. Each failing path stores GL's log in OutError and
// deletes the objects made so far.
uint32 CompileGLProgram(const char* VS, const char* FS, FString& OutError)
{
    const auto Compile = [&](GLenum Kind, const char* Src) -> GLuint {
        GLuint S = glCreateShader(Kind);
        glShaderSource(S, 1, &Src, nullptr);
        glCompileShader(S);
        GLint Ok = 0;
        glGetShaderiv(S, GL_COMPILE_STATUS, &Ok);
        if (!Ok)
        {
            char Log[2048];
            glGetShaderInfoLog(S, sizeof(Log), nullptr, Log);
            OutError = FString::Printf("shader compilation failed: %s", Log);
            glDeleteShader(S);
            return 0;
        }
        return S;
    };
    const GLuint V = Compile(GL_VERTEX_SHADER, VS);
    if (!V) return 0;
    const GLuint F = Compile(GL_FRAGMENT_SHADER, FS);
    if (!F)
    {
        glDeleteShader(V);
        return 0;
    }
    const GLuint P = glCreateProgram();
    glAttachShader(P, V);
    glAttachShader(P, F);
    glLinkProgram(P);
    // GL only marks an attached shader for deletion and frees it along with the program, so P is
    // all that remains to be managed.
    glDeleteShader(V);
    glDeleteShader(F);
    GLint Ok = 0;
    glGetProgramiv(P, GL_LINK_STATUS, &Ok);
    if (!Ok)
    {
        char Log[2048];
        glGetProgramInfoLog(P, sizeof(Log), nullptr, Log);
        OutError = FString::Printf("shader link failed: %s", Log);
        glDeleteProgram(P);
        return 0;
    }
    return P;
}


// Draws canvas items with OpenGL 3.3 core: one dynamic vertex buffer of pixel-space triangles, batched by texture.
// Colours are linear; the shader encodes them to sRGB unless the framebuffer converts itself.
#include "Engine/Render/HUDDrawing.h"

#include "Engine/Input/PlayerController.h"
#include "Engine/Render/Canvas.h"
#include "Engine/Render/Font.h"
#include "Engine/Render/GLProgram.h"
#include "Engine/Render/HUD.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/Render/Texture.h"
#include "Engine/World/World.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <vector>

// Turns the first player's HUD into a list of canvas items and that list into triangles drawn over
// the bound framebuffer. RecordHUDForFrame makes no GL calls itself; DrawHUDForFrame hands its
// canvas to DrawCanvasItems, which builds the program on first use, uploads new or changed
// textures, gathers vertices and batches, then draws them in recorded order. The GL names and
// scratch arrays live in the one static object that GL() returns, so drawing and shutdown must
// share a context. ShutdownHUDDrawing frees those names, and a later draw builds them again.
AHUD* FindPlayerHUD(UWorld* World)
{
    APlayerController* PC = World ? World->GetFirstPlayerController() : nullptr;
    return PC ? PC->GetHUD<AHUD>() : nullptr;
}

UCanvas* RecordHUDForFrame(UWorld* World, int32 Width, int32 Height)
{
    AHUD* HUD = FindPlayerHUD(World);
    // Null here is passed on by DrawHUDForFrame; DrawCanvasItems accepts it and draws nothing.
    if (!IsValid(HUD)) return nullptr;
    UCanvas* Canvas = HUD->GetFrameCanvas();
    // Must come before PostRender, which records at the size the canvas has by then.
    Canvas->Init(Width, Height);
    HUD->PostRender(Canvas);
    return Canvas;
}

namespace
{
// Eight floats without padding. EnsureGL describes them to GL by offset (position at float 0, UV
// at 2, colour at 4), so a change of order or count must be made there too.
struct FVertex
{
    float X, Y, U, V, R, G, B, A;
};

// Mode 0: texture colour times vertex colour; 1: the texture's red channel is coverage (font atlases);
// 2: no texture (filled shapes).
struct FBatch
{
    GLuint Texture = 0;
    int32 Mode = 2;
    // First and Count are in vertices, not quads: one quad is 6.
    int32 First = 0;
    int32 Count = 0;
};

// A nonzero Program also means that the rest of the setup is done. The two vectors are cleared,
// not freed, for each draw, so their capacity is reused.
struct FHUDGL
{
    GLuint Program = 0, Vao = 0, Vbo = 0;
    GLint ScreenLoc = -1, ModeLoc = -1, EncodeLoc = -1, TexLoc = -1;
    std::vector<FVertex> Vertices;
    std::vector<FBatch> Batches;
    // Weak, so this list does not keep a texture alive; shutdown skips those already gone.
    std::vector<TWeakObjectPtr<UTexture2D>> Uploaded;  // textures given GL names here
    // Set when the program fails to build, so the error is printed once instead of every frame.
    bool bFailed = false;
};

FHUDGL& GL()
{
    static FHUDGL G;
    return G;
}

// Maps pixels to clip space and turns Y over. On an 800 x 600 screen, pixel (0, 0) becomes (-1, 1)
// and (400, 150) becomes (0, 0.5).
const char* VertexSource = R"(#version 330 core
layout(location = 0) in vec2 InPos;
layout(location = 1) in vec2 InUV;
layout(location = 2) in vec4 InColor;
uniform vec2 Screen;
out vec2 UV;
out vec4 Color;
void main()
{
    UV = InUV;
    Color = InColor;
    gl_Position = vec4(InPos.x / Screen.x * 2.0 - 1.0, 1.0 - InPos.y / Screen.y * 2.0, 0.0, 1.0);
}
)";

// ToSRGB picks the straight segment below 0.0031308 and the power curve from there on: 0.5 becomes
// about 0.735. Only the vertex colour is encoded, never alpha; texels are multiplied in as stored.
const char* FragmentSource = R"(#version 330 core
in vec2 UV;
in vec4 Color;
uniform sampler2D Tex;
uniform int Mode;
uniform int Encode;
out vec4 Out;
vec3 ToSRGB(vec3 C)
{
    C = clamp(C, 0.0, 1.0);
    return mix(C * 12.92, 1.055 * pow(C, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, C));
}
void main()
{
    vec4 Tint = vec4(Encode != 0 ? ToSRGB(Color.rgb) : Color.rgb, Color.a);
    if (Mode == 0) Out = texture(Tex, UV) * Tint;
    else if (Mode == 1) Out = vec4(Tint.rgb, Tint.a * texture(Tex, UV).r);
    else Out = Tint;
}
)";

bool EnsureGL()
{
    FHUDGL& G = GL();
    if (G.Program) return true;
    if (G.bFailed) return false;
    FString Error;
    G.Program = CompileGLProgram(VertexSource, FragmentSource, Error);
    if (!G.Program)
    {
        std::fprintf(stderr, "HUD: %s\n", *Error);
        G.bFailed = true;
        return false;
    }
    G.ScreenLoc = glGetUniformLocation(G.Program, "Screen");
    G.ModeLoc = glGetUniformLocation(G.Program, "Mode");
    G.EncodeLoc = glGetUniformLocation(G.Program, "Encode");
    G.TexLoc = glGetUniformLocation(G.Program, "Tex");
    glGenVertexArrays(1, &G.Vao);
    glGenBuffers(1, &G.Vbo);
    glBindVertexArray(G.Vao);
    // The buffer has to be bound before the glVertexAttribPointer calls, because each of them
    // stores the current array buffer in the vertex array.
    glBindBuffer(GL_ARRAY_BUFFER, G.Vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(FVertex), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(FVertex), reinterpret_cast<void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(FVertex), reinterpret_cast<void*>(4 * sizeof(float)));
    glBindVertexArray(0);
    return true;
}

// The GL texture of a 2D texture (uploaded when new or changed) or of a render target; 0 when there is none.
GLuint TextureName(UTexture* Texture, int32& OutMode, bool& bFlipV)
{
    OutMode = 0;
    bFlipV = false;
    if (auto* RT = Cast<UTextureRenderTarget2D>(Texture))
    {
        // Render targets are GL framebuffer textures: their first row is the bottom of the picture.
        bFlipV = true;
        return GetRenderTargetTextureId(RT);
    }
    auto* T = Cast<UTexture2D>(Texture);
    // Too few pixel bytes would make glTexImage2D read past the array: 4 x 4 pixels at 4 bytes
    // each need 64.
    if (!T || T->SizeX <= 0 || T->SizeY <= 0 || T->Pixels.Num() < T->SizeX * T->SizeY * T->GetBytesPerPixel()) return 0;
    OutMode = T->bSingleChannel ? 1 : 0;
    GLuint Name = T->RHIHandle;
    // The name is made once and kept on the texture. Later changes of the pixels reuse it and only
    // upload again, when the two revisions differ.
    if (Name == 0)
    {
        glGenTextures(1, &Name);
        T->RHIHandle = Name;
        T->RHIRevision = 0;
        GL().Uploaded.push_back(T);
    }
    if (T->RHIRevision != T->PixelRevision)
    {
        glBindTexture(GL_TEXTURE_2D, Name);
        // Rows are tightly packed. With GL's default alignment of 4, a one-channel image 5 pixels
        // wide would be read as rows of 8 bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const GLint Format = T->bSingleChannel ? GL_R8 : GL_RGBA8;
        glTexImage2D(GL_TEXTURE_2D, 0, Format, T->SizeX, T->SizeY, 0, T->bSingleChannel ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE,
                     T->Pixels.GetData());
        // Only level 0 exists, and GL's default minifying filter wants mipmaps, without which the
        // texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        T->RHIRevision = T->PixelRevision;
    }
    return Name;
}

// P runs around the quad from the (U0, V0) corner, with P[2] at (U1, V1). The two triangles are P0
// P1 P2 and P0 P2 P3, sharing the diagonal.
void Quad(std::vector<FVertex>& V, const FVector2D P[4], float U0, float V0, float U1, float V1, const FLinearColor& C)
{
    const FVertex A{float(P[0].X), float(P[0].Y), U0, V0, C.R, C.G, C.B, C.A};
    const FVertex B{float(P[1].X), float(P[1].Y), U1, V0, C.R, C.G, C.B, C.A};
    const FVertex D{float(P[2].X), float(P[2].Y), U1, V1, C.R, C.G, C.B, C.A};
    const FVertex E{float(P[3].X), float(P[3].Y), U0, V1, C.R, C.G, C.B, C.A};
    V.push_back(A);
    V.push_back(B);
    V.push_back(D);
    V.push_back(A);
    V.push_back(D);
    V.push_back(E);
}

// Merges with the last batch only, since joining an earlier one would change what is painted over
// what. Two tiles in a row, vertices 0 to 6 and 6 to 12, become one batch of 12; text between them
// keeps them apart.
void AddBatch(std::vector<FBatch>& Batches, GLuint Texture, int32 Mode, int32 First, int32 End)
{
    if (End <= First) return;
    if (!Batches.empty() && Batches.back().Texture == Texture && Batches.back().Mode == Mode &&
        Batches.back().First + Batches.back().Count == First)
    {
        Batches.back().Count += End - First;
        return;
    }
    Batches.push_back({Texture, Mode, First, End - First});
}
}  // namespace

void DrawCanvasItems(const UCanvas* Canvas, int32 Width, int32 Height)
{
    // EnsureGL is tested last, so an empty canvas costs no GL work.
    if (!Canvas || Canvas->GetItems().IsEmpty() || Width <= 0 || Height <= 0 || !EnsureGL()) return;
    FHUDGL& G = GL();
    G.Vertices.clear();
    G.Batches.clear();
    for (const FCanvasItem& I : Canvas->GetItems())
    {
        const int32 First = static_cast<int32>(G.Vertices.size());
        switch (I.Type)
        {
        case ECanvasItemType::Tile:
        {
            const FVector2D P[4] = {I.Position, I.Position + FVector2D(I.Size.X, 0), I.Position + I.Size, I.Position + FVector2D(0, I.Size.Y)};
            Quad(G.Vertices, P, 0, 0, 1, 1, I.Color);
            AddBatch(G.Batches, 0, 2, First, static_cast<int32>(G.Vertices.size()));
            break;
        }
        case ECanvasItemType::Line:
        {
            const FVector2D D = I.End - I.Position;
            const double Len = D.Size();
            // A line without length has no direction, and the division below would be by zero.
            if (Len <= 0) break;
            // A quad along the line, half the width to each side, ending half a pixel past each end point.
            const FVector2D Dir = D / Len;
            // N is perpendicular to the line. From (10, 20) to (30, 20) at thickness 4, N is (0,
            // 2) and the quad spans (9.5, 18) to (30.5, 22).
            const FVector2D N = FVector2D(-Dir.Y, Dir.X) * (I.Thickness * 0.5);
            const FVector2D Ext = Dir * 0.5;
            const FVector2D A = I.Position - Ext, B = I.End + Ext;
            const FVector2D P[4] = {A - N, B - N, B + N, A + N};
            Quad(G.Vertices, P, 0, 0, 1, 1, I.Color);
            AddBatch(G.Batches, 0, 2, First, static_cast<int32>(G.Vertices.size()));
            break;
        }
        case ECanvasItemType::Texture:
        {
            int32 Mode = 0;
            bool bFlip = false;
            const GLuint Tex = TextureName(I.Texture, Mode, bFlip);
            // Leaves before any vertex is added, so the items that follow are not affected.
            if (!Tex) break;
            const FVector2D P[4] = {I.Position, I.Position + FVector2D(I.Size.X, 0), I.Position + I.Size, I.Position + FVector2D(0, I.Size.Y)};
            // For a render target, V from 0 to 0.25 becomes 1 to 0.75, which is the top quarter of
            // the picture.
            const float V0 = static_cast<float>(bFlip ? 1.0 - I.UV0.Y : I.UV0.Y);
            const float V1 = static_cast<float>(bFlip ? 1.0 - I.UV1.Y : I.UV1.Y);
            FLinearColor C = I.Color;
            // One blend function serves all batches; opaque differs only in raising the tint's
            // alpha to 1.
            if (I.BlendMode == BLEND_Opaque) C.A = 1.f;
            Quad(G.Vertices, P, float(I.UV0.X), V0, float(I.UV1.X), V1, C);
            AddBatch(G.Batches, Tex, Mode, First, static_cast<int32>(G.Vertices.size()));
            break;
        }
        case ECanvasItemType::Text:
        {
            if (!I.Font || !I.Font->GetAtlas()) break;
            int32 Mode = 0;
            bool bFlip = false;
            const GLuint Tex = TextureName(I.Font->GetAtlas(), Mode, bFlip);
            if (!Tex) break;
            const double SX = I.Scale.X, SY = I.Scale.Y;
            // Glyph offsets and pen are unscaled; scaling happens here, from the item's position.
            // At X 100 and scale 2, a pen of 20 with X0 of 2 gives 144.
            I.Font->LayoutText(I.Text.Std(), 0.f, [&](const FFontGlyph& Gl, float PenX, float Baseline) {
                const double X0 = I.Position.X + (PenX + Gl.X0) * SX, X1 = I.Position.X + (PenX + Gl.X1) * SX;
                const double Y0 = I.Position.Y + (Baseline + Gl.Y0) * SY, Y1 = I.Position.Y + (Baseline + Gl.Y1) * SY;
                const FVector2D P[4] = {{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}};
                Quad(G.Vertices, P, Gl.U0, Gl.V0, Gl.U1, Gl.V1, I.Color);
            });
            AddBatch(G.Batches, Tex, 1, First, static_cast<int32>(G.Vertices.size()));
            break;
        }
        }
    }
    // Reached with no vertices when every item was skipped; no state has to be saved then.
    if (G.Vertices.empty()) return;

    // Leave the state as it was found, apart from the buffers and the program's uniforms.
    GLint PrevProgram = 0, PrevVao = 0, PrevTex = 0, PrevActive = 0, Viewport[4] = {};
    glGetIntegerv(GL_CURRENT_PROGRAM, &PrevProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &PrevVao);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &PrevActive);
    // The binding query answers for the active unit, so unit 0 is selected first, after the
    // caller's unit has been noted.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &PrevTex);
    glGetIntegerv(GL_VIEWPORT, Viewport);
    const GLboolean bDepth = glIsEnabled(GL_DEPTH_TEST), bBlend = glIsEnabled(GL_BLEND), bCull = glIsEnabled(GL_CULL_FACE);
    const GLboolean bSRGB = glIsEnabled(GL_FRAMEBUFFER_SRGB);

    glViewport(0, 0, Width, Height);
    // Order alone decides what covers what: later items paint over earlier ones.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(G.Program);
    glUniform2f(G.ScreenLoc, static_cast<float>(Width), static_cast<float>(Height));
    glUniform1i(G.EncodeLoc, bSRGB ? 0 : 1);
    glUniform1i(G.TexLoc, 0);
    glBindVertexArray(G.Vao);
    glBindBuffer(GL_ARRAY_BUFFER, G.Vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(G.Vertices.size() * sizeof(FVertex)), G.Vertices.data(), GL_STREAM_DRAW);
    for (const FBatch& B : G.Batches)
    {
        glUniform1i(G.ModeLoc, B.Mode);
        glBindTexture(GL_TEXTURE_2D, B.Texture);
        glDrawArrays(GL_TRIANGLES, B.First, B.Count);
    }

    glBindVertexArray(static_cast<GLuint>(PrevVao));
    glUseProgram(static_cast<GLuint>(PrevProgram));
    // Unit 0 is still active here; switching units first would put this texture on the wrong one.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(PrevTex));
    glActiveTexture(static_cast<GLenum>(PrevActive));
    glViewport(Viewport[0], Viewport[1], Viewport[2], Viewport[3]);
    // Depth test and culling were turned off above and blending on, so each needs undoing in one
    // direction only.
    if (bDepth) glEnable(GL_DEPTH_TEST);
    if (!bBlend) glDisable(GL_BLEND);
    if (bCull) glEnable(GL_CULL_FACE);
}

void DrawHUDForFrame(UWorld* World, int32 Width, int32 Height)
{
    DrawCanvasItems(RecordHUDForFrame(World, Width, Height), Width, Height);
}

void ShutdownHUDDrawing()
{
    FHUDGL& G = GL();
    for (const TWeakObjectPtr<UTexture2D>& Weak : G.Uploaded)
        if (UTexture2D* T = Weak.Get(); T && T->RHIHandle)
        {
            const GLuint Name = T->RHIHandle;
            glDeleteTextures(1, &Name);
            // A zero handle makes TextureName create and list a new name if the texture is drawn
            // again.
            T->RHIHandle = 0;
        }
    G.Uploaded.clear();
    if (G.Vbo) glDeleteBuffers(1, &G.Vbo);
    if (G.Vao) glDeleteVertexArrays(1, &G.Vao);
    if (G.Program) glDeleteProgram(G.Program);
    // Program at zero sends the next EnsureGL through the whole setup again.
    G.Vbo = G.Vao = G.Program = 0;
}

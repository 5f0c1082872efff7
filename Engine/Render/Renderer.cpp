// The OpenGL renderer: mesh and texture uploads, batched instanced drawing of the world's primitives, sky,
// sun, point lights and fog, scene captures into render targets, post-process, and the frame hooks that
// open the window at start-up and draw every frame.
#include "Engine/Render/Renderer.h"

#include "Engine/Render/GLProgram.h"

#include "Engine/App/FrameHooks.h"
#include "Engine/Content/MapLoader.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/App.h"
#include "Engine/Platform/Window.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/PngWriter.h"
#include "Engine/Render/RenderSettings.h"
#include "Engine/Render/PointLightComponent.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/Render/Screenshot.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/Render/SkeletalMeshComponent.h"
#include "Engine/Render/TextRender.h"
#include "Engine/Render/Texture.h"
#include "Engine/World/GameFramework.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#if __has_include("Engine/Render/HUDDrawing.h")
#include "Engine/Render/HUDDrawing.h"
#define TALMO_HAS_HUD_DRAWING 1
#endif

#include <epoxy/gl.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <unordered_map>

namespace
{
// Must equal the array size 8 written out in MeshFS for uLightPosRadius and uLightColor; raising
// only this constant would upload more entries than the shader declares.
constexpr int32 MaxPointLights = 8;
constexpr float NearPlane = 5.f;        // cm; hands and tools come close to the eye
constexpr float FarPlane = 400000.f;    // cm
// The row is 16 + 3 + 1 = 20 floats, 80 bytes, read by the mesh vertex shader as the five vec4
// attributes 3 to 7. SetupMeshAttributes and PointInstances loop over those five, so a longer row
// needs changes in both and in MeshVS.
constexpr int32 FloatsPerInstance = 20; // model matrix (16), inverse squared scale (3), pad
constexpr int32 ShadowMapSize = 2048;   // texels a side
constexpr double ShadowHalfSize = 4500; // cm: the sun's shadows reach about this far around the area's centre
constexpr double ShadowDepthRange = 15000; // cm either side of the centre along the sunlight: the crane casts too

// --- small float matrices, column-major as GL wants them ---
struct FMat4
{
    // Starts all zero, which the perspective branch of MakeViewProjection relies on: it sets only
    // the five non-zero entries.
    float M[16] = {};
    static FMat4 Identity()
    {
        FMat4 R;
        R.M[0] = R.M[5] = R.M[10] = R.M[15] = 1.f;
        return R;
    }
    // Rows and columns are given in mathematical order, while storage runs down the columns: At(0,
    // 3), the X translation, is M[12].
    float& At(int32 Row, int32 Col) { return M[Col * 4 + Row]; }
    float At(int32 Row, int32 Col) const { return M[Col * 4 + Row]; }
    // The right-hand matrix is applied to a vector first, so P * V means view and then projection.
    FMat4 operator*(const FMat4& B) const
    {
        FMat4 R;
        for (int32 c = 0; c < 4; ++c)
            for (int32 r = 0; r < 4; ++r)
            {
                float S = 0.f;
                for (int32 k = 0; k < 4; ++k) S += At(r, k) * B.At(k, c);
                R.At(r, c) = S;
            }
        return R;
    }
};

// One instance row: the transform relative to the camera (precision stays in centimetres far from the origin).
void WriteInstance(float* Out, const FTransform& T, const FVector& CameraLocation)
{
    // Each matrix column is where one scaled axis ends up after the rotation, so scale is applied
    // before rotation, and a negative scale mirrors the mesh.
    const FVector S = T.GetScale3D();
    const FVector X = T.GetRotation().RotateVector(FVector(S.X, 0, 0));
    const FVector Y = T.GetRotation().RotateVector(FVector(0, S.Y, 0));
    const FVector Z = T.GetRotation().RotateVector(FVector(0, 0, S.Z));
    // The subtraction comes before the narrowing to float. Far from the origin the two positions
    // are large but their difference is small, and it is the difference that has to survive in a
    // float.
    const FVector P = T.GetTranslation() - CameraLocation;
    const FVector Cols[4] = {X, Y, Z, P};
    for (int32 c = 0; c < 4; ++c)
    {
        Out[c * 4 + 0] = float(Cols[c].X);
        Out[c * 4 + 1] = float(Cols[c].Y);
        Out[c * 4 + 2] = float(Cols[c].Z);
        Out[c * 4 + 3] = c == 3 ? 1.f : 0.f;
    }
    // Normals go through R * S^-1, which is M * S^-2: a flat scale of zero leaves the normal to the other axes.
    const auto Inv2 = [](double V) { return FMath::Abs(V) > 1e-8 ? float(1.0 / (V * V)) : 0.f; };
    // For a scale of 2 this stores 1 / 4 = 0.25. The vertex shader multiplies the normal by it and
    // then by the model matrix, which holds the 2 again, leaving 0.5 = 1 / 2, the factor a normal
    // needs. The fragment shader normalises the result, so only the ratio between the axes
    // matters.
    Out[16] = Inv2(S.X);
    Out[17] = Inv2(S.Y);
    Out[18] = Inv2(S.Z);
    Out[19] = 0.f;
}

// --- shaders ---
const char* MeshVS = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec4 aM0;
layout(location = 4) in vec4 aM1;
layout(location = 5) in vec4 aM2;
layout(location = 6) in vec4 aM3;
layout(location = 7) in vec4 aInvScale2;
uniform mat4 uViewProj;
out vec3 vPos;
out vec3 vNormal;
out vec2 vUV;
void main()
{
    mat4 M = mat4(aM0, aM1, aM2, aM3);
    vec4 W = M * vec4(aPos, 1.0);
    vPos = W.xyz;
    vNormal = mat3(M) * (aNormal * aInvScale2.xyz);
    vUV = aUV;
    gl_Position = uViewProj * W;
}
)";

// Positions are camera-relative here, so length(vPos) is the distance to the eye used for the fog
// and -vPos points toward the eye for the glass. The ripple adds uViewOrigin back, so waves stay
// put in the world as the camera moves. Light is summed in linear values and encoded with 1/2.2 on
// the last line. A self-lit texture skips light and emissive but still gets fog, and the glass
// branch is reached only by lit surfaces.
const char* MeshFS = R"(#version 330 core
in vec3 vPos;
in vec3 vNormal;
in vec2 vUV;
uniform vec4 uBaseColor;
uniform vec3 uEmissive;
uniform float uOpacity;
uniform int uUnlit;
uniform int uHasTexture;
uniform int uTextureSelfLit;
uniform int uGlass;
uniform float uRipple;
uniform float uTime;
uniform vec3 uViewOrigin;
uniform sampler2D uTexture;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uSkyColor;
uniform vec3 uHorizonColor;
uniform vec3 uFogColor;
uniform float uFogDensity;
uniform int uNumLights;
uniform vec4 uLightPosRadius[8];
uniform vec3 uLightColor[8];
uniform int uShadowOn;
uniform mat4 uShadowMatrix;
uniform float uShadowNormalOffset;
uniform sampler2DShadow uShadowMap;
out vec4 oColor;

// 1 in sunlight, 0 in the sun's shadow; fades to lit toward the edge of the shadowed area.
float SunVisibility(vec3 N)
{
    if (uShadowOn == 0) return 1.0;
    vec3 P = (uShadowMatrix * vec4(vPos + N * uShadowNormalOffset, 1.0)).xyz;
    vec2 Edge = min(P.xy, 1.0 - P.xy);
    float Fade = clamp(min(Edge.x, Edge.y) * 12.0, 0.0, 1.0);
    if (Fade <= 0.0 || P.z >= 1.0) return 1.0;
    return mix(1.0, texture(uShadowMap, P), Fade);
}

void main()
{
    vec3 N = normalize(vNormal);
    if (!gl_FrontFacing) N = -N;
    if (uRipple > 0.0)
    {
        // Moving water: crossing wave trains tilt the normal by world position and time.
        vec2 W = (vPos.xy + uViewOrigin.xy) * 0.01;
        vec2 Slope = vec2(cos(W.x * 1.7 + uTime * 1.3) + 0.6 * cos(W.x * 0.9 - W.y * 1.3 + uTime * 1.9),
                          cos(W.y * 1.5 + uTime * 1.1) + 0.6 * cos(W.y * 2.1 + W.x * 0.7 - uTime * 1.7));
        N = normalize(N + vec3(Slope * (0.12 * uRipple), 0.0));
    }
    vec4 Base = uBaseColor;
    vec3 Color;
    float Alpha;
    if (uHasTexture != 0 && uTextureSelfLit != 0)
    {
        Color = texture(uTexture, vUV).rgb;
        Alpha = clamp(uOpacity * Base.a, 0.0, 1.0);
    }
    else
    {
        if (uHasTexture != 0) Base *= texture(uTexture, vUV);
        Alpha = clamp(uOpacity * Base.a, 0.0, 1.0);
        if (uUnlit != 0)
        {
            Color = Base.rgb;
        }
        else
        {
            float SunLight = max(dot(N, uSunDir), 0.0);
            if (SunLight > 0.0) SunLight *= SunVisibility(N);
            vec3 Light = mix(uGroundAmbient, uAmbient, N.z * 0.5 + 0.5) + uSunColor * SunLight;
            for (int i = 0; i < uNumLights; ++i)
            {
                vec3 D = uLightPosRadius[i].xyz - vPos;
                float Dist = length(D);
                float R = uLightPosRadius[i].w;
                float Window = clamp(1.0 - (Dist * Dist) / (R * R), 0.0, 1.0);
                Light += uLightColor[i] * (Window * Window) * max(dot(N, D / max(Dist, 0.001)), 0.0);
            }
            Color = Base.rgb * Light;
            if (uGlass != 0)
            {
                // Glass mostly lets the scene through and mirrors the sky, more so at grazing angles.
                vec3 V = normalize(-vPos);
                float Facing = abs(dot(N, V));
                float Fresnel = 0.04 + 0.96 * pow(1.0 - Facing, 5.0);
                vec3 R = reflect(-V, N);
                vec3 Sky = mix(uHorizonColor, uSkyColor, clamp(R.z, 0.0, 1.0));
                float Spec = pow(max(dot(R, uSunDir), 0.0), 200.0) * SunVisibility(N);
                Alpha = clamp(Alpha * 0.45 + Fresnel * 0.6, 0.0, 1.0);
                Color = mix(Color, Sky, clamp(Fresnel * 0.6 / max(Alpha, 0.001), 0.0, 1.0)) + uSunColor * Spec;
                Alpha = clamp(Alpha + Spec, 0.0, 1.0);
            }
        }
        Color += uEmissive;
    }
    float Fog = 1.0 - exp(-length(vPos) * uFogDensity);
    Color = mix(Color, uFogColor, clamp(Fog, 0.0, 1.0));
    oColor = vec4(pow(clamp(Color, 0.0, 1.0), vec3(1.0 / 2.2)), Alpha);
}
)";

// Depth only: the sun's view of the shadow casters.
const char* DepthFS = R"(#version 330 core
void main() {}
)";

// One oversized triangle made from gl_VertexID alone, with corners (-1,-1), (3,-1) and (-1,3); the
// part inside -1..1 covers the whole picture. Depth comes out as exactly 1, so the sky pass needs
// GL_LEQUAL to pass against a cleared depth buffer.
const char* FullscreenVS = R"(#version 330 core
out vec2 vNdc;
void main()
{
    vec2 P = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
    vNdc = P;
    gl_Position = vec4(P, 1.0, 1.0);  // at the far plane: the sky is drawn behind the scene
}
)";

// Rebuilds the view ray of each pixel from the camera axes and the half-angle tangents. uFlipY
// undoes the vertical flip of pictures drawn for textures. The exponent below 1 lets the sky
// colour take over quickly above the horizon: at Dir.z = 0.25 its share is already 0.25^0.6, about
// 0.44. The power of 600 gives a small bright disc for the sun, the power of 12 a wide faint halo.
const char* SkyFS = R"(#version 330 core
in vec2 vNdc;
uniform vec3 uForward;
uniform vec3 uRight;
uniform vec3 uUp;
uniform vec2 uTanHalf;
uniform float uFlipY;
uniform vec3 uSky;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
out vec4 oColor;
void main()
{
    vec3 Dir = normalize(uForward + uRight * vNdc.x * uTanHalf.x + uUp * vNdc.y * uFlipY * uTanHalf.y);
    vec3 C = Dir.z >= 0.0 ? mix(uHorizon, uSky, pow(Dir.z, 0.6)) : mix(uHorizon, uGround, pow(-Dir.z, 0.4));
    float S = max(dot(Dir, uSunDir), 0.0);
    C += uSunColor * (pow(S, 600.0) * 2.0 + pow(S, 12.0) * 0.12);
    oColor = vec4(pow(clamp(C, 0.0, 1.0), vec3(1.0 / 2.2)), 1.0);
}
)";

// Multiplied over the picture: the camera tint and the vignette's darkening of the corners.
const char* PostFS = R"(#version 330 core
in vec2 vNdc;
uniform vec3 uTint;
uniform float uVignette;
out vec4 oColor;
void main()
{
    float R = length(vNdc) * 0.7071;
    float V = 1.0 - uVignette * smoothstep(0.35, 1.0, R);
    oColor = vec4(uTint * V, 1.0);
}
)";

const char* FadeFS = R"(#version 330 core
uniform vec4 uColor;
out vec4 oColor;
void main() { oColor = uColor; }
)";

// --- uploaded geometry ---
struct FGpuSection
{
    int32 MaterialSlot = 0;
    // Counted in indices from the start of the mesh's shared index buffer; the draw calls multiply
    // it by sizeof(uint32) to get a byte offset.
    int32 FirstIndex = 0;
    int32 IndexCount = 0;
};

// One static mesh on the GPU, with all its sections in one vertex buffer and one index buffer.
// Batch keys hold pointers to these entries. They stay good because an unordered_map does not move
// its elements when it grows, and entries are removed only in ReleaseAll.
struct FGpuMesh
{
    GLuint VAO = 0, VBO = 0, IBO = 0;
    TArray<FGpuSection> Sections;
    FVector BoundsCenter;
    double BoundsRadius = 0;
    int32 VertexCount = 0;
};

// Surface of one material as the shader reads it.
struct FSurface
{
    FLinearColor Base;
    FLinearColor Emissive;
    float Opacity = 1.f;
    GLuint Texture = 0;
    bool bTextureSelfLit = false;
    bool bUnlit = false;
    bool bTwoSided = false;
    float Ripple = 0.f;  // strength of the moving ripples of a water surface ("Ripple" scalar), 0 elsewhere
    uint64 Stamp = 0;  // the picture it was resolved for: parameters may change between pictures
    // This one test decides whether a batch is blended after the sky, whether a lit static mesh is
    // shaded as glass, and whether a static-mesh section is left out of the shadow map. The margin
    // lets a value rounded to just below 1 still count as opaque.
    bool IsTranslucent() const { return Opacity < 0.999f || Base.A < 0.999f; }
};

// Instances that share a mesh section and a material are drawn by one instanced call. Mesh and
// material are compared by address, so two materials with equal values still make two batches.
struct FBatchKey
{
    const FGpuMesh* Mesh;
    int32 Section;
    const UMaterialInterface* Material;
    bool operator==(const FBatchKey& O) const { return Mesh == O.Mesh && Section == O.Section && Material == O.Material; }
};

struct FBatchKeyHash
{
    size_t operator()(const FBatchKey& K) const noexcept
    {
        // Two sections of one mesh with the same material differ only in the section number, so it
        // is multiplied by a large factor to spread such keys over the buckets.
        return std::hash<const void*>()(K.Mesh) ^ (std::hash<const void*>()(K.Material) * 31) ^ size_t(K.Section) * 1000003u;
    }
};

// Batches outlive the picture: GatherPrimitives empties the rows but keeps the entry, so the
// positions stored in BatchIndex stay right and the row arrays can reuse their memory. A batch
// without instances is therefore normal, and LayOutInstances passes over it.
struct FBatch
{
    FBatchKey Key{};
    TArray<float> Instances;  // FloatsPerInstance per instance
    double NearestDistSq = 0;
    FBox Bounds;              // camera-relative box round the instances' bounding spheres
    int32 Offset = 0;         // first instance in the frame's instance buffer
};

// Buffers of one skinned component. The indices are uploaded once for each mesh, while the
// vertices are uploaded again whenever the component's pose revision differs from Revision.
struct FSkinnedBuffers
{
    GLuint VAO = 0, VBO = 0, IBO = 0;
    uint32 Revision = 0;
    const USkeletalMesh* Mesh = nullptr;
    int32 IndexCount = 0;
    TWeakObjectPtr<USkeletalMeshComponent> Owner;
};

// A skinned mesh chosen for the current picture. Buffers points into the Skinned map, and
// InstanceOffset stays 0 until LayOutInstances gives the component its row, so the draw is usable
// only after that.
struct FSkinnedDraw
{
    FSkinnedBuffers* Buffers;
    const USkeletalMeshComponent* Component;
    int32 InstanceOffset;
};

// Text has no index buffer: each glyph is stored as six full vertices, and VertexCount tells the
// draw how many there are.
struct FTextBuffers
{
    GLuint VAO = 0, VBO = 0;
    uint32 Revision = 0;
    int32 VertexCount = 0;
    TWeakObjectPtr<UTextRenderComponent> Owner;
};

struct FTextDraw
{
    FTextBuffers* Buffers;
    const UTextRenderComponent* Component;
    int32 InstanceOffset;
};

// The map is keyed by a bare address, which a new texture may take over from a destroyed one. The
// weak pointer tells the two apart, and Revision tells whether the pixels have changed since the
// upload.
struct FUploadedTexture
{
    GLuint Id = 0;
    uint32 Revision = 0;
    TWeakObjectPtr<UTexture> Owner;
};

struct FFramePlanes
{
    // Each row is a plane (a, b, c, d) whose normal points into the volume. ExtractPlanes scales
    // it to unit length, so inserting a point gives its signed distance in centimetres.
    float P[6][4];
    // Camera-relative sphere against the view volume.
    bool IsVisible(const FVector& C, double Radius) const
    {
        // A sphere is rejected only when it lies wholly outside one plane: with radius 50, a
        // centre 60 outside is dropped and one 40 outside is kept. Near the volume's corners a
        // sphere may pass without touching the volume, which costs a draw but never removes a
        // visible object.
        for (int32 i = 0; i < 6; ++i)
            if (P[i][0] * C.X + P[i][1] * C.Y + P[i][2] * C.Z + P[i][3] < -Radius) return false;
        return true;
    }
};

// All of the renderer's GL names, caches and working lists, held in the single object behind RS().
// The working lists are shared by the shadow pass, the main view and the captures, so each picture
// must gather its own content before it draws. ReleaseAll resets the whole object except for the
// registered lights, the captures and the window mode.
struct FRenderState
{
    // Becomes true only at the end of a complete StartUp. The public entry points test it before
    // they touch GL.
    bool bRunning = false;
    bool bOffscreenWindow = true;
    GLuint MeshProgram = 0, SkyProgram = 0, PostProgram = 0, FadeProgram = 0, DepthProgram = 0;
    GLint DepthViewProj = -1;
    // The sun's shadow map, fitted around the eye of the player's view.
    GLuint ShadowFBO = 0, ShadowDepth = 0;
    // The core profile refuses to draw without a bound vertex array, even when the shader reads no
    // attributes, so the full-screen passes bind this empty one.
    GLuint EmptyVAO = 0;
    GLuint InstanceVBO = 0;
    size_t InstanceCapacity = 0;
    // The frame's picture.
    GLuint FrameFBO = 0, FrameColor = 0, FrameDepth = 0;
    int32 FrameW = 0, FrameH = 0;
    // The scene at the screen percentage when it is not 100, scaled into the frame's picture.
    GLuint SceneFBO = 0, SceneColor = 0, SceneDepth = 0;
    int32 SceneW = 0, SceneH = 0;
    FRenderStats Stats;

    std::unordered_map<const UStaticMesh*, FGpuMesh> Meshes;
    std::unordered_map<FBatchKey, int32, FBatchKeyHash> BatchIndex;
    TArray<FBatch> Batches;
    // Positions in Batches, rebuilt by LayOutInstances for each picture and then sorted by
    // DrawScene: Opaque near to far, Translucent far to near.
    TArray<int32> Opaque, Translucent;
    // Used twice in a picture: first as scratch space for skinned and text vertices while
    // primitives are gathered, then for the instance rows. The second use starts by emptying it,
    // so gathering has to be finished by then.
    TArray<float> InstanceData;
    std::unordered_map<const USkeletalMeshComponent*, FSkinnedBuffers> Skinned;
    TArray<FSkinnedDraw> SkinnedDraws;
    std::unordered_map<const UTextRenderComponent*, FTextBuffers> Texts;
    TArray<FTextDraw> TextDraws;
    std::unordered_map<const UTexture*, FUploadedTexture> Textures;
    std::unordered_map<const UMaterialInterface*, FSurface> SurfaceCache;

    TArray<TWeakObjectPtr<UPointLightComponent>> Lights;
    TArray<TWeakObjectPtr<USceneCaptureComponent2D>> Captures;
    TArray<FColor> ReadBuffer;
    TArray<uint8> RawBuffer;
    const UTexture* DrawingTarget = nullptr;  // the render target a capture is drawing into
    uint64 PictureStamp = 1;                  // advanced for every picture drawn
    // The picture's point lights (camera-relative position and radius; colour), nearest first chosen.
    float LightPos[MaxPointLights * 4] = {};
    float LightCol[MaxPointLights * 3] = {};
    int32 NumLights = 0;
    // Signalled when the previous frame's commands have run. Nothing else holds the loop back when the
    // frame is not shown (offscreen, or a window without vertical sync), and a software rasteriser then
    // queues frame after frame, each with its own copies of the buffers, until memory runs out.
    GLsync PreviousFrameDone = nullptr;

    // StartUp fills this struct by position from one brace list, so a new member must be inserted
    // at the same place in both. All members are GLint, and the compiler would not notice a swap.
    struct FUniforms
    {
        GLint ViewProj, BaseColor, Emissive, Opacity, Unlit, HasTexture, TextureSelfLit, Texture, SunDir, SunColor, Ambient,
            GroundAmbient, FogColor, FogDensity, NumLights, LightPosRadius, LightColor, Glass, SkyColor, HorizonColor, ShadowOn,
            ShadowMatrix, ShadowNormalOffset, ShadowMap, Ripple, Time, ViewOrigin;
    } U{};
};

// The object is built at the first call, so a light or a capture can register itself before the
// renderer has started, whatever the order in which static objects are constructed.
FRenderState& RS()
{
    static FRenderState S;
    return S;
}

// Looks for Word anywhere in the name regardless of case, so "BaseColor" matches "color". Word
// itself must be given in lower case, because only the name is lowered.
bool NameHas(const FName& Name, const char* Word)
{
    std::string S = Name.ToString().Std();
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII text;
    // the cast avoids that.
    for (char& c : S) c = char(std::tolower(static_cast<unsigned char>(c)));
    return S.find(Word) != std::string::npos;
}

// Turns a material and its chain of parents into the flat set of values the shader takes.
// Parameters are recognised by words within their names, and the material's own fields serve as
// defaults. A null material stands for the basic shape material. The reference points into
// SurfaceCache, which does not move its entries, so it survives later calls for other materials.
const FSurface& ResolveSurface(const UMaterialInterface* M)
{
    FRenderState& S = RS();
    if (!M) M = GetBasicShapeMaterial();
    FSurface& Out = S.SurfaceCache[M];
    // One picture resolves a material once, however many instances and sections use it. DrawScene
    // advances PictureStamp for each picture, which is what makes changed parameters show.
    if (Out.Stamp == S.PictureStamp) return Out;
    // Back to defaults first, so a parameter that has been removed since the last picture leaves
    // no trace.
    Out = FSurface();
    Out.Stamp = S.PictureStamp;
    Out.Base = M->BaseColor;
    Out.Emissive = M->Emissive;
    Out.Opacity = M->Opacity;
    Out.bUnlit = M->bUnlit;
    Out.bTwoSided = M->bTwoSided;
    // A base texture is multiplied with the base colour and lit. A texture parameter found below
    // replaces it and is shown as self-lit instead.
    if (M->BaseTexture) Out.Texture = GetTextureGLId(M->BaseTexture);
    bool bBaseSet = false, bEmissiveSet = false, bOpacitySet = false, bTextureSet = false;
    // Nearest value first: an instance's parameters hide its parents'.
    for (const UMaterialInterface* Level = M; Level; Level = Level->GetParent())
    {
        for (const auto& [Name, Value] : Level->VectorParameters)
        {
            // Tested before the colour words because a name such as "EmissiveColor" contains both;
            // in the other order it would overwrite the base colour.
            if (NameHas(Name, "emissive") || NameHas(Name, "glow"))
            {
                // The flag is set by the first match on the way up, so a parent's value cannot
                // replace the one an instance has given.
                if (!bEmissiveSet) Out.Emissive = Value;
                bEmissiveSet = true;
            }
            else if (NameHas(Name, "color") || NameHas(Name, "colour"))
            {
                if (!bBaseSet) Out.Base = Value;
                bBaseSet = true;
            }
        }
        for (const auto& [Name, Value] : Level->ScalarParameters)
        {
            if (!bOpacitySet && NameHas(Name, "opacity"))
            {
                Out.Opacity = Value;
                bOpacitySet = true;
            }
            if (NameHas(Name, "ripple")) Out.Ripple = Value;
        }
        for (const auto& [Name, Value] : Level->TextureParameters)
            if (!bTextureSet && Value)
            {
                // A target cannot be read while it is drawn into: a monitor seen by its own camera shows its material.
                if (S.DrawingTarget && Value == S.DrawingTarget) continue;
                Out.Texture = GetTextureGLId(Value);
                Out.bTextureSelfLit = true;
                bTextureSet = true;
            }
    }
    // GetTextureGLId returns 0 for a texture it cannot upload. The surface then counts as an
    // ordinary lit one, which also keeps it eligible for the glass shading chosen in DrawBatch.
    if (!Out.Texture) Out.bTextureSelfLit = false;
    return Out;
}

// Describes the vertex layout shared by static, skinned and text geometry: eight floats, 32 bytes,
// with the position at byte 0, the normal at 12 and the texture coordinate at 24. The vertex array
// to be set up must already be bound. The instance attributes are only enabled here; their
// pointers are set by PointInstances before each draw.
void SetupMeshAttributes(GLuint VBO)
{
    glBindBuffer(GL_ARRAY_BUFFER, VBO);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
    for (int32 i = 0; i < 5; ++i)
    {
        glEnableVertexAttribArray(3 + i);
        // A divisor of 1 advances the attribute once per instance instead of once per vertex, so
        // all vertices of an instance see the same row.
        glVertexAttribDivisor(3 + i, 1);
    }
}

// Points the instance attributes of the bound vertex array at instance Offset of the frame's instance buffer.
void PointInstances(int32 Offset)
{
    // glVertexAttribPointer records the buffer bound at the time of the call, so the instance
    // buffer has to be bound before the pointers are set.
    glBindBuffer(GL_ARRAY_BUFFER, RS().InstanceVBO);
    // OpenGL 3.3 has no draw call with a base instance, so the start is moved into the attribute
    // pointers. For Offset 3 the base is 3 * 20 * 4 = 240 bytes, and the second vec4 of that row
    // starts at 256.
    const size_t Base = size_t(Offset) * FloatsPerInstance * sizeof(float);
    for (int32 i = 0; i < 5; ++i)
        glVertexAttribPointer(3 + i, 4, GL_FLOAT, GL_FALSE, FloatsPerInstance * sizeof(float), reinterpret_cast<void*>(Base + size_t(i) * 16));
}

// Uploads the mesh at its first use and returns the stored buffers from then on without looking at
// the mesh again. Mesh must not be null. A mesh without sections gets an entry with no sections,
// which AddStaticMesh skips.
FGpuMesh* GetGpuMesh(const UStaticMesh* Mesh)
{
    FRenderState& S = RS();
    if (auto It = S.Meshes.find(Mesh); It != S.Meshes.end()) return &It->second;
    FGpuMesh& G = S.Meshes[Mesh];
    TArray<float> Vertices;
    TArray<uint32> Indices;
    FBox Bounds;
    for (const FMeshSection& Sec : Mesh->GetSections())
    {
        // Section indices count from the section's own first vertex. In the shared buffer they are
        // shifted by the vertices already stored: after a section of 24 vertices, index 0 of the
        // next one becomes 24.
        const uint32 BaseVertex = uint32(Vertices.Num() / 8);
        FGpuSection& GS = G.Sections.Emplace_GetRef();
        GS.MaterialSlot = Sec.MaterialSlot;
        GS.FirstIndex = Indices.Num();
        GS.IndexCount = Sec.Indices.Num();
        for (int32 v = 0; v < Sec.Positions.Num(); ++v)
        {
            const FVector& P = Sec.Positions[v];
            // Missing normals or texture coordinates get defaults, an upward normal and (0, 0), so
            // each vertex still fills its eight floats and the stride holds.
            const FVector N = Sec.Normals.IsValidIndex(v) ? Sec.Normals[v] : FVector(0, 0, 1);
            const FVector2D UV = Sec.UVs.IsValidIndex(v) ? Sec.UVs[v] : FVector2D();
            const float Row[8] = {float(P.X), float(P.Y), float(P.Z), float(N.X), float(N.Y), float(N.Z), float(UV.X), float(UV.Y)};
            Vertices.insert(Vertices.end(), Row, Row + 8);
            Bounds += P;
        }
        for (uint32 I : Sec.Indices) Indices.Add(BaseVertex + I);
    }
    G.VertexCount = Vertices.Num() / 8;
    if (Bounds.IsValid)
    {
        G.BoundsCenter = Bounds.GetCenter();
        // Half the diagonal of the box, so the sphere encloses the whole box: a cube with sides of
        // 100 has an extent of (50, 50, 50) and a radius of about 86.6.
        G.BoundsRadius = Bounds.GetExtent().Size();
    }
    glGenVertexArrays(1, &G.VAO);
    glBindVertexArray(G.VAO);
    glGenBuffers(1, &G.VBO);
    glBindBuffer(GL_ARRAY_BUFFER, G.VBO);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Vertices.size() * sizeof(float)), Vertices.GetData(), GL_STATIC_DRAW);
    glGenBuffers(1, &G.IBO);
    // The element buffer binding is part of the vertex array's state, so it must be bound while
    // the array is. The draw calls later bind only the vertex array and find their indices through
    // it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, G.IBO);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(Indices.size() * sizeof(uint32)), Indices.GetData(), GL_STATIC_DRAW);
    SetupMeshAttributes(G.VBO);
    // Unbound so that a later element buffer binding cannot replace the one stored in this array.
    glBindVertexArray(0);
    return &G;
}

// Returns the component's buffers with the current pose uploaded, or null when the mesh has no LOD
// 0 or no indices, in which case the caller adds no draw. It has to run while primitives are being
// gathered, since it borrows InstanceData as scratch space.
FSkinnedBuffers* GetSkinnedBuffers(const USkeletalMeshComponent* C)
{
    const USkeletalMesh* Mesh = C->GetSkeletalMeshAsset();
    const FSkeletalMeshLODRenderData* LOD = Mesh ? Mesh->GetLOD(0) : nullptr;
    if (!LOD || LOD->Indices.IsEmpty()) return nullptr;
    FRenderState& S = RS();
    FSkinnedBuffers& B = S.Skinned[C];
    if (B.Owner.Get() != C || B.Mesh != Mesh)
    {
        // A new component at a freed one's address, or a new mesh: start over.
        if (B.VAO) glDeleteVertexArrays(1, &B.VAO);
        if (B.VBO) glDeleteBuffers(1, &B.VBO);
        if (B.IBO) glDeleteBuffers(1, &B.IBO);
        B = FSkinnedBuffers();
        B.Owner = C;
        B.Mesh = Mesh;
        glGenVertexArrays(1, &B.VAO);
        glBindVertexArray(B.VAO);
        glGenBuffers(1, &B.VBO);
        glGenBuffers(1, &B.IBO);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, B.IBO);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(LOD->Indices.size() * sizeof(uint32)), LOD->Indices.GetData(), GL_STATIC_DRAW);
        SetupMeshAttributes(B.VBO);
        glBindVertexArray(0);
        B.IndexCount = LOD->Indices.Num();
        // Any value other than the current revision would do; it makes the test below fail to
        // match, so new buffers get their first vertices at once.
        B.Revision = C->GetPoseRevision() + 1;
    }
    if (B.Revision != C->GetPoseRevision())
    {
        const TArray<FVector>& P = C->GetSkinnedPositions();
        const TArray<FVector>& N = C->GetSkinnedNormals();
        TArray<float>& V = S.InstanceData;  // scratch: the instance rows are written after all uploads
        // InstanceData may still hold the rows of the previous picture. The vertices are appended
        // after them, uploaded from there, and cut off again below.
        const size_t Scratch = V.size();
        for (int32 i = 0; i < P.Num(); ++i)
        {
            const FVector Nv = N.IsValidIndex(i) ? N[i] : FVector(0, 0, 1);
            const FVector2D UV = LOD->UVs.IsValidIndex(i) ? LOD->UVs[i] : FVector2D();
            const float Row[8] = {float(P[i].X), float(P[i].Y), float(P[i].Z), float(Nv.X), float(Nv.Y), float(Nv.Z), float(UV.X), float(UV.Y)};
            V.insert(V.end(), Row, Row + 8);
        }
        glBindBuffer(GL_ARRAY_BUFFER, B.VBO);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr((V.size() - Scratch) * sizeof(float)), V.GetData() + Scratch, GL_DYNAMIC_DRAW);
        V.resize(Scratch);
        B.Revision = C->GetPoseRevision();
    }
    return &B;
}

// Glyph quads in the component's YZ plane, facing +X, two triangles each.
FTextBuffers* GetTextBuffers(const UTextRenderComponent* C)
{
    // Text follows the scheme of GetSkinnedBuffers: buffers for each component, filled again when
    // the text revision changes. Without glyphs or a font atlas there is nothing to draw, and null
    // tells the caller to skip the component.
    const TArray<FTextGlyphQuad>& Quads = C->GetGlyphQuads();
    if (Quads.IsEmpty() || !C->GetFontAtlas()) return nullptr;
    FRenderState& S = RS();
    FTextBuffers& B = S.Texts[C];
    if (B.Owner.Get() != C)
    {
        if (B.VAO) glDeleteVertexArrays(1, &B.VAO);
        if (B.VBO) glDeleteBuffers(1, &B.VBO);
        B = FTextBuffers();
        B.Owner = C;
        glGenVertexArrays(1, &B.VAO);
        glBindVertexArray(B.VAO);
        glGenBuffers(1, &B.VBO);
        SetupMeshAttributes(B.VBO);
        glBindVertexArray(0);
        B.Revision = C->GetTextRevision() + 1;
    }
    if (B.Revision != C->GetTextRevision())
    {
        TArray<float>& V = S.InstanceData;  // scratch, as for skinned vertices
        const size_t Scratch = V.size();
        for (const FTextGlyphQuad& Q : Quads)
        {
            // The corners run bottom left, bottom right, top right, top left. The lower edge takes
            // the larger V coordinate because the atlas counts V downward while the quad's second
            // axis points up.
            const float Corner[4][4] = {{float(Q.Min.X), float(Q.Min.Y), float(Q.UVMin.X), float(Q.UVMax.Y)},
                                        {float(Q.Max.X), float(Q.Min.Y), float(Q.UVMax.X), float(Q.UVMax.Y)},
                                        {float(Q.Max.X), float(Q.Max.Y), float(Q.UVMax.X), float(Q.UVMin.Y)},
                                        {float(Q.Min.X), float(Q.Max.Y), float(Q.UVMin.X), float(Q.UVMin.Y)}};
            // The two triangles share the diagonal between corners 0 and 2.
            for (int32 k : {0, 1, 2, 0, 2, 3})
            {
                // The quad's X goes to the component's Y axis and its Y to the Z axis, with the
                // normal along +X.
                const float Row[8] = {0.f, Corner[k][0], Corner[k][1], 1.f, 0.f, 0.f, Corner[k][2], Corner[k][3]};
                V.insert(V.end(), Row, Row + 8);
            }
        }
        glBindBuffer(GL_ARRAY_BUFFER, B.VBO);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr((V.size() - Scratch) * sizeof(float)), V.GetData() + Scratch, GL_DYNAMIC_DRAW);
        // Eight floats make a vertex and six vertices a glyph, so a text with two quads ends up
        // with 12 here.
        B.VertexCount = int32((V.size() - Scratch) / 8);
        V.resize(Scratch);
        B.Revision = C->GetTextRevision();
    }
    return &B;
}

// Draws one text with the mesh shader, which must be in use with texture unit 0 active. All
// surface uniforms are set, because they still hold the values of whatever was drawn before.
void DrawText(const FTextDraw& D)
{
    FRenderState& S = RS();
    const FLinearColor C = D.Component->TextRenderColor.ReinterpretAsLinear();
    // The shader encodes its result with 1/2.2, so the colour is decoded first and an unlit text
    // comes out as given, apart from fog: 0.5 becomes about 0.218 here and 0.5 again on the
    // screen.
    const auto Lin = [](float V) { return float(FMath::Pow(V, 2.2)); };  // the colour is given in sRGB
    glUniform4f(S.U.BaseColor, Lin(C.R), Lin(C.G), Lin(C.B), C.A);
    glUniform3f(S.U.Emissive, 0.f, 0.f, 0.f);
    glUniform1f(S.U.Opacity, 1.f);
    glUniform1i(S.U.Unlit, 1);
    glUniform1i(S.U.HasTexture, 1);
    // Left at 0 so the shader multiplies the text colour by the atlas texel, alpha included,
    // instead of showing the atlas itself.
    glUniform1i(S.U.TextureSelfLit, 0);
    glUniform1i(S.U.Glass, 0);
    glUniform1f(S.U.Ripple, 0.f);
    glBindTexture(GL_TEXTURE_2D, GetTextureGLId(D.Component->GetFontAtlas()));
    glDisable(GL_CULL_FACE);
    glBindVertexArray(D.Buffers->VAO);
    PointInstances(D.InstanceOffset);
    // A single instance, drawn through the instanced call because the shader reads the component's
    // transform from the instance row.
    glDrawArraysInstanced(GL_TRIANGLES, 0, D.Buffers->VertexCount, 1);
    ++S.Stats.DrawCalls;
    S.Stats.Triangles += D.Buffers->VertexCount / 3;
}

// Walks up the chain of owners, the first actor included, so both the viewing pawn and something
// owned by an actor it owns count as its own. A component without an owner gives false.
bool IsOwnedBy(const AActor* Owner, const AActor* ViewActor)
{
    for (const AActor* A = Owner; A; A = A->GetOwner())
        if (A == ViewActor) return true;
    return false;
}

// Decides visibility apart from position. DrawSunShadowMap gathers through the same test with the
// player's view, so a component hidden from that view, for example by bOwnerNoSee, casts no shadow
// in it either.
bool ShouldDraw(const UPrimitiveComponent* P, const FRenderView& View)
{
    if (!IsValid(P) || !P->IsRegistered() || !P->ShouldRender()) return false;
    if (View.Capture)
    {
        if (!View.Capture->ShouldCapture(P)) return false;
    }
    else if (P->bVisibleInSceneCaptureOnly)
    {
        return false;
    }
    const AActor* Owner = P->GetOwner();
    // Without a viewing actor nothing counts as owned: components marked bOnlyOwnerSee disappear
    // and those marked bOwnerNoSee are shown.
    const bool bOwned = View.ViewActor && IsOwnedBy(Owner, View.ViewActor);
    if (P->bOnlyOwnerSee && !bOwned) return false;
    if (P->bOwnerNoSee && bOwned) return false;
    return true;
}

// Center is the instance's bounding-sphere centre relative to the camera.
void AddToBatch(const FGpuMesh* Mesh, int32 Section, const UMaterialInterface* Material, const FTransform& T, const FVector& Cam,
                const FVector& Center, double Radius)
{
    FRenderState& S = RS();
    const FBatchKey Key{Mesh, Section, Material};
    int32 Index;
    if (auto It = S.BatchIndex.find(Key); It != S.BatchIndex.end())
    {
        Index = It->second;
    }
    else
    {
        // The map stores a position and not a pointer because Batches may move its elements when
        // it grows.
        Index = S.Batches.Num();
        S.Batches.Emplace_GetRef().Key = Key;
        S.BatchIndex.emplace(Key, Index);
    }
    FBatch& B = S.Batches[Index];
    const double DistSq = FVector::DistSquared(T.GetTranslation(), Cam);
    // The distance left over from an earlier picture is not cleared with the rows, so the first
    // instance has to overwrite it unconditionally.
    if (B.Instances.IsEmpty() || DistSq < B.NearestDistSq) B.NearestDistSq = DistSq;
    const FVector Extent(Radius, Radius, Radius);
    // The box grows by the instance's whole bounding sphere. UseLightsFor later tests the lamps
    // against it, once for the entire batch.
    B.Bounds += Center - Extent;
    B.Bounds += Center + Extent;
    const size_t At = B.Instances.size();
    B.Instances.resize(At + FloatsPerInstance);
    WriteInstance(B.Instances.GetData() + At, T, Cam);
}

// Which instances a picture takes: those inside its volume, and not so small or far that they would cover
// less than about half a pixel (or half a shadow-map texel).
struct FCullSpec
{
    FFramePlanes Planes;
    FVector Eye;              // camera-relative; the origin for views, the shadow area's centre for the sun
    double MinRadiusPerCm = 0; // a bounding radius below this times the distance is skipped
    double MinRadius = 0;      // and below this at any distance
    bool bShadowCasters = false;  // only what casts a shadow, and no translucent sections
    bool Keeps(const FVector& Center, double Radius) const
    {
        // The size tests are strict comparisons, so with both limits at 0, as for an orthographic
        // view, nothing is dropped for its size and only the planes decide.
        if (Radius < MinRadius || Radius < (Center - Eye).Size() * MinRadiusPerCm) return false;
        return Planes.IsVisible(Center, Radius);
    }
};

// Adds one component to the batches: each section of each instance that passes the cull test
// becomes a row in the batch of its mesh, section and material. An instanced component goes
// through its instances one by one, and any other counts as a single instance.
void AddStaticMesh(const UStaticMeshComponent* C, const FRenderView& View, const FCullSpec& Cull)
{
    const UStaticMesh* Mesh = C->GetStaticMesh();
    if (!Mesh) return;
    FGpuMesh* G = GetGpuMesh(Mesh);
    if (G->Sections.IsEmpty()) return;
    const FTransform& CT = C->GetComponentTransform();
    const auto AddAt = [&](const FTransform& T) {
        // The largest absolute scale is used so that the sphere still encloses the mesh under an
        // uneven or negative scale: a scale of (1, 1, 3) triples the radius.
        const double Radius = G->BoundsRadius * T.GetScale3D().GetAbsMax();
        const FVector Center = T.TransformPosition(G->BoundsCenter) - View.Location;
        if (!Cull.Keeps(Center, Radius)) return;
        for (int32 s = 0; s < G->Sections.Num(); ++s)
        {
            const UMaterialInterface* Material = C->GetMaterial(G->Sections[s].MaterialSlot);
            // Tested for each section, so a window's opaque frame casts a shadow while its pane
            // does not.
            if (Cull.bShadowCasters && ResolveSurface(Material).IsTranslucent()) continue;
            AddToBatch(G, s, Material, T, View.Location, Center, Radius);
        }
    };
    if (const auto* ISM = Cast<UInstancedStaticMeshComponent>(C))
    {
        // Zero or less means no limit. The distance is measured from the view location to the
        // instance's origin, in the shadow pass too, so instances beyond the limit cast no shadow
        // either.
        const double End = ISM->InstanceEndCullDistance;
        for (const FTransform& Local : ISM->GetInstanceTransforms())
        {
            // The instance's own transform is applied first, then the component's, giving the
            // instance's place in the world.
            const FTransform T = Local * CT;
            if (End > 0 && FVector::DistSquared(T.GetLocation(), View.Location) > End * End) continue;
            AddAt(T);
        }
        return;
    }
    AddAt(CT);
}

// Builds the matrix from camera-relative positions to clip space. It holds no translation, because
// WriteInstance has already subtracted the camera's location. The camera axes and the tangents of
// the half angles are handed back for the sky pass, which has to rebuild the same rays.
FMat4 MakeViewProjection(const FRenderView& View, int32 W, int32 H, bool bFlipY, FVector& OutF, FVector& OutR, FVector& OutU, float& OutTanX, float& OutTanY)
{
    const FQuat Q = View.Rotation.Quaternion();
    OutF = Q.GetForwardVector();
    OutR = Q.GetRightVector();
    OutU = Q.GetUpVector();
    FMat4 V = FMat4::Identity();
    // OpenGL looks along -Z, hence the negated forward axis in the third row.
    const FVector Rows[3] = {OutR, OutU, -OutF};
    for (int32 r = 0; r < 3; ++r)
    {
        V.At(r, 0) = float(Rows[r].X);
        V.At(r, 1) = float(Rows[r].Y);
        V.At(r, 2) = float(Rows[r].Z);
    }
    // The field of view and the orthographic width both apply horizontally; the vertical size
    // follows from the aspect.
    const float Aspect = float(W) / float(FMath::Max(H, 1));
    FMat4 P;
    if (View.bOrthographic)
    {
        const float HalfW = FMath::Max(View.OrthoWidth, 1.f) * 0.5f;
        const float HalfH = HalfW / Aspect;
        P = FMat4::Identity();
        P.At(0, 0) = 1.f / HalfW;
        P.At(1, 1) = 1.f / HalfH;
        // Maps distances from 1 cm to FarPlane onto -1..1, so an orthographic view starts at 1 cm
        // and not at NearPlane.
        P.At(2, 2) = -2.f / (FarPlane - 1.f);
        P.At(2, 3) = -(FarPlane + 1.f) / (FarPlane - 1.f);
        // Parallel rays have no opening angle. With both tangents at 0, the sky shader gives the
        // whole background the colour of the forward direction.
        OutTanX = OutTanY = 0.f;
    }
    else
    {
        // The clamp keeps the tangent finite and above zero, since it is divided by below. A field
        // of view of 90 gives OutTanX = 1, and at 16:9 OutTanY = 0.5625.
        const float Fov = FMath::Clamp(View.FOV, 1.f, 170.f);
        OutTanX = float(FMath::Tan(FMath::DegreesToRadians(Fov * 0.5)));
        OutTanY = OutTanX / Aspect;
        P.At(0, 0) = 1.f / OutTanX;
        P.At(1, 1) = 1.f / OutTanY;
        // These two entries place a point 5 cm ahead at depth -1 and one at FarPlane at +1 after
        // the division by w, which the -1 below sets to the distance ahead.
        P.At(2, 2) = (FarPlane + NearPlane) / (NearPlane - FarPlane);
        P.At(2, 3) = 2.f * FarPlane * NearPlane / (NearPlane - FarPlane);
        P.At(3, 2) = -1.f;
    }
    // Pictures that become textures are drawn upside down, so their first row is the top one.
    if (bFlipY)
        for (int32 c = 0; c < 4; ++c) P.At(1, c) = -P.At(1, c);
    return P * V;
}

// Reads the six planes straight from the matrix. A point is inside when -w <= x <= w, and likewise
// for y and z, so each plane is the last row plus or minus one of the others. This works for
// perspective, orthographic and shadow matrices alike, and a vertical flip only swaps the top and
// bottom planes.
FFramePlanes ExtractPlanes(const FMat4& M)
{
    FFramePlanes F;
    for (int32 i = 0; i < 6; ++i)
    {
        const int32 Row = i / 2;
        const float Sign = (i % 2) ? -1.f : 1.f;
        float L = 0.f;
        for (int32 c = 0; c < 4; ++c)
        {
            F.P[i][c] = M.At(3, c) + Sign * M.At(Row, c);
        }
        // Dividing by the normal's length turns the value into a true distance, which IsVisible
        // needs in order to compare it with a radius.
        L = std::sqrt(F.P[i][0] * F.P[i][0] + F.P[i][1] * F.P[i][1] + F.P[i][2] * F.P[i][2]);
        if (L > 0.f)
            for (int32 c = 0; c < 4; ++c) F.P[i][c] /= L;
    }
    return F;
}

// Gives the shader the picture's lights that reach into Bounds (all of them without bounds): most surfaces
// lie beyond every lamp's radius and then skip the per-pixel light loop.
void UseLightsFor(const FBox* Bounds)
{
    FRenderState& S = RS();
    float Pos[MaxPointLights * 4];
    float Col[MaxPointLights * 3];
    int32 N = 0;
    for (int32 k = 0; k < S.NumLights; ++k)
    {
        const float* P = &S.LightPos[k * 4];
        if (Bounds && Bounds->IsValid)
        {
            const FVector C(P[0], P[1], P[2]);
            // Clamping the lamp's position to the box gives the box's nearest point, or the lamp's
            // own position when it is inside. With a box from X = 100 to 200 and a lamp at X = 50,
            // the gap is 50, so a lamp of radius 40 is left out.
            const FVector Nearest(FMath::Clamp(C.X, Bounds->Min.X, Bounds->Max.X), FMath::Clamp(C.Y, Bounds->Min.Y, Bounds->Max.Y),
                                  FMath::Clamp(C.Z, Bounds->Min.Z, Bounds->Max.Z));
            if (FVector::DistSquared(C, Nearest) > double(P[3]) * double(P[3])) continue;
        }
        std::memcpy(&Pos[N * 4], P, 4 * sizeof(float));
        std::memcpy(&Col[N * 3], &S.LightCol[k * 3], 3 * sizeof(float));
        ++N;
    }
    // Set even when no light is left, because the uniform still holds the count of the previous
    // batch. The mesh program must be in use.
    glUniform1i(S.U.NumLights, N);
    if (N)
    {
        glUniform4fv(S.U.LightPosRadius, N, Pos);
        glUniform3fv(S.U.LightColor, N, Col);
    }
}

void SetColor3(GLint Loc, const FLinearColor& C, float Scale = 1.f) { glUniform3f(Loc, C.R * Scale, C.G * Scale, C.B * Scale); }

// Draws all instances of one batch. It relies on the mesh program being in use, on texture unit 0
// being active and on LayOutInstances having set B.Offset for this picture.
void DrawBatch(const FBatch& B)
{
    FRenderState& S = RS();
    const FGpuSection& Sec = B.Key.Mesh->Sections[B.Key.Section];
    const FSurface& Surf = ResolveSurface(B.Key.Material);
    const int32 Count = B.Instances.Num() / FloatsPerInstance;
    UseLightsFor(&B.Bounds);
    glUniform4f(S.U.BaseColor, Surf.Base.R, Surf.Base.G, Surf.Base.B, Surf.Base.A);
    SetColor3(S.U.Emissive, Surf.Emissive);
    glUniform1f(S.U.Opacity, Surf.Opacity);
    glUniform1i(S.U.Unlit, Surf.bUnlit ? 1 : 0);
    glUniform1i(S.U.HasTexture, Surf.Texture ? 1 : 0);
    glUniform1i(S.U.TextureSelfLit, Surf.bTextureSelfLit ? 1 : 0);
    // Glass shading applies to translucent surfaces that take light. Unlit and self-lit ones are
    // simply blended, as the shader reaches its glass branch only on the lit path.
    glUniform1i(S.U.Glass, Surf.IsTranslucent() && !Surf.bUnlit && !Surf.bTextureSelfLit ? 1 : 0);
    glUniform1f(S.U.Ripple, Surf.Ripple);
    glBindTexture(GL_TEXTURE_2D, Surf.Texture);
    if (Surf.bTwoSided) glDisable(GL_CULL_FACE);
    else glEnable(GL_CULL_FACE);
    glBindVertexArray(B.Key.Mesh->VAO);
    PointInstances(B.Offset);
    glDrawElementsInstanced(GL_TRIANGLES, Sec.IndexCount, GL_UNSIGNED_INT, reinterpret_cast<void*>(size_t(Sec.FirstIndex) * sizeof(uint32)), Count);
    ++S.Stats.DrawCalls;
    S.Stats.Instances += Count;
    S.Stats.Triangles += int64(Sec.IndexCount / 3) * Count;
}

// Draws a skinned component section by section, each with its own material, from vertices already
// posed by GetSkinnedBuffers. The component's transform is its single instance row.
void DrawSkinned(const FSkinnedDraw& D)
{
    FRenderState& S = RS();
    const USkeletalMesh* Mesh = D.Component->GetSkeletalMeshAsset();
    const FSkeletalMeshLODRenderData* LOD = Mesh->GetLOD(0);
    glBindVertexArray(D.Buffers->VAO);
    PointInstances(D.InstanceOffset);
    const auto DrawRange = [&](int32 MaterialIndex, int32 First, int32 Count) {
        const FSurface& Surf = ResolveSurface(D.Component->GetMaterial(MaterialIndex));
        glUniform4f(S.U.BaseColor, Surf.Base.R, Surf.Base.G, Surf.Base.B, Surf.Base.A);
        SetColor3(S.U.Emissive, Surf.Emissive);
        glUniform1f(S.U.Opacity, Surf.Opacity);
        glUniform1i(S.U.Unlit, Surf.bUnlit ? 1 : 0);
        glUniform1i(S.U.HasTexture, Surf.Texture ? 1 : 0);
        glUniform1i(S.U.TextureSelfLit, Surf.bTextureSelfLit ? 1 : 0);
        // Glass and ripples are kept to batched meshes; these lines clear what an earlier batch
        // may have left in the uniforms.
        glUniform1i(S.U.Glass, 0);
        glUniform1f(S.U.Ripple, 0.f);
        glBindTexture(GL_TEXTURE_2D, Surf.Texture);
        // Skinned surfaces may be open (gloves, sleeves): both sides are drawn.
        glDisable(GL_CULL_FACE);
        glDrawElementsInstanced(GL_TRIANGLES, Count, GL_UNSIGNED_INT, reinterpret_cast<void*>(size_t(First) * sizeof(uint32)), 1);
        ++S.Stats.DrawCalls;
        S.Stats.Triangles += Count / 3;
    };
    // A mesh without sections is drawn whole with material 0.
    if (LOD->Sections.IsEmpty()) DrawRange(0, 0, D.Buffers->IndexCount);
    // The count is limited to the indices left after the section's start: with 400 indices, a
    // section at 300 claiming 50 triangles draws 100 indices instead of 150, so the draw does not
    // read past the buffer.
    for (const FSkelMeshRenderSection& Sec : LOD->Sections)
        DrawRange(Sec.MaterialIndex, Sec.BaseIndex, FMath::Min(Sec.NumTriangles * 3, D.Buffers->IndexCount - Sec.BaseIndex));
}

// The caller sets the program's uniforms and the blend and depth state beforehand. The program
// stays in use afterwards, so DrawScene has to select the mesh program again before it draws more
// geometry.
void DrawFullscreen(GLuint Program)
{
    glUseProgram(Program);
    glBindVertexArray(RS().EmptyVAO);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Creates or resizes a frame buffer with a colour texture and a depth buffer, keeping the GL names
// when only the size changes. A resize discards the old picture. With matching sizes it returns
// without binding anything, so callers must bind the frame buffer themselves before drawing.
bool EnsureTargetStorage(GLuint& Fbo, GLuint& Color, GLuint& Depth, int32& AllocW, int32& AllocH, int32 W, int32 H)
{
    if (Fbo && AllocW == W && AllocH == H) return true;
    if (!Fbo) glGenFramebuffers(1, &Fbo);
    if (!Color) glGenTextures(1, &Color);
    if (!Depth) glGenRenderbuffers(1, &Depth);
    glBindTexture(GL_TEXTURE_2D, Color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The texture has no mip levels, so a minifying filter that does not use them is required; the
    // default one would make the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindRenderbuffer(GL_RENDERBUFFER, Depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, W, H);
    glBindFramebuffer(GL_FRAMEBUFFER, Fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, Depth);
    const bool bOk = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    AllocW = W;
    AllocH = H;
    return bOk;
}

// Reads the bound frame buffer's picture, top row first (bFlipped: stored top row first already).
void ReadPixelsTopDown(int32 W, int32 H, bool bStoredTopFirst, TArray<FColor>& Out)
{
    FRenderState& S = RS();
    S.RawBuffer.SetNum(W * H * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, S.RawBuffer.GetData());
    Out.SetNum(W * H);
    for (int32 y = 0; y < H; ++y)
    {
        // glReadPixels delivers the bottom row first, so for a height of 720 output row 0 comes
        // from row 719. Captures are drawn upside down and already have their top row first.
        const int32 SrcRow = bStoredTopFirst ? y : H - 1 - y;
        const uint8* Src = &S.RawBuffer[size_t(SrcRow) * size_t(W) * 4];
        FColor* Dst = &Out[size_t(y) * size_t(W)];
        // Alpha is forced to opaque, since what blending has left in that channel says nothing
        // about the picture.
        for (int32 x = 0; x < W; ++x) Dst[x] = FColor(Src[x * 4], Src[x * 4 + 1], Src[x * 4 + 2], 255);
    }
}

// Collects the picture's draws: static-mesh instances into their batches, skinned meshes and texts.
void GatherPrimitives(UWorld* World, const FRenderView& View, const FCullSpec& Cull)
{
    FRenderState& S = RS();
    for (FBatch& B : S.Batches)
    {
        // Only the contents are dropped; the batches themselves stay, because BatchIndex refers to
        // them by position.
        B.Instances.Reset();
        B.Bounds = FBox();
    }
    S.SkinnedDraws.Reset();
    S.TextDraws.Reset();
    for (const UPrimitiveComponent* P : World->GetPrimitives())
    {
        // ShouldDraw comes first because it also rejects invalid pointers, which makes reading
        // bCastShadow possible.
        if (!ShouldDraw(P, View) || (Cull.bShadowCasters && !P->bCastShadow)) continue;
        if (const auto* SM = Cast<UStaticMeshComponent>(P))
        {
            AddStaticMesh(SM, View, Cull);
        }
        else if (const auto* SK = Cast<USkeletalMeshComponent>(P))
        {
            const FBox Bounds = SK->GetWorldBounds();
            // A component with invalid bounds is drawn rather than culled. Skinned meshes and
            // texts are tested against the planes only, without the size limits that static meshes
            // get.
            if (Bounds.IsValid && !Cull.Planes.IsVisible(Bounds.GetCenter() - View.Location, Bounds.GetExtent().Size())) continue;
            if (FSkinnedBuffers* Buf = GetSkinnedBuffers(SK)) S.SkinnedDraws.Add({Buf, SK, 0});
        }
        else if (const auto* TR = Cast<UTextRenderComponent>(P); TR && !Cull.bShadowCasters)
        {
            const FBox Bounds = TR->GetWorldBounds();
            if (Bounds.IsValid && !Cull.Planes.IsVisible(Bounds.GetCenter() - View.Location, Bounds.GetExtent().Size())) continue;
            if (FTextBuffers* Buf = GetTextBuffers(TR)) S.TextDraws.Add({Buf, TR, 0});
        }
    }
}

// Packs the gathered instance rows into the frame's instance buffer and sorts the batches into opaque and
// translucent ones.
void LayOutInstances(const FVector& CameraLocation)
{
    // Has to follow GatherPrimitives, which borrows InstanceData as scratch, and to come before
    // any draw, since the draws read the offsets set here.
    FRenderState& S = RS();
    S.InstanceData.Reset();
    S.Opaque.Reset();
    S.Translucent.Reset();
    int32 Offset = 0;
    for (int32 i = 0; i < S.Batches.Num(); ++i)
    {
        FBatch& B = S.Batches[i];
        if (B.Instances.IsEmpty()) continue;
        // Offsets count instances, not floats: batches of 3 and 2 instances start at 0 and 3, and
        // the first skinned mesh after them takes row 5.
        B.Offset = Offset;
        Offset += B.Instances.Num() / FloatsPerInstance;
        S.InstanceData.insert(S.InstanceData.end(), B.Instances.begin(), B.Instances.end());
        (ResolveSurface(B.Key.Material).IsTranslucent() ? S.Translucent : S.Opaque).Add(i);
    }
    const auto AddRow = [&](const FTransform& T) {
        const size_t At = S.InstanceData.size();
        S.InstanceData.resize(At + FloatsPerInstance);
        WriteInstance(S.InstanceData.GetData() + At, T, CameraLocation);
        // Returns the row just written and then moves on to the next.
        return Offset++;
    };
    for (FSkinnedDraw& D : S.SkinnedDraws) D.InstanceOffset = AddRow(D.Component->GetComponentTransform());
    for (FTextDraw& D : S.TextDraws) D.InstanceOffset = AddRow(D.Component->GetComponentTransform());
    glBindBuffer(GL_ARRAY_BUFFER, S.InstanceVBO);
    const size_t Bytes = S.InstanceData.size() * sizeof(float);
    // Growing to twice the need keeps the size steady over many pictures. The capacity is in bytes
    // and does not shrink while the renderer runs.
    if (Bytes > S.InstanceCapacity) S.InstanceCapacity = Bytes * 2;
    // A fresh store each time: the previous contents may still be read by draws in flight.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(S.InstanceCapacity), nullptr, GL_STREAM_DRAW);
    if (Bytes) glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(Bytes), S.InstanceData.GetData());
}

// Creates the depth texture the sun's view is drawn into and the frame buffer around it. Its size
// is fixed, so this happens once in StartUp.
bool CreateShadowMap(FString& OutError)
{
    FRenderState& S = RS();
    glGenTextures(1, &S.ShadowDepth);
    glBindTexture(GL_TEXTURE_2D, S.ShadowDepth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, ShadowMapSize, ShadowMapSize, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    // Linear filtering of the comparison gives a soft 2x2 edge for the price of one lookup.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With the comparison enabled, a lookup returns how much of the filtered texels lie at or
    // beyond the given depth instead of the depth itself; sampler2DShadow in MeshFS requires this
    // mode.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &S.ShadowFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, S.ShadowFBO);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, S.ShadowDepth, 0);
    // There is no colour attachment, and OpenGL 3.3 treats the frame buffer as incomplete unless
    // drawing and reading of colour are switched off.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    const bool bOk = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!bOk) OutError = "the shadow-map frame buffer is incomplete";
    return bOk;
}

// The depth-only counterpart of DrawBatch: same geometry and same rows, but the material matters
// only for culling. Its draws and triangles go into the statistics, its instances do not.
void DrawBatchDepth(const FBatch& B)
{
    FRenderState& S = RS();
    const FGpuSection& Sec = B.Key.Mesh->Sections[B.Key.Section];
    const int32 Count = B.Instances.Num() / FloatsPerInstance;
    // Only the sides facing the sun, as the picture shows only the front of a one-sided surface.
    if (ResolveSurface(B.Key.Material).bTwoSided) glDisable(GL_CULL_FACE);
    else glEnable(GL_CULL_FACE);
    glBindVertexArray(B.Key.Mesh->VAO);
    PointInstances(B.Offset);
    glDrawElementsInstanced(GL_TRIANGLES, Sec.IndexCount, GL_UNSIGNED_INT, reinterpret_cast<void*>(size_t(Sec.FirstIndex) * sizeof(uint32)), Count);
    ++S.Stats.DrawCalls;
    S.Stats.Triangles += int64(Sec.IndexCount / 3) * Count;
}

// Draws the shadow casters around the eye as the sun sees them into the shadow map. OutShadowMatrix takes a
// camera-relative position to shadow-map coordinates (0..1, and the depth to compare).
bool DrawSunShadowMap(UWorld* World, const FRenderView& View, const FVector& SunDir, const FVector& Forward, float OutShadowMatrix[16])
{
    FRenderState& S = RS();
    // SunDir points toward the sun. At a height of 0.01, about 0.6 degrees above the horizon, or
    // lower, no map is drawn, and the false result makes DrawScene switch the shadow lookup off.
    if (!S.ShadowFBO || SunDir.Z <= 0.01) return false;
    // The sun's frame: it looks along -SunDir; Right and Up span the map.
    const FVector Look = -SunDir;
    const FVector Right = FVector::CrossProduct(FVector(0, 0, 1), Look).GetSafeNormal();
    const FVector Up = FVector::CrossProduct(Look, Right);
    // The area lies mostly ahead of the eye, and moves in whole texels so the edges do not crawl.
    const FVector Ahead = FVector(Forward.X, Forward.Y, 0).GetSafeNormal() * (ShadowHalfSize * 0.55);
    // The centre lies 4500 * 0.55 = 2475 cm ahead, which leaves about 2025 cm of the area behind
    // the eye. When looking straight up or down, the horizontal direction vanishes and the area is
    // centred on the eye.
    const FVector Centre = View.Location + Ahead;
    // 9000 cm across 2048 texels, about 4.39 cm each.
    const double Texel = 2.0 * ShadowHalfSize / ShadowMapSize;
    const double A = FVector::DotProduct(Centre, Right), B = FVector::DotProduct(Centre, Up);
    // Moves the centre back to the last whole texel along both map axes: 100 cm along Right is
    // 22.76 texels, so it becomes 22 texels, 96.68 cm. The same world point then keeps its place
    // within a texel as the eye moves.
    const FVector Snapped = Centre + Right * (std::floor(A / Texel) * Texel - A) + Up * (std::floor(B / Texel) * Texel - B);
    const FVector C = Snapped - View.Location;  // camera-relative, as the instance rows are

    FMat4 M = FMat4::Identity();
    // Dividing the axes by the half sizes maps the area onto -1..1: a point 4500 cm from the
    // centre along Right gets 1, and so does one 15000 cm further along the light.
    const FVector Rows[3] = {Right / ShadowHalfSize, Up / ShadowHalfSize, Look / ShadowDepthRange};
    for (int32 r = 0; r < 3; ++r)
    {
        M.At(r, 0) = float(Rows[r].X);
        M.At(r, 1) = float(Rows[r].Y);
        M.At(r, 2) = float(Rows[r].Z);
        M.At(r, 3) = float(-FVector::DotProduct(Rows[r], C));
    }
    FMat4 ToTexture = FMat4::Identity();
    for (int32 r = 0; r < 3; ++r)
    {
        // Halving and adding a half turns -1..1 into the 0..1 range of texture coordinates and
        // stored depth.
        ToTexture.At(r, r) = 0.5f;
        ToTexture.At(r, 3) = 0.5f;
    }
    const FMat4 T = ToTexture * M;
    std::memcpy(OutShadowMatrix, T.M, sizeof(T.M));

    FCullSpec Cull;
    Cull.Planes = ExtractPlanes(M);
    Cull.Eye = C;
    // A caster whose bounding radius is under one texel is skipped. There is no limit by distance,
    // as the sun's view is parallel and size does not shrink with distance.
    Cull.MinRadius = Texel;
    Cull.bShadowCasters = true;
    // This fills the shared batches and draw lists with the shadow casters, so DrawScene has to
    // gather again for the view itself.
    GatherPrimitives(World, View, Cull);
    LayOutInstances(View.Location);

    GLint PrevFbo = 0;
    // The scene may be going into the frame's picture or the scaled one, so the current binding is
    // read back and restored at the end.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &PrevFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, S.ShadowFBO);
    glViewport(0, 0, ShadowMapSize, ShadowMapSize);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // glClear respects the depth mask, and DrawScene has switched it off by now; without this line
    // the old shadow depths would stay.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    // The sun's frame is the mirror of a camera's (depth grows along the light, not against the view), so
    // outward faces wind the other way. The slope offset keeps lit faces from shadowing themselves.
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // The first value scales with the face's slope toward the sun, the second is a constant step
    // in depth units.
    glPolygonOffset(2.5f, 8.f);
    glUseProgram(S.DepthProgram);
    // Drawing uses M, whose results are clip coordinates in -1..1. The matrix handed out includes
    // the step to texture coordinates, which only the lookup needs.
    glUniformMatrix4fv(S.DepthViewProj, 1, GL_FALSE, M.M);
    // The translucent list is not needed: AddStaticMesh has already left those sections out of
    // this gathering.
    for (int32 i : S.Opaque) DrawBatchDepth(S.Batches[i]);
    glDisable(GL_CULL_FACE);
    for (const FSkinnedDraw& D : S.SkinnedDraws)
    {
        glBindVertexArray(D.Buffers->VAO);
        PointInstances(D.InstanceOffset);
        glDrawElementsInstanced(GL_TRIANGLES, D.Buffers->IndexCount, GL_UNSIGNED_INT, nullptr, 1);
        ++S.Stats.DrawCalls;
        S.Stats.Triangles += D.Buffers->IndexCount / 3;
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(PrevFbo));
    return true;
}

// Draws one complete picture into the bound frame buffer. The sun's shadow map comes first, then
// the view's own gathering, opaque batches near to far, skinned meshes, the sky, translucent
// batches far to near, texts, and finally tint, vignette and fade. bFlipY is set for pictures that
// will be used as textures.
void DrawScene(UWorld* World, const FRenderView& View, int32 W, int32 H, bool bFlipY)
{
    FRenderState& S = RS();
    FVector F, R, U;
    float TanX = 0.f, TanY = 0.f;
    const FMat4 ViewProj = MakeViewProjection(View, W, H, bFlipY, F, R, U, TanX, TanY);
    const FFramePlanes Planes = ExtractPlanes(ViewProj);
    const FMapEnvironment& Env = GetMapEnvironment(World);
    // The rotation gives the direction in which the light travels; the negation points it toward
    // the sun, as the shaders and the shadow map expect.
    const FVector SunDir = -Env.SunRotation.Vector();
    // A sun intensity of 3 counts as full strength 1.
    const float SunScale = Env.SunIntensity / 3.f;

    glViewport(0, 0, W, H);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);

    ++S.PictureStamp;  // kept entries keep their allocation; a freed material's address only gets re-resolved
    FCullSpec Cull;
    Cull.Planes = Planes;
    // The limit is half a pixel's width for each centimetre of distance. At a field of view of 90
    // and 1000 pixels it is 0.001, so at 5000 cm a bounding radius under 5 cm is dropped. An
    // orthographic view has no such relation and leaves it at 0.
    if (!View.bOrthographic) Cull.MinRadiusPerCm = 0.5 * 2.0 * TanX / double(FMath::Max(W, 1));
    float ShadowMatrix[16] = {};
    // The map is drawn as part of this condition, last, so its cost arises only when all the
    // cheaper tests pass. Captures go without sun shadows. When the result is false the matrix
    // stays zero and the shader does not read it.
    const bool bShadows = !View.Capture && SunScale > 0.f && RenderSettings::SunShadowsOn() && DrawSunShadowMap(World, View, SunDir, F, ShadowMatrix);
    // Needed even right after the shadow pass, which used the same lists with the sun's culling.
    GatherPrimitives(World, View, Cull);
    LayOutInstances(View.Location);
    // The shadow pass leaves the viewport at the size of its map.
    glViewport(0, 0, W, H);
    // Blending needs the far surfaces first. Whole batches are sorted by their nearest instance;
    // instances within a batch keep the order in which they were gathered.
    std::sort(S.Translucent.begin(), S.Translucent.end(),
              [&](int32 A, int32 B) { return S.Batches[A].NearestDistSq > S.Batches[B].NearestDistSq; });
    // Near first: what they hide fails the depth test before it is shaded.
    std::sort(S.Opaque.begin(), S.Opaque.end(), [&](int32 A, int32 B) { return S.Batches[A].NearestDistSq < S.Batches[B].NearestDistSq; });

    // Lights: the nearest few to the eye.
    struct FLightPick
    {
        const UPointLightComponent* L;
        double DistSq;
    };
    FLightPick Picks[MaxPointLights];
    int32 NumPicks = 0;
    for (const auto& Weak : S.Lights)
    {
        const UPointLightComponent* L = Weak.Get();
        if (!L || L->GetWorld() != World || !L->IsVisible() || L->Intensity <= 0.f || L->AttenuationRadius <= 0.f) continue;
        if (const AActor* Owner = L->GetOwner(); Owner && Owner->IsHidden()) continue;
        const double D = FVector::DistSquared(L->GetComponentLocation(), View.Location);
        // A lamp whose sphere of influence lies outside the view cannot light anything visible, so
        // it must not take up one of the few places.
        if (!Planes.IsVisible(L->GetComponentLocation() - View.Location, L->AttenuationRadius)) continue;
        // The first eight lamps are taken as they come. After that, a nearer lamp replaces the
        // farthest one chosen, so the eight nearest remain, in no particular order.
        if (NumPicks < MaxPointLights) Picks[NumPicks++] = {L, D};
        else
        {
            int32 Far = 0;
            for (int32 k = 1; k < MaxPointLights; ++k)
                if (Picks[k].DistSq > Picks[Far].DistSq) Far = k;
            if (D < Picks[Far].DistSq) Picks[Far] = {L, D};
        }
    }
    float* LightPos = S.LightPos;
    float* LightCol = S.LightCol;
    S.NumLights = NumPicks;
    for (int32 k = 0; k < NumPicks; ++k)
    {
        const FVector P = Picks[k].L->GetComponentLocation() - View.Location;
        LightPos[k * 4 + 0] = float(P.X);
        LightPos[k * 4 + 1] = float(P.Y);
        LightPos[k * 4 + 2] = float(P.Z);
        LightPos[k * 4 + 3] = Picks[k].L->AttenuationRadius;
        // An intensity of 5000 gives 1, and 20000 or more gives the upper limit of 4.
        const float Scale = FMath::Min(Picks[k].L->Intensity / 5000.f, 4.f);
        LightCol[k * 3 + 0] = Picks[k].L->LightColor.R * Scale;
        LightCol[k * 3 + 1] = Picks[k].L->LightColor.G * Scale;
        LightCol[k * 3 + 2] = Picks[k].L->LightColor.B * Scale;
    }

    glUseProgram(S.MeshProgram);
    glUniformMatrix4fv(S.U.ViewProj, 1, GL_FALSE, ViewProj.M);
    glUniform3f(S.U.SunDir, float(SunDir.X), float(SunDir.Y), float(SunDir.Z));
    // Wrapped each hour so the number stays small enough for a float to resolve single frames; the
    // wave pattern makes one jump when it wraps.
    glUniform1f(S.U.Time, float(FMath::Fmod(World ? World->GetTimeSeconds() : 0.0, 3600.0)));
    glUniform3f(S.U.ViewOrigin, float(View.Location.X), float(View.Location.Y), float(View.Location.Z));
    SetColor3(S.U.SunColor, Env.SunColor, SunScale);
    SetColor3(S.U.Ambient, Env.Ambient);
    // Surfaces facing down get 55 percent of the ambient light, and the shader blends between the
    // two by the normal's height.
    SetColor3(S.U.GroundAmbient, Env.Ambient, 0.55f);
    SetColor3(S.U.FogColor, Env.FogColor);
    glUniform1f(S.U.FogDensity, Env.FogDensity);
    SetColor3(S.U.SkyColor, Env.SkyColor);
    SetColor3(S.U.HorizonColor, Env.HorizonColor);
    glUniform1i(S.U.ShadowOn, bShadows ? 1 : 0);
    glUniformMatrix4fv(S.U.ShadowMatrix, 1, GL_FALSE, ShadowMatrix);
    glUniform1f(S.U.ShadowNormalOffset, float(3.0 * ShadowHalfSize / ShadowMapSize));  // 1.5 texels
    glUniform1i(S.U.ShadowMap, 1);
    // The shadow map stays on unit 1 for the whole picture, even when shadows are off, because a
    // plain sampler and a shadow sampler may not share a unit. Unit 0 is made active again below,
    // since the draw functions bind their textures to whichever unit is active.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, S.ShadowDepth);
    glUniform1i(S.U.Texture, 0);
    glActiveTexture(GL_TEXTURE0);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    // Only depth is cleared. The colour needs no clearing, because the sky fills the pixels the
    // opaque scene leaves free.
    glClear(GL_DEPTH_BUFFER_BIT);
    // Triangles face outward counter-clockwise in the engine's left-handed frame, which the view reflects;
    // a flipped picture reflects once more.
    glFrontFace(bFlipY ? GL_CCW : GL_CW);
    glCullFace(GL_BACK);
    for (int32 i : S.Opaque) DrawBatch(S.Batches[i]);
    // The last batch has left its own selection of lights in the shader. Skinned meshes are not
    // tested against the lamps and get all of them.
    UseLightsFor(nullptr);
    for (const FSkinnedDraw& D : S.SkinnedDraws) DrawSkinned(D);
    // The sky fills what the opaque scene left at the far plane, so only its own pixels are shaded.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glUseProgram(S.SkyProgram);
    glUniform3f(glGetUniformLocation(S.SkyProgram, "uForward"), float(F.X), float(F.Y), float(F.Z));
    glUniform3f(glGetUniformLocation(S.SkyProgram, "uRight"), float(R.X), float(R.Y), float(R.Z));
    glUniform3f(glGetUniformLocation(S.SkyProgram, "uUp"), float(U.X), float(U.Y), float(U.Z));
    glUniform2f(glGetUniformLocation(S.SkyProgram, "uTanHalf"), TanX, TanY);
    // Cancels the flip already contained in the picture, so the sky stands the right way relative
    // to the scene.
    glUniform1f(glGetUniformLocation(S.SkyProgram, "uFlipY"), bFlipY ? -1.f : 1.f);
    SetColor3(glGetUniformLocation(S.SkyProgram, "uSky"), Env.SkyColor);
    SetColor3(glGetUniformLocation(S.SkyProgram, "uHorizon"), Env.HorizonColor);
    SetColor3(glGetUniformLocation(S.SkyProgram, "uGround"), Env.GroundColor);
    glUniform3f(glGetUniformLocation(S.SkyProgram, "uSunDir"), float(SunDir.X), float(SunDir.Y), float(SunDir.Z));
    SetColor3(glGetUniformLocation(S.SkyProgram, "uSunColor"), Env.SunColor, SunScale);
    DrawFullscreen(S.SkyProgram);
    // The sky pass has left its own program in use, and the surface uniforms set next belong to
    // the mesh program.
    glUseProgram(S.MeshProgram);
    glDepthFunc(GL_LESS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Translucent surfaces are still tested against the opaque depth but write none, so one pane
    // does not cut out another behind it.
    glDepthMask(GL_FALSE);
    for (int32 i : S.Translucent) DrawBatch(S.Batches[i]);
    UseLightsFor(nullptr);
    for (const FTextDraw& D : S.TextDraws) DrawText(D);
    // Switched on again because the mask also governs glClear; a depth clear made while it is off
    // would have no effect.
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);

    // Camera post-process: tint times vignette, multiplied over the picture; then the camera fade.
    const FViewPostProcess& PP = View.PostProcess;
    // A tint of (1, 1, 1) changes nothing, so without tint or vignette the full-screen pass is
    // saved.
    const bool bTint = PP.ColorTint.R != 1.f || PP.ColorTint.G != 1.f || PP.ColorTint.B != 1.f;
    if (bTint || PP.VignetteIntensity > 0.f)
    {
        // These factors give source times destination: the shader's output acts as a multiplier on
        // the picture already there.
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        glUseProgram(S.PostProgram);
        glUniform3f(glGetUniformLocation(S.PostProgram, "uTint"), FMath::Max(PP.ColorTint.R, 0.f), FMath::Max(PP.ColorTint.G, 0.f),
                    FMath::Max(PP.ColorTint.B, 0.f));
        // The shader scales the distance so that the corners are at 1 and darkens from 0.35
        // outward: an intensity of 0.4 leaves the centre unchanged and the corners at 60 percent.
        glUniform1f(glGetUniformLocation(S.PostProgram, "uVignette"), FMath::Clamp(PP.VignetteIntensity, 0.f, 1.f));
        DrawFullscreen(S.PostProgram);
    }
    if (View.FadeAmount > 0.f)
    {
        // An amount of 0.25 leaves 75 percent of the picture. The fade comes after the
        // post-process, so its colour is neither tinted nor darkened.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(S.FadeProgram);
        glUniform4f(glGetUniformLocation(S.FadeProgram, "uColor"), View.FadeColor.R, View.FadeColor.G, View.FadeColor.B,
                    FMath::Clamp(View.FadeAmount, 0.f, 1.f));
        DrawFullscreen(S.FadeProgram);
    }
    glDisable(GL_BLEND);
    glBindVertexArray(0);
}

// At most one frame queued behind the one being drawn: wait for the previous frame, then mark this one.
void LimitFramesInFlight()
{
    FRenderState& S = RS();
    if (S.PreviousFrameDone)
    {
        constexpr GLuint64 OneSecond = 1000000000ull;  // per wait; a lost context must not hang the loop
        for (int32 Tries = 0; Tries < 10; ++Tries)
        {
            const GLenum R = glClientWaitSync(S.PreviousFrameDone, GL_SYNC_FLUSH_COMMANDS_BIT, OneSecond);
            // Anything but a timeout ends the wait, a failed wait included. In the worst case the
            // loop goes on after ten waits of a second.
            if (R != GL_TIMEOUT_EXPIRED) break;
        }
        glDeleteSync(S.PreviousFrameDone);
    }
    S.PreviousFrameDone = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Sends the commands and the fence to the GPU now; an offscreen frame has no buffer swap that
    // would do so.
    glFlush();
}

// Deletes the GL objects the renderer owns and returns its state to that before StartUp. The
// context must be current. Names that were never created are 0, which the delete calls ignore, so
// a partly filled state is handled as well.
void ReleaseAll()
{
    FRenderState& S = RS();
    for (auto& [Mesh, G] : S.Meshes)
    {
        glDeleteVertexArrays(1, &G.VAO);
        glDeleteBuffers(1, &G.VBO);
        glDeleteBuffers(1, &G.IBO);
    }
    for (auto& [C, B] : S.Skinned)
    {
        glDeleteVertexArrays(1, &B.VAO);
        glDeleteBuffers(1, &B.VBO);
        glDeleteBuffers(1, &B.IBO);
    }
    for (auto& [C, B] : S.Texts)
    {
        glDeleteVertexArrays(1, &B.VAO);
        glDeleteBuffers(1, &B.VBO);
    }
    S.Texts.clear();
    for (auto& [T, Tex] : S.Textures) glDeleteTextures(1, &Tex.Id);
    S.Meshes.clear();
    S.Skinned.clear();
    S.Textures.clear();
    S.BatchIndex.clear();
    S.Batches.Reset();
    S.SurfaceCache.clear();
    // Render targets keep their GL names in the object itself, so they are found by going through
    // the objects. This has to happen before the state is reset, as ReleaseRenderTarget deletes
    // names only while bRunning is still true.
    ForEachObject([](UObject* O) {
        if (auto* T = Cast<UTextureRenderTarget2D>(O)) FRenderer::Get().ReleaseRenderTarget(T);
    });
    glDeleteProgram(S.MeshProgram);
    glDeleteProgram(S.SkyProgram);
    glDeleteProgram(S.PostProgram);
    glDeleteProgram(S.FadeProgram);
    glDeleteProgram(S.DepthProgram);
    glDeleteFramebuffers(1, &S.ShadowFBO);
    glDeleteTextures(1, &S.ShadowDepth);
    glDeleteVertexArrays(1, &S.EmptyVAO);
    glDeleteBuffers(1, &S.InstanceVBO);
    glDeleteFramebuffers(1, &S.FrameFBO);
    glDeleteTextures(1, &S.FrameColor);
    glDeleteRenderbuffers(1, &S.FrameDepth);
    glDeleteFramebuffers(1, &S.SceneFBO);
    glDeleteTextures(1, &S.SceneColor);
    glDeleteRenderbuffers(1, &S.SceneDepth);
    if (S.PreviousFrameDone) glDeleteSync(S.PreviousFrameDone);
    const bool bOffscreen = S.bOffscreenWindow;
    // The components stay registered across a shutdown and do not announce themselves again, so
    // their lists are carried over for a later StartUp.
    const TArray<TWeakObjectPtr<UPointLightComponent>> Lights = S.Lights;
    const TArray<TWeakObjectPtr<USceneCaptureComponent2D>> Captures = S.Captures;
    S = FRenderState();
    S.bOffscreenWindow = bOffscreen;
    S.Lights = Lights;
    S.Captures = Captures;
}

// --- frame hooks ---
void RendererStartup(const FFrameContext&)
{
    if (!FApp::CanEverRender()) return;
    FString Error;
    // A failure is only printed. The program goes on without pictures, because RendererRender
    // tests IsRunning before each frame.
    if (!FRenderer::Get().StartUp(false, Error)) std::fprintf(stderr, "Renderer: %s\n", *Error);
}

void RendererRender(const FFrameContext& Context)
{
    if (!Context.World || !FRenderer::Get().IsRunning()) return;
    const FIntPoint Size = FPlatformWindow::Get().GetDrawableSize();
    // A drawable size of 0 is raised to 1, so RenderFrame always receives a usable size.
    FRenderer::Get().RenderFrame(Context.World, FMath::Max(Size.X, 1), FMath::Max(Size.Y, 1));
}

void RendererShutdown(const FFrameContext&) { FRenderer::Get().ShutDown(); }

// The constructor of the one static object registers the three hooks before main runs, so the
// renderer joins the frame loop without being called by name.
struct FRendererHooks
{
    FRendererHooks()
    {
        RegisterFrameHook(EFramePhase::Startup, 50, &RendererStartup);
        RegisterFrameHook(EFramePhase::Render, 0, &RendererRender);
        RegisterFrameHook(EFramePhase::Shutdown, 90, &RendererShutdown);
    }
} GRendererHooks;
}  // namespace

// ------------------------------------------------------------------------------------------------

FRenderer& FRenderer::Get()
{
    static FRenderer R;
    return R;
}

bool FRenderer::IsRunning() const { return RS().bRunning; }
const FRenderStats& FRenderer::GetLastStats() const { return RS().Stats; }
// Stays 0 until a first picture has been allocated, and 0 is also the name of the window's own
// frame buffer in OpenGL.
uint32 FRenderer::GetFrameFramebufferId() const { return RS().FrameFBO; }

void FRenderer::WaitForGPU()
{
    if (RS().bRunning) glFinish();
}

// Opens the window and creates everything that does not depend on the picture's size; the frame
// buffers follow at the first frame. When it is already running it returns true at once. On
// failure OutError says why and bRunning stays false, so the drawing functions do nothing.
bool FRenderer::StartUp(bool bOffscreen, FString& OutError)
{
    FRenderState& S = RS();
    if (S.bRunning) return true;
    FPlatformWindow& Window = FPlatformWindow::Get();
    if (!Window.Open(1280, 720, bOffscreen, OutError)) return false;
    // The GL calls below, the version query included, act on the context that is current in this
    // thread.
    Window.MakeContextCurrent();
    S.bOffscreenWindow = Window.IsOffscreen();
    // The version is reported as ten times the major plus the minor number, so 33 stands for 3.3.
    if (epoxy_gl_version() < 33)
    {
        OutError = FString::Printf("OpenGL 3.3 is required, the context gives %d.%d", epoxy_gl_version() / 10, epoxy_gl_version() % 10);
        return false;
    }
    S.MeshProgram = CompileGLProgram(MeshVS, MeshFS, OutError);
    // Each program is compiled only if the one before succeeded, so the single test of
    // DepthProgram covers all five, and OutError keeps the message of the first failure.
    if (S.MeshProgram) S.SkyProgram = CompileGLProgram(FullscreenVS, SkyFS, OutError);
    if (S.SkyProgram) S.PostProgram = CompileGLProgram(FullscreenVS, PostFS, OutError);
    if (S.PostProgram) S.FadeProgram = CompileGLProgram(FullscreenVS, FadeFS, OutError);
    // The depth pass uses the same vertex shader as the picture, so shadows come from exactly the
    // same instance transforms.
    if (S.FadeProgram) S.DepthProgram = CompileGLProgram(MeshVS, DepthFS, OutError);
    if (!S.DepthProgram) return false;
    const GLuint P = S.MeshProgram;
    S.U = {glGetUniformLocation(P, "uViewProj"),     glGetUniformLocation(P, "uBaseColor"),      glGetUniformLocation(P, "uEmissive"),
           glGetUniformLocation(P, "uOpacity"),      glGetUniformLocation(P, "uUnlit"),          glGetUniformLocation(P, "uHasTexture"),
           glGetUniformLocation(P, "uTextureSelfLit"), glGetUniformLocation(P, "uTexture"),      glGetUniformLocation(P, "uSunDir"),
           glGetUniformLocation(P, "uSunColor"),     glGetUniformLocation(P, "uAmbient"),        glGetUniformLocation(P, "uGroundAmbient"),
           glGetUniformLocation(P, "uFogColor"),     glGetUniformLocation(P, "uFogDensity"),     glGetUniformLocation(P, "uNumLights"),
           glGetUniformLocation(P, "uLightPosRadius"), glGetUniformLocation(P, "uLightColor"), glGetUniformLocation(P, "uGlass"),
           glGetUniformLocation(P, "uSkyColor"),     glGetUniformLocation(P, "uHorizonColor"),   glGetUniformLocation(P, "uShadowOn"),
           glGetUniformLocation(P, "uShadowMatrix"), glGetUniformLocation(P, "uShadowNormalOffset"), glGetUniformLocation(P, "uShadowMap"),
           glGetUniformLocation(P, "uRipple"),       glGetUniformLocation(P, "uTime"),           glGetUniformLocation(P, "uViewOrigin")};
    // A uniform's location belongs to its program, so the depth program needs its own although the
    // vertex shader is shared.
    S.DepthViewProj = glGetUniformLocation(S.DepthProgram, "uViewProj");
    if (!CreateShadowMap(OutError)) return false;
    glGenVertexArrays(1, &S.EmptyVAO);
    glGenBuffers(1, &S.InstanceVBO);
    S.bRunning = true;
    return true;
}

// Makes the context current first, because the delete calls need it. The HUD frees its resources
// before the renderer's state goes. A second call finds bRunning false and returns.
void FRenderer::ShutDown()
{
    if (!RS().bRunning) return;
    FPlatformWindow::Get().MakeContextCurrent();
#ifdef TALMO_HAS_HUD_DRAWING
    ShutdownHUDDrawing();
#endif
    ReleaseAll();
}

// Takes the view from the first source available: the camera manager's cached view, then the
// pawn's first camera component, then the pawn's own position and rotation, and otherwise the
// defaults of FRenderView. Fades come only with the camera manager.
FRenderView FRenderer::GetPlayerView(const UWorld* World)
{
    FRenderView View;
    const APlayerController* PC = World ? World->GetFirstPlayerController() : nullptr;
    const APawn* Pawn = PC ? PC->GetPawn() : nullptr;
    // Set for each of the sources below, as ShouldDraw needs it to apply the owner-only and
    // owner-hidden flags.
    View.ViewActor = Pawn;
    if (PC && PC->PlayerCameraManager)
    {
        const FMinimalViewInfo& Cache = PC->PlayerCameraManager->GetCameraCacheView();
        View.Location = Cache.Location;
        View.Rotation = Cache.Rotation;
        View.FOV = Cache.FOV;
        View.PostProcess = Cache.PostProcess;
        View.FadeAmount = PC->PlayerCameraManager->FadeAmount;
        View.FadeColor = PC->PlayerCameraManager->FadeColor;
        return View;
    }
    if (Pawn)
    {
        for (UActorComponent* C : Pawn->GetComponents())
            if (const auto* Cam = Cast<UCameraComponent>(C))
            {
                FMinimalViewInfo Info;
                Cam->GetCameraView(0.f, Info);
                View.Location = Info.Location;
                View.Rotation = Info.Rotation;
                View.FOV = Info.FOV;
                View.PostProcess = Info.PostProcess;
                return View;
            }
        View.Location = Pawn->GetActorLocation();
        View.Rotation = Pawn->GetActorRotation();
    }
    return View;
}

// Draws any view at the given size into the frame's picture, without HUD, screen scaling or
// presentation, and leaves that frame buffer bound. Empty sizes and a renderer that is not running
// are ignored.
void FRenderer::RenderView(UWorld* World, const FRenderView& View, int32 Width, int32 Height)
{
    FRenderState& S = RS();
    if (!S.bRunning || !World || Width <= 0 || Height <= 0) return;
    if (!EnsureTargetStorage(S.FrameFBO, S.FrameColor, S.FrameDepth, S.FrameW, S.FrameH, Width, Height)) return;
    // The statistics describe the view just drawn, with the frame's captures kept.
    const int32 Captures = S.Stats.Captures;
    S.Stats = FRenderStats();
    S.Stats.Captures = Captures;
    glBindFramebuffer(GL_FRAMEBUFFER, S.FrameFBO);
    DrawScene(World, View, Width, Height, false);
}

// Runs one whole frame: captures, the player's view, screenshot, HUD, presentation and the limit
// on queued frames.
void FRenderer::RenderFrame(UWorld* World, int32 Width, int32 Height)
{
    FRenderState& S = RS();
    if (!S.bRunning || !World) return;
    S.Stats = FRenderStats();
    // Captures come before the view so that a monitor in the scene shows this frame's picture and
    // not the last one.
    FlushSceneCaptures(World, true);
    const float Scale = RenderSettings::ScreenPercentage() / 100.f;
    // Rounded to whole pixels and at least 1: a width of 1280 at 67 percent gives 857.6 and so
    // 858. When both sizes come out unchanged, the scene goes straight into the frame's picture
    // and the extra copy is saved.
    const int32 SceneW = FMath::Max(1, FMath::RoundToInt(Width * Scale)), SceneH = FMath::Max(1, FMath::RoundToInt(Height * Scale));
    if (SceneW == Width && SceneH == Height)
        RenderView(World, GetPlayerView(World), Width, Height);
    else
    {
        if (Width <= 0 || Height <= 0 || !EnsureTargetStorage(S.FrameFBO, S.FrameColor, S.FrameDepth, S.FrameW, S.FrameH, Width, Height) ||
            !EnsureTargetStorage(S.SceneFBO, S.SceneColor, S.SceneDepth, S.SceneW, S.SceneH, SceneW, SceneH))
            return;
        glBindFramebuffer(GL_FRAMEBUFFER, S.SceneFBO);
        DrawScene(World, GetPlayerView(World), SceneW, SceneH, false);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, S.SceneFBO);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, S.FrameFBO);
        // Stretches only the colour, with linear filtering. The HUD is drawn later into the
        // full-size picture and stays sharp.
        glBlitFramebuffer(0, 0, SceneW, SceneH, 0, 0, Width, Height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }

    FString ShotPath;
    bool bShotWithUI = false;
    // Asked once per frame, before the HUD, because the answer decides at which of the two points
    // below the picture is read.
    const bool bShot = FScreenshotRequest::ConsumePending(ShotPath, bShotWithUI);
    const auto WriteShot = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, S.FrameFBO);
        ReadPixelsTopDown(S.FrameW, S.FrameH, false, S.ReadBuffer);
        FString Error;
        const bool bOk = SavePNGFile(ShotPath, S.FrameW, S.FrameH, S.ReadBuffer, Error);
        FScreenshotRequest::ReportWritten(ShotPath, bOk, Error);
    };
    // Written before the HUD is drawn, which is all that keeps the interface out of this kind of
    // screenshot.
    if (bShot && !bShotWithUI) WriteShot();
#ifdef TALMO_HAS_HUD_DRAWING
    glBindFramebuffer(GL_FRAMEBUFFER, S.FrameFBO);
    glViewport(0, 0, S.FrameW, S.FrameH);
    DrawHUDForFrame(World, S.FrameW, S.FrameH);
#endif
    if (bShot && bShotWithUI) WriteShot();

    if (!S.bOffscreenWindow)
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, S.FrameFBO);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The window may have changed size since the frame was started, so its current size is
        // taken and the picture is stretched to it.
        const FIntPoint Size = FPlatformWindow::Get().GetDrawableSize();
        glBlitFramebuffer(0, 0, S.FrameW, S.FrameH, 0, 0, Size.X, Size.Y, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        FPlatformWindow::Get().SwapBuffers();
    }
    // Reached for offscreen frames as well, which have no swap to slow them down.
    LimitFramesInFlight();
}

// Draws the captures that are due: those with a pending request, and with bIncludeEveryFrame also
// those set to run each frame. A null World takes in the captures of all worlds, otherwise only
// those of the given one.
void FRenderer::FlushSceneCaptures(UWorld* World, bool bIncludeEveryFrame)
{
    if (!RS().bRunning) return;
    // Copied: drawing a capture never registers captures, but the list must not move under the loop.
    for (int32 i = 0; i < RS().Captures.Num(); ++i)
    {
        USceneCaptureComponent2D* C = RS().Captures[i].Get();
        if (!C || (World && C->GetWorld() != World)) continue;
        if (C->IsCapturePending() || (bIncludeEveryFrame && C->bCaptureEveryFrame)) RenderCapture(C);
    }
}

bool FRenderer::RenderCapture(USceneCaptureComponent2D* Capture)
{
    FRenderState& S = RS();
    if (!S.bRunning || !Capture) return false;
    UTextureRenderTarget2D* Target = Capture->TextureTarget;
    UWorld* World = Capture->GetWorld();
    // DrawScene covers the whole picture, so the target is prepared without a clear. On failure
    // OnCaptured is called too, so the component is notified whether or not a picture was drawn.
    if (!Target || !World || !PrepareRenderTarget(Target, false))
    {
        Capture->OnCaptured();
        return false;
    }
    FRenderView View;
    View.Location = Capture->GetComponentLocation();
    View.Rotation = Capture->GetComponentRotation();
    View.FOV = Capture->FOVAngle;
    View.bOrthographic = Capture->ProjectionType == ECameraProjectionMode::Orthographic;
    View.OrthoWidth = Capture->OrthoWidth;
    View.Capture = Capture;
    GLint PrevFbo = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &PrevFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, Target->GLFramebuffer);
    // Set only for the duration of the drawing; ResolveSurface uses it to leave out materials'
    // references to this same target.
    S.DrawingTarget = Target;
    // The flip puts the picture's top row first in the texture, the order that ReadRenderTarget
    // and uploaded images share.
    DrawScene(World, View, Target->SizeX, Target->SizeY, true);
    S.DrawingTarget = nullptr;
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(PrevFbo));
    Capture->OnCaptured();
    ++Capture->CapturesRendered;
    ++Target->CaptureCount;
    ++Target->PixelRevision;
    ++S.Stats.Captures;
    return true;
}

// Makes sure the target has GL storage of its present size and clears it when it is new or a clear
// is asked for. False means that there is nothing to draw into: no renderer, no target, an empty
// size or an incomplete frame buffer.
bool FRenderer::PrepareRenderTarget(UTextureRenderTarget2D* T, bool bClear)
{
    if (!RS().bRunning || !T || T->SizeX <= 0 || T->SizeY <= 0) return false;
    // Must be worked out before EnsureTargetStorage, which updates the allocated size and would
    // make a new target look old.
    const bool bNew = T->AllocatedX != T->SizeX || T->AllocatedY != T->SizeY || !T->GLFramebuffer;
    GLuint Fbo = T->GLFramebuffer, Color = T->GLTexture, Depth = T->GLDepth;
    if (!EnsureTargetStorage(Fbo, Color, Depth, T->AllocatedX, T->AllocatedY, T->SizeX, T->SizeY)) return false;
    T->GLFramebuffer = Fbo;
    T->GLTexture = Color;
    T->GLDepth = Depth;
    if (bNew || bClear)
    {
        // May run while another picture is being drawn (a material reading this target): restore its state.
        GLint PrevFbo = 0, PrevViewport[4] = {};
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &PrevFbo);
        glGetIntegerv(GL_VIEWPORT, PrevViewport);
        glBindFramebuffer(GL_FRAMEBUFFER, Fbo);
        glViewport(0, 0, T->SizeX, T->SizeY);
        // The clear colour is linear like every colour here; the picture holds gamma-encoded values.
        const auto Enc = [](float V) { return float(FMath::Pow(FMath::Clamp(double(V), 0.0, 1.0), 1.0 / 2.2)); };
        // A linear clear value of 0.5 is stored as about 0.73, or 186 of 255. Alpha is coverage
        // and not a colour, so it is only clamped.
        glClearColor(Enc(T->ClearColor.R), Enc(T->ClearColor.G), Enc(T->ClearColor.B), FMath::Clamp(T->ClearColor.A, 0.f, 1.f));
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(PrevFbo));
        glViewport(PrevViewport[0], PrevViewport[1], PrevViewport[2], PrevViewport[3]);
        T->bNeedsClear = false;
    }
    return true;
}

bool FRenderer::ReadRenderTarget(UTextureRenderTarget2D* T, TArray<FColor>& OutPixels)
{
    if (!RS().bRunning || !T) return false;
    // Captures asked for this target are drawn first, so the picture read is the one requested.
    for (int32 i = 0; i < RS().Captures.Num(); ++i)
        if (USceneCaptureComponent2D* C = RS().Captures[i].Get(); C && C->TextureTarget == T && C->IsCapturePending()) RenderCapture(C);
    // Gives the target storage if it was never drawn, and clears it if that is still outstanding,
    // so the caller reads the clear colour instead of undefined contents.
    if (!PrepareRenderTarget(T, T->bNeedsClear)) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, T->GLFramebuffer);
    ReadPixelsTopDown(T->SizeX, T->SizeY, true, OutPixels);
    // Binds the frame's picture again, since reading has moved the binding to the target.
    glBindFramebuffer(GL_FRAMEBUFFER, RS().FrameFBO);
    return true;
}

// Frees the target's GL objects and marks it as unallocated, so PrepareRenderTarget can build it
// anew. Without a running renderer no GL call is made and only the fields are reset.
void FRenderer::ReleaseRenderTarget(UTextureRenderTarget2D* T)
{
    if (!T) return;
    if (RS().bRunning)
    {
        if (T->GLFramebuffer) glDeleteFramebuffers(1, &T->GLFramebuffer);
        if (T->GLTexture) glDeleteTextures(1, &T->GLTexture);
        if (T->GLDepth) glDeleteRenderbuffers(1, &T->GLDepth);
    }
    T->GLFramebuffer = T->GLTexture = T->GLDepth = 0;
    T->AllocatedX = T->AllocatedY = 0;
    T->bNeedsClear = true;
}

// Reads the frame's picture as it stands at the call, with the HUD if one has been drawn into it.
// It returns false before the first picture exists.
bool FRenderer::ReadFramePixels(TArray<FColor>& OutPixels, int32& OutWidth, int32& OutHeight)
{
    FRenderState& S = RS();
    if (!S.bRunning || !S.FrameFBO) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, S.FrameFBO);
    ReadPixelsTopDown(S.FrameW, S.FrameH, false, OutPixels);
    OutWidth = S.FrameW;
    OutHeight = S.FrameH;
    return true;
}

// Removing the light first makes a repeated registration harmless, and destroyed lights are swept
// out on the same pass. It works without a running renderer, as only the list is touched.
void RegisterRenderLight(UPointLightComponent* Light, bool bAdd)
{
    auto& L = RS().Lights;
    L.RemoveAll([Light](const TWeakObjectPtr<UPointLightComponent>& W) { return !W.IsValid() || W.Get() == Light; });
    if (bAdd) L.Add(Light);
}

// Keeps the captures in the same way as the lights; FlushSceneCaptures and ReadRenderTarget walk
// this list.
void RegisterSceneCapture(USceneCaptureComponent2D* Capture, bool bAdd)
{
    auto& L = RS().Captures;
    L.RemoveAll([Capture](const TWeakObjectPtr<USceneCaptureComponent2D>& W) { return !W.IsValid() || W.Get() == Capture; });
    if (bAdd) L.Add(Capture);
}

// Returns the GL name for a texture, uploading its pixels at first use and after each change of
// PixelRevision. A result of 0 means that there is no picture to show, and ResolveSurface then
// treats the surface as untextured. Render targets are passed on, since their pixels are already
// on the GPU.
uint32 GetTextureGLId(UTexture* Texture)
{
    FRenderState& S = RS();
    if (!S.bRunning || !Texture) return 0;
    if (auto* RT = Cast<UTextureRenderTarget2D>(Texture)) return GetRenderTargetTextureId(RT);
    auto* T2 = Cast<UTexture2D>(Texture);
    if (!T2 || T2->SizeX <= 0 || T2->SizeY <= 0) return 0;
    FUploadedTexture& Up = S.Textures[Texture];
    if (Up.Owner.Get() != Texture)
    {
        if (Up.Id) glDeleteTextures(1, &Up.Id);
        Up = FUploadedTexture();
        Up.Owner = Texture;
    }
    if (Up.Id && Up.Revision == Texture->PixelRevision) return Up.Id;
    // Each factor is widened before multiplying, so a large texture cannot overflow 32 bits.
    // glTexImage2D reads this many bytes without checking, so a shorter pixel array is turned
    // away.
    const size_t Need = size_t(T2->SizeX) * size_t(T2->SizeY) * size_t(T2->GetBytesPerPixel());
    if (T2->Pixels.size() < Need) return 0;
    if (!Up.Id) glGenTextures(1, &Up.Id);
    // This changes the binding of the active unit, which is why the draw functions fetch the name
    // first and bind their own texture afterwards.
    glBindTexture(GL_TEXTURE_2D, Up.Id);
    // Rows are packed tightly. With the default alignment of 4, a one-byte texture 13 pixels wide
    // would be read as 16 bytes a row and come out skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (T2->bSingleChannel)
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, T2->SizeX, T2->SizeY, 0, GL_RED, GL_UNSIGNED_BYTE, T2->Pixels.GetData());
        // A single-channel texture reads as white with its value as alpha, so the shader's
        // multiplication keeps the surface's colour and the texture supplies only the coverage.
        const GLint Swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, Swizzle);
    }
    else
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, T2->SizeX, T2->SizeY, 0, GL_RGBA, GL_UNSIGNED_BYTE, T2->Pixels.GetData());
    }
    // Mip levels keep small or distant text and patterns whole instead of breaking them into a few dots.
    glGenerateMipmap(GL_TEXTURE_2D);
    // This filter reads the mip levels, so they must be generated again with each upload, as
    // above.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Recorded only after the upload, so a texture whose pixels were still too short is tried
    // again at the next call.
    Up.Revision = Texture->PixelRevision;
    return Up.Id;
}

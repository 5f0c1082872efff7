// UTextRenderComponent: a text label placed in the world. The text lies in the component's YZ plane, faces +X
// and reads, for someone looking at it from +X, left to right (toward -Y) with +Z up; WorldSize is the height
// of a line in cm.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/PrimitiveComponent.h"

class UFont;
class UTexture2D;

enum EHorizTextAligment : uint8 { EHTA_Left, EHTA_Center, EHTA_Right };
enum EVerticalTextAligment : uint8 { EVRTA_TextTop, EVRTA_TextCenter, EVRTA_TextBottom, EVRTA_QuadTop };

// One glyph's rectangle in component space (Y right, Z up, at X = 0) and its atlas coordinates (V down).
struct FTextGlyphQuad
{
    FVector2D Min;   // least (Y, Z) corner, cm
    FVector2D Max;   // greatest (Y, Z) corner, cm
    FVector2D UVMin; // atlas coordinates of the corner at least Y and greatest Z
    FVector2D UVMax; // atlas coordinates of the corner at greatest Y and least Z
};

class UTextRenderComponent : public UPrimitiveComponent
{
    TALMO_CLASS(UTextRenderComponent, UPrimitiveComponent)

    UTextRenderComponent();

    // --- settings ---
    FString Text;                     // UTF-8; '\n' breaks a line
    FColor TextRenderColor = FColor::White;
    float WorldSize = 26.f;           // line height, cm
    float XScale = 1.f;               // horizontal stretch
    float YScale = 1.f;               // vertical stretch
    EHorizTextAligment HorizontalAlignment = EHTA_Left;
    EVerticalTextAligment VerticalAlignment = EVRTA_TextBottom;
    UFont* Font = nullptr;            // null: the engine's large font

    void SetText(const FString& Value);
    void SetTextRenderColor(FColor Value);
    void SetWorldSize(float Value);
    void SetXScale(float Value);
    void SetYScale(float Value);
    void SetHorizontalAlignment(EHorizTextAligment Value);
    void SetVerticalAlignment(EVerticalTextAligment Value);
    void SetFont(UFont* Value);
    const UFont* GetFont() const;

    // The glyph rectangles of the current text (rebuilt when a setting changed) and the atlas they sample;
    // the atlas is single-channel coverage, tinted with TextRenderColor.
    const TArray<FTextGlyphQuad>& GetGlyphQuads() const;
    UTexture2D* GetFontAtlas() const;
    // Changes whenever the quads change (read after GetGlyphQuads).
    uint32 GetTextRevision() const { return Revision; }
    // Size of the text in cm: (width along Y, height along Z).
    FVector2D GetTextSize() const;

    FBox GetLocalBounds() const override;
    void OnRegister() override;

private:
    void Changed() { ++Revision; }
    mutable uint32 Revision = 1;
    mutable uint32 BuiltRevision = 0;
    mutable TArray<FTextGlyphQuad> Quads;
    // The settings the quads were built from.
    mutable FString BuiltText;
    mutable const UFont* BuiltFont = nullptr;
    mutable float BuiltWorldSize = 0, BuiltXScale = 0, BuiltYScale = 0;
    mutable EHorizTextAligment BuiltH = EHTA_Left;
    mutable EVerticalTextAligment BuiltV = EVRTA_TextTop;
    // The quads' bounds, for the build they were taken from: boards are measured every frame, the text rarely changes.
    mutable FBox LocalBounds;
    mutable uint32 BoundsRevision = 0;
};

TALMO_REFLECT(UTextRenderComponent)
{
    TALMO_PROPERTY(Text, CPF_EditAnywhere);
    TALMO_PROPERTY(TextRenderColor, CPF_EditAnywhere);
    TALMO_PROPERTY(WorldSize, CPF_EditAnywhere);
    TALMO_PROPERTY(XScale, CPF_EditAnywhere);
    TALMO_PROPERTY(YScale, CPF_EditAnywhere);
}

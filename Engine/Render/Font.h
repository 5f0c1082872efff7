// UFont: a TrueType face baked at one size into a single-channel atlas, with per-glyph metrics for layout and
// measurement. Text is UTF-8; the baked glyphs are ASCII, Latin-1 and Latin Extended-A (U+0020..U+017F), so
// Portuguese text ("VOCÊ MORREU") draws. The engine's fonts are DejaVu Sans at three sizes.
#pragma once

#include "Engine/Object/Class.h"

#include <string_view>

class UTexture2D;

// Reads one code point at Cursor and moves past it; a malformed or overlong sequence, a surrogate or a value
// past U+10FFFF gives U+FFFD and skips one byte, so broken text still advances.
uint32 DecodeNextUTF8(const char*& Cursor, const char* End);

// One baked glyph. Offsets are in canvas pixels at scale 1, from the pen on the baseline (+Y down).
struct FFontGlyph
{
    float X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    float U0 = 0, V0 = 0, U1 = 0, V1 = 0;  // atlas coordinates 0..1, V down
    float Advance = 0;
};

class UFont : public UObject
{
    TALMO_CLASS(UFont, UObject)

    UFont();

    // Bakes the face in FontFile at Size pixels (ascent to descent); false with OutError when the file cannot
    // be read or is no TrueType font.
    bool Bake(const FString& FontFile, float InSize, FString& OutError);

    float GetSize() const { return Size; }
    float GetAscent() const { return Ascent; }
    // Height of one line of text: ascent to descent.
    float GetMaxCharHeight() const { return Ascent - Descent; }
    // Baseline to baseline of consecutive lines.
    float GetLineHeight() const { return Ascent - Descent + LineGap; }
    bool HasGlyph(uint32 CodePoint) const { return CodePoint < FirstUnbaked && GlyphIndex[CodePoint] >= 0; }
    // The glyph drawn for CodePoint: its own, else '?'; null only for a font that was never baked.
    const FFontGlyph* FindGlyph(uint32 CodePoint) const;
    UTexture2D* GetAtlas() const { return Atlas; }
    FString AssetPath;

    // Width of the widest line and height of all lines ('\n' breaks a line), at scale 1.
    void MeasureText(std::string_view Text, float& OutWidth, float& OutHeight) const;

    // Calls Emit(Glyph, PenX, BaselineY) for every visible glyph, the first line's top at 0, lines aligned by
    // LineAlign (0 left, 0.5 centred, 1 right) within the widest line.
    template <typename FEmit>
    void LayoutText(std::string_view Text, float LineAlign, FEmit&& Emit) const;

private:
    float LineWidth(const char* Cursor, const char* End) const;

    static constexpr uint32 FirstUnbaked = 0x180;
    int16 GlyphIndex[FirstUnbaked];
    TArray<FFontGlyph> Glyphs;
    UTexture2D* Atlas = nullptr;
    float Size = 0, Ascent = 0, Descent = 0, LineGap = 0;
};

TALMO_REFLECT_EMPTY(UFont)

template <typename FEmit>
void UFont::LayoutText(std::string_view Text, float LineAlign, FEmit&& Emit) const
{
    const char* Cursor = Text.data();
    const char* End = Cursor + Text.size();
    float Widest = 0, Unused = 0;
    if (LineAlign != 0.f) MeasureText(Text, Widest, Unused);
    float Baseline = Ascent;
    while (Cursor <= End)
    {
        const char* LineEnd = Cursor;
        while (LineEnd < End && *LineEnd != '\n') ++LineEnd;
        float PenX = LineAlign != 0.f ? (Widest - LineWidth(Cursor, LineEnd)) * LineAlign : 0.f;
        while (Cursor < LineEnd)
        {
            const uint32 C = DecodeNextUTF8(Cursor, LineEnd);
            if (C == '\r') continue;
            const FFontGlyph* G = FindGlyph(C);
            if (!G) continue;
            if (G->X1 > G->X0) Emit(*G, PenX, Baseline);
            PenX += G->Advance;
        }
        Cursor = LineEnd + 1;
        Baseline += GetLineHeight();
    }
}

// Reads a TrueType file as a font baked at 24 pixels ("/Game/Fonts/X" from Content/Fonts/X.ttf).
UObject* LoadFontFile(const FString& AssetPath, const FString& FilePath, FString& OutError);

// The engine's fonts, baked on first use from DejaVu Sans: small 12, medium 16 and large 24 pixels (ascent to
// descent). When the face cannot be read the font is empty (it measures and draws nothing) and the reason is
// written once to standard error.
namespace UEngineFonts
{
UFont* GetSmallFont();
UFont* GetMediumFont();
UFont* GetLargeFont();
// The face the engine's fonts are baked from.
const char* GetDefaultFontFile();
}  // namespace UEngineFonts

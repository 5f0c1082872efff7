// Fonts: UTF-8 decoding, baking TrueType faces into atlases (stb_truetype), measurement, the engine's fonts.
#include "Engine/Render/Font.h"

#include "Engine/Content/Asset.h"
#include "Engine/Platform/FileHelper.h"
#include "Engine/Render/Texture.h"

#include <stb_truetype.h>

#include <cstdio>
#include <vector>

// Turns a TrueType file into an atlas and a glyph table, then measures text from that table alone.
// Bake has to succeed first: it packs two ranges of code points, stores the metrics and fills
// GlyphIndex, which maps a code point to its place in Glyphs or to -1. Measuring splits text into
// lines, decodes the characters and adds up the advances FindGlyph supplies. Fonts are made by the
// loader registered for .ttf files or by the engine font getters.
IMPLEMENT_CLASS(UFont)

uint32 DecodeNextUTF8(const char*& Cursor, const char* End)
{
    constexpr uint32 Replacement = 0xFFFD;
    const auto* P = reinterpret_cast<const unsigned char*>(Cursor);
    const auto* E = reinterpret_cast<const unsigned char*>(End);
    // At the end the cursor does not move, so a caller's loop must test for the end itself.
    if (P >= E) return 0;
    const unsigned char Lead = *P;
    if (Lead < 0x80)
    {
        ++Cursor;
        return Lead;
    }
    int32 Extra = 0;
    uint32 C = 0, Min = 0;
    // The lead byte's high bits tell how many continuation bytes follow. Min is the smallest value
    // that needs this length and serves to catch overlong forms below.
    if ((Lead & 0xE0) == 0xC0) { Extra = 1; C = Lead & 0x1F; Min = 0x80; }
    else if ((Lead & 0xF0) == 0xE0) { Extra = 2; C = Lead & 0x0F; Min = 0x800; }
    else if ((Lead & 0xF8) == 0xF0) { Extra = 3; C = Lead & 0x07; Min = 0x10000; }
    else
    {
        ++Cursor;
        return Replacement;
    }
    // The sequence takes Extra + 1 bytes, so this many or fewer left means it is cut off.
    if (E - P <= Extra)
    {
        ++Cursor;
        return Replacement;
    }
    for (int32 i = 1; i <= Extra; ++i)
    {
        // Skipping just the lead byte keeps a valid character after it: C3 41 gives U+FFFD and
        // then 'A'.
        if ((P[i] & 0xC0) != 0x80)
        {
            ++Cursor;
            return Replacement;
        }
        // Each continuation byte adds six bits: C3 8A starts with 3 and becomes 3 * 64 + 10 =
        // 0xCA, the letter Ê.
        C = (C << 6) | (P[i] & 0x3F);
    }
    // C0 80 would decode to 0, which is below its Min of 0x80, and is rejected here.
    if (C < Min || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF))
    {
        ++Cursor;
        return Replacement;
    }
    Cursor += Extra + 1;
    return C;
}

UFont::UFont()
{
    // HasGlyph takes a negative index as missing, so a font that was not baked finds no glyph.
    for (int16& I : GlyphIndex) I = -1;
}

// Members are written only after packing has succeeded, so a failed call leaves the previous
// metrics, atlas and glyphs in place.
bool UFont::Bake(const FString& FontFile, float InSize, FString& OutError)
{
    TArray<uint8> Data;
    if (!FFileHelper::LoadFileToArray(Data, FontFile) || Data.empty())
    {
        OutError = FontFile + ": cannot be read";
        return false;
    }
    stbtt_fontinfo Info;
    const int Offset = stbtt_GetFontOffsetForIndex(Data.data(), 0);
    if (Offset < 0 || !stbtt_InitFont(&Info, Data.data(), Offset))
    {
        OutError = FontFile + ": not a TrueType font";
        return false;
    }
    // The negated comparison also turns away NaN, which a plain InSize <= 0 would let through.
    if (!(InSize > 0.f) || InSize > 256.f)
    {
        OutError = FString::Printf("%s: font size %g is outside 1..256 pixels", *FontFile, InSize);
        return false;
    }

    // Baked at twice the size so text drawn at scales around 2 (most of the HUD) stays sharp.
    constexpr float Raster = 2.f;
    // Pairs of first code point and count, 95 and 224 glyphs. The control codes 0x7F to 0x9F
    // between them are left out.
    static const std::pair<int, int> Ranges[] = {{0x20, 0x7E - 0x20 + 1}, {0xA0, 0x17F - 0xA0 + 1}};
    std::vector<stbtt_packedchar> Packed;
    std::vector<unsigned char> Pixels;
    int32 W = 256, H = 256;
    bool bPacked = false;
    while (!bPacked && W <= 4096)
    {
        // Both buffers start afresh on each attempt, since a failed one may have left glyphs
        // behind.
        Pixels.assign(static_cast<size_t>(W) * H, 0);
        Packed.assign(static_cast<size_t>(Ranges[0].second + Ranges[1].second), stbtt_packedchar{});
        stbtt_pack_context Pack;
        // A stride of 0 means tightly packed rows, and the padding of 1 keeps neighbouring glyphs
        // a pixel apart.
        if (!stbtt_PackBegin(&Pack, Pixels.data(), W, H, 0, 1, nullptr)) break;
        stbtt_pack_range PackRanges[2];
        int32 First = 0;
        for (int32 r = 0; r < 2; ++r)
        {
            PackRanges[r] = stbtt_pack_range{};
            PackRanges[r].font_size = InSize * Raster;
            PackRanges[r].first_unicode_codepoint_in_range = Ranges[r].first;
            PackRanges[r].num_chars = Ranges[r].second;
            // Both ranges share one array; the second begins at index 95.
            PackRanges[r].chardata_for_range = Packed.data() + First;
            First += Ranges[r].second;
        }
        bPacked = stbtt_PackFontRanges(&Pack, Data.data(), Offset, PackRanges, 2) != 0;
        stbtt_PackEnd(&Pack);
        // Width and height double in turn: 256x256, 512x256, 512x512, up to 4096x4096. The next
        // doubling makes W 8192 and ends the loop.
        if (!bPacked) (W == H ? W : H) *= 2;
    }
    if (!bPacked)
    {
        OutError = FString::Printf("%s: glyphs at %g pixels do not fit a 4096 atlas", *FontFile, InSize);
        return false;
    }

    // Metrics are scaled for InSize and not for the doubled raster size, as layout works at scale
    // 1. Descent comes out negative for a usual face, which is why line height subtracts it.
    const float Scale = stbtt_ScaleForPixelHeight(&Info, InSize);
    int A = 0, D = 0, G = 0;
    stbtt_GetFontVMetrics(&Info, &A, &D, &G);
    Size = InSize;
    Ascent = A * Scale;
    Descent = D * Scale;
    LineGap = G * Scale;

    Atlas = UTexture2D::CreateTransient(W, H, true);
    Atlas->Pixels.assign(Pixels.begin(), Pixels.end());
    Atlas->AssetPath = FontFile;
    Glyphs.Reset();
    for (int16& I : GlyphIndex) I = -1;
    int32 First = 0;
    for (const auto& [Start, Count] : Ranges)
    {
        for (int32 i = 0; i < Count; ++i)
        {
            const uint32 Code = static_cast<uint32>(Start + i);
            // Code points the face lacks stay unbaked, so the fallback draws instead of an empty box.
            if (Code != ' ' && stbtt_FindGlyphIndex(&Info, static_cast<int>(Code)) == 0) continue;
            const stbtt_packedchar& P = Packed[static_cast<size_t>(First + i)];
            FFontGlyph Glyph;
            // Offsets and advance were measured at raster size, so an advance of 18 atlas pixels
            // is stored as 9. The UVs are fractions of the atlas and need no such division.
            Glyph.X0 = P.xoff / Raster;
            Glyph.Y0 = P.yoff / Raster;
            Glyph.X1 = P.xoff2 / Raster;
            Glyph.Y1 = P.yoff2 / Raster;
            Glyph.U0 = static_cast<float>(P.x0) / W;
            Glyph.V0 = static_cast<float>(P.y0) / H;
            Glyph.U1 = static_cast<float>(P.x1) / W;
            Glyph.V1 = static_cast<float>(P.y1) / H;
            Glyph.Advance = P.xadvance / Raster;
            // At most 319 glyphs are added, so the index fits an int16.
            GlyphIndex[Code] = static_cast<int16>(Glyphs.Add(Glyph));
        }
        First += Count;
    }
    return true;
}

const FFontGlyph* UFont::FindGlyph(uint32 CodePoint) const
{
    if (HasGlyph(CodePoint)) return &Glyphs[GlyphIndex[CodePoint]];
    // U+FFFD lies beyond the table, so malformed text also ends up as '?'.
    return HasGlyph('?') ? &Glyphs[GlyphIndex['?']] : nullptr;
}

float UFont::LineWidth(const char* Cursor, const char* End) const
{
    float W = 0;
    while (Cursor < End)
        if (const FFontGlyph* G = FindGlyph(DecodeNextUTF8(Cursor, End))) W += G->Advance;
    return W;
}

void UFont::MeasureText(std::string_view Text, float& OutWidth, float& OutHeight) const
{
    OutWidth = 0;
    OutHeight = 0;
    if (Text.empty() || Glyphs.IsEmpty()) return;
    const char* Cursor = Text.data();
    const char* End = Cursor + Text.size();
    int32 Lines = 0;
    // The test includes End so that a final newline counts as one more, empty line: "A\n" has two.
    // After the last line Cursor is End + 1 and the loop stops.
    while (Cursor <= End)
    {
        const char* LineEnd = Cursor;
        while (LineEnd < End && *LineEnd != '\n') ++LineEnd;
        OutWidth = FMath::Max(OutWidth, LineWidth(Cursor, LineEnd));
        ++Lines;
        Cursor = LineEnd + 1;
    }
    // The line gap counts only between lines. With ascent 12, descent -3 and gap 1, three lines
    // take 15 + 2 * 16 = 47.
    OutHeight = GetMaxCharHeight() + (Lines - 1) * GetLineHeight();
}

UObject* LoadFontFile(const FString& AssetPath, const FString& FilePath, FString& OutError)
{
    UFont* Font = NewObject<UFont>();
    if (!Font->Bake(FilePath, 24.f, OutError))
    {
        Font->MarkAsGarbage();
        return nullptr;
    }
    Font->AssetPath = AssetPath;
    return Font;
}

// The comma expression registers the loader during static initialisation; the variable exists only
// to make that happen.
static const bool GFontLoaderRegistered = (RegisterAssetLoader(UFont::StaticClass(), ".ttf", &LoadFontFile), true);

namespace UEngineFonts
{
namespace
{
// A failed bake still returns a font object, so the getters do not give null. The flag is shared
// by all sizes, which keeps the message to one.
UFont* MakeEngineFont(float Size)
{
    UFont* Font = NewObject<UFont>();
    FString Error;
    if (!Font->Bake(GetDefaultFontFile(), Size, Error))
    {
        static bool bReported = false;
        if (!bReported) std::fprintf(stderr, "Engine fonts: %s; text will not be drawn\n", *Error);
        bReported = true;
    }
    Font->AssetPath = FString::Printf("/Engine/EngineFonts/DejaVuSans%d", static_cast<int32>(Size));
    return Font;
}
}  // namespace

const char* GetDefaultFontFile() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

// The local static bakes at the first call, and later calls return the same object. The other two
// getters work the same way.
UFont* GetSmallFont()
{
    static UFont* Font = MakeEngineFont(12.f);
    return Font;
}

UFont* GetMediumFont()
{
    static UFont* Font = MakeEngineFont(16.f);
    return Font;
}

UFont* GetLargeFont()
{
    static UFont* Font = MakeEngineFont(24.f);
    return Font;
}
}  // namespace UEngineFonts

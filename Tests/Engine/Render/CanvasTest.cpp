// HUD canvas: what DrawHUD records, text measurement in the engine's fonts, UTF-8 decoding, 3D text layout.
#include "Engine/Input/PlayerController.h"
#include "Engine/Render/Canvas.h"
#include "Engine/Render/Font.h"
#include "Engine/Render/HUD.h"
#include "Engine/Render/HUDDrawing.h"
#include "Engine/Render/TextRender.h"
#include "Engine/Render/Texture.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
// Draws one rectangle, one text and one line in a fixed order, so the tests can tell what to
// expect from an item's index. The line's ends come from the canvas size: at 1280 x 720 it runs
// from (635, 360) to (645, 360).
class ATestHUD : public AHUD
{
public:
    void DrawHUD() override
    {
        DrawRect(FLinearColor(0, 0, 0, 0.5f), 20, 18, 510, 78);
        DrawText("NUVRA KL", FLinearColor(1, 0.5f, 0, 1), 36, 29, nullptr, 2.f);
        DrawLine(Canvas->ClipX / 2 - 5, Canvas->ClipY / 2, Canvas->ClipX / 2 + 5, Canvas->ClipY / 2, FLinearColor::White);
    }
};
}  // namespace

TEST(Canvas, DrawHUDRecordsRectsTextsAndLinesInOrder)
{
    // The HUD stands alone, with no world and no player controller: recording needs nothing but a
    // canvas.
    ATestHUD HUD;
    UCanvas* Canvas = NewObject<UCanvas>();
    Canvas->Init(1280, 720);
    // PostRender has to put the canvas into the HUD's Canvas member before it calls DrawHUD, which
    // reads ClipX and ClipY from it.
    HUD.PostRender(Canvas);
    const FCanvasItemView Items = Canvas->GetItems();
    ASSERT_EQ(Items.Num(), 3);
    EXPECT_EQ(Items[0].Type, ECanvasItemType::Tile);
    EXPECT_EQ(Items[0].Size, FVector2D(510, 78));
    EXPECT_FLOAT_EQ(Items[0].Color.A, 0.5f);
    EXPECT_EQ(Items[1].Type, ECanvasItemType::Text);
    EXPECT_EQ(Items[1].Text, "NUVRA KL");
    EXPECT_EQ(Items[1].Position, FVector2D(36, 29));
    // DrawText was given a null font, which stands for the medium engine font.
    EXPECT_EQ(Items[1].Font, UEngineFonts::GetMediumFont());
    EXPECT_EQ(Items[2].Type, ECanvasItemType::Line);
    EXPECT_EQ(Items[2].Position, FVector2D(635, 360));
    EXPECT_FLOAT_EQ(Items[2].Thickness, 1.f);  // width 0 is one pixel
    // The search matches part of a text, and the result points at the recorded item itself, not at
    // a copy.
    EXPECT_EQ(Canvas->FindText("KL"), &Items[1]);

    // A new frame starts empty; a hidden HUD draws nothing.
    Canvas->Init(800, 600);
    EXPECT_TRUE(Canvas->GetItems().IsEmpty());
    // ShowHUD works as a toggle: called once on a visible HUD, it hides it.
    HUD.ShowHUD();
    HUD.PostRender(Canvas);
    EXPECT_TRUE(Canvas->GetItems().IsEmpty());
}

TEST(Canvas, RecordsThePlayerControllersHUDWithoutAGraphicsContext)
{
    UWorld* World = UWorld::CreateWorld();
    World->BeginPlay();
    auto* PC = World->SpawnActor<APlayerController>(FVector());
    World->SetFirstPlayerController(PC);
    FActorSpawnParameters Params;
    // The two are linked both ways: the controller owns the HUD from its spawn, and SetHUD below
    // makes the HUD known to the controller.
    Params.Owner = PC;
    auto* HUD = Cast<AHUD>(World->SpawnActor(AHUD::StaticClass(), FTransform(), Params));
    ASSERT_TRUE(HUD);
    PC->SetHUD(HUD);
    EXPECT_EQ(HUD->GetOwningPlayerController(), PC);
    EXPECT_EQ(FindPlayerHUD(World), HUD);
    // Returns the canvas it recorded into, sized as asked, and leaves it set on the HUD. No
    // renderer is started for this.
    UCanvas* Canvas = RecordHUDForFrame(World, 640, 480);
    ASSERT_TRUE(Canvas);
    EXPECT_EQ(HUD->Canvas, Canvas);
    EXPECT_FLOAT_EQ(Canvas->ClipX, 640.f);
    EXPECT_FLOAT_EQ(Canvas->ClipY, 480.f);
    UWorld::DestroyWorld(World);
}

TEST(Font, TextSizeScalesAndStacksLines)
{
    const UFont* Medium = UEngineFonts::GetMediumFont();
    // Without an atlas there are no glyph widths to measure, so the test stops here and names the
    // font file it wanted.
    ASSERT_TRUE(Medium->GetAtlas()) << "DejaVu Sans is missing: " << UEngineFonts::GetDefaultFontFile();
    ATestHUD HUD;
    float W1 = 0, H1 = 0, W2 = 0, H2 = 0, WL = 0, HL = 0;
    HUD.GetTextSize("P: REINICIAR", W1, H1);
    HUD.GetTextSize("P: REINICIAR", W2, H2, nullptr, 1.7f);
    EXPECT_GT(W1, 50.f);
    EXPECT_NEAR(H1, 16.f, 1.f);  // the medium font's line is 16 px
    // The scale multiplies width and height alike; a null font again means the medium one.
    EXPECT_NEAR(W2, W1 * 1.7f, 1e-3);
    EXPECT_NEAR(H2, H1 * 1.7f, 1e-3);
    HUD.GetTextSize("P: REINICIAR", WL, HL, UEngineFonts::GetLargeFont());
    EXPECT_GT(WL, W1);

    float WW = 0, HH = 0, WS = 0, HS = 0;
    // The second line is narrower than the first, so it must add one line height and leave the
    // width alone.
    HUD.GetTextSize("WWWW\ni", WW, HH);
    HUD.GetTextSize("WWWW", WS, HS);
    EXPECT_FLOAT_EQ(WW, WS);  // the widest line
    EXPECT_FLOAT_EQ(HH, HS + Medium->GetLineHeight());
    // Empty text measures 0 by 0, not one line height.
    HUD.GetTextSize("", WW, HH);
    EXPECT_EQ(WW, 0.f);
    EXPECT_EQ(HH, 0.f);
}

TEST(Font, PortugueseTextResolvesToBakedGlyphs)
{
    const UFont* Large = UEngineFonts::GetLargeFont();
    ASSERT_TRUE(Large->GetAtlas());
    const std::string Text = "VOCÊ MORREU ção ÃÕ Ğ ő";
    const char* Cursor = Text.data();
    const char* End = Cursor + Text.size();
    int32 Count = 0;
    // DecodeNextUTF8 moves Cursor itself. The loop ends because each call advances by at least one
    // byte, even on malformed input.
    while (Cursor < End)
    {
        const uint32 C = DecodeNextUTF8(Cursor, End);
        EXPECT_TRUE(Large->HasGlyph(C)) << "U+" << std::hex << C;
        ++Count;
    }
    // Characters are counted, not bytes: seven of the 22 are accented and take two bytes each, so
    // the string is 29 bytes long.
    EXPECT_EQ(Count, 22);
    // Accented capitals are wider than nothing and sit in the atlas.
    const FFontGlyph* E = Large->FindGlyph(0xCA);
    ASSERT_TRUE(E);
    EXPECT_GT(E->X1, E->X0);
    // U0 and U1 are positions in the atlas as fractions of its width, hence the upper bound of 1.
    EXPECT_GT(E->U1, E->U0);
    EXPECT_LE(E->U1, 1.f);
    // Not baked: falls back to '?'.
    EXPECT_FALSE(Large->HasGlyph(0x4E2D));
    // The same glyph pointer comes back for both, so FindGlyph alone cannot tell a missing
    // character from a real '?'; HasGlyph can.
    EXPECT_EQ(Large->FindGlyph(0x4E2D), Large->FindGlyph('?'));
}

// A bad sequence gives U+FFFD and uses up a single byte, so decoding picks up again at the very
// next one. After C3 41 the 'A' is still there to be read. ED A0 80 would yield three
// replacements, since A0 and 80 are then stray continuations.
TEST(Font, MalformedUTF8AdvancesOneByteAsReplacement)
{
    struct FCase
    {
        std::string Bytes;
        uint32 First;
        int32 Consumed;
    };
    const FCase Cases[] = {
        {"A", 'A', 1},
        {"\xC3\x8A", 0xCA, 2},             // Ê
        {"\xE2\x82\xAC", 0x20AC, 3},       // €
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xC3", 0xFFFD, 1},               // cut short
        {"\xC0\xAF", 0xFFFD, 1},           // overlong
        {"\xED\xA0\x80", 0xFFFD, 1},       // surrogate
        {"\x80", 0xFFFD, 1},               // stray continuation
        {"\xC3\x41", 0xFFFD, 1},           // continuation missing
    };
    for (const FCase& C : Cases)
    {
        const char* Cursor = C.Bytes.data();
        EXPECT_EQ(DecodeNextUTF8(Cursor, C.Bytes.data() + C.Bytes.size()), C.First) << C.Bytes;
        // How far the cursor moved matters as much as the value: skipping too much would swallow
        // valid text after a bad byte.
        EXPECT_EQ(Cursor - C.Bytes.data(), C.Consumed) << C.Bytes;
    }
}

TEST(Font, BakeRefusesUnreadableFilesWithTheirPath)
{
    const std::string Empty = (std::filesystem::temp_directory_path() / "talmo_empty.ttf").string();
    const std::string Text = (std::filesystem::temp_directory_path() / "talmo_text.ttf").string();
    // Constructing the stream creates the zero-byte file. Both streams are temporaries, closed at
    // the end of their statement, so the files are complete before Bake reads them.
    std::ofstream(Empty, std::ios::binary).flush();
    std::ofstream(Text, std::ios::binary) << "not a font, but long enough to be looked at as one";
    const struct
    {
        std::string Path;
        const char* Reason;
    } Cases[] = {{"/nonexistent/Missing.ttf", ": cannot be read"}, {Empty, ": cannot be read"}, {Text, ": not a TrueType font"}};
    for (const auto& Case : Cases)
    {
        UFont* Font = NewObject<UFont>();
        FString Error;
        EXPECT_FALSE(Font->Bake(FString(Case.Path), 16.f, Error)) << Case.Path;
        // The message is exactly the path followed by the reason. An empty file counts as
        // unreadable, not as a bad font.
        EXPECT_EQ(Error, FString(Case.Path + Case.Reason));
        EXPECT_EQ(Font->GetAtlas(), nullptr) << Case.Path;
    }
    std::filesystem::remove(Empty);
    std::filesystem::remove(Text);

    // The same call on a real font file succeeds, which shows that the refusals above came from
    // the files.
    UFont* Font = NewObject<UFont>();
    FString Error;
    ASSERT_TRUE(Font->Bake(UEngineFonts::GetDefaultFontFile(), 16.f, Error)) << *Error;
    EXPECT_TRUE(Font->GetAtlas());
    EXPECT_NEAR(Font->GetLineHeight(), 16.f, 1.f);
}

TEST(TextRender, GlyphQuadsFollowWorldSizeAndAlignment)
{
    auto* Label = NewObject<UTextRenderComponent>();
    Label->SetText("SUBIR");
    Label->SetWorldSize(3.4f);
    Label->SetHorizontalAlignment(EHTA_Center);
    Label->SetVerticalAlignment(EVRTA_TextCenter);
    const TArray<FTextGlyphQuad>& Quads = Label->GetGlyphQuads();
    // One quad for each letter. The line break added further down gets none: 5 letters of SUBIR
    // and 6 of DESCER make 11.
    ASSERT_EQ(Quads.Num(), 5);
    EXPECT_TRUE(Label->GetFontAtlas());
    const FVector2D Size = Label->GetTextSize();
    EXPECT_NEAR(Size.Y, 3.4, 1e-4);
    // Centred on the origin: the text spans -W/2..W/2 along Y, and lies within -H/2..H/2 along Z.
    const FBox B = Label->GetLocalBounds();
    // The tolerance is there because the glyph quads need not reach the exact ends of the measured
    // width.
    EXPECT_NEAR(B.Min.Y, -Size.X / 2, 0.2);
    EXPECT_NEAR(B.Max.Y, Size.X / 2, 0.2);
    EXPECT_GE(B.Min.Z, -Size.Y / 2 - 1e-4);
    EXPECT_LE(B.Max.Z, Size.Y / 2 + 1e-4);

    // A direct write to the settings rebuilds the layout; a second line stacks downward.
    const uint32 Rev = Label->GetTextRevision();
    // No setter is called here, so the getters have to notice the changed field themselves. The
    // revision number changes with the layout, which lets a holder of old quads see that they are
    // out of date.
    Label->Text = "SUBIR\nDESCER";
    EXPECT_EQ(Label->GetGlyphQuads().Num(), 11);
    EXPECT_NE(Label->GetTextRevision(), Rev);
    // Two lines at world size 3.4 have to measure more than 6.46 in height.
    EXPECT_GT(Label->GetTextSize().Y, 3.4 * 1.9);
}

TEST(Texture, PngLoadsWithItsSizeAndBrokenFilesAreNamed)
{
    FString Error;
    EXPECT_EQ(LoadTextureFile("/Game/Test/T_Missing", "/nonexistent/T_Missing.png", Error), nullptr);
    EXPECT_TRUE(Error.Contains("/nonexistent/T_Missing.png")) << Error;
    // A texture with a zero side is refused with null instead of being made empty.
    EXPECT_EQ(UTexture2D::CreateTransient(0, 4), nullptr);
    UTexture2D* T = UTexture2D::CreateTransient(3, 2);
    ASSERT_TRUE(T);
    // Four bytes a pixel: 3 x 2 x 4 = 24.
    EXPECT_EQ(T->Pixels.Num(), 3 * 2 * 4);

    // Two pixels: opaque red, half-transparent blue.
    static const unsigned char Png[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x06\x00\x00\x00\xf4\x22\x7f\x8a\x00\x00\x00\x0e\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x42\x0d\x00\x0f\x7a\x03\x7e\x77\xe9\x7f\x97\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    const std::string Path = (std::filesystem::temp_directory_path() / "talmo_two_pixels.png").string();
    // The size comes from sizeof because the data holds zero bytes, at which a string length would
    // stop. The 1 taken off is the literal's own terminating zero.
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Png), sizeof(Png) - 1);
    auto* Loaded = Cast<UTexture2D>(LoadTextureFile("/Game/Test/T_Two", FString(Path), Error));
    ASSERT_TRUE(Loaded) << Error;
    EXPECT_EQ(Loaded->GetSizeX(), 2);
    EXPECT_EQ(Loaded->GetSizeY(), 1);
    // The order is red, green, blue, alpha. The blue pixel keeps its full 255 beside alpha 128, so
    // colours are not multiplied by alpha on loading.
    EXPECT_EQ(Loaded->Pixels, (TArray<uint8>{255, 0, 0, 255, 0, 0, 255, 128}));

    // A file that is no image is refused with its path.
    std::ofstream(Path, std::ios::binary) << "not a png";
    // The stream above truncated the same file, so nothing of the valid PNG is left for the loader
    // to find.
    EXPECT_EQ(LoadTextureFile("/Game/Test/T_Bad", FString(Path), Error), nullptr);
    EXPECT_TRUE(Error.Contains(Path)) << Error;
}

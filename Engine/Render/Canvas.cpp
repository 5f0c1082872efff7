// UCanvas: recording of the frame's HUD items and text measurement.
#include "Engine/Render/Canvas.h"

#include "Engine/Render/Font.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/Render/Texture.h"

// Drawing calls here append records to a list and touch no graphics API; readers walk that list
// afterwards. Init starts a frame, and every item then comes from NewItem, which hands out a reset
// slot for the caller to fill with the fields its type uses. DrawText and DrawTile take their
// colour from DrawColor, while the other calls are given one. Items stay in the order of the
// calls.
IMPLEMENT_CLASS(UCanvas)

namespace
{
// Measuring and recording both resolve a null font through this, so a recorded size belongs to the
// font stored with it.
const UFont* OrMedium(const UFont* Font) { return Font ? Font : UEngineFonts::GetMediumFont(); }
}  // namespace

// A render target keeps its size in SizeX and SizeY, so it is tested before the general texture
// case.
FVector2D GetTextureSurfaceSize(const UTexture* Texture)
{
    if (const auto* RT = Cast<UTextureRenderTarget2D>(Texture)) return FVector2D(RT->SizeX, RT->SizeY);
    return Texture ? FVector2D(Texture->GetSurfaceWidth(), Texture->GetSurfaceHeight()) : FVector2D(0, 0);
}

void UCanvas::Init(int32 InSizeX, int32 InSizeY)
{
    SizeX = FMath::Max(InSizeX, 0);
    SizeY = FMath::Max(InSizeY, 0);
    ClipX = static_cast<float>(SizeX);
    ClipY = static_cast<float>(SizeY);
    DrawColor = FColor::White;
    // Only the count goes back. Old slots are handed out again by NewItem, so an item pointer kept
    // from an earlier frame may come to show other content.
    NumItems = 0;
}

void UCanvas::SetLinearDrawColor(const FLinearColor& C)
{
    // Clamping first keeps the cast within 0..255: 0.2 gives 51 and 1.7 gives 255. No gamma curve
    // is applied.
    const auto To8 = [](float V) { return static_cast<uint8>(FMath::RoundToInt(FMath::Clamp(V, 0.f, 1.f) * 255.f)); };
    DrawColor = FColor(To8(C.R), To8(C.G), To8(C.B), To8(C.A));
}

// The reference holds only until the next call, because growing Items may move its elements. Each
// field is reset since the slot may carry values from an earlier frame.
FCanvasItem& UCanvas::NewItem(ECanvasItemType Type)
{
    if (NumItems == Items.Num()) Items.Emplace_GetRef();
    FCanvasItem& I = Items[NumItems++];
    I.Type = Type;
    I.Position = I.Size = I.End = FVector2D();
    I.Thickness = 1.f;
    I.Color = FLinearColor::White;
    I.BlendMode = BLEND_Translucent;
    I.Text.Empty();
    I.Font = nullptr;
    I.Scale = FVector2D(1, 1);
    I.Texture = nullptr;
    I.UV0 = FVector2D(0, 0);
    I.UV1 = FVector2D(1, 1);
    return I;
}

float UCanvas::DrawText(const UFont* Font, const FString& Text, float X, float Y, float XScale, float YScale)
{
    // DrawColor is read at this moment, so changing it later does not affect text already
    // recorded.
    K2_DrawText(Font, Text, FVector2D(X, Y), FVector2D(XScale, YScale), DrawColor.ReinterpretAsLinear());
    return NumItems > 0 && Items[NumItems - 1].Type == ECanvasItemType::Text ? static_cast<float>(Items[NumItems - 1].Size.Y) : 0.f;
}

void UCanvas::K2_DrawText(const UFont* Font, const FString& Text, FVector2D ScreenPosition, FVector2D Scale, FLinearColor Color,
                          bool bCentreX, bool bCentreY)
{
    if (Text.IsEmpty()) return;
    Font = OrMedium(Font);
    float W = 0, H = 0;
    TextSize(Font, Text, W, H, static_cast<float>(Scale.X), static_cast<float>(Scale.Y));
    // W and H already include Scale, so half of them is the right shift: a text 100 wide centred
    // on X 400 starts at 350.
    if (bCentreX) ScreenPosition.X -= W * 0.5;
    if (bCentreY) ScreenPosition.Y -= H * 0.5;
    FCanvasItem& I = NewItem(ECanvasItemType::Text);
    I.Position = ScreenPosition;
    I.Size = FVector2D(W, H);
    I.Color = Color;
    I.Text.Std().assign(Text.Std());
    I.Font = Font;
    I.Scale = Scale;
}

void UCanvas::K2_DrawLine(FVector2D A, FVector2D B, float Thickness, FLinearColor Color)
{
    FCanvasItem& I = NewItem(ECanvasItemType::Line);
    I.Position = A;
    I.End = B;
    // Width 0 is the thinnest line the screen shows.
    I.Thickness = FMath::Max(Thickness, 1.f);
    I.Color = Color;
}

void UCanvas::K2_DrawBox(FVector2D P, FVector2D S, float Thickness, FLinearColor Color)
{
    // The outline becomes four separate line items, clockwise from the top-left. P (10, 20) with S
    // (100, 50) has its bottom-right corner at (110, 70).
    const FVector2D TR(P.X + S.X, P.Y), BR(P.X + S.X, P.Y + S.Y), BL(P.X, P.Y + S.Y);
    K2_DrawLine(P, TR, Thickness, Color);
    K2_DrawLine(TR, BR, Thickness, Color);
    K2_DrawLine(BR, BL, Thickness, Color);
    K2_DrawLine(BL, P, Thickness, Color);
}

void UCanvas::K2_DrawTexture(UTexture* Texture, FVector2D ScreenPosition, FVector2D ScreenSize, FVector2D CoordinatePosition,
                             FVector2D CoordinateSize, FLinearColor Color, EBlendMode BlendMode)
{
    // The texture pointer alone decides the type, so renderers and tests can tell a plain fill
    // from an image.
    FCanvasItem& I = NewItem(Texture ? ECanvasItemType::Texture : ECanvasItemType::Tile);
    I.Position = ScreenPosition;
    I.Size = ScreenSize;
    I.Texture = Texture;
    I.UV0 = CoordinatePosition;
    I.UV1 = CoordinatePosition + CoordinateSize;
    I.Color = Color;
    I.BlendMode = BlendMode;
}

void UCanvas::DrawTile(UTexture* Texture, float X, float Y, float XL, float YL, float U, float V, float UL, float VL, EBlendMode BlendMode)
{
    const FVector2D Surface = GetTextureSurfaceSize(Texture);
    const float TW = static_cast<float>(Surface.X), TH = static_cast<float>(Surface.Y);
    // Texel coordinates become 0..1; a texture without a known size takes them as 0..1 already.
    const FVector2D UV0(TW > 0 ? U / TW : U, TH > 0 ? V / TH : V);
    // Each axis is checked by itself, so a zero size is never a divisor. On a texture 256 wide, U
    // 64 and UL 128 become 0.25 and 0.5, which puts the right edge at 0.75.
    const FVector2D UVSize(TW > 0 ? UL / TW : UL, TH > 0 ? VL / TH : VL);
    K2_DrawTexture(Texture, FVector2D(X, Y), FVector2D(XL, YL), UV0, UVSize, DrawColor.ReinterpretAsLinear(), BlendMode);
}

void UCanvas::DrawItem(const FCanvasTileItem& Item)
{
    // A tile item holds two UV corners, while K2_DrawTexture expects an origin and an extent and
    // adds them up again.
    K2_DrawTexture(Item.Texture, Item.Position, Item.Size, Item.UV0, Item.UV1 - Item.UV0, Item.Color, Item.BlendMode);
}

void UCanvas::TextSize(const UFont* Font, const FString& Text, float& XL, float& YL, float ScaleX, float ScaleY) const
{
    OrMedium(Font)->MeasureText(Text.Std(), XL, YL);
    XL *= ScaleX;
    YL *= ScaleY;
}

FVector2D UCanvas::K2_StrLen(const UFont* Font, const FString& Text) const
{
    float W = 0, H = 0;
    TextSize(Font, Text, W, H);
    return FVector2D(W, H);
}

const FCanvasItem* UCanvas::FindText(std::string_view Sub) const
{
    // GetItems stops at NumItems, so leftover texts from earlier frames are not found. An empty
    // Sub matches the first text item.
    for (const FCanvasItem& I : GetItems())
        if (I.Type == ECanvasItemType::Text && I.Text.Std().find(Sub) != std::string::npos) return &I;
    return nullptr;
}

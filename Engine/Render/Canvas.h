// UCanvas: the HUD's drawing surface for one frame. Calls record items (filled tiles, lines, texts, textures) in
// canvas pixels from the top-left corner; the renderer draws the list after the 3D view, and tests read it
// without any graphics context.
#pragma once

#include "Engine/Object/Class.h"

#include <string_view>

class UFont;
class UTexture;

enum EBlendMode : uint8 { BLEND_Opaque, BLEND_Masked, BLEND_Translucent, BLEND_Additive, BLEND_Modulate, BLEND_AlphaComposite };

enum class ECanvasItemType : uint8 { Tile, Line, Text, Texture };

// One recorded drawing. Positions are canvas pixels; colours linear RGBA.
struct FCanvasItem
{
    ECanvasItemType Type = ECanvasItemType::Tile;
    FVector2D Position;        // top-left corner (tile, texture, text) or start point (line)
    FVector2D Size;            // tile and texture: width and height; text: measured size at Scale
    FVector2D End;             // line: end point
    float Thickness = 1.f;     // line width, pixels
    FLinearColor Color = FLinearColor::White;
    EBlendMode BlendMode = BLEND_Translucent;
    // Text
    FString Text;
    const UFont* Font = nullptr;
    FVector2D Scale{1, 1};
    // Texture
    UTexture* Texture = nullptr;
    FVector2D UV0{0, 0}, UV1{1, 1};  // texture coordinates 0..1 of the top-left and bottom-right corners
};

// The items drawn this frame, in drawing order.
class FCanvasItemView
{
public:
    FCanvasItemView(const FCanvasItem* InData, int32 InNum) : Data(InData), Count(InNum) {}
    int32 Num() const { return Count; }
    bool IsEmpty() const { return Count == 0; }
    const FCanvasItem& operator[](int32 I) const { return Data[I]; }
    const FCanvasItem* begin() const { return Data; }
    const FCanvasItem* end() const { return Data + Count; }

private:
    const FCanvasItem* Data;
    int32 Count;
};

// A filled or textured rectangle, drawn with UCanvas::DrawItem.
struct FCanvasTileItem
{
    FVector2D Position;
    FVector2D Size;
    UTexture* Texture = nullptr;     // null: a filled rectangle
    FVector2D UV0{0, 0}, UV1{1, 1};
    FLinearColor Color = FLinearColor::White;
    EBlendMode BlendMode = BLEND_Translucent;

    FCanvasTileItem(const FVector2D& InPosition, const FVector2D& InSize, const FLinearColor& InColor)
        : Position(InPosition), Size(InSize), Color(InColor) {}
    FCanvasTileItem(const FVector2D& InPosition, UTexture* InTexture, const FVector2D& InSize, const FLinearColor& InColor)
        : Position(InPosition), Size(InSize), Texture(InTexture), Color(InColor) {}
    void SetColor(const FLinearColor& C) { Color = C; }
};

// Width and height in pixels of a texture or render target; zero for null.
FVector2D GetTextureSurfaceSize(const UTexture* Texture);

class UCanvas : public UObject
{
    TALMO_CLASS(UCanvas, UObject)

    // Visible area, pixels; ClipX and ClipY equal the size for a full-screen canvas.
    float ClipX = 0.f, ClipY = 0.f;
    int32 SizeX = 0, SizeY = 0;
    FColor DrawColor = FColor::White;

    // Starts a frame at the given size: the item list empties (keeping its storage).
    void Init(int32 InSizeX, int32 InSizeY);

    void SetDrawColor(uint8 R, uint8 G, uint8 B, uint8 A = 255) { DrawColor = FColor(R, G, B, A); }
    void SetDrawColor(const FColor& C) { DrawColor = C; }
    void SetLinearDrawColor(const FLinearColor& C);

    // Text at (X, Y), its top-left corner, in DrawColor; a null font draws in the medium font. Returns the height.
    float DrawText(const UFont* Font, const FString& Text, float X, float Y, float XScale = 1.f, float YScale = 1.f);
    // Text in Color; with bCentreX / bCentreY the position is the text's centre on that axis.
    void K2_DrawText(const UFont* Font, const FString& Text, FVector2D ScreenPosition, FVector2D Scale, FLinearColor Color,
                     bool bCentreX = false, bool bCentreY = false);
    void K2_DrawLine(FVector2D ScreenPositionA, FVector2D ScreenPositionB, float Thickness = 1.f, FLinearColor Color = FLinearColor::White);
    // The outline of a box, Thickness pixels wide.
    void K2_DrawBox(FVector2D ScreenPosition, FVector2D ScreenSize, float Thickness = 1.f, FLinearColor Color = FLinearColor::White);
    // A texture (or render target) on a rectangle; UV0 top-left, UV0 + UVSize bottom-right, 0..1.
    void K2_DrawTexture(UTexture* Texture, FVector2D ScreenPosition, FVector2D ScreenSize, FVector2D CoordinatePosition,
                        FVector2D CoordinateSize = FVector2D(1, 1), FLinearColor Color = FLinearColor::White,
                        EBlendMode BlendMode = BLEND_Translucent);
    // A rectangle of Texture (texel coordinates U, V, UL, VL) in DrawColor; a null texture fills the rectangle.
    void DrawTile(UTexture* Texture, float X, float Y, float XL, float YL, float U, float V, float UL, float VL,
                  EBlendMode BlendMode = BLEND_Translucent);
    void DrawItem(const FCanvasTileItem& Item);

    // Size of Text at scale 1 (StrLen) or at a scale (TextSize); a null font measures the medium font.
    void StrLen(const UFont* Font, const FString& Text, float& XL, float& YL) const { TextSize(Font, Text, XL, YL); }
    void TextSize(const UFont* Font, const FString& Text, float& XL, float& YL, float ScaleX = 1.f, float ScaleY = 1.f) const;
    FVector2D K2_StrLen(const UFont* Font, const FString& Text) const;

    // --- the recorded frame ---
    FCanvasItemView GetItems() const { return FCanvasItemView(Items.GetData(), NumItems); }
    // The first text item containing Sub (case-sensitive), or null.
    const FCanvasItem* FindText(std::string_view Sub) const;

private:
    FCanvasItem& NewItem(ECanvasItemType Type);

    // Items beyond NumItems are kept from earlier frames so their strings reuse their storage.
    TArray<FCanvasItem> Items;
    int32 NumItems = 0;
};

TALMO_REFLECT_EMPTY(UCanvas)

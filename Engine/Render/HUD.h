// AHUD: the owning player's 2D overlay. DrawHUD runs every rendered frame (and whenever a test asks) with Canvas
// set to the frame's canvas; the helpers below draw in canvas pixels from the top-left corner.
#pragma once

#include "Engine/Render/Canvas.h"
#include "Engine/World/Actor.h"

class APawn;
class APlayerController;
class UFont;
class UTexture;

class AHUD : public AActor
{
    TALMO_CLASS(AHUD, AActor)

    AHUD();

    // The canvas of the frame being drawn; null outside drawing.
    UCanvas* Canvas = nullptr;
    bool bShowHUD = true;

    // The player controller this HUD belongs to (its owner), and that controller's pawn.
    APlayerController* GetOwningPlayerController() const;
    APawn* GetOwningPawn() const;

    // Draws this frame's overlay; the engine's own HUD draws nothing.
    virtual void DrawHUD() {}
    // Toggles bShowHUD.
    virtual void ShowHUD() { bShowHUD = !bShowHUD; }
    // Records one frame on InCanvas at its current size: DrawHUD when shown. Canvas stays set to it afterwards,
    // so callers may read what was drawn.
    void PostRender(UCanvas* InCanvas);
    // The canvas this HUD draws on in the game's frames (made on first use).
    UCanvas* GetFrameCanvas();

    // --- drawing helpers; nothing is drawn without a canvas ---
    // Text with its top-left corner at (ScreenX, ScreenY); a null font is the medium font. With bScalePosition the
    // position is multiplied by Scale too.
    void DrawText(const FString& Text, FLinearColor TextColor, float ScreenX, float ScreenY, UFont* Font = nullptr,
                  float Scale = 1.f, bool bScalePosition = false);
    void DrawRect(FLinearColor RectColor, float ScreenX, float ScreenY, float ScreenW, float ScreenH);
    // A line LineThickness pixels wide; 0 draws the thinnest line.
    void DrawLine(float StartScreenX, float StartScreenY, float EndScreenX, float EndScreenY, FLinearColor LineColor,
                  float LineThickness = 0.f);
    // Texture coordinates (TextureU, TextureV) to (TextureU + TextureUWidth, TextureV + TextureVHeight) in 0..1.
    void DrawTexture(UTexture* Texture, float ScreenX, float ScreenY, float ScreenW, float ScreenH, float TextureU, float TextureV,
                     float TextureUWidth, float TextureVHeight, FLinearColor TintColor = FLinearColor::White,
                     EBlendMode BlendMode = BLEND_Translucent, float Scale = 1.f, bool bScalePosition = false);
    // The whole texture at its own size times Scale.
    void DrawTextureSimple(UTexture* Texture, float ScreenX, float ScreenY, float Scale = 1.f, bool bScalePosition = false);
    // Size of Text at Scale; a null font measures the medium font. Measures even without a canvas.
    void GetTextSize(const FString& Text, float& OutWidth, float& OutHeight, UFont* Font = nullptr, float Scale = 1.f) const;

private:
    UCanvas* FrameCanvas = nullptr;
};

TALMO_REFLECT(AHUD)
{
    TALMO_PROPERTY(bShowHUD, CPF_EditAnywhere);
}

// AHUD: owner lookups, per-frame recording and the drawing helpers over the canvas.
#include "Engine/Render/HUD.h"

#include "Engine/Input/PlayerController.h"
#include "Engine/Render/Font.h"
#include "Engine/Render/Texture.h"

// Passes HUD drawing calls on to the canvas of the current frame. PostRender stores the canvas and
// runs DrawHUD, and the helpers then record on it; without a canvas they do nothing. Owner lookups
// go from the HUD to its controller and on to the pawn.
IMPLEMENT_CLASS(AHUD)

AHUD::AHUD() = default;

// Null when the owner is not a player controller, and GetOwningPawn passes that null on.
APlayerController* AHUD::GetOwningPlayerController() const
{
    return Cast<APlayerController>(GetOwner());
}

APawn* AHUD::GetOwningPawn() const
{
    const APlayerController* PC = GetOwningPlayerController();
    return PC ? PC->GetPawn() : nullptr;
}

UCanvas* AHUD::GetFrameCanvas()
{
    // Made on first request and then kept, so the item storage of one canvas serves every frame.
    if (!FrameCanvas) FrameCanvas = NewObject<UCanvas>(this);
    return FrameCanvas;
}

void AHUD::PostRender(UCanvas* InCanvas)
{
    // Stored before the visibility test, so a hidden HUD still takes the new canvas, and null
    // clears the old one.
    Canvas = InCanvas;
    if (Canvas && bShowHUD) DrawHUD();
}

void AHUD::DrawText(const FString& Text, FLinearColor TextColor, float ScreenX, float ScreenY, UFont* Font, float Scale, bool bScalePosition)
{
    if (!Canvas) return;
    // With Scale 2, position (100, 50) moves to (200, 100); without the flag only the text grows.
    if (bScalePosition)
    {
        ScreenX *= Scale;
        ScreenY *= Scale;
    }
    Canvas->K2_DrawText(Font, Text, FVector2D(ScreenX, ScreenY), FVector2D(Scale, Scale), TextColor);
}

void AHUD::DrawRect(FLinearColor RectColor, float ScreenX, float ScreenY, float ScreenW, float ScreenH)
{
    if (!Canvas) return;
    Canvas->DrawItem(FCanvasTileItem(FVector2D(ScreenX, ScreenY), FVector2D(ScreenW, ScreenH), RectColor));
}

void AHUD::DrawLine(float StartScreenX, float StartScreenY, float EndScreenX, float EndScreenY, FLinearColor LineColor, float LineThickness)
{
    if (!Canvas) return;
    Canvas->K2_DrawLine(FVector2D(StartScreenX, StartScreenY), FVector2D(EndScreenX, EndScreenY), LineThickness, LineColor);
}

void AHUD::DrawTexture(UTexture* Texture, float ScreenX, float ScreenY, float ScreenW, float ScreenH, float TextureU, float TextureV,
                       float TextureUWidth, float TextureVHeight, FLinearColor TintColor, EBlendMode BlendMode, float Scale,
                       bool bScalePosition)
{
    // A null texture must stop here, as the canvas would record it as a filled rectangle.
    if (!Canvas || !Texture) return;
    if (bScalePosition)
    {
        ScreenX *= Scale;
        ScreenY *= Scale;
    }
    // The size is scaled whatever bScalePosition says: 64x32 at Scale 2 covers 128x64.
    Canvas->K2_DrawTexture(Texture, FVector2D(ScreenX, ScreenY), FVector2D(ScreenW * Scale, ScreenH * Scale),
                           FVector2D(TextureU, TextureV), FVector2D(TextureUWidth, TextureVHeight), TintColor, BlendMode);
}

void AHUD::DrawTextureSimple(UTexture* Texture, float ScreenX, float ScreenY, float Scale, bool bScalePosition)
{
    if (!Texture) return;
    const FVector2D Surface = GetTextureSurfaceSize(Texture);
    // The surface size goes in unscaled because DrawTexture multiplies by Scale itself.
    DrawTexture(Texture, ScreenX, ScreenY, static_cast<float>(Surface.X), static_cast<float>(Surface.Y),
                0, 0, 1, 1, FLinearColor::White, BLEND_Translucent, Scale, bScalePosition);
}

// Needs no canvas, so it also works outside PostRender. The fallback font is the one the canvas
// uses, so measured and drawn sizes agree.
void AHUD::GetTextSize(const FString& Text, float& OutWidth, float& OutHeight, UFont* Font, float Scale) const
{
    (Font ? Font : UEngineFonts::GetMediumFont())->MeasureText(Text.Std(), OutWidth, OutHeight);
    OutWidth *= Scale;
    OutHeight *= Scale;
}

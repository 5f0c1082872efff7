// UTextRenderComponent: glyph layout in component space from the font's metrics.
#include "Engine/Render/TextRender.h"

#include "Engine/Render/Font.h"
#include "Engine/Render/Texture.h"

IMPLEMENT_CLASS(UTextRenderComponent)

UTextRenderComponent::UTextRenderComponent()
{
    // Labels are drawn, never collided with.
    SetCollisionProfileName(FName("NoCollision"));
    SetCollisionEnabled(ECollisionEnabled::NoCollision);
    bCastShadow = false;
}

void UTextRenderComponent::SetText(const FString& Value) { if (!(Value == Text)) { Text = Value; Changed(); } }
void UTextRenderComponent::SetTextRenderColor(FColor Value) { TextRenderColor = Value; }
void UTextRenderComponent::SetWorldSize(float Value) { WorldSize = Value; Changed(); }
void UTextRenderComponent::SetXScale(float Value) { XScale = Value; Changed(); }
void UTextRenderComponent::SetYScale(float Value) { YScale = Value; Changed(); }
void UTextRenderComponent::SetHorizontalAlignment(EHorizTextAligment Value) { HorizontalAlignment = Value; Changed(); }
void UTextRenderComponent::SetVerticalAlignment(EVerticalTextAligment Value) { VerticalAlignment = Value; Changed(); }
void UTextRenderComponent::SetFont(UFont* Value) { Font = Value; Changed(); }

const UFont* UTextRenderComponent::GetFont() const { return Font ? Font : UEngineFonts::GetLargeFont(); }

// The engine's font a label falls back to is baked as the label registers, while its map loads, and not in the
// middle of the first frame that measures the label.
void UTextRenderComponent::OnRegister()
{
    Super::OnRegister();
    GetFont();
}

UTexture2D* UTextRenderComponent::GetFontAtlas() const { return GetFont()->GetAtlas(); }

FVector2D UTextRenderComponent::GetTextSize() const
{
    const UFont* F = GetFont();
    float W = 0, H = 0;
    F->MeasureText(Text.Std(), W, H);
    const float Px = F->GetMaxCharHeight();
    if (Px <= 0) return FVector2D(0, 0);
    const double Cm = WorldSize / Px;  // cm per font pixel
    return FVector2D(W * Cm * XScale, H * Cm * YScale);
}

const TArray<FTextGlyphQuad>& UTextRenderComponent::GetGlyphQuads() const
{
    // Settings are public members too, so a direct write is noticed by comparing what the quads were built from.
    const UFont* F = GetFont();
    if (BuiltRevision != 0 && BuiltText.Std() == Text.Std() && BuiltFont == F && BuiltWorldSize == WorldSize && BuiltXScale == XScale &&
        BuiltYScale == YScale && BuiltH == HorizontalAlignment && BuiltV == VerticalAlignment)
        return Quads;
    if (BuiltRevision != 0) ++Revision;
    BuiltRevision = Revision;
    BuiltText.Std().assign(Text.Std());
    BuiltFont = F;
    BuiltWorldSize = WorldSize;
    BuiltXScale = XScale;
    BuiltYScale = YScale;
    BuiltH = HorizontalAlignment;
    BuiltV = VerticalAlignment;
    Quads.Reset();
    const float Px = F->GetMaxCharHeight();
    if (Px <= 0 || Text.IsEmpty()) return Quads;
    const double SY = WorldSize / Px * XScale, SZ = WorldSize / Px * YScale;
    float W = 0, H = 0;
    F->MeasureText(Text.Std(), W, H);
    const double Width = W * SY, Height = H * SZ;
    const float Align = HorizontalAlignment == EHTA_Center ? 0.5f : (HorizontalAlignment == EHTA_Right ? 1.f : 0.f);
    const double Left = -Width * Align;
    // Z of the text's top edge.
    double Top = 0;
    switch (VerticalAlignment)
    {
    case EVRTA_TextTop:
    case EVRTA_QuadTop: Top = 0; break;
    case EVRTA_TextCenter: Top = Height * 0.5; break;
    case EVRTA_TextBottom: Top = Height; break;
    }
    F->LayoutText(Text.Std(), Align, [&](const FFontGlyph& G, float PenX, float Baseline) {
        FTextGlyphQuad Q;
        // The text runs toward -Y: the right hand of someone who faces it from +X. A glyph's right edge is
        // therefore its lower Y, and takes the right edge of its atlas cell.
        Q.Min = FVector2D(-(Left + (PenX + G.X1) * SY), Top - (Baseline + G.Y1) * SZ);
        Q.Max = FVector2D(-(Left + (PenX + G.X0) * SY), Top - (Baseline + G.Y0) * SZ);
        Q.UVMin = FVector2D(G.U1, G.V0);
        Q.UVMax = FVector2D(G.U0, G.V1);
        Quads.Add(Q);
    });
    return Quads;
}

FBox UTextRenderComponent::GetLocalBounds() const
{
    const TArray<FTextGlyphQuad>& Glyphs = GetGlyphQuads();
    if (BoundsRevision == BuiltRevision) return LocalBounds;
    FBox B;
    for (const FTextGlyphQuad& Q : Glyphs)
    {
        B += FVector(0, Q.Min.X, Q.Min.Y);
        B += FVector(0, Q.Max.X, Q.Max.Y);
    }
    LocalBounds = B.IsValid ? B : FBox(FVector::ZeroVector, FVector::ZeroVector);
    BoundsRevision = BuiltRevision;
    return LocalBounds;
}

// UTexture and UTexture2D: images kept on the CPU as 8-bit RGBA for the renderer's upload; ".png" files are read
// into UTexture2D. UTextureRenderTarget2D (Engine/Render/SceneCapture.h) derives from UTexture.
#pragma once

#include "Engine/Object/Class.h"

class UTexture : public UObject
{
    TALMO_CLASS(UTexture, UObject)

    virtual int32 GetSurfaceWidth() const { return 0; }
    virtual int32 GetSurfaceHeight() const { return 0; }
    FString AssetPath;
    FString GetPathName() const { return AssetPath; }

    // The renderer's handle for this texture's uploaded copy (0: not uploaded); only the renderer writes it.
    uint32 RHIHandle = 0;
    // The PixelRevision of the uploaded copy; the renderer uploads again when it differs.
    uint32 RHIRevision = 0;
    // Changes whenever the pixels change, so the renderer knows to upload again.
    uint32 PixelRevision = 1;
};

TALMO_REFLECT_EMPTY(UTexture)

class UTexture2D : public UTexture
{
    TALMO_CLASS(UTexture2D, UTexture)

    int32 SizeX = 0;
    int32 SizeY = 0;
    // Rows top first, 4 bytes (R, G, B, A) per pixel, SizeX * SizeY * 4 bytes.
    TArray<uint8> Pixels;
    // Single-channel textures (font atlases) keep one byte per pixel: coverage, drawn as alpha.
    bool bSingleChannel = false;

    int32 GetSizeX() const { return SizeX; }
    int32 GetSizeY() const { return SizeY; }
    int32 GetSurfaceWidth() const override { return SizeX; }
    int32 GetSurfaceHeight() const override { return SizeY; }
    int32 GetBytesPerPixel() const { return bSingleChannel ? 1 : 4; }

    // A blank texture of the given size (RGBA, all zero, or one channel); null for a size that is not positive.
    static UTexture2D* CreateTransient(int32 InSizeX, int32 InSizeY, bool bInSingleChannel = false);
};

TALMO_REFLECT_EMPTY(UTexture2D)

// Reads a PNG file into a UTexture2D; null with OutError naming the file when it cannot be decoded.
UObject* LoadTextureFile(const FString& AssetPath, const FString& FilePath, FString& OutError);

// Textures: transient images and the ".png" reader (stb_image).
#include "Engine/Render/Texture.h"

#include "Engine/Content/Asset.h"

#include <stb_image.h>

#include <cstring>

// Creates zeroed CPU-side textures and fills them from image files. LoadTextureFile decodes a
// file, gets a texture of that size from CreateTransient and copies the pixels in; a static
// initializer registers it as the loader for ".png" assets.
IMPLEMENT_CLASS(UTexture)
IMPLEMENT_CLASS(UTexture2D)

UTexture2D* UTexture2D::CreateTransient(int32 InSizeX, int32 InSizeY, bool bInSingleChannel)
{
    // Larger than any texture a GL 3.3 context must accept; also keeps the byte count far inside int32.
    constexpr int32 MaxSide = 8192;
    if (InSizeX <= 0 || InSizeY <= 0 || InSizeX > MaxSide || InSizeY > MaxSide) return nullptr;
    UTexture2D* T = NewObject<UTexture2D>();
    T->SizeX = InSizeX;
    T->SizeY = InSizeY;
    T->bSingleChannel = bInSingleChannel;
    // At the largest size this is 8192 * 8192 * 4 = 268,435,456 bytes, which int32 still holds.
    T->Pixels.SetNumZeroed(InSizeX * InSizeY * T->GetBytesPerPixel());
    return T;
}

UObject* LoadTextureFile(const FString& AssetPath, const FString& FilePath, FString& OutError)
{
    int32 W = 0, H = 0, Channels = 0;
    // The final 4 asks for RGBA output whatever the file holds, so the copy below can count on 4
    // bytes per pixel.
    stbi_uc* Data = stbi_load(*FilePath, &W, &H, &Channels, 4);
    if (!Data)
    {
        OutError = FString::Printf("%s: cannot be decoded as an image (%s)", *FilePath, stbi_failure_reason());
        return nullptr;
    }
    UTexture2D* T = UTexture2D::CreateTransient(W, H);
    if (!T)
    {
        stbi_image_free(Data);
        OutError = FString::Printf("%s: image of %d x %d pixels is larger than 8192 on a side", *FilePath, W, H);
        return nullptr;
    }
    std::memcpy(T->Pixels.GetData(), Data, static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
    stbi_image_free(Data);
    T->AssetPath = AssetPath;
    return T;
}

static const bool GTextureLoaderRegistered = (RegisterAssetLoader(UTexture2D::StaticClass(), ".png", &LoadTextureFile), true);

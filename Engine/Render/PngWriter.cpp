// PNG writing with zlib: one IDAT chunk of rows filtered with "none" (the fastest choice at level 1).
#include "Engine/Render/PngWriter.h"

#include <zlib.h>

#include <cstdio>
#include <filesystem>

namespace
{
// Builds a complete PNG in memory, then puts it on disk in one write. SavePNGFile checks the size
// and pixel count, lays the pixels out as rows, deflates them and assembles the signature and
// three chunks through PutChunk, which relies on PutBE32 for PNG's big-endian numbers. Each
// failure it detects returns false with OutError set, and once the temporary file is open, it is
// removed first.
void PutBE32(std::vector<uint8>& Out, uint32 V)
{
    Out.push_back(uint8(V >> 24));
    Out.push_back(uint8(V >> 16));
    Out.push_back(uint8(V >> 8));
    Out.push_back(uint8(V));
}

void PutChunk(std::vector<uint8>& Out, const char Type[4], const uint8* Data, size_t Size)
{
    PutBE32(Out, static_cast<uint32>(Size));
    const size_t Start = Out.size();
    Out.insert(Out.end(), Type, Type + 4);
    if (Size) Out.insert(Out.end(), Data, Data + Size);
    // The checksum covers the type and the data but not the length, hence Start is taken after the
    // length is written.
    const uLong Crc = crc32(0L, Out.data() + Start, static_cast<uInt>(Size + 4));
    PutBE32(Out, static_cast<uint32>(Crc));
}
}  // namespace

bool SavePNGFile(const FString& Path, int32 Width, int32 Height, const TArray<FColor>& Pixels, FString& OutError)
{
    if (Width <= 0 || Height <= 0)
    {
        OutError = FString::Printf("%s: cannot write an image of %d x %d pixels", *Path, Width, Height);
        return false;
    }
    if (Pixels.Num() < Width * Height)
    {
        OutError = FString::Printf("%s: %d pixels given for %d x %d", *Path, Pixels.Num(), Width, Height);
        return false;
    }
    std::error_code Ec;
    const std::filesystem::path FilePath(*Path);
    // Ec is not looked at here: a folder that could not be made shows up when the file fails to
    // open.
    if (FilePath.has_parent_path()) std::filesystem::create_directories(FilePath.parent_path(), Ec);

    // Four bytes per pixel plus the leading filter byte: a row 10 pixels wide takes 41.
    const size_t RowBytes = size_t(Width) * 4 + 1;
    std::vector<uint8> Raw(RowBytes * size_t(Height));
    for (int32 y = 0; y < Height; ++y)
    {
        uint8* Row = &Raw[RowBytes * size_t(y)];
        Row[0] = 0;  // filter: none
        const FColor* Src = &Pixels[size_t(y) * size_t(Width)];
        for (int32 x = 0; x < Width; ++x)
        {
            Row[1 + x * 4 + 0] = Src[x].R;
            Row[1 + x * 4 + 1] = Src[x].G;
            Row[1 + x * 4 + 2] = Src[x].B;
            Row[1 + x * 4 + 3] = Src[x].A;
        }
    }
    // Goes in as the buffer's capacity and comes back from compress2 as the size used, which is
    // what IDAT gets.
    uLongf Packed = compressBound(static_cast<uLong>(Raw.size()));
    std::vector<uint8> Deflated(Packed);
    if (compress2(Deflated.data(), &Packed, Raw.data(), static_cast<uLong>(Raw.size()), 1) != Z_OK)
    {
        OutError = FString::Printf("%s: compression failed", *Path);
        return false;
    }

    std::vector<uint8> File = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8 Header[13];
    const uint32 Dims[2] = {uint32(Width), uint32(Height)};
    for (int32 i = 0; i < 2; ++i)
        for (int32 b = 0; b < 4; ++b) Header[i * 4 + b] = uint8(Dims[i] >> (24 - 8 * b));
    Header[8] = 8;   // bits per channel
    Header[9] = 6;   // RGBA
    Header[10] = Header[11] = Header[12] = 0;
    PutChunk(File, "IHDR", Header, sizeof(Header));
    PutChunk(File, "IDAT", Deflated.data(), Packed);
    PutChunk(File, "IEND", nullptr, 0);

    // Written beside the target and renamed, so a reader never sees half an image.
    const std::string Temp = std::string(*Path) + ".part";
    FILE* F = std::fopen(Temp.c_str(), "wb");
    if (!F)
    {
        OutError = FString::Printf("%s: cannot open for writing", *Path);
        return false;
    }
    const bool bWrote = std::fwrite(File.data(), 1, File.size(), F) == File.size();
    // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
    // write.
    const bool bClosed = std::fclose(F) == 0;
    if (!bWrote || !bClosed)
    {
        std::remove(Temp.c_str());
        OutError = FString::Printf("%s: write failed", *Path);
        return false;
    }
    std::filesystem::rename(Temp, FilePath, Ec);
    if (Ec)
    {
        std::remove(Temp.c_str());
        OutError = FString::Printf("%s: %s", *Path, Ec.message().c_str());
        return false;
    }
    return true;
}

// Sound assets: attenuation by distance to a shape, and the WAV reader.
#include "Engine/Audio/Sound.h"

#include "Engine/Audio/AudioDevice.h"
#include "Engine/Content/Asset.h"
#include "Engine/Platform/FileHelper.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

// Turns WAV bytes into interleaved 16-bit samples, and works out how loud a listener hears a sound
// from its distance to a shape. A load runs from the asset loader registered at the end through
// LoadWavFile, which reads the bytes and creates the wave, to ParseWav, which checks the whole
// layout before it touches that wave. ParseWav then hands the samples to SetPCM, which resets the
// loop to the full length, so the file's own loop range has to be written after that call. A
// wave's destructor goes through the audio device so that no voice goes on playing it.
IMPLEMENT_CLASS(USoundAttenuation)
IMPLEMENT_CLASS(USoundBase)
IMPLEMENT_CLASS(USoundWave)

float FSoundAttenuationSettings::GetAttenuationGain(const FTransform& SoundTransform, const FVector& ListenerLocation) const
{
    if (!bAttenuate) return 1.f;
    // Scale is left out, so extents and falloff stay in world centimetres however the sound's
    // component is scaled.
    const FVector Local = SoundTransform.InverseTransformPositionNoScale(ListenerLocation);
    double Outside = 0;  // distance from the listener to the shape, 0 inside
    switch (AttenuationShape)
    {
    case EAttenuationShape::Sphere:
        // Negative inside the sphere; the test after the switch turns that into full volume.
        Outside = Local.Size() - FMath::Max(AttenuationShapeExtents.X, 0.0);
        break;
    case EAttenuationShape::Capsule:
    {
        const double Radius = FMath::Max(AttenuationShapeExtents.Y, 0.0);
        // The half height includes the round caps: X = 100 and Y = 30 leave a segment of 70 either
        // side of the centre. A radius larger than the half height gives 0, which makes the
        // capsule a sphere.
        const double HalfSegment = FMath::Max(AttenuationShapeExtents.X - Radius, 0.0);
        const FVector OnAxis(0, 0, FMath::Clamp(Local.Z, -HalfSegment, HalfSegment));
        Outside = (Local - OnAxis).Size() - Radius;
        break;
    }
    case EAttenuationShape::Box:
    {
        // The excess on each axis is 0 while the listener is within that extent, so the length of
        // the vector is the distance to the nearest face, edge or corner.
        const FVector Beyond(FMath::Max(std::abs(Local.X) - AttenuationShapeExtents.X, 0.0),
                             FMath::Max(std::abs(Local.Y) - AttenuationShapeExtents.Y, 0.0),
                             FMath::Max(std::abs(Local.Z) - AttenuationShapeExtents.Z, 0.0));
        Outside = Beyond.Size();
        break;
    }
    }
    if (Outside <= 0) return 1.f;
    // No falloff means a hard edge at the shape, and returning here also keeps the division below
    // away from zero.
    if (FalloffDistance <= 0) return 0.f;
    // With the default radius 400 and falloff 3600, a listener 2200 cm away is 1800 outside and
    // gets 1 - 1800 / 3600 = 0.5.
    return static_cast<float>(FMath::Clamp(1.0 - Outside / FalloffDistance, 0.0, 1.0));
}

USoundWave::~USoundWave()
{
    // Voices still playing this wave stop, even when the device holds no copy of its samples.
    FAudioDevice::ReleaseWave(this);
}

void USoundWave::SetPCM(TArray<int16> Samples, int32 InSampleRate, int32 InNumChannels, bool bInLooping)
{
    PCMData = std::move(Samples);
    SampleRate = InSampleRate;
    NumChannels = InNumChannels;
    bLooping = bInLooping;
    LoopStartFrame = 0;
    // GetNumFrames divides PCMData by NumChannels, so both must be set before this line and the
    // duration.
    LoopEndFrame = GetNumFrames();
    Duration = SampleRate > 0 ? static_cast<float>(GetNumFrames()) / static_cast<float>(SampleRate) : 0.f;
}

namespace
{
uint16 ReadU16(const uint8* P) { return static_cast<uint16>(P[0] | (P[1] << 8)); }
// The top byte is widened to unsigned first, since 0x80 or more shifted by 24 would not fit a
// signed int.
uint32 ReadU32(const uint8* P) { return P[0] | (P[1] << 8) | (P[2] << 16) | (static_cast<uint32>(P[3]) << 24); }

constexpr uint16 WAVE_FORMAT_PCM = 1;
constexpr uint16 WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr uint16 WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
}  // namespace

bool USoundWave::ParseWav(const uint8* Data, size_t Size, USoundWave& Out, FString& OutError)
{
    if (Size < 12 || std::memcmp(Data, "RIFF", 4) != 0 || std::memcmp(Data + 8, "WAVE", 4) != 0)
    {
        OutError = "not a RIFF WAVE file";
        return false;
    }
    const uint8* Fmt = nullptr;
    const uint8* Samples = nullptr;
    const uint8* Smpl = nullptr;
    uint32 FmtSize = 0, SamplesSize = 0, SmplSize = 0;
    // Chunks may come in any order and unknown ones are skipped; if an id repeats, the last one
    // counts. Fewer than 8 bytes left over cannot hold a chunk header and are ignored.
    for (size_t At = 12; At + 8 <= Size;)
    {
        const uint8* Chunk = Data + At;
        const uint32 ChunkSize = ReadU32(Chunk + 4);
        const FString Id(std::string_view(reinterpret_cast<const char*>(Chunk), 4));
        // The loop condition guarantees At + 8 <= Size, so this subtraction cannot wrap, whereas
        // adding ChunkSize to an offset could on a 32-bit size_t.
        if (ChunkSize > Size - At - 8)
        {
            OutError = FString::Printf("chunk '%s' at byte %zu: size %u runs past the end of the file", *Id, At, ChunkSize);
            return false;
        }
        if (Id == "fmt ") { Fmt = Chunk + 8; FmtSize = ChunkSize; }
        else if (Id == "data") { Samples = Chunk + 8; SamplesSize = ChunkSize; }
        else if (Id == "smpl") { Smpl = Chunk + 8; SmplSize = ChunkSize; }
        // Chunks are padded to even length: a size of 5 advances by 8 + 5 + 1 = 14.
        At += 8 + static_cast<size_t>(ChunkSize) + (ChunkSize & 1);
    }
    if (!Fmt || FmtSize < 16)
    {
        OutError = Fmt ? "chunk 'fmt ': shorter than 16 bytes" : "no 'fmt ' chunk";
        return false;
    }
    if (!Samples)
    {
        OutError = "no 'data' chunk";
        return false;
    }
    uint16 Format = ReadU16(Fmt);
    const uint16 Channels = ReadU16(Fmt + 2);
    const uint32 Rate = ReadU32(Fmt + 4);
    const uint16 BlockAlign = ReadU16(Fmt + 12);
    const uint16 Bits = ReadU16(Fmt + 14);
    // The tag occupies bytes 24 and 25, hence the 26. A shorter chunk keeps the extensible tag and
    // is refused below.
    if (Format == WAVE_FORMAT_EXTENSIBLE && FmtSize >= 26) Format = ReadU16(Fmt + 24);  // the sub-format's tag
    const bool bFloat = Format == WAVE_FORMAT_IEEE_FLOAT && Bits == 32;
    const bool bInt = Format == WAVE_FORMAT_PCM && (Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32);
    if (!bFloat && !bInt)
    {
        OutError = FString::Printf("chunk 'fmt ': format %u with %u bits per sample is not supported (PCM 8/16/24/32 or float 32)", Format, Bits);
        return false;
    }
    if (Channels < 1 || Channels > 2)
    {
        OutError = FString::Printf("chunk 'fmt ': %u channels, only 1 or 2 are supported", Channels);
        return false;
    }
    if (Rate < 1000 || Rate > 384000)
    {
        OutError = FString::Printf("chunk 'fmt ': sample rate %u Hz is out of range", Rate);
        return false;
    }
    const uint32 BytesPerSample = Bits / 8;
    // Bits and Channels are already known to be non-zero, so passing this test also makes
    // BlockAlign a valid divisor. 24-bit stereo needs 3 * 2 = 6.
    if (BlockAlign != BytesPerSample * Channels)
    {
        OutError = FString::Printf("chunk 'fmt ': block align %u does not match %u channels of %u bits", BlockAlign, Channels, Bits);
        return false;
    }
    // An incomplete last frame is dropped: 10 bytes at a block align of 4 give 2 frames.
    const int32 NumFrames = static_cast<int32>(SamplesSize / BlockAlign);
    if (NumFrames == 0)
    {
        OutError = "chunk 'data': no samples";
        return false;
    }

    // One loop for each format, so that a long recording is not tested for its format at every sample; 16-bit
    // samples are the file's bytes as they stand on a little-endian machine.
    TArray<int16> Pcm;
    Pcm.SetNum(NumFrames * Channels);
    // Sample receives the address of one sample's first byte and must return a value that fits
    // int16.
    const auto Convert = [&](auto&& Sample) {
        int16* To = Pcm.GetData();
        for (int32 i = 0; i < Pcm.Num(); ++i) To[i] = static_cast<int16>(Sample(Samples + static_cast<size_t>(i) * BytesPerSample));
    };
    // 8-bit samples are unsigned around 128, so 0 becomes -32768 and 255 becomes 32512. The 24-
    // and 32-bit cases skip the low bytes and keep the upper 16 bits, without rounding.
    if (bFloat)
        Convert([](const uint8* S) {
            float F;
            std::memcpy(&F, S, 4);
            // Clamping keeps the result within -32767..32767; NaN and infinities become silence.
            return std::isfinite(F) ? static_cast<int32>(std::lround(FMath::Clamp(F, -1.f, 1.f) * 32767.f)) : 0;
        });
    else if (Bits == 8) Convert([](const uint8* S) { return (static_cast<int32>(S[0]) - 128) << 8; });
    else if (Bits == 16 && std::endian::native == std::endian::little) std::memcpy(Pcm.GetData(), Samples, sizeof(int16) * Pcm.Num());
    else if (Bits == 16) Convert([](const uint8* S) { return static_cast<int16>(ReadU16(S)); });
    else if (Bits == 24) Convert([](const uint8* S) { return static_cast<int16>(ReadU16(S + 1)); });
    else Convert([](const uint8* S) { return static_cast<int16>(ReadU16(S + 2)); });

    bool bLoop = false;
    int32 LoopStart = 0, LoopEnd = NumFrames;
    if (Smpl)
    {
        if (SmplSize < 36)
        {
            OutError = "chunk 'smpl': shorter than 36 bytes";
            return false;
        }
        // The loop count sits at byte 28 and the first 24-byte loop record starts at byte 36. Only
        // that first record is used.
        const uint32 NumLoops = ReadU32(Smpl + 28);
        if (NumLoops > 0)
        {
            if (SmplSize < 36 + 24)
            {
                OutError = "chunk 'smpl': announces a loop but holds none";
                return false;
            }
            const uint32 Start = ReadU32(Smpl + 36 + 8);
            const uint32 EndInclusive = ReadU32(Smpl + 36 + 12);
            if (Start > EndInclusive || EndInclusive >= static_cast<uint32>(NumFrames))
            {
                OutError = FString::Printf("chunk 'smpl': loop %u..%u lies outside the %d frames", Start, EndInclusive, NumFrames);
                return false;
            }
            bLoop = true;
            LoopStart = static_cast<int32>(Start);
            // The file's end frame is itself played, while LoopEndFrame is exclusive: 0..99
            // becomes 0 and 100.
            LoopEnd = static_cast<int32>(EndInclusive) + 1;
        }
    }

    // Every failure has returned by now, so Out is unchanged unless parsing succeeds. Duration
    // still covers the whole file, even when the loop repeats only part of it.
    Out.SetPCM(std::move(Pcm), static_cast<int32>(Rate), Channels, bLoop);
    Out.LoopStartFrame = LoopStart;
    Out.LoopEndFrame = LoopEnd;
    return true;
}

USoundWave* USoundWave::LoadWavFile(const FString& FilePath, FString& OutError)
{
    TArray<uint8> Bytes;
    if (!FFileHelper::LoadFileToArray(Bytes, FilePath))
    {
        OutError = FilePath + ": cannot be opened";
        return nullptr;
    }
    USoundWave* Wave = NewObject<USoundWave>(nullptr, nullptr, FName(FString(std::filesystem::path(FilePath.Std()).stem().string())));
    FString Reason;
    if (!ParseWav(Bytes.data(), Bytes.size(), *Wave, Reason))
    {
        // The wave exists before parsing starts, so a failed parse has to give it up here rather
        // than leave an empty one alive.
        Wave->MarkAsGarbage();
        OutError = FilePath + ": " + Reason;
        return nullptr;
    }
    return Wave;
}

namespace
{
UObject* LoadWavAsset(const FString& /*AssetPath*/, const FString& FilePath, FString& OutError)
{
    return USoundWave::LoadWavFile(FilePath, OutError);
}

// The comma expression yields true after registering, which lets a constant's initialiser do the
// call during static initialisation.
const bool GWavLoaderRegistered = (RegisterAssetLoader(USoundWave::StaticClass(), ".wav", &LoadWavAsset), true);
}  // namespace

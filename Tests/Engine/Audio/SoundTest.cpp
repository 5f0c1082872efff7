// Sound assets: WAV reading (duration, loop flag, refusals), attenuation by shape, and the generated game sounds.
#include "Engine/Audio/Sound.h"
#include "Engine/Content/Asset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <limits>
#include <vector>

namespace
{
// Builds WAV files in memory from a small description, parses them into USoundWave objects and
// compares the format, loop range, samples or error text with tables of cases. MakeWav assembles
// the chunks with the Put helpers, and Parse hands the bytes to the reader, so most cases need no
// file on disk. The later tests compute attenuation gains from plain settings and check the shape
// of a generated footstep loaded by its game path.
struct FWavSpec
{
    uint16 Format = 1;
    uint16 Channels = 1;
    uint32 Rate = 44100;
    uint16 Bits = 16;
    uint32 Frames = 44100;
    int64 LoopStart = -1;  // a "smpl" chunk with one loop when >= 0
    int64 LoopEnd = -1;    // inclusive
};

// WAV numbers are little-endian, low byte first: 0x1234 is written as 34 12.
void Put16(std::string& S, uint32 V) { S += char(V & 0xFF); S += char((V >> 8) & 0xFF); }
void Put32(std::string& S, uint32 V) { Put16(S, V & 0xFFFF); Put16(S, V >> 16); }
// Chunks start on even offsets, so an odd body gets a pad byte that the stored size leaves out.
// Three 24-bit mono samples give a size of 9 but take up 10 bytes.
void PutChunk(std::string& S, const char* Id, const std::string& Body)
{
    S.append(Id, 4);
    Put32(S, static_cast<uint32>(Body.size()));
    S += Body;
    if (Body.size() & 1) S += '\0';
}

// Data is the data chunk's bytes; empty, it is Frames of silence.
std::string MakeWav(const FWavSpec& W, const std::string& Data = {})
{
    std::string Fmt;
    // Bytes per frame over all channels: 32-bit stereo gives 2 * 4 = 8.
    const uint16 Align = static_cast<uint16>(W.Channels * (W.Bits / 8));
    Put16(Fmt, W.Format);
    Put16(Fmt, W.Channels);
    Put32(Fmt, W.Rate);
    Put32(Fmt, W.Rate * Align);
    Put16(Fmt, Align);
    Put16(Fmt, W.Bits);
    // The form type is part of the body because the RIFF size counts it, but not the eight bytes
    // of the tag and the size itself.
    std::string Body = "WAVE";
    PutChunk(Body, "fmt ", Fmt);
    PutChunk(Body, "LIST", "INFOjunk");  // unknown chunks are skipped
    PutChunk(Body, "data", Data.empty() ? std::string(static_cast<size_t>(W.Frames) * Align, '\0') : Data);
    if (W.LoopStart >= 0)
    {
        std::string Smpl;
        // Nine header fields, the eighth being the number of loops that follow.
        for (uint32 V : {0u, 0u, 22675u, 60u, 0u, 0u, 0u, 1u, 0u}) Put32(Smpl, V);
        // One loop record of six fields, with the start third and the inclusive end fourth.
        for (uint32 V : {0u, 0u, uint32(W.LoopStart), uint32(W.LoopEnd), 0u, 0u}) Put32(Smpl, V);
        PutChunk(Body, "smpl", Smpl);
    }
    std::string File = "RIFF";
    Put32(File, static_cast<uint32>(Body.size()));
    return File + Body;
}

bool Parse(const std::string& Bytes, USoundWave& Out, FString& Error)
{
    return USoundWave::ParseWav(reinterpret_cast<const uint8*>(Bytes.data()), Bytes.size(), Out, Error);
}
}  // namespace

TEST(SoundWave, ReadsDurationLoopFlagAndLoopRange)
{
    struct FCase
    {
        const char* Name;
        FWavSpec Spec;
        float Duration;
        bool bLooping;
        int32 LoopStart, LoopEnd;
    };
    // Duration is frames over rate, 11025 / 44100 = 0.25 s, and a partial loop does not shorten
    // it. The file's loop end is inclusive while the wave's is exclusive, so 22049 becomes 22050.
    // Without a loop the range covers the whole file, although the wave does not loop.
    const FCase Cases[] = {
        {"16-bit mono one-shot", {1, 1, 44100, 16, 11025}, 0.25f, false, 0, 11025},
        {"8-bit stereo looping whole file", {1, 2, 22050, 8, 44100, 0, 44099}, 2.f, true, 0, 44100},
        {"24-bit mono", {1, 1, 48000, 24, 12000}, 0.25f, false, 0, 12000},
        {"float stereo", {3, 2, 48000, 32, 24000}, 0.5f, false, 0, 24000},
        {"loop over part of the file", {1, 1, 44100, 16, 44100, 4410, 22049}, 1.f, true, 4410, 22050},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        USoundWave Wave;
        FString Error;
        ASSERT_TRUE(Parse(MakeWav(C.Spec), Wave, Error)) << Error;
        EXPECT_NEAR(Wave.GetDuration(), C.Duration, 1e-6);
        EXPECT_EQ(Wave.IsLooping(), C.bLooping);
        EXPECT_EQ(Wave.NumChannels, C.Spec.Channels);
        // Frames, not samples: a stereo frame holds two samples but counts once.
        EXPECT_EQ(Wave.GetNumFrames(), static_cast<int32>(C.Spec.Frames));
        EXPECT_EQ(Wave.LoopStartFrame, C.LoopStart);
        EXPECT_EQ(Wave.LoopEndFrame, C.LoopEnd);
    }
}

// Every format becomes 16-bit samples: 8-bit is unsigned around 128, wider integers keep their top 16 bits, and
// floats are clamped to [-1, 1] and scaled by 32767, with NaN and infinities silent.
TEST(SoundWave, ConvertsEachSampleFormatToSixteenBits)
{
    const auto Bytes = [](std::initializer_list<int> Values) {
        std::string S;
        for (int V : Values) S += char(V);
        return S;
    };
    // Copies the raw four bytes of each float, which is the WAV layout on a little-endian host.
    const auto Floats = [](std::initializer_list<float> Values) {
        std::string S;
        for (float V : Values) S.append(reinterpret_cast<const char*>(&V), 4);
        return S;
    };
    struct FCase
    {
        const char* Name;
        uint16 Format, Bits;
        std::string Data;
        std::vector<int16> Expected;
    };
    const float Inf = std::numeric_limits<float>::infinity();
    // Worked values: 8-bit 255 gives (255 - 128) * 256 = 32512; the 24-bit bytes 99 34 12 are
    // 0x123499 and keep 0x1234; 0.5 * 32767 = 16383.5 rounds to 16384; -2 is clamped to -1 and
    // gives -32767. Infinity becomes 0 and is not clamped to full scale.
    const FCase Cases[] = {
        {"8-bit", 1, 8, Bytes({0, 128, 255, 129}), {-32768, 0, 32512, 256}},
        {"16-bit", 1, 16, Bytes({0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0x34, 0x12}), {-32768, -1, 32767, 0x1234}},
        {"24-bit", 1, 24, Bytes({0xFF, 0x00, 0x80, 0x00, 0xFF, 0x7F, 0x99, 0x34, 0x12}), {-32768, 32767, 0x1234}},
        {"32-bit", 1, 32, Bytes({0xFF, 0xFF, 0x00, 0x80, 0x01, 0x00, 0x34, 0x12}), {-32768, 0x1234}},
        {"float", 3, 32, Floats({-2.f, -1.f, 0.5f, 1.f, std::nanf(""), Inf, -Inf}), {-32767, -32767, 16384, 32767, 0, 0, 0}},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        USoundWave Wave;
        FString Error;
        // The frame count of 0 is unused because Data is given. The nine bytes of the 24-bit case
        // also add a pad byte, which must not turn into a sample.
        ASSERT_TRUE(Parse(MakeWav({C.Format, 1, 44100, C.Bits, 0}, C.Data), Wave, Error)) << Error;
        EXPECT_EQ(std::vector<int16>(Wave.PCMData.begin(), Wave.PCMData.end()), C.Expected);
    }
}

TEST(SoundWave, RefusesBrokenFilesWithTheFieldAtFault)
{
    std::string Truncated = MakeWav({});
    // The data chunk comes last here, so the cut leaves its stated size reaching 100 bytes past
    // the end of the file.
    Truncated.resize(Truncated.size() - 100);
    std::string NoData = MakeWav({});
    // Only the chunk's name changes. Its size stays right, so the reader can step over it and
    // reach the end without having met any data.
    std::memcpy(NoData.data() + NoData.find("data"), "junk", 4);

    struct FCase
    {
        const char* Name;
        std::string Bytes;
        const char* Message;
    };
    // The table gives just the telling part of each message. In the loop case 100 frames are
    // numbered 0 to 99, so an inclusive end of 100 is one too far.
    const FCase Cases[] = {
        {"not RIFF", "hello, this is text", "not a RIFF WAVE file"},
        {"chunk past the end", Truncated, "chunk 'data' at byte"},
        {"no data chunk", NoData, "no 'data' chunk"},
        {"three channels", MakeWav({1, 3, 44100, 16, 100}), "3 channels"},
        {"compressed", MakeWav({2, 1, 44100, 16, 100}), "format 2"},
        {"empty", MakeWav({1, 1, 44100, 16, 0}), "no samples"},
        {"loop past the end", MakeWav({1, 1, 44100, 16, 100, 0, 100}), "chunk 'smpl': loop 0..100 lies outside the 100 frames"},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        USoundWave Wave;
        FString Error;
        EXPECT_FALSE(Parse(C.Bytes, Wave, Error));
        EXPECT_TRUE(Error.Contains(C.Message)) << Error;
    }
}

TEST(SoundWave, FileErrorsNameTheFile)
{
    // The process id keeps test runs at the same time out of each other's directory.
    const std::filesystem::path Dir = std::filesystem::temp_directory_path() / ("talmo_sound_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    const std::string Broken = (Dir / "Broken.wav").string();
    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // it is loaded.
    std::ofstream(Broken, std::ios::binary) << MakeWav({1, 5, 44100, 16, 10});

    FString Error;
    EXPECT_EQ(USoundWave::LoadWavFile(FString(Broken), Error), nullptr);
    // The full text is compared: the path, then the parser's own message with chunk and field.
    EXPECT_EQ(Error, FString(Broken + ": chunk 'fmt ': 5 channels, only 1 or 2 are supported"));
    EXPECT_EQ(USoundWave::LoadWavFile(FString((Dir / "Missing.wav").string()), Error), nullptr);
    EXPECT_TRUE(Error.Contains("Missing.wav: cannot be opened")) << Error;
    std::filesystem::remove_all(Dir);
}

TEST(SoundAttenuation, FullInsideTheShapeThenLinearOverTheFalloff)
{
    auto Settings = [](EAttenuationShape Shape, FVector Extents) {
        FSoundAttenuationSettings S;
        S.AttenuationShape = Shape;
        S.AttenuationShapeExtents = Extents;
        S.FalloffDistance = 1000.f;
        return S;
    };
    const FSoundAttenuationSettings Sphere = Settings(EAttenuationShape::Sphere, {160, 0, 0});
    const FSoundAttenuationSettings Capsule = Settings(EAttenuationShape::Capsule, {300, 100, 0});
    const FSoundAttenuationSettings Box = Settings(EAttenuationShape::Box, {100, 200, 50});
    FSoundAttenuationSettings Off = Sphere;
    Off.bAttenuate = false;
    FSoundAttenuationSettings NoFalloff = Sphere;
    // With no falloff distance the gain is a step, 1 inside the shape and 0 outside, and there
    // must be no division by zero.
    NoFalloff.FalloffDistance = 0.f;

    // The sound sits at (1000, 0, 0), turned 90 degrees about Z: its local X runs along world Y.
    const FTransform At(FRotator(0, 90, 0), FVector(1000, 0, 0));
    struct FCase
    {
        const char* Name;
        const FSoundAttenuationSettings& S;
        FVector Listener;
        float Gain;
    };
    // Gain is 1 minus the distance outside the shape over 1000. The sphere at 660 is 500 outside
    // its radius of 160, giving 0.5. The capsule's half height of 300 includes its cap of 100, so
    // its axis ends at 200, and a listener at 600 is 600 - 200 - 100 = 300 outside, giving 0.7.
    // For the box, world Y 600 is local X, 600 - 100 = 500 outside, and world X 300 is local Y,
    // 300 - 200 = 100 outside.
    const FCase Cases[] = {
        {"sphere inside", Sphere, {1100, 0, 0}, 1.f},
        {"sphere halfway through the falloff", Sphere, {1000, 660, 0}, 0.5f},
        {"sphere beyond the falloff", Sphere, {1000, 0, 1200}, 0.f},
        {"capsule beside its axis", Capsule, {1150, 0, 150}, 0.95f},
        {"capsule past its end", Capsule, {1000, 0, 600}, 0.7f},
        {"box along its local X (world Y)", Box, {1000, 600, 0}, 0.5f},
        {"box along its local Y (world X)", Box, {1300, 0, 0}, 0.9f},
        {"not attenuated", Off, {1000, 0, 50000}, 1.f},
        {"no falloff, outside", NoFalloff, {1000, 0, 200}, 0.f},
        {"no falloff, inside", NoFalloff, {1000, 0, 100}, 1.f},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        EXPECT_NEAR(C.S.GetAttenuationGain(At, C.Listener), C.Gain, 1e-4);
    }
}

// The generated footstep is what the footsteps load: under 0.3 s and over 0.25 s, a one-shot at pitch 1.
TEST(GeneratedSounds, FootstepLoadsByItsGamePathAsAOneShot)
{
    USoundBase* Sound = LoadObject<USoundBase>(nullptr, "/Game/Talmorune/Evolution/Audio/Footstep59_Grave");
    ASSERT_NE(Sound, nullptr) << "run the build: Tools/generate_sounds.py writes " << *AssetPathToFile("/Game/Talmorune/Evolution/Audio/Footstep59_Grave", ".wav");
    const USoundWave* Wave = Cast<USoundWave>(Sound);
    ASSERT_NE(Wave, nullptr);
    EXPECT_EQ(Sound->GetName(), FString("Footstep59_Grave"));
    EXPECT_GT(Sound->GetDuration(), 0.25f);
    EXPECT_LT(Sound->GetDuration(), 0.3f);
    EXPECT_FALSE(Sound->IsLooping());
    EXPECT_EQ(Sound->Pitch, 1.f);

    // A step, not a tone: the loudest moment is the heel strike near the start, and it dies away to silence
    // at the end so that repeated steps do not click.
    int32 PeakAt = 0;
    for (int32 i = 0; i < Wave->PCMData.Num(); ++i)
        if (std::abs(Wave->PCMData[i]) > std::abs(Wave->PCMData[PeakAt])) PeakAt = i;
    // An index below a tenth of the sample rate is within the first 0.1 s of a mono wave.
    EXPECT_LT(PeakAt, Wave->SampleRate / 10);
    int32 TailPeak = 0;
    // The last two-hundredth of a second, 5 ms, or 220 samples at 44100 Hz.
    for (int32 i = Wave->PCMData.Num() - Wave->SampleRate / 200; i < Wave->PCMData.Num(); ++i)
        TailPeak = std::max(TailPeak, std::abs(static_cast<int32>(Wave->PCMData[i])));
    // Less than one percent of the 16-bit full scale.
    EXPECT_LT(TailPeak, 300);
}

// Every input the fuzzers have kept (crashes found once, and the seeds) runs through its reader again.
#include "Tests/Fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
// Reads each entry of a corpus folder whole, as raw bytes, and hands it to one fuzz target. The
// targets return nothing to compare, so an input passes when its call comes back.
void ReplayCorpus(const char* Folder, void (*Target)(const uint8_t*, size_t))
{
    const std::filesystem::path Dir = std::filesystem::path(TALMO_PROJECT_DIR) / "Tests/Fuzz/Corpus" / Folder;
    int32_t Inputs = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir))
    {
        std::ifstream In(Entry.path(), std::ios::binary);
        const std::string Bytes((std::istreambuf_iterator<char>(In)), {});
        SCOPED_TRACE(Entry.path().filename().string());
        Target(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
        ++Inputs;
    }
    // A loop over an empty folder would pass without having tested anything, so at least one input
    // must have run.
    EXPECT_GT(Inputs, 0) << "the corpus folder " << Dir << " is empty";
}

TEST(FuzzCorpusTest, MapLoaderSurvivesEveryKeptInput) { ReplayCorpus("MapLoader", Fuzz::LoadMapBytes); }
TEST(FuzzCorpusTest, IniReaderSurvivesEveryKeptInput) { ReplayCorpus("Ini", Fuzz::ReadIniBytes); }
}  // namespace

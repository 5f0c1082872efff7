// Saved text encodings, whole-file replacement, folder creation and reading back.
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/FileHelper.h"
#include "Engine/Platform/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
// Saves and loads files in a scratch folder and compares the bytes on disk, so encodings and
// leftovers are checked as well as round trips. Root is only a name when a test starts: tests that
// write with std::ofstream create the folder first, while the others rely on saving to create it.
// The path tests at the end need no scratch folder, but one of them changes the shared command
// line and sets it back to empty.
class FileHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test's name is part of the folder's name, so the tests of this fixture do not share
        // files.
        Root = FString((std::filesystem::temp_directory_path() / ("talmo_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name())).string());
        // A run that was killed leaves its folder behind, and old files in it would upset the test
        // that counts entries.
        std::filesystem::remove_all(Root.Std());
    }
    void TearDown() override { std::filesystem::remove_all(Root.Std()); }

    std::string Bytes(const FString& Path)
    {
        TArray<uint8> Data;
        // An ASSERT cannot be used here, because it returns without a value and this method
        // returns a string. After a failed read the comparison in the caller works on empty text.
        EXPECT_TRUE(FFileHelper::LoadFileToArray(Data, Path));
        return std::string(Data.begin(), Data.end());
    }

    FString Root;
};

TEST_F(FileHelperTest, AsciiTextIsOneBytePerCharacterWithNothingAdded)
{
    const FString Path = Root + "/a/b/report.txt";  // both folders missing
    ASSERT_TRUE(FFileHelper::SaveStringToFile("PASS x\nFAIL y\n", Path));
    EXPECT_EQ(Bytes(Path), "PASS x\nFAIL y\n");
}

TEST_F(FileHelperTest, OneNonAsciiCharacterMakesTheWholeFileUtf16WithBom)
{
    const FString Path = Root + "/r.json";
    ASSERT_TRUE(FFileHelper::SaveStringToFile("a\xC3\xA7\xF0\x9F\x98\x80", Path));  // a, c-cedilla, U+1F600
    // After the mark FF FE come a as 61 00 and the cedilla as E7 00. U+1F600 needs a surrogate
    // pair: less 0x10000 it is 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200
    // give DE00, each stored low byte first. That makes 10 bytes, and the length is passed because
    // the text contains NUL bytes.
    EXPECT_EQ(Bytes(Path), std::string("\xFF\xFE" "a\0" "\xE7\0" "\x3D\xD8\x00\xDE", 10));
    FString Back;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Back, Path));
    EXPECT_EQ(Back, "a\xC3\xA7\xF0\x9F\x98\x80");
}

TEST_F(FileHelperTest, SavingReplacesTheWholeFileAndLeavesNoTemporary)
{
    const FString Path = Root + "/r.txt";
    // The first text is longer on purpose: writing over it without cutting the file would leave
    // its tail after the word short.
    ASSERT_TRUE(FFileHelper::SaveStringToFile("a much longer first text", Path));
    ASSERT_TRUE(FFileHelper::SaveStringToFile("short", Path));
    EXPECT_EQ(Bytes(Path), "short");
    int32 Files = 0;
    for ([[maybe_unused]] const auto& E : std::filesystem::directory_iterator(Root.Std())) ++Files;
    EXPECT_EQ(Files, 1);
}

TEST_F(FileHelperTest, TemporariesOfKilledRunsAreRemovedAndLiveOnesKept)
{
    // Pids above the kernel's limit (at most 2^22) belong to no process; the parent of this test is alive.
    const std::string Dir = Root.Std();
    std::filesystem::create_directories(Dir);
    // A temporary is named after its target, then .tmp, the process id and optionally a dash with
    // a number. The parent's id makes this one belong to a running process.
    const std::string Live = "r.txt.tmp" + std::to_string(::getppid()) + "-0";
    const std::string Stale[] = {"r.txt.tmp999999999", "r.txt.tmp999999998-3"};
    // Besides the live one, these stay because they belong to another target or because what
    // follows .tmp is not a process id: 12x, -1 and nothing at all.
    const std::string Kept[] = {Live, "other.txt.tmp999999999", "r.txt.tmp12x", "r.txt.tmp-1", "r.txt.tmp"};
    std::ofstream(Dir + "/victim") << "keep me";
    for (const std::string& Name : Stale) std::ofstream(Dir + "/" + Name) << "half";
    for (const std::string& Name : Kept) std::ofstream(Dir + "/" + Name) << "other";
    // The link's name counts as stale too, so clearing must delete the link itself and leave the
    // file it points to.
    std::filesystem::create_symlink(Dir + "/victim", Dir + "/r.txt.tmp999999997");

    ASSERT_TRUE(FFileHelper::SaveStringToFile("whole", Root + "/r.txt"));
    EXPECT_EQ(Bytes(Root + "/r.txt"), "whole");
    for (const std::string& Name : Stale) EXPECT_FALSE(std::filesystem::exists(Dir + "/" + Name)) << Name;
    for (const std::string& Name : Kept) EXPECT_TRUE(std::filesystem::exists(Dir + "/" + Name)) << Name;
    // Asks about the link itself. The exists call follows links, so it would also say false for a
    // link left behind after its target was deleted.
    EXPECT_FALSE(std::filesystem::is_symlink(Dir + "/r.txt.tmp999999997"));
    EXPECT_EQ(Bytes(Root + "/victim"), "keep me") << "a planted link is removed, never followed";
}

TEST_F(FileHelperTest, RefusesPathsThatCannotBeAFile)
{
    EXPECT_FALSE(FFileHelper::SaveStringToFile("x", ""));
    EXPECT_FALSE(FFileHelper::SaveStringToFile("x", Root + "/dir/"));
    // Creates the plain file that the next line then tries to use as a folder.
    ASSERT_TRUE(FFileHelper::SaveStringToFile("x", Root + "/file"));
    EXPECT_FALSE(FFileHelper::SaveStringToFile("x", Root + "/file/under"));  // a file where a folder should be
    FString Out = "kept";
    EXPECT_FALSE(FFileHelper::LoadFileToString(Out, Root + "/missing.txt"));
    EXPECT_EQ(Out, "kept");
}

TEST_F(FileHelperTest, ReadsEveryByteOrderMark)
{
    // The UTF-16 rows pass their length because they contain NUL bytes. In the last one the high
    // byte comes first, so 00 E9 is U+00E9, which becomes C3 A9 in UTF-8.
    struct FCase
    {
        std::string Raw;
        const char* Expected;
    } Cases[] = {
        {"plain", "plain"},
        {"\xEF\xBB\xBFutf8", "utf8"},
        {std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {std::string("\xFE\xFF\0h\0\xE9", 6), "h\xC3\xA9"},
    };
    std::filesystem::create_directories(Root.Std());
    for (const FCase& C : Cases)
    {
        const FString Path = Root + "/in.txt";
        {
            // The temporary stream closes at the end of this statement, so the bytes are in the
            // file before it is loaded. Each round replaces the content of the last.
            std::ofstream(Path.Std(), std::ios::binary) << C.Raw;
        }
        FString Out;
        ASSERT_TRUE(FFileHelper::LoadFileToString(Out, Path));
        EXPECT_EQ(Out, C.Expected);
    }
}

TEST_F(FileHelperTest, ReadsBinaryFilesByteForByte)
{
    std::filesystem::create_directories(Root.Std());
    std::string Raw;
    // Three rounds of all 256 values give 768 bytes, including NUL and both line-end characters,
    // which a text read could stop at or change.
    for (int Pass = 0; Pass < 3; ++Pass)
        for (int b = 0; b < 256; ++b) Raw.push_back(static_cast<char>(b));
    const FString Path = Root + "/all.bin", Empty = Root + "/empty.bin";
    std::ofstream(Path.Std(), std::ios::binary) << Raw;
    std::ofstream(Empty.Std(), std::ios::binary).flush();

    // Starts filled, so a load that appended would give 771 elements and not 768.
    TArray<uint8> Data{1, 2, 3};
    ASSERT_TRUE(FFileHelper::LoadFileToArray(Data, Path));
    // Must stop the test on a mismatch, since the loop below indexes Data by the length of Raw.
    ASSERT_EQ(Data.size(), Raw.size());
    for (size_t i = 0; i < Raw.size(); ++i) ASSERT_EQ(Data[i], static_cast<uint8>(Raw[i])) << "byte " << i;

    // An empty file is a successful read that clears the array, unlike the failed reads below.
    ASSERT_TRUE(FFileHelper::LoadFileToArray(Data, Empty));
    EXPECT_TRUE(Data.empty());

    // A failed read leaves what the caller had.
    Data = {7, 8};
    EXPECT_FALSE(FFileHelper::LoadFileToArray(Data, Root + "/missing.bin"));
    EXPECT_FALSE(FFileHelper::LoadFileToArray(Data, Root));  // a folder
    EXPECT_EQ(Data, (TArray<uint8>{7, 8}));
    FString Text = "kept";
    EXPECT_FALSE(FFileHelper::LoadFileToString(Text, Root));
    EXPECT_EQ(Text, "kept");
}

TEST(PathsTest, SplitsAndJoins)
{
    EXPECT_EQ(FPaths::GetPath("a/b/c.json"), "a/b");
    EXPECT_EQ(FPaths::GetPath("c.json"), "");
    EXPECT_EQ(FPaths::GetCleanFilename("a/b/c.json"), "c.json");
    EXPECT_EQ(FPaths::GetBaseFilename("a/b/c.tar.json"), "c.tar");
    // The only dot belongs to the folder b.d, so the file c has no extension.
    EXPECT_EQ(FPaths::GetExtension("a/b.d/c"), "");
    EXPECT_EQ(FPaths::Combine("a/", "/b"), "a/b");
    EXPECT_EQ(FPaths::Combine("a", "b", "c.txt"), "a/b/c.txt");
    // An empty part adds no slash. With one, the relative path b would become the absolute path
    // /b.
    EXPECT_EQ(FPaths::Combine("", "b"), "b");
}

TEST(PathsTest, ProjectFoldersFollowTheCommandLine)
{
    EXPECT_TRUE(FPaths::ProjectDir().EndsWith("/"));
    EXPECT_TRUE(FPaths::DirectoryExists(FPaths::ProjectDir()));
    FCommandLine::Set("Port -ProjectDir=/tmp/elsewhere");
    // The folder is given without a final slash and comes back with one, which lets Saved/ be
    // appended directly.
    EXPECT_EQ(FPaths::ProjectDir(), "/tmp/elsewhere/");
    EXPECT_EQ(FPaths::ProjectSavedDir(), "/tmp/elsewhere/Saved/");
    FCommandLine::Set("");
    // The folder follows the current line, so the earlier setting must not be remembered once the
    // line is empty.
    EXPECT_NE(FPaths::ProjectDir(), "/tmp/elsewhere/");
}
}  // namespace

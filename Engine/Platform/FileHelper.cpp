// Text files: encoding choice, atomic replacement, and byte-order-mark aware reading.
#include "Engine/Platform/FileHelper.h"

#include "Engine/Platform/Paths.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Next code point of UTF-8 text; malformed bytes give U+FFFD and advance one byte.
uint32 DecodeUtf8(const std::string& S, size_t& i)
{
    const auto Byte = [&](size_t k) { return static_cast<uint8>(S[k]); };
    const uint8 B0 = Byte(i);
    if (B0 < 0x80) { ++i; return B0; }
    int32 Extra = 0;
    uint32 Cp = 0;
    if ((B0 & 0xE0) == 0xC0) { Extra = 1; Cp = B0 & 0x1F; }
    else if ((B0 & 0xF0) == 0xE0) { Extra = 2; Cp = B0 & 0x0F; }
    else if ((B0 & 0xF8) == 0xF0) { Extra = 3; Cp = B0 & 0x07; }
    else { ++i; return 0xFFFD; }
    if (i + static_cast<size_t>(Extra) >= S.size())
    {
        ++i;
        return 0xFFFD;
    }
    for (int32 k = 1; k <= Extra; ++k)
    {
        const uint8 B = Byte(i + static_cast<size_t>(k));
        if ((B & 0xC0) != 0x80) { ++i; return 0xFFFD; }
        Cp = (Cp << 6) | (B & 0x3F);
    }
    static const uint32 MinForLength[] = {0, 0x80, 0x800, 0x10000};
    i += static_cast<size_t>(Extra) + 1;
    if (Cp < MinForLength[Extra] || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return 0xFFFD;
    return Cp;
}

void AppendUtf16Le(std::string& Out, uint32 Unit)
{
    Out += static_cast<char>(Unit & 0xFF);
    Out += static_cast<char>((Unit >> 8) & 0xFF);
}

std::string EncodeForSave(const std::string& Text)
{
    bool bAscii = true;
    for (const char C : Text)
        if (static_cast<uint8>(C) >= 0x80)
        {
            bAscii = false;
            break;
        }
    if (bAscii) return Text;

    std::string Out;
    Out.reserve(Text.size() * 2 + 2);
    AppendUtf16Le(Out, 0xFEFF);
    for (size_t i = 0; i < Text.size();)
    {
        const uint32 Cp = DecodeUtf8(Text, i);
        if (Cp >= 0x10000)
        {
            const uint32 V = Cp - 0x10000;
            AppendUtf16Le(Out, 0xD800 | (V >> 10));
            AppendUtf16Le(Out, 0xDC00 | (V & 0x3FF));
        }
        else
            AppendUtf16Le(Out, Cp);
    }
    return Out;
}

std::string DecodeUtf16(const std::string& Bytes, size_t Start, bool bLittleEndian)
{
    std::string Out;
    Out.reserve(Bytes.size());
    const auto Unit = [&](size_t k) -> uint32 {
        const uint8 A = static_cast<uint8>(Bytes[k]);
        const uint8 B = static_cast<uint8>(Bytes[k + 1]);
        return bLittleEndian ? (A | (B << 8)) : ((A << 8) | B);
    };
    for (size_t k = Start; k + 1 < Bytes.size(); k += 2)
    {
        uint32 U = Unit(k);
        if (U >= 0xD800 && U <= 0xDBFF && k + 3 < Bytes.size())
        {
            const uint32 Low = Unit(k + 2);
            if (Low >= 0xDC00 && Low <= 0xDFFF)
            {
                U = 0x10000 + ((U - 0xD800) << 10) + (Low - 0xDC00);
                k += 2;
            }
            else
                U = 0xFFFD;
        }
        else if (U >= 0xD800 && U <= 0xDFFF)
            U = 0xFFFD;
        AppendUtf8(Out, U);
    }
    return Out;
}

// "<name>.tmp<pid>-<n>": the temporary files SaveStringToFile makes next to <name>.
bool IsTemporaryOf(const std::string& Entry, const std::string& Name, long& OutPid)
{
    const std::string Prefix = Name + ".tmp";
    if (Entry.size() <= Prefix.size() || Entry.compare(0, Prefix.size(), Prefix) != 0) return false;
    size_t i = Prefix.size();
    long Pid = 0;
    size_t Digits = 0;
    for (; i < Entry.size() && Entry[i] >= '0' && Entry[i] <= '9' && Digits < 10; ++i, ++Digits) Pid = Pid * 10 + (Entry[i] - '0');
    if (Digits == 0) return false;
    if (i < Entry.size())
    {
        if (Entry[i] != '-' || i + 1 == Entry.size()) return false;
        for (++i; i < Entry.size(); ++i)
            if (Entry[i] < '0' || Entry[i] > '9') return false;
    }
    OutPid = Pid;
    return true;
}

// Removes temporaries of Path left by runs that were killed while writing it (their process is gone).
void RemoveStaleTemporaries(const std::filesystem::path& Path)
{
    std::error_code Ec;
    const std::filesystem::path Folder = Path.has_parent_path() ? Path.parent_path() : std::filesystem::path(".");
    const std::string Name = Path.filename().string();
    for (std::filesystem::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec))
    {
        long Pid = 0;
        if (!IsTemporaryOf(It->path().filename().string(), Name, Pid)) continue;
        if (Pid == static_cast<long>(getpid())) continue;
        if (Pid > 0 && kill(static_cast<pid_t>(Pid), 0) == 0) continue;  // still writing
        if (Pid > 0 && errno == EPERM) continue;                         // alive, another user's
        std::error_code RemoveEc;
        std::filesystem::remove(It->path(), RemoveEc);
    }
}

bool WriteAll(int Fd, const std::string& Bytes)
{
    size_t Done = 0;
    while (Done < Bytes.size())
    {
        const ssize_t N = write(Fd, Bytes.data() + Done, Bytes.size() - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return false;
        Done += static_cast<size_t>(N);
    }
    return true;
}

// Writes Bytes to a new file beside Path and renames it over Path. The temporary is created exclusively (never
// an existing file or a symbolic link planted under its name) and reaches the disk before the rename, so a
// crash leaves either the old file or the whole new one.
bool ReplaceFile(const std::string& Path, const std::string& Bytes)
{
    RemoveStaleTemporaries(Path);
    static uint32 Counter = 0;
    std::string Temp;
    int Fd = -1;
    for (int32 Attempt = 0; Attempt < 100 && Fd < 0; ++Attempt)
    {
        Temp = Path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(Counter++);
        Fd = open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (Fd < 0 && errno != EEXIST) return false;
    }
    if (Fd < 0) return false;
    const bool bWritten = WriteAll(Fd, Bytes) && fsync(Fd) == 0;
    const bool bClosed = close(Fd) == 0;
    if (!bWritten || !bClosed || std::rename(Temp.c_str(), Path.c_str()) != 0)
    {
        unlink(Temp.c_str());
        return false;
    }
    // The rename itself is made durable with the folder.
    const std::filesystem::path Folder = std::filesystem::path(Path).parent_path();
    if (const int Dir = open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); Dir >= 0)
    {
        fsync(Dir);
        close(Dir);
    }
    return true;
}

// Reads the whole file into a byte container (std::string or TArray<uint8>) in one read.
template <typename TBytes>
bool ReadBytes(TBytes& Out, const FString& Path)
{
    // A folder opens as a stream too, and then claims a size no read can fill.
    std::error_code Error;
    if (!std::filesystem::is_regular_file(Path.Std(), Error)) return false;
    std::ifstream In(Path.Std(), std::ios::binary);
    if (!In) return false;
    In.seekg(0, std::ios::end);
    const std::streamoff Size = In.tellg();
    if (Size < 0) return false;
    In.seekg(0, std::ios::beg);
    // Out is left as it was when the read fails.
    TBytes Bytes(static_cast<size_t>(Size), 0);
    if (Size > 0 && !In.read(reinterpret_cast<char*>(Bytes.data()), Size)) return false;
    Out = std::move(Bytes);
    return true;
}
}  // namespace

bool FFileHelper::SaveStringToFile(const FString& Text, const FString& Path)
{
    if (Path.IsEmpty() || Path.EndsWith("/")) return false;
    const FString Folder = FPaths::GetPath(Path);
    if (!Folder.IsEmpty() && !FPaths::MakeDirectoryTree(Folder)) return false;

    return ReplaceFile(Path.Std(), EncodeForSave(Text.Std()));
}

bool FFileHelper::LoadFileToString(FString& Out, const FString& Path)
{
    std::string Bytes;
    if (!ReadBytes(Bytes, Path)) return false;
    if (Bytes.size() >= 2 && static_cast<uint8>(Bytes[0]) == 0xFF && static_cast<uint8>(Bytes[1]) == 0xFE)
        Out = FString(DecodeUtf16(Bytes, 2, true));
    else if (Bytes.size() >= 2 && static_cast<uint8>(Bytes[0]) == 0xFE && static_cast<uint8>(Bytes[1]) == 0xFF)
        Out = FString(DecodeUtf16(Bytes, 2, false));
    else if (Bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        Out = FString(Bytes.substr(3));
    else
        Out = FString(std::move(Bytes));
    return true;
}

bool FFileHelper::LoadFileToArray(TArray<uint8>& Out, const FString& Path)
{
    return ReadBytes(Out, Path);
}

// FString and the FName table.
#include "Engine/Core/String.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <mutex>
#include <ostream>
#include <unordered_map>

namespace
{
// Implements byte-wise string operations and a global name table behind small name handles. The
// string methods work on the std::string held in Data: comparisons and searches go through
// EqualChars, while slicing and case conversion return new strings and clamp out-of-range counts.
// A name is interned once under a mutex and is then just two table positions, one for its spelling
// and one for its case-blind identity, so comparing names touches neither the table nor the lock.
// The free functions at the end validate numbers, escape text for messages and encode code points.
char Lower(char C) { return static_cast<char>(std::tolower(static_cast<unsigned char>(C))); }

bool EqualChars(char A, char B, ESearchCase Case)
{
    return Case == ESearchCase::CaseSensitive ? A == B : Lower(A) == Lower(B);
}
}  // namespace

FString FString::Printf(const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    FString R = VPrintf(Format, Args);
    va_end(Args);
    return R;
}

// The text is first formatted into a stack buffer, so short results only copy into storage Data
// may already have. No argument may point into this string: for long results Data is resized
// before the arguments are read again.
FString& FString::SetPrintf(const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    char Small[256];
    va_list Copy;
    // A va_list can be walked only once, so the measuring pass uses a copy and Args stays fresh
    // for the second pass.
    va_copy(Copy, Args);
    const int N = std::vsnprintf(Small, sizeof(Small), Format, Copy);
    va_end(Copy);
    if (N < 0) Data.clear();
    else if (N < static_cast<int>(sizeof(Small))) Data.assign(Small, static_cast<size_t>(N));
    else
    {
        // vsnprintf also writes a terminator, so one extra byte is made here and dropped again
        // below.
        Data.resize(static_cast<size_t>(N) + 1);
        std::vsnprintf(Data.data(), Data.size(), Format, Args);
        Data.resize(static_cast<size_t>(N));
    }
    va_end(Args);
    return *this;
}

FString FString::VPrintf(const char* Format, va_list Args)
{
    char Small[256];
    va_list Copy;
    va_copy(Copy, Args);
    const int N = std::vsnprintf(Small, sizeof(Small), Format, Copy);
    va_end(Copy);
    if (N < 0) return FString();
    // N excludes the terminator: 255 characters still fit the 256-byte buffer, while 256 take the
    // heap path.
    if (N < static_cast<int>(sizeof(Small))) return FString(std::string(Small, static_cast<size_t>(N)));
    std::string Big(static_cast<size_t>(N) + 1, '\0');
    std::vsnprintf(Big.data(), Big.size(), Format, Args);
    Big.resize(static_cast<size_t>(N));
    return FString(std::move(Big));
}

// Tries growing precision until the text parses back to V. 0.25 gives "0.2" at one digit, which
// does not match, then "0.25" at two. Seventeen digits are enough for every finite double; a NaN
// never equals itself, so it runs through all the rounds and keeps the last text.
FString FString::SanitizeFloat(double V)
{
    char Buf[64];
    for (int Precision = 1; Precision <= 17; ++Precision)
    {
        std::snprintf(Buf, sizeof(Buf), "%.*g", Precision, V);
        if (std::strtod(Buf, nullptr) == V) break;
    }
    return FString(Buf);
}

FString FString::Join(const TArray<FString>& Parts, const char* Separator)
{
    std::string R;
    for (int32 i = 0; i < Parts.Num(); ++i)
    {
        if (i) R += Separator;
        R += Parts[i].Data;
    }
    return FString(std::move(R));
}

bool FString::Equals(const FString& Other, ESearchCase Case) const
{
    // Lower maps one byte to one byte, so strings of different length cannot match even when case
    // is ignored.
    if (Data.size() != Other.Data.size()) return false;
    for (size_t i = 0; i < Data.size(); ++i)
        if (!EqualChars(Data[i], Other.Data[i], Case)) return false;
    return true;
}

int32 FString::Find(std::string_view Sub, ESearchCase Case, int32 StartAt) const
{
    if (Sub.empty()) return StartAt <= Len() ? StartAt : INDEX_NONE;
    if (Sub.size() > Data.size()) return INDEX_NONE;
    // A negative StartAt begins at 0, and one too near the end for Sub to fit skips the loop and
    // gives INDEX_NONE.
    for (size_t i = static_cast<size_t>(std::max(StartAt, 0)); i + Sub.size() <= Data.size(); ++i)
    {
        size_t k = 0;
        while (k < Sub.size() && EqualChars(Data[i + k], Sub[k], Case)) ++k;
        if (k == Sub.size()) return static_cast<int32>(i);
    }
    return INDEX_NONE;
}

bool FString::StartsWith(std::string_view Prefix, ESearchCase Case) const
{
    if (Prefix.size() > Data.size()) return false;
    for (size_t i = 0; i < Prefix.size(); ++i)
        if (!EqualChars(Data[i], Prefix[i], Case)) return false;
    return true;
}

bool FString::EndsWith(std::string_view Suffix, ESearchCase Case) const
{
    if (Suffix.size() > Data.size()) return false;
    const size_t Off = Data.size() - Suffix.size();
    for (size_t i = 0; i < Suffix.size(); ++i)
        if (!EqualChars(Data[Off + i], Suffix[i], Case)) return false;
    return true;
}

FString FString::Left(int32 Count) const { return FString(Data.substr(0, static_cast<size_t>(std::clamp(Count, 0, Len())))); }

FString FString::Right(int32 Count) const
{
    const int32 C = std::clamp(Count, 0, Len());
    return FString(Data.substr(static_cast<size_t>(Len() - C)));
}

FString FString::Mid(int32 Start, int32 Count) const
{
    const int32 S = std::clamp(Start, 0, Len());
    // The count is limited by what remains after S, so Start and Count are never added and the
    // INT32_MAX default cannot overflow. "hello".Mid(3) has S = 3 and C = 2, giving "lo".
    const int32 C = std::clamp(Count, 0, Len() - S);
    return FString(Data.substr(static_cast<size_t>(S), static_cast<size_t>(C)));
}

FString FString::ToLower() const
{
    std::string R = Data;
    for (char& C : R) C = Lower(C);
    return FString(std::move(R));
}

FString FString::ToUpper() const
{
    std::string R = Data;
    for (char& C : R) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return FString(std::move(R));
}

FString FString::TrimStartAndEnd() const
{
    // B and E close in on the kept range. In an all-blank string B reaches E, the second loop does
    // not run and the result is empty. The unsigned char casts matter because isspace is undefined
    // for negative values.
    size_t B = 0, E = Data.size();
    while (B < E && std::isspace(static_cast<unsigned char>(Data[B]))) ++B;
    while (E > B && std::isspace(static_cast<unsigned char>(Data[E - 1]))) --E;
    return FString(Data.substr(B, E - B));
}

FString FString::Replace(std::string_view From, std::string_view To) const
{
    // An empty From would be found at every position without moving Pos on, and the loop would
    // never end.
    if (From.empty()) return *this;
    std::string R;
    size_t Pos = 0;
    for (;;)
    {
        const size_t Hit = Data.find(From, Pos);
        if (Hit == std::string::npos) break;
        R.append(Data, Pos, Hit - Pos);
        R.append(To);
        // The search resumes after the match in the source, so inserted text is not searched
        // again: replacing "aa" with "a" in "aaaa" gives "aa".
        Pos = Hit + From.size();
    }
    R.append(Data, Pos, std::string::npos);
    return FString(std::move(R));
}

int32 FString::ParseIntoArray(TArray<FString>& Out, const char* Separator, bool CullEmpty) const
{
    Out.Reset();
    const std::string_view Sep(Separator);
    size_t Pos = 0;
    for (;;)
    {
        // An empty separator counts as not found, so the whole string becomes one piece. With
        // culling off, "a,,b" gives three pieces and a trailing separator adds an empty last one;
        // with culling on, "a,,b" gives two.
        const size_t Hit = Sep.empty() ? std::string::npos : Data.find(Sep, Pos);
        std::string Piece = Data.substr(Pos, Hit == std::string::npos ? std::string::npos : Hit - Pos);
        if (!CullEmpty || !Piece.empty()) Out.Add(FString(std::move(Piece)));
        if (Hit == std::string::npos) break;
        Pos = Hit + Sep.size();
    }
    return Out.Num();
}

namespace
{
// Looks strings up by string_view, so finding a known name builds no string.
struct FViewHash
{
    using is_transparent = void;
    size_t operator()(std::string_view S) const noexcept { return std::hash<std::string_view>{}(S); }
};
using FNameIndex = std::unordered_map<std::string, uint32, FViewHash, std::equal_to<>>;

// Entry 0 is the empty name. Lookups go through the exact spelling first, then the lower-case key.
struct FNameTable
{
    // Guards the three containers below. Intern does not take it, so its caller must already hold
    // it.
    std::mutex Lock;
    std::deque<std::string> Entries{""};  // deque: c_str() pointers stay valid as the table grows
    FNameIndex ByExact{{"", 0}};
    FNameIndex ByLower{{"", 0}};

    static FNameTable& Get()
    {
        // Built on first use, so names can also be made while other static objects are being
        // initialised.
        static FNameTable T;
        return T;
    }

    uint32 Intern(std::string_view S)
    {
        auto It = ByExact.find(S);
        if (It != ByExact.end()) return It->second;
        // The id is the position the new entry is about to take. Entries are not removed or
        // reordered, so an id stays good for the life of the table.
        const uint32 I = static_cast<uint32>(Entries.size());
        Entries.emplace_back(S);
        ByExact.emplace(std::string(S), I);
        return I;
    }
};
}  // namespace

FName::FName(const char* S) : FName(std::string_view(S ? S : "")) {}

FName::FName(std::string_view S)
{
    // Both members stay 0 here, which makes these names equal to a default-constructed one without
    // taking the lock.
    if (S.empty() || S == "None") return;
    FNameTable& T = FNameTable::Get();
    std::lock_guard<std::mutex> Guard(T.Lock);
    Index = T.Intern(S);
    // Names are looked up every frame: the lower-case key is built on the stack unless it is unusually long.
    char Small[128];
    std::string Big;
    char* LowerS = Small;
    // The key is passed on as a view with its length, so no terminator is needed and exactly 128
    // characters still fit.
    if (S.size() > sizeof(Small))
    {
        Big.resize(S.size());
        LowerS = Big.data();
    }
    for (size_t i = 0; i < S.size(); ++i) LowerS[i] = Lower(S[i]);
    const std::string_view LowerView(LowerS, S.size());
    auto It = T.ByLower.find(LowerView);
    // The first spelling seen lends its index to all later case variants. In a new table "Foo"
    // gets Index 1 and Key 1; "foo" then gets Index 2 but finds Key 1, so the two compare equal
    // and still print differently.
    if (It == T.ByLower.end()) It = T.ByLower.emplace(std::string(LowerView), Index).first;
    Key = It->second;
}

const char* FName::c_str() const
{
    if (Index == 0) return "None";
    FNameTable& T = FNameTable::Get();
    // Reading the deque while another thread adds to it would be a race. The returned pointer may
    // outlive the lock because entries neither move nor change.
    std::lock_guard<std::mutex> Guard(T.Lock);
    return T.Entries[Index].c_str();
}

FString FName::ToString() const { return FString(c_str()); }

std::ostream& operator<<(std::ostream& Out, const FString& S) { return Out << S.Std(); }
std::ostream& operator<<(std::ostream& Out, FName N) { return Out << N.c_str(); }

bool ParseDecimalNumber(std::string_view S, double& Out)
{
    const auto IsDigit = [&](size_t k) { return k < S.size() && S[k] >= '0' && S[k] <= '9'; };
    size_t i = 0;
    if (i < S.size() && (S[i] == '+' || S[i] == '-')) ++i;
    size_t Digits = 0;
    for (; IsDigit(i); ++i) ++Digits;
    if (i < S.size() && S[i] == '.')
        for (++i; IsDigit(i); ++i) ++Digits;
    // Digits counts both sides of the point, so "5." and ".5" pass while "." and "+" fail.
    if (Digits == 0) return false;
    if (i < S.size() && (S[i] == 'e' || S[i] == 'E'))
    {
        ++i;
        if (i < S.size() && (S[i] == '+' || S[i] == '-')) ++i;
        if (!IsDigit(i)) return false;
        while (IsDigit(i)) ++i;
    }
    if (i != S.size()) return false;
    // strtod needs a terminated copy; the checks above leave it nothing but the number to read.
    const std::string Copy(S);
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // be misread. Out is written only once every check has passed.
    errno = 0;
    const double V = std::strtod(Copy.c_str(), nullptr);
    if (errno == ERANGE && std::fabs(V) > 1.0) return false;  // overflow; underflow to a tiny value is kept
    if (!std::isfinite(V)) return false;
    Out = V;
    return true;
}

FString EscapeForMessage(std::string_view Text, int32 MaxBytes)
{
    // The limit counts input bytes, not output: an escaped byte becomes four characters. A
    // negative MaxBytes shows nothing but the length note.
    const size_t Shown = std::min(Text.size(), static_cast<size_t>(std::max(MaxBytes, 0)));
    std::string Out;
    Out.reserve(Shown + 16);
    for (size_t i = 0; i < Shown; ++i)
    {
        // As a signed char, bytes from 0x80 up could be negative and pass the control test below;
        // unsigned, they are copied unchanged.
        const unsigned char C = static_cast<unsigned char>(Text[i]);
        if (C < 0x20 || C == 0x7F)
        {
            char Hex[8];
            std::snprintf(Hex, sizeof(Hex), "\\x%02X", C);
            Out += Hex;
        }
        else
            Out += static_cast<char>(C);
    }
    if (Shown < Text.size()) Out += "... (" + std::to_string(Text.size()) + " bytes)";
    return FString(std::move(Out));
}

void AppendUtf8(std::string& Out, uint32 CodePoint)
{
    if (CodePoint < 0x80) Out += static_cast<char>(CodePoint);
    else if (CodePoint < 0x800)
    {
        Out += static_cast<char>(0xC0 | (CodePoint >> 6));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    }
    else if (CodePoint < 0x10000)
    {
        // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
        Out += static_cast<char>(0xE0 | (CodePoint >> 12));
        Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    }
    else
    {
        Out += static_cast<char>(0xF0 | (CodePoint >> 18));
        Out += static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    }
}

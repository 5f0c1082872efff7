// FString: a UTF-8 string with the engine's vocabulary; FName: an interned, case-insensitive name.
#pragma once

#include "Engine/Core/CoreTypes.h"

#include <cstdarg>
#include <iosfwd>
#include <string>
#include <string_view>

enum class ESearchCase : uint8 { CaseSensitive, IgnoreCase };

class FString
{
public:
    FString() = default;
    FString(const char* S) : Data(S ? S : "") {}
    FString(std::string S) : Data(std::move(S)) {}
    FString(std::string_view S) : Data(S) {}

    // printf-style formatting; pass *Str for %s.
    static FString Printf(const char* Format, ...) __attribute__((format(printf, 1, 2)));
    static FString VPrintf(const char* Format, va_list Args);
    // Printf into this string, reusing its storage: per-frame text (a panel's readout) allocates nothing.
    FString& SetPrintf(const char* Format, ...) __attribute__((format(printf, 2, 3)));
    static FString FromInt(int64 V) { return FString(std::to_string(V)); }
    // The shortest text that reads back as the same float ("1", "0.5").
    static FString SanitizeFloat(double V);
    static FString Join(const TArray<FString>& Parts, const char* Separator);

    const char* operator*() const { return Data.c_str(); }
    const std::string& Std() const { return Data; }
    std::string& Std() { return Data; }
    int32 Len() const { return static_cast<int32>(Data.size()); }
    bool IsEmpty() const { return Data.empty(); }
    void Empty() { Data.clear(); }
    void Reserve(int32 N) { Data.reserve(static_cast<size_t>(N)); }

    bool Equals(const FString& Other, ESearchCase Case = ESearchCase::CaseSensitive) const;
    bool Contains(std::string_view Sub, ESearchCase Case = ESearchCase::IgnoreCase) const { return Find(Sub, Case) != INDEX_NONE; }
    int32 Find(std::string_view Sub, ESearchCase Case = ESearchCase::IgnoreCase, int32 StartAt = 0) const;
    bool StartsWith(std::string_view Prefix, ESearchCase Case = ESearchCase::IgnoreCase) const;
    bool EndsWith(std::string_view Suffix, ESearchCase Case = ESearchCase::IgnoreCase) const;

    FString Left(int32 Count) const;
    FString Right(int32 Count) const;
    FString Mid(int32 Start, int32 Count = INT32_MAX) const;
    FString ToLower() const;
    FString ToUpper() const;
    FString TrimStartAndEnd() const;
    FString Replace(std::string_view From, std::string_view To) const;
    // Splits on Separator; empty pieces are dropped when CullEmpty.
    int32 ParseIntoArray(TArray<FString>& Out, const char* Separator, bool CullEmpty = true) const;

    FString& operator+=(const FString& O) { Data += O.Data; return *this; }
    FString& operator+=(const char* O) { Data += O; return *this; }
    FString& operator+=(char C) { Data += C; return *this; }
    friend FString operator+(const FString& A, const FString& B) { return FString(A.Data + B.Data); }
    friend FString operator+(const FString& A, const char* B) { return FString(A.Data + B); }
    friend FString operator+(const char* A, const FString& B) { return FString(A + B.Data); }
    friend bool operator==(const FString& A, const FString& B) { return A.Data == B.Data; }
    friend bool operator==(const FString& A, const char* B) { return A.Data == B; }
    friend bool operator<(const FString& A, const FString& B) { return A.Data < B.Data; }
    char operator[](int32 I) const { return Data[static_cast<size_t>(I)]; }

private:
    std::string Data;
};

std::ostream& operator<<(std::ostream& Out, const FString& S);

// Reads decimal text only: an optional sign, digits with at most one point, an optional exponent, and nothing
// else (no blanks, hexadecimal, "inf" or "nan"). False for a value a double cannot hold.
bool ParseDecimalNumber(std::string_view Text, double& Out);
// Text fit for a one-line message: at most MaxBytes of it (then "..." and the full length), with control
// bytes, NUL and DEL written as \xNN, so a hostile value neither floods nor drives the terminal.
FString EscapeForMessage(std::string_view Text, int32 MaxBytes = 64);
// Appends CodePoint (at most U+10FFFF) to Out as UTF-8.
void AppendUtf8(std::string& Out, uint32 CodePoint);

template <>
struct std::hash<FString>
{
    size_t operator()(const FString& S) const noexcept { return std::hash<std::string>()(S.Std()); }
};

// An interned name: compares without regard to case and keeps the spelling it was first made with.
class FName
{
public:
    FName() = default;
    FName(const char* S);
    FName(const FString& S) : FName(*S) {}
    FName(std::string_view S);

    bool IsNone() const { return Index == 0; }
    FString ToString() const;
    const char* c_str() const;
    // Same name regardless of case.
    friend bool operator==(FName A, FName B) { return A.Key == B.Key; }
    friend bool operator!=(FName A, FName B) { return A.Key != B.Key; }
    friend bool operator<(FName A, FName B) { return A.Key < B.Key; }
    uint32 GetComparisonIndex() const { return Key; }

private:
    uint32 Index = 0;  // entry holding the spelling
    uint32 Key = 0;    // entry of the lower-case form, the identity used for comparison
};

inline const FName NAME_None;

std::ostream& operator<<(std::ostream& Out, FName N);

template <>
struct std::hash<FName>
{
    size_t operator()(FName N) const noexcept { return N.GetComparisonIndex(); }
};

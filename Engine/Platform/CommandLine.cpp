// Command-line storage and switch matching.
#include "Engine/Platform/CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace
{
FString& Storage()
{
    static FString Line;
    return Line;
}

uint32 Generation = 0;

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

// Finds NameWithEquals at the start of a token (optionally after "-" or "/"); returns the index just past
// it, or -1.
int32 FindValueStart(const std::string& S, const char* Name)
{
    const size_t NameLen = std::char_traits<char>::length(Name);
    if (NameLen == 0) return -1;
    for (size_t i = 0; i + NameLen <= S.size(); ++i)
    {
        if (strncasecmp(S.c_str() + i, Name, NameLen) != 0) continue;
        size_t TokenStart = i;
        if (TokenStart > 0 && (S[TokenStart - 1] == '-' || S[TokenStart - 1] == '/')) --TokenStart;
        // A quote may open an argument that holds the whole "Name=value with blanks".
        if (TokenStart > 0 && S[TokenStart - 1] == '"') --TokenStart;
        if (TokenStart == 0 || IsBlank(S[TokenStart - 1])) return static_cast<int32>(i + NameLen);
    }
    return -1;
}
}  // namespace

void FCommandLine::Set(int32 Argc, char** Argv)
{
    std::string Line;
    for (int32 i = 1; i < Argc; ++i)
    {
        if (!Line.empty()) Line += ' ';
        const std::string Arg = Argv[i] ? Argv[i] : "";
        const bool bHasBlank = Arg.find_first_of(" \t") != std::string::npos;
        const size_t Eq = Arg.find('=');
        if (bHasBlank && Eq != std::string::npos && Arg.find('"') == std::string::npos)
            Line += Arg.substr(0, Eq + 1) + "\"" + Arg.substr(Eq + 1) + "\"";
        else if (bHasBlank && Arg.find('"') == std::string::npos)
            Line += "\"" + Arg + "\"";
        else
            Line += Arg;
    }
    Storage() = FString(std::move(Line));
    ++Generation;
}

void FCommandLine::Set(const FString& Line)
{
    Storage() = Line;
    ++Generation;
}

uint32 FCommandLine::GetGeneration() { return Generation; }

const FString& FCommandLine::Get() { return Storage(); }

bool FParse::Param(const FString& Stream, const char* Switch)
{
    const std::string& S = Stream.Std();
    const size_t Len = std::char_traits<char>::length(Switch);
    if (Len == 0) return false;
    for (size_t i = 1; i + Len <= S.size(); ++i)
    {
        if (S[i - 1] != '-' && S[i - 1] != '/') continue;
        // The marker must itself start a token, so "a/b-Switch" or a path inside a value does not count.
        if (i >= 2 && !IsBlank(S[i - 2]) && S[i - 2] != '"') continue;
        if (strncasecmp(S.c_str() + i, Switch, Len) != 0) continue;
        const size_t End = i + Len;
        if (End == S.size() || IsBlank(S[End]) || S[End] == '"') return true;
    }
    return false;
}

bool FParse::Value(const FString& Stream, const char* NameWithEquals, FString& Out)
{
    const std::string& S = Stream.Std();
    const int32 Start = FindValueStart(S, NameWithEquals);
    if (Start < 0) return false;
    size_t i = static_cast<size_t>(Start);
    std::string V;
    if (i < S.size() && S[i] == '"')
    {
        const size_t Close = S.find('"', i + 1);
        V = S.substr(i + 1, Close == std::string::npos ? std::string::npos : Close - i - 1);
    }
    else
    {
        size_t End = i;
        while (End < S.size() && !IsBlank(S[End]) && S[End] != '"') ++End;
        V = S.substr(i, End - i);
    }
    Out = FString(std::move(V));
    return true;
}

bool FParse::Value(const FString& Stream, const char* NameWithEquals, double& Out)
{
    FString Text;
    if (!Value(Stream, NameWithEquals, Text) || Text.IsEmpty()) return false;
    char* End = nullptr;
    errno = 0;
    const double V = std::strtod(*Text, &End);
    if (End == *Text || *End != '\0' || errno == ERANGE) return false;
    Out = V;
    return true;
}

bool FParse::Value(const FString& Stream, const char* NameWithEquals, float& Out)
{
    double V = 0.0;
    if (!Value(Stream, NameWithEquals, V)) return false;
    Out = static_cast<float>(V);
    return true;
}

bool FParse::Value(const FString& Stream, const char* NameWithEquals, int32& Out)
{
    FString Text;
    if (!Value(Stream, NameWithEquals, Text) || Text.IsEmpty()) return false;
    char* End = nullptr;
    errno = 0;
    const long V = std::strtol(*Text, &End, 10);
    if (End == *Text || *End != '\0' || errno == ERANGE || V < INT32_MIN || V > INT32_MAX) return false;
    Out = static_cast<int32>(V);
    return true;
}

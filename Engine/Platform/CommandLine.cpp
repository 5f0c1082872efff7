// Command-line storage and switch matching.
#include "Engine/Platform/CommandLine.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <strings.h>
#include <vector>

namespace
{
// Stores one command line for the process and finds switches and values in any line it is given.
// Both Set overloads replace the text and raise Generation, which lets readers such as FApp notice
// the change. The FParse functions split the line through ArgumentsOf and compare names with
// MatchName, ignoring case. The number overloads of Value build on the text overload and leave Out
// untouched on failure.
FString& Storage()
{
    static FString Line;
    return Line;
}

uint32 Generation = 0;

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

// One argument with its quotes removed. Head counts its leading characters written outside quotes: only
// there does a switch or a value name stand, so -X="a -Y b" never turns on Y.
struct FArgument
{
    std::string Text;
    size_t Head = 0;
};

// Splits S at blanks outside quotes. An unterminated quote ends the list before the broken argument and
// gives it, as written, in OutBad.
bool SplitArguments(const std::string& S, std::vector<FArgument>& Out, std::string* OutBad)
{
    Out.clear();
    size_t i = 0;
    while (i < S.size())
    {
        while (i < S.size() && IsBlank(S[i])) ++i;
        if (i >= S.size()) break;
        const size_t Start = i;
        FArgument Arg;
        bool bQuoted = false, bSeenQuote = false;
        for (; i < S.size() && (bQuoted || !IsBlank(S[i])); ++i)
        {
            if (S[i] == '"')
            {
                bQuoted = !bQuoted;
                bSeenQuote = true;
                continue;
            }
            // Head stops growing at the first quote, even if more text follows the closing one.
            // For -X="a b" the text is -X=a b and Head is 3.
            Arg.Text += S[i];
            if (!bSeenQuote) ++Arg.Head;
        }
        if (bQuoted)
        {
            if (OutBad)
            {
                // The report runs from the argument's start to the first blank after its first
                // quote, so it does not swallow the rest of the line: -X="a b c gives -X="a.
                const size_t Blank = S.find_first_of(" \t\r\n", S.find('"', Start));
                *OutBad = S.substr(Start, Blank == std::string::npos ? std::string::npos : Blank - Start);
            }
            return false;
        }
        Out.push_back(std::move(Arg));
    }
    return true;
}

// The arguments of Stream. Systems ask about the same line over and over: the last split is kept.
const std::vector<FArgument>& ArgumentsOf(const FString& Stream)
{
    // The returned list is overwritten when a different line is asked for, so callers must not
    // keep the reference.
    static std::string Last;
    static std::vector<FArgument> Args;
    static bool bSplit = false;
    if (!bSplit || Last != Stream.Std())
    {
        Last = Stream.Std();
        // The result is ignored on purpose of use: arguments before an unclosed quote are kept in
        // Args and still work.
        SplitArguments(Last, Args, nullptr);
        bSplit = true;
    }
    return Args;
}

// Index just past "-Name", "/Name" or "Name" at the start of Arg, all outside quotes; 0 when absent.
size_t MatchName(const FArgument& Arg, const char* Name, size_t NameLen)
{
    const size_t Marker = !Arg.Text.empty() && (Arg.Text[0] == '-' || Arg.Text[0] == '/') ? 1 : 0;
    // The whole name must lie within Head, so quoted text cannot match. With the name
    // FixedDeltaSeconds= and the argument -FixedDeltaSeconds=0.02 the result is 19, where the
    // value starts.
    if (Arg.Head < Marker + NameLen || strncasecmp(Arg.Text.c_str() + Marker, Name, NameLen) != 0) return 0;
    return Marker + NameLen;
}
}  // namespace

void FCommandLine::Set(int32 Argc, char** Argv)
{
    std::string Line;
    // Starts at 1 to leave out the program name.
    for (int32 i = 1; i < Argc; ++i)
    {
        if (!Line.empty()) Line += ' ';
        const std::string Arg = Argv[i] ? Argv[i] : "";
        const bool bHasBlank = Arg.find_first_of(" \t") != std::string::npos;
        const size_t Eq = Arg.find('=');
        // Arguments arrive with blanks inside them, so quotes are put back to keep each one whole.
        // They go after the equals sign, as in -Map="My Level", because the name must stay outside
        // quotes for MatchName. Arguments that already contain a quote are taken as they are.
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

bool FCommandLine::Check(const FString& Line, FString& OutError)
{
    std::vector<FArgument> Args;
    std::string Bad;
    // True means the line is well formed; OutError is written only on failure.
    if (SplitArguments(Line.Std(), Args, &Bad)) return true;
    OutError = FString::Printf("command line: argument %s has no closing quote", *EscapeForMessage(Bad, 200));
    return false;
}

bool FParse::Param(const FString& Stream, const char* Switch)
{
    const size_t Len = std::char_traits<char>::length(Switch);
    // An empty name would match at the start of any argument, so it is refused.
    if (Len == 0) return false;
    for (const FArgument& Arg : ArgumentsOf(Stream))
    {
        if (Arg.Text.empty() || (Arg.Text[0] != '-' && Arg.Text[0] != '/')) continue;
        // The switch must fill the whole argument with no quoted text: nullrhi matches -nullrhi
        // but not -nullrhi=1. Unlike Value, this needs the leading - or /.
        if (Arg.Head == Arg.Text.size() && MatchName(Arg, Switch, Len) == Arg.Text.size()) return true;
    }
    return false;
}

bool FParse::Value(const FString& Stream, const char* NameWithEquals, FString& Out)
{
    const size_t Len = std::char_traits<char>::length(NameWithEquals);
    if (Len == 0) return false;
    for (const FArgument& Arg : ArgumentsOf(Stream))
        if (const size_t Start = MatchName(Arg, NameWithEquals, Len))
        {
            // The first match wins. An empty value, as in -X=, still returns true here, while the
            // number overloads reject it.
            Out = FString(Arg.Text.substr(Start));
            return true;
        }
    return false;
}

bool FParse::Value(const FString& Stream, const char* NameWithEquals, double& Out)
{
    FString Text;
    if (!Value(Stream, NameWithEquals, Text) || Text.IsEmpty()) return false;
    double V = 0.0;
    if (!ParseDecimalNumber(Text.Std(), V)) return false;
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
    // Decimal digits after an optional sign, nothing else.
    const size_t Sign = Text[0] == '-' || Text[0] == '+' ? 1 : 0;
    // A sign with no digits after it is not a number.
    if (Text.Std().size() == Sign) return false;
    for (size_t i = Sign; i < Text.Std().size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(Text.Std()[i]))) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good value.
    errno = 0;
    const long V = std::strtol(*Text, nullptr, 10);
    // Covers both overflow of long and values that fit long but not int32, such as 2147483648
    // where long has 64 bits.
    if (errno == ERANGE || V < INT32_MIN || V > INT32_MAX) return false;
    Out = static_cast<int32>(V);
    return true;
}

// Content JSON: a strict reader (RFC 8259: no comments, no trailing commas, UTF-8 checked) that builds the tree in
// place as it reads, counting lines as it goes, so each value gets the line it starts on. Meshes are files of a
// hundred thousand values or more, so it reads without a token buffer: numbers are converted where they stand.
#include "Engine/Content/ContentJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace
{
class FReader
{
public:
    FReader(const char* Begin, const char* InEnd) : P(Begin), End(InEnd), LineStart(Begin)
    {
        // Room for every depth from the start: a deeper level is added while the levels above hold on to theirs.
        ValuesAt.reserve(FContentJson::MaxDepth);
        KeysAt.reserve(FContentJson::MaxDepth);
    }

    FString Error;

    bool Read(FContentJson& Root)
    {
        // A byte-order mark may open the text; a lone first byte of one is a broken mark.
        if (P != End && static_cast<unsigned char>(*P) == 0xEF)
        {
            if (End - P < 3 || static_cast<unsigned char>(P[1]) != 0xBB || static_cast<unsigned char>(P[2]) != 0xBF)
                return Fail(P, "invalid BOM; must be 0xEF 0xBB 0xBF if given");
            P += 3;
            LineStart = P;
        }
        SkipSpace();
        if (!Value(Root, 0)) return false;
        SkipSpace();
        return P == End || Fail(P, "unexpected " + Describe(P) + "; expected the end of the input");
    }

private:
    const char* P;
    const char* End;
    int32 Line = 1;
    const char* LineStart;
    // The members read so far of the container open at each depth. A container's list is only sized once it
    // is closed, so it takes one allocation; these lists keep their room from one container to the next.
    std::vector<std::vector<FContentJson>> ValuesAt;
    std::vector<std::vector<std::string>> KeysAt;

    template <class T>
    static void TakeInto(std::vector<T>& Out, std::vector<T>& Read)
    {
        Out.reserve(Read.size());
        for (T& Item : Read) Out.push_back(std::move(Item));
        Read.clear();
    }

    bool Fail(const char* At, const FString& Reason)
    {
        Error = FString::Printf("line %d, column %d: %s", Line, static_cast<int32>(At - LineStart) + 1, *Reason);
        return false;
    }

    // What stands at At, for a message: a character, or the end.
    FString Describe(const char* At) const
    {
        if (At == End) return "end of input";
        const unsigned char C = static_cast<unsigned char>(*At);
        if (C >= 0x20 && C < 0x7F) return FString::Printf("'%c'", C);
        return FString::Printf("byte 0x%02X", C);
    }

    void SkipSpace()
    {
        for (; P != End; ++P)
        {
            if (*P == '\n')
            {
                ++Line;
                LineStart = P + 1;
            }
            else if (*P != ' ' && *P != '\t' && *P != '\r')
                return;
        }
    }

    bool Value(FContentJson& Out, int32 Depth)
    {
        Out.Line = Line;
        if (P == End) return Fail(P, "unexpected end of input; expected a value");
        switch (*P)
        {
            case '{': return Object(Out, Depth);
            case '[': return Array(Out, Depth);
            case '"':
                Out.Type = FContentJson::EType::String;
                return String(Out.String);
            case 't': return Literal(Out, "true", FContentJson::EType::Bool, true);
            case 'f': return Literal(Out, "false", FContentJson::EType::Bool, false);
            case 'n': return Literal(Out, "null", FContentJson::EType::Null, false);
            default:
                if (*P == '-' || (*P >= '0' && *P <= '9')) return Number(Out);
                return Fail(P, "unexpected " + Describe(P) + "; expected a value");
        }
    }

    bool Literal(FContentJson& Out, std::string_view Word, FContentJson::EType Type, bool bValue)
    {
        if (static_cast<size_t>(End - P) < Word.size() || std::string_view(P, Word.size()) != Word) return Fail(P, "invalid literal");
        P += Word.size();
        Out.Type = Type;
        Out.bBool = bValue;
        return true;
    }

    bool Enter(int32 Depth)
    {
        // Every reader walks the tree by recursion, this one too.
        if (Depth >= FContentJson::MaxDepth) return Fail(P, FString::Printf("arrays and objects nested deeper than %d levels", FContentJson::MaxDepth));
        if (ValuesAt.size() <= static_cast<size_t>(Depth))
        {
            ValuesAt.emplace_back();
            KeysAt.emplace_back();
        }
        return true;
    }

    // Past the opening bracket; true when Close follows at once (an empty array or object).
    bool Opens(FContentJson& Out, FContentJson::EType Type, char Close)
    {
        Out.Type = Type;
        ++P;
        SkipSpace();
        if (P == End || *P != Close) return false;
        ++P;
        return true;
    }

    // After a member: a comma (bNext) or the closing bracket; anything else is refused.
    bool Separator(char Close, bool& bNext)
    {
        SkipSpace();
        if (P == End || (*P != ',' && *P != Close)) return Fail(P, FString::Printf("unexpected %s; expected ',' or '%c'", *Describe(P), Close));
        bNext = *P++ == ',';
        SkipSpace();
        return true;
    }

    bool Array(FContentJson& Out, int32 Depth)
    {
        if (!Enter(Depth)) return false;
        if (Opens(Out, FContentJson::EType::Array, ']')) return true;
        std::vector<FContentJson>& Values = ValuesAt[static_cast<size_t>(Depth)];
        for (bool bNext = true; bNext;)
            if (!Value(Values.emplace_back(), Depth + 1) || !Separator(']', bNext)) return false;
        TakeInto(Out.Items, Values);
        return true;
    }

    bool Object(FContentJson& Out, int32 Depth)
    {
        if (!Enter(Depth)) return false;
        if (Opens(Out, FContentJson::EType::Object, '}')) return true;
        std::vector<FContentJson>& Values = ValuesAt[static_cast<size_t>(Depth)];
        std::vector<std::string>& Keys = KeysAt[static_cast<size_t>(Depth)];
        for (bool bNext = true; bNext;)
        {
            if (P == End || *P != '"') return Fail(P, "unexpected " + Describe(P) + "; expected a member name (a string)");
            const char* KeyAt = P;
            std::string& Key = Keys.emplace_back();
            if (!String(Key)) return false;
            // Field names are looked up as C strings everywhere; one cut short by a NUL would name no field.
            if (Key.find('\0') != std::string::npos)
                return Fail(KeyAt, FString::Printf("the key \"%s\" holds a NUL character (\\u0000)", *EscapeForMessage(Key)));
            SkipSpace();
            if (P == End || *P != ':') return Fail(P, "unexpected " + Describe(P) + "; expected ':'");
            ++P;
            SkipSpace();
            if (!Value(Values.emplace_back(), Depth + 1) || !Separator('}', bNext)) return false;
        }
        TakeInto(Out.Items, Values);
        TakeInto(Out.Keys, Keys);
        return true;
    }

    static int32 Hex(char C)
    {
        if (C >= '0' && C <= '9') return C - '0';
        if (C >= 'a' && C <= 'f') return C - 'a' + 10;
        if (C >= 'A' && C <= 'F') return C - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u" at P; -1 when they are not there.
    int32 CodeUnit()
    {
        if (End - P < 4) return -1;
        int32 Unit = 0;
        for (int32 i = 0; i < 4; ++i)
        {
            const int32 D = Hex(P[i]);
            if (D < 0) return -1;
            Unit = Unit * 16 + D;
        }
        P += 4;
        return Unit;
    }

    // The length of the well-formed UTF-8 sequence at P (a lead byte of 0x80 or more), or 0.
    size_t Utf8Length() const
    {
        const auto B = [this](ptrdiff_t i) { return P + i < End ? static_cast<unsigned char>(P[i]) : 0u; };
        const auto In = [](unsigned V, unsigned Lo, unsigned Hi) { return V >= Lo && V <= Hi; };
        const unsigned Lead = B(0);
        if (In(Lead, 0xC2, 0xDF)) return In(B(1), 0x80, 0xBF) ? 2 : 0;
        unsigned Lo = 0x80, Hi = 0xBF;  // the second byte's range, narrowed where the lead allows less
        if (Lead == 0xE0) Lo = 0xA0;
        else if (Lead == 0xED) Hi = 0x9F;  // no surrogates
        if (In(Lead, 0xE0, 0xEF)) return In(B(1), Lo, Hi) && In(B(2), 0x80, 0xBF) ? 3 : 0;
        if (Lead == 0xF0) Lo = 0x90;
        else if (Lead == 0xF4) Hi = 0x8F;  // nothing past U+10FFFF
        if (In(Lead, 0xF0, 0xF4)) return In(B(1), Lo, Hi) && In(B(2), 0x80, 0xBF) && In(B(3), 0x80, 0xBF) ? 4 : 0;
        return 0;
    }

    bool String(std::string& Out)
    {
        ++P;  // the opening quote
        for (;;)
        {
            // Plain printable ASCII goes over in one piece.
            const char* Run = P;
            while (P != End && static_cast<unsigned char>(*P) >= 0x20 && static_cast<unsigned char>(*P) < 0x80 && *P != '"' && *P != '\\') ++P;
            Out.append(Run, static_cast<size_t>(P - Run));
            if (P == End) return Fail(P, "invalid string: missing closing quote");
            const unsigned char C = static_cast<unsigned char>(*P);
            if (C == '"')
            {
                ++P;
                return true;
            }
            if (C < 0x20)
                return Fail(P, FString::Printf("invalid string: control character U+%04X must be escaped", static_cast<uint32>(C)));
            if (C >= 0x80)
            {
                const size_t Length = Utf8Length();
                if (Length == 0) return Fail(P, "invalid string: ill-formed UTF-8 byte");
                Out.append(P, Length);
                P += Length;
                continue;
            }
            // A backslash.
            const char* EscapeAt = P++;
            if (P == End) return Fail(P, "invalid string: missing closing quote");
            switch (*P++)
            {
                case '"': Out += '"'; break;
                case '\\': Out += '\\'; break;
                case '/': Out += '/'; break;
                case 'b': Out += '\b'; break;
                case 'f': Out += '\f'; break;
                case 'n': Out += '\n'; break;
                case 'r': Out += '\r'; break;
                case 't': Out += '\t'; break;
                case 'u':
                {
                    int32 Unit = CodeUnit();
                    if (Unit < 0) return Fail(EscapeAt, "invalid string: '\\u' must be followed by 4 hex digits");
                    uint32 Code = static_cast<uint32>(Unit);
                    if (Code >= 0xDC00 && Code <= 0xDFFF) return Fail(EscapeAt, "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
                    if (Code >= 0xD800 && Code <= 0xDBFF)
                    {
                        const char* LowAt = P;
                        if (End - P < 2 || P[0] != '\\' || P[1] != 'u')
                            return Fail(LowAt, "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
                        P += 2;
                        const int32 Low = CodeUnit();
                        if (Low < 0) return Fail(LowAt, "invalid string: '\\u' must be followed by 4 hex digits");
                        if (Low < 0xDC00 || Low > 0xDFFF)
                            return Fail(LowAt, "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
                        Code = 0x10000 + ((Code - 0xD800) << 10) + (static_cast<uint32>(Low) - 0xDC00);
                    }
                    AppendUtf8(Out, Code);
                    break;
                }
                default: return Fail(EscapeAt, "invalid string: forbidden character after backslash");
            }
        }
    }

    static bool Digit(const char* At, const char* End) { return At != End && *At >= '0' && *At <= '9'; }

    // A number as the library readers give it: written without fraction or exponent and within 64 bits, it is
    // a whole number (converted from its integer, so "-0" is 0); anything else is the nearest double.
    bool Number(FContentJson& Out)
    {
        const char* Start = P;
        const bool bNegative = *P == '-';
        if (bNegative) ++P;
        if (!Digit(P, End)) return Fail(P, "invalid number; expected digit after '-'");
        uint64 Whole = 0;
        bool bFits = true;
        if (*P == '0')
            ++P;
        else
            for (; Digit(P, End); ++P)
            {
                const uint64 D = static_cast<uint64>(*P - '0');
                if (Whole > (std::numeric_limits<uint64>::max() - D) / 10) bFits = false;
                Whole = Whole * 10 + D;
            }
        bool bInteger = true;
        if (P != End && *P == '.')
        {
            ++P;
            if (!Digit(P, End)) return Fail(P, "invalid number; expected digit after '.'");
            while (Digit(P, End)) ++P;
            bInteger = false;
        }
        if (P != End && (*P == 'e' || *P == 'E'))
        {
            ++P;
            if (P != End && (*P == '+' || *P == '-')) ++P;
            if (!Digit(P, End)) return Fail(P, "invalid number; expected digit after exponent sign");
            while (Digit(P, End)) ++P;
            bInteger = false;
        }
        Out.Type = FContentJson::EType::Number;
        constexpr uint64 MostNegative = uint64(1) << 63;
        if (bInteger && bFits && (!bNegative || Whole <= MostNegative))
        {
            Out.bInteger = true;
            if (!bNegative)
                Out.Number = static_cast<double>(Whole);
            else
                Out.Number = static_cast<double>(Whole == MostNegative ? std::numeric_limits<int64>::min() : -static_cast<int64>(Whole));
            return true;
        }
        double V = 0;
        const std::from_chars_result R = std::from_chars(Start, P, V);
        if (R.ec == std::errc::result_out_of_range)
        {
            // Too small rounds to a signed zero, as the C library reads it; too large is refused.
            const std::string Token(Start, P);
            V = std::strtod(Token.c_str(), nullptr);
            if (!std::isfinite(V)) return Fail(Start, FString::Printf("number overflow parsing '%s'", Token.c_str()));
        }
        Out.Number = V;
        return true;
    }
};
}  // namespace

FContentJson::~FContentJson()
{
    if (Items.empty()) return;
    // Lists of children are taken whole onto one stack and freed there, each child's own list taken first, so
    // every destructor below sees no items and no nesting a file can hold overflows the stack.
    std::vector<std::vector<FContentJson>> Pending;
    Pending.push_back(std::move(Items));
    while (!Pending.empty())
    {
        std::vector<FContentJson> List = std::move(Pending.back());
        Pending.pop_back();
        for (FContentJson& Child : List)
            if (!Child.Items.empty()) Pending.push_back(std::move(Child.Items));
    }
}

const FContentJson* FContentJson::Find(std::string_view Key) const
{
    for (size_t i = 0; i < Keys.size(); ++i)
        if (Keys[i] == Key) return &Items[i];
    return nullptr;
}

const char* FContentJson::TypeName() const
{
    switch (Type)
    {
        case EType::Null: return "null";
        case EType::Bool: return "boolean";
        case EType::Number: return "number";
        case EType::String: return "string";
        case EType::Array: return "array";
        case EType::Object: return "object";
    }
    return "value";
}

bool FContentJson::Parse(const FString& Text, FContentJson& Out, FString& OutError)
{
    const char* Begin = Text.Std().data();
    FReader Reader(Begin, Begin + Text.Std().size());
    FContentJson Root;
    if (!Reader.Read(Root))
    {
        OutError = Reader.Error;
        return false;
    }
    Out = std::move(Root);
    return true;
}

bool FContentJson::ParseFile(const FString& Path, FContentJson& Out, FString& OutError)
{
    std::ifstream File(Path.Std(), std::ios::binary);
    if (!File)
    {
        OutError = Path + ": cannot be read";
        return false;
    }
    std::ostringstream Buffer;
    Buffer << File.rdbuf();
    std::string Text = Buffer.str();
    if (Text.size() >= 3 && static_cast<unsigned char>(Text[0]) == 0xEF && static_cast<unsigned char>(Text[1]) == 0xBB &&
        static_cast<unsigned char>(Text[2]) == 0xBF)
        Text.erase(0, 3);
    FString Error;
    if (!Parse(FString(std::move(Text)), Out, Error))
    {
        // "path:line:column: reason"
        FString Where = Error;
        int32 Line = 0, Column = 0;
        char Reason[1024] = {0};
        if (std::sscanf(*Error, "line %d, column %d: %1023[^\n]", &Line, &Column, Reason) == 3)
            Where = FString::Printf("%d:%d: %s", Line, Column, Reason);
        OutError = Path + ":" + Where;
        return false;
    }
    return true;
}

bool ReadJsonVector(const FContentJson& J, FVector& Out)
{
    double V[3];
    if (!ReadJsonNumbers(J, 3, 3, V)) return false;
    Out = FVector(V[0], V[1], V[2]);
    return true;
}

bool ReadJsonNumbers(const FContentJson& J, int32 Min, int32 Max, double* Out, int32* OutCount)
{
    if (!J.IsArray()) return false;
    const int32 N = static_cast<int32>(J.Items.size());
    if (N < Min || N > Max) return false;
    for (int32 i = 0; i < N; ++i)
    {
        if (!J.Items[static_cast<size_t>(i)].IsNumber()) return false;
        Out[i] = J.Items[static_cast<size_t>(i)].Number;
    }
    if (OutCount) *OutCount = N;
    return true;
}

const char* FindUnknownJsonKey(const FContentJson& Object, std::initializer_list<std::string_view> Known)
{
    for (const std::string& Key : Object.Keys)
        if (std::find(Known.begin(), Known.end(), std::string_view(Key)) == Known.end()) return Key.c_str();
    return nullptr;
}

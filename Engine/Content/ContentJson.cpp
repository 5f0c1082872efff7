// Content JSON: nlohmann's SAX parser over an iterator that tracks how far it has read, so each value gets its line.
#include "Engine/Content/ContentJson.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <sstream>

namespace
{
// Reports through Reached the end of what the lexer has consumed.
struct FTrackingIterator
{
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* P = nullptr;
    const char** Reached = nullptr;

    reference operator*() const { return *P; }
    FTrackingIterator& operator++()
    {
        ++P;
        *Reached = P;
        return *this;
    }
    FTrackingIterator operator++(int)
    {
        FTrackingIterator Old = *this;
        ++*this;
        return Old;
    }
    bool operator==(const FTrackingIterator& O) const { return P == O.P; }
    bool operator!=(const FTrackingIterator& O) const { return P != O.P; }
};

class FTreeBuilder
{
public:
    using json = nlohmann::json;

    FTreeBuilder(const char* InBegin, const char* InEnd, const char** InReached) : Begin(InBegin), Reached(InReached)
    {
        for (const char* C = InBegin; C != InEnd; ++C)
            if (*C == '\n') NewLines.push_back(static_cast<size_t>(C - InBegin));
    }

    FContentJson Root;
    FString Error;

    int32 LineAt(size_t Offset) const
    {
        return static_cast<int32>(std::upper_bound(NewLines.begin(), NewLines.end(), Offset) - NewLines.begin()) + 1;
    }

    // The lexer has read the last character of a string, literal or bracket; a number also one character beyond.
    int32 CurrentLine(size_t Back) const
    {
        const size_t Read = static_cast<size_t>(*Reached - Begin);
        return LineAt(Read > Back ? Read - Back : 0);
    }

    bool null() { return Add(Make(FContentJson::EType::Null, 1)); }
    bool boolean(bool V)
    {
        FContentJson J = Make(FContentJson::EType::Bool, 1);
        J.bBool = V;
        return Add(std::move(J));
    }
    bool number_integer(json::number_integer_t V) { return AddNumber(static_cast<double>(V), true); }
    bool number_unsigned(json::number_unsigned_t V) { return AddNumber(static_cast<double>(V), true); }
    bool number_float(json::number_float_t V, const json::string_t&) { return AddNumber(V, false); }
    bool string(json::string_t& V)
    {
        FContentJson J = Make(FContentJson::EType::String, 1);
        J.String = std::move(V);
        return Add(std::move(J));
    }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t)
    {
        if (!CheckDepth()) return false;
        Stack.push_back({Make(FContentJson::EType::Object, 1), {}});
        return true;
    }
    bool key(json::string_t& K)
    {
        // Field names are looked up as C strings everywhere; one cut short by a NUL would name no field.
        if (K.find('\0') != std::string::npos)
        {
            SetError(FString::Printf("the key \"%s\" holds a NUL character (\\u0000)", *EscapeForMessage(K)));
            return false;
        }
        Stack.back().PendingKey = std::move(K);
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t)
    {
        if (!CheckDepth()) return false;
        Stack.push_back({Make(FContentJson::EType::Array, 1), {}});
        return true;
    }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t Position, const std::string&, const nlohmann::detail::exception& Ex)
    {
        // The reader's own message carries a prefix and its own position; keep only the reason.
        std::string Reason = Ex.what();
        if (const size_t Col = Reason.find("column "); Col != std::string::npos)
            if (const size_t Colon = Reason.find(": ", Col); Colon != std::string::npos) Reason = Reason.substr(Colon + 2);
        const size_t Offset = Position > 0 ? Position - 1 : 0;
        const int32 Line = LineAt(Offset);
        const size_t LineStart = Line > 1 ? NewLines[static_cast<size_t>(Line - 2)] + 1 : 0;
        Error = FString::Printf("line %d, column %d: %s", Line, static_cast<int32>(Offset - LineStart) + 1, Reason.c_str());
        return false;
    }

private:
    struct FFrame
    {
        FContentJson Value;
        std::string PendingKey;
    };

    bool CheckDepth()
    {
        if (Stack.size() < static_cast<size_t>(FContentJson::MaxDepth)) return true;
        SetError(FString::Printf("arrays and objects nested deeper than %d levels", FContentJson::MaxDepth));
        return false;
    }

    // An error at the last character the lexer has read.
    void SetError(const FString& Reason)
    {
        const size_t Read = static_cast<size_t>(*Reached - Begin);
        const size_t Offset = Read > 0 ? Read - 1 : 0;
        const int32 Line = LineAt(Offset);
        const size_t LineStart = Line > 1 ? NewLines[static_cast<size_t>(Line - 2)] + 1 : 0;
        Error = FString::Printf("line %d, column %d: %s", Line, static_cast<int32>(Offset - LineStart) + 1, *Reason);
    }

    FContentJson Make(FContentJson::EType Type, size_t Back) const
    {
        FContentJson J;
        J.Type = Type;
        J.Line = CurrentLine(Back);
        return J;
    }
    bool AddNumber(double V, bool bInteger)
    {
        FContentJson J = Make(FContentJson::EType::Number, 2);
        J.Number = V;
        J.bInteger = bInteger;
        return Add(std::move(J));
    }
    bool Close()
    {
        FContentJson Done = std::move(Stack.back().Value);
        Stack.pop_back();
        return Add(std::move(Done));
    }
    bool Add(FContentJson&& J)
    {
        if (Stack.empty())
        {
            Root = std::move(J);
            return true;
        }
        FFrame& Top = Stack.back();
        if (Top.Value.IsObject()) Top.Value.Keys.push_back(std::move(Top.PendingKey));
        Top.Value.Items.push_back(std::move(J));
        return true;
    }

    const char* Begin;
    const char** Reached;
    std::vector<size_t> NewLines;
    std::vector<FFrame> Stack;
};
}  // namespace

FContentJson::~FContentJson()
{
    if (Items.empty()) return;
    // Children are moved onto one list and emptied there, so each destructor below sees no items.
    std::vector<FContentJson> Pending = std::move(Items);
    while (!Pending.empty())
    {
        FContentJson Last = std::move(Pending.back());
        Pending.pop_back();
        for (FContentJson& Child : Last.Items) Pending.push_back(std::move(Child));
        Last.Items.clear();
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
    const char* End = Begin + Text.Std().size();
    const char* Reached = Begin;
    FTreeBuilder Builder(Begin, End, &Reached);
    const bool bOk = nlohmann::json::sax_parse(FTrackingIterator{Begin, &Reached}, FTrackingIterator{End, &Reached}, &Builder);
    if (!bOk)
    {
        OutError = Builder.Error.IsEmpty() ? FString("malformed JSON") : Builder.Error;
        return false;
    }
    Out = std::move(Builder.Root);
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

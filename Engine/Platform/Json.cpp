// The JSON object model, its pretty writer, and the reader built on nlohmann-json.
#include "Engine/Platform/Json.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace
{
// Builds, queries, writes and reads JSON trees whose objects keep their members in an array.
// Reading takes text through ParseDocument into an nlohmann ordered tree, from which ConvertValue
// and ConvertObject, calling each other down the nesting, build the FJsonValue nodes. Writing
// recurses the same way through WriteValue and WriteObject, appending to one string. Field reads
// go through FindField; the TryGet forms report a missing or mistyped member, while the As and Get
// forms fall back to an empty value, which for arrays is the one static array returned here.
const TArray<TSharedPtr<FJsonValue>>& EmptyArray()
{
    static const TArray<TSharedPtr<FJsonValue>> Empty;
    return Empty;
}
}  // namespace

FString FJsonValue::AsString() const
{
    FString S;
    // The base TryGetString returns false without touching S, so a value of another type gives the
    // empty string S starts as. AsNumber and AsBool rely on the same rule.
    TryGetString(S);
    return S;
}

double FJsonValue::AsNumber() const
{
    double D = 0.0;
    TryGetNumber(D);
    return D;
}

bool FJsonValue::AsBool() const
{
    bool B = false;
    TryGetBool(B);
    return B;
}

const TArray<TSharedPtr<FJsonValue>>& FJsonValue::AsArray() const
{
    const TArray<TSharedPtr<FJsonValue>>* A = nullptr;
    // The reference leads either into this value or to the static empty array, so a caller must
    // keep the value alive while using it.
    return TryGetArray(A) ? *A : EmptyArray();
}

TSharedPtr<FJsonObject> FJsonValue::AsObject() const
{
    const TSharedPtr<FJsonObject>* O = nullptr;
    return TryGetObject(O) ? *O : nullptr;
}

void FJsonObject::SetField(const FString& Key, TSharedPtr<FJsonValue> Value)
{
    // A null pointer is stored as a JSON null value, because the field readers dereference a found
    // member without checking it.
    if (!Value) Value = MakeShared<FJsonValueNull>();
    for (FJsonMember& M : Values)
        if (M.Key == Key)
        {
            M.Value = std::move(Value);
            return;
        }
    Values.push_back({Key, std::move(Value)});
}

bool FJsonObject::RemoveField(const FString& Key)
{
    return Values.RemoveAll([&](const FJsonMember& M) { return M.Key == Key; }) > 0;
}

// The result points into the Values array, so adding or removing members can leave it dangling.
// TryGetField copies the shared pointer instead, which keeps the value alive on its own.
const TSharedPtr<FJsonValue>* FJsonObject::FindField(const FString& Key) const
{
    for (const FJsonMember& M : Values)
        if (M.Key == Key) return &M.Value;
    return nullptr;
}

TSharedPtr<FJsonValue> FJsonObject::TryGetField(const FString& Key) const
{
    const TSharedPtr<FJsonValue>* V = FindField(Key);
    return V ? *V : nullptr;
}

bool FJsonObject::TryGetStringField(const FString& Key, FString& Out) const
{
    const TSharedPtr<FJsonValue>* V = FindField(Key);
    return V && (*V)->TryGetString(Out);
}

bool FJsonObject::TryGetNumberField(const FString& Key, double& Out) const
{
    const TSharedPtr<FJsonValue>* V = FindField(Key);
    return V && (*V)->TryGetNumber(Out);
}

bool FJsonObject::TryGetBoolField(const FString& Key, bool& Out) const
{
    const TSharedPtr<FJsonValue>* V = FindField(Key);
    return V && (*V)->TryGetBool(Out);
}

bool FJsonObject::TryGetArrayField(const FString& Key, const TArray<TSharedPtr<FJsonValue>>*& Out) const
{
    const TSharedPtr<FJsonValue>* V = FindField(Key);
    return V && (*V)->TryGetArray(Out);
}

bool FJsonObject::TryGetObjectField(const FString& Key, const TSharedPtr<FJsonObject>*& Out) const
{
    const TSharedPtr<FJsonValue>* V = FindField(Key);
    return V && (*V)->TryGetObject(Out);
}

FString FJsonObject::GetStringField(const FString& Key) const
{
    const TSharedPtr<FJsonValue>* V = FindField(Key);
    return V ? (*V)->AsString() : FString();
}

double FJsonObject::GetNumberField(const FString& Key) const
{
    const TSharedPtr<FJsonValue>* V = FindField(Key);
    return V ? (*V)->AsNumber() : 0.0;
}

bool FJsonObject::GetBoolField(const FString& Key) const
{
    const TSharedPtr<FJsonValue>* V = FindField(Key);
    return V && (*V)->AsBool();
}

const TArray<TSharedPtr<FJsonValue>>& FJsonObject::GetArrayField(const FString& Key) const
{
    const TSharedPtr<FJsonValue>* V = FindField(Key);
    return V ? (*V)->AsArray() : EmptyArray();
}

TSharedPtr<FJsonObject> FJsonObject::GetObjectField(const FString& Key) const
{
    const TSharedPtr<FJsonValue>* V = FindField(Key);
    return V ? (*V)->AsObject() : nullptr;
}

// --- writer ----------------------------------------------------------------------------------

namespace
{
void WriteIndent(std::string& Out, int32 Level) { Out.append(static_cast<size_t>(Level), '\t'); }

void WriteString(std::string& Out, const std::string& S)
{
    Out += '"';
    for (const char C : S)
    {
        switch (C)
        {
        case '"': Out += "\\\""; break;
        case '\\': Out += "\\\\"; break;
        case '\n': Out += "\\n"; break;
        case '\r': Out += "\\r"; break;
        case '\t': Out += "\\t"; break;
        case '\b': Out += "\\b"; break;
        case '\f': Out += "\\f"; break;
        default:
            // The cast matters where char is signed: the UTF-8 byte 0xC3 would compare as -61 and
            // be escaped as a control character. As 195 it is copied through unchanged.
            if (static_cast<unsigned char>(C) < 0x20)
            {
                char Buf[8];
                std::snprintf(Buf, sizeof(Buf), "\\u%04x", static_cast<unsigned>(C));
                Out += Buf;
            }
            else
                Out += C;
        }
    }
    Out += '"';
}

void WriteObject(std::string& Out, const FJsonObject* Object, int32 Level);

// Level is the depth of the line the value starts on. The caller has already written that line's
// indent and any key, so only the inner lines and the closing bracket are indented here.
void WriteValue(std::string& Out, const FJsonValue* Value, int32 Level)
{
    if (!Value)
    {
        Out += "null";
        return;
    }
    switch (Value->Type)
    {
    case EJson::Null: Out += "null"; break;
    case EJson::String: WriteString(Out, static_cast<const FJsonValueString*>(Value)->Value.Std()); break;
    case EJson::Boolean: Out += static_cast<const FJsonValueBoolean*>(Value)->Value ? "true" : "false"; break;
    case EJson::Number:
    {
        const double D = static_cast<const FJsonValueNumber*>(Value)->Value;
        if (!std::isfinite(D))
        {
            Out += "null";
            break;
        }
        char Buf[40];
        // Seventeen significant digits are enough to read back the same double. 0.1 is written as
        // 0.10000000000000001, while 3 stays 3.
        std::snprintf(Buf, sizeof(Buf), "%.17g", D);
        Out += Buf;
        break;
    }
    case EJson::Array:
    {
        const auto& Items = static_cast<const FJsonValueArray*>(Value)->Value;
        if (Items.empty())
        {
            Out += "[]";
            break;
        }
        Out += "[\r\n";
        for (size_t i = 0; i < Items.size(); ++i)
        {
            WriteIndent(Out, Level + 1);
            WriteValue(Out, Items[i].get(), Level + 1);
            // Only the last item goes without a comma: with two items, i = 0 tests 1 < 2 and gets
            // one, i = 1 tests 2 < 2 and does not.
            Out += i + 1 < Items.size() ? ",\r\n" : "\r\n";
        }
        WriteIndent(Out, Level);
        Out += ']';
        break;
    }
    case EJson::Object: WriteObject(Out, static_cast<const FJsonValueObject*>(Value)->Value.get(), Level); break;
    }
}

void WriteObject(std::string& Out, const FJsonObject* Object, int32 Level)
{
    // An object value can hold a null pointer, which is written as null. Serialize turns away a
    // null root before it gets here.
    if (!Object)
    {
        Out += "null";
        return;
    }
    if (Object->Values.empty())
    {
        Out += "{}";
        return;
    }
    Out += "{\r\n";
    for (size_t i = 0; i < Object->Values.size(); ++i)
    {
        const FJsonMember& M = Object->Values[i];
        WriteIndent(Out, Level + 1);
        WriteString(Out, M.Key.Std());
        Out += ": ";
        WriteValue(Out, M.Value.get(), Level + 1);
        Out += i + 1 < Object->Values.size() ? ",\r\n" : "\r\n";
    }
    WriteIndent(Out, Level);
    Out += '}';
}

// --- reader ----------------------------------------------------------------------------------

using FOrderedJson = nlohmann::ordered_json;

TSharedPtr<FJsonValue> ConvertValue(const FOrderedJson& J);

TSharedPtr<FJsonObject> ConvertObject(const FOrderedJson& J)
{
    auto Object = MakeShared<FJsonObject>();
    Object->Values.reserve(J.size());
    for (auto It = J.begin(); It != J.end(); ++It) Object->SetField(FString(It.key()), ConvertValue(It.value()));
    return Object;
}

TSharedPtr<FJsonValue> ConvertValue(const FOrderedJson& J)
{
    switch (J.type())
    {
    case FOrderedJson::value_t::object: return MakeShared<FJsonValueObject>(ConvertObject(J));
    case FOrderedJson::value_t::array:
    {
        TArray<TSharedPtr<FJsonValue>> Items;
        Items.reserve(J.size());
        for (const FOrderedJson& E : J) Items.push_back(ConvertValue(E));
        return MakeShared<FJsonValueArray>(std::move(Items));
    }
    case FOrderedJson::value_t::string: return MakeShared<FJsonValueString>(FString(J.get<std::string>()));
    case FOrderedJson::value_t::boolean: return MakeShared<FJsonValueBoolean>(J.get<bool>());
    // All three number kinds become a double, so integers beyond 2^53 may be rounded:
    // 9007199254740993 is read as 9007199254740992.
    case FOrderedJson::value_t::number_integer:
    case FOrderedJson::value_t::number_unsigned:
    case FOrderedJson::value_t::number_float: return MakeShared<FJsonValueNumber>(J.get<double>());
    default: return MakeShared<FJsonValueNull>();
    }
}
}  // namespace

bool FJsonSerializer::Serialize(const TSharedPtr<FJsonObject>& Object, FString& Out)
{
    // Out keeps its old content on this path.
    if (!Object) return false;
    std::string Text;
    WriteObject(Text, Object.get(), 0);
    Out = FString(std::move(Text));
    return true;
}

namespace
{
// Parses the whole text as one JSON value; on failure OutError, when given, says where.
bool ParseDocument(const FString& Text, FOrderedJson& J, FString* OutError)
{
    const std::string& S = Text.Std();
    // A byte-order mark left by an editor is not part of the document.
    const size_t Skip = S.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // nlohmann reports bad input by throwing; the handlers turn that into a false return. The
    // parse_error handler must stay first, since the std::exception one would catch it too and
    // lose the position.
    try
    {
        J = FOrderedJson::parse(S.begin() + static_cast<std::ptrdiff_t>(Skip), S.end());
        return true;
    }
    catch (const nlohmann::json::parse_error& E)
    {
        if (OutError)
        {
            // nlohmann reports the byte after the fault; turn it into a line and a column.
            const size_t At = std::min(S.size(), Skip + (E.byte > 0 ? E.byte - 1 : 0));
            int32 Line = 1;
            size_t LineStart = Skip;
            for (size_t i = Skip; i < At; ++i)
                if (S[i] == '\n')
                {
                    ++Line;
                    LineStart = i + 1;
                }
            std::string Message = E.what();
            // Cuts the library's own prefix, which repeats the position, and keeps the text after
            // its colon. If no colon is found, the whole message is used.
            const size_t Colon = Message.find(": ", Message.find("parse error"));
            if (Colon != std::string::npos) Message = Message.substr(Colon + 2);
            *OutError = FString::Printf("line %d, column %d: %s", Line, static_cast<int32>(At - LineStart + 1), Message.c_str());
        }
        return false;
    }
    catch (const std::exception& E)
    {
        // These exceptions carry no byte position, so the start of the document is given.
        if (OutError) *OutError = FString::Printf("line 1, column 1: %s", E.what());
        return false;
    }
}
}  // namespace

bool FJsonSerializer::Deserialize(const FString& Text, TSharedPtr<FJsonObject>& Out, FString* OutError)
{
    // Cleared before parsing, so a failed call cannot leave an earlier result in Out.
    Out = nullptr;
    FOrderedJson J;
    if (!ParseDocument(Text, J, OutError)) return false;
    // Valid JSON of another kind, such as a top-level array, is refused here; DeserializeValue
    // accepts it.
    if (!J.is_object())
    {
        if (OutError) *OutError = "line 1, column 1: the document is not a JSON object";
        return false;
    }
    Out = ConvertObject(J);
    return true;
}

bool FJsonSerializer::DeserializeValue(const FString& Text, TSharedPtr<FJsonValue>& Out, FString* OutError)
{
    Out = nullptr;
    FOrderedJson J;
    if (!ParseDocument(Text, J, OutError)) return false;
    // A document that is just null gives an FJsonValueNull, not a null pointer, so it can be told
    // from a failure.
    Out = ConvertValue(J);
    return true;
}

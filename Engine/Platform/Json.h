// JSON values and objects that keep their members in insertion order, the pretty writer reports use,
// and a reader.
#pragma once

#include "Engine/Core/String.h"

template <typename T>
using TSharedPtr = std::shared_ptr<T>;

template <typename T, typename... Args>
TSharedPtr<T> MakeShared(Args&&... A)
{
    return std::make_shared<T>(std::forward<Args>(A)...);
}

class FJsonObject;

enum class EJson : uint8 { Null, String, Number, Boolean, Array, Object };

class FJsonValue
{
public:
    virtual ~FJsonValue() = default;
    EJson Type = EJson::Null;

    // Typed reads: false when the value is of another type.
    virtual bool TryGetString(FString& Out) const { return false; }
    virtual bool TryGetNumber(double& Out) const { return false; }
    virtual bool TryGetBool(bool& Out) const { return false; }
    virtual bool TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& Out) const { return false; }
    virtual bool TryGetObject(const TSharedPtr<FJsonObject>*& Out) const { return false; }

    // Reads that give an empty value (empty string, 0, false, empty array, null object) for another type.
    FString AsString() const;
    double AsNumber() const;
    bool AsBool() const;
    const TArray<TSharedPtr<FJsonValue>>& AsArray() const;
    TSharedPtr<FJsonObject> AsObject() const;
    bool IsNull() const { return Type == EJson::Null; }
};

class FJsonValueNull : public FJsonValue
{
public:
    FJsonValueNull() { Type = EJson::Null; }
};

class FJsonValueString : public FJsonValue
{
public:
    explicit FJsonValueString(FString InValue) : Value(std::move(InValue)) { Type = EJson::String; }
    bool TryGetString(FString& Out) const override { Out = Value; return true; }
    FString Value;
};

class FJsonValueNumber : public FJsonValue
{
public:
    explicit FJsonValueNumber(double InValue) : Value(InValue) { Type = EJson::Number; }
    bool TryGetNumber(double& Out) const override { Out = Value; return true; }
    double Value;
};

class FJsonValueBoolean : public FJsonValue
{
public:
    explicit FJsonValueBoolean(bool InValue) : Value(InValue) { Type = EJson::Boolean; }
    bool TryGetBool(bool& Out) const override { Out = Value; return true; }
    bool Value;
};

class FJsonValueArray : public FJsonValue
{
public:
    explicit FJsonValueArray(TArray<TSharedPtr<FJsonValue>> InValue) : Value(std::move(InValue)) { Type = EJson::Array; }
    bool TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& Out) const override { Out = &Value; return true; }
    TArray<TSharedPtr<FJsonValue>> Value;
};

class FJsonValueObject : public FJsonValue
{
public:
    explicit FJsonValueObject(TSharedPtr<FJsonObject> InValue) : Value(std::move(InValue)) { Type = EJson::Object; }
    bool TryGetObject(const TSharedPtr<FJsonObject>*& Out) const override { Out = &Value; return true; }
    TSharedPtr<FJsonObject> Value;
};

struct FJsonMember
{
    FString Key;
    TSharedPtr<FJsonValue> Value;
};

// Members in the order they were first set; setting an existing key replaces its value in place.
class FJsonObject
{
public:
    TArray<FJsonMember> Values;

    void SetField(const FString& Key, TSharedPtr<FJsonValue> Value);
    void SetStringField(const FString& Key, const FString& Value) { SetField(Key, MakeShared<FJsonValueString>(Value)); }
    void SetNumberField(const FString& Key, double Value) { SetField(Key, MakeShared<FJsonValueNumber>(Value)); }
    void SetBoolField(const FString& Key, bool Value) { SetField(Key, MakeShared<FJsonValueBoolean>(Value)); }
    void SetArrayField(const FString& Key, const TArray<TSharedPtr<FJsonValue>>& Value) { SetField(Key, MakeShared<FJsonValueArray>(Value)); }
    void SetObjectField(const FString& Key, const TSharedPtr<FJsonObject>& Value) { SetField(Key, MakeShared<FJsonValueObject>(Value)); }
    bool RemoveField(const FString& Key);

    bool HasField(const FString& Key) const { return FindField(Key) != nullptr; }
    // The member's value, or null when absent.
    TSharedPtr<FJsonValue> TryGetField(const FString& Key) const;
    const TSharedPtr<FJsonValue>* FindField(const FString& Key) const;

    bool TryGetStringField(const FString& Key, FString& Out) const;
    bool TryGetNumberField(const FString& Key, double& Out) const;
    bool TryGetBoolField(const FString& Key, bool& Out) const;
    bool TryGetArrayField(const FString& Key, const TArray<TSharedPtr<FJsonValue>>*& Out) const;
    bool TryGetObjectField(const FString& Key, const TSharedPtr<FJsonObject>*& Out) const;

    // Reads that give an empty value when the member is absent or of another type.
    FString GetStringField(const FString& Key) const;
    double GetNumberField(const FString& Key) const;
    int32 GetIntegerField(const FString& Key) const { return static_cast<int32>(GetNumberField(Key)); }
    bool GetBoolField(const FString& Key) const;
    const TArray<TSharedPtr<FJsonValue>>& GetArrayField(const FString& Key) const;
    TSharedPtr<FJsonObject> GetObjectField(const FString& Key) const;
};

class FJsonSerializer
{
public:
    // The pretty form: CR LF line ends, one tab per nesting level, "key": value, numbers as "%.17g" of the
    // double, true and false; every array element on its own line. Numbers that are not finite are
    // written as null, which keeps the text valid JSON.
    static bool Serialize(const TSharedPtr<FJsonObject>& Object, FString& Out);
    // Parses a JSON object (members kept in file order). On failure Out is null and OutError, when given,
    // says where ("line 3, column 7: ...").
    static bool Deserialize(const FString& Text, TSharedPtr<FJsonObject>& Out, FString* OutError = nullptr);
    // Parses any JSON value (a top-level array, say), on failure as Deserialize.
    static bool DeserializeValue(const FString& Text, TSharedPtr<FJsonValue>& Out, FString* OutError = nullptr);
};

// A JSON tree for content files that remembers the line of every value, so loaders can name where a field is.
#pragma once

#include "Engine/Core/Math.h"

#include <initializer_list>
#include <string>
#include <vector>

struct FContentJson
{
    enum class EType : uint8 { Null, Bool, Number, String, Array, Object };

    // Deeper nesting is refused when parsing: nothing in content comes close, and every reader walks the tree
    // by recursion.
    static constexpr int32 MaxDepth = 256;

    FContentJson() = default;
    FContentJson(const FContentJson&) = default;
    FContentJson(FContentJson&&) noexcept = default;
    FContentJson& operator=(const FContentJson&) = default;
    FContentJson& operator=(FContentJson&&) noexcept = default;
    // Frees the tree without recursion, so no nesting a file can hold overflows the stack.
    ~FContentJson();

    EType Type = EType::Null;
    int32 Line = 0;            // 1-based line of the value's first character
    bool bBool = false;
    bool bInteger = false;     // written without fraction or exponent
    double Number = 0;
    std::string String;
    std::vector<FContentJson> Items;         // array elements, or object member values
    std::vector<std::string> Keys;           // object member names, parallel to Items

    bool IsNull() const { return Type == EType::Null; }
    bool IsBool() const { return Type == EType::Bool; }
    bool IsNumber() const { return Type == EType::Number; }
    bool IsString() const { return Type == EType::String; }
    bool IsArray() const { return Type == EType::Array; }
    bool IsObject() const { return Type == EType::Object; }
    // The member named Key (exact spelling), or null.
    const FContentJson* Find(std::string_view Key) const;
    // "object", "array", "string", ... for error messages.
    const char* TypeName() const;

    // Parses Text; on failure fills OutError with "line L, column C: reason".
    static bool Parse(const FString& Text, FContentJson& Out, FString& OutError);
    // Reads and parses a file; OutError names the file ("path:L:C: reason", or "path: cannot be read").
    static bool ParseFile(const FString& Path, FContentJson& Out, FString& OutError);
};

// Reads an array of Min to Max numbers into Out; false when J is anything else. OutCount gets the count.
bool ReadJsonNumbers(const FContentJson& J, int32 Min, int32 Max, double* Out, int32* OutCount = nullptr);
// Reads [x, y, z] into Out; false when J is anything else.
bool ReadJsonVector(const FContentJson& J, FVector& Out);
// The first member of Object whose key is not in Known, or null: content files reject fields they do not know.
// (Keys never hold a NUL: the parser refuses them, so the name finds its member again.)
const char* FindUnknownJsonKey(const FContentJson& Object, std::initializer_list<std::string_view> Known);

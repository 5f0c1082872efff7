// Console variables: named settings that code declares where it uses them and tests read and set by name.
#pragma once

#include "Engine/Core/String.h"

#include <type_traits>

class IConsoleVariable
{
public:
    virtual ~IConsoleVariable() = default;
    virtual int32 GetInt() const = 0;
    virtual float GetFloat() const = 0;
    virtual bool GetBool() const { return GetInt() != 0; }
    virtual FString GetString() const = 0;
    // Sets the value from text ("1", "0.5", "true"); false (value kept) when the text does not fit the type.
    virtual bool Set(const FString& Value) = 0;
    bool Set(const char* Value) { return Set(FString(Value)); }
    bool Set(int32 Value) { return Set(FString::FromInt(Value)); }
    bool Set(float Value) { return Set(FString::SanitizeFloat(Value)); }
    const FString& GetName() const { return Name; }
    const FString& GetHelp() const { return Help; }

protected:
    FString Name;
    FString Help;
    friend class FConsoleManager;
};

class IConsoleManager
{
public:
    static IConsoleManager& Get();
    virtual ~IConsoleManager() = default;
    // Case-insensitive; null when no such variable is declared.
    virtual IConsoleVariable* FindConsoleVariable(const FString& Name) const = 0;
    // Runs one console line "Name Value" (or "Name=Value") on a variable; false when the line names no
    // variable or the value does not fit. A line with a name only changes nothing.
    virtual bool ProcessUserConsoleInput(const FString& Line) = 0;
    // Registers Variable under its name (keeps the first when the name is taken) and returns the one held.
    virtual IConsoleVariable* Register(IConsoleVariable* Variable) = 0;
    virtual void Unregister(IConsoleVariable* Variable) = 0;
};

namespace ConsoleVariableDetail
{
bool ParseInt(const FString& Text, int32& Out);
bool ParseFloat(const FString& Text, float& Out);
bool ParseBool(const FString& Text, bool& Out);
}

// A console variable of type int32, float, bool or FString, declared at namespace scope where it is used:
//   static TAutoConsoleVariable<int32> CVarAntiAliasing("r.AntiAliasingMethod", 2, "0 none, 1 FXAA, 2 TAA");
template <typename T>
class TAutoConsoleVariable : public IConsoleVariable
{
    static_assert(std::is_same_v<T, int32> || std::is_same_v<T, float> || std::is_same_v<T, bool> || std::is_same_v<T, FString>,
                  "console variables hold int32, float, bool or FString");

public:
    TAutoConsoleVariable(const char* InName, const T& Default, const char* InHelp = "") : Value(Default)
    {
        Name = InName;
        Help = InHelp;
        IConsoleManager::Get().Register(this);
    }
    ~TAutoConsoleVariable() override { IConsoleManager::Get().Unregister(this); }

    T GetValueOnGameThread() const { return Value; }
    IConsoleVariable* operator->() { return this; }

    int32 GetInt() const override
    {
        if constexpr (std::is_same_v<T, FString>) { int32 V = 0; ConsoleVariableDetail::ParseInt(Value, V); return V; }
        else return static_cast<int32>(Value);
    }
    float GetFloat() const override
    {
        if constexpr (std::is_same_v<T, FString>) { float V = 0.f; ConsoleVariableDetail::ParseFloat(Value, V); return V; }
        else return static_cast<float>(Value);
    }
    FString GetString() const override
    {
        if constexpr (std::is_same_v<T, FString>) return Value;
        else if constexpr (std::is_same_v<T, bool>) return Value ? "1" : "0";
        else if constexpr (std::is_same_v<T, int32>) return FString::FromInt(Value);
        else return FString::SanitizeFloat(Value);
    }
    bool Set(const FString& Text) override
    {
        if constexpr (std::is_same_v<T, FString>) { Value = Text; return true; }
        else if constexpr (std::is_same_v<T, bool>) return ConsoleVariableDetail::ParseBool(Text, Value);
        else if constexpr (std::is_same_v<T, int32>) return ConsoleVariableDetail::ParseInt(Text, Value);
        else return ConsoleVariableDetail::ParseFloat(Text, Value);
    }
    using IConsoleVariable::Set;

private:
    T Value;
};

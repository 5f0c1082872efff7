// The console-variable registry.
#include "Engine/Platform/ConsoleVariables.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace ConsoleVariableDetail
{
bool ParseFloat(const FString& Text, float& Out)
{
    const FString T = Text.TrimStartAndEnd();
    // strtod consumes nothing from an empty text and leaves End at the terminator, which would
    // pass the test below as 0.
    if (T.IsEmpty()) return false;
    char* End = nullptr;
    const double V = std::strtod(*T, &End);
    if (*End != '\0' || !std::isfinite(V)) return false;
    Out = static_cast<float>(V);
    return true;
}

bool ParseInt(const FString& Text, int32& Out)
{
    // Variables set from a float text ("1.0") take its integer part, as a console user would expect.
    float F = 0.f;
    // 2147483520 is the largest float below 2^31; the next one would overflow the cast. The cast
    // drops the fraction, so "-1.9" gives -1.
    if (!ParseFloat(Text, F) || F < -2147483648.f || F > 2147483520.f) return false;
    Out = static_cast<int32>(F);
    return true;
}

bool ParseBool(const FString& Text, bool& Out)
{
    const FString T = Text.TrimStartAndEnd().ToLower();
    if (T == "true" || T == "on" || T == "yes") { Out = true; return true; }
    if (T == "false" || T == "off" || T == "no") { Out = false; return true; }
    // Any number other than zero is true, "0.5" included.
    float F = 0.f;
    if (!ParseFloat(T, F)) return false;
    Out = F != 0.f;
    return true;
}
}  // namespace ConsoleVariableDetail

class FConsoleManager : public IConsoleManager
{
public:
    IConsoleVariable* FindConsoleVariable(const FString& Name) const override
    {
        const auto It = Variables.find(Name.ToLower());
        return It == Variables.end() ? nullptr : It->second;
    }

    bool ProcessUserConsoleInput(const FString& Line) override
    {
        const FString Trimmed = Line.TrimStartAndEnd();
        const std::string& S = Trimmed.Std();
        const size_t Split = S.find_first_of(" \t=");
        IConsoleVariable* V = FindConsoleVariable(FString(S.substr(0, Split)));
        if (!V) return false;
        if (Split == std::string::npos) return true;
        return V->Set(FString(S.substr(Split + 1)).TrimStartAndEnd());
    }

    IConsoleVariable* Register(IConsoleVariable* Variable) override
    {
        // emplace keeps an existing entry, so a second variable of the same name exists but cannot
        // be found by name. The map does not own the variables.
        auto [It, bAdded] = Variables.emplace(Variable->GetName().ToLower(), Variable);
        return It->second;
    }

    void Unregister(IConsoleVariable* Variable) override
    {
        const auto It = Variables.find(Variable->GetName().ToLower());
        // The pointer is compared because a duplicate that lost in Register must not remove the
        // first variable when it is destroyed.
        if (It != Variables.end() && It->second == Variable) Variables.erase(It);
    }

private:
    std::unordered_map<FString, IConsoleVariable*> Variables;
};

IConsoleManager& IConsoleManager::Get()
{
    // Variables register from their constructors, often before main. Being completed during the
    // first of these, the manager is destroyed after those static variables, whose destructors
    // still call Unregister.
    static FConsoleManager Manager;
    return Manager;
}

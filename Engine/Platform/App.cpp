// Run settings read once from the command line and re-read whenever it changes.
#include "Engine/Platform/App.h"

#include "Engine/Platform/CommandLine.h"

namespace
{
// Caches what the command line says about rendering, the time step and the map. Each FApp getter
// goes through Settings, which parses again only when the command line's generation number has
// changed. Generation starts at the largest value, which differs from the initial 0, so the first
// call parses.
struct FAppSettings
{
    uint32 Generation = ~0u;
    bool bCanRender = true;
    bool bFixedStep = false;
    double FixedDelta = 1.0 / 60.0;
    FString MapName;
};

// First token that starts with neither "-" nor "/", quotes removed.
FString FirstPlainArgument(const std::string& S)
{
    size_t i = 0;
    while (i < S.size())
    {
        while (i < S.size() && (S[i] == ' ' || S[i] == '\t')) ++i;
        if (i >= S.size()) break;
        std::string Token;
        bool bQuoted = false;
        while (i < S.size() && (bQuoted || (S[i] != ' ' && S[i] != '\t')))
        {
            // Quotes only switch blank handling on and off, so -X="a b" stays one token and is
            // skipped as a switch.
            if (S[i] == '"') bQuoted = !bQuoted;
            else Token += S[i];
            ++i;
        }
        if (!Token.empty() && Token[0] != '-' && Token[0] != '/') return FString(std::move(Token));
    }
    return FString();
}

const FAppSettings& Settings()
{
    static FAppSettings S;
    if (S.Generation == FCommandLine::GetGeneration()) return S;
    const FString& Line = FCommandLine::Get();
    S.Generation = FCommandLine::GetGeneration();
    S.bCanRender = !FParse::Param(Line, "nullrhi");
    double Delta = 0.0;
    // A missing, unreadable, zero or negative value leaves the fixed step off, and the delta falls
    // back to 1/60.
    S.bFixedStep = FParse::Value(Line, "FixedDeltaSeconds=", Delta) && Delta > 0.0;
    S.FixedDelta = S.bFixedStep ? Delta : 1.0 / 60.0;
    S.MapName = FirstPlainArgument(Line.Std());
    return S;
}
}  // namespace

bool FApp::CanEverRender() { return Settings().bCanRender; }
bool FApp::UseFixedTimeStep() { return Settings().bFixedStep; }
double FApp::GetFixedDeltaTime() { return Settings().FixedDelta; }
FString FApp::GetMapName() { return Settings().MapName; }

// The self-test harness.
#include "Talmorune/SelfTests/Harness.h"

#include "Engine/Input/PlayerController.h"
#include "Engine/World/GameFramework.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/FileHelper.h"
#include "Engine/Platform/Paths.h"
#include "Engine/Platform/PlatformMisc.h"
#include "Engine/Render/Screenshot.h"

#include <cstdio>

namespace SelfTest
{
namespace
{
// Set by WriteReport and not cleared by any function here, so one failed write decides the exit
// status even if later reports are saved.
bool GReportWriteFailed = false;

// Relative paths name places under the project folder, whatever the working folder is.
FString InProject(const FString& Path) { return FPaths::IsRelative(Path) ? FPaths::ProjectDir() + Path : Path; }

bool WriteReport(const FString& Text, const FString& RawPath)
{
    // No path means that no report was asked for; this counts as success and leaves the run's
    // status alone.
    if (RawPath.IsEmpty()) return true;
    const FString Path = InProject(RawPath);
    if (FFileHelper::SaveStringToFile(Text, Path)) return true;
    GReportWriteFailed = true;
    FPlatformMisc::MarkRunFailed();  // however the test then ends, the run does not end with status 0
    std::fprintf(stderr, "self-test: could not write the report %s\n", *Path);
    return false;
}
}  // namespace

bool HasSwitch(const char* Name)
{
    // Every test step asks every frame: each answer is kept until the command line changes. Switch names are
    // literals, so their addresses identify them.
    struct FEntry
    {
        const char* Name = nullptr;
        bool bOn = false;
    };
    static FEntry Cache[256];
    static uint32 Generation = ~0u;
    // A new generation empties the whole table, since every kept answer came from the old command
    // line. Entries are not removed singly, which lets the probe below stop at the first free
    // slot.
    if (Generation != FCommandLine::GetGeneration())
    {
        for (FEntry& E : Cache) E = FEntry();
        Generation = FCommandLine::GetGeneration();
    }
    // Names that start within the same 8 bytes get the same hash and are told apart by probing.
    // Equal texts at different addresses take a slot each and get the same answer.
    const size_t Hash = (reinterpret_cast<uintptr_t>(Name) >> 3) * 0x9E3779B97F4A7C15ull;
    for (size_t Probe = 0; Probe < 256; ++Probe)
    {
        // The mask wraps the index because the table has 256 entries: a probe that starts at 254
        // goes on to 255, 0, 1.
        FEntry& E = Cache[(Hash + Probe) & 255];
        if (E.Name == Name) return E.bOn;
        if (E.Name) continue;
        E.Name = Name;
        E.bOn = FParse::Param(FCommandLine::Get(), Name);
        return E.bOn;
    }
    return FParse::Param(FCommandLine::Get(), Name);  // a full table: answer without keeping it
}

// Nothing is kept here: each call parses the command line again, so read a value once and store it
// if it is needed every frame.
FString ReadSwitchValue(const char* NameWithEquals)
{
    FString Value;
    FParse::Value(FCommandLine::Get(), NameWithEquals, Value);
    return Value;
}

bool FSelfTestState::Advance(float DeltaSeconds)
{
    if (!bActive) return false;
    // The frame is added before the row is judged. With frames of 0.25 s and a Wait of 1, the row
    // sees 0.25, 0.5, 0.75 and 1.0, which does not exceed the wait, and acts on the fifth frame at
    // 1.25.
    TimeInStep += DeltaSeconds;
    TotalTime += DeltaSeconds;
    return true;
}

bool FSelfTestState::Run(const char* Switch, float DeltaSeconds)
{
    // The switch is read once per state, so a command line changed later neither starts nor stops
    // the test. After this read, a test whose switch is absent counts as finished, and the Append
    // functions drop what it records.
    if (!bSwitchesRead)
    {
        bSwitchesRead = true;
        bActive = HasSwitch(Switch);
    }
    return Advance(DeltaSeconds);
}

// With bAndIntoAllPassed false, a failed check still appears in the list but leaves
// State.AllPassed as it was. AllChecksPassed, which reads the list, does count it.
void AppendObjectCheck(FSelfTestState& State, const FString& Name, bool bOk, bool bAndIntoAllPassed)
{
    if (State.IsFinished()) return;
    TSharedPtr<FJsonObject> Check = MakeShared<FJsonObject>();
    Check->SetStringField("name", Name);
    Check->SetBoolField("ok", bOk);
    State.Checks.Add(MakeShared<FJsonValueObject>(Check));
    if (bAndIntoAllPassed) State.AllPassed = State.AllPassed && bOk;
}

void AppendResultString(FSelfTestState& State, bool bOk, const FString& Text)
{
    if (State.IsFinished()) return;
    // A failure sticks: once AllPassed is false, later passes cannot turn it back.
    State.AllPassed = State.AllPassed && bOk;
    State.Checks.Add(MakeShared<FJsonValueString>(FString(bOk ? "PASS: " : "FAIL: ") + Text));
}

void AppendResultLine(FSelfTestState& State, bool bOk, const FString& Text)
{
    if (State.IsFinished()) return;
    State.AllPassed = State.AllPassed && bOk;
    State.ReportText += FString(bOk ? "PASS " : "FAIL ") + Text + "\n";
}

void AppendCaseLine(FSelfTestState& State, bool bOk, const FString& Text)
{
    if (State.IsFinished()) return;
    State.AllPassed = State.AllPassed && bOk;
    State.ReportText += FString::Printf("%s case=%d %s\n", bOk ? "PASS" : "FAIL", State.Case, *Text);
}

// Judges the recorded list, not the AllPassed flag. An empty list passes, and an object without a
// boolean "ok" fails. A string must start with exactly the "PASS: " that AppendResultString
// writes; lines in ReportText are not looked at.
bool AllChecksPassed(const TArray<TSharedPtr<FJsonValue>>& Checks)
{
    for (const TSharedPtr<FJsonValue>& V : Checks)
    {
        FString S;
        const TSharedPtr<FJsonObject>* Object = nullptr;
        if (V->TryGetObject(Object))
        {
            bool bOk = false;
            if (!(*Object)->TryGetBoolField("ok", bOk) || !bOk) return false;
        }
        else if (V->TryGetString(S) && !S.StartsWith("PASS: ", ESearchCase::CaseSensitive))
        {
            return false;
        }
    }
    return true;
}

bool SaveJsonReport(const TSharedPtr<FJsonObject>& Report, const FString& Path)
{
    // A null report is treated like an empty path: nothing is written and the call succeeds.
    if (Path.IsEmpty() || !Report) return true;
    FString Text;
    FJsonSerializer::Serialize(Report, Text);
    return WriteReport(Text, Path);
}

bool SaveTextReport(const FString& Text, const FString& Path) { return WriteReport(Text, Path); }

bool SaveChecksReport(const FSelfTestState& State, const FString& Path)
{
    TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
    Report->SetArrayField("checks", State.Checks);
    return SaveJsonReport(Report, Path);
}

void CaptureShot(const FString& Path) { FScreenshotRequest::RequestScreenshot(InProject(Path), false); }

void SimulateKey(APlayerController* Controller, const FKey& Key, bool bPressed)
{
    // Press, Release and Tap rely on this test: their cast yields null when the pawn has no
    // controller or one that is not a player controller.
    if (!Controller) return;
    FInputKeyEventArgs Args(Key, bPressed ? IE_Pressed : IE_Released, bPressed ? 1.f : 0.f, 1);
    Controller->InputKey(Args);
}

void Press(APawn& Pawn, const FKey& Key) { SimulateKey(Cast<APlayerController>(Pawn.GetController()), Key, true); }
void Release(APawn& Pawn, const FKey& Key) { SimulateKey(Cast<APlayerController>(Pawn.GetController()), Key, false); }
void Tap(APawn& Pawn, const FKey& Key)
{
    Press(Pawn, Key);
    Release(Pawn, Key);
}

void SimulateWheelNotch(APlayerController* Controller)
{
    if (!Controller) return;
    FInputKeyEventArgs Args(EKeys::MouseWheelAxis, IE_Axis, 1.f, 1);
    Controller->InputKey(Args);
}

// The request is not forced, so further frames can still tick after it. A test must be finished,
// or able to repeat its last row, when it calls this.
void EndTestRun() { FPlatformMisc::RequestExit(false); }

void EndTestRunWithStatus(bool AllPassed)
{
    // Both conditions are needed for status 0: with all checks passed but one report unwritten,
    // the status is 1.
    FPlatformMisc::RequestExitWithStatus(false, AllPassed && !GReportWriteFailed ? 0 : 1);
}

bool AnyReportWriteFailed() { return GReportWriteFailed; }
}  // namespace SelfTest

// The shared shape of the self-tests: switches, check records, reports, screenshots, injected keys, exit.
// Every test step is a member of ATalmoPlayer that keeps one FSelfTestState of its own for the process and
// writes its script as one table of TStep rows, run by RunSteps.
#pragma once

#include "Engine/Platform/Json.h"

class APawn;
class APlayerController;
class FKey;

namespace SelfTest
{
// The command line holds -Name or /Name as a whole token (case-insensitive). Name is a literal: the answer is
// kept per address until the command line changes.
bool HasSwitch(const char* Name);
// The value after "Name=" (NameWithEquals includes the "="), up to the next blank; "" when absent.
FString ReadSwitchValue(const char* NameWithEquals);

// One test's state for the life of the process.
struct FSelfTestState
{
    bool bSwitchesRead = false;
    bool bActive = false;       // the test's switch is on and it has not finished
    int32 Step = 0;
    float TimeInStep = 0.f;     // s since the step index last changed
    float TotalTime = 0.f;      // s since the first active call
    int32 Case = 0;             // current case number for case lines
    bool AllPassed = true;
    TArray<TSharedPtr<FJsonValue>> Checks;
    FString ReportText;

    bool bJumped = false;       // GoTo was called since RunSteps last ran an action

    // Adds the frame time; false when the test does not run (switch absent or finished).
    bool Advance(float DeltaSeconds);
    // The first call reads the test's switch; then as Advance.
    bool Run(const char* Switch, float DeltaSeconds);
    void GoTo(int32 NextStep)
    {
        Step = NextStep;
        TimeInStep = 0.f;
        bJumped = true;
    }
    // Marks the test finished: nothing more is recorded or written in the frames before the exit.
    void Finish() { bActive = false; }
    bool IsFinished() const { return bSwitchesRead && !bActive; }
};

// One row of a scripted test, read top to bottom as the script: how long the row waits, what it holds down
// (and samples) every frame of the wait, and what it does once the wait is over, with the checks it records.
// A row runs one frame at a time: Hold first, then, once the wait is over, Act; after Act the next row starts
// (its time from 0) on the next frame, unless Act jumped elsewhere with GoTo. Context is what the rows work
// on, usually the player (rows written inside a player member reach its protected handlers).
template <class TContext>
struct TStep
{
    const char* Name;                     // the script line the row stands for
    float Wait = 0.f;                     // s; Act runs on the first frame the row's time exceeds it (at once if 0)
    void (*Hold)(TContext&) = nullptr;    // every frame of the row, before Act: inputs held, samples taken
    void (*Act)(TContext&) = nullptr;     // once: the checks and the set-up the next row waits on
    bool (*Ready)(TContext&) = nullptr;   // when set, Act runs as soon as it answers true; Wait is then the time-out
};

// This frame's share of the current row; false when the state's step lies past the table (the script is over).
// The caller adds the frame time first (FSelfTestState::Run or Advance).
template <class TContext, size_t N>
bool RunSteps(FSelfTestState& State, const TStep<TContext> (&Steps)[N], TContext& Context)
{
    if (State.Step < 0 || State.Step >= static_cast<int32>(N)) return false;
    const TStep<TContext>& Row = Steps[State.Step];
    if (Row.Hold) Row.Hold(Context);
    const bool bWaitOver = Row.Wait <= 0.f || State.TimeInStep > Row.Wait;
    if (!bWaitOver && !(Row.Ready && Row.Ready(Context))) return true;
    const int32 Current = State.Step;
    State.bJumped = false;
    if (Row.Act) Row.Act(Context);
    if (!State.bJumped) State.GoTo(Current + 1);
    return true;
}

// {"name", "ok"} appended to Checks. Each test file wraps this in its own AddCheck.
void AppendObjectCheck(FSelfTestState& State, const FString& Name, bool bOk, bool bAndIntoAllPassed);
// "PASS: text" / "FAIL: text" appended to the checks array; ANDs ok into the all-passed flag.
void AppendResultString(FSelfTestState& State, bool bOk, const FString& Text);
// "PASS text\n" / "FAIL text\n" appended to the report text; ANDs ok into the all-passed flag.
void AppendResultLine(FSelfTestState& State, bool bOk, const FString& Text);
// "PASS case=3 text\n" appended to the report text; ANDs ok into the all-passed flag.
void AppendCaseLine(FSelfTestState& State, bool bOk, const FString& Text);
// AND of every "ok" of the checks array (object checks and PASS/FAIL strings).
bool AllChecksPassed(const TArray<TSharedPtr<FJsonValue>>& Checks);

// Writes the report as the whole file (pretty JSON; ASCII one byte per character, else UTF-16LE with BOM).
// An empty path writes nothing; a relative path is taken under the project folder. A failed write is said on stderr and makes EndTestRunWithStatus exit 1.
bool SaveJsonReport(const TSharedPtr<FJsonObject>& Report, const FString& Path);
bool SaveTextReport(const FString& Text, const FString& Path);
// The report that is the checks alone: {"checks": [...]}.
bool SaveChecksReport(const FSelfTestState& State, const FString& Path);
// Screenshot of the next rendered frame without the HUD, PNG at exactly Path (relative: under the project folder).
void CaptureShot(const FString& Path);
// One key event into the controller's key input, as a real key would arrive (amount 1 pressed, 0 released).
void SimulateKey(APlayerController* Controller, const FKey& Key, bool bPressed);
// The same key events into the pawn's player controller (nothing when it has none), as the scripts write them:
// a pressed key stays held over the following frames until it is released; a tap is both in one frame.
void Press(APawn& Pawn, const FKey& Key);
void Release(APawn& Pawn, const FKey& Key);
void Tap(APawn& Pawn, const FKey& Key);
// One mouse-wheel notch (axis event, amount 1).
void SimulateWheelNotch(APlayerController* Controller);
// Ordinary exit request; the status does not depend on the checks.
void EndTestRun();
// Exit with status 0 when AllPassed (and every report was written), else 1.
void EndTestRunWithStatus(bool AllPassed);
// True after a report failed to write in this process.
bool AnyReportWriteFailed();
}  // namespace SelfTest

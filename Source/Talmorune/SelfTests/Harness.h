// The shared shape of the self-tests: switches, check records, reports, screenshots, injected keys, exit.
// Every test step is a member of ATalmoPlayer that keeps one FSelfTestState of its own for the process.
#pragma once

#include "Engine/Platform/Json.h"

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

    // Adds the frame time; false when the test does not run (switch absent or finished).
    bool Advance(float DeltaSeconds);
    void GoTo(int32 NextStep)
    {
        Step = NextStep;
        TimeInStep = 0.f;
    }
    // Marks the test finished: nothing more is recorded or written in the frames before the exit.
    void Finish() { bActive = false; }
    bool IsFinished() const { return bSwitchesRead && !bActive; }
};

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
// Screenshot of the next rendered frame without the HUD, PNG at exactly Path (relative: under the project folder).
void CaptureShot(const FString& Path);
// One key event into the controller's key input, as a real key would arrive (amount 1 pressed, 0 released).
void SimulateKey(APlayerController* Controller, const FKey& Key, bool bPressed);
// One mouse-wheel notch (axis event, amount 1).
void SimulateWheelNotch(APlayerController* Controller);
// Ordinary exit request; the status does not depend on the checks.
void EndTestRun();
// Exit with status 0 when AllPassed (and every report was written), else 1.
void EndTestRunWithStatus(bool AllPassed);
// True after a report failed to write in this process.
bool AnyReportWriteFailed();
}  // namespace SelfTest

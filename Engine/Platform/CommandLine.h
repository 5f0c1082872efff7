// The process command line and the switch parser every system reads it with.
#pragma once

#include "Engine/Core/String.h"

class FCommandLine
{
public:
    // Joins the arguments after the program name with blanks; an argument holding a blank is quoted.
    static void Set(int32 Argc, char** Argv);
    static void Set(const FString& Line);
    static const FString& Get();
    // Counts the changes of the line, so readers can cache what they parse from it.
    static uint32 GetGeneration();
    // False, with one line for stderr in OutError naming the argument, when a quote in Line is never closed
    // (its value would otherwise run over every argument after it).
    static bool Check(const FString& Line, FString& OutError);
};

class FParse
{
public:
    // Arguments are split at blanks outside double quotes; quotes group and are removed. Switches and value
    // names count only outside quotes, so a quoted value never turns on a switch or sets another value.

    // True when an argument is "-Switch" or "/Switch" as a whole, without regard to case.
    // "-ReportDir=X" therefore does not turn on "ReportDir".
    static bool Param(const FString& Stream, const char* Switch);
    // The rest of the first argument that starts with NameWithEquals ("Report="), with or without a "-" or
    // "/" before it; a double-quoted value may hold blanks. False (and Out untouched) when absent.
    static bool Value(const FString& Stream, const char* NameWithEquals, FString& Out);
    // The value read as a decimal number; false when absent or anything else (hexadecimal, "inf", "nan").
    static bool Value(const FString& Stream, const char* NameWithEquals, int32& Out);
    static bool Value(const FString& Stream, const char* NameWithEquals, float& Out);
    static bool Value(const FString& Stream, const char* NameWithEquals, double& Out);
};

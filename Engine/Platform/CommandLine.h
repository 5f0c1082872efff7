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
};

class FParse
{
public:
    // True when Stream holds Switch as a whole token: "-" or "/" before it, a blank or the end after it,
    // without regard to case. "-ReportDir=X" therefore does not turn on "ReportDir".
    static bool Param(const FString& Stream, const char* Switch);
    // The text after NameWithEquals ("Report=") up to the next blank; a double-quoted value may hold
    // blanks and loses its quotes. The name must start a token, with or without a "-" or "/" before it.
    // False (and Out untouched) when the name is absent.
    static bool Value(const FString& Stream, const char* NameWithEquals, FString& Out);
    // The value read as a number; false when absent or not a number.
    static bool Value(const FString& Stream, const char* NameWithEquals, int32& Out);
    static bool Value(const FString& Stream, const char* NameWithEquals, float& Out);
    static bool Value(const FString& Stream, const char* NameWithEquals, double& Out);
};

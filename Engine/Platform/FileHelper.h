// Whole-file text reads and writes with the encodings saved reports use.
#pragma once

#include "Engine/Core/String.h"

class FFileHelper
{
public:
    // Replaces the whole file with Text (UTF-8). All characters below 128: one byte each; otherwise the file
    // is UTF-16 little-endian starting with U+FEFF. Missing folders on the path are created. The text goes to
    // a temporary file (created exclusively, flushed to disk) that is then renamed over the target, so a reader
    // never sees half a file; temporaries of the same file left by killed runs are removed.
    // False (and the old file untouched) when the path is empty or the write fails.
    static bool SaveStringToFile(const FString& Text, const FString& Path);
    // Reads a text file as UTF-8: UTF-16 (either byte order) with its byte-order mark is converted, a UTF-8
    // byte-order mark dropped, anything else taken as UTF-8. False when the file cannot be read.
    static bool LoadFileToString(FString& Out, const FString& Path);
    static bool LoadFileToArray(TArray<uint8>& Out, const FString& Path);
};

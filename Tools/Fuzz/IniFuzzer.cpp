// libFuzzer entry for the ini reader: each input is one ini file.
#include "Tests/Fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    Fuzz::ReadIniBytes(Data, Size);
    return 0;
}

// libFuzzer entry for the map loader: each input is one map file.
#include "Tests/Fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    Fuzz::LoadMapBytes(Data, Size);
    return 0;
}

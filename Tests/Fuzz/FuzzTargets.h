// Entry points that feed arbitrary bytes to the readers of outside input. The fuzzers (Tools/Fuzz/) call them
// with generated inputs; the unit tests replay the kept corpus (Tests/Fuzz/Corpus/) through them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Fuzz
{
// Loads Data as a map file into a fresh world. Any outcome but a crash, a hang or a sanitizer finding is fine.
void LoadMapBytes(const uint8_t* Data, size_t Size);
// Reads Data as an ini file and sets a settings object of every kind of property from it.
void ReadIniBytes(const uint8_t* Data, size_t Size);
}  // namespace Fuzz

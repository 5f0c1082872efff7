// Bit-for-bit equality of the engine's plain value types (vectors, rotators, quaternions, transforms), for the
// caches that skip work whose inputs did not change. Private to Engine/World's sources.
#pragma once

#include <cstring>

namespace WorldBits
{
// -0 and 0 are told apart, so equal inputs give exactly the outputs they gave before.
template <class T>
inline bool SameBits(const T& A, const T& B)
{
    static_assert(sizeof(T) % sizeof(double) == 0, "only padding-free types of doubles");
    return std::memcmp(&A, &B, sizeof(T)) == 0;
}
}  // namespace WorldBits

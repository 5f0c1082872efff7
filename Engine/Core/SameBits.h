// Bit-for-bit equality of plain value types (floats, vectors, rotators, quaternions, transforms), for the caches
// that skip work whose inputs did not change. -0 and 0 are told apart and a NaN equals its own bits, so equal
// inputs give exactly the outputs they gave before. Only for types without padding.
#pragma once

#include "Engine/Core/CoreTypes.h"
#include "Engine/Core/Math.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace SameBitsDetail
{
// The words of two values xor-ed and or-ed together, all at once: for the small values the caches compare (a
// vector, a quaternion, a transform) this is a handful of instructions where a call to memcmp is dozens.
template <class T, size_t... I>
inline bool SameWords(const T& A, const T& B, std::index_sequence<I...>)
{
    const auto Word = [](const T& V, size_t Index) {
        uint64 W;
        std::memcpy(&W, reinterpret_cast<const unsigned char*>(&V) + Index * sizeof(uint64), sizeof(uint64));
        return W;
    };
    return ((Word(A, I) ^ Word(B, I)) | ...) == 0;
}
}  // namespace SameBitsDetail

template <class T>
inline bool SameBits(const T& A, const T& B)
{
    static_assert(std::is_trivially_copyable_v<T>, "compared as bytes");
    if constexpr (sizeof(T) % sizeof(uint64) == 0 && sizeof(T) <= 16 * sizeof(uint64))
        return SameBitsDetail::SameWords(A, B, std::make_index_sequence<sizeof(T) / sizeof(uint64)>());
    else
        return std::memcmp(&A, &B, sizeof(T)) == 0;
}

// Two arrays of the same length whose elements hold the same bits.
template <class T>
inline bool SameBits(const TArray<T>& A, const TArray<T>& B)
{
    static_assert(std::is_trivially_copyable_v<T>, "compared as bytes");
    return A.Num() == B.Num() && (A.IsEmpty() || std::memcmp(A.GetData(), B.GetData(), sizeof(T) * A.Num()) == 0);
}

// A box's corners bit for bit (its validity flag sits beside padding, so it is compared as a value).
inline bool SameBox(const FBox& A, const FBox& B) { return A.IsValid == B.IsValid && SameBits(A.Min, B.Min) && SameBits(A.Max, B.Max); }

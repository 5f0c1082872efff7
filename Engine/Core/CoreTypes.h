// Fixed-width integer names and the small container vocabulary that engine and game code share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;

// Returned by the searches below when nothing matches. It is negative, so IsValidIndex rejects it;
// test for it before using a search result as an index.
inline constexpr int32 INDEX_NONE = -1;

// A growable array with the engine's vocabulary on top of std::vector. Indices are int32.
template <typename T>
class TArray : public std::vector<T>
{
public:
    using std::vector<T>::vector;
    using Base = std::vector<T>;

    // The size is narrowed from size_t, so an array must hold no more elements than int32 can
    // count.
    int32 Num() const { return static_cast<int32>(Base::size()); }
    bool IsEmpty() const { return Base::empty(); }
    bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Num(); }

    // Returns the index of the new element. Growing may move the storage, which invalidates
    // pointers and references into the array.
    int32 Add(const T& Item) { Base::push_back(Item); return Num() - 1; }
    int32 Add(T&& Item) { Base::push_back(std::move(Item)); return Num() - 1; }
    template <typename... Args>
    T& Emplace_GetRef(Args&&... A) { return Base::emplace_back(std::forward<Args>(A)...); }
    // Searches linearly before adding: 7 added to {5, 7} returns index 1 and leaves the array
    // unchanged.
    int32 AddUnique(const T& Item)
    {
        const int32 Found = Find(Item);
        return Found != INDEX_NONE ? Found : Add(Item);
    }
    // Other must be a different array, because std::vector does not allow inserting a range of its
    // own elements.
    void Append(const TArray& Other) { Base::insert(Base::end(), Other.begin(), Other.end()); }
    // Index may run from 0 to Num(); Num() itself appends.
    void Insert(const T& Item, int32 Index) { Base::insert(Base::begin() + Index, Item); }

    int32 Find(const T& Item) const
    {
        for (int32 i = 0; i < Num(); ++i)
            if ((*this)[i] == Item) return i;
        return INDEX_NONE;
    }
    bool Contains(const T& Item) const { return Find(Item) != INDEX_NONE; }
    template <typename Pred>
    int32 IndexOfByPredicate(Pred P) const
    {
        for (int32 i = 0; i < Num(); ++i)
            if (P((*this)[i])) return i;
        return INDEX_NONE;
    }
    template <typename Pred>
    bool ContainsByPredicate(Pred P) const { return IndexOfByPredicate(P) != INDEX_NONE; }

    // Removes every element equal to Item, keeping order; returns how many went.
    int32 Remove(const T& Item)
    {
        const auto Old = Num();
        Base::erase(std::remove(Base::begin(), Base::end(), Item), Base::end());
        return Old - Num();
    }
    template <typename Pred>
    int32 RemoveAll(Pred P)
    {
        const auto Old = Num();
        Base::erase(std::remove_if(Base::begin(), Base::end(), P), Base::end());
        return Old - Num();
    }
    void RemoveAt(int32 Index) { Base::erase(Base::begin() + Index); }
    // Fills the gap with the last element instead of shifting the tail, so order is lost: removing
    // index 1 from {1, 2, 3, 4} leaves {1, 4, 3}. The test avoids moving the last element onto
    // itself.
    void RemoveAtSwap(int32 Index)
    {
        if (Index != Num() - 1) (*this)[Index] = std::move(Base::back());
        Base::pop_back();
    }
    // Empties the array; keeps the allocation so per-frame buffers allocate once.
    void Reset() { Base::clear(); }
    // Unlike Reset, also asks the vector to give its memory back.
    void Empty() { Base::clear(); Base::shrink_to_fit(); }
    // Keeps the elements that still fit and value-initialises new ones; a negative count acts as
    // 0. SetNumZeroed and Init overwrite the old elements too.
    void SetNum(int32 N) { Base::resize(static_cast<size_t>(std::max(N, 0))); }
    void SetNumZeroed(int32 N) { Base::assign(static_cast<size_t>(std::max(N, 0)), T{}); }
    void Init(const T& Value, int32 N) { Base::assign(static_cast<size_t>(std::max(N, 0)), Value); }
    void Reserve(int32 N) { Base::reserve(static_cast<size_t>(std::max(N, 0))); }
    // Counts back from the end: 0 is the last element, 1 the one before. The array must hold more
    // than FromEnd elements.
    T& Last(int32 FromEnd = 0) { return (*this)[Num() - 1 - FromEnd]; }
    const T& Last(int32 FromEnd = 0) const { return (*this)[Num() - 1 - FromEnd]; }
    // The value is moved out before its slot is destroyed; the array must not be empty.
    T Pop() { T V = std::move(Base::back()); Base::pop_back(); return V; }
    T* GetData() { return Base::data(); }
    const T* GetData() const { return Base::data(); }
};

// An ordered map: iteration follows the keys' order, so K needs a less-than comparison, and adding
// entries leaves references to existing ones valid.
template <typename K, typename V>
using TMap = std::map<K, V>;

template <typename T>
using TSet = std::set<T>;

template <typename T>
using TFunction = std::function<T>;

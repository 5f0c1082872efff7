// The test binary's global operator new, counting while an FAllocationCounter is open on the thread.
#include "Tests/Support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool GCounting = false;
// Never reset: a counter subtracts the total it saw at opening, so nested counters' allocations
// also count for the outer one.
thread_local int64 GAllocations = 0;
}  // namespace

void* operator new(std::size_t Size)
{
    if (GCounting) ++GAllocations;
    // malloc(0) may return null, which would throw here, so a zero-size request asks for one byte.
    if (void* P = std::malloc(Size ? Size : 1)) return P;
    throw std::bad_alloc();
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    if (GCounting) ++GAllocations;
    return std::malloc(Size ? Size : 1);
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { std::free(P); }

// The previous flag is saved before being set, so closing a nested counter leaves the outer one
// counting.
FAllocationCounter::FAllocationCounter() : Start(GAllocations), bWasCounting(GCounting) { GCounting = true; }
FAllocationCounter::~FAllocationCounter() { GCounting = bWasCounting; }
int64 FAllocationCounter::Count() const { return GAllocations - Start; }

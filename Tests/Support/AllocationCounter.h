// Counts the heap allocations this thread makes while a counter is open: the test binary replaces the global
// operator new, so every allocation of the engine, the game and the libraries they call is seen.
#pragma once

#include "Engine/Core/CoreTypes.h"

class FAllocationCounter
{
public:
    FAllocationCounter();
    ~FAllocationCounter();
    FAllocationCounter(const FAllocationCounter&) = delete;
    FAllocationCounter& operator=(const FAllocationCounter&) = delete;

    // Allocations since this counter was opened.
    int64 Count() const;

private:
    int64 Start;
    bool bWasCounting;
};

// The core ticker: callbacks on real time, advanced once per frame by the application loop.
#pragma once

#include "Engine/Core/CoreTypes.h"

struct FTSTickerHandle
{
    uint64 Id = 0;
    bool IsValid() const { return Id != 0; }
};

class FTSTicker
{
public:
    static FTSTicker& GetCoreTicker();

    // Calls Callback with the real seconds since its last call once DelaySeconds have passed, and again
    // every DelaySeconds for as long as it returns true (a delay of 0 calls it every frame). Returning false
    // removes it, so a callback returning false is one-shot.
    FTSTickerHandle AddTicker(TFunction<bool(float)> Callback, float DelaySeconds = 0.f);
    void RemoveTicker(FTSTickerHandle Handle);
    // Advances real time. Callbacks added from inside a callback first run at a later Tick.
    void Tick(float DeltaSeconds);
    int32 Num() const { return static_cast<int32>(Entries.size() + Pending.size()); }
    void Reset();

private:
    struct FEntry
    {
        uint64 Id;
        TFunction<bool(float)> Callback;
        float Delay;
        float Remaining;
        float SinceLastCall;
        bool bRemoved;
    };
    std::vector<FEntry> Entries;
    std::vector<FEntry> Pending;
    uint64 NextId = 1;
    bool bTicking = false;
};

// Core ticker bookkeeping; additions during a tick wait in Pending so the list is not changed under the loop.
#include "Engine/Platform/Ticker.h"

FTSTicker& FTSTicker::GetCoreTicker()
{
    static FTSTicker Ticker;
    return Ticker;
}

FTSTickerHandle FTSTicker::AddTicker(TFunction<bool(float)> Callback, float DelaySeconds)
{
    if (!Callback) return {};
    const float Delay = DelaySeconds > 0.f ? DelaySeconds : 0.f;
    FEntry E{NextId++, std::move(Callback), Delay, Delay, 0.f, false};
    const uint64 Id = E.Id;
    (bTicking ? Pending : Entries).push_back(std::move(E));
    return {Id};
}

void FTSTicker::RemoveTicker(FTSTickerHandle Handle)
{
    for (FEntry& E : Entries)
        if (E.Id == Handle.Id) E.bRemoved = true;
    for (FEntry& E : Pending)
        if (E.Id == Handle.Id) E.bRemoved = true;
}

void FTSTicker::Tick(float DeltaSeconds)
{
    bTicking = true;
    for (size_t i = 0; i < Entries.size(); ++i)
    {
        FEntry& E = Entries[i];
        if (E.bRemoved) continue;
        E.Remaining -= DeltaSeconds;
        E.SinceLastCall += DeltaSeconds;
        // Due within a microsecond counts as due: delays are sums of float frame times.
        if (E.Remaining > 1e-6f) continue;
        const float Since = E.SinceLastCall;
        E.SinceLastCall = 0.f;
        // Entries may not grow during the loop, so E stays valid across the call.
        const bool bKeep = E.Callback(Since);
        if (!bKeep) E.bRemoved = true;
        else E.Remaining = E.Delay;
    }
    bTicking = false;
    std::erase_if(Entries, [](const FEntry& E) { return E.bRemoved; });
    for (FEntry& E : Pending)
        if (!E.bRemoved) Entries.push_back(std::move(E));
    Pending.clear();
}

void FTSTicker::Reset()
{
    if (bTicking)
    {
        for (FEntry& E : Entries) E.bRemoved = true;
        Pending.clear();
        return;
    }
    Entries.clear();
    Pending.clear();
}

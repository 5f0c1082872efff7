// The table of frame hooks.
#include "Engine/App/FrameHooks.h"

namespace
{
// Keeps a priority-sorted callback list per phase; the function-local static table is built on
// first use, whatever the static initialisation order.
struct FEntry
{
    int32 Priority;
    FFrameHook Hook;
};

std::vector<FEntry>& Hooks(EFramePhase Phase)
{
    // One slot per EFramePhase value; a ninth phase needs a larger table.
    static std::vector<FEntry> Table[8];
    return Table[static_cast<int>(Phase)];
}
}  // namespace

void RegisterFrameHook(EFramePhase Phase, int32 Priority, FFrameHook Hook)
{
    auto& List = Hooks(Phase);
    List.push_back({Priority, Hook});
    // Stable, so equal priorities run in registration order.
    std::stable_sort(List.begin(), List.end(), [](const FEntry& A, const FEntry& B) { return A.Priority < B.Priority; });
}

void RunFrameHooks(EFramePhase Phase, const FFrameContext& Context)
{
    for (const FEntry& E : Hooks(Phase)) E.Hook(Context);
}

// The world's collision queries: traces, sweeps and overlaps by channel or object type, through the physics scene.
#include "Engine/Physics/PhysicsScene.h"
#include "Engine/World/World.h"

namespace
{
// Turns the world's trace, sweep and overlap calls into FPhysicsQuery values and runs them on the
// physics scene. ByChannel and ByObject build the filter; single queries then go through Single,
// object-type multi queries through AllObjectHits, and the rest call the scene directly. A line
// trace is a sweep with a default shape and no rotation. Outputs are reset before the scene is
// tested, so a world without a scene reports nothing found and leaves no stale results. The query
// points at the caller's Params, which must outlive the call.
FPhysicsQuery ByChannel(ECollisionChannel Channel, const FCollisionQueryParams& Params, const FCollisionResponseParams& Response)
{
    FPhysicsQuery Q;
    Q.Kind = FPhysicsQuery::EKind::Channel;
    Q.Channel = Channel;
    Q.QueryResponses = Response.CollisionResponse;
    Q.Params = &Params;
    return Q;
}

// Filters by the type of the object hit, so no channel or responses are filled in. Params is held
// by pointer, as in ByChannel.
FPhysicsQuery ByObject(const FCollisionObjectQueryParams& Objects, const FCollisionQueryParams& Params)
{
    FPhysicsQuery Q;
    Q.Kind = FPhysicsQuery::EKind::ObjectType;
    Q.ObjectTypes = Objects.ObjectTypesToQuery;
    Q.Params = &Params;
    return Q;
}

// Single queries keep their one hit in a per-thread buffer so no frame allocates.
TArray<FHitResult>& SingleBuffer()
{
    // One buffer per thread lets threads query at once without sharing hits. Its contents last
    // only until the next single query on the same thread, so callers copy what they need.
    thread_local TArray<FHitResult> Buffer;
    return Buffer;
}

// Runs a sweep that asks for one hit and copies it out of the shared buffer. Without a hit, OutHit
// keeps its reset state with the trace's start and end filled in, so a caller can still read the
// path.
bool Single(const FPhysicsScene* S, FHitResult& OutHit, const FVector& Start, const FVector& End, const FQuat& Rot, const FCollisionShape& Shape,
            const FPhysicsQuery& Q)
{
    OutHit.Reset(1.f);
    OutHit.TraceStart = Start;
    OutHit.TraceEnd = End;
    if (!S) return false;
    TArray<FHitResult>& Hits = SingleBuffer();
    const bool bHit = S->Sweep(Hits, Start, End, Rot, Shape, Q, false);
    // The emptiness test guards the read of the first element; the return value is still the
    // scene's own answer.
    if (bHit && !Hits.IsEmpty()) OutHit = Hits[0];
    return bHit;
}
// Every object hit counts, so none stops the query: all of them along the whole path, nearest first, each
// reported as a blocking hit.
bool AllObjectHits(const FPhysicsScene* S, TArray<FHitResult>& OutHits, const FVector& Start, const FVector& End, const FQuat& Rot,
                   const FCollisionShape& Shape, FPhysicsQuery Q)
{
    // Q is a copy, so the flag does not reach the caller's query. S must not be null; both callers
    // test it first.
    Q.bReportAllObjects = true;
    S->Sweep(OutHits, Start, End, Rot, Shape, Q, true);
    for (FHitResult& H : OutHits) H.bBlockingHit = true;
    // The answer comes from the list, not from the return value of Sweep, so a single object of a
    // wanted type is enough for true.
    return !OutHits.IsEmpty();
}
}  // namespace

bool UWorld::LineTraceSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End, ECollisionChannel Channel,
                                      const FCollisionQueryParams& Params, const FCollisionResponseParams& ResponseParam) const
{
    return Single(GetPhysicsScene(), OutHit, Start, End, FQuat::Identity, FCollisionShape(), ByChannel(Channel, Params, ResponseParam));
}

bool UWorld::LineTraceMultiByChannel(TArray<FHitResult>& OutHits, const FVector& Start, const FVector& End, ECollisionChannel Channel,
                                     const FCollisionQueryParams& Params, const FCollisionResponseParams& ResponseParam) const
{
    OutHits.Reset();
    const FPhysicsScene* S = GetPhysicsScene();
    // The final true asks for the multi form of the sweep; Single passes false. The result is the
    // scene's answer, so it need not match whether OutHits has entries.
    return S && S->Sweep(OutHits, Start, End, FQuat::Identity, FCollisionShape(), ByChannel(Channel, Params, ResponseParam), true);
}

bool UWorld::LineTraceSingleByObjectType(FHitResult& OutHit, const FVector& Start, const FVector& End, const FCollisionObjectQueryParams& ObjectParams,
                                         const FCollisionQueryParams& Params) const
{
    // A filter with no valid object types cannot match, so the query is skipped. The hit is still
    // reset, or the caller would read the previous one.
    if (!ObjectParams.IsValid())
    {
        OutHit.Reset(1.f);
        return false;
    }
    return Single(GetPhysicsScene(), OutHit, Start, End, FQuat::Identity, FCollisionShape(), ByObject(ObjectParams, Params));
}

bool UWorld::LineTraceMultiByObjectType(TArray<FHitResult>& OutHits, const FVector& Start, const FVector& End, const FCollisionObjectQueryParams& ObjectParams,
                                        const FCollisionQueryParams& Params) const
{
    OutHits.Reset();
    const FPhysicsScene* S = GetPhysicsScene();
    // OutHits is already empty here, so both early exits give an empty list and false.
    if (!S || !ObjectParams.IsValid()) return false;
    return AllObjectHits(S, OutHits, Start, End, FQuat::Identity, FCollisionShape(), ByObject(ObjectParams, Params));
}

bool UWorld::SweepSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End, const FQuat& Rot, ECollisionChannel Channel,
                                  const FCollisionShape& Shape, const FCollisionQueryParams& Params, const FCollisionResponseParams& ResponseParam) const
{
    // Same path as the single line trace, but with the caller's shape and rotation.
    return Single(GetPhysicsScene(), OutHit, Start, End, Rot, Shape, ByChannel(Channel, Params, ResponseParam));
}

bool UWorld::SweepMultiByChannel(TArray<FHitResult>& OutHits, const FVector& Start, const FVector& End, const FQuat& Rot, ECollisionChannel Channel,
                                 const FCollisionShape& Shape, const FCollisionQueryParams& Params, const FCollisionResponseParams& ResponseParam) const
{
    OutHits.Reset();
    const FPhysicsScene* S = GetPhysicsScene();
    return S && S->Sweep(OutHits, Start, End, Rot, Shape, ByChannel(Channel, Params, ResponseParam), true);
}

bool UWorld::SweepSingleByObjectType(FHitResult& OutHit, const FVector& Start, const FVector& End, const FQuat& Rot,
                                     const FCollisionObjectQueryParams& ObjectParams, const FCollisionShape& Shape, const FCollisionQueryParams& Params) const
{
    // As for the line trace, the hit is cleared before giving up.
    if (!ObjectParams.IsValid())
    {
        OutHit.Reset(1.f);
        return false;
    }
    return Single(GetPhysicsScene(), OutHit, Start, End, Rot, Shape, ByObject(ObjectParams, Params));
}

bool UWorld::SweepMultiByObjectType(TArray<FHitResult>& OutHits, const FVector& Start, const FVector& End, const FQuat& Rot,
                                    const FCollisionObjectQueryParams& ObjectParams, const FCollisionShape& Shape, const FCollisionQueryParams& Params) const
{
    OutHits.Reset();
    const FPhysicsScene* S = GetPhysicsScene();
    if (!S || !ObjectParams.IsValid()) return false;
    // Every hit along the path comes back marked as blocking, so the flag cannot be used here to
    // tell hits apart.
    return AllObjectHits(S, OutHits, Start, End, Rot, Shape, ByObject(ObjectParams, Params));
}

bool UWorld::OverlapBlockingTestByChannel(const FVector& Pos, const FQuat& Rot, ECollisionChannel Channel, const FCollisionShape& Shape,
                                          const FCollisionQueryParams& Params, const FCollisionResponseParams& ResponseParam) const
{
    const FPhysicsScene* S = GetPhysicsScene();
    // No result list is passed, as only a yes or no is wanted. AnyBlocking asks for blocking
    // overlaps alone, where OverlapAnyTestByChannel accepts the other kind too.
    return S && S->Overlap(nullptr, Pos, Rot, Shape, ByChannel(Channel, Params, ResponseParam), EOverlapMode::AnyBlocking);
}

bool UWorld::OverlapAnyTestByChannel(const FVector& Pos, const FQuat& Rot, ECollisionChannel Channel, const FCollisionShape& Shape,
                                     const FCollisionQueryParams& Params, const FCollisionResponseParams& ResponseParam) const
{
    const FPhysicsScene* S = GetPhysicsScene();
    return S && S->Overlap(nullptr, Pos, Rot, Shape, ByChannel(Channel, Params, ResponseParam), EOverlapMode::Any);
}

bool UWorld::OverlapMultiByChannel(TArray<FOverlapResult>& OutOverlaps, const FVector& Pos, const FQuat& Rot, ECollisionChannel Channel,
                                   const FCollisionShape& Shape, const FCollisionQueryParams& Params, const FCollisionResponseParams& ResponseParam) const
{
    OutOverlaps.Reset();
    const FPhysicsScene* S = GetPhysicsScene();
    if (!S) return false;
    // The scene's return value is dropped because it answers a different question from the one
    // below. A list holding only non-blocking overlaps gives false, so callers who want those must
    // look at OutOverlaps.
    S->Overlap(&OutOverlaps, Pos, Rot, Shape, ByChannel(Channel, Params, ResponseParam), EOverlapMode::All);
    // True when a blocking overlap was found.
    return OutOverlaps.ContainsByPredicate([](const FOverlapResult& O) { return O.bBlockingHit; });
}

bool UWorld::OverlapMultiByObjectType(TArray<FOverlapResult>& OutOverlaps, const FVector& Pos, const FQuat& Rot,
                                      const FCollisionObjectQueryParams& ObjectParams, const FCollisionShape& Shape, const FCollisionQueryParams& Params) const
{
    OutOverlaps.Reset();
    const FPhysicsScene* S = GetPhysicsScene();
    if (!S || !ObjectParams.IsValid()) return false;
    // Unlike the channel version, this returns the scene's own answer and does not look for a
    // blocking entry.
    return S->Overlap(&OutOverlaps, Pos, Rot, Shape, ByObject(ObjectParams, Params), EOverlapMode::All);
}

/*
 * Checks whether a standing person could walk a set of straight routes, and reports the outcome as
 * JSON. ParseRoutes turns text into routes, Stations cuts each one into evenly spaced points, and
 * WalkRoutes tests three parallel lanes at those points. For each sample a downward trace finds
 * the floor, then capsule sweeps test the standing room and the way from the station before. The
 * two kinds of query share one set of ignored actors, fixed before the first sample.
 */
#include "Talmorune/SelfTests/WalkingPaths.h"

#include "Engine/Object/Class.h"
#include "Engine/World/CollisionTypes.h"
#include "Engine/World/HitResult.h"
#include "Engine/World/World.h"

namespace WalkingPaths
{
namespace
{
constexpr double StationSpacing = 100.0;   // cm between stations at most
constexpr double LaneOffset = 65.0;        // the side lines, cm either side of the route
// World heights, not offsets from a route: a floor outside 80 to -90 is not found. The top lies
// above MaxFloorZ, so a ledge at 70 is hit and then rejected.
constexpr double TraceTop = 80.0, TraceBottom = -90.0;
constexpr double MaxFloorZ = 60.0;         // a floor at or above this is a wall top or a ledge, not a path
// The normal's Z is the cosine of the slope, so 0.9 admits floors up to about 25 degrees.
constexpr double MinFloorNormalZ = 0.9;
constexpr double MaxStep = 45.0;           // cm between neighbouring floors
constexpr float PersonRadius = 30.f, PersonHalfHeight = 89.f;
// With a half height of 89 the capsule's underside hangs 4 cm above the floor, which keeps the
// floor itself from counting as an obstacle.
constexpr double PersonCentreAboveFloor = 93.0;

bool ReadPoint(const FJsonObject& Route, const char* Key, FVector2D& Out)
{
    const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
    if (!Route.TryGetArrayField(Key, Values) || Values->Num() < 2) return false;
    // A coordinate that is not a number reads as 0.
    Out = FVector2D((*Values)[0]->AsNumber(), (*Values)[1]->AsNumber());
    return true;
}

FString NameOf(const AActor* Actor) { return Actor ? Actor->GetName() : FString("None"); }

struct FFloor
{
    bool bHit = false;
    double Z = 0.0;
    FVector Normal = FVector::UpVector;
    const AActor* Actor = nullptr;
};

class FWalker
{
public:
    FWalker(UWorld* InWorld, const AActor* Walker) : World(InWorld)
    {
        Params.AddIgnoredActor(Walker);
        // Barriers are collected once, here; one spawned after construction would still block the
        // queries.
        for (TActorIterator<AActor> It(World); It; ++It)
            if (It->GetClass()->GetName().Equals("TalmoAutomaticBarrier", ESearchCase::IgnoreCase)) Params.AddIgnoredActor(*It);
    }

    FFloor Floor(const FVector2D& P) const
    {
        FHitResult Hit;
        FFloor F;
        // On a miss the defaults stay, a level floor at height 0, so callers must test bHit before
        // using the rest.
        F.bHit = World->LineTraceSingleByChannel(Hit, FVector(P.X, P.Y, TraceTop), FVector(P.X, P.Y, TraceBottom), ECC_Visibility, Params) &&
                 Hit.bBlockingHit;
        if (F.bHit)
        {
            F.Z = Hit.ImpactPoint.Z;
            F.Normal = Hit.ImpactNormal;
            F.Actor = Hit.GetActor();
        }
        return F;
    }

    // The actor a standing person swept from From to To at centre height Z would touch, if any.
    bool Blocked(const FVector2D& From, const FVector2D& To, double Z, const AActor*& Blocker) const
    {
        FHitResult Hit;
        const bool bHit = World->SweepSingleByChannel(Hit, FVector(From.X, From.Y, Z), FVector(To.X, To.Y, Z), FQuat::Identity, ECC_Pawn,
                                                      FCollisionShape::MakeCapsule(PersonRadius, PersonHalfHeight), Params) &&
                          Hit.bBlockingHit;
        // Overwritten on every call, so a clear sweep resets it to null.
        Blocker = bHit ? Hit.GetActor() : nullptr;
        return bHit;
    }

private:
    UWorld* World;
    FCollisionQueryParams Params;
};
}  // namespace

bool ParseRoutes(const FString& Text, TArray<FRoute>& Out, FString* OutError)
{
    Out.Reset();
    TSharedPtr<FJsonValue> Document;
    if (!FJsonSerializer::DeserializeValue(Text, Document, OutError)) return false;
    const TArray<TSharedPtr<FJsonValue>>* Routes = nullptr;
    if (!Document->TryGetArray(Routes))
    {
        if (OutError) *OutError = "the routes are not a JSON array";
        return false;
    }
    // Filled apart from Out, so a bad route late in the list leaves Out empty rather than half
    // filled.
    TArray<FRoute> Parsed;
    for (int32 i = 0; i < Routes->Num(); ++i)
    {
        const TSharedPtr<FJsonObject> Object = (*Routes)[i]->AsObject();
        FRoute Route;
        if (!Object || !ReadPoint(*Object, "a", Route.A) || !ReadPoint(*Object, "b", Route.B))
        {
            if (OutError) *OutError = FString::Printf("route %d: \"a\" and \"b\" need an x and a y", i);
            return false;
        }
        Route.Name = Object->GetStringField("name");
        Parsed.Add(Route);
    }
    Out = std::move(Parsed);
    return true;
}

TArray<FVector2D> Stations(const FRoute& Route)
{
    const FVector2D Span = Route.B - Route.A;
    const double Length = Span.Size();
    // A 250 cm route gives 3 segments, hence 4 stations about 83.3 cm apart. With A equal to B
    // there are 0 segments, and Steps of 1 avoids dividing 0 by 0.
    const int32 Segments = Route.A == Route.B ? 0 : FMath::CeilToInt(Length / StationSpacing);
    const int32 Steps = FMath::Max(Segments, 1);
    TArray<FVector2D> Out;
    for (int32 i = 0; i <= Segments; ++i) Out.Add(Route.A + Span * (static_cast<double>(i) / Steps));
    return Out;
}

TSharedPtr<FJsonObject> WalkRoutes(UWorld* World, const TArray<FRoute>& Routes, const AActor* Walker)
{
    const FWalker Walk(World, Walker);
    int32 SampleCount = 0, BlockedCount = 0;
    TArray<TSharedPtr<FJsonValue>> RouteValues;
    for (const FRoute& Route : Routes)
    {
        const FVector2D Span = Route.B - Route.A;
        // Below 0.0001 cm in length there is no usable direction; U and V become zero and all
        // three lanes fall on the same point.
        const FVector2D U = Span.SizeSquared() < 1e-8 ? FVector2D(0, 0) : Span / Span.Size();
        const FVector2D V(-U.Y, U.X);
        const TArray<FVector2D> Stations = WalkingPaths::Stations(Route);
        // The stride between neighbouring stations, so P - Back is the same lane one station
        // earlier.
        const FVector2D Back = Span / static_cast<double>(FMath::Max(Stations.Num() - 1, 1));
        TArray<TSharedPtr<FJsonValue>> Samples;
        for (int32 i = 0; i < Stations.Num(); ++i)
            for (const double Offset : {-LaneOffset, 0.0, LaneOffset})
            {
                const FVector2D P = Stations[i] + V * Offset;
                const FFloor Floor = Walk.Floor(P);
                const AActor* Blocker = nullptr;
                bool bOk = Floor.bHit && Floor.Normal.Z > MinFloorNormalZ && Floor.Z < MaxFloorZ;
                // The sweep of 0.01 cm is all but in place: it tests room to stand at P before any
                // movement is considered.
                if (bOk) bOk = !Walk.Blocked(P, P + FVector2D(0.01, 0), Floor.Z + PersonCentreAboveFloor, Blocker);
                // Skipped after a failure, which also keeps the blocker already found from being
                // overwritten.
                if (bOk && i > 0)
                {
                    const FVector2D Previous = P - Back;
                    const FFloor Before = Walk.Floor(Previous);
                    // Without a floor behind there is no step to compare, and that earlier sample
                    // has already failed by itself. Otherwise the sweep runs at the higher floor:
                    // from 0 up to 20 the centre travels at 113, clearing the step's edge.
                    if (Before.bHit)
                        bOk = FMath::Abs(Floor.Z - Before.Z) < MaxStep &&
                              !Walk.Blocked(Previous, P, FMath::Max(Floor.Z, Before.Z) + PersonCentreAboveFloor, Blocker);
                }
                TSharedPtr<FJsonObject> Sample = MakeShared<FJsonObject>();
                Sample->SetNumberField("x", P.X);
                Sample->SetNumberField("y", P.Y);
                // -999 lies outside the trace range, so it cannot be mistaken for a measured
                // height.
                Sample->SetNumberField("z", Floor.bHit ? Floor.Z : -999.0);
                Sample->SetBoolField("ok", bOk);
                Sample->SetStringField("blocker", NameOf(Blocker));
                Sample->SetStringField("floor_actor", NameOf(Floor.bHit ? Floor.Actor : nullptr));
                Samples.Add(MakeShared<FJsonValueObject>(Sample));
                ++SampleCount;
                // Counts every failed sample, including those with a missing, steep or high floor,
                // where the blocker reads None.
                if (!bOk) ++BlockedCount;
            }
        TSharedPtr<FJsonObject> RouteResult = MakeShared<FJsonObject>();
        RouteResult->SetStringField("name", Route.Name);
        RouteResult->SetArrayField("samples", Samples);
        RouteValues.Add(MakeShared<FJsonValueObject>(RouteResult));
    }
    TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
    Result->SetBoolField("passed", BlockedCount == 0);
    Result->SetNumberField("samples", SampleCount);
    Result->SetNumberField("blocked", BlockedCount);
    Result->SetArrayField("routes", RouteValues);
    return Result;
}
}  // namespace WalkingPaths

// The vehicle move step and ground snap.
#include "Talmorune/Vehicles/VehicleMotion.h"

#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"

namespace
{
constexpr double SubStepTravelCm = 1.5;     // one sub-step per 1.5 cm of travel (and per degree of turn)
constexpr float GroundMaxStepCm = 35.f;     // the highest kerb the ground follow climbs
constexpr double MaxSinkCmPerSecond = 80.0;
constexpr double ApproachGapCm = 1.5;       // a slide starts this far short of the wall
constexpr double SlideDragPerSecond = 18.0; // friction loss per second of sliding, times the wall friction
constexpr double TraceAboveCm = 3.0;        // the ground traces start this far above the highest step
constexpr double TraceBelowCm = 80.0;       // and end this far below the present ground level
constexpr int32 MaxGrainLayers = 4;         // loose grain passed through per sample before giving up
const FName LooseGrainTag("LooseGrain19");

// Game thread only: the ground snap's query parameters and attachment walk keep their storage between calls.
FCollisionQueryParams GroundParams;
TArray<AActor*> AttachedScratch;

// Wall normal on the ground plane from a hit's impact normal; zero when it has (almost) no horizontal part.
FVector HorizontalWallNormal(const FHitResult& Hit)
{
    const FVector N = Hit.ImpactNormal;
    const double LenSq = N.X * N.X + N.Y * N.Y;
    if (LenSq < 1e-8) return FVector::ZeroVector;
    const double Len = FMath::Sqrt(LenSq);
    return FVector(N.X / Len, N.Y / Len, 0);
}

bool IsNonZero(const FVector& N) { return FMath::Abs(N.X) > 1e-4 || FMath::Abs(N.Y) > 1e-4 || FMath::Abs(N.Z) > 1e-4; }

void Place(AActor* Vehicle, const FVector& Location, const FQuat& Rotation)
{
    Vehicle->SetActorLocationAndRotation(Location, Rotation, false, nullptr, ETeleportType::None);
}

void Place(AActor* Vehicle, const FVector& Location) { Vehicle->SetActorLocation(Location, false, nullptr, ETeleportType::None); }

// Asks the pose test with a fresh hit record, so a refusal never reports a stale hit.
bool Check(const FTalmoPoseCheck& PoseCheck, const FVector& Location, const FQuat& Rotation, FHitResult& OutHit)
{
    OutHit.Reset();
    return PoseCheck(Location, Rotation, &OutHit);
}

// Ground must be static, walkable and not loose grain: pallets, movable boxes and grain heaps are not floors.
bool IsGround(const FHitResult& Hit)
{
    const UPrimitiveComponent* Component = Hit.GetComponent();
    if (!Hit.bBlockingHit || Hit.ImpactNormal.Z <= 0.85 || !Component || Component->Mobility != EComponentMobility::Static) return false;
    const AActor* Actor = Hit.GetActor();
    return !(Actor && Actor->ActorHasTag(LooseGrainTag));
}
}  // namespace

bool SnapVehicleToGround(AActor* Vehicle, FVector& Location, const FQuat& Rotation, float RideHeight, float MaxStep)
{
    if (!(RideHeight > 0.f) || !Vehicle) return false;
    const UWorld* World = Vehicle->GetWorld();
    if (!World) return false;

    // The vehicle and everything attached to it (cargo, doors, riders) are never its own ground.
    GroundParams.IgnoredActors.Reset();
    GroundParams.IgnoredComponents.Reset();
    GroundParams.AddIgnoredActor(Vehicle);
    for (int32 i = 0; i < GroundParams.IgnoredActors.Num(); ++i)
    {
        const AActor* Parent = GroundParams.IgnoredActors[i];
        Parent->GetAttachedActors(AttachedScratch);
        for (AActor* Child : AttachedScratch) GroundParams.AddIgnoredActor(Child);
    }

    double HalfLength = 170, HalfWidth = 100;
    if (const UBoxComponent* Box = Cast<UBoxComponent>(Vehicle->GetRootComponent()))
    {
        const FVector Scale = Box->GetComponentScale();
        HalfLength = Box->GetUnscaledBoxExtent().X * Scale.X;
        HalfWidth = Box->GetUnscaledBoxExtent().Y * Scale.Y;
    }
    const FVector Offsets[5] = {FVector(0, 0, 0), FVector(HalfLength + 8, 0, 0), FVector(-(HalfLength + 8), 0, 0),
                                FVector(0, 0.7 * HalfWidth, 0), FVector(0, -0.7 * HalfWidth, 0)};

    // Searched around the present ground level, not the candidate's: a high kerb or a deep drop stays unseen.
    const double Base = Vehicle->GetActorLocation().Z - RideHeight;
    const double TopZ = Base + MaxStep + TraceAboveCm;
    const double BottomZ = Base - TraceBelowCm;

    bool bFound = false;
    double GroundZ = 0;
    for (const FVector& Offset : Offsets)
    {
        const FVector Turned = Rotation.RotateVector(Offset);
        const FVector Start(Location.X + Turned.X, Location.Y + Turned.Y, TopZ);
        const FVector End(Start.X, Start.Y, BottomZ);
        FHitResult Hit;
        for (int32 Layer = 0; Layer <= MaxGrainLayers; ++Layer)
        {
            if (!World->LineTraceSingleByChannel(Hit, Start, End, ECC_Visibility, GroundParams)) break;
            // Vehicles drive through loose grain: look on for the ground beneath it.
            const AActor* HitActor = Hit.GetActor();
            if (!HitActor || !HitActor->ActorHasTag(LooseGrainTag)) break;
            GroundParams.AddIgnoredActor(HitActor);
            Hit.Reset();
        }
        if (!IsGround(Hit)) continue;
        if (!bFound || Hit.ImpactPoint.Z > GroundZ) GroundZ = Hit.ImpactPoint.Z;
        bFound = true;
    }
    if (!bFound) return false;
    Location.Z = GroundZ + RideHeight;
    return true;
}

FTalmoMoveResult MoveVehicleStep(AActor* Vehicle, const FVector& Delta, float YawDelta, float DeltaSeconds, float WallFriction,
                                 FTalmoPoseCheck PoseCheck, float RideHeight)
{
    FTalmoMoveResult Result;
    if (!Vehicle) return Result;

    const int32 Steps = FMath::Max(FMath::Max(FMath::CeilToInt(FMath::Abs(static_cast<double>(YawDelta))),
                                              FMath::CeilToInt(Delta.Size() / SubStepTravelCm)),
                                   1);
    const FVector D = Delta / static_cast<double>(Steps);
    const double Turn = static_cast<double>(YawDelta) / Steps;
    const double G = D.Size2D();
    const double StepSeconds = static_cast<double>(DeltaSeconds) / Steps;
    FHitResult Hit;

    for (int32 Step = 0; Step < Steps; ++Step)
    {
        FVector C = Vehicle->GetActorLocation();
        const FRotator Rot = Vehicle->GetActorRotation();
        const FQuat R = Rot.Quaternion();
        const FQuat RTurned = FRotator(Rot.Pitch, Rot.Yaw + Turn, Rot.Roll).Quaternion();
        double V = D.Z;

        if (RideHeight > 0.f)
        {
            FVector P = C + D;
            if (SnapVehicleToGround(Vehicle, P, RTurned, RideHeight, GroundMaxStepCm))
            {
                if (P.Z > C.Z + 0.01)
                {
                    // Step up onto the kerb first, unturned; a refusal by walkable ground under the body is asked again
                    // from the raised point.
                    if (Check(PoseCheck, P, R, Hit))
                    {
                        Place(Vehicle, P);
                        C = P;
                        V = 0;
                    }
                    else if (Hit.bBlockingHit && Hit.ImpactNormal.Z > 0.85)
                    {
                        const FVector Old = C;
                        Place(Vehicle, P);
                        if (PoseCheck(P, R, nullptr))
                        {
                            Place(Vehicle, P);
                            C = P;
                            V = 0;
                        }
                        else
                        {
                            Place(Vehicle, Old);
                        }
                    }
                }
                else if (FMath::Abs(P.Z - C.Z) <= GroundRestToleranceCm)
                {
                    V = 0;
                }
                else
                {
                    V = FMath::Max(P.Z - C.Z, -MaxSinkCmPerSecond * StepSeconds);
                }
            }
        }

        const FVector Move(D.X, D.Y, V);
        const FVector M = C + Move;
        if (Check(PoseCheck, M, RTurned, Hit))
        {
            Place(Vehicle, M, RTurned);
            Result.MovedDistance += static_cast<float>(G);
            continue;
        }
        Result.Blocked = true;
        if (Hit.bBlockingHit) Result.Hit = Hit;

        // Shallow penetration: push out along the hit normal on the ground plane.
        if (Hit.bStartPenetrating && Hit.PenetrationDepth > 0.f && Hit.PenetrationDepth < 10.f)
        {
            const double Push = Hit.PenetrationDepth + 1.5;
            const FVector Out(Push * Hit.Normal.X, Push * Hit.Normal.Y, 0);
            if ((FMath::Abs(Out.X) > 1e-4 || FMath::Abs(Out.Y) > 1e-4) && PoseCheck(C + Out, R, nullptr))
            {
                Place(Vehicle, C + Out, R);
                continue;
            }
        }

        // The turn may be what collides: move without it.
        if (PoseCheck(M, R, nullptr))
        {
            Place(Vehicle, M, R);
            Result.MovedDistance += static_cast<float>(G);
            continue;
        }

        if (!Hit.bBlockingHit && !Check(PoseCheck, M, R, Hit) && Hit.bBlockingHit) Result.Hit = Hit;

        // Slide along a wall; a floor-like face (normal mostly vertical) gives no slide.
        const FVector N = HorizontalWallNormal(Hit);
        if (!Hit.bBlockingHit || !IsNonZero(N) || FMath::Abs(Hit.ImpactNormal.Z) > 0.8) continue;

        const double Into = FMath::Max(0.0, -(D.X * N.X + D.Y * N.Y));
        Result.ImpactFactor = FMath::Max(Result.ImpactFactor, static_cast<float>(Into / FMath::Max(G, 0.001)));

        const double Fraction =
            Hit.bStartPenetrating ? 0.0 : FMath::Clamp(static_cast<double>(Hit.Time) - ApproachGapCm / FMath::Max(Move.Size(), 0.001), 0.0, 1.0);
        FVector A = C + Move * Fraction;
        FQuat ARot = RTurned;
        if (!PoseCheck(A, ARot, nullptr))
        {
            A = C;
            ARot = R;
        }

        FVector Rest = (C + Move) - A;
        const double RestIntoWall = Rest | N;
        if (RestIntoWall < 0) Rest -= N * RestIntoWall;

        const double Q = Rest.Size2D();
        if (Q > 0.001)
        {
            const double Loss = FMath::Min(SlideDragPerSecond * WallFriction * StepSeconds, 0.05 * Q) + WallFriction * Into;
            Rest *= FMath::Max(0.0, Q - Loss) / Q;
        }

        // Flush against the face (hit at once, not inside it), every sweep from here touches it at the start: a slide
        // refused there begins from the approach gap off the face. Driven straight at it there is nothing to slide.
        if (Q > 0.001 && Hit.Time <= 0.f && !Hit.bStartPenetrating && !PoseCheck(A + Rest, ARot, nullptr))
        {
            const FVector Off = A + N * ApproachGapCm;
            if (PoseCheck(Off, ARot, nullptr) && PoseCheck(Off + Rest, ARot, nullptr)) A = Off;
        }
        if (!PoseCheck(A + Rest, ARot, nullptr))
        {
            ARot = R;
            FHitResult SecondHit;
            if (!Check(PoseCheck, A + Rest, R, SecondHit))
            {
                // A second wall (a corner): take the motion into it away too.
                const FVector Second = HorizontalWallNormal(SecondHit);
                const double RestIntoSecond = Rest | Second;
                if (!SecondHit.bBlockingHit || !IsNonZero(Second) || RestIntoSecond >= 0) continue;
                Rest -= Second * RestIntoSecond;
                if (!PoseCheck(A + Rest, R, nullptr)) continue;
            }
        }

        const FVector T = A + Rest;
        if (PoseCheck(T, ARot, nullptr))
        {
            Place(Vehicle, T, ARot);
            // Travel along the face only: stepping back off it is no progress, so a vehicle driven straight
            // at a wall still stops.
            FVector Along = T - C;
            Along -= N * (Along | N);
            Result.MovedDistance += static_cast<float>(Along.Size2D());
        }
    }
    return Result;
}

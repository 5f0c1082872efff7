// ATalmoLoader's grain: scooping at the bucket tip, pouring and spilling by bucket angle and heaping,
// delivery into the receiver under the lip, spill patches, the falling stream, and the heap in the bucket
// with its settle motion and surface kernels.
#include "Talmorune/Machines/Loader.h"

#include "Talmorune/Machines/GrainPile.h"
#include "Talmorune/Machines/GrainReceiver.h"
#include "Talmorune/Player/Player.h"

#include "Engine/Content/Asset.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace
{
// Bucket points in the bucket pivot's frame, cm: the cutting tip scoops, the lip is where grain leaves.
const FVector BucketTip{185, 0, -100};
const FVector BucketLip{150, 0, -80};
const FVector BucketGrainPlace{105, 0, -90};

constexpr float ScoopLitresPerCm = 16.f;       // litres taken per cm pushed into the pile
constexpr float ScoopLitresPerSecond = 1600.f;
constexpr float DumpLitresPerSecond = 1000.f;  // bucket tipped below -25 degrees
constexpr float HeapedFill = 0.92f;            // above this fill a tilted or shaken bucket loses grain
constexpr float MaxSpillLitresPerSecond = 8.f;
constexpr float PatchJoinCm = 100.f;
constexpr double PatchVolumeScale = 1989.4368;  // 25000 / (4 pi): a patch's size grows with the cube root of its litres
constexpr float KernelRepositionSeconds = 0.04f;
constexpr float KernelRepositionFill = 0.002f;

// The seeded stream of the kernel offsets: a 32-bit linear congruence whose top 23 bits become the mantissa
// of a float in [1, 2), so every run lays the same kernels.
struct FKernelRandom
{
    uint32 Seed = 204813u;
    float Draw()
    {
        Seed = Seed * 196314165u + 907633515u;
        return std::bit_cast<float>(0x3F800000u | (Seed >> 9)) - 1.f;
    }
};

// Horizontal distance, cm.
double Dist2D(const FVector& A, const FVector& B) { return std::hypot(A.X - B.X, A.Y - B.Y); }
}  // namespace

void ATalmoLoader::RefreshGrainActors() const
{
    UWorld* World = GetWorld();
    if (!World) return;
    // Spawns append to the world's list and destroyed actors leave it at the end of their frame: its length
    // and its last actor tell every change, a destroy-and-spawn in one frame included.
    const TArray<AActor*>& Actors = World->GetActors();
    const AActor* Last = Actors.IsEmpty() ? nullptr : Actors.Last();
    bool bStale = Actors.Num() != GrainActorsSeen || !(GrainActorsLast == Last);
    for (const TWeakObjectPtr<ATalmoGrainPile>& Pile : Piles) bStale |= !IsValid(Pile.Get());
    for (const TWeakObjectPtr<ATalmoGrainReceiver>& Receiver : Receivers) bStale |= !IsValid(Receiver.Get());
    if (!bStale) return;
    Piles.Reset();
    Receivers.Reset();
    for (TActorIterator<ATalmoGrainPile> It(World); It; ++It) Piles.Add(*It);
    for (TActorIterator<ATalmoGrainReceiver> It(World); It; ++It) Receivers.Add(*It);
    GrainActorsSeen = Actors.Num();
    GrainActorsLast = Last;
}

void ATalmoLoader::SetUpKernels()
{
    UStaticMesh* Kernel = LoadObject<UStaticMesh>(nullptr, KernelMeshPath);
    GrainStream->SetStaticMesh(Kernel);
    SurfaceKernels->SetStaticMesh(Kernel);
    FKernelRandom Random;
    KernelOffsets.Reset();
    bKernelsStill = false;
    SurfaceKernels->ClearInstances();
    for (int32 i = 0; i < SurfaceKernelCount; ++i)
    {
        const float U1 = Random.Draw();
        const float U2 = Random.Draw();
        const float R = std::sqrt(U1) * 0.4925f;
        const float A = U2 * 6.2831855f;
        KernelOffsets.Add(FVector2D(R * std::cos(A), R * std::sin(A)));
        SurfaceKernels->AddInstance(FTransform());
    }
    SurfaceKernels->SetVisibility(false, true);
    GrainStream->ClearInstances();
    for (int32 i = 0; i < StreamKernelCount; ++i) GrainStream->AddInstance(FTransform());
    GrainStream->SetVisibility(false, true);
}

FVector ATalmoLoader::GetBucketLipPoint() const { return BucketPivot->GetComponentTransform().TransformPosition(BucketLip); }

void ATalmoLoader::PoseBucketGrain()
{
    BucketGrain->SetVisibility(LoadLitres > 0.1f, true);
    const double Fill = FMath::Clamp(static_cast<double>(LoadLitres) / CapacityLitres, 1e-6, 1.0);
    // The heap spreads over the bucket floor almost at once, then grows in height.
    BucketGrain->SetRelativeScale3D(FVector(1.6 * std::pow(Fill, 0.13), 3.3 * std::pow(Fill, 0.1), 1.45 * std::pow(Fill, 0.77)));
    BucketGrain->SetRelativeLocationAndRotation(BucketGrainPlace + FVector(GrainSettleOffset.X, GrainSettleOffset.Y, 0),
                                                FRotator(0.22 * GrainSettleOffset.X, 0, 0.22 * GrainSettleOffset.Y));
}

void ATalmoLoader::UpdateGrainFlow(float t)
{
    // Grain never moves while the engine is off or the cab is empty.
    if (Ignition != ETalmoIgnition::Running || !Driver)
    {
        GrainStream->SetVisibility(false, true);
        return;
    }
    RefreshGrainActors();
    const FTransform Bucket = BucketPivot->GetComponentTransform();

    // Scooping: the loader pushes forward with the bucket low and roughly level, its tip inside a heap.
    if (TickMoveDistance > 0.001f && ThrottleInput > 0.05f && BucketAngle > -15.f && BucketAngle < 35.f && BoomAngle < 16.f &&
        LoadLitres < CapacityLitres)
    {
        const FVector Tip = Bucket.TransformPosition(BucketTip);
        for (const TWeakObjectPtr<ATalmoGrainPile>& Weak : Piles)
        {
            ATalmoGrainPile* Pile = Weak.Get();
            if (!IsValid(Pile)) continue;
            const float Wanted = FMath::Min(FMath::Min(TickMoveDistance * ScoopLitresPerCm, t * ScoopLitresPerSecond), CapacityLitres - LoadLitres);
            const double D = Pile->GetFootprintDistance(Tip);
            const double Base = Pile->Origin->GetComponentLocation().Z;
            if (!(D <= 1.0) || Tip.Z < Base - 50.0 || Tip.Z > Base + Pile->GetSurfaceHeight(D) + 125.0) continue;
            const double Taken = FMath::Max(FMath::Min(Pile->RemainingLitres, static_cast<double>(Wanted)), 0.0);
            Pile->RemainingLitres -= Taken;
            LoadLitres += static_cast<float>(Taken);
        }
    }

    // Pour rate: a tipped bucket dumps; a heaped one loses grain when tilted forward or shaken by hard
    // braking and accelerating.
    float Rate = 0.f;
    if (BucketAngle < -25.f)
        Rate = DumpLitresPerSecond;
    else if (LoadLitres / CapacityLitres > HeapedFill)
    {
        if (BucketAngle < -8.f)
            Rate = (-8.f - BucketAngle) * 1.2f;
        else if (BucketAngle < 8.f)
            Rate = (FMath::Abs(LoaderAcceleration) - 140.f) * 0.008f;
        Rate = FMath::Clamp(Rate, 0.f, MaxSpillLitresPerSecond);
    }
    const float Amount = FMath::Min(t * Rate, LoadLitres);
    GrainStream->SetVisibility(Amount > 0.f, true);
    if (!(Amount > 0.f)) return;

    // Delivery into the first receiver whose bed lies under the lip.
    const FVector Lip = Bucket.TransformPosition(BucketLip);
    ATalmoGrainReceiver* Into = nullptr;
    for (const TWeakObjectPtr<ATalmoGrainReceiver>& Weak : Receivers)
    {
        ATalmoGrainReceiver* Receiver = Weak.Get();
        if (!IsValid(Receiver)) continue;
        const FVector Local = Receiver->Origin->GetComponentTransform().InverseTransformPosition(Lip);
        if (FMath::Abs(Local.X) < Receiver->HalfSize.X && FMath::Abs(Local.Y) < Receiver->HalfSize.Y && Local.Z > 10.0 && Local.Z < 1600.0)
        {
            Into = Receiver;
            break;
        }
    }
    const float Accepted = Into ? Into->AddGrain(Amount) : 0.f;
    LoadLitres -= Amount;
    DeliveredLitres += Accepted;
    SpilledLitres += Amount - Accepted;

    // Where the stream lands: on the receiver's grain layer, or on whatever lies below the lip.
    FVector Landing = Lip - FVector(0, 0, 700);
    if (Into)
    {
        const double Area = 4.0 * Into->HalfSize.X * Into->HalfSize.Y;
        Landing = FVector(Lip.X, Lip.Y, Into->Origin->GetComponentLocation().Z + Into->StoredLitres * 1000.0 / Area);
    }
    else
    {
        FCollisionQueryParams& Params = PoseParams;
        Params.TraceTag = FName("TalmoLoaderGrain");
        Params.IgnoredActors.Reset();
        Params.AddIgnoredActor(this);
        Params.AddIgnoredActor(Driver);
        FHitResult Hit;
        if (GetWorld()->LineTraceSingleByChannel(Hit, Lip, Landing, ECC_Visibility, Params) && Hit.bBlockingHit) Landing = Hit.ImpactPoint;
    }
    // Grain a full receiver refused lands on its layer as a patch too.
    if (Accepted < Amount) AddSpillPatch(Landing, Amount - Accepted);

    // The falling stream: each kernel loops from the lip to the landing point, accelerating as it falls.
    StreamTime += t;
    for (int32 i = 0; i < StreamKernelCount; ++i)
    {
        const double J = StreamTime * 1.3 + i / double(StreamKernelCount);
        const double P = FMath::Square(J - std::floor(J));
        const FVector At = Lip + (Landing - Lip) * P + FVector(9 * std::sin(2.4 * i), 9 * std::cos(3.1 * i), 0);
        GrainStream->UpdateInstanceTransform(i, FTransform(FQuat::Identity, At, FVector(1, 0.9, 0.85)), true,
                                             i == StreamKernelCount - 1, true);
    }
}

void ATalmoLoader::AddSpillPatch(const FVector& Point, float Litres)
{
    auto Nearest = [&](double Within) {
        int32 Best = -1;
        double BestDist = Within;
        for (int32 i = 0; i < SpillPatches.Num(); ++i)
        {
            const double Dist = Dist2D(SpillPatches[i]->GetComponentLocation(), Point);
            if (Dist < BestDist)
            {
                Best = i;
                BestDist = Dist;
            }
        }
        return Best;
    };
    int32 Index = Nearest(PatchJoinCm);
    if (Index < 0 && SpillPatches.Num() < MaxSpillPatches)
    {
        AActor* PatchActor = GetWorld()->SpawnActor<AActor>(AActor::StaticClass());
        UStaticMeshComponent* Patch = NewObject<UStaticMeshComponent>(PatchActor, UStaticMeshComponent::StaticClass(), FName("SpilledGrain"));
        PatchActor->SetRootComponent(Patch);
        Patch->SetStaticMesh(BucketGrain->GetStaticMesh());
        Patch->SetMaterial(0, BucketGrain->GetMaterial(0));
        Patch->SetCollisionProfileName(FName("NoCollision"));
        Patch->RegisterComponent();
        PatchActor->SetActorLocation(Point);
        SpillPatches.Add(Patch);
        PatchLitres.Add(0.f);
        Index = SpillPatches.Num() - 1;
    }
    if (Index < 0) Index = Nearest(3.4e38);  // every patch taken: the grain joins the nearest heap
    if (Index < 0) return;
    PatchLitres[Index] += Litres;
    const double S = std::cbrt(FMath::Max(PatchLitres[Index], 0.01f) * PatchVolumeScale);
    SpillPatches[Index]->SetWorldScale3D(FVector(0.02 * S, 0.02 * S, 0.0032 * S));
}

void ATalmoLoader::UpdateBucketGrainSurface(float t)
{
    // The heap leans against the machine's acceleration, its cornering and the bucket's tilt.
    const double Cornering = std::tan(FMath::DegreesToRadians(SteeringAngle)) * FMath::Square(Speed) / FMath::Max(Wheelbase, 100.f);
    const FVector2D Target(FMath::Clamp(-0.009 * LoaderAcceleration - 0.025 * BucketAngle, -2.5, 2.5), FMath::Clamp(-0.012 * Cornering, -2.5, 2.5));
    const double K = FMath::Clamp(4.0 * t, 0.0, 1.0);
    auto Approach = [](double& Value, double To, double Alpha) {
        Value = FMath::Square(To - Value) < 1e-8 ? To : Value + (To - Value) * Alpha;
    };
    double X = GrainSettleOffset.X, Y = GrainSettleOffset.Y;
    Approach(X, Target.X, K);
    Approach(Y, Target.Y, K);
    GrainSettleOffset = FVector2D(X, Y);

    const double Energy = FMath::Clamp(FMath::Abs(Cornering) / 350.0 + FMath::Abs(LoaderAcceleration) / 260.0 +
                                           FMath::Abs(LoadLitres - PreviousLoadLitres) / 45.0,
                                       0.0, 1.0);
    double E = GrainSettleEnergy;
    Approach(E, Energy, FMath::Clamp((Energy > E ? 5.0 : 2.0) * t, 0.0, 1.0));
    GrainSettleEnergy = static_cast<float>(E);
    PreviousLoadLitres = LoadLitres;

    PoseArticulation();
    SurfaceKernels->SetVisibility(LoadLitres > 0.1f, true);

    KernelUpdateTimer += t;
    KernelTime += t;
    const float Fill = FMath::Clamp(LoadLitres / CapacityLitres, 0.f, 1.f);
    if (KernelUpdateTimer < KernelRepositionSeconds && FMath::Abs(Fill - LastKernelFill) < KernelRepositionFill) return;
    KernelUpdateTimer = 0.f;
    LastKernelFill = Fill;

    // Each kernel sits on a rippled dome over the unit heap's disc, carried by the heap's own pose.
    const FTransform Heap = BucketGrain->GetRelativeTransform();
    const int32 Count = FMath::Min(KernelOffsets.Num(), SurfaceKernels->GetInstanceCount());
    const bool bStill = GrainSettleEnergy == 0.f;
    if (bStill && bKernelsStill && std::memcmp(&Heap, &KernelsStillHeap, sizeof(FTransform)) == 0) return;
    bKernelsStill = bStill;
    KernelsStillHeap = Heap;
    // Kernel i always turns the same way, and its point on the dome follows from its offset alone: both are made
    // once (again only for an offset that changed), for every loader.
    static TArray<FQuat> KernelRotations;
    static TArray<FVector2D> DomeOffsets;
    static TArray<FVector> DomePoints;
    static TArray<uint8> DomeMade;
    for (int32 i = KernelRotations.Num(); i < Count; ++i) KernelRotations.Add(FRotator(13.0 * i, 137.51 * i, 0).Quaternion());
    if (DomeOffsets.Num() < Count)
    {
        DomeOffsets.SetNum(Count);
        DomePoints.SetNum(Count);
        DomeMade.SetNum(Count);
    }
    for (int32 i = 0; i < Count; ++i)
    {
        if (!DomeMade[i] || std::memcmp(&DomeOffsets[i], &KernelOffsets[i], sizeof(FVector2D)) != 0)
        {
            DomeMade[i] = 1;
            const double Kx = KernelOffsets[i].X, Ky = KernelOffsets[i].Y;
            const double Q = 4.0 * (Kx * Kx + Ky * Ky);
            const double H = (1.0 + std::cos(19.0 * Ky) * Q * 0.025 * std::sin(13.0 * Kx + 1.0)) * FMath::Max(1.0 - Q, 0.0) * 100.0;
            DomeOffsets[i] = KernelOffsets[i];
            DomePoints[i] = FVector(100.0 * Kx, 100.0 * Ky, H);
        }
        FVector At = Heap.TransformPosition(DomePoints[i]);
        At.Z += std::sin(2.137 * i + 4.0 * KernelTime) * GrainSettleEnergy * 0.12 + 0.3;
        const double Size = 0.86 + 0.28 * FMath::Frac(0.6180339 * i);
        SurfaceKernels->UpdateInstanceTransform(i, FTransform(KernelRotations[i], At, FVector(Size)), false,
                                                i == Count - 1, true);
    }
}

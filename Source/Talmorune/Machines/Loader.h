// ATalmoLoader: the wheel loader that carries soy grain from the pile to the truck beds. A truck boarded by
// standing near it, with a boom and bucket on the lever keys, ground smoothing and a pose test that keeps it
// out of the grain pile.
#pragma once

#include "Talmorune/Machines/GrainPile.h"
#include "Talmorune/Vehicles/Truck.h"

class UInstancedStaticMeshComponent;

class ATalmoLoader : public ATalmoTruck
{
    TALMO_CLASS(ATalmoLoader, ATalmoTruck)

    ATalmoLoader();

    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    bool TryEnter(ATalmoPlayer* Player) override;
    // Clears the boost, then the forklift's exit.
    bool TryExit() override;
    void WriteControlsHelp(FString& Out) const override;
    bool UsesHydraulicLevers() const override { return true; }
    UStaticMeshComponent* FindPart(FName Name) const override;
    // Refuses poses deeper into a grain pile's footprint and poses whose body or rear box is blocked.
    bool CheckPose(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const override;

    // Poses the boom and bucket pivots and the six cylinder pieces from the angles.
    void PoseArticulation();
    // Places cylinder piece Index between two points of the ModelRoot frame, Radius cm thick.
    void PlaceHydraulic(int32 Index, const FVector& From, const FVector& To, float Radius);

    // Grain (LoaderGrain.cpp). Scoops at the bucket tip while pushing into a pile, pours by bucket angle and
    // heaping into the receiver under the lip or onto the ground, and animates the falling stream; t = min(dt, 0.1).
    void UpdateGrainFlow(float t);
    // Settles the bucket grain with the machine's motion and repositions the surface kernels on the heap.
    void UpdateBucketGrainSurface(float t);
    // Where grain leaves the bucket, world cm.
    FVector GetBucketLipPoint() const;
    // Adds spilled litres to the patch within 100 cm of Point, or to a new one (at most 32, then the nearest).
    void AddSpillPatch(const FVector& Point, float Litres);
    const TArray<UStaticMeshComponent*>& GetSpillPatches() const { return SpillPatches; }

    // --- components ---
    USceneComponent* BoomPivot = nullptr;                // relative pitch = BoomAngle
    USceneComponent* BucketPivot = nullptr;              // relative pitch = BucketAngle - BoomAngle
    UStaticMeshComponent* BoomMesh = nullptr;
    UStaticMeshComponent* BucketMesh = nullptr;
    UStaticMeshComponent* BucketGrain = nullptr;         // the grain heap in the bucket
    UInstancedStaticMeshComponent* GrainStream = nullptr;     // falling kernels
    UInstancedStaticMeshComponent* SurfaceKernels = nullptr;  // kernels on the bucket grain
    TArray<UStaticMeshComponent*> RoadWheels;            // front left, front right, rear left, rear right
    TArray<UStaticMeshComponent*> Hydraulics;            // boom barrels and rods per side (0..3), bucket barrel and rod

    // --- settings and state ---
    float BoomAngle = 0.f;                               // boom elevation, degrees, 0..80
    float BucketAngle = 0.f;                             // bucket attitude against the vehicle, degrees, -75..45; negative dumps
    float LoadLitres = 0.f;                              // grain in the bucket
    float DeliveredLitres = 0.f;                         // grain delivered into receivers
    float SpilledLitres = 0.f;
    FVector2D GrainSettleOffset{0, 0};                   // sideways shift of the bucket grain
    float GrainSettleEnergy = 0.f;                       // agitation of the bucket grain, 0..1
    float CapacityLitres = 3000.f;

    // --- unreflected state ---
    float LoaderWheelRoll = 0.f;                         // degrees, a road wheel of 100 cm radius
    float TickMoveDistance = 0.f;                        // horizontal travel in the last tick, cm
    float PreviousSpeed = 0.f;                           // cm/s
    float LoaderAcceleration = 0.f;                      // cm/s², -260..260
    float StreamTime = 0.f;                              // s, drives the falling kernels
    float PreviousLoadLitres = 0.f;
    float KernelUpdateTimer = 0.f;
    float KernelTime = 0.f;
    float LastKernelFill = -1.f;
    // The heap pose the kernels were last placed on while the grain lay still: with no agitation their places
    // depend on that pose alone, so an unmoved heap keeps them.
    FTransform KernelsStillHeap;
    bool bKernelsStill = false;
    TArray<FVector2D> KernelOffsets;                     // surface kernels on the unit heap's disc of radius 0.4925
    TArray<float> PatchLitres;

    // Lever rates, degrees per second per unit of input; the smoothing's ride height above the ground, cm.
    static constexpr float BoomRate = 16.f, BucketRate = 28.f, RideHeight = 210.f;
    static inline const FVector BodyExtent{250, 164, 190};
    static constexpr int32 SurfaceKernelCount = 1800, StreamKernelCount = 48, MaxSpillPatches = 32;
    static constexpr const char* KernelMeshPath = "/Game/Talmorune/Mirelvastondar/Geometry/SM_SoyKernel.SM_SoyKernel";

private:
    // Keeps the lists of piles and receivers in step with the world's actors.
    void RefreshGrainActors() const;
    // The bucket grain's visibility, scale and settle pose from the load.
    void PoseBucketGrain();
    // Lays the kernels with their seeded offsets onto the instanced components, hidden.
    void SetUpKernels();

    TArray<UStaticMeshComponent*> SpillPatches;          // spilled-grain patches, at most 32
    mutable FCollisionQueryParams PoseParams;
    // Found again whenever the world's actor list changes: piles and receivers may be spawned or destroyed.
    mutable TArray<TWeakObjectPtr<class ATalmoGrainPile>> Piles;
    mutable TArray<TWeakObjectPtr<class ATalmoGrainReceiver>> Receivers;
    mutable int32 GrainActorsSeen = -1;                  // the world's actor count when the lists were built
    mutable TWeakObjectPtr<AActor> GrainActorsLast;      // and its last actor
    // Adds the loose grain to the actors a query ignores.
    void IgnoreLooseGrain(FCollisionQueryParams& Params) const;
    mutable FLooseGrainCache LooseGrain;
};

TALMO_REFLECT(ATalmoLoader)
{
    TALMO_PROPERTY(BoomPivot, CPF_VisibleAnywhere);
    TALMO_PROPERTY(BucketPivot, CPF_VisibleAnywhere);
    TALMO_PROPERTY(BoomMesh, CPF_VisibleAnywhere);
    TALMO_PROPERTY(BucketMesh, CPF_VisibleAnywhere);
    TALMO_PROPERTY(BucketGrain, CPF_VisibleAnywhere);
    TALMO_PROPERTY(GrainStream, CPF_VisibleAnywhere);
    TALMO_PROPERTY(SurfaceKernels, CPF_VisibleAnywhere);
    TALMO_PROPERTY(RoadWheels, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Hydraulics, CPF_VisibleAnywhere);
    TALMO_PROPERTY(BoomAngle, CPF_EditAnywhere);
    TALMO_PROPERTY(BucketAngle, CPF_EditAnywhere);
    TALMO_PROPERTY(LoadLitres, CPF_EditAnywhere);
    TALMO_PROPERTY(DeliveredLitres, CPF_VisibleAnywhere);
    TALMO_PROPERTY(SpilledLitres, CPF_VisibleAnywhere);
    TALMO_PROPERTY(GrainSettleOffset, CPF_VisibleAnywhere);
    TALMO_PROPERTY(GrainSettleEnergy, CPF_VisibleAnywhere);
    TALMO_PROPERTY(CapacityLitres, CPF_EditAnywhere);
    TALMO_PROPERTY(SpillPatches, CPF_None);
}

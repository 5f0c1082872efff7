// ATalmoReach: the reach stacker. A truck with a luffing, telescopic boom and a slewing spreader that picks up
// 40-foot containers by their four top corners, sweeps the whole machine (boom and load included) on every
// move, and carries a docking camera with a cab monitor and a HUD overlay.
#pragma once

#include "Talmorune/Machines/PoseMemo.h"
#include "Talmorune/TalmoTypes.h"
#include "Talmorune/Vehicles/Truck.h"

class AHUD;
class ATalmoContainer;
class UBoxComponent;
class UMaterialInterface;
class UMaterialInstanceDynamic;
class USceneCaptureComponent2D;
class UTextureRenderTarget2D;

class ATalmoReach : public ATalmoTruck
{
    TALMO_CLASS(ATalmoReach, ATalmoTruck)

    ATalmoReach();

    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    // --- vehicle interface ---
    bool TryExit() override;
    void WriteControlsHelp(FString& Out) const override;
    bool UsesHydraulicLevers() const override { return true; }
    UStaticMeshComponent* FindPart(FName Name) const override;
    // The whole machine swept from the current pose to that one with the current boom state.
    bool CheckPose(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const override;

    // --- boom ---
    // The spreader's world transform with the vehicle root at Base and that boom state; its pitch and roll
    // are the vehicle's, the boom angle never tilts it.
    FTransform ComputeSpreaderTransform(const FTransform& Base, float Angle, float Length, float Yaw) const;
    // Poses the boom, telescope, spreader, held container, cylinders and lever from the current state.
    void PoseBoomParts();

    // --- twistlocks ---
    // Lock points under the spreader pins and the container's top corners (or the points under the pins
    // without a container), four each in corner order; both arrays are emptied first.
    void GetDockCorners(ATalmoContainer* Container, TArray<FVector>& LockPoints, TArray<FVector>& Corners) const;
    // The aligned free, uncovered container with the smallest largest corner distance; none when none.
    ATalmoContainer* FindFreeContainer(float* OutError);
    // Unlocks the held container onto a four-corner support; false (with a message) without one.
    bool ReleaseContainer();
    // The Q key: lock an aligned container or release the held one.
    void OnTwistlockKey();

    // --- docking guide ---
    void UpdateDockGuide(float DeltaSeconds);
    FLinearColor GetDockGuideColor() const;
    // The guide's line for the HUD and the dock monitor.
    const char* GetDockGuideLine() const;
    FString GetDockGuideText() const { return GetDockGuideLine(); }
    // Where a world point lies on the camera picture, 0..1 across and down.
    FVector2D ProjectToDockMonitor(const FVector& WorldPoint) const;
    // True when the click ray meets the 37 x 23 cm cab monitor within 180 units of ray length.
    bool HitsDockMonitor(const FVector& RayOrigin, const FVector& RayDirection) const;

    // --- components ---
    USceneComponent* Boom = nullptr;                   // "BoomPivot", at BoomPivotLocal, pitched by BoomAngle
    UStaticMeshComponent* MainBeam = nullptr;          // "MainBoom"
    UStaticMeshComponent* ExtensionBeam = nullptr;     // "TelescopicBoom", slides with BoomLength
    UStaticMeshComponent* Spreader = nullptr;          // child of Collision; world transform set by the pose
    UBoxComponent* BoomCollision = nullptr;
    UBoxComponent* TelescopeCollision = nullptr;
    UBoxComponent* SpreaderCollision = nullptr;
    UBoxComponent* RaisedTowerCollision = nullptr;
    UBoxComponent* HeadCollision = nullptr;            // "RaisedHeadCollision"
    TArray<UStaticMeshComponent*> Hydraulics;          // barrel, rod, barrel, rod of the two lift cylinders

    // --- settings placed on the machine ---
    float BoomAngle = 23.0192f;                        // degrees, -3..55
    float BoomLength = 1048.487f;                      // pivot to tip, cm, 650..1350
    float SpreaderYaw = 0.f;                           // degrees relative to the vehicle, (-180, 180]
    int32 ReachId = 1;                                 // picks the machine in self-tests
    ATalmoContainer* InitialCargo = nullptr;           // locked to the spreader at begin-play where it stands

    // --- run-time state ---
    ATalmoContainer* Cargo = nullptr;                  // held by the twistlocks
    bool Supported = false;                            // the held container has four-corner support now

    // --- docking guide components and state ---
    USceneCaptureComponent2D* DockCamera = nullptr;    // "DockingCamera", under the spreader looking down
    UStaticMeshComponent* DockMonitor = nullptr;       // "LiveDockMonitor", the cab screen
    UTextureRenderTarget2D* DockFeed = nullptr;        // the camera picture; none under nullrhi
    UMaterialInstanceDynamic* MonitorMaterial = nullptr;
    TArray<UStaticMeshComponent*> DockMarkers;         // 0..3 lock markers, 4..7 corner markers
    TArray<UMaterialInstanceDynamic*> MarkerMaterials; // per marker; may be shorter or hold empty entries
    ATalmoContainer* GuideTarget = nullptr;
    ETalmoDockGuide GuideState = ETalmoDockGuide::NoTarget;

    float SpreaderYawInput = 0.f;                      // -1, 0 or +1 from Z and X
    FVector BoomPivotLocal = FVector(-165, 0, 295);    // vehicle frame, cm
    FTransform CargoOffset = FTransform::Identity;     // held container relative to the spreader transform

    bool MonitorExpanded = false;                      // the overlay replaces the normal HUD
    bool GuideGreen = false;                           // the guide is Ready
    bool TargetCovered = false;
    float HeightAbove = 0.f;                           // cm; lock point 0 over corner 0, or the load's clearance
    float HorizontalDistance = 0.f;                    // cm, spreader to target centre
    float YawError = 0.f;                              // degrees, folded into [-90, 90]
    float CornerOffsets[4] = {0, 0, 0, 0};             // cm, each corner from its lock point
    int32 DockCaptureCount = 0;                        // captures requested
    float DockCaptureTimer = 0.f;                      // s since the last capture

private:
    friend bool SweepBoomMotion(const ATalmoReach*, const FTransform&, float, float, float, FHitResult*);

    // Scratch reused every frame by the guide, the sweeps and the key road.
    TArray<FVector> LockScratch, CornerScratch;
    mutable TArray<AActor*> SweepAttached;
    mutable FCollisionQueryParams SweepParams{FName("TalmoReachSweep")};
    // The boom's parts and the guide's markers as their last pose left them: a parked machine poses once.
    FTalmoPoseMemo BoomMemo, MarkerMemo;
    // The last spreader transform and dock corners worked out, with what they were worked out from, bit for bit:
    // the pose, the guide and the locks ask for the same ones several times a frame.
    struct FSpreaderAsked
    {
        FTransform Base;
        FVector Pivot;
        float Angle = 0.f, Length = 0.f, Yaw = 0.f;
        float Unused = 0.f;   // fills the word: compared as bytes, the struct holds no padding
    };
    static_assert(sizeof(FSpreaderAsked) == sizeof(FTransform) + sizeof(FVector) + 4 * sizeof(float));
    mutable FSpreaderAsked SpreaderAsked;
    mutable FTransform SpreaderAnswer;
    mutable bool bSpreaderAnswered = false;
    struct FCornersAsked
    {
        FTransform Spreader;
        const ATalmoContainer* Container = nullptr;
        FTransform ContainerRoot;
    };
    static_assert(sizeof(FCornersAsked) == 2 * sizeof(FTransform) + sizeof(void*));
    mutable FCornersAsked CornersAsked;
    mutable FVector LockAnswer[4], CornerAnswer[4];
    mutable bool bCornersAnswered = false;
};

// True when the vehicle may stand at Candidate with that boom state, reached from the current state without
// hitting anything. OutHit may be none.
bool SweepBoomMotion(const ATalmoReach* Reach, const FTransform& Candidate, float Angle, float Length, float Yaw, FHitResult* OutHit);
// True when Container is free and its four top corners lie under the lock points (12 cm, 13 cm, 3 degrees).
bool IsDockAligned(const ATalmoReach* Reach, const ATalmoContainer* Container, float* OutError = nullptr);
// Locks Container to the spreader keeping its offset; false when either side is already taken or it is covered.
bool AttachContainer(ATalmoReach* Reach, ATalmoContainer* Container);

void CreateDockGuideComponents(ATalmoReach* Reach);
void InitDockFeed(ATalmoReach* Reach);
// The docking monitor overlay on a canvas of Width x Height pixels, small or expanded by MonitorExpanded.
void DrawDockMonitorOverlay(AHUD* Hud, ATalmoReach* Reach, float Width, float Height);

TALMO_REFLECT(ATalmoReach)
{
    TALMO_PROPERTY(Boom, CPF_VisibleAnywhere);
    TALMO_PROPERTY(MainBeam, CPF_VisibleAnywhere);
    TALMO_PROPERTY(ExtensionBeam, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Spreader, CPF_VisibleAnywhere);
    TALMO_PROPERTY(BoomCollision, CPF_VisibleAnywhere);
    TALMO_PROPERTY(TelescopeCollision, CPF_VisibleAnywhere);
    TALMO_PROPERTY(SpreaderCollision, CPF_VisibleAnywhere);
    TALMO_PROPERTY(RaisedTowerCollision, CPF_VisibleAnywhere);
    TALMO_PROPERTY(HeadCollision, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Hydraulics, CPF_VisibleAnywhere);
    TALMO_PROPERTY(BoomAngle, CPF_EditAnywhere);
    TALMO_PROPERTY(BoomLength, CPF_EditAnywhere);
    TALMO_PROPERTY(SpreaderYaw, CPF_EditAnywhere);
    TALMO_PROPERTY(ReachId, CPF_EditAnywhere);
    TALMO_PROPERTY(InitialCargo, CPF_EditAnywhere);
    TALMO_PROPERTY(Cargo, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Supported, CPF_VisibleAnywhere);
    TALMO_PROPERTY(DockCamera, CPF_VisibleAnywhere);
    TALMO_PROPERTY(DockMonitor, CPF_VisibleAnywhere);
    TALMO_PROPERTY(DockFeed, CPF_Transient);
    TALMO_PROPERTY(MonitorMaterial, CPF_Transient);
    TALMO_PROPERTY(DockMarkers, CPF_VisibleAnywhere);
    TALMO_PROPERTY(MarkerMaterials, CPF_Transient);
    TALMO_PROPERTY(GuideTarget, CPF_VisibleAnywhere);
    TALMO_PROPERTY(GuideState, CPF_VisibleAnywhere);
}

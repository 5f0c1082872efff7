// The reach stacker's docking guide: the downward spreader camera and its cab monitor, the capture-only
// markers, the guide state with its colours and texts, the monitor projection and hit test, and the overlay.
#include "Talmorune/Machines/Reach.h"

#include "Talmorune/Machines/Container.h"
#include "Talmorune/Player/Player.h"

#include "Engine/Content/Asset.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Platform/App.h"
#include "Engine/Render/Canvas.h"
#include "Engine/Render/Font.h"
#include "Engine/Render/HUD.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <cmath>

namespace
{
// The limit itself still counts as at rest: the guide tests Speed with <= and the text line with
// >, so both agree at exactly 3 cm/s.
constexpr float SpeedLimit = 3.f;             // cm/s; faster counts as moving
constexpr float CaptureInterval = 0.05f;      // s, 20 Hz while driven
constexpr double TargetRangeCm = 350.0;       // horizontal reach of the target search
constexpr double TargetHeightCm = 850.0;      // vertical reach of the target search
constexpr float OrthoWidth = 1400.f;          // cm across the picture
constexpr float OrthoHeight = 875.f;          // 1400 x 640 / 1024
// Added to a container's actor Z to get its top and subtracted to get its bottom, so both uses
// rely on the actor's origin lying at mid-height.
constexpr double LoadHalfHeight = 129.55;

const FLinearColor Amber(1, 0.65f, 0.08f, 1);
const FLinearColor Green(0.05f, 1, 0.25f, 1);
const FLinearColor Blue(0.15f, 0.75f, 1, 1);
const FLinearColor Red(1, 0.12f, 0.08f, 1);
const FLinearColor LockMarkerColor(0.03f, 0.45f, 1, 1);
const FLinearColor FarCornerColor(1, 0.1f, 0.04f, 1);

double Horizontal(const FVector& A, const FVector& B) { return std::hypot(A.X - B.X, A.Y - B.Y); }

// The world's containers in the order of its actors, gathered again only when its actors changed: spawns append to
// its list and destroyed actors leave it at the end of their frame, so its length and its last actor tell every
// change. A container destroyed this frame stays listed until then: callers skip the invalid ones, as the actor
// iterator does.
const TArray<ATalmoContainer*>& ContainersOf(const UWorld* World)
{
    // One list serves all machines, and the returned reference points into it: use it at once,
    // since a later call may refill it.
    static TArray<ATalmoContainer*> Containers;
    static TWeakObjectPtr<const UWorld> ContainersWorld;
    static int32 ActorsSeen = -1;
    static TWeakObjectPtr<AActor> LastSeen;
    const TArray<AActor*>& Actors = World->GetActors();
    AActor* Last = Actors.IsEmpty() ? nullptr : Actors.Last();
    // ActorsSeen starts at -1, which no actor count can equal, so the first call fills the list.
    // The world is compared too, because a new world could have the same number of actors.
    if (!(ContainersWorld == World) || ActorsSeen != Actors.Num() || !(LastSeen == Last))
    {
        Containers.Reset();
        for (TActorIterator<ATalmoContainer> It(World); It; ++It) Containers.Add(*It);
        ContainersWorld = World;
        ActorsSeen = Actors.Num();
        LastSeen = Last;
    }
    return Containers;
}

// Folds an angle into (-180, 180]: 350 becomes -10, and -180 becomes 180.
double WrapDegrees(double D)
{
    // fmod keeps the sign of its argument, so -190 stays -190 here and needs the 360 added below
    // to become 170.
    D = std::fmod(D, 360.0);
    if (D < 0) D += 360.0;
    if (D > 180.0) D -= 360.0;
    return D;
}

// Point in the frame of Transform; an axis whose scale is 1e-8 or less in magnitude gives 0.
FVector ToLocal(const FTransform& Transform, const FVector& World)
{
    // Undoes the transform in reverse order: translation first, then rotation, then scale.
    // Dividing by the scale before unrotating would give wrong results for a non-uniform scale.
    const FVector Unrotated = Transform.GetRotation().UnrotateVector(World - Transform.GetLocation());
    const FVector S = Transform.GetScale3D();
    const auto Div = [](double V, double Scale) { return std::fabs(Scale) <= 1e-8 ? 0.0 : V / Scale; };
    return FVector(Div(Unrotated.X, S.X), Div(Unrotated.Y, S.Y), Div(Unrotated.Z, S.Z));
}
}  // namespace

void CreateDockGuideComponents(ATalmoReach* Reach)
{
    // Default subobjects can only be made while the actor is being constructed, and Spreader and
    // ModelRoot must exist by then because the parts below attach to them.
    USceneCaptureComponent2D* Camera = Reach->CreateDefaultSubobject<USceneCaptureComponent2D>(FName("DockingCamera"));
    Camera->SetupAttachment(Reach->Spreader);
    // At a pitch of -90 the camera's X points down, its Y runs across the picture and its Z, the
    // spreader's +X, points up the picture. ProjectToDockMonitor relies on these axes.
    Camera->SetRelativeLocationAndRotation(FVector(0, 0, 310), FRotator(-90, 0, 0));
    // Without perspective a point keeps its place in the picture at any depth, which lets
    // ProjectToDockMonitor ignore the distance from the camera.
    Camera->ProjectionType = ECameraProjectionMode::Orthographic;
    Camera->OrthoWidth = OrthoWidth;
    Camera->bAutoCalculateOrthoPlanes = true;
    // Captures are requested by the guide only.
    Camera->bCaptureEveryFrame = false;
    Camera->bCaptureOnMovement = false;
    Camera->bAlwaysPersistRenderingState = true;
    Camera->CaptureSource = SCS_FinalColorLDR;
    Camera->PostProcessSettings.bOverride_MotionBlurAmount = true;
    Camera->PostProcessSettings.MotionBlurAmount = 0.f;
    Reach->DockCamera = Camera;

    UStaticMeshComponent* Monitor = Reach->CreateDefaultSubobject<UStaticMeshComponent>(FName("LiveDockMonitor"));
    Monitor->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Plane.Plane"));
    Monitor->SetupAttachment(Reach->ModelRoot);
    // X along the vehicle's +Y and Z toward its -X: the face looks back at the driver.
    Monitor->SetRelativeLocationAndRotation(FVector(58.5, 51, 124), FRotator(0, 90, 90));
    // The engine's plane is 100 cm square, so this makes a face of 37 x 23 cm. HitsDockMonitor
    // repeats the centre and the half sizes 18.5 and 11.5 as plain numbers; change them together.
    Monitor->SetRelativeScale3D(FVector(0.37, 0.23, 1));
    // Clicks on the screen are worked out by HitsDockMonitor from the ray alone, so no collision
    // is needed for them.
    Monitor->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    Monitor->SetCastShadow(false);
    Reach->DockMonitor = Monitor;

    UStaticMesh* Sphere = LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Sphere.Sphere");
    for (int32 i = 0; i < 8; ++i)
    {
        UStaticMeshComponent* Marker = Reach->CreateDefaultSubobject<UStaticMeshComponent>(FName(*FString::Printf("DockPoint_%d", i)));
        Marker->SetStaticMesh(Sphere);
        Marker->SetupAttachment(Reach->Spreader);
        // The engine's sphere is 100 cm across, so the lock markers are 24 cm wide and the corner
        // markers 10 cm, times any scale of the spreader.
        const double Scale = i < 4 ? 0.24 : 0.1;
        Marker->SetRelativeScale3D(FVector(Scale, Scale, Scale));
        Marker->SetCollisionEnabled(ECollisionEnabled::NoCollision);
        Marker->SetCastShadow(false);
        // The markers appear in the docking picture but not in the driver's ordinary view.
        Marker->SetVisibleInSceneCaptureOnly(true);
        Reach->DockMarkers.Add(Marker);
    }
}

void InitDockFeed(ATalmoReach* Reach)
{
    if (!FApp::CanEverRender()) return;  // "nullrhi": no picture, and no capture will be requested

    UTextureRenderTarget2D* Feed = NewObject<UTextureRenderTarget2D>(Reach);
    Feed->RenderTargetFormat = RTF_RGBA8_SRGB;
    Feed->ClearColor = FLinearColor(0, 0, 0, 1);
    Feed->TargetGamma = 2.2f;
    // 1024 x 640 has the same ratio as the 1400 x 875 cm view, and the overlay's 0.625 is 640 /
    // 1024. Changing one alone would stretch the picture or shift the projected labels.
    Feed->InitAutoFormat(1024, 640);
    Reach->DockFeed = Feed;
    Reach->DockCamera->TextureTarget = Feed;

    // The picture shows the spreader, its markers and what lies below, not the machine around it.
    Reach->DockCamera->HideComponent(Reach->Body);
    Reach->DockCamera->HideComponent(Reach->MainBeam);
    Reach->DockCamera->HideComponent(Reach->ExtensionBeam);
    Reach->DockCamera->HideComponent(Reach->DockMonitor);
    for (UStaticMeshComponent* Mesh : Reach->Hydraulics) Reach->DockCamera->HideComponent(Mesh);

    // Without this material the cab screen keeps the one it has; the overlay still shows the
    // picture because it draws DockFeed directly.
    if (UMaterialInterface* Screen = LoadObject<UMaterialInterface>(nullptr, "/Game/Talmorune/ReachGuide/M_LiveDockMonitor"))
    {
        Reach->MonitorMaterial = UMaterialInstanceDynamic::Create(Screen, Reach);
        static const FName EngateFeedName("EngateFeed");
        Reach->MonitorMaterial->SetTextureParameterValue(EngateFeedName, Feed);
        Reach->DockMonitor->SetMaterial(0, Reach->MonitorMaterial);
    }
    UMaterialInterface* Point = LoadObject<UMaterialInterface>(nullptr, "/Game/Talmorune/ReachGuide/M_DockMarker");
    for (UStaticMeshComponent* Marker : Reach->DockMarkers)
    {
        UMaterialInstanceDynamic* Instance = Point ? UMaterialInstanceDynamic::Create(Point, Reach) : nullptr;
        // An empty entry is added as well when the material is missing, so that index k here still
        // means marker k in DockMarkers.
        Reach->MarkerMaterials.Add(Instance);
        if (Instance && Marker) Marker->SetMaterial(0, Instance);
    }
}

// Runs in a fixed order: choose the target, measure it, decide the state, place and colour the
// markers, then request a picture. Each step reads what the earlier ones stored, and the overlay
// later reads the same members, so text, colours and numbers come from one update.
void ATalmoReach::UpdateDockGuide(float DeltaSeconds)
{
    // Kept before the state is overwritten, so that the end of the update can tell a change and
    // capture at once.
    const ETalmoDockGuide Previous = GuideState;
    GuideGreen = false;
    TargetCovered = false;
    GuideTarget = nullptr;
    const FTransform S = ComputeSpreaderTransform(GetActorTransform(), BoomAngle, BoomLength, SpreaderYaw);
    const FVector SL = S.GetLocation();

    // A held container is the target without any search, so range and height limits do not apply
    // to it.
    if (Cargo) GuideTarget = Cargo;
    else
    {
        double BestScore = 0;
        for (ATalmoContainer* C : ContainersOf(GetWorld()))
        {
            // Containers already held by a carrier are passed over, as are destroyed ones still in
            // the list.
            if (!IsValid(C) || C->Carrier) continue;
            const FVector Root = C->GetActorLocation();
            const double G = Horizontal(SL, Root);
            if (G > TargetRangeCm) continue;
            // Compares the container's top, not its origin, with the spreader's height.
            const double H = std::fabs(Root.Z + LoadHalfHeight - SL.Z);
            if (H > TargetHeightCm) continue;
            // A centimetre sideways weighs four times one in height. A container 100 cm off and
            // 200 cm below scores 150 and loses to one 130 cm off and 40 cm below, which scores
            // 140.
            const double Score = 0.25 * H + G;
            // BestScore starts at 0, so the first candidate has to be taken by the missing target,
            // not by its score. On a tie the earlier container stays.
            if (!GuideTarget || Score < BestScore)
            {
                GuideTarget = C;
                BestScore = Score;
            }
        }
    }

    // Called even without a target: both arrays then still hold four points, which the marker code
    // below indexes without checking.
    GetDockCorners(GuideTarget, LockScratch, CornerScratch);
    if (GuideTarget)
    {
        HeightAbove = static_cast<float>(LockScratch[0].Z - CornerScratch[0].Z);
        HorizontalDistance = static_cast<float>(Horizontal(GuideTarget->GetActorLocation(), SL));
        double Y = WrapDegrees(GuideTarget->GetActorRotation().Yaw - S.GetRotation().Rotator().Yaw);
        // Turned by half a circle the container's corners fit the spreader equally well, so the
        // error is folded to the nearer end: container at 175 and spreader at 5 gives 170, shown
        // as -10.
        if (Y > 90.0) Y -= 180.0;
        else if (Y < -90.0) Y += 180.0;
        YawError = static_cast<float>(Y);
    }
    else HeightAbove = HorizontalDistance = YawError = 0.f;

    const bool bRunning = Ignition == ETalmoIgnition::Running;
    const bool bAtRest = FMath::Abs(Speed) <= SpeedLimit;
    GuideState = ETalmoDockGuide::NoTarget;
    if (Cargo)
    {
        // Release is offered only with support, a driver, a running engine and the machine at
        // rest. A supported load with the engine off is Blocked; all other cases with a load are
        // Locked.
        if (Supported && Driver && bRunning && bAtRest) GuideState = ETalmoDockGuide::Supported;
        else if (Supported && !bRunning) GuideState = ETalmoDockGuide::Blocked;
        else GuideState = ETalmoDockGuide::Locked;

        // With a load the height is its clearance over whatever lies below it.
        const double Bottom = Cargo->GetActorLocation().Z - LoadHalfHeight;
        // Starting 2 cm above the load's underside lets the trace meet a surface that touches it.
        // The 2002 cm length then reaches 20 m below the underside.
        const FVector Start(Cargo->GetActorLocation().X, Cargo->GetActorLocation().Y, Bottom + 2);
        // Reused: the clearance is measured every frame a load is held.
        static FCollisionQueryParams Params(FName("TalmoDockClearance"));
        // The parameters are shared by all machines and kept between frames; without the reset,
        // earlier machines and loads would stay ignored.
        Params.IgnoredActors.Reset();
        Params.AddIgnoredActor(this);
        Params.AddIgnoredActor(Cargo);
        FHitResult Hit;
        // An underside at 500 over a hit at 380 gives 120 cm. A surface slightly above the
        // underside is clamped to 0, and 0 also stands for no hit.
        HeightAbove = GetWorld()->LineTraceSingleByChannel(Hit, Start, Start - FVector(0, 0, 2002), ECC_Visibility, Params)
                          ? static_cast<float>(FMath::Max(0.0, Bottom - Hit.ImpactPoint.Z))
                          : 0.f;
    }
    else if (GuideTarget)
    {
        // A covered container stays the target, so the guide can tell the driver to take the one
        // on top instead of reporting no target.
        TargetCovered = GuideTarget->IsCovered();
        if (!TargetCovered && Driver && bRunning && bAtRest && IsDockAligned(this, GuideTarget))
        {
            GuideState = ETalmoDockGuide::Ready;
            GuideGreen = true;
        }
        else if (TargetCovered || !bRunning) GuideState = ETalmoDockGuide::Blocked;
        else GuideState = ETalmoDockGuide::Approach;
    }

    // The markers follow the points alone; a parked machine's markers stay where they were put.
    MarkerMemo.Begin();
    // The memo must be given everything the block below reads: the eight points and whether there
    // is a target. The spreader belongs here too, because the markers are attached to it and move
    // along when it moves.
    MarkerMemo.Input(GuideTarget != nullptr).Part(Spreader);
    for (int32 k = 0; k < 4; ++k) MarkerMemo.Input(LockScratch[k]).Input(CornerScratch[k]);
    for (const UStaticMeshComponent* Marker : DockMarkers) MarkerMemo.Part(Marker);
    if (!MarkerMemo.Holds())
    {
        for (int32 k = 0; k < 4; ++k)
        {
            if (DockMarkers.IsValidIndex(k) && DockMarkers[k]) DockMarkers[k]->SetWorldLocation(LockScratch[k] + FVector(0, 0, 4));
            if (DockMarkers.IsValidIndex(k + 4) && DockMarkers[k + 4])
            {
                DockMarkers[k + 4]->SetWorldLocation(CornerScratch[k] + FVector(0, 0, 6));
                // Without a target the corner points are only the points under the pins, so their
                // markers are hidden.
                DockMarkers[k + 4]->SetVisibility(GuideTarget != nullptr, true);
            }
        }
        // Recorded after the moves, so the memo describes the markers where they now stand.
        MarkerMemo.Record();
    }

    const FLinearColor StateColor = GetDockGuideColor();
    for (int32 k = 0; k < 4; ++k)
    {
        // Sideways distance only; height is left out. GetDockGuideLine uses these values to choose
        // between aligning and lowering.
        CornerOffsets[k] = GuideTarget ? static_cast<float>(Horizontal(CornerScratch[k], LockScratch[k])) : 0.f;
        static const FName PointColorName("PointColor");
        if (MarkerMaterials.IsValidIndex(k) && MarkerMaterials[k]) MarkerMaterials[k]->SetVectorParameterValue(PointColorName, LockMarkerColor);
        if (MarkerMaterials.IsValidIndex(k + 4) && MarkerMaterials[k + 4])
        {
            // During the approach, corners more than 25 cm off turn red one by one: offsets of 8,
            // 10, 30 and 28 leave the first two amber and colour the last two red.
            const bool bFarOff = !Cargo && GuideState == ETalmoDockGuide::Approach && CornerOffsets[k] > 25.f;
            MarkerMaterials[k + 4]->SetVectorParameterValue(PointColorName, bFarOff ? FarCornerColor : StateColor);
        }
    }

    if (Driver && DockFeed)
    {
        DockCaptureTimer += DeltaSeconds;
        // The timer restarts from zero, so the interval is a minimum: with frames of 33 ms the
        // capture comes on every second frame, about 15 a second. A change of state does not wait
        // for it.
        if (DockCaptureTimer >= CaptureInterval || GuideState != Previous)
        {
            DockCamera->CaptureScene();
            ++DockCaptureCount;
            DockCaptureTimer = 0.f;
        }
    }
    else
    {
        DockCaptureTimer = CaptureInterval;  // the first driven frame captures at once
        // Also reached with a driver but no feed, so the expanded view cannot stay on without a
        // picture.
        MonitorExpanded = false;
    }
}

FLinearColor ATalmoReach::GetDockGuideColor() const
{
    switch (GuideState)
    {
        case ETalmoDockGuide::Ready:
        case ETalmoDockGuide::Supported: return Green;
        case ETalmoDockGuide::Locked: return Blue;
        case ETalmoDockGuide::Blocked: return Red;
        // Covers Approach and NoTarget.
        default: return Amber;
    }
}

const char* ATalmoReach::GetDockGuideLine() const
{
    const bool bMoving = FMath::Abs(Speed) > SpeedLimit;
    switch (GuideState)
    {
        case ETalmoDockGuide::Approach:
        {
            if (bMoving) return "PARE PARA FECHAR AS TRAVAS";
            bool bAllClose = true;
            // All four corners must be within 12 cm, the limit included, before the text turns
            // from aligning to height. The sign of HeightAbove then picks lowering or raising.
            for (float Offset : CornerOffsets) bAllClose = bAllClose && Offset <= 12.f;
            if (bAllClose) return HeightAbove > 0.f ? "BAIXE O SPREADER COM G" : "ELEVE O SPREADER COM T";
            return "ALINHE OS QUATRO PONTOS";
        }
        case ETalmoDockGuide::Ready: return "PRONTO PARA ENGATAR | Q";
        // Locked with support covers a machine that is still moving, so the text asks for a stop;
        // without support it asks for the load to be set down first.
        case ETalmoDockGuide::Locked: return Supported ? "PARE PARA SOLTAR A CARGA" : "TRAVADO | APOIE ANTES DE SOLTAR";
        case ETalmoDockGuide::Supported: return "CARGA APOIADA | Q PARA SOLTAR";
        // Being covered is named before the engine. With a held load TargetCovered is false, so
        // Blocked then shows the engine text.
        case ETalmoDockGuide::Blocked: return TargetCovered ? "CONTEINER COBERTO | PEGUE O DE CIMA" : "LIGUE O MOTOR COM E";
        default: return "APROXIME O SPREADER DO CONTEINER";
    }
}

// Local Y runs across and local Z up, while V counts downward, hence the minus. A point at Y 350
// and Z 0 gives (0.75, 0.5). Points outside the view give values below 0 or above 1; nothing is
// clamped.
FVector2D ATalmoReach::ProjectToDockMonitor(const FVector& WorldPoint) const
{
    const FVector Local = ToLocal(DockCamera->GetComponentTransform(), WorldPoint);
    return FVector2D(0.5 + Local.Y / OrthoWidth, 0.5 - Local.Z / OrthoHeight);
}

// Meets the ray with the screen's plane, X = 58.5 in the vehicle frame, then checks the point
// against the screen's half width and half height.
bool ATalmoReach::HitsDockMonitor(const FVector& RayOrigin, const FVector& RayDirection) const
{
    const FTransform Root = GetActorTransform();
    const FVector O = ToLocal(Root, RayOrigin);
    // The direction is only rotated, so S counts in lengths of RayDirection; it is centimetres
    // when that is a unit vector and the root is unscaled.
    const FVector D = Root.GetRotation().UnrotateVector(RayDirection);
    // A ray almost parallel to the screen would divide by nearly zero below.
    if (std::fabs(D.X) < 0.001) return false;
    // From X = -40 with D.X = 0.985, S is 98.5 / 0.985 = 100, within reach. A negative S means the
    // screen lies behind the ray's start.
    const double S = (58.5 - O.X) / D.X;
    if (S < 0.0 || S > 180.0) return false;
    const FVector P = O + D * S;
    return std::fabs(P.Y - 51.0) < 18.5 && std::fabs(P.Z - 124.0) < 11.5;
}

// The panel is stacked from the top as a title band G, the picture E and a text band B; both sizes
// share the drawing code and differ only in these measures.
void DrawDockMonitorOverlay(AHUD* Hud, ATalmoReach* Reach, float W, float H)
{
    if (!Hud || !Reach) return;
    const bool bBig = Reach->MonitorExpanded;
    float PicW, X, Y, G, B;
    if (bBig)
    {
        // The second limit keeps the picture at 0.68 of the screen height. On 1920 x 1080 it wins
        // with 1175 pixels, giving a picture about 734 high and a top edge near 96.
        PicW = FMath::Min(0.88f * W, 1.088f * H);
        X = (W - PicW) / 2;
        // 42 and 112 are the G and B set just below; change them together or the panel is no
        // longer centred.
        Y = (H - 0.625f * PicW - 42 - 112) / 2;
        G = 42;
        B = 112;
    }
    else
    {
        // On a width of 1920 the cap of 460 applies; on 1280 the width is about 410.
        PicW = FMath::Min(0.32f * W, 460.f);
        X = W - PicW - 22;
        Y = 22;
        G = 30;
        B = 76;
    }
    const float E = 0.625f * PicW;
    UFont* Font = UEngineFonts::GetMediumFont();
    const FLinearColor StateColor = Reach->GetDockGuideColor();

    Hud->DrawRect(FLinearColor(0.006f, 0.012f, 0.022f, 0.97f), X - 8, Y - 5, PicW + 16, G + E + B + 10);
    Hud->DrawRect(StateColor, X - 8, Y - 5, PicW + 16, 3);
    // The monitor draws every frame while the machine is driven: its fixed texts are made once and its lines are
    // written into kept strings.
    static const FString BigTitle("CAMERA DO SPREADER | AO VIVO"), SmallTitle("CAMERA DE ENGATE | V ampliar");
    static const FString Legend("AZUL: mira das travas | PONTOS COLORIDOS: conteiner");
    static const FString BigKeys("T/G: altura | Y/U: alcance | Z/X: giro | Q: travas | V: voltar");
    static const FString SmallKeys("V ou clique no monitor: ampliar | H: ocultar previa");
    thread_local FString Guide, Readout;
    Hud->DrawText(bBig ? BigTitle : SmallTitle, FLinearColor(0.72f, 0.86f, 1, 1), X + 8, Y + 5, Font, bBig ? 1.6f : 1.15f);
    if (Reach->DockFeed) Hud->DrawTexture(Reach->DockFeed, X, Y + G, PicW, E, 0, 0, 1, 1, FLinearColor::White, BLEND_Opaque);
    else Hud->DrawRect(FLinearColor(0, 0, 0, 1), X, Y + G, PicW, E);

    if (bBig)
    {
        thread_local TArray<FVector> LockPoints, Corners;
        // Asks for the points again, as the update's scratch arrays are private. Without a target
        // it still fills the lock points, so the numbers 1 to 4 are drawn beside them all the
        // same.
        Reach->GetDockCorners(Reach->GuideTarget, LockPoints, Corners);
        for (int32 k = 0; k < LockPoints.Num(); ++k)
        {
            const FVector2D UV = Reach->ProjectToDockMonitor(LockPoints[k]);
            Hud->DrawText(FString::Printf("%d", k + 1), FLinearColor(0.35f, 0.8f, 1, 1), X + PicW * static_cast<float>(UV.X) + 10,
                          Y + G + E * static_cast<float>(UV.Y) - 20, Font, 1.3f);
        }
        Hud->DrawText(Legend, FLinearColor(0.7f, 0.82f, 0.92f, 1), X + 12, Y + G + E - 25, Font, 1.1f);
    }

    const float T = Y + G + E + 8;
    Guide.Std().assign(Reach->GetDockGuideLine());
    Hud->DrawText(Guide, StateColor, X + 8, T, Font, bBig ? 1.75f : 1.13f);
    // Cargo is tested first because a held load is also the GuideTarget, and HeightAbove then
    // means clearance under the load, not the height of the locks over the corners.
    if (Reach->Cargo) Readout.SetPrintf("Carga ao apoio (centro): %.2f m", Reach->HeightAbove * 0.01f);
    else if (Reach->GuideTarget)
        Readout.SetPrintf("Altura: %.2f m | Desvio: %.0f cm | Giro: %.1f graus", Reach->HeightAbove * 0.01f, Reach->HorizontalDistance,
                          Reach->YawError);
    else Readout.Std().assign("Posicione as extremidades sobre o topo da carga.");
    Hud->DrawText(Readout, FLinearColor(0.86f, 0.89f, 0.94f, 1), X + 8, T + (bBig ? 29 : 21), Font, bBig ? 1.35f : 1.0f);
    Hud->DrawText(bBig ? BigKeys : SmallKeys, FLinearColor(0.58f, 0.69f, 0.78f, 1), X + 8, T + (bBig ? 61 : 43), Font, bBig ? 1.25f : 0.93f);
}

// ATalmoSTS73: the operator cab. Entry and exit, the static hooks the player's input, HUD, hands and reset
// ask first, the reticle pick of the console, the two joysticks and the cab HUD.
#include "Talmorune/Machines/STS73.h"

#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Player/Player.h"

#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/Font.h"
#include "Engine/Render/HUD.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Cab geometry in the crane's own space, in cm. The entry box is centre plus or minus half size,
// so Y spans -6010 to -5610. CabExit, at Y -5705, lies inside it, so a player standing there
// passes TryEnter's range test again.
const FVector CabCentre{300, -5810, 3209.5};
const FVector CabHalfSize{150, 200, 140};
const FVector DriverView{300, -5775, 3271.5};
const FVector CabExit{300, -5705, 3209.5};

constexpr double ReticleReach = 260.0;    // cm along the camera's forward direction
constexpr float MouseToDeflection = 0.008f;
constexpr float CabFieldOfView = 95.f;

const FLinearColor White(1, 1, 1, 1);
const FLinearColor Gold(1, 0.8f, 0.2f, 1);
const FLinearColor BarColour(0.01f, 0.02f, 0.04f, 0.85f);

// World -> local through T, where a scale component at or below 1e-8 maps to 0 instead of dividing by it.
FVector ToLocal(const FTransform& T, const FVector& World)
{
    const FVector R = T.GetRotation().UnrotateVector(World - T.GetTranslation());
    const FVector S = T.GetScale3D();
    // A scale of 0 puts every point at local 0 on that axis, which a box spanning 0 accepts, so
    // that axis no longer decides the hit.
    const auto Div = [](double V, double Scale) { return std::fabs(Scale) <= 1e-8 ? 0.0 : V / Scale; };
    return FVector(Div(R.X, S.X), Div(R.Y, S.Y), Div(R.Z, S.Z));
}

// Whether the segment A..B meets the axis-aligned box Min..Max (slab test).
bool SegmentMeetsBox(const FVector& A, const FVector& B, const FVector& Min, const FVector& Max)
{
    // T0..T1 is the part of the segment still inside every slab tested so far, as fractions from A
    // (0) to B (1).
    double T0 = 0, T1 = 1;
    const double From[3] = {A.X, A.Y, A.Z}, To[3] = {B.X, B.Y, B.Z};
    const double Lo[3] = {Min.X, Min.Y, Min.Z}, Hi[3] = {Max.X, Max.Y, Max.Z};
    for (int32 k = 0; k < 3; ++k)
    {
        const double D = To[k] - From[k];
        // A segment parallel to this pair of faces never crosses them, so it only has to start
        // between them. It also avoids dividing by almost nothing.
        if (std::fabs(D) < 1e-12)
        {
            if (From[k] < Lo[k] || From[k] > Hi[k]) return false;
            continue;
        }
        double Ta = (Lo[k] - From[k]) / D, Tb = (Hi[k] - From[k]) / D;
        // Ta must be the entry and Tb the exit. Going from 10 to -10 through -5..5 gives 0.75 and
        // 0.25, which the swap puts in order.
        if (Ta > Tb) std::swap(Ta, Tb);
        T0 = std::max(T0, Ta);
        T1 = std::min(T1, Tb);
        if (T0 > T1) return false;
    }
    return true;
}

ATalmoSTS73* DrivenCrane(const ATalmoPlayer* Player) { return Player ? Cast<ATalmoSTS73>(Player->Driving) : nullptr; }

// The frame of the last F press the cranes handled, per player. Players are few; gone ones are dropped.
struct FEnterFrame
{
    TWeakObjectPtr<ATalmoPlayer> Player;
    uint64 Frame = 0;
};
// One list serves all cranes, because a press that leaves one cab must not enter it, or another,
// within the same frame.
TArray<FEnterFrame>& LastEnterFrame()
{
    static TArray<FEnterFrame> Frames;
    return Frames;
}
// The result points into the array, so use it before anything adds or removes an entry.
uint64* FindEnterFrame(const ATalmoPlayer* Player)
{
    TArray<FEnterFrame>& Frames = LastEnterFrame();
    Frames.RemoveAll([](const FEnterFrame& E) { return !E.Player.IsValid(); });
    for (FEnterFrame& E : Frames)
        if (E.Player == Player) return &E.Frame;
    return nullptr;
}
void RecordEnterFrame(ATalmoPlayer* Player)
{
    if (uint64* Frame = FindEnterFrame(Player))
        *Frame = GFrameCounter;
    else
        LastEnterFrame().Add(FEnterFrame{TWeakObjectPtr<ATalmoPlayer>(Player), GFrameCounter});
}
}  // namespace

void ATalmoSTS73::WriteControlsHelp(FString& Out) const
{
    Out.Std().assign("WASD: mover | Setas cima/baixo: altura | Enter: prender/soltar | E: sistema | P: inicio");
}

FVector ATalmoSTS73::GetDriverViewLocation() const { return GetActorTransform().TransformPosition(DriverView); }

// Every check comes before the first change, so a false return leaves player and crane as they
// were. The cab must be free and the player not driving, seated or swimming.
bool ATalmoSTS73::TryEnter(ATalmoPlayer* Player)
{
    if (!Player || Driver || Player->Driving || Player->Seat || Player->Swimming) return false;
    // Measured in crane space, so the box turns and travels with the crane. Local (400, -5700,
    // 3200) is offset (100, 110, -9.5) and counts as inside.
    const FVector Local = ToLocal(GetActorTransform(), Player->GetActorLocation()) - CabCentre;
    if (std::fabs(Local.X) > CabHalfSize.X || std::fabs(Local.Y) > CabHalfSize.Y || std::fabs(Local.Z) > CabHalfSize.Z)
        return false;

    Player->TakeDriverSeat(this);
    Driver = Player;
    if (Player->Camera)
    {
        // Read before the cab's own angle replaces it; TryExit puts this value back.
        SavedFieldOfView = Player->Camera->FieldOfView;
        Player->Camera->SetFieldOfView(CabFieldOfView);
    }
    // The cab pose is updated in the crane's tick before the player reads it, and the crane polls the keys
    // after the controller has taken this frame's events, so one E press is one just-pressed frame for both
    // the controller's binding and the crane's poll.
    Player->AddTickPrerequisiteActor(this);
    if (AController* Controller = Player->GetController()) AddTickPrerequisiteActor(Controller);
    HandsOnJoysticks = false;

    const UCapsuleComponent* Capsule = Player->GetCapsuleComponent();
    // The actor's origin is taken as the capsule centre, so this is the eyes' height above it:
    // eyes at 168 and a half height of 89 at scale 1 put the player 79 cm below the view point.
    // Without a capsule the origin counts as the feet.
    const double Lower = Capsule ? Player->EyeHeightCm - Capsule->GetUnscaledCapsuleHalfHeight() * Capsule->GetComponentScale().Z
                                 : Player->EyeHeightCm;
    Player->SetActorLocation(GetDriverViewLocation() - FVector(0, 0, Lower));

    AController* Controller = Player->GetController();
    if (APlayerController* PC = Cast<APlayerController>(Controller))
    {
        PC->bShowMouseCursor = false;
        PC->SetInputMode(FInputModeGameOnly());
    }
    Player->SetSeatView(FRotator(-15, -90, 0));
    SetCraneMessage(GetControlsHelp());
    return true;
}

// Undoes both prerequisites TryEnter added. Call it while Driver is still set, or the player would
// go on waiting for this crane's tick.
void ATalmoSTS73::ReleaseDriverTickOrder()
{
    if (Driver) Driver->PrimaryActorTick.Prerequisites.Remove(TWeakObjectPtr<UObject>(this));
    PrimaryActorTick.Prerequisites.RemoveAll([](const TWeakObjectPtr<UObject>& P) { return !P.IsValid() || Cast<AController>(P.Get()); });
}

// Motion stops before the exit is tested, so even a blocked attempt leaves the crane halted, with
// the driver still in the cab.
bool ATalmoSTS73::TryExit()
{
    if (!Driver) return false;
    StopAllMotion();
    ATalmoPlayer* Player = Driver;
    const FVector Exit = GetActorTransform().TransformPosition(CabExit);
    const FCollisionQueryParams Params(FName("STS73CabExit"), false, Player);
    if (const UWorld* World = GetWorld();
        World && World->OverlapBlockingTestByChannel(Exit, FQuat::Identity, ECC_Pawn, FCollisionShape::MakeCapsule(18, 89), Params))
    {
        SetCraneMessage(FString("Acesso bloqueado. Afaste o obstaculo antes de sair."));
        return false;
    }

    ReleaseDriverTickOrder();
    HandsOnJoysticks = false;
    Driver = nullptr;
    if (Player->Camera) Player->Camera->SetFieldOfView(SavedFieldOfView);
    Player->LeaveDriverSeat(Exit);
    return true;
}

// True means the press is used up, and a blocked exit counts as used. Driving another kind of
// vehicle, sitting elsewhere or having no cab that accepts the player gives false.
bool ATalmoSTS73::HandlePlayerEnterKey(ATalmoPlayer* Player)
{
    if (!Player) return false;
    // A second call in the same frame reports success without acting; otherwise one press could
    // leave the cab and enter it again at once.
    if (const uint64* Frame = FindEnterFrame(Player); Frame && *Frame == GFrameCounter) return true;
    if (Player->Driving)
    {
        ATalmoSTS73* Crane = Cast<ATalmoSTS73>(Player->Driving);
        if (!Crane) return false;
        RecordEnterFrame(Player);
        Crane->TryExit();
        return true;
    }
    if (Player->Seat) return false;
    const UWorld* World = Player->GetWorld();
    if (!World) return false;
    for (TActorIterator<ATalmoSTS73> It(World); It; ++It)
    {
        if ((*It)->TryEnter(Player))
        {
            RecordEnterFrame(Player);
            return true;
        }
    }
    return false;
}

bool ATalmoSTS73::HandlePlayerClick(ATalmoPlayer* Player)
{
    ATalmoSTS73* Crane = DrivenCrane(Player);
    return Crane && Crane->OnConsoleClick(Player);
}

bool ATalmoSTS73::HandlePlayerRelease(ATalmoPlayer* Player)
{
    ATalmoSTS73* Crane = DrivenCrane(Player);
    if (!Crane) return false;
    Crane->ReleaseJoystick();
    return true;
}

bool ATalmoSTS73::HandlePlayerMouseDelta(ATalmoPlayer* Player, float Delta, bool bHorizontal)
{
    ATalmoSTS73* Crane = DrivenCrane(Player);
    if (!Crane || Crane->HeldJoystick < 0) return false;
    // With power off or the stop latched, the mouse movement is still used up but the stick stays
    // put.
    if (Crane->Ignition != ETalmoIgnition::Running || Crane->StopLatched) return true;
    FVector2D& D = Crane->JoystickDeflection[Crane->HeldJoystick == 0 ? 0 : 1];
    double& Axis = bHorizontal ? D.X : D.Y;
    // Travel adds up between calls: 50 units give 0.4, and another 100 would give 1.2 but stop at
    // 1.0.
    Axis = std::clamp(Axis + double(Delta) * MouseToDeflection, -1.0, 1.0);
    if (Crane->HeldJoystick == 0)
    {
        Crane->GantryCommand = float(D.X);
        Crane->YawCommand = float(D.Y);
    }
    else
    {
        // The trolley runs opposite to stick X: a positive X gives the negative command that
        // TrolleyForward uses. PollCraneKeys mirrors the sign too.
        Crane->TrolleyCommand = float(-D.X);
        Crane->HoistCommand = float(D.Y);
    }
    Crane->Assisted = false;
    return true;
}

bool ATalmoSTS73::DrawPlayerHud(AHUD* HUD, ATalmoPlayer* Player, float Width, float Height)
{
    ATalmoSTS73* Crane = DrivenCrane(Player);
    if (!Crane) return false;
    Crane->DrawCraneHud(HUD, Width, Height);
    return true;
}

bool ATalmoSTS73::GetPlayerHandTarget(const ATalmoPlayer* Player, bool bLeftHand, FTransform& Out)
{
    const ATalmoSTS73* Crane = DrivenCrane(Player);
    if (!Crane) return false;
    Out = Crane->ComputeHandTarget(bLeftHand);
    return true;
}

// Uses the first crane found. With no world or no crane, both outputs keep the caller's values.
void ATalmoSTS73::GetCabStartPoint(const UWorld* World, FVector& Location, FRotator& Rotation)
{
    if (!World) return;
    TActorIterator<ATalmoSTS73> It(World);
    if (!It) return;
    Location = (*It)->GetActorTransform().TransformPosition(CabExit);
    Rotation = FRotator(0, -90, 0);
}

// Takes the reach segment into the component's space, so Min and Max are unscaled local units. The
// nearest hit wins, measured from Start to the component's origin rather than to the point struck;
// on a tie the earlier one stays.
void ATalmoSTS73::HitConsoleBox(const USceneComponent* Component, const FVector& Min, const FVector& Max, const FVector& Start,
                                const FVector& End, int32 Code, int32& BestCode, double& BestDistance)
{
    if (!Component) return;
    const FTransform& T = Component->GetComponentTransform();
    if (!SegmentMeetsBox(ToLocal(T, Start), ToLocal(T, End), Min, Max)) return;
    const double D = FVector::Dist(Start, T.GetTranslation());
    if (D < BestDistance)
    {
        BestDistance = D;
        BestCode = Code;
    }
}

// Returns -1 for nothing, a button index that doubles as the command code, 100 or 101 for a
// joystick, 200 or 201 for a screen. Only the driver can pick.
int32 ATalmoSTS73::PickConsoleTarget(const ATalmoPlayer* Player) const
{
    if (!Player || Player != Driver || !Player->Camera) return -1;
    const FVector Start = Player->Camera->GetComponentLocation();
    const FVector End = Start + Player->Camera->GetForwardVector() * ReticleReach;
    int32 Best = -1;
    double BestDistance = std::numeric_limits<double>::infinity();
    for (int32 i = 0; i < Buttons.Num(); ++i)
        if (std::find(std::begin(PanelButtonCodes), std::end(PanelButtonCodes), i) != std::end(PanelButtonCodes))
            HitConsoleBox(Buttons[i], FVector(-51, -51, -51), FVector(51, 51, 51), Start, End, i, Best, BestDistance);
    for (int32 i = 0; i < 2; ++i)
    {
        if (i < Sticks.Num())
            HitConsoleBox(Sticks[i], FVector(-125, -125, -95), FVector(125, 125, 95), Start, End, 100 + i, Best, BestDistance);
        if (i < Screens.Num())
            HitConsoleBox(Screens[i], FVector(-50, -50, -50), FVector(50, 50, 50), Start, End, 200 + i, Best, BestDistance);
    }
    return Best;
}

bool ATalmoSTS73::OnConsoleClick(ATalmoPlayer* Player)
{
    if (!Player || Player != Driver) return false;
    // A repeat within one frame is swallowed; acting on it could open a screen and close it again.
    if (GFrameCounter == LastClickFrame) return true;
    LastClickFrame = GFrameCounter;
    const int32 Target = PickConsoleTarget(Player);
    if (Target == 100 || Target == 101)
    {
        GripJoysticks(Target - 100);
        return true;
    }
    if (Target == 200 || Target == 201)
    {
        if (MonitorZoomed && ZoomedFeed == Target - 200)
            MonitorZoomed = false;
        else
        {
            ZoomedFeed = Target - 200;
            MonitorZoomed = true;
        }
        return true;
    }
    if (Target < 0)
    {
        SetCraneMessage(FString("APONTE O PONTO BRANCO PARA UM BOTAO E CLIQUE"));
        return true;
    }
    // Here the result is the command's own, so a move refused for lack of power returns false.
    return ExecuteCraneCommand(Target);
}

// StopAllMotion resets HeldJoystick to -1, so it has to run before the new stick is set. Both
// hands go on the sticks; HeldJoystick alone tells which one the mouse moves.
void ATalmoSTS73::GripJoysticks(int32 Which)
{
    if (!Driver) return;
    StopAllMotion();
    HandsOnJoysticks = true;
    Driver->PutHandsOnWheel();
    HeldJoystick = Which > 0 ? 1 : 0;
    for (FHandGripState& Grip : Driver->HandGripStates) Grip.Target = nullptr;
    Driver->ResetLookInput();
    SetCraneMessage(FString(Ignition == ETalmoIgnition::Running ? "DUAS MAOS NOS MANCHES | Arraste | Solte para neutralizar"
                                                                : "DUAS MAOS NOS MANCHES | E: ligar o sistema"));
}

// HeldJoystick is cleared last because ReleaseHeldJoystick reads it. HandsOnJoysticks is left set,
// so the hands stay on the centred sticks.
void ATalmoSTS73::ReleaseJoystick()
{
    if (HeldJoystick < 0) return;
    ReleaseHeldJoystick();
    HeldJoystick = -1;
}

// The left hand takes stick 0 and the right hand stick 1. The early return hands back a target
// with its default values.
FTalmoGripTarget ATalmoSTS73::GetJoystickGripTarget(bool bLeftHand) const
{
    FTalmoGripTarget Target;
    const int32 j = bLeftHand ? 0 : 1;
    if (!HandsOnJoysticks || !Driver || j >= Sticks.Num() || j >= StickPivots.Num()) return Target;
    Target.Valid = true;
    Target.Object = Sticks[j];
    Target.Transform = StickPivots[j]->GetComponentTransform();
    FTalmoGripProfile& P = Target.Profile;
    P.Type = ETalmoGripType::Cylindrical;
    P.Surface = ETalmoGripSurface::Capsule;
    P.Center = FVector(0, 0, 20);
    P.Axis = FVector(0, 0, 1);
    P.Radius = 2.6f;
    P.HalfLength = 8.f;
    const double S = bLeftHand ? -1.0 : 1.0;
    // The two directions are already perpendicular (0.42 * 0.9 - 0.9 * 0.42 = 0), so building the
    // frame does not bend either. S mirrors X between the hands.
    P.PalmRotation = FRotationMatrix::MakeFromXZ(FVector(S * 0.42, -0.9, 0.08).GetSafeNormal(), FVector(S * 0.9, 0.42, 0).GetSafeNormal()).Rotator();
    return Target;
}

FTransform ATalmoSTS73::ComputeHandTarget(bool bLeftHand) const
{
    if (HandsOnJoysticks)
    {
        const FTalmoGripTarget G = GetJoystickGripTarget(bLeftHand);
        return ComputeGripHandTransform(G.Profile, G.Transform, bLeftHand);
    }
    const FTransform& Crane = GetActorTransform();
    // The rest pose puts the hands 24 cm either side of the driver's view line at X 300, in crane
    // space.
    const FVector Rest(bLeftHand ? 276 : 324, -5760, 3178);
    const FQuat Local = FRotator(-75, -90, bLeftHand ? -10 : 10).Quaternion();
    return FTransform(Crane.GetRotation() * Local, Crane.TransformPosition(Rest), FVector(1, 1, 1));
}

void ATalmoSTS73::DrawCraneHud(AHUD* HUD, float W, float H)
{
    if (!HUD) return;
    // Drawn every frame from the cab: the fixed texts are made once and the varying ones written into kept strings.
    static const FString Title("TALMO RUNE | PORTAINER 01");
    static const FString MenuTitle("AJUSTES | TECLAS 1 A 8 | TAB: FECHAR");
    static const FString Keys("WASD: mover | Setas cima/baixo: altura | Enter: prender/soltar | E: sistema | Espaco: parar");
    static const FString MoreKeys("Ponto branco + clique: botoes | C: camera geral | V: velocidade fina | Tab: ajustes | F: sair | P: inicio");
    thread_local FString Line;
    UFont* Font = UEngineFonts::GetMediumFont();
    HUD->DrawRect(BarColour, 20, 18, 650, 90);
    HUD->DrawText(Title, Gold, 36, 30, Font, 1.7f);
    HUD->DrawText(Message, White, 36, 67, Font, 1.1f);

    if (MonitorZoomed)
        if (UTextureRenderTarget2D* Feed = ZoomedFeed == 1 ? StatusFeed : CameraFeed)
        {
            // The picture is S wide and two thirds as high, limited to 70% of the width and 80% of
            // the height. At 1920 x 1080 that is 1296 x 864, drawn from (312, 108).
            const float S = std::min(0.7f * W, 1.2f * H);
            HUD->DrawTexture(Feed, (W - S) / 2, (H - 2 * S / 3) / 2, S, 2 * S / 3, 0, 0, 1, 1, White);
        }

    if (MenuOpen)
    {
        HUD->DrawRect(FLinearColor(0.01f, 0.025f, 0.045f, 0.96f), W / 2 - 280, H / 2 - 200, 560, 400);
        HUD->DrawText(MenuTitle, Gold, W / 2 - 262, H / 2 - 184, Font, 1.3f);
        for (int32 n = 1; n <= 8; ++n)
            HUD->DrawText(Line.SetPrintf("%d  %s", n, CraneCommandNames[SettingsMenuCommands[n - 1]]), White, W / 2 - 255,
                          H / 2 - 135 + 37 * (n - 1), Font, 1.4f);
    }

    // The same pick that a click uses, so the yellow dot marks what a click would act on.
    const int32 Target = Driver ? PickConsoleTarget(Driver) : -1;
    HUD->DrawRect(FLinearColor(0, 0, 0, 1), W / 2 - 4, H / 2 - 4, 8, 8);
    HUD->DrawRect(Target < 0 ? White : FLinearColor(1, 0.85f, 0.1f, 1), W / 2 - 2, H / 2 - 2, 4, 4);
    // Joysticks and screens, from 100 up, colour the dot but have no command name to show.
    if (Target >= 0 && Target <= 19)
        HUD->DrawText(Line.SetPrintf("CLICAR: %s", CraneCommandNames[Target]), White, W / 2 - 115, H / 2 + 18, Font, 1.0f);

    HUD->DrawRect(FLinearColor(0.01f, 0.02f, 0.04f, 0.9f), 20, H - 92, W - 40, 72);
    HUD->DrawText(Keys, White, 36, H - 78, Font, 1.1f);
    HUD->DrawText(MoreKeys, FLinearColor(0.85f, 0.9f, 1, 1), 36, H - 48, Font, 1.05f);
}

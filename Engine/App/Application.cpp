// The program's life: start-up from the command line and config, the frame loop, and the exit status.
#include "Engine/App/Application.h"

#include "Engine/App/FrameHooks.h"
#include "Engine/Content/MapLoader.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Object/Class.h"
#include "Engine/Platform/App.h"
#include "Engine/Platform/CommandLine.h"
#include "Engine/Platform/Config.h"
#include "Engine/Platform/PlatformMisc.h"
#include "Engine/Platform/Ticker.h"
#include "Engine/Platform/Window.h"
#include "Engine/World/GameFramework.h"
#include "Engine/World/World.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{
// Carries the process from its command line to an exit status. RunApplication checks the settings,
// loads the config, builds the world and hands it to RunGameLoop, which repeats StepGameFrame
// until an exit request, a termination signal or the watchdog ends the run. Each step fires the
// frame hooks in a fixed phase order around the core ticker and the world's tick. A start-up
// failure returns its status before the loop begins. A world that CreateGameWorld has handed out
// is ended by DestroyGameWorld, so the shutdown hooks run while it still exists.
const char* const MapsSettings = "/Script/EngineSettings.GameMapsSettings";
constexpr uint32 RandomSeed = 0x7A1B0u;   // fixed, so runs repeat
constexpr float MaxRealDelta = 0.1f;      // a stalled frame never advances the world by more
constexpr double MinRealFrame = 1.0 / 240.0;  // real-time frames without a renderer would otherwise spin
constexpr int NoWindowStatus = 4;
// A fixed step outside this range either never reaches a watchdog or skips whole seconds of simulation.
constexpr double MinFixedDelta = 1e-4, MaxFixedDelta = 1.0;  // s
constexpr double MaxWatchdog = 1e7;                          // s of world time, about 116 days

using FClock = std::chrono::steady_clock;

// The start is fixed by the first call, so RunApplication calls this before anything else;
// otherwise RealSeconds would count from the first frame context.
FClock::time_point StartTime()
{
    static const FClock::time_point Start = FClock::now();
    return Start;
}

double SecondsSinceStart() { return std::chrono::duration<double>(FClock::now() - StartTime()).count(); }

// Class at Path when it derives from Base; else null.
UClass* FindClassOf(const FString& Path, UClass* Base)
{
    if (Path.IsEmpty()) return nullptr;
    UClass* C = UClass::FindByPath(Path);
    return C && C->IsChildOf(Base) ? C : nullptr;
}

UClass* PickGameModeClass(const FString& MapGameMode)
{
    // The map's own game mode wins over the configured default. The warning is printed only when
    // one of them named a class; with neither, GameModeBase is used silently.
    FString Path = MapGameMode;
    if (Path.IsEmpty()) GConfig->GetString(MapsSettings, "GlobalDefaultGameMode", Path, GEngineIni);
    if (UClass* C = FindClassOf(Path, AGameModeBase::StaticClass())) return C;
    if (!Path.IsEmpty()) std::fprintf(stderr, "Game mode class %s is not registered; using GameModeBase\n", *Path);
    return AGameModeBase::StaticClass();
}

FFrameContext Context(UWorld* World, float Delta)
{
    FFrameContext C;
    C.World = World;
    C.DeltaSeconds = Delta;
    C.RealSeconds = SecondsSinceStart();
    return C;
}
}  // namespace

bool CheckRunSettings(const FString& Line, FString& OutError)
{
    if (!FCommandLine::Check(Line, OutError)) return false;
    const auto CheckSeconds = [&](const char* Name, double Min, double Max, const char* Meaning) {
        FString Text;
        // An absent switch is valid; only one that is present has to parse.
        if (!FParse::Value(Line, Name, Text)) return true;
        double V = 0.0;
        // Both limits are inclusive. "-FixedDeltaSeconds=0.02" passes, while 2 is above the
        // maximum of 1 and "-WatchdogSeconds=0" is below the minimum of 0.0001, so both are
        // refused.
        if (ParseDecimalNumber(Text.Std(), V) && V >= Min && V <= Max) return true;
        // Name already ends in "=", so the message shows the switch as typed, for example
        // "-FixedDeltaSeconds=2: expected ...".
        OutError = FString::Printf("command line: -%s%s: expected %s, a decimal number of seconds from %g to %g", Name, *EscapeForMessage(Text.Std()),
                                   Meaning, Min, Max);
        return false;
    };
    return CheckSeconds("FixedDeltaSeconds=", MinFixedDelta, MaxFixedDelta, "the world time of one frame") &&
           CheckSeconds("WatchdogSeconds=", MinFixedDelta, MaxWatchdog, "the world time before the run is ended");
}

FString GetStartupMapName()
{
    FString Map = FApp::GetMapName();
    if (Map.IsEmpty()) GConfig->GetString(MapsSettings, "GameDefaultMap", Map, GEngineIni);
    return Map;
}

bool CreateGameWorld(const FString& MapName, UWorld*& OutWorld, FString& OutError)
{
    // Stays null until the last step, so a caller never sees a half-built world.
    OutWorld = nullptr;
    UWorld* World = UWorld::CreateWorld();
    FMapLoadResult Loaded;
    if (!LoadMap(World, MapName, Loaded, OutError))
    {
        // The caller gets no pointer on failure, so the world must be freed here. The start-up
        // hooks have not run yet, hence no shutdown hooks either.
        UWorld::DestroyWorld(World);
        return false;
    }

    AGameModeBase* GameMode = World->SpawnActor<AGameModeBase>(PickGameModeClass(Loaded.GameModePath));
    World->SetGameMode(GameMode);

    // A missing class, or one that is not a controller, falls back to APlayerController instead of
    // failing the start.
    UClass* ControllerClass = GameMode && GameMode->PlayerControllerClass && GameMode->PlayerControllerClass->IsChildOf(AController::StaticClass())
                                  ? GameMode->PlayerControllerClass
                                  : APlayerController::StaticClass();
    AController* Controller = World->SpawnActor<AController>(ControllerClass);

    UClass* HUDClass = GameMode && GameMode->HUDClass ? GameMode->HUDClass : UClass::FindByPath("/Script/Engine.HUD");
    // Any actor class is accepted as the HUD. Without a controller to own it, none is spawned.
    if (HUDClass && HUDClass->IsChildOf(AActor::StaticClass()) && Controller)
    {
        FActorSpawnParameters Params;
        Params.Owner = Controller;
        if (AActor* HUD = World->SpawnActor(HUDClass, FTransform(), Params)) Controller->SetHUD(HUD);
    }

    // The pawn stands where the first player start stands, facing its yaw.
    FTransform Start;
    // The first live start in the world's actor order wins; with none, the pawn is spawned at the
    // default transform.
    for (AActor* A : World->GetActors())
        if (A && !A->IsPendingKill() && A->IsA<APlayerStart>())
        {
            // Pitch and roll are dropped, so a tilted player start does not tilt the pawn.
            Start = FTransform(FRotator(0.0, A->GetActorRotation().Yaw, 0.0), A->GetActorLocation());
            break;
        }
    UClass* PawnClass = GameMode && GameMode->DefaultPawnClass && GameMode->DefaultPawnClass->IsChildOf(APawn::StaticClass())
                            ? GameMode->DefaultPawnClass
                            : APawn::StaticClass();
    APawn* Pawn = World->SpawnActor<APawn>(PawnClass, Start);
    if (Controller && Pawn) Controller->Possess(Pawn);
    // A game mode may choose a plain AController, which possesses the pawn but is not registered
    // as the first player controller.
    if (APlayerController* PlayerController = Cast<APlayerController>(Controller)) World->SetFirstPlayerController(PlayerController);

    RunFrameHooks(EFramePhase::Startup, Context(World, 0.f));
    World->BeginPlay();
    OutWorld = World;
    return true;
}

void StepGameFrame(UWorld* World, float DeltaSeconds, float RealDeltaSeconds)
{
    // One context serves the whole frame, so hooks of every phase see the same RealSeconds.
    const FFrameContext C = Context(World, DeltaSeconds);
    RunFrameHooks(EFramePhase::BeginFrame, C);
    // A negative real delta, the default, makes the ticker follow the world step. RunGameLoop
    // passes unclamped wall time, so the ticker and the world can advance by different amounts.
    FTSTicker::GetCoreTicker().Tick(RealDeltaSeconds >= 0.f ? RealDeltaSeconds : DeltaSeconds);
    RunFrameHooks(EFramePhase::PreWorldTick, C);
    World->Tick(DeltaSeconds);
    RunFrameHooks(EFramePhase::PostWorldTick, C);
    RunFrameHooks(EFramePhase::Render, C);
    RunFrameHooks(EFramePhase::Audio, C);
    RunFrameHooks(EFramePhase::EndFrame, C);
}

void DestroyGameWorld(UWorld* World)
{
    if (!World) return;
    RunFrameHooks(EFramePhase::Shutdown, Context(World, 0.f));
    UWorld::DestroyWorld(World);
}

int RunGameLoop(UWorld* World)
{
    const FString& Line = FCommandLine::Get();
    double Watchdog = 0.0;
    // Without the switch the loop has no time limit.
    const bool bWatchdog = FParse::Value(Line, "WatchdogSeconds=", Watchdog) && Watchdog > 0.0;
    const bool bFixed = FApp::UseFixedTimeStep();
    const float FixedDelta = static_cast<float>(FApp::GetFixedDeltaTime());
    // The watchdog counts from here, not from world time zero.
    const double WorldStart = World->GetTimeSeconds();

    FClock::time_point Last = FClock::now();
    for (;;)
    {
        const FClock::time_point Now = FClock::now();
        const float Real = std::chrono::duration<float>(Now - Last).count();
        Last = Now;
        // After a stall of 0.25 s the world advances by 0.1 s while the ticker still receives 0.25
        // s. In fixed-step runs the wall time never reaches the world.
        const float Delta = bFixed ? FixedDelta : std::min(Real, MaxRealDelta);
        StepGameFrame(World, Delta, Real);

        // The ending conditions are tested after the step, so at least one whole frame runs. An
        // exit request outranks a signal, and a signal outranks the watchdog.
        if (FPlatformMisc::IsEngineExitRequested()) return FPlatformMisc::GetRequestedExitCode();
        if (const int32 Signal = FPlatformMisc::GetTerminationSignal())
        {
            std::fprintf(stderr, "Ended by signal %d (%s) after a whole frame\n", Signal, strsignal(Signal));
            // The shell convention: SIGINT (2) gives 130 and SIGTERM (15) gives 143.
            return 128 + Signal;
        }
        if (bWatchdog && World->GetTimeSeconds() - WorldStart >= Watchdog)
        {
            std::fprintf(stderr, "Watchdog: %g s of world time passed without an exit request; ending with status 3\n", Watchdog);
            return 3;
        }
        // Fixed-step runs skip the wait and go as fast as the machine allows.
        if (!bFixed)
        {
            // Measured from the start of this frame: one that took 1 ms sleeps for about 3.2 ms of
            // the 4.17 ms minimum.
            const double Spent = std::chrono::duration<double>(FClock::now() - Now).count();
            if (Spent < MinRealFrame) std::this_thread::sleep_for(std::chrono::duration<double>(MinRealFrame - Spent));
        }
    }
}

int RunApplication(int Argc, char** Argv)
{
    StartTime();
    FCommandLine::Set(Argc, Argv);
    // An exit request left from an earlier run in the same process would end the loop after its
    // first frame.
    FPlatformMisc::ResetExitRequest();
    FString Error;
    if (!CheckRunSettings(FCommandLine::Get(), Error))
    {
        std::fprintf(stderr, "%s\n", *Error);
        return 2;
    }
    FPlatformMisc::InstallTerminationHandlers();
    // Seeded before the world exists, so random choices made while spawning repeat too.
    FMath::RandInit(RandomSeed);
    GConfig->LoadAll();
    // Needs the config loaded by the line above.
    GConfig->ApplyConsoleVariables("SystemSettings", GEngineIni);

    // A game nobody can see would run until killed: say so at once instead.
    if (FApp::CanEverRender() && !FPlatformWindow::CanShowWindow())
    {
        std::fprintf(stderr, "No display found (DISPLAY and WAYLAND_DISPLAY are unset): run with -nullrhi to play headless, "
                             "or set SDL_VIDEODRIVER=offscreen to render without a window\n");
        return NoWindowStatus;
    }
    const FString Map = GetStartupMapName();
    if (Map.IsEmpty())
    {
        std::fprintf(stderr, "No map: name one on the command line or set GameDefaultMap in Config/DefaultEngine.ini\n");
        return 2;
    }
    UWorld* World = nullptr;
    if (!CreateGameWorld(Map, World, Error))
    {
        std::fprintf(stderr, "%s\n", *Error);
        return 2;
    }
    if (FApp::CanEverRender() && !FPlatformWindow::Get().IsOpen())
    {
        std::fprintf(stderr, "No window could be opened (the reason is above): run with -nullrhi to play headless\n");
        // The world already exists at this point, so this early return has to tear it down itself.
        DestroyGameWorld(World);
        return NoWindowStatus;
    }
    // The status is kept so that the world can be destroyed before returning.
    const int Status = RunGameLoop(World);
    DestroyGameWorld(World);
    return Status;
}

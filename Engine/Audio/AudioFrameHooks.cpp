// The audio device's place in the frame loop: opened at start-up, listening from the first player's view and
// mixing once per frame, silenced before the world goes.
#include "Engine/App/FrameHooks.h"
#include "Engine/Audio/AudioDevice.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/World/World.h"

namespace
{
// The camera manager's view when there is one, else the pawn's place looking along the control rotation.
void ListenFromFirstPlayer(UWorld* World)
{
    APlayerController* PC = World ? World->GetFirstPlayerController() : nullptr;
    if (!IsValid(PC)) return;
    if (IsValid(PC->PlayerCameraManager))
    {
        FAudioDevice::Get().SetListener(PC->PlayerCameraManager->GetCameraLocation(), PC->PlayerCameraManager->GetCameraRotation());
        return;
    }
    if (APawn* Pawn = PC->GetPawn(); IsValid(Pawn))
        FAudioDevice::Get().SetListener(Pawn->GetActorLocation(), PC->GetControlRotation());
}

void OnStartup(const FFrameContext&) { FAudioDevice::Get().Initialize(); }

void OnAudio(const FFrameContext& Context)
{
    ListenFromFirstPlayer(Context.World);
    FAudioDevice::Get().Update(Context.DeltaSeconds);
}

// Components spawned without an owner would otherwise outlive the world they play in.
void OnShutdown(const FFrameContext&) { FAudioDevice::Get().StopAll(); }

const bool GAudioHooksRegistered = [] {
    RegisterFrameHook(EFramePhase::Startup, 0, &OnStartup);
    RegisterFrameHook(EFramePhase::Audio, 0, &OnAudio);
    RegisterFrameHook(EFramePhase::Shutdown, 0, &OnShutdown);
    return true;
}();
}  // namespace

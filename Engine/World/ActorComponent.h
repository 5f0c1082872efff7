// UActorComponent: behaviour owned by an actor, registered with the world while the actor lives.
#pragma once

#include "Engine/World/TickFunction.h"

class AActor;
class UWorld;

enum class EEndPlayReason : uint8 { Destroyed, LevelTransition, EndPlayInEditor, RemovedFromWorld, Quit };

class UActorComponent : public UObject
{
    TALMO_CLASS(UActorComponent, UObject)

    UActorComponent();

    FTickFunction PrimaryComponentTick;
    TArray<FName> ComponentTags;
    bool bAutoActivate = true;

    AActor* GetOwner() const { return Owner; }
    UWorld* GetWorld() const override;
    bool ComponentHasTag(FName Tag) const { return ComponentTags.Contains(Tag); }

    // Joins the world (physics bodies, drawing, ticking). Components made in constructors are registered
    // when their actor is spawned; components added at run time call this themselves.
    void RegisterComponent();
    void UnregisterComponent();
    bool IsRegistered() const { return bRegistered; }
    void DestroyComponent();

    virtual void Activate(bool bReset = false) { bIsActive = true; }
    virtual void Deactivate() { bIsActive = false; }
    bool IsActive() const { return bIsActive; }
    void SetActive(bool bNewActive) { bNewActive ? Activate() : Deactivate(); }

    virtual void BeginPlay() { bHasBegunPlay = true; }
    virtual void EndPlay(EEndPlayReason Reason) { bHasBegunPlay = false; }
    virtual void TickComponent(float DeltaTime) {}
    bool HasBegunPlay() const { return bHasBegunPlay; }
    void SetComponentTickEnabled(bool bEnabled);
    bool IsComponentTickEnabled() const { return PrimaryComponentTick.IsTickFunctionEnabled(); }

protected:
    virtual void OnRegister() {}
    virtual void OnUnregister() {}
    // Tells the owner something its components' revision names changed (defined with AActor).
    void NoteOwnerComponentsChanged() const;

private:
    AActor* Owner = nullptr;
    bool bRegistered = false;
    bool bIsActive = false;
    bool bHasBegunPlay = false;
};

TALMO_REFLECT_EMPTY(UActorComponent)

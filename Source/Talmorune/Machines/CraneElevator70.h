// ATalmoCraneElevator70: the access lift between the quay and the crane's upper level. It builds its rails,
// cabin, landings and tip cabin from cubes, runs its trips with door interlocks and carries a standing rider.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"
#include "Talmorune/Machines/PoseMemo.h"

class ATalmoPlayer;
class UBoxComponent;
class UInstancedStaticMeshComponent;
class UStaticMeshComponent;
class UTextRenderComponent;

class ATalmoCraneElevator70 : public AActor
{
    TALMO_CLASS(ATalmoCraneElevator70, AActor)

    ATalmoCraneElevator70();

    void OnConstruction(const FTransform& Transform) override;
    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    // The player's press (click or E) on whichever elevator button the player aims at; true when a button was
    // hit, even if the press was then refused with a message.
    static bool TryPressElevatorButton(ATalmoPlayer* Player);
    // This elevator's buttons against the ray; the lowest index hit wins.
    bool PressButtonByRay(ATalmoPlayer* Player, FVector Start, FVector Direction);
    // A trip to landing 0 (bottom) or 1 (top); Player may be null (then no message is posted).
    bool RequestLanding(uint8 Landing, ATalmoPlayer* Player);
    // The player's feet stand inside the cabin.
    bool IsRiderInside(const ATalmoPlayer* Player) const;
    // World location of button Index; zero for an index out of range.
    FVector GetButtonLocation(int32 Index) const;
    FVector CabinToWorld(FVector Point) const;
    // The world point lies over the cabin, a landing, the upper walkway or the tip cabin.
    bool IsOnSupportedFloor(FVector Point) const;
    // Lays out every instance, material, button and label; idempotent.
    void Build();
    // Places the cabin doors and the landing gates from DoorOpen.
    void UpdateElevatorDoors();
    // A cube instance in Mesh's space from From to To, Thickness cm square.
    static void AddBeamInstance(UInstancedStaticMeshComponent* Mesh, FVector From, FVector To, float Thickness);

    // --- components ---
    USceneComponent* Frame = nullptr;
    USceneComponent* Carriage = nullptr;                 // relative (0, 0, Height): the cabin frame
    UInstancedStaticMeshComponent* FixedYellow = nullptr;
    UInstancedStaticMeshComponent* FixedSteel = nullptr;
    UInstancedStaticMeshComponent* FixedGlass = nullptr;
    UInstancedStaticMeshComponent* FixedDark = nullptr;
    UInstancedStaticMeshComponent* CabinYellow = nullptr;
    UInstancedStaticMeshComponent* CabinGlass = nullptr;
    UInstancedStaticMeshComponent* CabinDark = nullptr;
    UBoxComponent* Floor = nullptr;                      // the surface the rider stands on
    TArray<UStaticMeshComponent*> Doors;                 // the two sliding cabin doors
    TArray<UStaticMeshComponent*> Gates;                 // left gate leaf of each landing: 0 bottom, 1 top
    TArray<UStaticMeshComponent*> LandingRight;          // right gate leaf of each landing
    TArray<UStaticMeshComponent*> Buttons;               // 0 SUBIR, 1 DESCER (cabin); 2, 3 CHAMAR (landings)
    TArray<UTextRenderComponent*> Labels;                // one per button

    // --- settings and reflected state ---
    float BottomZ = 8.f;                                 // bottom landing height in the elevator frame, cm
    float Height = 8.f;                                  // present cabin height, cm, within [BottomZ, TopZ]
    bool Moving = false;                                 // the cabin is travelling

    // --- unreflected state ---
    float TopZ = 3117.5f;                                // top landing height, cm
    float DoorOpen = 1.f;                                // cabin doors (and the gates at the cabin's landing), 0..1
    bool Departing = false;                              // doors closing before a trip
    int32 LastPressedButton = -1;                        // last button a press ray hit
    bool LastPressAccepted = false;                      // whether that press started or reopened a trip
    float TargetZ = 8.f;                                 // height of the requested landing, cm
    float CarSpeed = 0.f;                                // travel speed, cm/s
    bool DoorsWanted = true;                             // the doors should open or stay open
    TWeakObjectPtr<ATalmoPlayer> Rider;                  // carried on the present trip
    FVector RiderOffset = FVector::ZeroVector;           // the rider's location in the cabin frame at departure

    // Speed profile: deceleration and top speed (cm/s², cm/s), the creep speed near a landing, the door rate (1/s).
    static constexpr float Deceleration = 120.f, MaxSpeed = 160.f, CreepSpeed = 8.f, DoorRate = 1.4f;

private:
    // The player's feet (location lowered by the capsule's scaled half height) in the cabin frame.
    FVector FeetInCabin(const ATalmoPlayer* Player) const;
    FTalmoPoseMemo DoorsMemo;   // the doors and gates as their last placing left them: standing doors are placed once
};

TALMO_REFLECT(ATalmoCraneElevator70)
{
    TALMO_PROPERTY(Frame, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Carriage, CPF_VisibleAnywhere);
    TALMO_PROPERTY(FixedYellow, CPF_VisibleAnywhere);
    TALMO_PROPERTY(FixedSteel, CPF_VisibleAnywhere);
    TALMO_PROPERTY(FixedGlass, CPF_VisibleAnywhere);
    TALMO_PROPERTY(FixedDark, CPF_VisibleAnywhere);
    TALMO_PROPERTY(CabinYellow, CPF_VisibleAnywhere);
    TALMO_PROPERTY(CabinGlass, CPF_VisibleAnywhere);
    TALMO_PROPERTY(CabinDark, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Floor, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Doors, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Gates, CPF_VisibleAnywhere);
    TALMO_PROPERTY(LandingRight, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Buttons, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Labels, CPF_VisibleAnywhere);
    TALMO_PROPERTY(BottomZ, CPF_EditAnywhere);
    TALMO_PROPERTY(Height, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Moving, CPF_VisibleAnywhere);
}

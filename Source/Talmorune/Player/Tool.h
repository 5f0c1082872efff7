// ATalmoTool: a hand tool. A tool can be a torch: a blue burner flame with its light and a looping burner
// sound, lit and put out by the tool key while the tool is held.
#pragma once

#include "Talmorune/Player/Pickup.h"

class UAudioComponent;
class UPointLightComponent;

class ATalmoTool : public ATalmoPickup
{
    TALMO_CLASS(ATalmoTool, ATalmoPickup)

    ATalmoTool();

    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    // Lights the flame only on a held torch; any other call puts it out.
    void SetFlame(bool bOn);
    void ToggleFlame() { SetFlame(!FlameOn); }

    // The flame's height scale at world time Seconds: a flicker within 0.94..1 of its full height.
    static float FlameHeightScale(double Seconds);

    bool IsTorch = false;                            // this tool is a torch
    bool FlameOn = false;                            // the flame burns
    UStaticMeshComponent* Flame = nullptr;           // "BurnerFlame": the flame cone
    UPointLightComponent* FlameLight = nullptr;      // the flame's blue light
    UAudioComponent* BurnerAudio = nullptr;          // the burner loop
};

TALMO_REFLECT(ATalmoTool)
{
    TALMO_PROPERTY(IsTorch, CPF_EditAnywhere);
    TALMO_PROPERTY(FlameOn, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Flame, CPF_VisibleAnywhere);
    TALMO_PROPERTY(FlameLight, CPF_VisibleAnywhere);
    TALMO_PROPERTY(BurnerAudio, CPF_VisibleAnywhere);
}

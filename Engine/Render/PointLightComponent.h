// UPointLightComponent: a light at the component's location that fades to nothing at its attenuation radius.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/SceneComponent.h"

enum class ELightUnits : uint8 { Unitless, Candelas, Lumens };

class UPointLightComponent : public USceneComponent
{
    TALMO_CLASS(UPointLightComponent, USceneComponent)

    float Intensity = 5000.f;               // brightness; 5000 lights a white surface at the centre like the sun
    FLinearColor LightColor = FLinearColor::White;
    float AttenuationRadius = 1000.f;       // cm; no light beyond
    ELightUnits IntensityUnits = ELightUnits::Unitless;  // kept as set; the renderer reads Intensity alone
    bool CastShadows = false;               // shadows are not drawn by this renderer
    bool bUseInverseSquaredFalloff = true;

    void SetIntensity(float NewIntensity) { Intensity = NewIntensity; }
    void SetLightColor(const FLinearColor& NewColor, bool bSRGB = true) { LightColor = NewColor; }
    void SetAttenuationRadius(float NewRadius) { AttenuationRadius = NewRadius; }
    void SetCastShadows(bool b) { CastShadows = b; }

protected:
    void OnRegister() override;
    void OnUnregister() override;
};

TALMO_REFLECT(UPointLightComponent)
{
    TALMO_PROPERTY(Intensity, CPF_EditAnywhere);
    TALMO_PROPERTY(LightColor, CPF_EditAnywhere);
    TALMO_PROPERTY(AttenuationRadius, CPF_EditAnywhere);
}

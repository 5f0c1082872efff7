// Point lights are read by the renderer each frame from the list of registered lights.
#include "Engine/Render/PointLightComponent.h"

#include "Engine/Render/Renderer.h"

IMPLEMENT_CLASS(UPointLightComponent)

void UPointLightComponent::OnRegister()
{
    Super::OnRegister();
    RegisterRenderLight(this, true);
}

void UPointLightComponent::OnUnregister()
{
    RegisterRenderLight(this, false);
    Super::OnUnregister();
}

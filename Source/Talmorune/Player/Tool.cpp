// ATalmoTool: the torch's flame cone, light and burner loop, and the flame's flicker.
#include "Talmorune/Player/Tool.h"

#include "Engine/Audio/AudioComponent.h"
#include "Engine/Content/Asset.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Render/PointLightComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

// Gives a torch its burner flame: a cone mesh, a blue light and a looping sound, all attached to
// the item mesh so that they move with the tool. The constructor creates them hidden and silent,
// and BeginPlay loads their assets. SetFlame then switches all three together and records the
// result in FlameOn. While that is set, Tick flickers the cone and puts the flame out once the
// tool is no longer held.
IMPLEMENT_CLASS(ATalmoTool)

namespace
{
const FVector FlameNozzle(34, 0, 3.5);               // cm in the tool's frame: the burner's mouth
constexpr double FlameWidthScale = 0.027;
constexpr double FlameFullHeightScale = 0.12;
}  // namespace

ATalmoTool::ATalmoTool()
{
    PrimaryActorTick.bCanEverTick = true;

    Flame = CreateDefaultSubobject<UStaticMeshComponent>(FName("BurnerFlame"));
    Flame->SetupAttachment(ItemMesh);
    Flame->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    Flame->SetCastShadow(false);
    Flame->SetHiddenInGame(true, true);

    FlameLight = CreateDefaultSubobject<UPointLightComponent>(FName("FlameLight"));
    FlameLight->SetupAttachment(ItemMesh);
    FlameLight->SetRelativeLocation(FlameNozzle);
    FlameLight->SetLightColor(FLinearColor(0.1f, 0.3f, 1.0f, 1.0f), true);
    FlameLight->SetIntensity(80.f);
    FlameLight->SetAttenuationRadius(65.f);
    FlameLight->SetCastShadows(false);
    FlameLight->SetHiddenInGame(true, true);

    BurnerAudio = CreateDefaultSubobject<UAudioComponent>(FName("BurnerAudio"));
    BurnerAudio->SetupAttachment(ItemMesh);
    BurnerAudio->bAutoActivate = false;
    // Makes the sound use the attenuation values below: full volume within 40 cm, then fading out
    // over the next 180 cm.
    BurnerAudio->bOverrideAttenuation = true;
    BurnerAudio->bAllowSpatialization = true;
    BurnerAudio->AttenuationOverrides.bSpatialize = true;
    BurnerAudio->AttenuationOverrides.AttenuationShapeExtents = FVector(40, 40, 40);
    BurnerAudio->AttenuationOverrides.FalloffDistance = 180.f;
}

void ATalmoTool::BeginPlay()
{
    Super::BeginPlay();
    Flame->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cone.Cone"));
    // A pitch of -90 turns the cone's Z axis to the tool's forward X, so the Z scale sets how far
    // the flame reaches.
    Flame->SetRelativeLocationAndRotation(FlameNozzle, FRotator(-90, 0, 0));
    Flame->SetRelativeScale3D(FVector(FlameWidthScale, FlameWidthScale, FlameFullHeightScale));
    Flame->SetMaterial(0, LoadObject<UMaterialInterface>(nullptr, "/Game/Talmorune/Evolution/Materials/M_Flame"));
    BurnerAudio->SetSound(LoadObject<USoundBase>(nullptr, "/Game/Talmorune/Evolution/Audio/TorchLoop"));
    BurnerAudio->SetVolumeMultiplier(0.15f);
}

void ATalmoTool::SetFlame(bool bOn)
{
    FlameOn = bOn && IsTorch && Held;
    Flame->SetHiddenInGame(!FlameOn, true);
    FlameLight->SetHiddenInGame(!FlameOn, true);
    if (FlameOn)
    {
        // A repeated call on a burning torch must not restart the loop.
        if (!BurnerAudio->IsPlaying()) BurnerAudio->Play(0.f);
    }
    else
    {
        BurnerAudio->Stop();
    }
}

float ATalmoTool::FlameHeightScale(double Seconds)
{
    // The sine swings the factor between 0.88 and 1, so the scale stays within 0.1056 and 0.12, at
    // about six flickers per second.
    return static_cast<float>(FlameFullHeightScale * (0.94 + 0.06 * FMath::Sin(37.0 * Seconds)));
}

void ATalmoTool::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);  // may have dropped the tool
    if (!FlameOn) return;
    if (!Held)
    {
        SetFlame(false);
        return;
    }
    Flame->SetRelativeScale3D(FVector(FlameWidthScale, FlameWidthScale, FlameHeightScale(GetWorld()->GetTimeSeconds())));
}

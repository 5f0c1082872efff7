// The engine-sound component: profile choice, layer set-up, per-frame volume and pitch, and its attachment pass.
#include "Talmorune/Vehicles/EngineAudio40.h"

#include "Engine/Audio/AudioComponent.h"
#include "Engine/Content/Asset.h"
#include "Engine/World/World.h"
#include "Talmorune/Vehicles/Forklift.h"

// Gives each vehicle other than a boat a set of engine sounds and mixes them every frame.
// EnsureEngineAudio attaches a component to vehicles lacking one; its BeginPlay finds the
// vehicle's family, turns that into a profile and loads the recordings. The idle layer is the
// vehicle's own audio component, while load and starter are created beside it. TickComponent then
// starts and stops layers when the ignition changes, and derives volume and pitch from speed,
// throttle and levers through the smoothed load and pitch. It needs all three layers, even those
// without a recording.
IMPLEMENT_CLASS(UTalmoEngineAudio40)

namespace
{
const FName ElectricCart("ElectricCart");
const FName Forklift("Forklift");
const FName Truck("Truck");
const FName Reach("Reach");
const FName Loader("Loader");
const char* const RecordingFolder = "/Game/Talmorune/Evolution/Audio40/";
constexpr double CheckIntervalSeconds = 2.0;
constexpr float LoadFadeOutSeconds = 0.22f;
constexpr double GearSpanCmPerSecond = 190.0;     // the pitch saw tooth drops back every 190 cm/s, like a gear change
constexpr double GearPitchPerCmPerSecond = 0.0022105263;  // climbing 0.42 over one span

void OverrideAttenuation(UAudioComponent* Audio)
{
    Audio->bOverrideAttenuation = true;
    Audio->AttenuationOverrides.AttenuationShapeExtents = FVector(160, 160, 160);
    Audio->AttenuationOverrides.FalloffDistance = 1800.f;
    Audio->AttenuationOverrides.bSpatialize = true;
}

USoundBase* LoadRecording(const FString& Name)
{
    return Name.IsEmpty() ? nullptr : LoadObject<USoundBase>(nullptr, RecordingFolder + Name);
}

// Checking the kind lets callers read the value as the matching C++ type; a property of the same
// name but another kind counts as absent. Actor must not be null.
const FProperty* FindTypedProperty(const AActor* Actor, const char* Name, EPropertyKind Kind)
{
    const FProperty* P = Actor->GetClass()->FindPropertyByName(FName(Name));
    return P && P->Kind == Kind ? P : nullptr;
}
}  // namespace

// Only passenger cars look at Kind; the other families have one fixed row each. An unlisted family
// returns false and leaves Out untouched.
bool GetEngineProfile(FName FamilyClass, FName Kind, FTalmoEngineProfile& Out)
{
    struct FRow
    {
        const char* Family;
        const char* Profile;
        const char* Base;
        float Gain;
        const char* Starter;
    };
    static const FRow Rows[] = {
        {"ATalmoJeep", "Jeep", "Jeep", 1.24f, "Starter"},
        {"ATalmoLoader", "Loader", "Loader", 1.f, "Starter"},
        {"ATalmoReach", "Reach", "Reach", 1.f, "Starter"},
        {"ATalmoTruck", "Truck", "Truck", 1.f, "Starter"},
        {"ATalmoForklift", "Forklift", "Forklift54", 1.f, "Forklift54_Start"},
    };
    if (FamilyClass == FName("ATalmoPassengerCar"))
    {
        Out.Profile = Kind;
        // Other kinds use their own name as the base, so a Sedan loads "Sedan_Idle" and
        // "Sedan_Load". A new kind therefore needs recordings named after it.
        Out.RecordingBase = Kind == ElectricCart ? FString("Electric55") : Kind == FName("Beetle") ? FString("Beetle51") : Kind.ToString();
        Out.ProfileGain = Kind == FName("Pickup") ? 1.15f : 1.f;
        Out.StarterRecording = Kind == ElectricCart ? "Electric55_Start" : Kind == FName("Beetle") ? "BeetleStart" : "Starter";
        return true;
    }
    for (const FRow& Row : Rows)
    {
        if (FamilyClass != FName(Row.Family)) continue;
        Out.Profile = FName(Row.Profile);
        Out.RecordingBase = Row.Base;
        Out.ProfileGain = Row.Gain;
        Out.StarterRecording = Row.Starter;
        return true;
    }
    return false;
}

FName GetEngineFamily(const AActor* Actor)
{
    // Found by reflected class name, so the vehicle families need no header here.
    static const FName Families[] = {FName("ATalmoPassengerCar"), FName("ATalmoJeep"), FName("ATalmoLoader"),
                                     FName("ATalmoReach"), FName("ATalmoTruck"), FName("ATalmoForklift")};
    if (!Actor) return NAME_None;
    // Climbs from the actor's own class towards the root, so the nearest listed ancestor wins
    // whatever the order of the list. A boat, for instance, would come out as ATalmoTruck.
    for (const UClass* C = Actor->GetClass(); C; C = C->GetSuperClass())
        for (const FName& Family : Families)
            if (FName(C->GetCppName()) == Family) return Family;
    return NAME_None;
}

UTalmoEngineAudio40::UTalmoEngineAudio40()
{
    PrimaryComponentTick.bCanEverTick = true;
    // Late in the frame, so the sound follows the speed and inputs of this frame and not the last.
    PrimaryComponentTick.TickGroup = TG_PostUpdateWork;
}

// Sound may be null: the layer is still created, because TickComponent does nothing unless all
// three components exist.
UAudioComponent* UTalmoEngineAudio40::CreateLayerComponent(const char* Name, USoundBase* Sound)
{
    if (!Vehicle) return nullptr;
    UAudioComponent* Layer = NewObject<UAudioComponent>(Vehicle, UAudioComponent::StaticClass(), FName(Name));
    if (USceneComponent* Root = Vehicle->GetRootComponent()) Layer->SetupAttachment(Root);
    // Set before registration, so that registering the layer does not start it playing.
    Layer->bAutoActivate = false;
    OverrideAttenuation(Layer);
    Layer->SetSound(Sound);
    Layer->RegisterComponent();
    return Layer;
}

void UTalmoEngineAudio40::BeginPlay()
{
    Super::BeginPlay();
    // With any other kind of owner Vehicle stays null, and the component remains silent.
    Vehicle = Cast<ATalmoForklift>(GetOwner());
    if (!Vehicle) return;

    // Stands in for vehicles without a Kind property; only the passenger car family makes use of
    // it.
    FName Kind = FName("Sedan");
    if (const FProperty* KindProperty = FindTypedProperty(Vehicle, "Kind", EPropertyKind::Name))
        Kind = *KindProperty->ValuePtrAs<FName>(Vehicle);
    const FName Family = GetEngineFamily(Vehicle);
    FTalmoEngineProfile Chosen;
    GetEngineProfile(Family, Kind, Chosen);
    Profile = Chosen.Profile;
    ProfileGain = Chosen.ProfileGain;
    IdleSound = LoadRecording(Chosen.RecordingBase + "_Idle");
    LoadSound = (Profile == Forklift || Profile == ElectricCart) ? nullptr : LoadRecording(Chosen.RecordingBase + "_Load");
    // The property is looked up once and its value read every frame, so a limit changed during
    // play is followed.
    if (Family != FName("ATalmoForklift")) ForwardLimitProperty = FindTypedProperty(Vehicle, "ForwardLimit", EPropertyKind::Float);

    Idle = Vehicle->EngineAudio;
    if (Idle)
    {
        // The vehicle's own component is taken over, so whatever it was playing is stopped before
        // the recording is exchanged.
        Idle->Stop();
        Idle->SetSound(IdleSound);
    }
    Load = CreateLayerComponent("Engine40Load", LoadSound);
    Starter = CreateLayerComponent("Engine40Starter", LoadRecording(Chosen.StarterRecording));
    if (Idle) OverrideAttenuation(Idle);

    // Makes the vehicle tick first. The world is then told that its tick list is out of date, as
    // this dependency was added after registration.
    PrimaryComponentTick.Prerequisites.AddUnique(TWeakObjectPtr<UObject>(Vehicle));
    if (UWorld* World = GetWorld()) World->MarkTickListDirty();
}

void UTalmoEngineAudio40::TickComponent(float DeltaTime)
{
    Super::TickComponent(DeltaTime);
    if (!Vehicle || !Idle || !Load || !Starter) return;
    const ETalmoIgnition State = Vehicle->Ignition;
    const bool bRunning = State == ETalmoIgnition::Running;
    const bool bQuietProfile = Profile == Forklift || Profile == ElectricCart;  // no load layer

    // Play and stop calls belong to the change of state alone; repeated every frame they would
    // keep restarting the recordings.
    if (static_cast<int32>(State) != LastIgnition)
    {
        if (State == ETalmoIgnition::Starting)
        {
            // ProfileGain applies only to the last choice: a Jeep's starter plays at 0.58 x 1.24 =
            // 0.72, while the electric cart and forklift have fixed levels.
            Starter->SetVolumeMultiplier(Profile == ElectricCart ? 0.16f : Profile == Forklift ? 0.4f : 0.58f * ProfileGain);
            Starter->SetPitchMultiplier(Profile == Truck || Profile == Reach ? 0.82f : 1.f);
            Starter->Play(0.f);
        }
        else if (State == ETalmoIgnition::Running)
        {
            // The mixing further down sets the working volumes in this same frame.
            Idle->SetVolumeMultiplier(0.f);
            Load->SetVolumeMultiplier(0.f);
            Idle->Play(0.f);
            if (bQuietProfile)
            {
                Load->Stop();
                Starter->Stop();
            }
            else
            {
                Load->Play(0.f);  // the starter is left to finish
            }
        }
        if (State == ETalmoIgnition::Off)
        {
            // The idle and starter stop at once; the load layer fades over 0.22 s.
            Idle->Stop();
            Load->FadeOut(LoadFadeOutSeconds, 0.f);
            Starter->Stop();
        }
        LastIgnition = static_cast<int32>(State);
    }

    const float Speed = FMath::Abs(Vehicle->Speed);
    const float Throttle = FMath::Abs(Vehicle->ThrottleInput);

    if (Profile == ElectricCart)
    {
        const float E = FMath::Clamp(Speed / 450.f, 0.f, 1.f);
        // A pressed pedal gives at least 0.22 of load, so the cart hums before it rolls; at rest
        // with no throttle it fades to silence. At 225 cm/s E is 0.5, which leads to volume 0.15
        // and pitch 1.125.
        SmoothedLoad = FMath::FInterpTo(SmoothedLoad, bRunning ? FMath::Max(0.22f * Throttle, E) : 0.f, DeltaTime, 3.f);
        SmoothedPitch = FMath::FInterpTo(SmoothedPitch, 0.8f + 0.65f * E, DeltaTime, 3.f);
        if (bRunning)
        {
            Idle->SetVolumeMultiplier(0.3f * SmoothedLoad);
            Idle->SetPitchMultiplier(SmoothedPitch);
        }
        return;
    }

    if (Profile == Forklift)
    {
        // Throttle under 0.05 counts as none and over 0.95 as full, so a slightly inexact input
        // still reaches both ends.
        const float T = (bRunning && Throttle >= 0.05f) ? (Throttle > 0.95f ? 1.f : FMath::Clamp(Throttle, 0.f, 1.f)) : 0.f;
        // Constant rates instead of easing: the load takes 0.4 s from 0 to 1 and about 0.67 s
        // back.
        SmoothedLoad = FMath::FInterpConstantTo(SmoothedLoad, T, DeltaTime, T > SmoothedLoad ? 2.5f : 1.5f);
        SmoothedPitch = FMath::FInterpConstantTo(SmoothedPitch, 0.96f + 0.18f * SmoothedLoad, DeltaTime, 0.5f);
        if (bRunning)
        {
            Idle->SetPitchMultiplier(SmoothedPitch);
            Idle->SetVolumeMultiplier(0.4f + 0.6f * SmoothedLoad);
        }
        return;
    }

    const bool bHydraulic = Profile == Loader || Profile == Reach;
    const float TopSpeed = ForwardLimitProperty ? *ForwardLimitProperty->ValuePtrAs<float>(Vehicle) : 200.f;
    // Allowed past 1 because a vehicle can exceed its forward limit; the floor of 1 on TopSpeed
    // prevents a division by zero.
    const float M = FMath::Clamp(Speed / FMath::Max(TopSpeed, 1.f), 0.f, 1.8f);
    const float Levers = bHydraulic ? 0.3f * FMath::Max(FMath::Abs(Vehicle->LiftLeverInput), FMath::Abs(Vehicle->TiltLeverInput)) : 0.f;
    // Working the levers loads the engine even at a standstill: one lever fully over gives 0.3.
    // Full throttle at top speed already reaches 1, so levers add nothing there.
    const float Target = bRunning ? FMath::Clamp(0.65f * Throttle + 0.35f * M + Levers, 0.f, 1.f) : 0.f;
    SmoothedLoad = FMath::FInterpTo(SmoothedLoad, Target, DeltaTime, Target > SmoothedLoad ? 3.f : 2.f);

    float Gear = 0.f;
    // Loader and reach stacker rise smoothly with speed; the rest use the saw tooth. At 189 cm/s
    // it adds 0.42, at 200 only 0.02, and the easing below rounds off the drop.
    if (bHydraulic) Gear = 0.3f * M;
    else if (Speed > 10.f) Gear = static_cast<float>(FMath::Fmod(Speed, GearSpanCmPerSecond) * GearPitchPerCmPerSecond);
    const float Base = Profile == Reach ? 0.86f : Profile == Truck ? 0.9f : 0.96f;
    SmoothedPitch = FMath::FInterpTo(SmoothedPitch, Base + Gear + 0.22f * SmoothedLoad, DeltaTime, 4.f);

    // When the engine is not running the smoothed values still move towards rest, so a quick
    // restart picks up from wherever they have got to.
    if (bRunning)
    {
        // A constant-power cross-fade from the idle recording to the load recording.
        Idle->SetPitchMultiplier(SmoothedPitch);
        Load->SetPitchMultiplier(SmoothedPitch);
        // At load 0 only the idle is heard, at 0.63 of the gain. At load 1 the idle keeps
        // sqrt(0.08) x 0.63 = 0.18 beneath the load layer's 0.78, so it does not vanish entirely.
        Idle->SetVolumeMultiplier(FMath::Sqrt(FMath::Max(1.f - 0.92f * SmoothedLoad, 0.f)) * ProfileGain * 0.63f);
        Load->SetVolumeMultiplier(FMath::Sqrt(SmoothedLoad) * ProfileGain * 0.78f);
    }
}

// Meant to be called repeatedly: most calls end at the time check, and a pass skips vehicles
// already fitted. The state is static, so it serves one world at a time.
void EnsureEngineAudio(UWorld* World)
{
    if (!World) return;
    // Held weakly: a later world made at the same address is still a new world and gets its pass at once.
    static TWeakObjectPtr<UWorld> EngineAudioWorld;
    static double EngineAudioNextCheck = 0;
    static bool bEngineAudioPassed = false;
    static uint32 EngineAudioRevision = 0;
    if (EngineAudioWorld.Get() != World)
    {
        EngineAudioWorld = World;
        // World time may start lower in the new world, and the old deadline would then hold back
        // its first pass.
        EngineAudioNextCheck = 0;
        bEngineAudioPassed = false;
    }
    const double Now = World->GetTimeSeconds();
    if (Now < EngineAudioNextCheck) return;
    EngineAudioNextCheck = Now + CheckIntervalSeconds;
    // The last pass left every vehicle with its sound; with no actor and no component come or gone since, none
    // can lack one, and the pass would add nothing.
    if (bEngineAudioPassed && World->GetMembershipRevision() == EngineAudioRevision) return;

    // Boats carry their own engine sound.
    static const UClass* const BoatClass = UClass::FindByPath("/Script/Talmorune.TalmoBoat");
    for (TActorIterator<ATalmoForklift> It(World); It; ++It)
    {
        ATalmoForklift* Vehicle = *It;
        if ((BoatClass && Vehicle->IsA(BoatClass)) || Vehicle->FindComponentByClass<UTalmoEngineAudio40>()) continue;
        UTalmoEngineAudio40* Sound = NewObject<UTalmoEngineAudio40>(Vehicle, UTalmoEngineAudio40::StaticClass(), FName("EngineAudio40"));
        Sound->RegisterComponent();
    }
    bEngineAudioPassed = true;
    // Read after the loop, because the components just registered change the revision themselves;
    // an earlier value would cause one needless pass.
    EngineAudioRevision = World->GetMembershipRevision();
}

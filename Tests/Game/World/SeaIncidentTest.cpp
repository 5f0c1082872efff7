// The sea incident: when it starts, the phases of the driver's fate with their timing, the reset, and the
// marine scene's props.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"
#include "Talmorune/World/SeaIncident.h"
#include "Talmorune/World/WaterSurface.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
constexpr float Step = 1.f / 60.f;

// The quay (top z 0, up to y -9948), the sea bed (top z -545) beyond it, the sea at -115, the incident at
// the origin, a forklift on the quay and its driver.
class SeaIncidentTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        CreateWorld();
        Box(FVector(0, -5000, -10), FVector(20000, 4948, 10));
        Box(FVector(0, -30000, -555), FVector(60000, 20000, 10));
        World->SpawnActor<ATalmoWaterSurface>(ATalmoWaterSurface::StaticClass());
        Incident = World->SpawnActor<ATalmoSeaIncident>(ATalmoSeaIncident::StaticClass());
        AddPlayer(FTransform(FVector(3000, -3000, 92)));
        Vehicle = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FRotator(0, -90, 0), Land));
        World->BeginPlay();
        Vehicle->Driver = Player;
        Player->Driving = Vehicle;
    }
    void TearDown() override { Destroy(); }
    // Ticks until the phase changes (at most Limit s); returns the time it took.
    float TimeToLeave(ETalmoSeaIncident From, float Limit)
    {
        float T = 0.f;
        while (Incident->Phase == From && T < Limit)
        {
            World->Tick(Step);
            T += Step;
        }
        return T;
    }
    // Drives the forklift onto the quay, then moves it over the sea and lets the hook see it.
    bool DriveOffAt(const FVector& Sea)
    {
        CheckVehicleForSeaIncident(Vehicle);
        Vehicle->SetActorLocation(Sea, false, nullptr, ETeleportType::TeleportPhysics);
        return CheckVehicleForSeaIncident(Vehicle);
    }

    const FVector Land{0, -9000, 91};
    ATalmoSeaIncident* Incident = nullptr;
    ATalmoForklift* Vehicle = nullptr;
};
}  // namespace

TEST_F(SeaIncidentTest, StartsOnlyForADrivenVehicleOverOpenSea)
{
    // On the land side the vehicle's transform is recorded and nothing starts.
    EXPECT_FALSE(CheckVehicleForSeaIncident(Vehicle));
    ASSERT_EQ(Incident->LastSafeTransforms.Num(), 1);
    EXPECT_TRUE(Incident->LastSafeTransforms[0].Transform.GetLocation().Equals(Land, 0.01));
    EXPECT_EQ(Incident->Phase, ETalmoSeaIncident::Idle);

    // Beyond the sea rectangle (X 50001) nothing starts either, even with no ground under it.
    EXPECT_FALSE(TryStartSeaIncidentAt(Vehicle, FVector(50001, -12000, 91)));
    // A pier deck at -65 holds the vehicle.
    AActor* Pier = Box(FVector(0, -12000, -75), FVector(400, 400, 10));
    EXPECT_FALSE(TryStartSeaIncidentAt(Vehicle, FVector(0, -12000, 91)));
    Pier->Destroy();
    // Without a driver the sea never takes it.
    Vehicle->Driver = nullptr;
    EXPECT_FALSE(TryStartSeaIncidentAt(Vehicle, FVector(0, -12000, 91)));
    Vehicle->Driver = Player;

    // Over the sea bed it starts; the start location and the last land transform are kept.
    EXPECT_TRUE(DriveOffAt(FVector(0, -12000, 91)));
    EXPECT_EQ(Incident->Phase, ETalmoSeaIncident::Sinking);
    EXPECT_EQ(Incident->Vehicle, Vehicle);
    EXPECT_EQ(Incident->Victim, Player);
    EXPECT_TRUE(Incident->RestoreTransform.GetLocation().Equals(Land, 0.01));
    EXPECT_TRUE(Incident->SinkStart.GetLocation().Equals(FVector(0, -12000, 91), 0.01));
    EXPECT_FLOAT_EQ(Incident->LandRideHeight, 91.f);
    EXPECT_NEAR(Incident->SinkDirection.Y, -1.0, 1e-6);
    EXPECT_GE(Incident->SinkOffset.Size(), 420.0 - 1e-3);
    EXPECT_FALSE(Vehicle->GetActorEnableCollision());
    EXPECT_TRUE(IsSeaIncidentVictim(Player));
    // The vehicle is owned: its hook answers true; a second start is refused.
    EXPECT_TRUE(CheckVehicleForSeaIncident(Vehicle));
    EXPECT_FALSE(Incident->StartSeaIncident(Vehicle, FVector(0, -12000, 91)));
}

TEST_F(SeaIncidentTest, EachLandVehicleKeepsOneSafeTransformUpdatedInPlace)
{
    for (int32 i = 0; i < 3; ++i) CheckVehicleForSeaIncident(Vehicle);
    ATalmoForklift* Other = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(500, -9000, 91)));
    CheckVehicleForSeaIncident(Other);
    ASSERT_EQ(Incident->LastSafeTransforms.Num(), 2);
    Vehicle->SetActorLocation(Land + FVector(40, 0, 0));
    CheckVehicleForSeaIncident(Vehicle);
    ASSERT_EQ(Incident->LastSafeTransforms.Num(), 2) << "the vehicle's own entry is rewritten";
    EXPECT_TRUE(Incident->LastSafeTransforms[0].Transform.GetLocation().Equals(Land + FVector(40, 0, 0), 1e-9));

    // A vehicle made after another was destroyed (its slot free for reuse) never takes the dead one's entry.
    Other->Destroy();
    World->Tick(0.f);  // the world lets go of it and collects it, as at the end of every frame
    ATalmoForklift* Newer = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(900, -9000, 91)));
    CheckVehicleForSeaIncident(Newer);
    ASSERT_EQ(Incident->LastSafeTransforms.Num(), 3);
    EXPECT_EQ(Incident->LastSafeTransforms[2].Vehicle.Get(), Newer);
    EXPECT_TRUE(Incident->LastSafeTransforms[2].Transform.GetLocation().Equals(FVector(900, -9000, 91), 1e-9));
    EXPECT_TRUE(Incident->LastSafeTransforms[1].Vehicle.IsStale());
}

TEST_F(SeaIncidentTest, SafeTransformsStayEachVehiclesOwnWhateverOrderTheyAreChecked)
{
    // Vehicles usually come in the same order each frame, some checked twice in one tick; any other order must
    // still write each one's own entry. Each check sees its vehicle somewhere new.
    ATalmoForklift* Vehicles[3] = {Vehicle, nullptr, nullptr};
    for (int32 i = 1; i < 3; ++i)
        Vehicles[i] = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(Land + FVector(600.0 * i, 0, 0)));
    const int32 Orders[][3] = {{0, 1, 2}, {0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}, {1, 1, 2}, {0, 2, 2}, {2, 0, 0}};
    for (int32 Round = 0; Round < 8; ++Round)
    {
        for (int32 k = 0; k < 3; ++k)
        {
            const int32 i = Orders[Round][k];
            Vehicles[i]->SetActorLocation(Land + FVector(600.0 * i, 10.0 * Round + k, 0));
            CheckVehicleForSeaIncident(Vehicles[i]);
        }
        ASSERT_EQ(Incident->LastSafeTransforms.Num(), 3) << "round " << Round;
        for (const ATalmoSeaIncident::FSafeTransform& E : Incident->LastSafeTransforms)
            EXPECT_TRUE(E.Transform.GetLocation().Equals(E.Vehicle.Get()->GetActorLocation(), 0.0)) << "round " << Round;
    }
}

TEST_F(SeaIncidentTest, FEscapesAtOnceThenTheSharkComesOnSchedule)
{
    ASSERT_TRUE(DriveOffAt(FVector(0, -12000, 91)));
    Frames(10);
    ASSERT_EQ(Incident->Phase, ETalmoSeaIncident::Sinking);
    EXPECT_TRUE(HandleSeaIncidentEnterKey(Player));
    EXPECT_EQ(Incident->Phase, ETalmoSeaIncident::Escaped);
    EXPECT_EQ(Player->Driving, nullptr);
    EXPECT_EQ(Vehicle->Driver, nullptr);
    EXPECT_LE(Incident->EscapePoint.Z, Incident->Water->SeaLevel - 65.f + 1e-3);
    // F is still taken in every running phase, and does nothing more.
    EXPECT_TRUE(HandleSeaIncidentEnterKey(Player));
    EXPECT_EQ(Incident->Phase, ETalmoSeaIncident::Escaped);

    // Each transition comes on the first frame past its time: 4 s of air, 3 s of approach, 3.2 s of attack.
    const float Air = TimeToLeave(ETalmoSeaIncident::Escaped, 10.f);
    EXPECT_NEAR(Air, 4.f, Step + 1e-3);
    EXPECT_EQ(Incident->Phase, ETalmoSeaIncident::Approach);
    EXPECT_FALSE(Incident->Shark->bHiddenInGame);
    const float Approach = TimeToLeave(ETalmoSeaIncident::Approach, 10.f);
    EXPECT_NEAR(Approach, 3.f, Step + 1e-3);
    EXPECT_EQ(Incident->Phase, ETalmoSeaIncident::Attack);
    ASSERT_NE(Incident->AttackCamera, nullptr);
    EXPECT_TRUE(Incident->Blood->IsVisible());
    const float Attack = TimeToLeave(ETalmoSeaIncident::Attack, 10.f);
    EXPECT_NEAR(Attack, 3.2f, Step + 1e-3);
    EXPECT_EQ(Incident->Phase, ETalmoSeaIncident::Dead);
    EXPECT_FALSE(Incident->Bubbles->IsVisible());
    // Dead lasts until the reset.
    Frames(120);
    EXPECT_EQ(Incident->Phase, ETalmoSeaIncident::Dead);
}

TEST_F(SeaIncidentTest, WithoutFTheDriverIsForcedOutByTheEnd)
{
    ASSERT_TRUE(DriveOffAt(FVector(0, -12000, 91)));
    const float Sinking = TimeToLeave(ETalmoSeaIncident::Sinking, 10.f);
    // Forced at 4.8 s at the latest, never before 2.5 s.
    EXPECT_GT(Sinking, 2.5f);
    EXPECT_LE(Sinking, 4.8f + Step + 1e-3);
    EXPECT_EQ(Incident->Phase, ETalmoSeaIncident::Escaped);
    // The vehicle has gone under the sea and drifted along its heading.
    EXPECT_LT(Vehicle->GetActorLocation().Z, Incident->Water->SeaLevel);
    EXPECT_LT(Vehicle->GetActorLocation().Y, -12000.0);
    EXPECT_TRUE(Incident->SplashStarted);
}

TEST_F(SeaIncidentTest, ResetGivesTheVehicleAndThePlayerBack)
{
    ASSERT_TRUE(DriveOffAt(FVector(0, -12000, 91)));
    Vehicle->Ignition = ETalmoIgnition::Running;
    Incident->EscapeSinkingCabin();
    Frames(60 * 8);   // into the attack: the attack camera and the tint exist
    ASSERT_EQ(Incident->Phase, ETalmoSeaIncident::Attack);
    ASSERT_LT(Player->Camera->GetComponentLocation().Z, Incident->Water->SeaLevel);
    EXPECT_NE(Player->Camera->PostProcess.VignetteIntensity, 0.f);
    FTransform AlgaeBefore;
    Incident->Algae->GetInstanceTransform(0, AlgaeBefore);

    ResetSeaIncidentForPlayer(Player);
    EXPECT_EQ(Incident->Phase, ETalmoSeaIncident::Idle);
    EXPECT_EQ(Incident->Vehicle, nullptr);
    EXPECT_EQ(Incident->Victim, nullptr);
    EXPECT_EQ(Incident->AttackCamera, nullptr);
    EXPECT_TRUE(Vehicle->GetActorLocation().Equals(Land, 0.01));
    EXPECT_TRUE(Vehicle->BrakeHeld);
    EXPECT_EQ(Vehicle->Ignition, ETalmoIgnition::Off);
    EXPECT_TRUE(Vehicle->GetActorEnableCollision());
    EXPECT_EQ(Player->GetCharacterMovement()->MovementMode, MOVE_Walking);
    EXPECT_EQ(Player->Camera->PostProcess.VignetteIntensity, 0.f);
    EXPECT_EQ(Player->Camera->PostProcess.ColorTint, FLinearColor(1, 1, 1, 1));
    EXPECT_FALSE(IsSeaIncidentVictim(Player));
    EXPECT_FALSE(HandleSeaIncidentEnterKey(Player));
    // The props are at rest; the algae stay where the incident put them.
    EXPECT_TRUE(Incident->Shark->bHiddenInGame);
    EXPECT_TRUE(Incident->Operator->bHiddenInGame);
    EXPECT_FALSE(Incident->Blood->IsVisible());
    FTransform AlgaeAfter;
    Incident->Algae->GetInstanceTransform(0, AlgaeAfter);
    EXPECT_TRUE(AlgaeAfter.GetLocation().Equals(AlgaeBefore.GetLocation(), 0.01));
    // Another incident can start again.
    Vehicle->Driver = Player;
    Player->Driving = Vehicle;
    EXPECT_TRUE(DriveOffAt(FVector(0, -12000, 91)));
}

TEST_F(SeaIncidentTest, MarineSceneAtRestAfterBeginPlay)
{
    int32 Fish = 0;
    for (UInstancedStaticMeshComponent* School : Incident->Fish) Fish += School->GetInstanceCount();
    EXPECT_EQ(Fish, 90);
    EXPECT_EQ(Incident->Seahorses->GetInstanceCount(), 8);
    EXPECT_EQ(Incident->Algae->GetInstanceCount(), 45);
    EXPECT_EQ(Incident->Limbs.Num(), 12);
    EXPECT_EQ(Incident->Splash->GetInstanceCount(), 40);
    EXPECT_EQ(Incident->Bubbles->GetInstanceCount(), 40);
    EXPECT_EQ(Incident->Blood->GetInstanceCount(), 10);
    EXPECT_TRUE(Incident->Shark->bHiddenInGame && Incident->Tail->bHiddenInGame && Incident->Jaw->bHiddenInGame);
    EXPECT_TRUE(Incident->Operator->bHiddenInGame);
    for (UStaticMeshComponent* Limb : Incident->Limbs) EXPECT_TRUE(Limb->bHiddenInGame);
    EXPECT_FALSE(Incident->Splash->IsVisible() || Incident->Bubbles->IsVisible() || Incident->Blood->IsVisible());
    // Every piece has its authored mesh, and the instanced life is not drawn beyond 140 m.
    TArray<UStaticMeshComponent*> Pieces = {Incident->Seahorses, Incident->Algae, Incident->Splash, Incident->Bubbles, Incident->Blood,
                                            Incident->Shark, Incident->Tail, Incident->Jaw, Incident->Operator};
    for (UInstancedStaticMeshComponent* School : Incident->Fish) Pieces.Add(School);
    for (UStaticMeshComponent* Piece : Pieces)
    {
        EXPECT_NE(Piece->GetStaticMesh(), nullptr) << *Piece->GetName();
        if (const auto* Instanced = Cast<UInstancedStaticMeshComponent>(Piece))
        {
            EXPECT_EQ(Instanced->InstanceEndCullDistance, 14000);
        }
    }

    // With no incident, fish j circles anchor j mod 3 within its radii (at most 270 by 240 cm, 45 cm up or down).
    const FVector Anchors[3] = {FVector(4800, -11100, -320), FVector(3300, -11900, -370), FVector(1400, -12450, -320)};
    Frames(20);
    for (UInstancedStaticMeshComponent* School : Incident->Fish)
        for (int32 j = 0; j < 18; ++j)
        {
            FTransform T;
            ASSERT_TRUE(School->GetInstanceTransform(j, T));
            const FVector D = T.GetLocation() - Anchors[j % 3];
            EXPECT_LE(FMath::Abs(D.X), 270.0 + 1e-3);
            EXPECT_LE(FMath::Abs(D.Y), 240.0 + 1e-3);
            EXPECT_LE(FMath::Abs(D.Z), 45.0 + 1e-3);
        }
}

TEST_F(SeaIncidentTest, AttackPropsGrowAndTheBodyGoes)
{
    ASSERT_TRUE(DriveOffAt(FVector(0, -12000, 91)));
    Incident->EscapeSinkingCabin();
    TimeToLeave(ETalmoSeaIncident::Escaped, 10.f);
    TimeToLeave(ETalmoSeaIncident::Approach, 10.f);
    ASSERT_EQ(Incident->Phase, ETalmoSeaIncident::Attack);

    // The blood cloud starts from nothing and is full size from 2 s on.
    Frames(1);
    FTransform Puff;
    Incident->Blood->GetInstanceTransform(0, Puff);
    EXPECT_LT(Puff.GetScale3D().X, 0.1);
    EXPECT_FALSE(Incident->Operator->bHiddenInGame);
    while (Incident->AttackTime < 2.5f) World->Tick(Step);
    Incident->Blood->GetInstanceTransform(0, Puff);
    EXPECT_NEAR(Puff.GetScale3D().X, 1.5, 1e-4);
    // At 2.5 s the body and every limb are gone while the shark still bites.
    EXPECT_TRUE(Incident->Operator->bHiddenInGame);
    for (UStaticMeshComponent* Limb : Incident->Limbs) EXPECT_TRUE(Limb->bHiddenInGame);
    EXPECT_FALSE(Incident->Shark->bHiddenInGame);
}

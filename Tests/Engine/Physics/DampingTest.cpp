// Body damping is a rate per second: a free body's speed decays as exp(-c t), for rates above 1/s too.
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(PhysicsDamping, SpeedDecaysExponentiallyAtTheDampingRate)
{
    struct FCase
    {
        float Linear, Angular;
    };
    for (const FCase& C : {FCase{0.15f, 0.8f}, FCase{4.f, 8.f}, FCase{15.f, 3.f}})
    {
        UWorld* World = UWorld::CreateWorld();
        AActor* A = World->SpawnActor<AActor>(FVector(0, 0, 500));
        UBoxComponent* Box = NewObject<UBoxComponent>(A, UBoxComponent::StaticClass(), FName("Box"));
        A->SetRootComponent(Box);
        Box->SetBoxExtent(FVector(10, 10, 10));
        Box->SetCollisionProfileName(FName("PhysicsActor"));
        Box->RegisterComponent();
        World->BeginPlay();
        Box->SetSimulatePhysics(true);
        Box->SetEnableGravity(false);
        Box->SetLinearDamping(C.Linear);
        Box->SetAngularDamping(C.Angular);
        Box->SetPhysicsLinearVelocity(FVector(1000, 0, 0));
        Box->SetPhysicsAngularVelocityInDegrees(FVector(0, 0, 1000));
        for (int32 i = 0; i < 30; ++i) World->Tick(1.f / 60.f);
        // Half a second; the solver's substeps stay within a few per cent of the continuous decay.
        const double Linear = 1000.0 * std::exp(-0.5 * C.Linear);
        const double Angular = 1000.0 * std::exp(-0.5 * C.Angular);
        EXPECT_NEAR(Box->GetPhysicsLinearVelocity().X, Linear, 0.03 * Linear + 0.01) << "linear " << C.Linear;
        EXPECT_NEAR(Box->GetPhysicsAngularVelocityInDegrees().Z, Angular, 0.03 * Angular + 0.01) << "angular " << C.Angular;
        EXPECT_GT(A->GetActorLocation().X, 10.0) << "a damped body still moves";
        UWorld::DestroyWorld(World);
    }
}

// Scenery instance actors: the city set's script call and which of the two sets blocks movement.
#include "Engine/Content/StaticMesh.h"
#include "Engine/World/World.h"
#include "Talmorune/World/CityInstances.h"
#include "Talmorune/World/SceneInstances.h"

#include <gtest/gtest.h>

namespace
{
// Each test gets a fresh world that has already begun play, plus the basic cube mesh as visible,
// traceable content. One test fills a city set by direct call and then through reflection, reading
// the results back from its instanced component. The other fills a port set and a city set before
// finishing their spawn, then sends the same line trace through each. Teardown destroys the world,
// so tests share no actors.
class SceneryInstancesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        World->BeginPlay();
        Cube = GetBasicShapeMesh("Cube");
        // A fatal failure here makes the test body be skipped, so no test runs with a null mesh.
        ASSERT_NE(Cube, nullptr);
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    UWorld* World = nullptr;
    UStaticMesh* Cube = nullptr;
};
}  // namespace

TEST_F(SceneryInstancesTest, SetInstancesReplacesMeshAndInstancesRelativeToTheComponent)
{
    ANuvraCityInstances* City = World->SpawnActor<ANuvraCityInstances>(FVector(1000, 0, 0));
    UHierarchicalInstancedStaticMeshComponent* I = City->GetInstances();
    ASSERT_EQ(City->GetRootComponent(), I);
    EXPECT_EQ(I->GetFName(), FName("CityInstances"));

    const TArray<FTransform> Set{FTransform(FVector(0, 200, 0)), FTransform(FVector(0, 400, 0))};
    City->SetInstances(Cube, Set);
    City->SetInstances(Cube, Set);  // a second call replaces, never appends
    EXPECT_EQ(I->GetStaticMesh(), Cube);
    ASSERT_EQ(I->GetInstanceCount(), 2);
    FTransform Second;
    // The last argument asks for world space: local (0, 400, 0) plus the actor's (1000, 0, 0)
    // gives (1000, 400, 0).
    ASSERT_TRUE(I->GetInstanceTransform(1, Second, true));
    EXPECT_EQ(Second.GetLocation(), FVector(1000, 400, 0));

    // The script path: the reflected function with its two arguments.
    const FFunction* F = ANuvraCityInstances::StaticClass()->FindFunctionByName(FName("SetInstances"));
    ASSERT_NE(F, nullptr);
    ASSERT_EQ(F->ParamNames.Num(), 2);
    UStaticMesh* NoMesh = nullptr;
    TArray<FTransform> Empty;
    // Arguments travel as untyped addresses, so even the null mesh needs a variable of the exact
    // parameter type to point at.
    void* Args[] = {&NoMesh, &Empty};
    F->Invoke(City, Args);
    EXPECT_EQ(I->GetStaticMesh(), nullptr);
    EXPECT_EQ(I->GetInstanceCount(), 0);

    // Mesh and instances are set independently: an empty list still assigns the mesh.
    City->SetInstances(Cube, Empty);
    EXPECT_EQ(I->GetStaticMesh(), Cube);
    EXPECT_EQ(I->GetInstanceCount(), 0);
}

TEST_F(SceneryInstancesTest, PortGeometryBlocksAndCityGeometryDoesNot)
{
    // The level gives both sets their instances before they enter the world.
    ATalmoSceneInstances* Port = World->SpawnActorDeferred<ATalmoSceneInstances>(nullptr, FTransform());
    // The 1000 cm offset in Y keeps the two sets apart, so each trace can meet only one of them.
    ANuvraCityInstances* City = World->SpawnActorDeferred<ANuvraCityInstances>(nullptr, FTransform(FVector(0, 1000, 0)));
    EXPECT_EQ(Port->Instances->GetFName(), FName("SharedGeometry"));
    EXPECT_EQ(Port->Instances->Mobility, EComponentMobility::Static);
    EXPECT_EQ(City->GetInstances()->Mobility, EComponentMobility::Static);
    EXPECT_EQ(ATalmoSceneInstances::StaticClass()->GetOwnFunctions().Num(), 0);

    Port->Instances->SetStaticMesh(Cube);
    Port->Instances->AddInstance(FTransform(FVector(500, 0, 50)));
    City->SetInstances(Cube, {FTransform(FVector(500, 0, 50))});
    Port->FinishSpawning(FTransform());
    City->FinishSpawning(FTransform(FVector(0, 1000, 0)));

    for (ECollisionChannel Channel : {ECC_Pawn, ECC_Vehicle})
    {
        FHitResult Hit;
        ASSERT_TRUE(World->LineTraceSingleByChannel(Hit, FVector(0, 0, 50), FVector(1000, 0, 50), Channel));
        EXPECT_EQ(Hit.GetActor(), Port);
        // The cube is 100 cm wide and centred at X 500, so a ray coming from X 0 meets it at 500 -
        // 50 = 450.
        EXPECT_NEAR(Hit.ImpactPoint.X, 450.0, 0.01);  // the instance's west face
        // The city's instance stands at (500, 1000, 50), right on this ray, so a miss means it
        // doesn't block the channel.
        EXPECT_FALSE(World->LineTraceSingleByChannel(Hit, FVector(0, 1000, 50), FVector(1000, 1000, 50), Channel));
    }
}

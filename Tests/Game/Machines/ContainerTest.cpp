// Containers: the four-corner support test over small built supports, and the cover test over stacks.
#include "Engine/Content/MapLoader.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/Container.h"
#include "Talmorune/Vehicles/Forklift.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class ContainerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        World->BeginPlay();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    // An actor made of static boxes, each given by its top centre, half extent and rotation.
    struct FBoxSpec
    {
        FVector TopCentre;
        FVector HalfExtent;
        FRotator Rotation;
    };
    AActor* Support(const TArray<FBoxSpec>& Boxes)
    {
        AActor* A = World->SpawnActor<AActor>(FVector());
        USceneComponent* Root = NewObject<USceneComponent>(A, USceneComponent::StaticClass(), FName("Root"));
        A->SetRootComponent(Root);
        Root->RegisterComponent();
        int32 N = 0;
        for (const FBoxSpec& S : Boxes)
        {
            UBoxComponent* Box = NewObject<UBoxComponent>(A, UBoxComponent::StaticClass(), FName(*FString::Printf("Box%d", N++)));
            Box->SetupAttachment(Root);
            Box->SetBoxExtent(S.HalfExtent, false);
            Box->SetMobility(EComponentMobility::Static);
            Box->SetCollisionProfileName(FName("BlockAll"));
            Box->SetRelativeLocationAndRotation(S.TopCentre - FVector(0, 0, S.HalfExtent.Z), S.Rotation);
            Box->RegisterComponent();
        }
        return A;
    }
    // A slab whose top is at TopZ, wide enough for a container lying along y at the origin.
    AActor* Ground(double TopZ = 0) { return Support({{FVector(0, 0, TopZ), FVector(2000, 2000, 50), FRotator()}}); }
    // A free container whose bottom is at BottomZ.
    ATalmoContainer* Container(const FVector& Centre2D, double BottomZ, double Yaw = 0)
    {
        return World->SpawnActor<ATalmoContainer>(FVector(Centre2D.X, Centre2D.Y, BottomZ + ATalmoContainer::HalfHeight), FRotator(0, Yaw, 0));
    }

    UWorld* World = nullptr;
};
}  // namespace

TEST_F(ContainerTest, BoxAndComponentsAsBuilt)
{
    ATalmoContainer* C = Container(FVector(), 0);
    ASSERT_EQ(C->GetRootComponent(), C->Collision);
    EXPECT_EQ(C->Collision->GetFName(), FName("ContainerCollision"));
    EXPECT_EQ(C->Collision->GetUnscaledBoxExtent(), FVector(121.9, 609.6, 129.55));
    EXPECT_EQ(C->Collision->GetCollisionProfileName(), FName("BlockAllDynamic"));
    EXPECT_EQ(C->Collision->CanCharacterStepUpOn, ECB_No);
    EXPECT_EQ(C->Collision->Mobility, EComponentMobility::Movable);
    EXPECT_EQ(C->Mesh->GetFName(), FName("ContainerVisual"));
    EXPECT_EQ(C->Mesh->GetAttachParent(), C->Collision);
    EXPECT_FALSE(C->Mesh->IsCollisionEnabled());
    EXPECT_FALSE(C->IsActorTickEnabled());
}

TEST_F(ContainerTest, SupportMustBeOneLevelActorUnderEveryCornerAndTheCentre)
{
    struct FCase
    {
        const char* Why;
        double BottomZ;
        TArray<FBoxSpec> Boxes;  // all on one actor
        bool bSupported;
        float Top;
    };
    const FVector Slab(2000, 2000, 50);
    // A 40 cm plate centred under the first corner, rolled by Degrees, whose top there is at z 0.3.
    const auto Rolled = [](double Degrees) {
        const FVector Half(40, 40, 20);
        const double TopAboveCentre = Half.Z / std::cos(FMath::DegreesToRadians(Degrees));
        return FBoxSpec{FVector(-110, -596, 0.3 - TopAboveCentre + Half.Z), Half, FRotator(0, 0, Degrees)};
    };
    const FCase Cases[] = {
        {"flat ground", 0, {{FVector(0, 0, 0), Slab, FRotator()}}, true, 0.f},
        {"ground 10 cm below the bottom", 10, {{FVector(0, 0, 0), Slab, FRotator()}}, true, 0.f},
        {"nothing within 14 cm below", 15, {{FVector(0, 0, 0), Slab, FRotator()}}, false, 0.f},
        {"bottom 1.4 cm into the ground", -1.4, {{FVector(0, 0, 0), Slab, FRotator()}}, true, 0.f},
        {"bottom 2 cm into the ground", -2, {{FVector(0, 0, 0), Slab, FRotator()}}, false, 0.f},
        {"two rails, no centre",
         0,
         {{FVector(0, -596, 0), FVector(200, 30, 50), FRotator()}, {FVector(0, 596, 0), FVector(200, 30, 50), FRotator()}},
         false,
         0.f},
        {"a 1.9 cm step under one corner",
         0.6,
         {{FVector(0, 0, 0), Slab, FRotator()}, {FVector(110, 596, 1.9), FVector(20, 20, 20), FRotator()}},
         true,
         1.9f},
        {"a 2.05 cm step under one corner",
         0.6,
         {{FVector(0, 0, 0), Slab, FRotator()}, {FVector(110, 596, 2.05), FVector(20, 20, 20), FRotator()}},
         false,
         0.f},
        // Plates rolled about x under one corner, their tops meeting the corner's probe 0.3 cm above the floor.
        {"one corner on a 20 degree slope", 0, {{FVector(0, 0, -0.5), Slab, FRotator()}, Rolled(20)}, false, 0.f},
        {"one corner on a 15 degree slope", 0, {{FVector(0, 0, -0.5), Slab, FRotator()}, Rolled(15)}, true, 0.3f},
    };
    for (const FCase& C : Cases)
    {
        AActor* S = Support(C.Boxes);
        ATalmoContainer* Box = Container(FVector(), C.BottomZ);
        float Top = -1.f;
        AActor* Found = nullptr;
        const bool bSupported = Box->FindFourCornerSupport(nullptr, Top, Found);
        EXPECT_EQ(bSupported, C.bSupported) << C.Why;
        if (bSupported)
        {
            EXPECT_EQ(Found, S) << C.Why;
            EXPECT_NEAR(Top, C.Top, 0.01) << C.Why;
        }
        Box->Destroy();
        S->Destroy();
        World->Tick(0.f);
    }
}

TEST_F(ContainerTest, CornersOnTwoActorsAreNoSupport)
{
    AActor* Left = Support({{FVector(-80, 0, 0), FVector(80, 700, 50), FRotator()}});
    Support({{FVector(80, 0, 0), FVector(80, 700, 50), FRotator()}});
    ATalmoContainer* C = Container(FVector(), 0);
    float Top = 0.f;
    AActor* Found = nullptr;
    EXPECT_FALSE(C->FindFourCornerSupport(nullptr, Top, Found));
    EXPECT_EQ(Found, Left);  // the first two corners were found on the left before the third failed
}

TEST_F(ContainerTest, ProbesFollowTheContainersYaw)
{
    // A strip along world x: it holds a container turned to lie along x, not one lying along y.
    AActor* Strip = Support({{FVector(0, 0, 0), FVector(700, 130, 50), FRotator()}});
    float Top = 0.f;
    AActor* Found = nullptr;
    EXPECT_FALSE(Container(FVector(0, 0, 0), 0, 0)->FindFourCornerSupport(nullptr, Top, Found));
    EXPECT_TRUE(Container(FVector(0, 0, 300), 0, 90)->FindFourCornerSupport(nullptr, Top, Found));
    EXPECT_EQ(Found, Strip);
}

TEST_F(ContainerTest, MachineAndWhatHangsOnItOrOnTheContainerNeverSupport)
{
    AActor* Floor = Ground(0);
    // A spreader-like plate 5 cm above the floor under the whole container, belonging to the machine.
    AActor* Machine = Support({{FVector(0, 0, 5), FVector(150, 650, 2), FRotator()}});
    ATalmoContainer* C = Container(FVector(), 5);
    float Top = 0.f;
    AActor* Found = nullptr;
    ASSERT_TRUE(C->FindFourCornerSupport(nullptr, Top, Found));
    EXPECT_EQ(Found, Machine);

    EXPECT_TRUE(C->FindFourCornerSupport(Machine, Top, Found));
    EXPECT_EQ(Found, Floor);
    EXPECT_NEAR(Top, 0.f, 0.01);

    // The plate now belongs to an actor attached to the machine (its driver, another load).
    AActor* Owner = World->SpawnActor<AActor>(FVector());
    USceneComponent* R = NewObject<USceneComponent>(Owner, USceneComponent::StaticClass(), FName("Root"));
    Owner->SetRootComponent(R);
    R->RegisterComponent();
    Machine->AttachToActor(Owner, FAttachmentTransformRules::KeepWorldTransform);
    EXPECT_TRUE(C->FindFourCornerSupport(Owner, Top, Found));
    EXPECT_EQ(Found, Floor);

    // Hung on the container itself, it is ignored too.
    Machine->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
    Machine->AttachToActor(C, FAttachmentTransformRules::KeepWorldTransform);
    EXPECT_TRUE(C->FindFourCornerSupport(nullptr, Top, Found));
    EXPECT_EQ(Found, Floor);
}

TEST_F(ContainerTest, StackOfContainersSupportsTheTopOne)
{
    Ground(0);
    ATalmoContainer* Bottom = Container(FVector(), 0);
    ATalmoContainer* Top = Container(FVector(), 259.1);
    float TopZ = 0.f;
    AActor* Found = nullptr;
    EXPECT_TRUE(Top->FindFourCornerSupport(nullptr, TopZ, Found));
    EXPECT_EQ(Found, Bottom);
    EXPECT_NEAR(TopZ, 259.1f, 0.01);
}

TEST_F(ContainerTest, CoveredByAFreeContainerAboveItsFootprint)
{
    struct FCase
    {
        FVector Offset;  // of the other container's centre from the bottom one's, in the bottom one's frame
        bool bCovered;
        const char* Why;
    };
    const FCase Cases[] = {
        {{0, 0, 259.1}, true, "stacked"},
        {{0, 0, 5000}, true, "hanging far above"},
        {{0, 0, 129.5}, false, "centre below the top plane"},
        {{219, 1097, 300}, true, "inside 90 percent of the footprint"},
        {{220, 0, 300}, false, "beyond 90 percent of the width"},
        {{0, 1098, 300}, false, "beyond 90 percent of the length"},
    };
    for (const double Yaw : {0.0, 90.0})
    {
        ATalmoContainer* Bottom = Container(FVector(100, 200, 0), 0, Yaw);
        for (const FCase& C : Cases)
        {
            const FVector At = Bottom->GetActorTransform().TransformPosition(C.Offset);
            ATalmoContainer* Other = World->SpawnActor<ATalmoContainer>(At, FRotator(0, Yaw, 0));
            EXPECT_EQ(Bottom->IsCovered(), C.bCovered) << C.Why << " at yaw " << Yaw;
            EXPECT_FALSE(Other->IsCovered()) << C.Why << " at yaw " << Yaw;
            Other->Destroy();
        }
        Bottom->Destroy();
        World->Tick(0.f);
    }
}

TEST_F(ContainerTest, ContainerHeldByAReachStackerCoversNothing)
{
    ATalmoContainer* Bottom = Container(FVector(), 0);
    ATalmoContainer* Held = Container(FVector(), 400);
    ASSERT_TRUE(Bottom->IsCovered());
    Held->Carrier = World->SpawnActor<ATalmoForklift>(FVector(0, 3000, 0));
    EXPECT_FALSE(Bottom->IsCovered());
    // The crane tags what it holds instead: that still covers.
    Held->Carrier = nullptr;
    Held->Tags.Add(FName("STS73Held"));
    EXPECT_TRUE(Bottom->IsCovered());
}

// The containers the maps place stand level on their floors or on each other, with a mesh to show.
TEST(PlacedContainers, EveryMapContainerRestsOnOneLevelSupport)
{
    struct FPlaced
    {
        const char* Name;
        const char* SupportedBy;  // an actor's name, or null for the site's static floor
        bool bCovered;
    };
    const FPlaced Placed[] = {
        {"Workshop_Container40_A", nullptr, false},
        {"Workshop_Container40_B", nullptr, false},
        {"Yard_Container40_A", nullptr, true},
        {"Yard_Container40_B", "Yard_Container40_A", false},
        {"Ship_Container40_A", "Ship_HatchCover", true},
        {"Ship_Container40_B", "Ship_Container40_A", false},
        {"Ship_Container40_C", "Ship_HatchCover", false},
        {"Ship_DemoContainer40", nullptr, false},  // the crane's demonstration container in its slot
    };
    // Containers a machine holds from the start hang on it and rest on nothing.
    const char* const Carried[][2] = {{"Workshop_Reach_Container40", "Workshop_Reach"}};
    for (const char* MapName : {"Port", "Workshop"})
    {
        const bool bPort = FString(MapName) == FString("Port");
        UWorld* World = UWorld::CreateWorld();
        FMapLoadResult Result;
        FString Error;
        ASSERT_TRUE(LoadMap(World, MapName, Result, Error)) << *Error;
        World->BeginPlay();  // machines take their initial cargo at begin-play
        int32 Count = 0;
        for (TActorIterator<ATalmoContainer> It(World); It; ++It) ++Count;
        EXPECT_EQ(Count, bPort ? 9 : 5) << MapName;
        for (const auto& Held : Carried)
        {
            const ATalmoContainer* C = Cast<ATalmoContainer>(World->FindActorByName(FName(Held[0])));
            ASSERT_NE(C, nullptr) << MapName << " " << Held[0];
            ASSERT_NE(C->Carrier, nullptr) << Held[0];
            EXPECT_EQ(C->Carrier->GetName(), FString(Held[1])) << Held[0];
        }
        for (const FPlaced& P : Placed)
        {
            ATalmoContainer* C = Cast<ATalmoContainer>(World->FindActorByName(FName(P.Name)));
            if (!bPort && FString(P.Name).StartsWith("Ship_")) continue;  // the ship stands in the Port map only
            ASSERT_NE(C, nullptr) << MapName << " " << P.Name;
            float Top = 0.f;
            AActor* Found = nullptr;
            EXPECT_TRUE(C->FindFourCornerSupport(nullptr, Top, Found)) << MapName << " " << P.Name;
            ASSERT_NE(Found, nullptr) << P.Name;
            if (P.SupportedBy) EXPECT_EQ(Found->GetName(), FString(P.SupportedBy)) << P.Name;
            else EXPECT_TRUE(Found->GetRootComponent()->Mobility == EComponentMobility::Static) << P.Name << " on " << *Found->GetName();
            EXPECT_NEAR(Top, C->GetActorLocation().Z - ATalmoContainer::HalfHeight, 0.05) << P.Name;
            EXPECT_EQ(C->IsCovered(), P.bCovered) << P.Name;
            EXPECT_NE(C->Mesh->GetStaticMesh(), nullptr) << P.Name;
        }
        UWorld::DestroyWorld(World);
    }
}

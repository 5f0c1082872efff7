// Tools: the torch's flame lit and put out while held, out when the torch leaves the hand, and its flicker.
#include "Engine/Audio/AudioComponent.h"
#include "Engine/Audio/AudioDevice.h"
#include "Engine/Content/Asset.h"
#include "Engine/Content/MapLoader.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/PointLightComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Tool.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
constexpr float Step = 1.f / 60.f;

// A torch and a wrench from the workshop's meshes on a floor, and a glove with a right grip point.
class ToolTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    // Order matters here. Each tool gets its mesh and the torch its IsTorch mark before
    // World->BeginPlay, so the tools' own BeginPlay already finds them; the tests then rely on
    // what it derived, such as the grip picked by mesh name. Ten frames run before a test body
    // starts.
    void SetUp() override
    {
        // The audio device is one object shared by all tests of the program, so sounds are stopped
        // here as well as in TearDown, and a burner left playing elsewhere cannot upset IsPlaying
        // checks.
        FAudioDevice& Device = FAudioDevice::Get();
        Device.Initialize(true);
        Device.StopAll();
        CreateWorld(2000);

        // The glove hangs 60 cm up and the torch spawns at height 5. Grip is a child of the
        // glove's root with no offset of its own, so moving GloveActor carries the grip along.
        GloveActor = World->SpawnActor<AActor>(AActor::StaticClass(), FTransform(FVector(0, 0, 60)));
        USceneComponent* Glove = NewObject<USceneComponent>(GloveActor, USceneComponent::StaticClass(), FName("Glove"));
        GloveActor->SetRootComponent(Glove);
        Glove->RegisterComponent();
        Grip = NewObject<USceneComponent>(GloveActor, USceneComponent::StaticClass(), FName("RightGrip"));
        Grip->SetupAttachment(Glove);
        Grip->RegisterComponent();

        Torch = MakeTool("/Game/Talmorune/Evolution/Geometry/SM_Torch", FVector(0, 0, 5));
        // Only the torch is marked. The wrench keeps the default, which the last part of the
        // toggle test counts on.
        Torch->IsTorch = true;
        Wrench = MakeTool("/Game/Talmorune/Evolution/Geometry/SM_Wrench", FVector(100, 0, 3));
        World->BeginPlay();
        Frames(10);
    }
    void TearDown() override
    {
        FAudioDevice::Get().StopAll();
        Destroy();
    }
    ATalmoTool* MakeTool(const char* Mesh, const FVector& At)
    {
        ATalmoTool* T = World->SpawnActor<ATalmoTool>(ATalmoTool::StaticClass(), FTransform(At));
        T->ItemMesh->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, Mesh));
        return T;
    }
    // The flame, its light and the burner sound agree with FlameOn.
    void ExpectBurning(const ATalmoTool* T, bool bOn, const char* When) const
    {
        EXPECT_EQ(T->FlameOn, bOn) << When;
        // The two hidden flags run opposite to FlameOn, hence the negation. All four checks are
        // EXPECTs, so one call reports each part that fell out of step.
        EXPECT_EQ(T->Flame->bHiddenInGame, !bOn) << When;
        EXPECT_EQ(T->FlameLight->bHiddenInGame, !bOn) << When;
        EXPECT_EQ(T->BurnerAudio->IsPlaying(), bOn) << When;
    }

    // Plain pointers to objects in the test world. gtest builds a new fixture for each test, so
    // SetUp fills them afresh.
    AActor* GloveActor = nullptr;
    USceneComponent* Grip = nullptr;
    ATalmoTool* Torch = nullptr;
    ATalmoTool* Wrench = nullptr;
};
}  // namespace

TEST_F(ToolTest, BeginPlayDressesTheFlameAndTheBurner)
{
    // An ASSERT, because the next line reads a material through the flame and the later checks
    // need its mesh. The same goes for Sound below, which is dereferenced right after its check.
    ASSERT_NE(Torch->Flame->GetStaticMesh(), nullptr);
    EXPECT_NE(Torch->Flame->GetMaterial(0), nullptr) << "the flame material";
    ASSERT_NE(Torch->BurnerAudio->Sound, nullptr) << "the burner loop is built with the game's sounds";
    EXPECT_TRUE(Torch->BurnerAudio->Sound->IsLooping());
    EXPECT_EQ(Torch->BurnerAudio->VolumeMultiplier, 0.15f);
    EXPECT_EQ(Torch->GripProfile.Radius, 3.7f) << "the torch's mesh name picks its grip";
    // The cone's +Z points out of the nozzle along the torch's +X.
    const FVector Out = Torch->Flame->GetComponentTransform().TransformVector(FVector(0, 0, 1)).GetSafeNormal();
    // Both vectors have unit length, so the dot product is the cosine of the angle between them;
    // 0.999 allows about 2.6 degrees. GetSafeNormal removes the flame's small scale first.
    EXPECT_GT(Out | Torch->ItemMesh->GetForwardVector(), 0.999);
    ExpectBurning(Torch, false, "before anything is lit");
    EXPECT_FALSE(Torch->BurnerAudio->IsPlaying()) << "the burner does not start by itself";
}

TEST_F(ToolTest, ToggleLightsAndPutsOutOnlyAHeldTorch)
{
    // Not held yet, so the toggle must be refused and leave everything dark.
    Torch->ToggleFlame();
    ExpectBurning(Torch, false, "a torch lying on the floor");

    Torch->AttachToGrip(Grip);
    ASSERT_TRUE(Torch->Held);
    Torch->ToggleFlame();
    ExpectBurning(Torch, true, "first toggle while held");
    // SetFlame sets a state instead of flipping it, so a second true must neither put the flame
    // out nor stop the loop.
    Torch->SetFlame(true);
    EXPECT_TRUE(Torch->BurnerAudio->IsPlaying()) << "lighting a burning torch keeps its sound";
    Torch->ToggleFlame();
    ExpectBurning(Torch, false, "second toggle");

    // The torch lets go first, so that the same grip can take the wrench.
    Torch->Release();
    Wrench->AttachToGrip(Grip);
    ASSERT_TRUE(Wrench->Held);
    // SetFlame is called directly here, which shows that the refusal for other tools holds below
    // ToggleFlame too.
    Wrench->SetFlame(true);
    ExpectBurning(Wrench, false, "a held wrench is no torch");
}

TEST_F(ToolTest, DroppingABurningTorchPutsItOutOnTheNextFrame)
{
    Torch->AttachToGrip(Grip);
    Frames(30);
    Torch->SetFlame(true);
    Frames(5);
    ExpectBurning(Torch, true, "held and lit");
    Torch->Release();
    // Release alone does not touch the flame. FlameOn stays true until the torch's next tick sees
    // that it is no longer held, so code that reads it right after a release still finds it lit.
    EXPECT_TRUE(Torch->FlameOn) << "the flame goes out in the tool's own frame";
    Frames(1);
    ExpectBurning(Torch, false, "after the drop");

    // Pulled out of the hand by the 65 cm rule: the same frame's tick puts it out.
    Torch->AttachToGrip(Grip);
    Frames(30);
    Torch->SetFlame(true);
    // The jump of 120 cm is well past the 65 cm limit and is made between frames, so the next tick
    // meets the whole gap at once. That one tick must both end the hold and put out the flame.
    GloveActor->AddActorWorldOffset(FVector(0, 0, 120));
    Frames(1);
    EXPECT_FALSE(Torch->Held);
    ExpectBurning(Torch, false, "torn from the hand");
}

TEST_F(ToolTest, FlameFlickersWithinItsHeightRange)
{
    // The start values lie outside the expected range on the wrong sides, so the first sample
    // replaces both.
    float Lowest = 1.f, Highest = 0.f;
    // 2001 samples, 0.7 ms apart, cover the times from 0 to 1.4 s.
    for (int32 i = 0; i <= 2000; ++i)
    {
        const float S = ATalmoTool::FlameHeightScale(i * 0.0007);
        Lowest = FMath::Min(Lowest, S);
        Highest = FMath::Max(Highest, S);
    }
    EXPECT_GE(Lowest, 0.1056f - 1e-6f);
    EXPECT_LE(Highest, 0.12f + 1e-6f);
    // The two checks above would also pass for a constant height. These two demand that the sweep
    // comes within 0.0001 of each end, 0.1056 and 0.12.
    EXPECT_LT(Lowest, 0.1057f) << "the flicker reaches its low end";
    EXPECT_GT(Highest, 0.1199f);

    Torch->AttachToGrip(Grip);
    Torch->SetFlame(true);
    Frames(1);
    const FVector A = Torch->Flame->GetRelativeScale3D();
    Frames(1);
    const FVector B = Torch->Flame->GetRelativeScale3D();
    EXPECT_NE(A.Z, B.Z) << "the flame's height follows the world time";
    // The scale set during the frame must match the function at the world's time after it, so the
    // tick has to use the time already advanced for that frame.
    EXPECT_NEAR(B.Z, ATalmoTool::FlameHeightScale(World->GetTimeSeconds()), 1e-6);
    // Only the height flickers; both widths stay at exactly 0.027.
    EXPECT_EQ(B.X, 0.027);
    EXPECT_EQ(B.Y, 0.027);
}

TEST(WorkshopTools, FiveToolsRestOnTheTorchBenchWithTheTorchInReach)
{
    UWorld* World = UWorld::CreateWorld();
    FMapLoadResult Result;
    FString Error;
    // The real map is loaded without the fixture, so tool positions come from the map's own data.
    ASSERT_TRUE(LoadMap(World, "Workshop", Result, Error)) << *Error;
    World->BeginPlay();
    TArray<ATalmoTool*> Tools;
    TArray<FTransform> Placed;
    // Both arrays grow in the same pass, so Placed[i] is the start transform of Tools[i]. It is
    // taken after BeginPlay but before the first tick.
    for (TActorIterator<ATalmoTool> It(World); It; ++It)
    {
        Tools.Add(*It);
        Placed.Add(It->GetActorTransform());
    }
    for (int32 i = 0; i < 120; ++i) World->Tick(1.f / 60.f);
    ASSERT_EQ(Tools.Num(), 5);
    int32 Torches = 0;
    for (int32 i = 0; i < Tools.Num(); ++i)
    {
        ATalmoTool* T = Tools[i];
        const FString Name = T->ItemName;
        Torches += T->IsTorch ? 1 : 0;
        EXPECT_NE(T->ItemMesh->GetStaticMesh(), nullptr) << *Name;
        // Placed resting on the bench: two seconds of physics neither drop, roll nor slide it.
        EXPECT_LT((T->GetActorLocation() - Placed[i].GetLocation()).Size(), 2.0) << *Name;
        // AngularDistance is in radians: 0.1 is about 5.7 degrees.
        EXPECT_LT(T->GetActorQuat().AngularDistance(Placed[i].GetRotation()), 0.1) << *Name;
        EXPECT_LT(T->ItemMesh->GetPhysicsLinearVelocity().Size(), 2.0) << *Name;
        if (!T->IsTorch) continue;
        // From the bench's walk lane the right hand reaches the torch's grip (80 cm on the ground plane).
        const FVector Eye(-1600, -3712, 262);
        // Squared distances save a root: the limit is 6400. The 2D form leaves out height, so the
        // Z of Eye plays no part.
        EXPECT_LT(FVector::DistSquared2D(T->GetHandGripTransform(false).GetLocation(), Eye), 80.0 * 80.0);
    }
    EXPECT_EQ(Torches, 1);
    bool bWrench = false;
    // One match among the five names is enough.
    for (ATalmoTool* T : Tools) bWrench |= T->ItemName.Contains("Chave");
    EXPECT_TRUE(bWrench) << "the wrench is found by its name";
    UWorld::DestroyWorld(World);
}

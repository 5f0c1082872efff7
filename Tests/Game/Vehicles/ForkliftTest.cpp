// The vehicle base: entry reach, exit with its free-spot search, ignition, boost factor, the driver's eye and
// the part lookup, on a forklift standing on a flat floor.
#include "Engine/Audio/AudioComponent.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/EngineAudio40.h"
#include "Talmorune/Vehicles/Forklift.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
// A floor at z 0, a player controller, the player beside a forklift facing +X at the origin.
class ForkliftTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        // The player starts 200 cm to the side, within entry reach. Nobody is seated and the
        // ignition is untouched, so tests that need a driver call Enter first.
        Create(5000, FTransform(FVector(0, 200, 92)));
        Forklift = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(0, 0, 91)));
        World->BeginPlay();
    }
    void TearDown() override { Destroy(); }
    // Moves the player back into reach, so it also works after an exit has put them elsewhere. The
    // seat must be empty. A failed ASSERT here returns from this helper alone; the calling test
    // carries on.
    void Enter()
    {
        Player->SetActorLocation(FVector(0, 200, 92));
        ASSERT_TRUE(Forklift->TryEnter(Player));
        // Entry posts a message of its own; clearing it lets later checks see just what the tested
        // call posts.
        Player->TimedMessage = FString();
    }
    // The player's feet point in the forklift's frame.
    FVector PlayerInForkliftFrame() const { return Forklift->GetActorTransform().InverseTransformPosition(Player->GetActorLocation()); }

    ATalmoForklift* Forklift = nullptr;
};
}  // namespace

TEST(ForkliftRoster, ClassesRegisteredWithTheirParts)
{
    EXPECT_EQ(UClass::FindByPath("/Script/Talmorune.TalmoForklift"), ATalmoForklift::StaticClass());
    // The order counts as well as the names, since the loop compares index by index. A property
    // added, removed or moved in the class needs the same change here and in the count of 14.
    const char* Names[] = {"Collision", "ModelRoot", "TineLeft", "TineRight", "EngineAudio", "Parts", "Driver",
                           "Load", "LoadStabilizer", "Ignition", "Speed", "BoostMultiplier", "SpeedBoost", "SteeringRimRadius"};
    const TArray<FProperty*>& Props = ATalmoForklift::StaticClass()->GetOwnProperties();
    // The count is asserted before the loop, so a shorter list stops the test rather than being
    // indexed past its end.
    ASSERT_EQ(Props.Num(), 14);
    for (int32 i = 0; i < 14; ++i) EXPECT_EQ(Props[i]->Name, FName(Names[i]));
    // Index 11 is BoostMultiplier in the list above.
    EXPECT_TRUE(Props[11]->HasAnyFlags(CPF_EditAnywhere));
}

TEST_F(ForkliftTest, ConstructionBuildsTheNamedPartsOnTheModelRoot)
{
    // The position of a part in this array matters to other tests too: the steering grip test
    // removes index 1 as the steering wheel.
    ASSERT_EQ(Forklift->Parts.Num(), 15);
    EXPECT_EQ(Forklift->Parts[0]->GetFName(), FName("Body"));
    EXPECT_EQ(Forklift->Parts[14]->GetFName(), FName("Fork_Right"));
    for (UStaticMeshComponent* Part : Forklift->Parts)
    {
        EXPECT_EQ(Part->GetAttachParent(), Forklift->ModelRoot) << Part->GetName();
        EXPECT_FALSE(Part->IsCollisionEnabled()) << Part->GetName();
        EXPECT_NE(Part->GetStaticMesh(), nullptr) << Part->GetName();
    }
    // The lookup goes by part name and gives null for an unknown one, so callers have to check the
    // result. The rear left wheel sits at X -93, behind the origin.
    EXPECT_EQ(Forklift->FindPart(FName("Wheel_RL"))->GetRelativeLocation(), FVector(-93, 51, 28));
    EXPECT_EQ(Forklift->FindPart(FName("NoSuchPart")), nullptr);
    EXPECT_EQ(Forklift->TineLeft->GetCollisionObjectType(), ECC_Vehicle);
    EXPECT_EQ(MakePartMeshPath("NoSuchPart"), nullptr);
    // The seated driver's eye is 79 cm above the centre of the body box.
    EXPECT_LT(FVector::Dist(Forklift->GetDriverViewLocation(), FVector(-3, 0, 170)), 1e-3);
}

TEST_F(ForkliftTest, EntryReachIsMeasuredOnTheGroundPlane)
{
    struct FCase
    {
        FVector PlayerLocation;
        bool bEnters;
    };
    // The limit lies between 219.2 and 221 cm from the forklift's origin and holds in every
    // direction tried. With height counted, the third case would be about 378 cm away and refused.
    const FCase Cases[] = {
        {{0, 219, 92}, true},
        {{0, 221, 92}, false},
        {{155, 155, 400}, true},   // 219.2 cm away on the ground plane, 300 cm higher
        {{-221, 0, 92}, false},
    };
    for (const FCase& C : Cases)
    {
        Player->SetActorLocation(C.PlayerLocation);
        Player->TimedMessage = FString();
        EXPECT_EQ(Forklift->TryEnter(Player), C.bEnters) << C.PlayerLocation.ToString();
        if (C.bEnters)
        {
            EXPECT_EQ(Forklift->Driver, Player);
            EXPECT_EQ(Player->Driving, Forklift);
            EXPECT_FALSE(Player->TimedMessage.IsEmpty());
            // Both sides of the link are cleared by hand, so the next case starts with an empty
            // seat without depending on TryExit and its search for a free spot.
            Forklift->Driver = nullptr;
            Player->Driving = nullptr;
        }
        else
        {
            EXPECT_EQ(Forklift->Driver, nullptr);
            EXPECT_TRUE(Player->TimedMessage.IsEmpty()) << "a refused entry posts nothing";
        }
    }
}

TEST_F(ForkliftTest, EntryRefusedWhileDrivingAnotherVehicle)
{
    // The player stands midway between the two forklifts, 200 cm from each, so the other one can
    // be entered without moving.
    ATalmoForklift* Other = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(0, 400, 91)));
    Player->SetActorLocation(FVector(0, 200, 92));
    ASSERT_TRUE(Other->TryEnter(Player));
    Player->TimedMessage = FString();
    // Now 100 cm from the first forklift, the player is well within reach, so distance cannot be
    // the reason for the refusal.
    Player->SetActorLocation(FVector(0, 100, 92));
    EXPECT_FALSE(Forklift->TryEnter(Player));
    EXPECT_TRUE(Player->TimedMessage.IsEmpty());
    EXPECT_FALSE(Forklift->TryEnter(nullptr));
}

TEST_F(ForkliftTest, EntrySeatsThePlayerAtTheDriverEyeAndClearsInputs)
{
    // The turn comes before entry and is not zero, so the yaw check below fails if the player
    // keeps their old heading. The inputs are set to stale values for the same purpose.
    Forklift->SetActorRotation(FRotator(0, 30, 0));
    Forklift->ThrottleInput = 1.f;
    Forklift->BrakeHeld = true;
    Player->HandsOnWheel = true;
    Enter();
    EXPECT_EQ(Forklift->ThrottleInput, 0.f);
    EXPECT_FALSE(Forklift->BrakeHeld);
    EXPECT_FALSE(Player->HandsOnWheel);
    EXPECT_EQ(Player->KeyReachTime, -1.f);
    // The seated player shares the forklift's space, so their capsule must not collide while
    // driving; leaving turns it on again.
    EXPECT_FALSE(Player->GetCapsuleComponent()->IsCollisionEnabled());
    EXPECT_NEAR(Player->GetActorRotation().Yaw, 30.0, 1e-3);
    EXPECT_NEAR(Controller->GetControlRotation().Pitch, -14.0, 1e-3);
    const FVector Feet = Forklift->GetDriverViewLocation() -
                         FVector(0, 0, Player->EyeHeightCm - Player->GetCapsuleComponent()->GetScaledCapsuleHalfHeight());
    EXPECT_LT(FVector::Dist(Player->GetActorLocation(), Feet), 1e-3);
}

TEST_F(ForkliftTest, ExitAllowedUpToFiveCentimetresPerSecond)
{
    struct FCase
    {
        float Speed;
        bool bExits;
    };
    // The limit of 5 cm/s is itself still allowed, and it applies to the size of the speed, so
    // reversing counts the same as driving forward.
    for (const FCase& C : {FCase{5.f, true}, FCase{-5.f, true}, FCase{5.01f, false}, FCase{-5.01f, false}})
    {
        Enter();
        Forklift->Speed = C.Speed;
        EXPECT_EQ(Forklift->TryExit(), C.bExits) << C.Speed;
        if (C.bExits) continue;
        EXPECT_EQ(Player->TimedMessage, FString("Pare a empilhadeira antes de sair."));
        EXPECT_EQ(Player->Driving, Forklift);
        // After a refusal the player is still seated. Stopping and leaving empties the seat, which
        // the next case's Enter needs.
        Forklift->Speed = 0.f;
        ASSERT_TRUE(Forklift->TryExit());
    }
}

TEST_F(ForkliftTest, ExitLandsOnTheLeftFirstAndLeavesTheBrakeHeld)
{
    Enter();
    Forklift->ThrottleInput = 0.5f;
    Forklift->SteeringInput = -1.f;
    ASSERT_TRUE(Forklift->TryExit());
    // Comparing in the forklift's frame gives the landing spot as an offset from the vehicle: 20
    // cm behind its origin and 150 cm to the left, which is -Y.
    const FVector Local = PlayerInForkliftFrame();
    EXPECT_NEAR(Local.X, -20.0, 1e-3);
    EXPECT_NEAR(Local.Y, -150.0, 1e-3);
    // Placed 3 cm above the floor; walking then settles the capsule onto it.
    EXPECT_NEAR(Player->GetActorLocation().Z, Player->GetCapsuleComponent()->GetScaledCapsuleHalfHeight() + 3.0, 1.0);
    EXPECT_EQ(Forklift->Driver, nullptr);
    EXPECT_EQ(Player->Driving, nullptr);
    EXPECT_TRUE(Player->GetCapsuleComponent()->IsCollisionEnabled());
    // Leaving zeroes the throttle and steering but sets the brake, so the empty vehicle is held
    // where it was left.
    EXPECT_TRUE(Forklift->BrakeHeld);
    EXPECT_EQ(Forklift->ThrottleInput, 0.f);
    EXPECT_EQ(Forklift->SteeringInput, 0.f);
    EXPECT_EQ(Player->TimedMessage, FString("Voce saiu da empilhadeira. WASD: andar."));
    // A vehicle without a driver stays put.
    EXPECT_FALSE(Forklift->TryExit());
}

TEST_F(ForkliftTest, ExitSearchSkipsBlockedSpots)
{
    struct FCase
    {
        const char* What;
        TArray<std::pair<FVector, FVector>> Blocks;   // centre, half extent
        FRotator BlockRotation;
        bool bExits;
        FVector Expected;                              // in the forklift's frame
    };
    // Each wall spans 70 to 400 cm from the centre line, 7 cm clear of the body's half width of
    // 63, so it covers the spot at 150 without touching the forklift. In the second case a
    // corridor 140 cm wide stays open ahead and behind, and the exit is still refused.
    const FCase Cases[] = {
        {"wall hugging the left side", {{{0, -235, 150}, {400, 165, 150}}}, FRotator(), true, {-20, 150, 0}},
        {"both sides blocked out to 240 cm", {{{0, -235, 150}, {400, 165, 150}}, {{0, 235, 150}, {400, 165, 150}}}, FRotator(), false, {}},
        // A slab tilted by 50 degrees under the whole left side: its top face's normal has Z 0.64.
        {"steep ground on the left", {{{0, -200, 0}, {400, 200, 20}}}, FRotator(0, 0, 50), true, {-20, 150, 0}},
    };
    for (const FCase& C : Cases)
    {
        TArray<AActor*> Spawned;
        // The obstacles are placed before the player enters, so they are already in the world when
        // the exit looks for a spot.
        for (const auto& [Center, Extent] : C.Blocks) Spawned.Add(Box(Center, Extent, C.BlockRotation));
        Enter();
        EXPECT_EQ(Forklift->TryExit(), C.bExits) << C.What;
        if (C.bExits)
        {
            const FVector Local = PlayerInForkliftFrame();
            EXPECT_NEAR(Local.X, C.Expected.X, 1e-3) << C.What;
            EXPECT_NEAR(Local.Y, C.Expected.Y, 1e-3) << C.What;
        }
        else
        {
            EXPECT_EQ(Player->TimedMessage, FString("Saida bloqueada. Afaste a empilhadeira dos obstaculos.")) << C.What;
            EXPECT_EQ(Player->Driving, Forklift) << C.What;
            EXPECT_EQ(Forklift->Driver, Player) << C.What;
            // A refused exit leaves the player seated with the capsule's collision off. Both links
            // and the collision are restored by hand so the next case can enter normally.
            Forklift->Driver = nullptr;
            Player->Driving = nullptr;
            Player->GetCapsuleComponent()->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
        }
        // The obstacles must be gone before the next case: the steep ground case expects the
        // right-hand spot, which the second case's wall covers.
        for (AActor* A : Spawned) A->Destroy();
        Frames(1);
    }
}

TEST_F(ForkliftTest, ExitRejectsGroundMoreThan350BelowTheOrigin)
{
    // The forklift stands on a narrow pillar; the floor around lies 400 cm below its origin.
    Floor->SetActorLocation(FVector(0, 0, -319));
    // The pillar's top is at z 0, where the floor was, so the forklift keeps its height. It
    // reaches only 70 cm to each side, so below the exit spot at 150 lies the lowered floor, 400
    // cm under the origin and past the limit of 350.
    Box(FVector(0, 0, -160), FVector(130, 70, 160));
    Enter();
    EXPECT_FALSE(Forklift->TryExit());
    EXPECT_EQ(Player->TimedMessage, FString("Saida bloqueada. Afaste a empilhadeira dos obstaculos."));
}

TEST_F(ForkliftTest, IgnitionStartsAfterEightTenthsAndSwitchesOffFromAnyState)
{
    Forklift->ToggleIgnition();
    EXPECT_EQ(Forklift->Ignition, ETalmoIgnition::Off) << "no driver, no effect";

    Enter();
    Forklift->ToggleIgnition();
    EXPECT_EQ(Forklift->Ignition, ETalmoIgnition::Starting);
    EXPECT_EQ(Player->TimedMessage, FString("Ignicao..."));
    // Switching off here must also discard the 0.4 s already counted. If the next start kept them,
    // it would reach 24 + 47 = 71 frames and be running at the check that still expects Starting.
    Frames(24);   // 0.4 s
    Forklift->ToggleIgnition();
    EXPECT_EQ(Forklift->Ignition, ETalmoIgnition::Off) << "toggling while starting switches off";
    EXPECT_EQ(Player->TimedMessage, FString("Motor desligado."));

    Forklift->ToggleIgnition();
    // The start takes 0.8 s, or 48 frames. After 47 it is still going; two more frames make 49,
    // which leaves room for rounding in the summed time at exactly 48.
    Frames(47);
    EXPECT_EQ(Forklift->Ignition, ETalmoIgnition::Starting);
    Frames(2);
    EXPECT_EQ(Forklift->Ignition, ETalmoIgnition::Running);

    Forklift->Speed = 150.f;
    Forklift->ToggleIgnition();
    EXPECT_EQ(Forklift->Ignition, ETalmoIgnition::Off);
    EXPECT_EQ(Forklift->Speed, 0.f) << "switching off stops the vehicle dead";
}

TEST_F(ForkliftTest, BoostFactorNeedsEveryCondition)
{
    Enter();
    // The state is written directly and no frame runs in this test, so the player's frame cannot
    // drop the boost, although W is not held here.
    Forklift->Ignition = ETalmoIgnition::Running;
    Forklift->SpeedBoost = true;
    Forklift->ThrottleInput = 1.f;
    EXPECT_EQ(Forklift->GetBoostFactor(), 2.f);
    Forklift->BoostMultiplier = 1.5f;
    EXPECT_EQ(Forklift->GetBoostFactor(), 1.5f);

    // Each entry breaks one condition while the others hold, so a factor of 1 can be put down to
    // that condition alone. The multiplier is 1.5 by now, which a result of 1 cannot be confused
    // with.
    const std::function<void(ATalmoForklift&)> Breakers[] = {
        [](ATalmoForklift& F) { F.SpeedBoost = false; },
        [](ATalmoForklift& F) { F.Driver = nullptr; },
        [](ATalmoForklift& F) { F.Ignition = ETalmoIgnition::Starting; },
        [](ATalmoForklift& F) { F.BrakeHeld = true; },
        [](ATalmoForklift& F) { F.ThrottleInput = 0.f; },
    };
    for (const auto& Break : Breakers)
    {
        ATalmoPlayer* Saved = Forklift->Driver;
        Break(*Forklift);
        EXPECT_EQ(Forklift->GetBoostFactor(), 1.f);
        // All conditions are restored, whichever one was broken, so a new entry in the list must
        // have its field reset here as well.
        Forklift->SpeedBoost = true;
        Forklift->Driver = Saved;
        Forklift->Ignition = ETalmoIgnition::Running;
        Forklift->BrakeHeld = false;
        Forklift->ThrottleInput = 1.f;
    }
}

TEST_F(ForkliftTest, SteeringGripFollowsTheWheelAndIsIdentityWithoutIt)
{
    const FTransform Left = Forklift->GetSteeringGripTransform(true);
    const FTransform Right = Forklift->GetSteeringGripTransform(false);
    const FVector Wheel = Forklift->FindPart(FName("SteeringWheel"))->GetComponentLocation();
    EXPECT_LT(FVector::Dist(Left.GetLocation(), Wheel), 40.0);
    EXPECT_LT(Left.GetLocation().Y, Right.GetLocation().Y) << "the left hand holds the rim on the left (-Y)";
    EXPECT_EQ(Left.GetScale3D(), FVector(1, 1, 1));

    // The removal takes the wheel out of the list that the lookup searches; without it the grip
    // falls back to the identity transform, which callers must not mistake for a real hand
    // position.
    Forklift->Parts.RemoveAt(1);   // "SteeringWheel"
    EXPECT_TRUE(Forklift->GetSteeringGripTransform(true).Equals(FTransform::Identity));
}

TEST_F(ForkliftTest, PartsBoundsAreTheComponentsBoxThroughEveryChangeOfAnInstancedPart)
{
    // The new part belongs to the forklift and hangs on its model root, but it is not in the Parts
    // array, so the bounds have to take in components from outside that list.
    UInstancedStaticMeshComponent* Grain =
        NewObject<UInstancedStaticMeshComponent>(Forklift, UInstancedStaticMeshComponent::StaticClass(), FName("Grain"));
    Grain->SetupAttachment(Forklift->ModelRoot);
    ASSERT_GE(Forklift->Parts.Num(), 2);
    UStaticMesh* Mesh = Forklift->Parts[0]->GetStaticMesh();
    UStaticMesh* Other = Forklift->Parts[1]->GetStaticMesh();
    ASSERT_TRUE(Mesh && Other && Mesh != Other);
    Grain->SetStaticMesh(Mesh);
    Grain->RegisterComponent();
    // The second instance lies 900 cm ahead, beyond the rest of the forklift, so moving it to 1500
    // later is sure to change the box.
    Grain->AddInstance(FTransform(FVector(0, 0, 50)));
    Grain->AddInstance(FTransform(FVector(900, 0, 0)));

    // Each change reaches the box at once; the grain sticks out far enough that every one of them shows.
    const auto Expect = [&](const char* What) {
        const FBox Cached = Forklift->GetPartsBounds();
        const FBox Gathered = Forklift->GetComponentsBoundingBox(true);
        EXPECT_TRUE(Cached.IsValid == Gathered.IsValid && Cached.Min == Gathered.Min && Cached.Max == Gathered.Max) << What;
    };
    Expect("first asked");
    Expect("asked again");
    Grain->UpdateInstanceTransform(1, FTransform(FVector(1500, 0, 0)));
    Expect("an instance moved");
    Grain->AddInstance(FTransform(FRotator(0, 40, 0), FVector(0, -700, 0), FVector(3, 1, 1)));
    Expect("an instance added");
    Grain->SetStaticMesh(Other);
    Expect("another mesh");
    Grain->SetRelativeLocation(FVector(0, 300, 0));
    Expect("the part moved");
    Forklift->SetActorLocationAndRotation(FVector(200, 0, 91), FRotator(0, 30, 0));
    Expect("the vehicle moved");
    Grain->ClearInstances();
    Expect("no instances left");
    // The far instance is added just before the part is unregistered, so a box that still counted
    // the part would reach out to Y 2500 and fail.
    Grain->AddInstance(FTransform(FVector(0, 2500, 0)));
    Grain->UnregisterComponent();
    Expect("the part unregistered");
}

TEST_F(ForkliftTest, PartsBoundsFollowEveryChangeOfAPlainPart)
{
    // The box is kept between asks: each change below must reach it at once, and each one moves the gathered box
    // (checked first), so a kept box that missed it would show.
    UStaticMeshComponent* Fork = Forklift->FindPart(FName("Fork_Left"));
    UStaticMeshComponent* Body = Forklift->FindPart(FName("Body"));
    ASSERT_TRUE(Fork && Body);
    UStaticMesh* Mast = Forklift->FindPart(FName("Mast"))->GetStaticMesh();
    // A mesh made here can be reshaped and collected without touching the meshes the other parts
    // use. MarkGeometryChanged has to follow each edit of its primitives, because writing to them
    // directly tells nobody.
    UStaticMesh* Shaped = NewObject<UStaticMesh>();
    Shaped->Primitives.Add(FMeshPrimitive{});
    Shaped->MarkGeometryChanged();
    UBoxComponent* Extra = nullptr;
    // The cases run in order and build on each other, so they can't be shuffled. The collision
    // box, for instance, must be shrunk back from 900 before the fork at X 600 is unregistered;
    // inside the larger box its removal would change nothing.
    const struct
    {
        const char* What;
        std::function<void()> Change;
    } Cases[] = {
        {"a part moved", [&] { Fork->SetRelativeLocation(FVector(600, 0, 0)); }},
        {"the vehicle moved", [&] { Forklift->SetActorLocationAndRotation(FVector(300, 50, 91), FRotator(0, 25, 0)); }},
        {"a part given another mesh", [&] { Fork->SetStaticMesh(Mast); }},
        {"a part given a mesh of its own", [&] { Fork->SetStaticMesh(Shaped); }},
        {"the part's mesh reshaped",
         [&] {
             Shaped->Primitives[0].Size = FVector(400, 300, 900);
             Shaped->MarkGeometryChanged();
         }},
        // Asked between the mark and the collection, which clears the part's reference to the mesh.
        {"the part's mesh collected",
         [&] {
             Shaped->MarkAsGarbage();
             // This ask stores a box while the mesh is marked but still referenced. The collection
             // then clears that reference, and the stored box must not survive it.
             Forklift->GetPartsBounds();
             CollectGarbage();
             ASSERT_EQ(Fork->GetStaticMesh(), nullptr);
         }},
        {"the collision box grown", [&] { Forklift->Collision->SetBoxExtent(FVector(900, 63, 75)); }},
        {"the collision box shrunk back", [&] { Forklift->Collision->SetBoxExtent(FVector(124, 63, 75)); }},
        {"a part unregistered", [&] { Fork->UnregisterComponent(); }},
        {"registered again", [&] { Fork->RegisterComponent(); }},
        {"a part added",
         [&] {
             Extra = NewObject<UBoxComponent>(Forklift, UBoxComponent::StaticClass(), FName("Extra"));
             Extra->SetupAttachment(Forklift->ModelRoot);
             Extra->SetBoxExtent(FVector(50, 50, 50));
             // At 800 cm up, the extra box rises above everything else, so adding it and then
             // destroying it both move the top of the bounds.
             Extra->SetRelativeLocation(FVector(0, 0, 800));
             Extra->RegisterComponent();
         }},
        {"a part destroyed", [&] { Extra->DestroyComponent(); }},
        {"the body raised", [&] { Body->SetRelativeLocation(FVector(0, 0, 500)); }},
        // Last: the body stays listed while marked, as a caller that skips DestroyComponent leaves it.
        {"the body marked as garbage", [&] { Body->MarkAsGarbage(); }},
    };
    FBox Before = Forklift->GetPartsBounds();
    for (const auto& Case : Cases)
    {
        Case.Change();
        const FBox Gathered = Forklift->GetComponentsBoundingBox(true);
        // An ASSERT is used because a change that leaves the box as it was could not reveal a
        // stale one, and later cases rely on the state left by this one.
        ASSERT_FALSE(Gathered.Min == Before.Min && Gathered.Max == Before.Max) << Case.What << ": the case must change the box";
        const FBox Cached = Forklift->GetPartsBounds();
        EXPECT_TRUE(Cached.IsValid == Gathered.IsValid && Cached.Min == Gathered.Min && Cached.Max == Gathered.Max) << Case.What;
        // The second ask, with nothing changed in between, must give back the same corners.
        const FBox Again = Forklift->GetPartsBounds();
        EXPECT_TRUE(Again.Min == Cached.Min && Again.Max == Cached.Max) << Case.What << ", asked again";
        Before = Gathered;
    }
}

TEST_F(ForkliftTest, EngineLoopIsLeftToAnEngineSoundOfTheForkliftProfileForAsLongAsItLives)
{
    // The tick writes the loop's pitch (0.85 standing) unless a live engine-sound component with the forklift's
    // profile owns it; each step changes what the tick must find among the components.
    UTalmoEngineAudio40* Sound = nullptr;
    const auto AddSound = [&] {
        Sound = NewObject<UTalmoEngineAudio40>(Forklift, UTalmoEngineAudio40::StaticClass(), FName("EngineAudio40"));
        // The profile is set before registration, so the component already carries it when it
        // joins the forklift's components.
        Sound->Profile = FName("Forklift");
        Sound->RegisterComponent();
    };
    const struct
    {
        const char* What;
        std::function<void()> Change;
        bool bTickWrites;
    } Steps[] = {
        {"no engine sound", [] {}, true},
        {"one added", AddSound, false},
        {"asked again", [] {}, false},
        {"its profile changed", [&] { Sound->Profile = FName("Sedan"); }, true},
        {"the profile back", [&] { Sound->Profile = FName("Forklift"); }, false},
        {"destroyed", [&] { Sound->DestroyComponent(); }, true},
        {"collected", [] { CollectGarbage(); }, true},
        {"another added", AddSound, false},
        {"that one marked as garbage while still listed", [&] { Sound->MarkAsGarbage(); }, true},
    };
    // The steps share one Sound pointer and run in order. Once it has been collected, it must not
    // be used until the next AddSound assigns it again.
    for (const auto& S : Steps)
    {
        S.Change();
        // A pitch of 3 serves as a marker, far from the 0.85 the tick writes while standing. If it
        // is still there after the tick, the forklift left the loop alone. It is set anew in each
        // step, so an earlier write cannot count.
        Forklift->EngineAudio->SetPitchMultiplier(3.f);
        // Tick is called directly, so the forklift must notice the change on its very next update,
        // without a world frame in between.
        Forklift->Tick(1.f / 60.f);
        EXPECT_EQ(Forklift->EngineAudio->PitchMultiplier != 3.f, S.bTickWrites) << S.What;
    }
}

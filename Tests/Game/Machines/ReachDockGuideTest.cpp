// The reach stacker's docking guide: target choice and range, the state machine with its texts and colours,
// the corner markers, captures on request, the monitor projection and the cab-monitor hit test.
#include "Engine/Content/Material.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/World/StaticMeshComponent.h"

#include "Tests/Game/Machines/ReachTestWorld.h"

#include <cmath>

namespace
{
// Tests place containers relative to the spreader, seat the driver and then run the guide, either
// alone through Guide or with the whole world through Frames. Guide suits checks on values set by
// hand, since no tick can alter them in between.
class ReachDockGuideTest : public ReachTestWorld
{
protected:
    // Gives every marker a material instance when the content did not, so the colours can be read.
    void Begin()
    {
        // This hides the base's Begin, which is not virtual, and runs it first: play has begun and
        // one frame has passed before the gaps are filled. Entries 0 to 3 belong to the lock
        // markers, 4 to 7 to the corner markers.
        ReachTestWorld::Begin();
        Reach->MarkerMaterials.SetNum(8);
        for (UMaterialInstanceDynamic*& M : Reach->MarkerMaterials)
            if (!M) M = UMaterialInstanceDynamic::Create(nullptr, Reach);
    }
    FLinearColor MarkerColor(int32 i) const
    {
        FLinearColor C;
        Reach->MarkerMaterials[i]->GetVectorParameterValue(FName("PointColor"), C);
        return C;
    }
    void Guide() { Reach->UpdateDockGuide(Step); }
};
}  // namespace

TEST_F(ReachDockGuideTest, NoTargetBeyond350Centimetres)
{
    ATalmoContainer* Box = ContainerUnderSpreader(100, 0, FVector(351, 0, 0));
    Begin();
    Drive();
    Guide();
    EXPECT_EQ(Reach->GuideState, ETalmoDockGuide::NoTarget);
    EXPECT_EQ(Reach->GuideTarget, nullptr);
    EXPECT_EQ(Reach->GetDockGuideText(), "APROXIME O SPREADER DO CONTEINER");
    EXPECT_FALSE(Reach->DockMarkers[4]->IsVisible()) << "corner markers hidden without a target";
    EXPECT_TRUE(Reach->DockMarkers[0]->IsVisible());
    EXPECT_EQ(Reach->HeightAbove, 0.f);

    // From 351 cm to 349 cm: the same container crosses the 350 cm limit with nothing else
    // changed.
    Box->SetActorLocation(Box->GetActorLocation() - FVector(2, 0, 0));
    Guide();
    EXPECT_EQ(Reach->GuideTarget, Box);
    EXPECT_EQ(Reach->GuideState, ETalmoDockGuide::Approach);
    EXPECT_NEAR(Reach->HorizontalDistance, 349.f, 0.01f);
    EXPECT_NEAR(Reach->HeightAbove, 100.f, 0.01f);
    EXPECT_TRUE(Reach->DockMarkers[4]->IsVisible());
}

TEST_F(ReachDockGuideTest, ContainersPlacedOrRemovedWhileGuidingAreSeenAtOnce)
{
    ATalmoContainer* Far = ContainerUnderSpreader(100, 0, FVector(351, 0, 0));
    Begin();
    Drive();
    Guide();
    EXPECT_EQ(Reach->GuideTarget, nullptr);

    // One set down under the spreader between two frames is the target on the next.
    ATalmoContainer* Near = ContainerUnderSpreader(100);
    // No world tick lies between the spawn and this call, so the guide has to notice the new
    // container by itself.
    Guide();
    EXPECT_EQ(Reach->GuideTarget, Near);
    // Destroyed, it is no target from that frame on, and the other is seen again once in reach.
    Near->Destroy();
    // Again no tick: the destroyed container must be dropped at once, not when the world next
    // runs.
    Guide();
    EXPECT_EQ(Reach->GuideTarget, nullptr);
    World->Tick(Step);
    Far->SetActorLocation(Far->GetActorLocation() - FVector(2, 0, 0));
    Guide();
    EXPECT_EQ(Reach->GuideTarget, Far);
    // Another spawned and the far one destroyed in one frame.
    ATalmoContainer* Replacement = ContainerUnderSpreader(100);
    // One container comes and one goes, so their number is 1 before and after. A guide that only
    // watched the count would miss the swap.
    Far->Destroy();
    World->Tick(Step);
    Guide();
    EXPECT_EQ(Reach->GuideTarget, Replacement);
}

TEST_F(ReachDockGuideTest, CoveredBottomOfAStackIsBlocked)
{
    // The lower container sits 100 cm under the pins; the upper one, off to one side, scores worse.
    ATalmoContainer* Lower = ContainerUnderSpreader(100);
    // 340 cm to the side is still inside the 350 cm range, so distance alone does not rule the
    // upper one out. It rests 0.4 cm above the lower one's top and still overlaps it enough to
    // cover it.
    World->SpawnActor<ATalmoContainer>(ATalmoContainer::StaticClass(),
                                       FTransform(Lower->GetActorLocation() + FVector(0, 340, 2 * ATalmoContainer::HalfHeight + 0.4)));
    Begin();
    Drive();
    Guide();
    EXPECT_EQ(Reach->GuideTarget, Lower);
    EXPECT_TRUE(Reach->TargetCovered);
    EXPECT_EQ(Reach->GuideState, ETalmoDockGuide::Blocked);
    EXPECT_EQ(Reach->GetDockGuideText(), "CONTEINER COBERTO | PEGUE O DE CIMA");
    EXPECT_EQ(Reach->GetDockGuideColor(), FLinearColor(1, 0.12f, 0.08f, 1));
}

TEST_F(ReachDockGuideTest, AlignedNeedsTheEngineAndRestToBeReady)
{
    // With no shift and no turn the corners match, which leaves engine and speed to decide the
    // state.
    ContainerUnderSpreader(5);
    Begin();
    Drive(false);
    Guide();
    EXPECT_EQ(Reach->GuideState, ETalmoDockGuide::Blocked);
    EXPECT_EQ(Reach->GetDockGuideText(), "LIGUE O MOTOR COM E");
    EXPECT_FALSE(Reach->GuideGreen);

    Reach->Ignition = ETalmoIgnition::Running;
    // The speed is written directly and Guide does not tick the world, so it stays as set. 3.5 is
    // too fast and 3 is still slow enough, so the limit itself counts as standing.
    Reach->Speed = 3.5f;
    Guide();
    EXPECT_EQ(Reach->GuideState, ETalmoDockGuide::Approach);
    EXPECT_EQ(Reach->GetDockGuideText(), "PARE PARA FECHAR AS TRAVAS");

    Reach->Speed = 3.f;
    Guide();
    EXPECT_EQ(Reach->GuideState, ETalmoDockGuide::Ready);
    EXPECT_TRUE(Reach->GuideGreen);
    EXPECT_EQ(Reach->GetDockGuideText(), "PRONTO PARA ENGATAR | Q");
    const FLinearColor Green(0.05f, 1, 0.25f, 1);
    for (int32 k = 0; k < 4; ++k)
    {
        EXPECT_EQ(MarkerColor(k), FLinearColor(0.03f, 0.45f, 1, 1)) << "lock markers stay blue";
        EXPECT_EQ(MarkerColor(k + 4), Green);
    }
}

TEST_F(ReachDockGuideTest, OneFarCornerShowsRed)
{
    // Turned by 0.02013 rad and shifted so that one corner lies 26 cm off and the other three within 25 cm.
    ContainerUnderSpreader(40, FMath::RadiansToDegrees(0.02013), FVector(12, -7.785, 0));
    Begin();
    Drive();
    Guide();
    // The text and the colours below belong to Approach, so the test stops here in any other
    // state.
    ASSERT_EQ(Reach->GuideState, ETalmoDockGuide::Approach);
    EXPECT_EQ(Reach->GetDockGuideText(), "ALINHE OS QUATRO PONTOS");
    int32 Far = 0;
    for (int32 k = 0; k < 4; ++k)
    {
        // The container's top is 40 cm below the pins, yet three offsets stay within 25 cm: the
        // offsets leave the height out. The small turn moves opposite corners in opposite
        // directions, so together with the shift it adds up at one corner and partly cancels at
        // the other.
        const bool bFar = Reach->CornerOffsets[k] > 25.f;
        Far += bFar;
        EXPECT_EQ(MarkerColor(k + 4), bFar ? FLinearColor(1, 0.1f, 0.04f, 1) : FLinearColor(1, 0.65f, 0.08f, 1)) << "corner " << k;
    }
    EXPECT_EQ(Far, 1);
}

TEST_F(ReachDockGuideTest, HeightHintsOnceTheCornersAreOver)
{
    const struct
    {
        // Positive means the top lies under the pins, so the spreader must come down; negative
        // means it lies above them and the spreader must go up. The 8 cm shift is small enough
        // that the height hint comes instead of the one about aligning.
        double Below;
        const char* Text;
    } Cases[] = {{20, "BAIXE O SPREADER COM G"}, {-20, "ELEVE O SPREADER COM T"}};
    Begin();
    Drive();
    for (const auto& C : Cases)
    {
        ATalmoContainer* Box = ContainerUnderSpreader(C.Below, 0, FVector(8, 0, 0));
        Guide();
        EXPECT_EQ(Reach->GuideState, ETalmoDockGuide::Approach) << C.Text;
        EXPECT_EQ(Reach->GetDockGuideText(), C.Text);
        // Removed before the next case, so that the two containers never compete as targets.
        Box->Destroy();
    }
}

TEST_F(ReachDockGuideTest, CarriedLoadIsLockedWhileMovingAndSupportedAtRest)
{
    ATalmoContainer* Load = ContainerUnderSpreader();
    Begin();
    Drive();
    ASSERT_TRUE(AttachContainer(Reach, Load));
    Frames(1);
    EXPECT_EQ(Reach->GuideState, ETalmoDockGuide::Locked);
    EXPECT_EQ(Reach->GetDockGuideText(), "TRAVADO | APOIE ANTES DE SOLTAR");
    // The floor's top is at Z 0, so the height of the load's underside is the clearance itself.
    EXPECT_NEAR(Reach->HeightAbove, Load->GetActorLocation().Z - ATalmoContainer::HalfHeight, 0.5) << "clearance over the floor";

    // A flatbed 4 cm under the load.
    const double Bottom = Load->GetActorLocation().Z - ATalmoContainer::HalfHeight;
    // The centre lies 24 cm under the load and the half height is 20, which puts the flatbed's top
    // 4 cm below it.
    Box(FVector(800, 0, Bottom - 4 - 20), FVector(150, 700, 20));
    Reach->Speed = 10.f;
    Frames(1);
    EXPECT_TRUE(Reach->Supported);
    EXPECT_EQ(Reach->GuideState, ETalmoDockGuide::Locked);
    EXPECT_EQ(Reach->GetDockGuideText(), "PARE PARA SOLTAR A CARGA");
    // The clearance now counts to the flatbed and no longer to the floor.
    EXPECT_NEAR(Reach->HeightAbove, 4.f, 0.5f);
    Reach->Speed = 0.f;
    Frames(1);
    EXPECT_EQ(Reach->GuideState, ETalmoDockGuide::Supported);
    EXPECT_EQ(Reach->GetDockGuideText(), "CARGA APOIADA | Q PARA SOLTAR");
    // The load still rests on the flatbed at no speed, so the engine alone turns Supported into
    // Blocked.
    Reach->Ignition = ETalmoIgnition::Off;
    Frames(1);
    EXPECT_EQ(Reach->GuideState, ETalmoDockGuide::Blocked);
}

TEST_F(ReachDockGuideTest, CapturesAt20HertzAndOnEveryStateChangeOnlyWhileDriven)
{
    // 400 cm is out of range, so the guide starts without a target and the later move to 300 cm
    // gives the state change.
    ATalmoContainer* Box = ContainerUnderSpreader(100, 0, FVector(400, 0, 0));
    Begin();
    // A render target is made if there is none, so the counts do not depend on the content.
    if (!Reach->DockFeed) Reach->DockFeed = NewObject<UTextureRenderTarget2D>(Reach);
    // Ten frames last about 0.17 s, more than three intervals of 0.05 s, so a timer running with
    // the cab empty would show.
    Frames(10);
    EXPECT_EQ(Reach->DockCaptureCount, 0) << "no captures with the cab empty";
    Drive();
    Reach->MonitorExpanded = true;
    Reach->UpdateDockGuide(0.01f);
    EXPECT_EQ(Reach->DockCaptureCount, 1) << "the first driven frame captures at once";
    Reach->UpdateDockGuide(0.01f);
    EXPECT_EQ(Reach->DockCaptureCount, 1);
    Box->SetActorLocation(Box->GetActorLocation() - FVector(100, 0, 0));  // now a target: Approach
    Reach->UpdateDockGuide(0.01f);
    EXPECT_EQ(Reach->DockCaptureCount, 2) << "a state change captures at once, 0.01 s after the last";
    // Time since the last capture runs 0.035, 0.045, 0.055 s. Only the third step passes 0.05 s,
    // so exactly one more capture is due.
    Reach->UpdateDockGuide(0.035f);
    EXPECT_EQ(Reach->DockCaptureCount, 2);
    Reach->UpdateDockGuide(0.01f);
    Reach->UpdateDockGuide(0.01f);
    EXPECT_EQ(Reach->DockCaptureCount, 3) << "0.055 s after the last one";
    EXPECT_TRUE(Reach->MonitorExpanded);

    // Drive sets both ends of the link, so both are cleared here.
    Reach->Driver = nullptr;
    Player->Driving = nullptr;
    Guide();
    EXPECT_FALSE(Reach->MonitorExpanded) << "leaving the cab closes the enlarged view";
    EXPECT_EQ(Reach->DockCaptureCount, 3);
}

TEST_F(ReachDockGuideTest, MonitorProjectionAndCabClick)
{
    Begin();
    // The camera looks straight down from 310 cm above the spreader; its picture is 1400 by 875 cm.
    const auto Near = [](const FVector2D& A, double U, double V) { return std::abs(A.X - U) < 1e-6 && std::abs(A.Y - V) < 1e-6; };
    EXPECT_TRUE(Near(Reach->ProjectToDockMonitor(SpreaderAt), 0.5, 0.5));
    const FVector Right = Reach->DockCamera->GetRightVector();
    const FVector Up = Reach->DockCamera->GetUpVector();
    // Half the picture is 700 by 437.5 cm, so this point is the top right corner: U = 0.5 + 700 /
    // 1400 = 1 and V = 0.5 - 437.5 / 875 = 0. V grows downwards.
    EXPECT_TRUE(Near(Reach->ProjectToDockMonitor(SpreaderAt + Right * 700 + Up * 437.5), 1, 0));

    // The screen's centre at (58.5, 51, 124) in the vehicle frame, looked at from 100 cm behind it.
    const FTransform T = Reach->GetActorTransform();
    // X is 58.5 - 100 = -41.5. Going through the vehicle's transform keeps the check independent
    // of where the machine stands.
    const FVector Eye = T.TransformPosition(FVector(-41.5, 51, 124));
    const FVector Forward = T.GetRotation().GetForwardVector();
    EXPECT_TRUE(Reach->HitsDockMonitor(Eye, Forward));
    EXPECT_TRUE(Reach->HitsDockMonitor(T.TransformPosition(FVector(-41.5, 51 + 18, 124 - 11)), Forward)) << "inside a corner";
    // 18 cm aside still hits and 18.6 cm misses, so the screen's half width lies between them.
    EXPECT_FALSE(Reach->HitsDockMonitor(T.TransformPosition(FVector(-41.5, 51 + 18.6, 124)), Forward)) << "off the side";
    // 58.5 + 122 = 180.5 cm, just past the reach.
    EXPECT_FALSE(Reach->HitsDockMonitor(T.TransformPosition(FVector(-122, 51, 124)), Forward)) << "farther than 180 cm";
    EXPECT_FALSE(Reach->HitsDockMonitor(Eye, -Forward)) << "looking away";
    // Such a ray never meets the screen's plane, so there is no distance to compare and the answer
    // has to be a miss.
    EXPECT_FALSE(Reach->HitsDockMonitor(Eye, T.GetRotation().GetRightVector())) << "parallel to the screen";
}

TEST_F(ReachDockGuideTest, ClickOnTheCabMonitorTogglesTheEnlargedView)
{
    Begin();
    Drive();
    Frames(1);
    // The camera looks at the screen; the driver's click toggles the view and touches no other control.
    const FVector Dir = (Reach->DockMonitor->GetComponentLocation() - Player->Camera->GetComponentLocation()).GetSafeNormal();
    Player->Camera->SetWorldRotation(Dir.Rotation());
    // The clicks below depend on this hit; if the view missed the screen, their result would say
    // nothing about the monitor. No frame runs after the camera is turned, so it keeps this
    // direction for both clicks.
    ASSERT_TRUE(Reach->HitsDockMonitor(Player->Camera->GetComponentLocation(), Player->Camera->GetForwardVector()));
    Player->ClickCabControl();
    EXPECT_TRUE(Reach->MonitorExpanded);
    EXPECT_FALSE(Player->HandsOnWheel);
    Player->ClickCabControl();
    EXPECT_FALSE(Reach->MonitorExpanded);
}

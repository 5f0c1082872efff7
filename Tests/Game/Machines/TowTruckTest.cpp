// The tow truck: set-up, the panel's ray and click rules, the status text, the actions and their interlocks,
// the bed hydraulics, hooking and winching a parked car, and the visuals that follow the cable.
#include "Engine/Content/Asset.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/TextRender.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/TowTruck.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float Step = 1.f / 60.f;
using A = ETalmoTowAction;

// A flat floor, the player on it and a tow truck 20 m away facing +X, begun play.
class TowTruckTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        Create(20000);
        Truck = World->SpawnActor<ATalmoTowTruck>(ATalmoTowTruck::StaticClass(), FTransform(FVector(2000, 0, 175)));
    }
    void TearDown() override { Destroy(); }
    void Begin()
    {
        World->BeginPlay();
        Frames(2);
    }
    // Enters at the driver's door and starts the engine.
    void DriveReady()
    {
        ASSERT_EQ(Truck->Doors.Num(), 2);
        const FVector Exit = Truck->Doors[0]->ExitLocation;
        Player->SetActorLocation(FVector(Exit.X, Exit.Y, 92));
        ASSERT_TRUE(Truck->TryEnter(Player));
        Truck->ToggleIgnition();
        Frames(60);
        ASSERT_EQ(Truck->Ignition, ETalmoIgnition::Running);
    }
    // Runs frames until the hydraulics stop moving, at most Seconds.
    void Settle(float Seconds = 30.f)
    {
        for (int32 i = 0; i < Seconds / Step && Truck->IsHydraulicMotionPending(); ++i) World->Tick(Step);
    }
    // Slides and tilts the bed until its ramp edge touches the ground.
    void BedToGround()
    {
        ASSERT_TRUE(Truck->DoTowAction(A::SlideOut));
        ASSERT_TRUE(Truck->DoTowAction(A::TiltUp));
        Settle();
        ASSERT_TRUE(Truck->IsBedAtGround());
    }
    // A one-metre cube standing on the floor at a body-frame offset behind the truck, tagged towable.
    AStaticMeshActor* PlaceCar(double BodyX, double BodyY, double Yaw = 0)
    {
        AStaticMeshActor* Car = World->SpawnActor<AStaticMeshActor>(AStaticMeshActor::StaticClass(),
                                                                    FTransform(FRotator(0, Yaw, 0), FVector(2000 + BodyX, BodyY, 50)));
        Car->StaticMeshComponent->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube.Cube"));
        Car->Tags.Add(FName("Towable39"));
        return Car;
    }

    ATalmoTowTruck* Truck = nullptr;
};

TEST_F(TowTruckTest, BeginPlaySpawnsDoorsTagsCarsAndShowsReadyStatus)
{
    UStaticMesh* Beetle = NewObject<UStaticMesh>(nullptr, UStaticMesh::StaticClass(), FName("SM_Fusca_38_Parked"));
    Beetle->AssetPath = "/Game/Cars/sm_fusca_38_parked";
    AStaticMeshActor* Car = World->SpawnActor<AStaticMeshActor>(AStaticMeshActor::StaticClass(), FTransform(FVector(0, 3000, 50)));
    Car->StaticMeshComponent->SetStaticMesh(Beetle);
    AStaticMeshActor* Other = PlaceCar(0, 5000);
    Other->Tags.Reset();
    Begin();

    ASSERT_EQ(Truck->Doors.Num(), 2);
    EXPECT_TRUE(Truck->Doors[0]->DriverSide);
    EXPECT_FALSE(Truck->Doors[1]->DriverSide);
    EXPECT_EQ(Truck->Doors[0]->TruckId, 39);
    EXPECT_EQ(Truck->Doors[0]->GetAttachParentActor(), Truck);
    EXPECT_NEAR(Truck->Doors[0]->SeatLocation.Y, -54, 1e-3);
    EXPECT_NEAR(Truck->Doors[1]->ExitLocation.Y, 170, 1e-3);
    EXPECT_TRUE(Car->ActorHasTag(FName("Towable39")));   // the model name matches ignoring case
    EXPECT_FALSE(Other->ActorHasTag(FName("Towable39")));
    EXPECT_EQ(Truck->FormatPanelStatus(), FString("PRONTO PARA DIRIGIR: W/S\nPTO OFF | 0 cm / 0.0 graus\nCABO 0.0 m | LIVRE"));
    EXPECT_EQ(Truck->PanelStatus->Text, Truck->FormatPanelStatus());
    EXPECT_NEAR(Truck->ModelRoot->GetComponentLocation().Z, 0, 1e-3);
}

// The text is formatted again only when what it shows changed: each fact alone must reach the panel.
TEST_F(TowTruckTest, PanelTextFollowsEachFactItShows)
{
    Begin();
    DriveReady();
    const struct
    {
        const char* Fact;
        void (*Change)(ATalmoTowTruck&);
    } Cases[] = {
        {"slide", [](ATalmoTowTruck& T) { T.Slide = T.SlideTarget = 120.f; }},
        {"tilt", [](ATalmoTowTruck& T) { T.Tilt = T.TiltTarget = 7.5f; }},
        {"cable", [](ATalmoTowTruck& T) { T.CablePaidOut = T.CableTarget = 250.f; }},
        {"pto", [](ATalmoTowTruck& T) { T.PTO = true; }},
        {"stop", [](ATalmoTowTruck& T) { T.EmergencyStop = true; }},
        {"pause", [](ATalmoTowTruck& T) { T.Paused = true; }},
    };
    for (const auto& C : Cases)
    {
        const FString Before = Truck->PanelStatus->Text;
        C.Change(*Truck);
        Frames(1);
        EXPECT_NE(Truck->PanelStatus->Text, Before) << C.Fact;
        EXPECT_EQ(Truck->PanelStatus->Text, Truck->FormatPanelStatus()) << C.Fact;
    }
}

// A parked truck places its bed, hook and rams once; a part moved by others is placed again.
TEST_F(TowTruckTest, ParkedTruckPutsBackThePartsOthersMoved)
{
    Begin();
    Frames(3);
    const auto Where = [&] {
        TArray<FTransform> At{Truck->BedPivot->GetComponentTransform(), Truck->Deck->GetComponentTransform(), Truck->Drum->GetComponentTransform(),
                              Truck->HookMesh->GetComponentTransform(), Truck->Rams[0]->GetComponentTransform(),
                              Truck->Rams[3]->GetComponentTransform()};
        return At;
    };
    const TArray<FTransform> Parked = Where();
    const struct
    {
        const char* Moved;
        void (*Move)(ATalmoTowTruck&);
    } Others[] = {
        {"bed", [](ATalmoTowTruck& T) { T.BedPivot->SetRelativeRotation(FRotator(10, 0, 0)); }},
        {"deck", [](ATalmoTowTruck& T) { T.Deck->SetRelativeLocation(FVector(0, 0, 0)); }},
        {"drum", [](ATalmoTowTruck& T) { T.Drum->SetRelativeRotation(FRotator(0, 0, 45)); }},
        {"hook", [](ATalmoTowTruck& T) { T.HookMesh->SetWorldLocation(FVector(0, 0, 0)); }},
        {"ram", [](ATalmoTowTruck& T) { T.Rams[3]->SetWorldScale3D(FVector(1, 1, 9)); }},
    };
    for (const auto& C : Others)
    {
        C.Move(*Truck);
        Frames(1);
        const TArray<FTransform> Now = Where();
        for (int32 i = 0; i < Now.Num(); ++i) EXPECT_TRUE(Now[i].Equals(Parked[i], 1e-9)) << C.Moved << " part " << i;
    }
    Truck->Slide = Truck->SlideTarget = 100.f;
    Frames(1);
    EXPECT_NEAR(Truck->Deck->GetRelativeLocation().X, 150.0, 1e-9) << "the deck follows the slide";
    EXPECT_FALSE(Truck->Rams[0]->GetComponentTransform().Equals(Parked[4], 1e-3)) << "and the rams the deck";
}

TEST_F(TowTruckTest, EnteringAtTheDriverDoorTakesTheControlsAndAPassengerDoesNot)
{
    Begin();
    const FVector Passenger = Truck->Doors[1]->ExitLocation;
    Player->SetActorLocation(FVector(Passenger.X, Passenger.Y, 92));
    Player->HandsOnWheel = true;
    Truck->TryEnter(Player);
    EXPECT_EQ(Truck->Driver, nullptr);
    EXPECT_TRUE(Player->HandsOnWheel);
    EXPECT_FALSE(Player->TimedMessage.StartsWith("GUINCHO"));
    EXPECT_FALSE(Truck->IsDriverAtControls());
}

TEST_F(TowTruckTest, RayFromTheEyeClicksTheButtonItPoints)
{
    Begin();
    DriveReady();
    ASSERT_TRUE(Truck->IsDriverAtControls());
    const FVector Eye = Truck->GetDriverViewLocation();
    for (int32 i = 0; i < 12; ++i)
    {
        const FVector To = Truck->GetPanelButtonLocation(i);
        ASSERT_LT(FVector::Dist(Eye, To), 135.0) << i;
        Truck->LastRayButton = -1;
        World->Tick(Step);   // a new frame and time, so no click repeats or doubles the previous one
        World->Tick(Step);
        Frames(30);
        EXPECT_TRUE(Truck->ClickPanelByRay(Eye, To - Eye)) << i;
        EXPECT_EQ(Truck->LastRayButton, i);
    }
    EXPECT_EQ(Truck->GetPanelButtonLocation(12), FVector::ZeroVector);

    // Not from the eye, or pointing away from the panel: nothing is clicked.
    const FVector Button = Truck->GetPanelButtonLocation(4);
    const FVector Off = Eye + FVector(0, 0, 41);
    EXPECT_FALSE(Truck->ClickPanelByRay(Off, Button - Off));
    EXPECT_FALSE(Truck->ClickPanelByRay(Eye, Eye - Button));
    EXPECT_FALSE(Truck->ClickPanelByRay(Eye, FVector::ZeroVector));
}

// Each button shows its caption on the face the driver looks at: turned toward the eye, in front of the face,
// inside it, reading left to right and tall enough to read from the seat.
TEST_F(TowTruckTest, ButtonCaptionsFaceTheDriverAndAreReadableFromTheSeat)
{
    Begin();
    DriveReady();
    FString Expected[12], Error;
    ASSERT_TRUE(LoadTowPanelCaptions(TowPanelCaptionsPath(), Expected, Error)) << *Error;
    ASSERT_EQ(Truck->PanelCaptions.Num(), 12);
    ASSERT_EQ(Truck->PanelFaces.Num(), 12);
    const FVector Eye = Truck->GetDriverViewLocation();
    for (int32 i = 0; i < 12; ++i)
    {
        const UBoxComponent* Button = Truck->PanelButtons[i];
        const UTextRenderComponent* Caption = Truck->PanelCaptions[i];
        const UStaticMeshComponent* Face = Truck->PanelFaces[i];
        EXPECT_EQ(Caption->Text, Expected[i]) << i;
        ASSERT_NE(Face->GetStaticMesh(), nullptr) << i;
        // The face is the button's box drawn: same place, turn and size.
        EXPECT_LT(FVector::Dist(Face->GetComponentLocation(), Button->GetComponentLocation()), 0.01) << i;
        EXPECT_TRUE(Face->GetComponentQuat().Equals(Button->GetComponentQuat(), 1e-4)) << i;
        EXPECT_TRUE((Face->GetComponentScale() * 50.0).Equals(Button->GetUnscaledBoxExtent(), 1e-3)) << i;

        const FVector At = Caption->GetComponentLocation();
        const FVector ToEye = (Eye - At).GetSafeNormal();
        EXPECT_GT(FVector::DotProduct(Caption->GetForwardVector(), ToEye), 0.5) << i;
        // In front of the face the driver sees, not inside or behind the button.
        const FVector Local = Button->GetComponentTransform().InverseTransformPosition(At);
        EXPECT_LT(Local.X, -Button->GetUnscaledBoxExtent().X) << i;
        EXPECT_LT(FVector::DotProduct(Button->GetForwardVector(), Eye - Button->GetComponentLocation()), 0.0) << i;

        const FVector2D Size = Caption->GetTextSize();
        EXPECT_LE(Size.X, 2 * Button->GetUnscaledBoxExtent().Y) << i << " " << *Caption->Text;
        EXPECT_LE(Size.Y, 2 * Button->GetUnscaledBoxExtent().Z) << i;
        // Letters at least 0.6 degrees tall from the eye: about a dozen pixels on a 1280-pixel-wide view.
        EXPECT_GT(Size.Y / FVector::Dist(Eye, At), 0.0105) << i;

        // The first letter stands left of the last as the driver sees them.
        const TArray<FTextGlyphQuad>& Glyphs = Caption->GetGlyphQuads();
        ASSERT_GE(Glyphs.Num(), 2) << i;
        const FTransform T = Caption->GetComponentTransform();
        const auto Centre = [&](const FTextGlyphQuad& G) {
            return T.TransformPosition(FVector(0, (G.Min.X + G.Max.X) / 2, (G.Min.Y + G.Max.Y) / 2));
        };
        const FVector Right = FVector::CrossProduct(FVector::UpVector, (At - Eye).GetSafeNormal());
        EXPECT_GT(FVector::DotProduct(Centre(Glyphs.Last()) - Centre(Glyphs[0]), Right), 0.0) << i;
    }
}

// True when the segment A-B passes through the inside of the box of half extents Half about the origin.
bool SegmentEntersBox(const FVector& A, const FVector& B, const FVector& Half)
{
    double T0 = 0, T1 = 1;
    for (int32 Axis = 0; Axis < 3; ++Axis)
    {
        const double From = A[Axis], Delta = B[Axis] - A[Axis], H = Half[Axis];
        if (std::abs(Delta) < 1e-12)
        {
            if (From <= -H || From >= H) return false;
            continue;
        }
        double Near = (-H - From) / Delta, Far = (H - From) / Delta;
        if (Near > Far) std::swap(Near, Far);
        T0 = std::max(T0, Near);
        T1 = std::min(T1, Far);
        if (T0 >= T1) return false;
    }
    return true;
}

TEST_F(TowTruckTest, StatusTextAndCaptionsAreNotHiddenByTheCabFromTheSeat)
{
    Begin();
    DriveReady();
    Frames(1);
    const UStaticMesh* CabMesh = Truck->Cab->GetStaticMesh();
    ASSERT_NE(CabMesh, nullptr);
    ASSERT_FALSE(CabMesh->Primitives.IsEmpty());
    const FVector Eye = Truck->GetDriverViewLocation();
    const FTransform CabWorld = Truck->Cab->GetComponentTransform();

    int32 Hidden = 0;
    FString First;
    TArray<const UTextRenderComponent*> Texts{Truck->PanelStatus};
    for (const UTextRenderComponent* Caption : Truck->PanelCaptions) Texts.Add(Caption);
    for (const UTextRenderComponent* Text : Texts)
    {
        const TArray<FTextGlyphQuad>& Glyphs = Text->GetGlyphQuads();
        ASSERT_FALSE(Glyphs.IsEmpty()) << *Text->Text;
        const FTransform T = Text->GetComponentTransform();
        for (const FTextGlyphQuad& G : Glyphs)
            for (const FVector2D Corner : {G.Min, G.Max, FVector2D(G.Min.X, G.Max.Y), FVector2D(G.Max.X, G.Min.Y)})
            {
                const FVector Point = T.TransformPosition(FVector(0, Corner.X, Corner.Y));
                for (const FMeshPrimitive& Part : CabMesh->Primitives)
                {
                    // Every shape lies within its local box, so a sight line that misses the box misses the shape.
                    // The box is shrunk by 0.05 cm so that a letter laid on a face does not count as behind it.
                    const FTransform PartWorld = Part.Transform * CabWorld;
                    const FVector Half = Part.Size * 0.5 - FVector(0.05);
                    if (!SegmentEntersBox(PartWorld.InverseTransformPosition(Eye), PartWorld.InverseTransformPosition(Point), Half)) continue;
                    if (Hidden++ == 0) First = FString::Printf("\"%s\" behind %s", *Text->Text, *Part.Name.ToString());
                }
            }
    }
    EXPECT_EQ(Hidden, 0) << "letter corners hidden; the first: " << *First;
}

TEST(TowPanelCaptions, BadFilesNameTheLineAndField)
{
    FString Captions[12], Error;
    FString Keys;
    const char* const Names[12] = {"PTO", "SlideOut", "SlideIn", "TiltUp", "TiltDown", "Cable", "Hook", "Pull", "Lower", "Straps", "Travel", "Stop"};
    for (int32 i = 0; i < 11; ++i) Keys += FString::Printf("\"%s\": \"%s\",\n", Names[i], Names[i]);   // all but Stop
    const FString Good = "{\"captions\": {\n" + Keys + "\"Stop\": \"PARAR\"}}";
    ASSERT_TRUE(ParseTowPanelCaptions(Good, "c.json", Captions, Error)) << *Error;
    EXPECT_EQ(Captions[0], FString("PTO"));
    EXPECT_EQ(Captions[11], FString("PARAR"));

    struct Case
    {
        FString Text;
        const char* Message;
    };
    const Case Cases[] = {
        {"{\"captions\": {", "c.json: line"},
        {"[]", "c.json:1: the file holds an object"},
        {"{\"captions\": {}, \"extra\": 1}", "c.json:1: unknown field \"extra\""},
        {"{\"captions\": {\"PTO\": \"PTO\"}}", "c.json:1: captions.SlideOut is missing"},
        {"{\"captions\": {\n" + Keys + "\"Winch\": \"X\"}}", "c.json:13: captions: unknown action \"Winch\""},
        {"{\"captions\": {\n" + Keys + "\"Stop\": \"\"}}", "c.json:13: captions.Stop: a text of 1 to 12"},
        {"{\"captions\": {\n" + Keys + "\"Stop\": \"PARADA DE EMERGENCIA\"}}", "c.json:13: captions.Stop: a text of 1 to 12"},
        {"{\"captions\": {\n" + Keys + "\"Stop\": 3}}", "c.json:13: captions.Stop: a text"},
        {"{\"captions\": {\n" + Keys + "\"Stop\": \"A\", \"PTO\": \"B\"}}", "c.json:13: captions.PTO is given twice"},
    };
    for (const Case& C : Cases)
    {
        Error.Empty();
        Captions[0] = "kept";
        EXPECT_FALSE(ParseTowPanelCaptions(C.Text, "c.json", Captions, Error)) << *C.Text;
        EXPECT_TRUE(Error.StartsWith(C.Message)) << *Error;
        EXPECT_EQ(Captions[0], FString("kept"));
    }
    EXPECT_FALSE(LoadTowPanelCaptions("/nonexistent/PanelCaptions.json", Captions, Error));
    EXPECT_TRUE(Error.Contains("cannot be read")) << *Error;
}

// In windowed play the cursor is shown and the panel is clicked where the mouse points, though the camera looks away.
TEST_F(TowTruckTest, CabClickAimsThePanelWithTheShownMouseCursor)
{
    Begin();
    DriveReady();
    APlayerController* PC = Cast<APlayerController>(Player->GetController());
    ASSERT_NE(PC, nullptr);
    const FVector Eye = Player->Camera->GetComponentLocation();
    const int32 Button = 4;
    const FVector Target = Truck->GetPanelButtonLocation(Button);
    // The view turned 25 degrees to the side of the button: the camera's own ray misses the panel. The view on
    // screen follows the control rotation, the click's camera ray the camera component: both are set.
    const FRotator Look((Target - Eye).Rotation().Pitch, (Target - Eye).Rotation().Yaw + 25.0, 0);
    const auto Click = [&] {
        Truck->LastRayButton = -1;
        World->Tick(Step);  // a new frame, so the click is not taken for a repeat of the previous one
        World->Tick(Step);
        PC->SetControlRotation(Look);
        Player->Camera->SetWorldLocationAndRotation(Eye, Look);
        Player->ClickCabControl();
        return Truck->LastRayButton;
    };
    PC->bShowMouseCursor = false;
    EXPECT_EQ(Click(), -1) << "the camera ray does not reach the button";

    // The screen point of the button in the camera's view (horizontal field of view, square pixels).
    int32 W = 0, H = 0;
    PC->GetViewportSize(W, H);
    const FVector Local = Look.UnrotateVector(Target - Eye);
    const double TanHalf = FMath::Tan(FMath::DegreesToRadians(Player->Camera->FieldOfView * 0.5));
    const double NX = Local.Y / Local.X / TanHalf, NY = Local.Z / Local.X / (TanHalf * H / W);
    PC->SetMouseLocation(static_cast<int32>(std::lround((NX + 1.0) * 0.5 * W)),
                         static_cast<int32>(std::lround((1.0 - NY) * 0.5 * H)));
    PC->bShowMouseCursor = true;
    PC->SetControlRotation(Look);
    Player->Camera->SetWorldLocationAndRotation(Eye, Look);
    FVector MouseStart, MouseDir;
    ASSERT_TRUE(PC->DeprojectMousePositionToWorld(MouseStart, MouseDir));
    ASSERT_LT(FVector::Dist(MouseStart + MouseDir * FVector::Dist(Eye, Target), Target), 2.0) << "the cursor points at the button";
    EXPECT_EQ(Click(), Button);

    // In VR the cursor is ignored: the camera ray decides.
    Player->VRMode = true;
    EXPECT_EQ(Click(), -1);
    Player->VRMode = false;
}

TEST_F(TowTruckTest, ClickRulesRepeatDoubleClickAndPause)
{
    Begin();
    DriveReady();
    const double T0 = World->GetTimeSeconds();
    // Stop latches; a click on another button while standing clears the latch before its action.
    EXPECT_TRUE(Truck->OnPanelClick(11, T0));
    EXPECT_TRUE(Truck->EmergencyStop);
    EXPECT_TRUE(Truck->OnPanelClick(1, T0 + 1)) << *Player->TimedMessage;
    EXPECT_FALSE(Truck->EmergencyStop);
    EXPECT_EQ(Truck->ActiveAction, int32(A::SlideOut));
    EXPECT_EQ(Player->TimedMessage, FString("EM MOVIMENTO: clique para pausar | duplo clique: posicao inicial."));

    // The same call again in this frame changes nothing (it would otherwise be a double click).
    EXPECT_TRUE(Truck->OnPanelClick(1, T0 + 1));
    EXPECT_FALSE(Truck->Paused);

    Frames(30);
    EXPECT_TRUE(Truck->OnPanelClick(1, T0 + 2));
    EXPECT_TRUE(Truck->Paused);
    const float Held = Truck->Slide;
    Frames(30);
    EXPECT_EQ(Truck->Slide, Held);
    EXPECT_TRUE(Truck->OnPanelClick(1, T0 + 3));
    EXPECT_FALSE(Truck->Paused);
    Frames(30);
    EXPECT_GT(Truck->Slide, Held);

    // Two clicks within 0.3 s: back to the travel position, then the PTO lets go.
    Frames(1);
    EXPECT_TRUE(Truck->OnPanelClick(1, T0 + 4));   // a pause again
    Frames(1);
    EXPECT_TRUE(Truck->OnPanelClick(1, T0 + 4.2));
    EXPECT_EQ(Player->TimedMessage, FString("DUPLO CLIQUE: voltando a posicao inicial da plataforma e do cabo."));
    EXPECT_TRUE(Truck->PreparingTravel);
    EXPECT_FALSE(Truck->Paused);
    Settle();
    EXPECT_TRUE(Truck->IsBedStowed());
    EXPECT_FALSE(Truck->PTO);
    EXPECT_TRUE(Truck->IsReadyToDrive());
    EXPECT_EQ(Truck->ActiveAction, -1);
}

TEST_F(TowTruckTest, DoubleClickWhileMovingAsksToStop)
{
    Begin();
    DriveReady();
    const double T = World->GetTimeSeconds();
    Truck->OnPanelClick(5, T);
    Frames(1);
    Truck->Speed = 2.f;
    EXPECT_FALSE(Truck->OnPanelClick(5, T + 0.1));
    EXPECT_EQ(Player->TimedMessage, FString("Pare o caminhao para voltar a posicao inicial."));
}

TEST_F(TowTruckTest, ActionsRefuseWithTheirMessages)
{
    Begin();
    EXPECT_FALSE(Truck->DoTowAction(A::PTO));   // nobody at the controls: silent
    DriveReady();
    struct Case
    {
        float Speed;
        A Action;
        bool Result;
        const char* Message;
    };
    const Case Cases[] = {
        {1.5f, A::PTO, false, "Pare o caminhao e ligue o motor primeiro."},
        {1.f, A::SlideOut, false, "Operacao bloqueada: pare o caminhao e ligue o motor."},
        {0.f, A::Hook, false, "Deslize e incline ate a ponta da rampa tocar o solo."},
        {0.f, A::Pull, false, "Engate um carro, solte cintas e apoie a rampa no solo."},
        {0.f, A::Straps, false, "Carregue o carro completamente primeiro."},
        {5.f, A::Stop, true, "PARADA: movimentos interrompidos. Clique PTO para rearmar."},
        {0.f, A::PTO, true, "Hidraulica rearmada."},
    };
    for (const Case& C : Cases)
    {
        Truck->Speed = C.Speed;
        EXPECT_EQ(Truck->DoTowAction(C.Action), C.Result) << C.Message;
        EXPECT_EQ(Player->TimedMessage, FString(C.Message));
    }
    Truck->Speed = 0.f;
    Truck->CableTarget = 1500.f;
    EXPECT_TRUE(Truck->DoTowAction(A::Cable));
    EXPECT_EQ(Truck->CableTarget, 1600.f);

    Truck->ToggleIgnition();   // engine off
    EXPECT_FALSE(Truck->DoTowAction(A::SlideOut));
    EXPECT_EQ(Player->TimedMessage, FString("Painel bloqueado: ligue o motor do caminhao e aguarde a partida."));
}

TEST_F(TowTruckTest, BedSlidesBeforeTiltingAndLevelsBeforeRetracting)
{
    Begin();
    DriveReady();
    ASSERT_TRUE(Truck->DoTowAction(A::TiltUp));
    EXPECT_TRUE(Truck->PTO);   // switched on by the action
    EXPECT_EQ(Truck->SlideTarget, 32.f);
    Frames(30);   // 20 cm of slide: no tilt yet
    EXPECT_NEAR(Truck->Slide, 20.f, 0.1f);
    EXPECT_EQ(Truck->Tilt, 0.f);
    Frames(60);
    EXPECT_GT(Truck->Tilt, 0.f);

    ASSERT_TRUE(Truck->DoTowAction(A::SlideOut));
    Settle();
    // At full slide the ramp edge meets the ground at atan2(108, 408).
    EXPECT_NEAR(Truck->Tilt, 14.83f, 0.1f);   // within the dead band of the pending test
    EXPECT_TRUE(Truck->IsBedAtGround());
    EXPECT_FALSE(Truck->IsReadyToDrive());

    ASSERT_TRUE(Truck->DoTowAction(A::SlideIn));
    Frames(60);
    EXPECT_NEAR(Truck->Tilt, 14.83f - 4.f, 0.05f);
    EXPECT_EQ(Truck->Slide, 200.f);   // held while tilted
    Settle();
    EXPECT_TRUE(Truck->IsBedStowed());
}

TEST_F(TowTruckTest, InterlockHoldsTheBrakeAndEngineOffReleasesThePto)
{
    Begin();
    DriveReady();
    ASSERT_TRUE(Truck->DoTowAction(A::SlideOut));
    Player->HandsOnWheel = true;
    Truck->ThrottleInput = 1.f;
    Truck->LiftLeverInput = 0.5f;
    Frames(30);
    EXPECT_EQ(Truck->Speed, 0.f);
    EXPECT_EQ(Truck->ThrottleInput, 1.f);   // the driver's input comes back after the truck's step
    EXPECT_FALSE(Truck->BrakeHeld);

    Truck->ToggleIgnition();
    Frames(1);
    EXPECT_FALSE(Truck->PTO);
    EXPECT_EQ(Truck->LiftLeverInput, 0.f);
    EXPECT_EQ(Truck->TiltLeverInput, 0.f);
    const float Held = Truck->Slide;
    Frames(10);
    EXPECT_EQ(Truck->Slide, Held);
}

TEST_F(TowTruckTest, FreeCableSagsAndTheHookRestsAboveTheGround)
{
    Begin();
    DriveReady();
    Truck->PTO = true;
    Truck->CablePaidOut = Truck->CableTarget = 1000.f;
    Frames(1);
    ASSERT_EQ(Truck->CableMesh->GetInstanceCount(), 18);
    // With the bed stowed the free hook point lies 1000 cm behind the drum, still at drum height: unraised.
    const FVector Hook = Truck->HookMesh->GetComponentLocation();
    const FVector Drum = Truck->Drum->GetComponentLocation();
    FTransform Mid;
    ASSERT_TRUE(Truck->CableMesh->GetInstanceTransform(8, Mid, true));
    FTransform Next;
    ASSERT_TRUE(Truck->CableMesh->GetInstanceTransform(9, Next, true));
    // Segment 9 ends at the cable's middle: the end point sits 8 cm below the straight line.
    const FVector MidEnd = Next.GetLocation() - (Next.GetLocation() - Mid.GetLocation()) / 2;
    EXPECT_NEAR(MidEnd.Z, (Drum.Z + Hook.Z) / 2 - 8.0, 0.5);

    Truck->CablePaidOut = Truck->CableTarget = 1600.f;
    Truck->DoTowAction(A::SlideOut);
    Truck->DoTowAction(A::TiltUp);
    Settle();
    EXPECT_NEAR(Truck->HookMesh->GetComponentLocation().Z, Truck->GetActorLocation().Z - 166.0, 1e-3);
    // The cable was laid out again for the hook's new place: its last segment ends at the hook.
    FTransform Last;
    ASSERT_TRUE(Truck->CableMesh->GetInstanceTransform(17, Last, true));
    EXPECT_NEAR(FVector::Dist(Last.GetLocation(), Truck->HookMesh->GetComponentLocation()), Last.GetScale3D().Z * 50.0, 0.5);
}

TEST_F(TowTruckTest, HookSearchTakesTheNearestAlignedCarInReach)
{
    struct Case
    {
        double BodyY, Yaw;
        bool Found;
    };
    const Case Cases[] = {{64, 0, true}, {65, 0, false}, {0, 14.9, true}, {0, 15.05, false}, {0, 180, false}};
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(testing::Message() << "y " << C.BodyY << " yaw " << C.Yaw);
        TearDown();
        SetUp();
        AStaticMeshActor* Car = PlaceCar(-800, C.BodyY, C.Yaw);
        Begin();
        DriveReady();
        BedToGround();
        Truck->CablePaidOut = Truck->CableTarget = 900.f;
        EXPECT_EQ(Truck->FindHookCandidate() == Car, C.Found);
    }

    // Of two cars the nearer is hooked, and only once the cable reaches it.
    TearDown();
    SetUp();
    AStaticMeshActor* Far = PlaceCar(-1100, 0);
    AStaticMeshActor* Near = PlaceCar(-800, 0);
    Begin();
    DriveReady();
    BedToGround();
    EXPECT_FALSE(Truck->DoTowAction(A::Hook));
    EXPECT_EQ(Player->TimedMessage, FString("Alinhe um carro atras da rampa e solte cabo suficiente (CABO +3m)."));
    for (int32 i = 0; i < 4; ++i) ASSERT_TRUE(Truck->DoTowAction(A::Cable));
    Settle();
    ASSERT_TRUE(Truck->DoTowAction(A::Hook));
    EXPECT_EQ(Truck->Cargo, Near);
    EXPECT_NE(Truck->Cargo, Far);
    EXPECT_EQ(Near->GetAttachParentActor(), Truck);
    EXPECT_EQ(Near->StaticMeshComponent->GetCollisionEnabled(), ECollisionEnabled::NoCollision);
}

TEST_F(TowTruckTest, CarIsWinchedUpStrappedCarriedAndLoweredBack)
{
    AStaticMeshActor* Car = PlaceCar(-800, 0);
    Begin();
    DriveReady();
    BedToGround();
    for (int32 i = 0; i < 3; ++i) Truck->DoTowAction(A::Cable);
    Settle();
    ASSERT_TRUE(Truck->DoTowAction(A::Hook));
    const float Start = Truck->CargoStart;
    EXPECT_NEAR(Start, -800.f, 1e-3f);

    ASSERT_TRUE(Truck->DoTowAction(A::Pull));
    Frames(240);   // partway: the car rides the ramp, pitched with it, and the truck cannot leave
    EXPECT_GT(Truck->CargoPosition, Start);
    EXPECT_FALSE(Truck->DoTowAction(A::Travel));
    EXPECT_EQ(Player->TimedMessage, FString("Carro ainda fora da posicao: conclua PUXAR ou DESCER antes de viajar."));
    ASSERT_TRUE(Truck->DoTowAction(A::Pull));
    Settle();
    EXPECT_NEAR(Truck->CargoPosition, Truck->CargoEnd, 1.f);
    EXPECT_EQ(Player->TimedMessage, FString("Carro carregado. Aperte CINTAS, depois VIAGEM."));
    // On the tilted bed the car pitches with it, nose up toward the cab, its bottom 1 cm above the surface.
    EXPECT_NEAR(Car->GetActorRotation().Pitch, Truck->Tilt, 0.05);
    EXPECT_FALSE(Truck->IsIdentityTransform(Truck->CargoDeckTransform));

    EXPECT_FALSE(Truck->DoTowAction(A::Hook));   // too far up the bed to unhook
    ASSERT_TRUE(Truck->DoTowAction(A::Straps));
    EXPECT_TRUE(Truck->Secured);
    Frames(1);
    EXPECT_EQ(Truck->TieDowns->GetInstanceCount(), 4);
    ASSERT_TRUE(Truck->DoTowAction(A::Travel));
    Settle();
    EXPECT_TRUE(Truck->IsBedStowed());
    EXPECT_FALSE(Truck->PTO);
    EXPECT_TRUE(Truck->IsReadyToDrive());
    EXPECT_NEAR(Car->GetActorRotation().Pitch, 0.0, 0.05);   // carried level with the deck
    EXPECT_GT(Car->GetActorLocation().Z, 120.0);

    // Unloading: loosen, back to the ground, lower to the start, released with its collision back.
    ASSERT_TRUE(Truck->DoTowAction(A::Straps));
    BedToGround();
    ASSERT_TRUE(Truck->DoTowAction(A::Lower));
    Settle(40.f);
    EXPECT_EQ(Truck->Cargo, nullptr);
    EXPECT_EQ(Car->GetAttachParentActor(), nullptr);
    EXPECT_EQ(Car->StaticMeshComponent->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
    EXPECT_NEAR(Car->GetActorLocation().Z, 51.0, 0.5);
    EXPECT_EQ(Player->TimedMessage, FString("Carro descarregado, apoiado e desengatado."));
}

TEST_F(TowTruckTest, WinchStopsAtAnObstacleInTheCarsPath)
{
    PlaceCar(-800, 0);
    AActor* Wall = World->SpawnActor<AActor>(AActor::StaticClass());
    UBoxComponent* Box = NewObject<UBoxComponent>(Wall, UBoxComponent::StaticClass(), FName("Wall"));
    Wall->SetRootComponent(Box);
    Box->SetBoxExtent(FVector(5, 300, 300));
    Box->SetCollisionProfileName(FName("BlockAll"));
    Box->RegisterComponent();
    Wall->SetActorLocation(FVector(2000 - 700, 0, 100));
    Begin();
    DriveReady();
    BedToGround();
    for (int32 i = 0; i < 3; ++i) Truck->DoTowAction(A::Cable);
    Settle();
    ASSERT_TRUE(Truck->DoTowAction(A::Hook));
    ASSERT_TRUE(Truck->DoTowAction(A::Pull));
    Settle();
    EXPECT_EQ(Truck->WinchDirection, 0.f);
    EXPECT_LT(Truck->CargoPosition, -700.f);
    EXPECT_EQ(Player->TimedMessage, FString("Caminho do carro bloqueado. Pare e realinhe o guincho."));
}
}  // namespace

// Keys injected into a player controller reach legacy key, action and axis bindings and Enhanced Input
// actions with the right events; consumption, polling, double clicks, the wheel, pitch limits and tick order.
#include "Engine/Input/InputSettings.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Object/Class.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

namespace
{
// Actions the test pawn binds; made by the fixture before possession.
UInputAction* GEnterAction = nullptr;
UInputAction* GForwardAction = nullptr;
UInputAction* GMoveAction = nullptr;
}  // namespace

// Binds one handler for each kind of input under test and records what arrives: named events go
// into Log in order of arrival, axis and action values overwrite the last one. Tests read these
// fields after a world tick.
class ATestInputPawn : public APawn
{
    TALMO_CLASS(ATestInputPawn, APawn)

    ATestInputPawn()
    {
        PrimaryActorTick.bCanEverTick = true;
        SetRootComponent(CreateDefaultSubobject<USceneComponent>(FName("Root")));
        bUseControllerRotationYaw = false;
    }

    void SetupPlayerInputComponent(UInputComponent* Input) override
    {
        Input->BindKey(EKeys::P, IE_Pressed, this, &ATestInputPawn::OnP);
        // BindKey returns the new binding, and the flag is changed on it in place. W also drives
        // the TestForward axis and the Forward action, so this binding must not use the key up.
        Input->BindKey(EKeys::W, IE_Pressed, this, &ATestInputPawn::OnWPressed).bConsumeInput = false;
        Input->BindAction(FName("TestEnter"), IE_Pressed, this, &ATestInputPawn::OnEnterAction);
        Input->BindAction(FName("TestGrab"), IE_Pressed, this, &ATestInputPawn::OnGrabPressed);
        Input->BindAction(FName("TestGrab"), IE_DoubleClick, this, &ATestInputPawn::OnGrabDoubleClick);
        Input->BindAxis(FName("TestForward"), this, &ATestInputPawn::OnForwardAxis);
        Input->BindAxis(FName("TestWrist"), this, &ATestInputPawn::OnWristAxis);
        Input->BindAxis(FName("TestTurn"), this, &ATestInputPawn::OnTurnAxis);
        // On a plain UInputComponent the cast gives null and the mapped actions stay unbound,
        // while the legacy bindings above still work.
        if (auto* Enhanced = Cast<UEnhancedInputComponent>(Input))
        {
            Enhanced->BindAction(GEnterAction, ETriggerEvent::Started, this, &ATestInputPawn::OnEnterStarted);
            // All four events share one handler, so ForwardEventCount is the number of events
            // fired, whichever they were.
            for (ETriggerEvent E : {ETriggerEvent::Started, ETriggerEvent::Triggered, ETriggerEvent::Completed, ETriggerEvent::Canceled})
                Enhanced->BindAction(GForwardAction, E, this, &ATestInputPawn::OnForwardEvent);
            Enhanced->BindAction(GMoveAction, ETriggerEvent::Triggered, this, &ATestInputPawn::OnMove);
        }
    }

    // Takes a copy of the running count at the moment the pawn ticks. Input handled later in the
    // same frame would leave the copy behind FrameEvents.
    void Tick(float) override { TickSawFrameEvents = FrameEvents; }

    void OnP() { Log.Add("P"); }
    void OnWPressed() { Log.Add("W"); }
    void OnEnterAction() { Log.Add("Enter"); }
    void OnEnterStarted() { Log.Add("EnterStarted"); }
    void OnGrabPressed() { Log.Add("Grab"); }
    void OnGrabDoubleClick() { Log.Add("GrabDouble"); }
    // FrameEvents is a running total and is not reset between frames. It grows by one per call,
    // even when the axis value is 0.
    void OnForwardAxis(float V) { ForwardAxis = V; ++ForwardAxisCalls; ++FrameEvents; }
    void OnWristAxis(float V) { WristAxis = V; }
    void OnTurnAxis(float V) { TurnAxis = V; }
    void OnForwardEvent(const FInputActionValue& V) { ForwardValue = V.Get<float>(); ++ForwardEventCount; }
    void OnMove(const FInputActionValue& V) { Move = V.Get<FVector2D>(); }

    TArray<FString> Log;
    // -99 is a value none of the tests' inputs produce, so a handler that was not called can be
    // told from one called with 0.
    float ForwardAxis = -99.f, WristAxis = -99.f, TurnAxis = -99.f, ForwardValue = -99.f;
    // TickSawFrameEvents starts at -1, unlike FrameEvents, so a pawn that never ticked cannot pass
    // for one that ticked at the right time.
    int32 ForwardAxisCalls = 0, ForwardEventCount = 0, FrameEvents = 0, TickSawFrameEvents = -1;
    FVector2D Move;
};
TALMO_REFLECT_EMPTY(ATestInputPawn)
IMPLEMENT_CLASS(ATestInputPawn)

class PlayerInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings object is shared by the whole process, so a full copy is taken before the
        // test mappings are loaded and TearDown writes it back.
        SavedSettings = *UInputSettings::Get();
        TArray<FString> Errors;
        ASSERT_TRUE(UInputSettings::Get()->LoadFromString(R"([/Script/Engine.InputSettings]
+ActionMappings=(ActionName="TestEnter",Key=F)
+ActionMappings=(ActionName="TestGrab",Key=LeftMouseButton)
+AxisMappings=(AxisName="TestForward",Key=W,Scale=1.0)
+AxisMappings=(AxisName="TestForward",Key=S,Scale=-1.0)
+AxisMappings=(AxisName="TestWrist",Key=MouseWheelAxis,Scale=1.0)
+AxisMappings=(AxisName="TestTurn",Key=MouseX,Scale=1.0)
)",
                                                          "TestInput.ini", Errors));
        // The actions must exist before Possess below, because the pawn's
        // SetupPlayerInputComponent reads these globals when it binds.
        GEnterAction = NewObject<UInputAction>();
        GForwardAction = NewObject<UInputAction>();
        GForwardAction->ValueType = EInputActionValueType::Axis1D;
        GMoveAction = NewObject<UInputAction>();
        GMoveAction->ValueType = EInputActionValueType::Axis2D;
        Context = NewObject<UInputMappingContext>();
        Context->MapKey(GEnterAction, EKeys::F);   // also a legacy action: the legacy binding must win
        Context->MapKey(GForwardAction, EKeys::W);
        // A pressed key gives (1, 0) to a 2D action; Negate makes that (-1, 0) for S.
        Context->MapKey(GMoveAction, EKeys::S).Modifiers.Add(EInputModifier::Negate);
        // The swizzle exchanges X and Y, so D's (1, 0) becomes (0, 1). Without it both keys would
        // act on X.
        Context->MapKey(GMoveAction, EKeys::D).Modifiers.Add(EInputModifier::SwizzleYXZ);

        World = UWorld::CreateWorld();
        // The pawn is spawned first, so actor order alone would tick it before its controller.
        Pawn = World->SpawnActor<ATestInputPawn>(FVector::ZeroVector);
        PC = World->SpawnActor<APlayerController>(FVector::ZeroVector);
        PC->GetEnhancedInputSubsystem()->AddMappingContext(Context, 0);
        PC->Possess(Pawn);
        World->BeginPlay();
    }
    void TearDown() override
    {
        // The world goes first: its pawn's bindings and its controller's subsystem refer to the
        // actions and the context, which are given up only afterwards.
        UWorld::DestroyWorld(World);
        *UInputSettings::Get() = SavedSettings;
        // The list needs the casts because its elements must have one type. These objects belong
        // to no world, so they have to be marked here for the collection to take them.
        for (UObject* O : {static_cast<UObject*>(GEnterAction), static_cast<UObject*>(GForwardAction), static_cast<UObject*>(GMoveAction),
                           static_cast<UObject*>(Context)})
            O->MarkAsGarbage();
        CollectGarbage();
    }
    // Sends one event with amount 1 for a press and 0 for a release. The bindings answer it in the
    // next Tick, so several calls before a Tick make up one frame's input.
    void Key(const FKey& K, bool bPressed) { PC->InputKey(FInputKeyEventArgs(K, bPressed ? IE_Pressed : IE_Released, bPressed ? 1.f : 0.f)); }
    // The step is a sixtieth of a second unless a test depends on elapsed time, as those for held
    // time and double clicks do.
    void Tick(float Dt = 1.f / 60.f) { World->Tick(Dt); }
    int32 Count(const char* Entry) const { return static_cast<int32>(std::count(Pawn->Log.begin(), Pawn->Log.end(), FString(Entry))); }

    UInputSettings SavedSettings;
    UInputMappingContext* Context = nullptr;
    UWorld* World = nullptr;
    ATestInputPawn* Pawn = nullptr;
    APlayerController* PC = nullptr;
};

TEST_F(PlayerInputTest, InjectedKeysReachKeyActionAndAxisBindings)
{
    // Press and release both come before the tick, and the press must still be reported once
    // although the key is up again by then.
    Key(EKeys::P, true);
    Key(EKeys::P, false);
    Key(EKeys::W, true);
    EXPECT_TRUE(Pawn->Log.IsEmpty()) << "bindings run in the controller's next tick, not inside InputKey";
    Tick();
    EXPECT_EQ(Count("P"), 1);
    EXPECT_EQ(Count("W"), 1);
    EXPECT_FLOAT_EQ(Pawn->ForwardAxis, 1.f);
    Tick();
    EXPECT_FLOAT_EQ(Pawn->ForwardAxis, 1.f) << "a held key keeps its axis";
    EXPECT_EQ(Count("W"), 1) << "pressed fires once";
    // Both changes fall into one frame: W adds 0 and S adds 1 times its scale of -1, so the axis
    // reads -1.
    Key(EKeys::W, false);
    Key(EKeys::S, true);
    Tick();
    EXPECT_FLOAT_EQ(Pawn->ForwardAxis, -1.f) << "S has scale -1";
    Key(EKeys::S, false);
    Tick();
    EXPECT_FLOAT_EQ(Pawn->ForwardAxis, 0.f) << "an idle axis is still called, with 0";
    // Four ticks have run, and each called the axis handler exactly once, whether a key was held
    // or not.
    EXPECT_EQ(Pawn->ForwardAxisCalls, 4);
    // A key name that does not exist is refused by the return value.
    EXPECT_FALSE(PC->InputKey(FInputKeyEventArgs(FKey("NoSuchKey"), IE_Pressed)));
}

TEST_F(PlayerInputTest, KeyConsumedByLegacyActionDoesNotFireMappedAction)
{
    Key(EKeys::F, true);
    Key(EKeys::F, false);
    Tick();
    // The second tick would show a mapped Started event that came one frame late.
    Tick();
    EXPECT_EQ(Count("Enter"), 1);
    EXPECT_EQ(Count("EnterStarted"), 0) << "F went to the legacy action; the mapping context must not see it";

    // A non-consuming key binding leaves its key to the mapping context: W reaches the Forward action.
    Key(EKeys::W, true);
    Tick();
    EXPECT_EQ(Count("W"), 1);
    EXPECT_GT(Pawn->ForwardEventCount, 0);
}

TEST_F(PlayerInputTest, ConsumingComponentHidesKeyFromComponentsBelow)
{
    int32 TopCalls = 0;
    // The pawn's own component already binds P, so two components now compete for the key. Top is
    // pushed last and is therefore asked first.
    UInputComponent* Top = NewObject<UInputComponent>(PC);
    Top->RegisterComponent();
    Top->BindKey(EKeys::P, IE_Pressed, [&TopCalls] { ++TopCalls; });
    PC->PushInputComponent(Top);
    Key(EKeys::P, true);
    Tick();
    EXPECT_EQ(TopCalls, 1);
    EXPECT_EQ(Count("P"), 0);

    // The flag is read when the input is processed, so changing it on a binding already in use
    // takes effect in the next tick.
    Top->KeyBindings[0].bConsumeInput = false;
    // P is still held from above; without this release the next event would not be a fresh press.
    Key(EKeys::P, false);
    Key(EKeys::P, true);
    Tick();
    EXPECT_EQ(TopCalls, 2);
    EXPECT_EQ(Count("P"), 1);
}

TEST_F(PlayerInputTest, EnhancedActionTriggerEventsFollowTheKey)
{
    // Per frame: what happens to W before the tick, and the Forward events the tick must give.
    struct FStep
    {
        const char* Input;   // "press", "release", "tap", "hold" (nothing), "unmap" (context removed)
        TArray<ETriggerEvent> Expected;
        // -99 stands for a step without any event: the handler is not called and the value set
        // before the tick remains.
        float Value;
    };
    using E = ETriggerEvent;
    // The steps run in order on one world, and each starts from the key state the last one left. A
    // tap shows why this matters: pressed and released within one frame, it gives Started and
    // Triggered with value 1, and Completed with 0 follows only in the next frame.
    const FStep Steps[] = {
        {"press", {E::Started, E::Triggered}, 1.f},
        {"hold", {E::Triggered}, 1.f},
        {"release", {E::Completed}, 0.f},
        {"hold", {}, -99.f},
        {"tap", {E::Started, E::Triggered}, 1.f},
        {"hold", {E::Completed}, 0.f},
        {"press", {E::Started, E::Triggered}, 1.f},
        {"unmap", {E::Canceled}, 0.f},
    };
    // The pawn binds Forward on all four events; each event of a frame is one handler call.
    for (const FStep& S : Steps)
    {
        const FString In = S.Input;
        if (In == "press") Key(EKeys::W, true);
        if (In == "release") Key(EKeys::W, false);
        if (In == "tap") { Key(EKeys::W, true); Key(EKeys::W, false); }
        // W is still held from the step before, so losing the mapping ends the action with
        // Canceled, not Completed. This has to be the last step, as the context is not added
        // again.
        if (In == "unmap") PC->GetEnhancedInputSubsystem()->RemoveMappingContext(Context);
        // Cleared for each step, so the checks below see only what this step's tick called.
        Pawn->ForwardEventCount = 0;
        Pawn->ForwardValue = -99.f;
        Tick();
        uint8 Got = 0;
        // Events holds all of the frame's events as bits in one mask. If no state is found for the
        // action, Got stays 0, which agrees with a step that expects none.
        for (auto& State : PC->GetEnhancedInputSubsystem()->GetActionStates())
            if (State.Action == GForwardAction) Got = State.Events;
        uint8 Want = 0;
        // The expected events are joined into the same kind of mask, so Started with Triggered is
        // compared as one value and an extra event fails as well as a lacking one.
        for (E Ev : S.Expected) Want |= static_cast<uint8>(Ev);
        EXPECT_EQ(Got, Want) << "step " << S.Input;
        EXPECT_EQ(Pawn->ForwardEventCount, S.Expected.Num()) << "handlers called, step " << S.Input;
        EXPECT_FLOAT_EQ(Pawn->ForwardValue, S.Value) << "value passed, step " << S.Input;
    }
}

TEST_F(PlayerInputTest, ModifiersNegateAndSwizzleIntoA2DValue)
{
    // With S and D held together the results of the two mappings are added: (-1, 0) + (0, 1) =
    // (-1, 1).
    const struct
    {
        TArray<FKey> Keys;
        FVector2D Expected;
    } Cases[] = {
        {{EKeys::S}, {-1, 0}},
        {{EKeys::D}, {0, 1}},
        {{EKeys::S, EKeys::D}, {-1, 1}},
    };
    for (const auto& C : Cases)
    {
        for (const FKey& K : C.Keys) Key(K, true);
        Tick();
        EXPECT_EQ(Pawn->Move, C.Expected);
        // The keys are released and a frame is run so that the next row starts with nothing held.
        // Move keeps its old value meanwhile, since the pawn binds only Triggered.
        for (const FKey& K : C.Keys) Key(K, false);
        Tick();
    }
}

TEST_F(PlayerInputTest, PollingSeesInjectedKeys)
{
    Key(EKeys::E, true);
    EXPECT_TRUE(PC->IsInputKeyDown(EKeys::E)) << "held state changes at once";
    EXPECT_FALSE(PC->WasInputKeyJustPressed(EKeys::E)) << "pressed-this-frame comes with the next processing";
    Tick(0.25f);
    EXPECT_TRUE(PC->WasInputKeyJustPressed(EKeys::E));
    Tick(0.25f);
    EXPECT_FALSE(PC->WasInputKeyJustPressed(EKeys::E)) << "a press is seen for one frame only";
    EXPECT_TRUE(PC->IsInputKeyDown(EKeys::E));
    // The two ticks of 0.25 s add up to 0.5 s: the frame that first saw the press counts in full.
    EXPECT_NEAR(PC->GetInputKeyTimeDown(EKeys::E), 0.5f, 1e-4);
    Key(EKeys::E, false);
    Tick();
    EXPECT_TRUE(PC->WasInputKeyJustReleased(EKeys::E));
    EXPECT_FALSE(PC->IsInputKeyDown(EKeys::E));
    EXPECT_FLOAT_EQ(PC->GetInputKeyTimeDown(EKeys::E), 0.f);
}

TEST_F(PlayerInputTest, DoubleClickIsRecognised)
{
    // From the platform: two presses within the double-click time.
    PC->InputPlatformKey(EKeys::LeftMouseButton, true);
    PC->InputPlatformKey(EKeys::LeftMouseButton, false);
    // The presses lie 0.2 s apart in world time, which is what the ticks advance; no real time has
    // to pass.
    Tick(0.2f);
    PC->InputPlatformKey(EKeys::LeftMouseButton, true);
    PC->InputPlatformKey(EKeys::LeftMouseButton, false);
    Tick(0.2f);
    EXPECT_EQ(Count("GrabDouble"), 1);
    EXPECT_EQ(Count("Grab"), 2) << "the second press is a press as well as a double click";

    // Too slow: two single clicks.
    Tick(1.f);
    // The full second before this press keeps it from pairing with the last click above.
    PC->InputPlatformKey(EKeys::LeftMouseButton, true);
    PC->InputPlatformKey(EKeys::LeftMouseButton, false);
    // A gap of 0.6 s is too long for a double click, so the count below stays at 1.
    Tick(0.6f);
    PC->InputPlatformKey(EKeys::LeftMouseButton, true);
    PC->InputPlatformKey(EKeys::LeftMouseButton, false);
    Tick();
    EXPECT_EQ(Count("GrabDouble"), 1);

    // Injected events are taken as given: presses never turn into double clicks, a double click is one.
    Key(EKeys::LeftMouseButton, true);
    Key(EKeys::LeftMouseButton, false);
    Key(EKeys::LeftMouseButton, true);
    Key(EKeys::LeftMouseButton, false);
    Tick();
    EXPECT_EQ(Count("GrabDouble"), 1);
    PC->InputKey(FInputKeyEventArgs(EKeys::LeftMouseButton, IE_DoubleClick));
    Tick();
    EXPECT_EQ(Count("GrabDouble"), 2);
}

TEST_F(PlayerInputTest, MouseWheelGivesOnePerNotchAndMouseMotionCounts)
{
    // The rows run one after another: two notches in a frame add up to 2, and the empty row must
    // read 0 although the frame before had movement. The wheel needs no release event.
    const struct
    {
        TArray<float> Notches;   // wheel events within one frame
        float Expected;
    } Cases[] = {{{1.f}, 1.f}, {{-1.f}, -1.f}, {{1.f, 1.f}, 2.f}, {{}, 0.f}};
    for (const auto& C : Cases)
    {
        for (float N : C.Notches) PC->InputMouseWheel(N);
        Tick();
        EXPECT_FLOAT_EQ(Pawn->WristAxis, C.Expected);
    }
    // SimulateKey's form of a notch: the wheel axis key with an axis event of amount 1.
    PC->InputKey(FInputKeyEventArgs(EKeys::MouseWheelAxis, IE_Axis, 1.f));
    Tick();
    EXPECT_FLOAT_EQ(Pawn->WristAxis, 1.f);

    PC->InputMouseMove(3.f, 0.f);
    PC->InputMouseMove(4.f, -2.f);
    Tick();
    EXPECT_FLOAT_EQ(Pawn->TurnAxis, 7.f) << "mouse X sums the frame's counts";
    // Vertical motion is summed the same way, 0 + -2 = -2, and is polled here because the pawn
    // binds no axis to it.
    EXPECT_FLOAT_EQ(PC->GetInputAnalogKeyState(EKeys::MouseY), -2.f);
    Tick();
    EXPECT_FLOAT_EQ(Pawn->TurnAxis, 0.f);
}

TEST_F(PlayerInputTest, CameraManagerPitchLimitsClampControlRotation)
{
    ASSERT_NE(PC->PlayerCameraManager, nullptr);
    PC->PlayerCameraManager->ViewPitchMin = -85.f;
    PC->PlayerCameraManager->ViewPitchMax = 85.f;
    // In the second row 80 with 20 more passes the upper limit and stops at 85; in the third, -80
    // with -40 stops at -85. The fifth has no pitch input at all: 120 was set directly and is
    // still brought down to 85 by the tick.
    const struct
    {
        FRotator Set;
        float PitchInput;
        FRotator Expected;
    } Cases[] = {
        {{10, 30, 0}, 0.f, {10, 30, 0}},
        {{80, 30, 0}, 20.f, {85, 30, 0}},
        {{-80, 30, 0}, -40.f, {-85, 30, 0}},
        {{350, 30, 0}, 0.f, {-10, 30, 0}},     // the same as -10: pitch is kept in (-180, 180]
        {{120, 400, 0}, 0.f, {85, 400, 0}},     // the yaw is not limited by default
    };
    for (const auto& C : Cases)
    {
        // Setting the whole rotation makes each row independent of the last. The limits are
        // checked after the tick, when the pitch input has been applied.
        PC->SetControlRotation(C.Set);
        PC->AddPitchInput(C.PitchInput);
        Tick();
        EXPECT_TRUE(PC->GetControlRotation().Equals(C.Expected, 1e-4)) << PC->GetControlRotation().ToString();
    }
}

TEST_F(PlayerInputTest, PawnTicksAfterItsController)
{
    Key(EKeys::W, true);
    Tick();
    // One tick calls the forward axis once, so FrameEvents is 1. Had the pawn ticked first, in the
    // order of spawning, it would have copied 0.
    EXPECT_EQ(Pawn->TickSawFrameEvents, Pawn->FrameEvents) << "the pawn's tick saw this frame's input";
}

TEST(InputSettingsTest, BrokenLinesNameFileLineAndFieldAndTheRestLoads)
{
    // A settings object of its own, so the broken text does not touch the shared one.
    UInputSettings Settings;
    TArray<FString> Errors;
    // The result is false as soon as any line is bad, even though the good lines are kept.
    EXPECT_FALSE(Settings.LoadFromString(R"([/Script/Engine.InputSettings]
+ActionMappings=(ActionName="Ok",Key=E)
+ActionMappings=(ActionName="Bad",Key=NotAKey)
+AxisMappings=(AxisName="Axis",Key=W,Scale=fast)
+AxisMappings=(AxisName="Axis",Key=S,Scale=-1.0)
+ActionMappings=ActionName="NoParens"
[/Script/Other]
+ActionMappings=(ActionName="OtherSection",Key=Q)
)",
                                         "Input.ini", Errors));
    ASSERT_EQ(Errors.Num(), 3);
    EXPECT_TRUE(Errors[0].Contains("Input.ini:3: Key")) << Errors[0];
    EXPECT_TRUE(Errors[1].Contains("Input.ini:4: Scale")) << Errors[1];
    EXPECT_TRUE(Errors[2].Contains("Input.ini:6: ActionMappings")) << Errors[2];
    // Only "Ok" remains: two entries were broken, and "OtherSection" lies outside the input
    // settings section and is passed over.
    ASSERT_EQ(Settings.GetActionMappings().Num(), 1);
    EXPECT_EQ(Settings.GetActionMappings()[0].Key, EKeys::E);
    ASSERT_EQ(Settings.GetAxisMappings().Num(), 1);
    EXPECT_FLOAT_EQ(Settings.GetAxisMappings()[0].Scale, -1.f);
}

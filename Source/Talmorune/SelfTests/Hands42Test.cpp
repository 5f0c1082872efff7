// The hands steering grip test: car by car, the desktop hands rest while the player sits, take the wheel on the
// click, stay locked on the rim with the wrist on its target while the wheel turns left and right ten times,
// and let go when the player leaves. The grip and rig export measures each hand.
#include "Engine/Content/Asset.h"
#include "Engine/Content/Material.h"
#include "Engine/Render/PointLightComponent.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/GripExport.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/PassengerCar.h"

using namespace SelfTest;

namespace
{
// Takes the cars one at a time through entering, gripping, measuring and leaving, then writes one
// JSON report. TickHands42Test advances the step table; the turn row repeats itself through GoTo
// until the count is reached, then jumps back to the enter row for the next car or falls through
// to the report. GCar selects the car and GSink.Turn the turn, and both live in globals because
// the steps share no locals. EnterRow and TurnRow are positions in the table and must be changed
// with it.
constexpr int32 EnterRow = 1, TurnRow = 3, ReportRow = 4;
constexpr int32 Turns = 10;

FSelfTestState GState;
TArray<TWeakObjectPtr<ATalmoPassengerCar>> GCars;
int32 GCar = 0;
TArray<TSharedPtr<FJsonValue>> GMetrics;
// Handed to each grip export. Turn goes back to 0 for every car, while the checks and metrics
// gather over the whole run.
FGripExportSink GSink{GState, GMetrics, 0};

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, true); }
// Null when the index is out of range or the car has been destroyed, since the list holds weak
// pointers. The tick tests for this before it runs a step that uses the car.
ATalmoPassengerCar* CarUnderTest() { return GCars.IsValidIndex(GCar) ? GCars[GCar].Get() : nullptr; }
FString KindOf(const ATalmoPassengerCar& Car) { return Car.Kind.ToString(); }

// The view the player and the camera take, as the player's own look would set it.
void Look(ATalmoPlayer& P, const FRotator& View)
{
    if (AController* C = P.GetController()) C->SetControlRotation(View);
    P.ResetLookInput();
    P.Camera->SetWorldRotation(View);
}

// A plain light over the shoulder and a plain material on the arms, so the shots show the gloves' shape.
void InspectionLight(ATalmoPlayer& P)
{
    UPointLightComponent* Light = NewObject<UPointLightComponent>(&P, UPointLightComponent::StaticClass(), FName("HandInspectionLight"));
    Light->SetupAttachment(P.Camera);
    Light->SetRelativeLocation(FVector(0, 0, 25));
    Light->SetIntensity(100000.f);
    Light->SetAttenuationRadius(250.f);
    // Without shadows the fingers do not darken the parts of the glove behind them.
    Light->SetCastShadows(false);
    // Registered last, once the attachment and light values are in place.
    Light->RegisterComponent();
}

void PlainArms(ATalmoPlayer& P)
{
    UMaterialInterface* Plain = LoadObject<UMaterialInterface>(nullptr, "/Engine/EngineMaterials/DefaultMaterial.DefaultMaterial");
    if (!Plain) Plain = LoadObject<UMaterialInterface>(nullptr, "/Engine/BasicShapes/BasicShapeMaterial");
    for (UPoseableMeshComponent* Arm : {P.LeftArm, P.RightArm})
        for (int32 i = 0; Arm && Plain && i < Arm->GetNumMaterials(); ++i) Arm->SetMaterial(i, Plain);
}
}  // namespace

void ATalmoPlayer::TickHands42Test(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    // Built once and kept for later calls, so the steps capture nothing and receive the player as
    // a parameter.
    static const FRow Steps[] = {
        {"collect the three cars (the electric carts aside)", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             if (HasSwitch("TalmoHandInspectionLight43")) InspectionLight(P);
             for (TActorIterator<ATalmoPassengerCar> It(P.GetWorld()); It; ++It)
                 if (It->Kind != FName("ElectricCart")) GCars.Add(*It);
             AddCheck("three_cars_present", GCars.Num() == 3);
             // The later rows rely on having a car to test, so the run ends here on any other
             // count.
             if (GCars.Num() != 3)
             {
                 GState.Finish();
                 return EndTestRun();
             }
             GCar = 0;
         }},
        {"enter at the door, aim at the wheel and click it", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoPassengerCar* Car = CarUnderTest();
             const FString Kind = KindOf(*Car);
             P.SetActorLocation(Car->GetDoorPoint(true));
             AddCheck(Kind + "_enter", Car->TryEnter(&P));
             // Must be read between entering and the click: it shows that sitting down alone does
             // not put the hands on the wheel.
             AddCheck(Kind + "_hands_rest_until_click", !P.HandsOnWheel);
             const FVector Eye = Car->GetDriverViewLocation();
             // The aim runs from the driver's eye to the wheel's origin, and the camera is then
             // placed at that same eye, so view and position match when the click is made.
             const FVector ToWheel = Car->FindPart(FName("SteeringWheel"))->GetComponentLocation() - Eye;
             const FRotator Aim(ToWheel.Rotation().Pitch, ToWheel.Rotation().Yaw, 0);
             Look(P, Aim);
             P.Camera->SetWorldLocation(Eye);
             P.ClickCabControl();
             if (HasSwitch("TalmoHandInspectionLight43")) PlainArms(P);
             AddCheck(Kind + "_actual_wheel_click_starts_grip", P.HandsOnWheel);
             GSink.Turn = 0;
         }},
        {"the wheel straight: measure both hands, a shot", 1.3f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoPassengerCar* Car = CarUnderTest();
             // Measured before the view may change for the shot, 1.3 s after the click so the
             // hands have had time to move to the rim.
             ExportGrip42(P, *Car, true, GSink);
             const FString Shots = ReadSwitchValue("TalmoHandShots43=");
             if (!Shots.IsEmpty())
             {
                 // Only for this kind the view is lowered to 22 degrees below level, facing along
                 // the car; the others keep the aim at the wheel.
                 if (Car->Kind == FName("Pickup")) Look(P, FRotator(-22, Car->GetRootComponent()->GetComponentRotation().Yaw, 0));
                 CaptureShot(Shots + "/" + KindOf(*Car) + "_straight.png");
             }
             // Starts the first turn, which the next row measures 0.32 s later.
             Car->SteeringInput = 1.f;
         }},
        {"turn the wheel the other way and measure, ten times; then leave", 0.32f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoPassengerCar* Car = CarUnderTest();
             ++GSink.Turn;
             ExportGrip42(P, *Car, false, GSink);
             // Measuring comes first, then the input flips for the next turn. Turn 1 is measured
             // under +1 and sets -1, turn 2 is measured under -1 and sets +1, and so on; after
             // turn 10 the value is replaced by 0 below.
             Car->SteeringInput = GSink.Turn % 2 == 1 ? -1.f : 1.f;
             if (GSink.Turn < Turns) return GState.GoTo(TurnRow);
             Car->SteeringInput = 0.f;
             AddCheck(KindOf(*Car) + "_exit", Car->TryExit());
             // After the last car GCar equals the list size, no jump is made and the table moves
             // on to the report.
             if (++GCar < GCars.Num()) GState.GoTo(EnterRow);
         }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
             Report->SetBoolField("passed", AllChecksPassed(GState.Checks));
             Report->SetArrayField("checks", GState.Checks);
             Report->SetArrayField("metrics", GMetrics);
             SaveJsonReport(Report, ReadSwitchValue("TalmoHands42Report="));
             GState.Finish();
             EndTestRun();
         }},
    };
    // Five rows with the report at index 4; adding a row without moving ReportRow stops the build.
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (!GState.Run("TalmoHands42Test", DeltaSeconds)) return;
    // A car that went away mid-run ends the run with what it has.
    if (GState.Step > 0 && GState.Step < ReportRow && !CarUnderTest()) GState.GoTo(ReportRow);
    RunSteps(GState, Steps, *this);
}

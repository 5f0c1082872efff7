// The tool grab test: every hand tool of the level in turn, with one hand (the right, or the left with
// TalmoToolLeft): put it back where it lay at the start, stand beside it, aim and grab, check it is held and
// still a free physics body, measure the glove's skin against its grip surface, photograph it, release it.
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Player/Tool.h"
#include "Talmorune/SelfTests/GripMeasure.h"
#include "Talmorune/SelfTests/Harness.h"


using namespace SelfTest;

namespace
{
constexpr int32 SetUpRow = 1;       // the row each tool's turn starts at
constexpr int32 ReportRow = 6;      // the script's last row
constexpr double LowToolCm = 50.0;  // tools lying lower than this are taken crouched, from closer by

FSelfTestState GState;
bool GLeft = false;
TArray<TWeakObjectPtr<ATalmoTool>> GTools;
TArray<FTransform> GStartTransforms;
int32 GIndex = 0;

void Log(bool bOk, const FString& Text) { AppendResultLine(GState, bOk, Text); }
int32 HandIndex() { return GLeft ? 0 : 1; }
ATalmoTool* Tool() { return GTools.IsValidIndex(GIndex) ? GTools[GIndex].Get() : nullptr; }
FString ToolName() { return Tool() ? Tool()->ItemName : FString("Ferramenta"); }

}  // namespace

void ATalmoPlayer::TickToolTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"collect every tool of the level where it lies", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             for (TActorIterator<ATalmoTool> It(P.GetWorld()); It; ++It)
             {
                 GTools.Add(*It);
                 GStartTransforms.Add(It->ItemMesh->GetComponentTransform());
             }
             P.HelpShown = false;
         }},
        {"put the tool back where it lay and stand beside it", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoTool* T = Tool();
             if (GIndex >= GTools.Num()) return GState.GoTo(ReportRow);
             if (!T)
             {
                 ++GIndex;  // a tool destroyed since the start has no turn left
                 return GState.GoTo(SetUpRow);
             }
             UStaticMeshComponent* Mesh = T->ItemMesh;
             Mesh->SetWorldTransform(GStartTransforms[GIndex], false, nullptr, ETeleportType::TeleportPhysics);
             Mesh->SetPhysicsLinearVelocity(FVector::ZeroVector);
             Mesh->SetPhysicsAngularVelocityInDegrees(FVector::ZeroVector);
             const FVector Grip = T->GetHandGripTransform(GLeft).GetLocation();
             const bool bLow = T->GetActorLocation().Z < LowToolCm;
             P.UnCrouch();
             P.SetActorLocation(FVector(Grip.X, Grip.Y + (bLow ? 38.0 : 48.0), 92.0));
             if (bLow) P.Crouch();
         }},
        {"aim at the tool and grab it", 0.8f, nullptr,
         [](ATalmoPlayer& P) {
             const FRotator Aim = (Tool()->GetActorLocation() - P.Camera->GetComponentLocation()).Rotation();
             if (AController* C = P.GetController()) C->SetControlRotation(Aim);
             P.Camera->SetWorldRotation(Aim);
             if (GLeft)
                 P.OnGrabLeftPressed();
             else
                 P.OnGrabRightPressed();
         }},
        {"the tool is held and stays a free physics body", 2.5f, nullptr,
         [](ATalmoPlayer& P) {
             const ATalmoTool* T = Tool();
             const ATalmoPickup* Held = GLeft ? P.HeldLeft : P.HeldRight;
             Log(Held == T && T->Held, ToolName() + " acquired within reach");
             Log(T->ItemMesh->IsSimulatingPhysics() && T->ItemMesh->GetCollisionEnabled() == ECollisionEnabled::QueryAndPhysics &&
                     !T->GetAttachParentActor(),
                 ToolName() + " remains physical without parenting");
             if (AController* C = P.GetController()) C->SetControlRotation(FRotator(-15, -90, 0));
         }},
        {"the glove's skin touches the grip; photograph it", 1.2f, nullptr,
         [](ATalmoPlayer& P) {
             const FTalmoGripTarget Grip = P.GetGripTarget(HandIndex());
             const ATalmoPickup* Held = GLeft ? P.HeldLeft : P.HeldRight;
             const float Least = GripMeasure::ArmGap(P, HandIndex(), Grip);
             Log(Grip.Valid && Held == Tool() && Least > -0.25f && Least < 0.5f,
                 FString::Printf("%s skin contact minimum %.3f cm", *ToolName(), Least));
             CaptureShot(FString::Printf("Evolution/HandsV5/%stool_%d.png", GLeft ? "left_" : "", GIndex));
         }},
        {"release the tool; it falls free", 0.25f, nullptr,
         [](ATalmoPlayer& P) {
             if (GLeft)
                 P.OnGrabLeftReleased();
             else
                 P.OnGrabRightReleased();
             const ATalmoTool* T = Tool();
             Log(!T->Held && T->ItemMesh->IsSimulatingPhysics(), ToolName() + " released to gravity");
             ++GIndex;
             GState.GoTo(SetUpRow);
         }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             SaveTextReport(GState.ReportText, GLeft ? "Evolution/SimpleGrip/left_tool_tests.txt" : "Evolution/HandsV5/tool_tests.txt");
             GState.Finish();
             EndTestRunWithStatus(GState.AllPassed);
         }},
    };
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (!GState.bSwitchesRead) GLeft = HasSwitch("TalmoToolLeft");
    if (!GState.Run("TalmoToolTest", DeltaSeconds)) return;
    // A tool destroyed during its own turn ends that turn; the set-up row skips it.
    if (GState.Step > SetUpRow && GState.Step < ReportRow && !Tool())
    {
        ++GIndex;
        GState.GoTo(SetUpRow);
    }
    RunSteps(GState, Steps, *this);
}

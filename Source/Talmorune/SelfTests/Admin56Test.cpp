// The administration-building self-test: the six tagged geometry groups with their own meshes and
// detail levels, the two flags, the building's fit and height, its fifteen lights, walkable floors at surveyed
// points and the walkway zones around it. A preview and a timed screenshot tour place the camera instead.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/World/SafetyZones.h"

using namespace SelfTest;

namespace
{
// The step lambdas capture nothing, so whatever must outlast one tick, such as the recorded
// checks, the preview flag and the shot count, lives at file level.
FSelfTestState GState;
bool GPreviewPlaced = false;
// Serves both as the number in the next shot's file name and as the factor in the time at which
// that shot is due.
int32 GShotsTaken = 0;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

// With no directory given the bare name is returned, because joining would yield a path that
// starts with a slash. "out" and "admin56.json" give "out/admin56.json".
FString InFolder(const FString& Dir, const FString& Name) { return Dir.IsEmpty() ? Name : Dir + "/" + Name; }

// "V(X=11400.00, Y=17800.00)": the non-zero components only.
FString CompactVector(const FVector& V)
{
    FString Out = "V(";
    bool bFirst = true;
    // bFirst drops only once a component is written, so the separator comes out right even when X
    // is zero: (0, 5, 2) gives "V(Y=5.00, Z=2.00)" and the zero vector gives "V()". The text
    // becomes part of check names, so a change here renames entries in the report.
    const auto Add = [&](const char* Axis, double Value) {
        if (Value == 0.0) return;
        Out += FString::Printf("%s%s=%.2f", bFirst ? "" : ", ", Axis, Value);
        bFirst = false;
    };
    Add("X", V.X);
    Add("Y", V.Y);
    Add("Z", V.Z);
    return Out + ")";
}

void ProbeWalkableFloor(const ATalmoPlayer& Player, double X, double Y, double ExpectedZ)
{
    FHitResult Hit;
    // Straight down from height 120 to -30, so a floor outside that band counts as missing. The
    // player is the actor to ignore; otherwise his own body could be what the trace meets.
    const bool bHit = Player.GetWorld()->LineTraceSingleByChannel(Hit, FVector(X, Y, 120), FVector(X, Y, -30), ECC_Visibility,
                                                                  FCollisionQueryParams(FName("Admin56"), false, &Player));
    // The height may be off by less than 3 units either way: an expected 21.5 accepts 18.5 to
    // 24.5, ends excluded. An upward normal above 0.9 means a slope under about 25.8 degrees.
    // Without a hit the remaining conditions are not evaluated.
    AddCheck(FString::Printf("walkable_floor_%.0f_%.0f", X, Y), bHit && FMath::Abs(Hit.ImpactPoint.Z - ExpectedZ) < 3.0 && Hit.ImpactNormal.Z > 0.9);
}

bool HasMaterialNamed(const TArray<FString>& Names, const char* Wanted)
{
    for (const FString& N : Names)
        if (N.Equals(Wanted, ESearchCase::IgnoreCase)) return true;
    return false;
}

void CheckGeometryGroups(const ATalmoPlayer& Player)
{
    const UWorld* World = Player.GetWorld();
    static const char* const Groups[] = {"Architecture", "Interior", "Site", "Landscape", "Lighting", "Flags"};
    int32 Present = 0;
    // Goes by actor tag, for example "Admin56_Site". With duplicates the count check fails, yet
    // the later checks still run on the last actor found. With none, the group's remaining checks
    // are left out of the report and Present ends below six.
    for (const char* Group : Groups)
    {
        const FString G = Group;
        const FName Tag(FString("Admin56_") + G);
        int32 Count = 0;
        AStaticMeshActor* Actor = nullptr;
        for (TActorIterator<AStaticMeshActor> It(World); It; ++It)
            if (It->ActorHasTag(Tag))
            {
                ++Count;
                Actor = *It;
            }
        AddCheck(G + "_one_shared_mesh_actor", Count == 1);
        if (!Actor) continue;
        ++Present;
        const UStaticMeshComponent* Component = Actor->GetStaticMeshComponent();
        const UStaticMesh* Mesh = Component ? Component->GetStaticMesh() : nullptr;
        // The whole asset path is searched, so a folder called Admin56 satisfies this as well as a
        // mesh name.
        AddCheck(G + "_dedicated_asset_present", Mesh && Mesh->GetPathName().Contains("Admin56", ESearchCase::IgnoreCase));
        const bool bFlags = G == "Flags";
        // Flags and Lighting are exempt from the detail-level rule. A missing mesh adds no entry
        // here, since the check above has already failed for it.
        if (!bFlags && G != "Lighting" && Mesh) AddCheck(G + "_three_distance_LODs", Mesh->GetNumLODs() >= 3);
        if (bFlags)
        {
            // A missing component yields zero slots, which also keeps the loop below from reaching
            // through a null pointer.
            const int32 Slots = Component ? Component->GetNumMaterials() : 0;
            AddCheck("exactly_two_flag_materials", Slots == 2);
            // An empty slot adds no name but still counts in Slots. Two slots with both names
            // found therefore means one slot for each flag.
            TArray<FString> Names;
            for (int32 I = 0; I < Slots; ++I)
                if (const UMaterialInterface* M = Component->GetMaterial(I)) Names.Add(M->GetName());
            AddCheck("Brazil_flag_present", HasMaterialNamed(Names, "M_AD56_Bandeira_Brasil"));
            AddCheck("Santa_Catarina_flag_present", HasMaterialNamed(Names, "M_AD56_Bandeira_Santa_Catarina"));
        }
        if (G == "Architecture")
        {
            FVector Origin, Extent;
            // The bounds come as a centre and half-sizes, so the east face is centre plus extent:
            // a centre of 13000 with an extent of 1450 ends at 14450, which fits.
            Actor->GetActorBounds(false, Origin, Extent);
            const double MaxX = Origin.X + Extent.X;
            AddCheck("back_fits_inside_east_wall", MaxX > 14400.0 && MaxX < 14467.0);
            // Extent.Z is half the height, so the accepted building is between 900 and 1020 units
            // high.
            AddCheck("correct_two_storey_scale", Extent.Z > 450.0 && Extent.Z < 510.0);
        }
    }
    AddCheck("six_geometry_groups", Present == 6);
}

// Counts tagged actors, not light components: an actor carrying several lights adds one.
int32 CountLights(const ATalmoPlayer& Player)
{
    int32 Lights = 0;
    for (TActorIterator<AActor> It(Player.GetWorld()); It; ++It)
        if (It->ActorHasTag(FName("Admin56Light"))) ++Lights;
    return Lights;
}

void CheckWalkwayZones()
{
    // The count takes in the whole zone list, so adding or removing a zone anywhere means changing
    // this number and the check's name.
    AddCheck("106_safety_zones_include_admin_access", GetSafetyZoneCount() == 106);
    for (const FVector& P : {FVector(11400, 17800, 0), FVector(12800, 15400, 0), FVector(12800, 20200, 0), FVector(12130, 17800, 42)})
        AddCheck("admin_footpath_registered_" + CompactVector(P), IsInSafetyZone(P, 0.f));
    AddCheck("obsolete_path_through_building_removed", !IsInSafetyZone(FVector(14200, 17800, 0), 0.f));
}

// The timed screenshot tour: three fixed viewpoints, one shot each, then the exit.
void RunShotTour(ATalmoPlayer& P, double Now, const FString& Dir)
{
    struct FView
    {
        FVector Position, Target;
    };
    static const FView Views[] = {
        {FVector(9500, 14800, 250), FVector(12900, 17700, 420)},
        {FVector(10950, 17500, 170), FVector(12300, 18100, 310)},
        {FVector(11200, 21000, 220), FVector(13100, 18000, 400)},
    };
    // The views change at 9, 14 and 19 s while the shots fall due just after 8, 13 and 18 s. That
    // leaves about four seconds to settle before a shot and one second after it before the camera
    // jumps.
    const int32 View = Now < 9.0 ? 0 : Now < 14.0 ? 1 : Now < 19.0 ? 2 : -1;
    if (View >= 0)
    {
        // Repeated on each tick of a view, so that neither falling nor input shifts the picture
        // and no help or message covers it.
        P.GetCharacterMovement()->SetMovementMode(MOVE_None);
        P.HelpShown = false;
        P.TimedMessageExpiry = 0.f;
        // The table holds eye points and the actor is put 70 units lower: the first view's 250
        // becomes 180. The direction is still worked out from the eye point itself.
        P.SetActorLocation(Views[View].Position - FVector(0, 0, 70));
        if (AController* C = P.GetController()) C->SetControlRotation((Views[View].Target - Views[View].Position).Rotation());
        P.ResetLookInput();
    }
    // At most one shot is taken per tick. This stands before the end of the run below, so a shot
    // that is due on the closing tick is still requested first.
    if (GShotsTaken < 3 && Now > 8.0 + 5.0 * GShotsTaken)
    {
        CaptureShot(InFolder(Dir, FString::Printf("admin56_%d.png", GShotsTaken)));
        ++GShotsTaken;
    }
    if (View < 0) EndTestRun();
}
}  // namespace

void ATalmoPlayer::TickAdmin56Test(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"the six tagged geometry groups: one mesh actor each, own assets, detail levels, flags, fit and height", 0.f, nullptr,
         [](ATalmoPlayer& P) { CheckGeometryGroups(P); }},
        {"fifteen lights; walkable floors at the surveyed points", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             // The last three points lie 200 units apart along Y and rise by 9 each time. That
             // step exceeds the tolerance of 3, so a flat floor at one height cannot pass them
             // all.
             AddCheck("fifteen_culled_warm_lights", CountLights(P) == 15);
             ProbeWalkableFloor(P, 12130, 17800, 42);
             ProbeWalkableFloor(P, 11800, 17800, 16);
             ProbeWalkableFloor(P, 12100, 17000, 21.5);
             ProbeWalkableFloor(P, 12100, 17200, 30.5);
             ProbeWalkableFloor(P, 12100, 17400, 39.5);
         }},
        {"the walkway zones reach the building and no longer cross it", 0.f, nullptr, [](ATalmoPlayer&) { CheckWalkwayZones(); }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
             Report->SetBoolField("passed", AllChecksPassed(GState.Checks));
             Report->SetArrayField("checks", GState.Checks);
             SaveJsonReport(Report, InFolder(ReadSwitchValue("TalmoAdmin56Dir="), "admin56.json"));
             GState.Finish();
             EndTestRun();
         }},
    };
    const bool bTest = HasSwitch("TalmoAdmin56Test");
    const bool bShots = HasSwitch("TalmoAdmin56Shots");
    const bool bPreview = HasSwitch("TalmoAdmin56Preview");
    if (!bTest && !bShots && !bPreview) return;
    const double Now = GetWorld()->GetTimeSeconds();
    // Holds back all three modes. The shot tour reads the same world clock, so its first view
    // lasts from 4 to 9 s.
    if (Now < 4.0) return;   // the level settles first
    // With several switches given, the shots win over the preview and the preview wins over the
    // test.
    if (bShots) return RunShotTour(*this, Now, ReadSwitchValue("TalmoAdmin56Dir="));
    if (bPreview)
    {
        // Placed once and then left alone, so the player can walk around from there.
        if (GPreviewPlaced) return;
        GPreviewPlaced = true;
        SetActorLocation(FVector(11400, 16600, 93));
        if (AController* C = GetController()) C->SetControlRotation(FRotator(6, 50, 0));
        ResetLookInput();
        ShowTimedMessage("CENTRO ADMINISTRATIVO | Fachada de vidro, jardins e bandeiras Brasil e Santa Catarina");
        return;
    }
    if (GState.Run("TalmoAdmin56Test", DeltaSeconds)) RunSteps(GState, Steps, *this);
}

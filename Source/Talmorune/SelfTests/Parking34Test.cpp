// The parking-structure self-test: by scene queries only, the covered parking of the port, its
// markings and its three parked cars (meshes, collision, size, orientation), roofed and level bays occupied
// where a car stands, a clear manoeuvre aisle and a free pedestrian path behind the bays. Previews place the
// player at fixed viewpoints.
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"

using namespace SelfTest;

namespace
{
// The row order in TickParkingTest matters: the first row fills GPickup, GSedan and GBeetle, and
// the next two build their collision queries from them. GState gathers the checks until the last
// row saves the report.
FSelfTestState GState;
// Set on the first frame after the 2 s wait, whether or not a preview switch is given, so the
// player is placed at most once and can walk away afterwards.
bool GPreviewPlaced = false;
// The parked cars found by the first row, read by the bay rows (the scene is static).
const AStaticMeshActor* GPickup = nullptr;
const AStaticMeshActor* GSedan = nullptr;
const AStaticMeshActor* GBeetle = nullptr;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

enum class ERole { None, Structure, Markings, Pickup, Sedan, Beetle };

// Compares the whole mesh name without regard to case. The pickup and the sedan each answer to two
// mesh names, so a level holding one of each name counts two cars and fails the check for one.
ERole RoleOf(const FString& MeshName)
{
    const auto Is = [&MeshName](const char* Name) { return MeshName.Equals(Name, ESearchCase::IgnoreCase); };
    if (Is("SM_ParkingStructure34")) return ERole::Structure;
    if (Is("SM_ParkingMarkings34")) return ERole::Markings;
    if (Is("SM_RAM1500_35") || Is("SM_RAM42_Parked")) return ERole::Pickup;
    if (Is("SM_BMW530i_37") || Is("SM_Sedan41_Parked")) return ERole::Sedan;
    if (Is("SM_Fusca_38")) return ERole::Beetle;
    return ERole::None;
}

// The limits a parked car of one kind keeps; both ends of a range are excluded.
struct FCarLimits
{
    // Half extents along the world axes, in cm. X is the length only because the cars are parked
    // along X. The initialisers below are positional, so a change of order here must be made there
    // too.
    double MaxHalfY, MinHalfX, MaxHalfX, MinHalfZ, MaxHalfZ;
    int32 MinSlots;
    const char* Names[5];  // rear, width, nose, size, materials
};

const FCarLimits PickupLimits{135, 280, 320, 90, 115, 12,
                              {"ram_rear_clear_of_pedestrian_walkway", "ram_fits_bay_width_with_mirrors", "ram_nose_faces_maneuver_aisle",
                               "ram_vehicle_size_in_metres", "ram_all_material_slots_assigned"}};
const FCarLimits SedanLimits{120, 235, 260, 70, 85, 16,
                             {"sedan_rear_clear_of_pedestrian_walkway", "sedan_fits_bay_width_with_mirrors", "sedan_nose_faces_maneuver_aisle",
                              "sedan_size_and_low_roof", "sedan_paint_glass_lamps_wheels_assigned"}};
const FCarLimits BeetleLimits{110, 195, 230, 70, 85, 12,
                              {"fusca_rear_clear_of_pedestrian_walkway", "fusca_fits_bay_with_mirrors", "fusca_nose_faces_aisle",
                               "fusca_dimensions_and_round_roof", "fusca_paint_chrome_whitewalls_glass_assigned"}};

void CheckCar(const AStaticMeshActor* Car, const FCarLimits& L)
{
    FVector Origin, Half;
    Car->GetActorBounds(false, Origin, Half);
    const auto Between = [](double V, double Lo, double Hi) { return V > Lo && V < Hi; };
    // The nose points to -X, so the rear is the far X side of the bounds. The limit of 13780
    // leaves 90 cm to the near side of the path capsules, which reach from 13870 to 13930.
    AddCheck(L.Names[0], Origin.X + Half.X < 13780.0);
    AddCheck(L.Names[1], Half.Y < L.MaxHalfY);
    // A forward X below -0.99 allows about 8 degrees off the -X direction, so a car reversed in
    // its bay fails although its bounds are the same.
    AddCheck(L.Names[2], Car->GetActorForwardVector().X < -0.99);
    AddCheck(L.Names[3], Between(Half.X, L.MinHalfX, L.MaxHalfX) && Between(Half.Z, L.MinHalfZ, L.MaxHalfZ));
    AddCheck(L.Names[4], Car->GetStaticMeshComponent()->GetNumMaterials() >= L.MinSlots);
}

// The centres must lie farther apart in Y than both half widths plus 10 cm. Half widths of 130 and
// 115 ask for more than 255 cm, which neighbouring bays, 280 cm apart, provide.
bool ApartInY(const AActor* A, const AActor* B)
{
    FVector OA, HA, OB, HB;
    A->GetActorBounds(false, OA, HA);
    B->GetActorBounds(false, OB, HB);
    return FMath::Abs(OA.Y - OB.Y) > HA.Y + HB.Y + 10.0;
}

// Bays count from 1: bay 1 is centred at Y 6960, bay 10 at 9480 and bay 12 at 10040.
double BayY(int32 Bay) { return 6960.0 + 280.0 * (Bay - 1); }

// Queries that see through the player and, unless a bay's own car is to be seen, the parked cars.
FCollisionQueryParams IgnorePlayer(const ATalmoPlayer& Player) { return FCollisionQueryParams(FName("Parking34"), false, &Player); }
FCollisionQueryParams IgnorePlayerAndCars(const ATalmoPlayer& Player)
{
    FCollisionQueryParams Params = IgnorePlayer(Player);
    for (const AActor* Car : {static_cast<const AActor*>(GPickup), static_cast<const AActor*>(GSedan), static_cast<const AActor*>(GBeetle)})
        Params.AddIgnoredActor(Car);
    return Params;
}

// The collision checks are added once per matching actor, so a missing mesh adds none and shows up
// only in the counts after the loop. With duplicates the last one found is measured, and the count
// check fails.
void CheckStructureAndCars(const ATalmoPlayer& Player)
{
    int32 Structures = 0, Markings = 0, Pickups = 0, Sedans = 0, Beetles = 0;
    AStaticMeshActor *Pickup = nullptr, *Sedan = nullptr, *Beetle = nullptr;
    bool bBrownWall = false;

    for (TActorIterator<AStaticMeshActor> It(Player.GetWorld()); It; ++It)
    {
        const UStaticMeshComponent* Mesh = It->GetStaticMeshComponent();
        if (!Mesh || !Mesh->GetStaticMesh()) continue;
        const bool bBlocks = Mesh->IsCollisionEnabled();
        switch (RoleOf(Mesh->GetStaticMesh()->GetName()))
        {
        case ERole::Structure: ++Structures; AddCheck("structure_blocks_vehicles_and_people", bBlocks); break;
        case ERole::Markings: ++Markings; AddCheck("paint_and_surface_have_no_step_collision", !bBlocks); break;
        case ERole::Pickup: ++Pickups; AddCheck("ram_blocks_player", bBlocks); Pickup = *It; break;
        case ERole::Sedan: ++Sedans; AddCheck("sedan_blocks_player", bBlocks); Sedan = *It; break;
        case ERole::Beetle: ++Beetles; AddCheck("fusca_blocks_player", bBlocks); Beetle = *It; break;
        case ERole::None: break;
        }
        // One slot with this material on one static mesh actor in the level is enough; the check
        // does not ask which mesh carries it.
        for (int32 I = 0; I < Mesh->GetNumMaterials(); ++I)
            if (const UMaterialInterface* M = Mesh->GetMaterial(I); M && M->GetName().Equals("M_Muro_Marrom_Escuro", ESearchCase::IgnoreCase))
                bBrownWall = true;
    }

    AddCheck("single_parking_structure_and_markings", Structures == 1 && Markings == 1);
    AddCheck("brown_perimeter_wall_material_applied", bBrownWall);
    AddCheck("one_ram_1500_parked", Pickups == 1);
    if (Pickup) CheckCar(Pickup, PickupLimits);
    AddCheck("one_sedan_530i_parked", Sedans == 1);
    if (Sedan)
    {
        CheckCar(Sedan, SedanLimits);
        if (Pickup) AddCheck("parked_cars_do_not_overlap", ApartInY(Sedan, Pickup));
    }
    AddCheck("one_fusca_parked", Beetles == 1);
    if (Beetle)
    {
        CheckCar(Beetle, BeetleLimits);
        if (Sedan) AddCheck("fusca_and_sedan_do_not_overlap", ApartInY(Beetle, Sedan));
    }
    GPickup = Pickup;
    GSedan = Sedan;
    GBeetle = Beetle;
}

void CheckBays(const ATalmoPlayer& Player)
{
    const UWorld* World = Player.GetWorld();
    const FCollisionQueryParams OwnCarSeen = IgnorePlayer(Player);
    const FCollisionQueryParams IgnoreAll = IgnorePlayerAndCars(Player);
    const AActor* BayCars[3] = {GPickup, GSedan, GBeetle};
    for (int32 Bay = 1; Bay <= 12; ++Bay)
    {
        const double Y = BayY(Bay);
        FHitResult Roof;
        // The trace falls from above the roof and ends at 200, well over the floor. A hit must lie
        // between 330 and 410, so something higher or lower than the roof does not count as cover.
        const bool bRoof = World->LineTraceSingleByChannel(Roof, FVector(13500, Y, 650), FVector(13500, Y, 200), ECC_Visibility, IgnoreAll);
        AddCheck(FString::Printf("bay_%02d_roof_cover", Bay), bRoof && Roof.ImpactPoint.Z > 330.0 && Roof.ImpactPoint.Z < 410.0);

        // Bays 10, 11 and 12 map to indices 0, 1 and 2: pickup, sedan, beetle. A car that was not
        // found makes its bay expected to be empty.
        const bool bCarExpected = Bay >= 10 && BayCars[Bay - 10] != nullptr;
        // The box spans Z 30 to 160, so it clears a level floor and stays below the roof. The cars
        // are visible to the query only in a bay that should hold one; elsewhere other geometry
        // alone can block it.
        const bool bBlocked = World->OverlapBlockingTestByChannel(FVector(13450, Y, 95), FQuat::Identity, ECC_Pawn,
                                                                  FCollisionShape::MakeBox(FVector(180, 90, 65)), bCarExpected ? OwnCarSeen : IgnoreAll);
        AddCheck(FString::Printf("bay_%02d_expected_occupancy", Bay), bBlocked == bCarExpected);

        FHitResult Floor;
        // Starts at 180, under the roof, and ends 20 cm below zero, so a sunken floor can still be
        // hit and then fail the 2 cm limit.
        const bool bFloor = World->LineTraceSingleByChannel(Floor, FVector(13450, Y, 180), FVector(13450, Y, -20), ECC_Visibility, IgnoreAll);
        AddCheck(FString::Printf("bay_%02d_existing_ground_level", Bay), bFloor && FMath::Abs(Floor.ImpactPoint.Z) < 2.0);
    }
}

void CheckAisleAndPath(const ATalmoPlayer& Player)
{
    const UWorld* World = Player.GetWorld();
    const FCollisionQueryParams IgnoreAll = IgnorePlayerAndCars(Player);
    const FQuat Across(FRotator(0, 90, 0));
    // The quarter turn lays the box's 380 cm length along Y. At steps of 250 cm neighbouring boxes
    // overlap, so the 17 of them sweep the aisle from Y 6310 to 10690 without gaps.
    for (int32 Y = 6500; Y <= 10500; Y += 250)
        AddCheck(FString::Printf("maneuver_aisle_%d", Y),
                 !World->OverlapBlockingTestByChannel(FVector(12800, Y, 100), Across, ECC_Pawn, FCollisionShape::MakeBox(FVector(190, 90, 65)), IgnoreAll));
    // Each capsule is 178 cm tall and stands 3 cm above zero, so level ground does not block it.
    // These are samples 200 cm apart, not a continuous sweep.
    for (int32 Y = 6900; Y <= 10100; Y += 200)
        AddCheck(FString::Printf("rear_pedestrian_path_%d", Y),
                 !World->OverlapBlockingTestByChannel(FVector(13900, Y, 92), FQuat::Identity, ECC_Pawn, FCollisionShape::MakeCapsule(30, 89), IgnoreAll));
}
}  // namespace

void ATalmoPlayer::TickParkingTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"the structure, its markings and the three parked cars", 0.f, nullptr, [](ATalmoPlayer& P) { CheckStructureAndCars(P); }},
        {"the twelve bays: roofed, occupied where a car stands, level", 0.f, nullptr, [](ATalmoPlayer& P) { CheckBays(P); }},
        {"the manoeuvre aisle and the pedestrian path behind the bays are clear", 0.f, nullptr, [](ATalmoPlayer& P) { CheckAisleAndPath(P); }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             SaveChecksReport(GState, ReadSwitchValue("TalmoParking34Report="));
             GState.Finish();
             EndTestRun();
         }},
    };
    struct FView
    {
        const char* Switch;
        FVector Location;
        float Pitch, Yaw;
    };
    static const FView Views[] = {
        {"TalmoFusca38Preview", FVector(12900, 10580, 92), -6, -41},
        {"TalmoSedan37Preview", FVector(12850, 10260, 92), -5, -39},
        {"TalmoRAM35Preview", FVector(12550, 10150, 92), 0, -36},
        {"TalmoParking34Preview", FVector(11500, 6600, 92), 0, 44},
    };
    if (GetWorld()->GetTimeSeconds() < 2.0) return;   // the level settles first
    if (!GPreviewPlaced)
    {
        GPreviewPlaced = true;
        // The first switch found in table order wins if several are given.
        for (const FView& V : Views)
            if (HasSwitch(V.Switch))
            {
                SetActorLocation(V.Location);
                if (AController* C = GetController()) C->SetControlRotation(FRotator(V.Pitch, V.Yaw, 0));
                break;
            }
    }
    if (GState.Run("TalmoParking34Test", DeltaSeconds)) RunSteps(GState, Steps, *this);
}

// The game module's reflected roster: classes, the grip profile structure and the enumerations.
#include "Talmorune/Hands/GripProfile.h"

#include <gtest/gtest.h>

// The last entry is looked up at Count - 1, which ties the count to numbering from zero:
// ETalmoTowAction has 12 entries and Stop is 11. Adding an entry changes the count, and adding it
// before the last one moves the last name as well. The names in between are not compared.
TEST(Roster, EnumerationsHaveTheirValues)
{
    struct FCase
    {
        const char* Path;
        int32 Count;
        const char* Last;
    };
    const FCase Cases[] = {
        {"/Script/Talmorune.ETalmoIgnition", 3, "Running"},
        {"/Script/Talmorune.ETalmoDockGuide", 6, "Blocked"},
        {"/Script/Talmorune.ETalmoGripSurface", 4, "Torus"},
        {"/Script/Talmorune.ETalmoGripType", 8, "Lever"},
        {"/Script/Talmorune.ETalmoSeaIncident", 6, "Dead"},
        {"/Script/Talmorune.ETalmoTowAction", 12, "Stop"},
    };
    for (const FCase& C : Cases)
    {
        const UEnum* E = UEnum::FindByPath(C.Path);
        // ASSERT leaves the whole test at once, so E is not dereferenced when null, but the rows
        // after a failing one are not tried either. The path in the message tells which row it
        // was. The other tables here work the same way.
        ASSERT_NE(E, nullptr) << C.Path;
        EXPECT_EQ(E->NumEnums(), C.Count) << C.Path;
        EXPECT_EQ(E->GetNameByValue(C.Count - 1), FName(C.Last)) << C.Path;
    }
    // The table above checks the reflected values; these lines hold the C++ enumerators to the
    // same numbers.
    EXPECT_EQ(static_cast<int>(ETalmoTowAction::Stop), 11);
    EXPECT_EQ(static_cast<int>(ETalmoGripType::Lever), 7);
    // Checked while compiling: the enumeration has to stay one byte wide.
    static_assert(sizeof(ETalmoTowAction) == 1);
}

TEST(Roster, GripProfileFieldsInOrderWithDefaults)
{
    const UScriptStruct* S = UScriptStruct::FindByPath("/Script/Talmorune.TalmoGripProfile");
    // Both ways to the structure, by path and by its C++ type, must give the same object, not
    // merely an equal one.
    ASSERT_EQ(S, FTalmoGripProfile::StaticStruct());
    // The order counts as well as the names: a field put in the middle shifts all those after it
    // and fails from that place on.
    const char* Names[] = {"Type", "Surface", "Center", "GripPointOffset", "Axis", "PalmRotation", "LeftOffset", "RightOffset",
                           "Radius", "HalfLength", "RingRadius", "BoxExtent", "ThumbOpposition", "ThumbMax", "FingerMax"};
    const TArray<FProperty*>& Props = S->GetAllProperties();
    // The loop indexes Props up to 14, so the count has to be right before it starts.
    ASSERT_EQ(Props.Num(), 15);
    for (int32 i = 0; i < 15; ++i)
    {
        EXPECT_EQ(Props[i]->Name, FName(Names[i]));
        // HasAnyFlags is satisfied by one matching bit, so the two flags are asked for separately;
        // a single call with both joined would accept either.
        EXPECT_TRUE(Props[i]->HasAnyFlags(CPF_EditAnywhere) && Props[i]->HasAnyFlags(CPF_BlueprintReadWrite)) << Names[i];
    }
    // No values are given, so what is read here are the structure's own defaults.
    const FTalmoGripProfile P;
    EXPECT_EQ(P.Type, ETalmoGripType::Cylindrical);
    // The rotator's arguments are pitch, yaw and roll, so the default palm is turned by -90
    // degrees of yaw.
    EXPECT_EQ(P.PalmRotation, FRotator(0, -90, 0));
    EXPECT_EQ(P.RingRadius, 18.f);
}

TEST(Roster, ContainerGrainAndSceneryClasses)
{
    struct FRow
    {
        const char* Path;
        // Only the properties the class declares itself. Those inherited from the actor are not
        // counted, so a change to the engine's actor leaves these numbers alone.
        int32 Properties;
    };
    const FRow Rows[] = {
        {"/Script/Talmorune.TalmoContainer", 5},
        {"/Script/Talmorune.TalmoGrainPile", 4},
        {"/Script/Talmorune.TalmoGrainReceiver", 5},
        {"/Script/Talmorune.NuvraCityInstances", 1},
        {"/Script/Talmorune.TalmoSceneInstances", 1},
    };
    for (const FRow& R : Rows)
    {
        const UClass* C = UClass::FindByPath(R.Path);
        ASSERT_NE(C, nullptr) << R.Path;
        // Classes are compared by address: the registry has to hold one object for each path.
        EXPECT_EQ(C->GetSuperClass(), UClass::FindByPath("/Script/Engine.Actor")) << R.Path;
        EXPECT_EQ(C->GetOwnProperties().Num(), R.Properties) << R.Path;
    }
}

// Checks the whole reflected face of the door: names, order, exact flags and the single function.
TEST(Roster, DoorPropertiesInOrderAndItsOneFunction)
{
    const UClass* C = UClass::FindByPath("/Script/Talmorune.TalmoDoor");
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->GetSuperClass(), UClass::FindByPath("/Script/Engine.Actor"));
    const char* Names[] = {"DoorMesh", "SeatLocation", "ExitLocation", "HandleLocation", "OpenAngle",
                           "SeatYaw", "TruckId", "DriverSide", "ReachStacker", "IsOpen"};
    const TArray<FProperty*>& Props = C->GetOwnProperties();
    ASSERT_EQ(Props.Num(), 10);
    for (int32 i = 0; i < 10; ++i)
    {
        EXPECT_EQ(Props[i]->Name, FName(Names[i]));
        // DoorMesh at 0 and IsOpen at 9 can be seen but not edited; the eight between them are
        // editable settings. Moving a property means changing these indices too.
        const bool bState = i == 0 || i == 9;
        const uint32 Expected = bState ? (CPF_VisibleAnywhere | CPF_BlueprintReadOnly) : (CPF_EditAnywhere | CPF_BlueprintReadWrite);
        // Compares the complete flag word, so an extra flag fails as surely as a missing one.
        EXPECT_EQ(Props[i]->Flags, Expected) << Names[i];
    }
    ASSERT_EQ(C->GetOwnFunctions().Num(), 1);
    EXPECT_EQ(C->GetOwnFunctions()[0].Name, FName("Toggle"));
    // Toggle takes no parameters, so callers that find it by name have nothing to pass.
    EXPECT_EQ(C->GetOwnFunctions()[0].ParamNames.Num(), 0);
}

// Only the parent and the number of properties are fixed here; names and order are left free.
TEST(Roster, WaterSurfaceClass)
{
    const UClass* C = UClass::FindByPath("/Script/Talmorune.TalmoWaterSurface");
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->GetSuperClass(), UClass::FindByPath("/Script/Engine.Actor"));
    EXPECT_EQ(C->GetOwnProperties().Num(), 3);
}

TEST(Roster, PickupAndToolClasses)
{
    struct FRow
    {
        const char* Path;
        const char* Parent;
        // Holds the expected names and, through its length, the expected count, so no separate
        // number has to be kept in step.
        TArray<const char*> Names;
    };
    const FRow Rows[] = {
        {"/Script/Talmorune.TalmoPickup", "/Script/Engine.Actor",
         {"GripProfile", "GripConstraint", "ItemMesh", "ItemName", "Held", "GripCurl", "ItemMassKg"}},
        {"/Script/Talmorune.TalmoTool", "/Script/Talmorune.TalmoPickup", {"IsTorch", "FlameOn", "Flame", "FlameLight", "BurnerAudio"}},
    };
    for (const FRow& R : Rows)
    {
        const UClass* C = UClass::FindByPath(R.Path);
        ASSERT_NE(C, nullptr) << R.Path;
        EXPECT_EQ(C->GetSuperClass(), UClass::FindByPath(R.Parent)) << R.Path;
        // Own properties only: the tool lists its five, while the seven of the pickup belong to
        // its parent's row.
        const TArray<FProperty*>& Props = C->GetOwnProperties();
        ASSERT_EQ(Props.Num(), R.Names.Num()) << R.Path;
        for (int32 i = 0; i < Props.Num(); ++i) EXPECT_EQ(Props[i]->Name, FName(R.Names[i])) << R.Path;
    }
}

TEST(Roster, AutomaticBarrierPropertiesInOrder)
{
    const UClass* C = UClass::FindByPath("/Script/Talmorune.TalmoAutomaticBarrier");
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->GetSuperClass(), UClass::FindByPath("/Script/Engine.Actor"));
    const char* Names[] = {"Arm", "PassageCenter", "PassageHalfWidth", "ApproachDistance", "HoldSeconds", "Angle", "Occupied"};
    const TArray<FProperty*>& Props = C->GetOwnProperties();
    ASSERT_EQ(Props.Num(), 7);
    for (int32 i = 0; i < 7; ++i)
    {
        EXPECT_EQ(Props[i]->Name, FName(Names[i]));
        // Indices 1 to 4, PassageCenter to HoldSeconds, are the settings. Arm, Angle and Occupied
        // are only visible.
        const bool bEditable = i >= 1 && i <= 4;
        // Asks for one flag and lets others stand beside it, which is looser than the exact
        // comparison used for the door.
        EXPECT_TRUE(Props[i]->HasAnyFlags(bEditable ? CPF_EditAnywhere : CPF_VisibleAnywhere)) << Names[i];
    }
}

TEST(Roster, ForkliftAndPalletClasses)
{
    struct FRow
    {
        const char* Path;
        int32 Properties;
    };
    // The rows are spelled out as FRow because a braced list in a range-for needs elements of one
    // known type.
    for (const FRow& R : {FRow{"/Script/Talmorune.TalmoForklift", 14}, FRow{"/Script/Talmorune.TalmoPallet", 8}})
    {
        const UClass* C = UClass::FindByPath(R.Path);
        ASSERT_NE(C, nullptr) << R.Path;
        EXPECT_EQ(C->GetSuperClass(), UClass::FindByPath("/Script/Engine.Actor")) << R.Path;
        EXPECT_EQ(C->GetOwnProperties().Num(), R.Properties) << R.Path;
    }
}

// The two rows have different parents: the contact body is an actor, while the engine sound is a
// component that sits on one.
TEST(Roster, ContactBodyAndEngineSoundClasses)
{
    struct FRow
    {
        const char* Path;
        const char* Parent;
        TArray<const char*> Names;
    };
    const FRow Rows[] = {
        {"/Script/Talmorune.TalmoContactBody", "/Script/Engine.Actor",
         {"Collision", "VisualRoot", "Suspension", "MassKg", "ContactVelocity", "ImpactCount"}},
        {"/Script/Talmorune.TalmoEngineAudio40", "/Script/Engine.ActorComponent",
         {"Profile", "Idle", "Load", "Starter", "IdleSound", "LoadSound", "SmoothedLoad", "Vehicle"}},
    };
    for (const FRow& R : Rows)
    {
        const UClass* C = UClass::FindByPath(R.Path);
        ASSERT_NE(C, nullptr) << R.Path;
        EXPECT_EQ(C->GetSuperClass(), UClass::FindByPath(R.Parent)) << R.Path;
        const TArray<FProperty*>& Props = C->GetOwnProperties();
        ASSERT_EQ(Props.Num(), R.Names.Num()) << R.Path;
        for (int32 i = 0; i < Props.Num(); ++i) EXPECT_EQ(Props[i]->Name, FName(R.Names[i])) << R.Path;
    }
}

TEST(Roster, TruckAndJeepClasses)
{
    const UClass* Truck = UClass::FindByPath("/Script/Talmorune.TalmoTruck");
    const UClass* Jeep = UClass::FindByPath("/Script/Talmorune.TalmoJeep");
    // Both classes are checked before use, since Truck also serves as the expected parent of the
    // jeep below.
    ASSERT_NE(Truck, nullptr);
    ASSERT_NE(Jeep, nullptr);
    // The truck extends the forklift, so a property added to the forklift reaches trucks, the jeep
    // and the other vehicles derived from them without showing in these counts.
    EXPECT_EQ(Truck->GetSuperClass(), UClass::FindByPath("/Script/Talmorune.TalmoForklift"));
    EXPECT_EQ(Jeep->GetSuperClass(), Truck);
    const char* Names[] = {"Body", "WheelPivot", "Doors", "ContactFeedback", "DriverEyeLocal", "ForwardLimit", "ReverseLimit",
                           "Wheelbase", "CabCollisionExtent", "TrailerCollisionCenter", "TrailerCollisionExtent",
                           "ChassisCollisionCenter", "ChassisCollisionExtent", "GroundClearance"};
    const TArray<FProperty*>& Props = Truck->GetOwnProperties();
    ASSERT_EQ(Props.Num(), 14);
    for (int32 i = 0; i < 14; ++i)
    {
        EXPECT_EQ(Props[i]->Name, FName(Names[i]));
        // Body and WheelPivot, the first two, are visible only; the twelve from Doors on are
        // editable.
        EXPECT_TRUE(Props[i]->HasAnyFlags(i < 2 ? CPF_VisibleAnywhere : CPF_EditAnywhere)) << Names[i];
    }
    // The jeep adds one property to those it inherits. The count is asserted first because index 0
    // is read next.
    ASSERT_EQ(Jeep->GetOwnProperties().Num(), 1);
    EXPECT_EQ(Jeep->GetOwnProperties()[0]->Name, FName("RoadWheels"));
}

TEST(Roster, ShipToShoreCraneClassAndCommands)
{
    const UClass* Crane = UClass::FindByPath("/Script/Talmorune.TalmoSTS73");
    ASSERT_NE(Crane, nullptr);
    EXPECT_EQ(Crane->GetSuperClass(), UClass::FindByPath("/Script/Talmorune.TalmoForklift"));
    const char* Names[] = {"FrameMesh", "CabinFill76", "Fixtures", "Trolley", "Ropes", "Head", "HeadSteel", "Buttons",
                           "Labels", "StickPivots", "Sticks", "RoundStickDetails", "Screens", "Locks", "Markers", "Camera",
                           "AlignmentCamera75", "CameraFeed", "StatusFeed", "ScreenMats", "Elevator", "Flatbeds",
                           "DemoContainer", "ShipTop", "Cargo", "TrolleyY", "Fine", "Message"};
    const TArray<FProperty*>& Props = Crane->GetOwnProperties();
    ASSERT_EQ(Props.Num(), 28);
    for (int32 i = 0; i < 28; ++i)
    {
        EXPECT_EQ(Props[i]->Name, FName(Names[i]));
        // 17 to 19 (CameraFeed, StatusFeed, ScreenMats) are transient, 20 to 23 (Elevator,
        // Flatbeds, DemoContainer, ShipTop) are editable, and the rest are visible. A property
        // inserted before index 24 shifts these ranges.
        const EPropertyFlags Flag = i >= 17 && i <= 19 ? CPF_Transient : (i >= 20 && i <= 23 ? CPF_EditAnywhere : CPF_VisibleAnywhere);
        EXPECT_TRUE(Props[i]->HasAnyFlags(Flag)) << Names[i];
    }
    const UEnum* E = UEnum::FindByPath("/Script/Talmorune.ETalmoCraneCommand");
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->NumEnums(), 20);
    // One command from the middle and the last one are pinned by number. An entry inserted before
    // LockToggle moves both, and one inserted between them moves only ZoomMonitor.
    EXPECT_EQ(E->GetNameByValue(10), FName("LockToggle"));
    EXPECT_EQ(E->GetNameByValue(19), FName("ZoomMonitor"));
}

TEST(Roster, CraneElevatorPropertiesInOrder)
{
    const UClass* C = UClass::FindByPath("/Script/Talmorune.TalmoCraneElevator70");
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->GetSuperClass(), UClass::FindByPath("/Script/Engine.Actor"));
    const char* Names[] = {"Frame", "Carriage", "FixedYellow", "FixedSteel", "FixedGlass", "FixedDark", "CabinYellow",
                           "CabinGlass", "CabinDark", "Floor", "Doors", "Gates", "LandingRight", "Buttons", "Labels",
                           "BottomZ", "Height", "Moving"};
    const TArray<FProperty*>& Props = C->GetOwnProperties();
    ASSERT_EQ(Props.Num(), 18);
    for (int32 i = 0; i < 18; ++i)
    {
        EXPECT_EQ(Props[i]->Name, FName(Names[i]));
        // BottomZ, at 15, is the one editable value; the meshes before it and Height and Moving
        // after it are only visible.
        EXPECT_TRUE(Props[i]->HasAnyFlags(i == 15 ? CPF_EditAnywhere : CPF_VisibleAnywhere)) << Names[i];
    }
}

TEST(Roster, PassengerCarAndBoatClasses)
{
    struct FRow
    {
        const char* Path;
        TArray<const char*> Names;
        // Runs parallel to Names: entry i holds the flags of property i. Only the length of Names
        // is checked against the class, so both lists must be extended together, or the loop reads
        // past the end of this one.
        TArray<uint32> Flags;
    };
    // Short names keep the flag columns readable beside the lists of names.
    constexpr uint32 E = CPF_EditAnywhere, V = CPF_VisibleAnywhere, T = CPF_Transient;
    const FRow Rows[] = {
        {"/Script/Talmorune.TalmoPassengerCar",
         {"VisualCar", "Kind", "DrivingBody", "InteriorSteeringMesh", "WheelMeshes", "WheelCenters", "SeatedEye",
          "SteeringCenter", "WheelRadius", "ColumnAngle", "AnimatedWheels", "ParkedBody"},
         {E, E, E, E, E, E, E, E, E, E, V, T}},
        {"/Script/Talmorune.TalmoBoat", {"OutboardPivot", "Outboard", "Propeller", "Landings", "WaterMin", "WaterMax", "Water"},
         {V, V, V, E, E, E, V}},
        {"/Script/Talmorune.TalmoTowTruck",
         {"Cab", "BedPivot", "Deck", "Drum", "HookMesh", "RoadWheels", "Rams", "CableMesh", "TieDowns", "CabBlock", "FrameBlock",
          "DeckBlock", "PanelStatus", "PanelButtons", "WorkScreen", "WorkCamera", "WorkTarget", "PTO", "Slide", "Cargo", "Candidate"},
         {V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, T, V, V, V, T}},
    };
    for (const FRow& R : Rows)
    {
        const UClass* C = UClass::FindByPath(R.Path);
        ASSERT_NE(C, nullptr) << R.Path;
        EXPECT_EQ(C->GetSuperClass(), UClass::FindByPath("/Script/Talmorune.TalmoTruck")) << R.Path;
        const TArray<FProperty*>& Props = C->GetOwnProperties();
        ASSERT_EQ(Props.Num(), R.Names.Num()) << R.Path;
        for (int32 i = 0; i < Props.Num(); ++i)
        {
            EXPECT_EQ(Props[i]->Name, FName(R.Names[i])) << R.Path;
            // Exact equality: a property marked E here has the edit flag and nothing else, unlike
            // the door's settings, which are also open to blueprints.
            EXPECT_EQ(Props[i]->Flags, R.Flags[i]) << R.Names[i];
        }
    }
}

TEST(Roster, ReachStackerClass)
{
    const UClass* C = UClass::FindByPath("/Script/Talmorune.TalmoReach");
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->GetSuperClass(), UClass::FindByPath("/Script/Talmorune.TalmoTruck"));
    constexpr uint32 E = CPF_EditAnywhere, V = CPF_VisibleAnywhere, T = CPF_Transient;
    // Name and flags sit in one row here, so the two cannot drift apart as parallel lists could.
    // The editable block is BoomAngle to InitialCargo, indices 10 to 14.
    const struct
    {
        const char* Name;
        uint32 Flags;
    } Rows[] = {{"Boom", V}, {"MainBeam", V}, {"ExtensionBeam", V}, {"Spreader", V}, {"BoomCollision", V},
                {"TelescopeCollision", V}, {"SpreaderCollision", V}, {"RaisedTowerCollision", V}, {"HeadCollision", V},
                {"Hydraulics", V}, {"BoomAngle", E}, {"BoomLength", E}, {"SpreaderYaw", E}, {"ReachId", E},
                {"InitialCargo", E}, {"Cargo", V}, {"Supported", V}, {"DockCamera", V}, {"DockMonitor", V},
                {"DockFeed", T}, {"MonitorMaterial", T}, {"DockMarkers", V}, {"MarkerMaterials", T}, {"GuideTarget", V},
                {"GuideState", V}};
    const TArray<FProperty*>& Props = C->GetOwnProperties();
    // Guards the loop, which reads both Props and Rows up to index 24.
    ASSERT_EQ(Props.Num(), 25);
    for (int32 i = 0; i < 25; ++i)
    {
        EXPECT_EQ(Props[i]->Name, FName(Rows[i].Name));
        EXPECT_EQ(Props[i]->Flags, Rows[i].Flags) << Rows[i].Name;
    }
}

// Names and order are checked for all 18 properties, but flags for the last one alone.
TEST(Roster, LoaderPropertiesInOrder)
{
    const UClass* C = UClass::FindByPath("/Script/Talmorune.TalmoLoader");
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->GetSuperClass(), UClass::FindByPath("/Script/Talmorune.TalmoTruck"));
    const char* Names[] = {"BoomPivot", "BucketPivot", "BoomMesh", "BucketMesh", "BucketGrain", "GrainStream", "SurfaceKernels",
                           "RoadWheels", "Hydraulics", "BoomAngle", "BucketAngle", "LoadLitres", "DeliveredLitres",
                           "SpilledLitres", "GrainSettleOffset", "GrainSettleEnergy", "CapacityLitres", "SpillPatches"};
    const TArray<FProperty*>& Props = C->GetOwnProperties();
    ASSERT_EQ(Props.Num(), 18);
    for (int32 i = 0; i < 18; ++i) EXPECT_EQ(Props[i]->Name, FName(Names[i]));
    // Index 17 is SpillPatches. It is reflected with no flags at all, so it is neither shown nor
    // edited. The cast gives both sides of the comparison the same unsigned type.
    EXPECT_EQ(Props[17]->Flags, uint32(CPF_None)) << "the spill patches are not edited";
}

TEST(Roster, SeaIncidentPropertiesInOrder)
{
    const UClass* C = UClass::FindByPath("/Script/Talmorune.TalmoSeaIncident");
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->GetSuperClass(), UClass::FindByPath("/Script/Engine.Actor"));
    const char* Names[] = {"Fish", "Seahorses", "Algae", "Splash", "Bubbles", "Blood", "Shark", "Tail", "Jaw",
                           "Operator", "Limbs", "UnderwaterLight", "Phase", "Vehicle", "Victim", "Water", "AttackCamera"};
    const TArray<FProperty*>& Props = C->GetOwnProperties();
    ASSERT_EQ(Props.Num(), 17);
    for (int32 i = 0; i < 17; ++i)
    {
        EXPECT_EQ(Props[i]->Name, FName(Names[i]));
        // Every property of this class is visible and nothing more, so one constant serves the
        // whole loop.
        EXPECT_EQ(Props[i]->Flags, uint32(CPF_VisibleAnywhere)) << Names[i];
    }
}

// Checks only that each class is registered and has the right parent; the tests above look at the
// properties of many of them. The loop knows just the rows of this table, so a new class needs its
// own row here.
TEST(Roster, EveryGameClassIsRegisteredWithItsParent)
{
    const char* const Classes[][2] = {
        {"TalmoForklift", "/Script/Engine.Actor"},        {"TalmoTruck", "/Script/Talmorune.TalmoForklift"},
        {"TalmoJeep", "/Script/Talmorune.TalmoTruck"},     {"TalmoPassengerCar", "/Script/Talmorune.TalmoTruck"},
        {"TalmoBoat", "/Script/Talmorune.TalmoTruck"},     {"TalmoLoader", "/Script/Talmorune.TalmoTruck"},
        {"TalmoReach", "/Script/Talmorune.TalmoTruck"},    {"TalmoTowTruck", "/Script/Talmorune.TalmoTruck"},
        {"TalmoSTS73", "/Script/Talmorune.TalmoForklift"}, {"TalmoPallet", "/Script/Engine.Actor"},
        {"TalmoContactBody", "/Script/Engine.Actor"},      {"TalmoEngineAudio40", "/Script/Engine.ActorComponent"},
        {"TalmoWaterSurface", "/Script/Engine.Actor"},     {"TalmoContainer", "/Script/Engine.Actor"},
        {"TalmoCraneElevator70", "/Script/Engine.Actor"},  {"TalmoGrainPile", "/Script/Engine.Actor"},
        {"TalmoGrainReceiver", "/Script/Engine.Actor"},    {"TalmoPlayer", "/Script/Engine.Character"},
        {"TalmoHUD", "/Script/Engine.HUD"},                {"TalmoGameMode", "/Script/Engine.GameModeBase"},
        {"TalmoDoor", "/Script/Engine.Actor"},             {"TalmoPickup", "/Script/Engine.Actor"},
        {"TalmoTool", "/Script/Talmorune.TalmoPickup"},    {"TalmoAutomaticBarrier", "/Script/Engine.Actor"},
        {"NuvraCityInstances", "/Script/Engine.Actor"},    {"TalmoSceneInstances", "/Script/Engine.Actor"},
        {"TalmoSeaIncident", "/Script/Engine.Actor"},
    };
    for (const auto& Entry : Classes)
    {
        // The table holds bare class names for the first column, since all of them live in the
        // game's module, but full paths for the parents, which may come from the engine.
        const UClass* C = UClass::FindByPath(FString("/Script/Talmorune.") + Entry[0]);
        ASSERT_NE(C, nullptr) << Entry[0];
        const UClass* Parent = UClass::FindByPath(Entry[1]);
        // Without this check, a mistyped parent path would give null, and a class that had no
        // parent would then compare equal to it.
        ASSERT_NE(Parent, nullptr) << Entry[1];
        EXPECT_EQ(C->GetSuperClass(), Parent) << Entry[0];
    }
}

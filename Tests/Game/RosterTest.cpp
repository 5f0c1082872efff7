// The game module's reflected roster: classes, the grip profile structure and the enumerations.
#include "Talmorune/Hands/GripProfile.h"

#include <gtest/gtest.h>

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
        ASSERT_NE(E, nullptr) << C.Path;
        EXPECT_EQ(E->NumEnums(), C.Count) << C.Path;
        EXPECT_EQ(E->GetNameByValue(C.Count - 1), FName(C.Last)) << C.Path;
    }
    EXPECT_EQ(static_cast<int>(ETalmoTowAction::Stop), 11);
    EXPECT_EQ(static_cast<int>(ETalmoGripType::Lever), 7);
    static_assert(sizeof(ETalmoTowAction) == 1);
}

TEST(Roster, GripProfileFieldsInOrderWithDefaults)
{
    const UScriptStruct* S = UScriptStruct::FindByPath("/Script/Talmorune.TalmoGripProfile");
    ASSERT_EQ(S, FTalmoGripProfile::StaticStruct());
    const char* Names[] = {"Type", "Surface", "Center", "GripPointOffset", "Axis", "PalmRotation", "LeftOffset", "RightOffset",
                           "Radius", "HalfLength", "RingRadius", "BoxExtent", "ThumbOpposition", "ThumbMax", "FingerMax"};
    const TArray<FProperty*>& Props = S->GetAllProperties();
    ASSERT_EQ(Props.Num(), 15);
    for (int32 i = 0; i < 15; ++i)
    {
        EXPECT_EQ(Props[i]->Name, FName(Names[i]));
        EXPECT_TRUE(Props[i]->HasAnyFlags(CPF_EditAnywhere) && Props[i]->HasAnyFlags(CPF_BlueprintReadWrite)) << Names[i];
    }
    const FTalmoGripProfile P;
    EXPECT_EQ(P.Type, ETalmoGripType::Cylindrical);
    EXPECT_EQ(P.PalmRotation, FRotator(0, -90, 0));
    EXPECT_EQ(P.RingRadius, 18.f);
}

TEST(Roster, ContainerGrainAndSceneryClasses)
{
    struct FRow
    {
        const char* Path;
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
        EXPECT_EQ(C->GetSuperClass(), UClass::FindByPath("/Script/Engine.Actor")) << R.Path;
        EXPECT_EQ(C->GetOwnProperties().Num(), R.Properties) << R.Path;
    }
}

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
        const bool bState = i == 0 || i == 9;
        const uint32 Expected = bState ? (CPF_VisibleAnywhere | CPF_BlueprintReadOnly) : (CPF_EditAnywhere | CPF_BlueprintReadWrite);
        EXPECT_EQ(Props[i]->Flags, Expected) << Names[i];
    }
    ASSERT_EQ(C->GetOwnFunctions().Num(), 1);
    EXPECT_EQ(C->GetOwnFunctions()[0].Name, FName("Toggle"));
    EXPECT_EQ(C->GetOwnFunctions()[0].ParamNames.Num(), 0);
}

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
        const bool bEditable = i >= 1 && i <= 4;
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
    for (const FRow& R : {FRow{"/Script/Talmorune.TalmoForklift", 14}, FRow{"/Script/Talmorune.TalmoPallet", 8}})
    {
        const UClass* C = UClass::FindByPath(R.Path);
        ASSERT_NE(C, nullptr) << R.Path;
        EXPECT_EQ(C->GetSuperClass(), UClass::FindByPath("/Script/Engine.Actor")) << R.Path;
        EXPECT_EQ(C->GetOwnProperties().Num(), R.Properties) << R.Path;
    }
}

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

TEST(Roster, PassengerCarAndBoatClasses)
{
    struct FRow
    {
        const char* Path;
        TArray<const char*> Names;
        TArray<uint32> Flags;
    };
    constexpr uint32 E = CPF_EditAnywhere, V = CPF_VisibleAnywhere, T = CPF_Transient;
    const FRow Rows[] = {
        {"/Script/Talmorune.TalmoPassengerCar",
         {"VisualCar", "Kind", "DrivingBody", "InteriorSteeringMesh", "WheelMeshes", "WheelCenters", "SeatedEye",
          "SteeringCenter", "WheelRadius", "ColumnAngle", "AnimatedWheels", "ParkedBody"},
         {E, E, E, E, E, E, E, E, E, E, V, T}},
        {"/Script/Talmorune.TalmoBoat", {"OutboardPivot", "Outboard", "Propeller", "Landings", "WaterMin", "WaterMax", "Water"},
         {V, V, V, E, E, E, V}},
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
            EXPECT_EQ(Props[i]->Flags, R.Flags[i]) << R.Names[i];
        }
    }
}

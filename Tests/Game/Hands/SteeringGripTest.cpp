// Steering-wheel grip: family by class and car kind, rim shape, the wheel's turn and the hands' rim targets.
#include "Engine/Content/StaticMesh.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Vehicles/Forklift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// A world with vehicles whose only part is a test wheel on a column component of chosen rotation and scale.
class SteeringGripTest : public ::testing::Test
{
protected:
    void SetUp() override { World = UWorld::CreateWorld(); }
    void TearDown() override { UWorld::DestroyWorld(World); }

    // The vehicle of that class, or null when the class is not registered in this build.
    ATalmoForklift* Spawn(const char* ClassName)
    {
        UClass* C = UClass::FindByPath(FString("/Script/Talmorune.") + ClassName);
        return C ? World->SpawnActor<ATalmoForklift>(C) : nullptr;
    }

    UStaticMeshComponent* GiveWheel(ATalmoForklift* V, const FRotator& ColumnRotation = FRotator(), const FVector& Scale = FVector(1, 1, 1))
    {
        USceneComponent* Column = NewObject<USceneComponent>(V, USceneComponent::StaticClass(), FName("Column"));
        Column->SetupAttachment(V->GetRootComponent());
        Column->SetRelativeRotation(ColumnRotation);
        Column->RegisterComponent();
        UStaticMeshComponent* Wheel = NewObject<UStaticMeshComponent>(V, UStaticMeshComponent::StaticClass(), FName("SteeringWheel"));
        Wheel->SetupAttachment(Column);
        Wheel->SetRelativeScale3D(Scale);
        Wheel->RegisterComponent();
        V->Parts.Empty();
        V->Parts.Add(Wheel);
        return Wheel;
    }

    static void SetKind(ATalmoForklift* Car, const char* Kind)
    {
        FProperty* P = Car->GetClass()->FindPropertyByName(FName("Kind"));
        ASSERT_NE(P, nullptr);
        *P->ValuePtrAs<FName>(Car) = FName(Kind);
    }

    UWorld* World = nullptr;
};

void ExpectQuat(const FQuat& Got, const FQuat& Want, double Tol)
{
    EXPECT_TRUE(Got.Equals(Want, Tol)) << "got (" << Got.X << ", " << Got.Y << ", " << Got.Z << ", " << Got.W << ")";
}
}  // namespace

TEST(SteeringHandPoses, EighteenRimRecordsLeftBeforeRight)
{
    for (const FHandPoseRecord* Table : {BuiltInSteeringHandPoses, SteeringHandPoses()})
        for (int32 i = 0; i < 2 * NumSteeringFamilies; ++i)
        {
            const FHandPoseRecord& R = Table[i];
            EXPECT_EQ(R.GripType, static_cast<int32>(ETalmoGripType::SteeringWheel)) << i;
            EXPECT_EQ(R.Hand, i % 2) << i;
            EXPECT_EQ(R.WristLiftCm, 0.f) << i;
            EXPECT_NEAR(R.WristRotation.Size(), 1.0, 1e-5) << i;
            for (const FQuat& Q : R.JointRotations) EXPECT_NEAR(Q.Size(), 1.0, 1e-5) << i;
        }
    // As authored, each right hand mirrors its left partner; the fitted places need not.
    for (int32 i = 1; i < 2 * NumSteeringFamilies; i += 2)
    {
        const FVector& L = BuiltInSteeringHandPoses[i - 1].WristLocation;
        EXPECT_TRUE(BuiltInSteeringHandPoses[i].WristLocation.Equals(FVector(L.X, -L.Y, L.Z), 0.27)) << i;
    }
    ExpectQuat(BuiltInSteeringHandPoses[6].JointRotations[4], FQuat(-0.689033, 0.066056, -0.006333, -0.721686), 1e-12);
}

// The shipped steering grips load, and the game's records are what the file gives.
TEST(SteeringHandPoses, ShippedGripsAreTheRecords)
{
    FSteeringGrips Grips;
    FString Error;
    ASSERT_TRUE(LoadSteeringGrips(SteeringGripsFilePath(), Grips, Error)) << *Error;
    for (int32 i = 0; i < 2 * NumSteeringFamilies; ++i)
    {
        EXPECT_TRUE(SteeringHandPoses()[i].WristLocation.Equals(Grips.Records[i].WristLocation, 0)) << i;
        ExpectQuat(SteeringHandPoses()[i].JointRotations[7], Grips.Records[i].Joints[7], 0);
    }
}

namespace
{
// A steering-grip file with every family and hand, where Edit may change the text of one part.
FString GripsText(const FString& Family = "", const FString& Replacement = "")
{
    FString Text = "{\n\"families\": {\n";
    for (int32 f = 0; f < NumSteeringFamilies; ++f)
    {
        Text += FString::Printf("\"%s\": ", SteeringFamilyKeys[f]);
        if (Family == SteeringFamilyKeys[f])
            Text += Replacement;
        else
        {
            Text += "{";
            for (const char* Side : {"left", "right"})
            {
                Text += FString::Printf("%s\"%s\": {\"wristLocation\": [1, 2, 3], \"wristRotation\": [0, 0, 0, 1.05],\n\"joints\": [", *Side == 'l' ? "" : ", ", Side);
                for (int32 j = 0; j < 15; ++j) Text += j ? ", [0, 0, 0, 1]" : "[0, 0, 0, 1]";
                Text += "]}";
            }
            Text += "}";
        }
        Text += f + 1 < NumSteeringFamilies ? ",\n" : "\n";
    }
    return Text + "}}\n";
}
}  // namespace

TEST(SteeringGripsFile, ReadsEveryRecordAndNamesWhereAFileIsWrong)
{
    FSteeringGrips Grips;
    FString Error;
    ASSERT_TRUE(ParseSteeringGrips(GripsText(), "g.json", Grips, Error)) << *Error;
    EXPECT_TRUE(Grips.Records[17].WristLocation.Equals(FVector(1, 2, 3), 0));
    ExpectQuat(Grips.Records[0].WristRotation, FQuat::Identity, 1e-12);

    const FString Joints = "[[0,0,0,1],[0,0,0,1],[0,0,0,1],[0,0,0,1],[0,0,0,1],[0,0,0,1],[0,0,0,1],[0,0,0,1],[0,0,0,1],[0,0,0,1],[0,0,0,1],[0,0,0,1],[0,0,0,1],[0,0,0,1]";
    const FString Good = "{\"wristLocation\": [1, 2, 3], \"wristRotation\": [0, 0, 0, 1], \"joints\": " + Joints + ",[0,0,0,1]]}";
    struct FCase
    {
        const char* Family;
        FString Replacement;   // the family's text
        const char* Error;     // what the error holds
    };
    const FCase Cases[] = {
        {"PickupCar", "[]", "g.json:3: PickupCar: an object"},
        {"PickupCar", "{\"left\": " + Good + "}", "g.json:3: PickupCar: \"right\" is missing"},
        {"PickupCar", "{\"left\": " + Good + ", \"right\": " + Good + ", \"middle\": 1}", "unknown field \"middle\""},
        {"PickupCar", "{\"left\": " + Good + ",\n\"right\": {\"wristLocation\": [1, 2], \"wristRotation\": [0, 0, 0, 1], \"joints\": []}}",
         "g.json:4: PickupCar.right.wristLocation: three finite numbers"},
        {"PickupCar", "{\"left\": " + Good + ", \"right\": {\"wristLocation\": [1, 2, 3], \"wristRotation\": [0, 0, 0, 0], \"joints\": []}}",
         "PickupCar.right.wristRotation: a unit rotation"},
        {"PickupCar", "{\"left\": " + Good + ", \"right\": {\"wristLocation\": [1, 2, 3], \"wristRotation\": [0, 0, 0, 1], \"joints\": " + Joints + "]}}",
         "PickupCar.right.joints: fifteen rotations"},
        {"PickupCar", "{\"left\": " + Good + ", \"right\": {\"wristLocation\": [1, 2, 3], \"wristRotation\": [0, 0, 0, 1], \"joints\": " + Joints + ",\n[0, 0, \"a\", 1]]}}",
         "g.json:4: PickupCar.right.joints[14]: a unit rotation"},
    };
    for (const FCase& C : Cases)
    {
        FSteeringGrips Out;
        Out.Records[0].WristLocation = FVector(9, 9, 9);
        EXPECT_FALSE(ParseSteeringGrips(GripsText(C.Family, C.Replacement), "g.json", Out, Error)) << C.Error;
        EXPECT_TRUE(Error.Contains(C.Error)) << *Error;
        EXPECT_TRUE(Out.Records[0].WristLocation.Equals(FVector(9, 9, 9), 0)) << "a bad file changes nothing";
    }

    EXPECT_FALSE(ParseSteeringGrips("{\"families\": {\"Pickup\": {}}}", "g.json", Grips, Error));
    EXPECT_TRUE(Error.Contains("unknown family \"Pickup\"")) << *Error;
    EXPECT_FALSE(ParseSteeringGrips("{\"families\": {}}", "g.json", Grips, Error));
    EXPECT_TRUE(Error.Contains("family \"PickupCar\" is missing")) << *Error;
    EXPECT_FALSE(ParseSteeringGrips("{\"families\": ", "g.json", Grips, Error));
    EXPECT_TRUE(Error.StartsWith("g.json: line 1")) << *Error;
    EXPECT_FALSE(LoadSteeringGrips("/nonexistent/SteeringGrips.json", Grips, Error));
    EXPECT_TRUE(Error.Contains("cannot be read")) << *Error;
}

TEST_F(SteeringGripTest, FamiliesPickTheirRimAndRecords)
{
    struct FCase
    {
        const char* Class;
        const char* Kind;   // passenger cars only
        ETalmoSteeringFamily Family;
        float RingRadius, Radius;
        FVector Axis, Center;
    };
    const FVector Tilt03(0.29552, 0, 0.95534);
    const FCase Cases[] = {
        {"TalmoForklift", nullptr, ETalmoSteeringFamily::OtherVehicle, 18.065178f, 1.896965f, Tilt03, {0.004743, 0.001428, 0.002446}},
        {"TalmoSTS73", nullptr, ETalmoSteeringFamily::OtherVehicle, 18.065178f, 1.896965f, Tilt03, {0.004743, 0.001428, 0.002446}},
        {"TalmoTruck", nullptr, ETalmoSteeringFamily::RoadTruck, 22.980036f, 2.230035f, Tilt03, {-0.015795, 0, 0.004872}},
        {"TalmoJeep", nullptr, ETalmoSteeringFamily::Jeep, 18.522165f, 1.387895f, {-0.56921, 0, 0.82219}, {}},
        {"TalmoReach", nullptr, ETalmoSteeringFamily::ReachStacker, 18.992323f, 2.223692f, {0.287707, 0, 0.957719}, {-0.947908, 0, -0.991866}},
        {"TalmoLoader", nullptr, ETalmoSteeringFamily::LoaderOrBoat, 22.f, 2.5f, {0.29237, 0, 0.95630}, {}},
        {"TalmoBoat", nullptr, ETalmoSteeringFamily::LoaderOrBoat, 22.f, 2.5f, {0.29237, 0, 0.95630}, {}},
        {"TalmoTowTruck", nullptr, ETalmoSteeringFamily::TowTruck, 18.02614f, 1.851281f, Tilt03, {}},
        {"TalmoPassengerCar", "Pickup", ETalmoSteeringFamily::PickupCar, 23.4f, 1.9f, Tilt03, {}},
        {"TalmoPassengerCar", "beetle", ETalmoSteeringFamily::BeetleCar, 23.4f, 1.05f, Tilt03, {}},
        {"TalmoPassengerCar", "Sedan", ETalmoSteeringFamily::PassengerCar, 23.4f, 1.5f, Tilt03, {}},
        {"TalmoPassengerCar", "ElectricCart", ETalmoSteeringFamily::PassengerCar, 23.4f, 1.5f, Tilt03, {}},
    };
    int32 Checked = 0;
    for (const FCase& C : Cases)
    {
        ATalmoForklift* V = Spawn(C.Class);
        if (!V) continue;  // that vehicle class is not part of this build yet
        ++Checked;
        if (C.Kind) SetKind(V, C.Kind);
        const FTalmoSteeringWheelParams P = GetSteeringWheelParams(V);
        const int32 F = static_cast<int32>(C.Family);
        EXPECT_EQ(GetSteeringFamily(V), C.Family) << C.Class << " " << (C.Kind ? C.Kind : "");
        EXPECT_EQ(P.RingRadius, C.RingRadius) << C.Class;
        EXPECT_EQ(P.Radius, C.Radius) << C.Class;
        EXPECT_TRUE(P.Axis.Equals(C.Axis, 1e-5)) << C.Class << " axis " << P.Axis.ToString();
        EXPECT_TRUE(P.Center.Equals(C.Center, 1e-6)) << C.Class;
        EXPECT_EQ(GetHandPoseRecord(V, 0), &SteeringHandPoses()[2 * F]) << C.Class;
        EXPECT_EQ(GetHandPoseRecord(V, 1), &SteeringHandPoses()[2 * F + 1]) << C.Class;
    }
    EXPECT_GE(Checked, 1);

    // Only the passenger cars read the vehicle's own rim radius.
    ATalmoForklift* Forklift = Spawn("TalmoForklift");
    Forklift->SteeringRimRadius = 30.f;
    EXPECT_EQ(GetSteeringWheelParams(Forklift).RingRadius, 18.065178f);
    if (ATalmoForklift* Car = Spawn("TalmoPassengerCar"))
    {
        Car->SteeringRimRadius = 21.f;
        EXPECT_EQ(GetSteeringWheelParams(Car).RingRadius, 21.f);
    }
}

// A car draws its wheel part at SteeringRimRadius / 18 of the mesh (at 1 with an interior mesh), and its rim
// sizes are centimetres: the grip ring the hands close on lies on the drawn rim whatever the part's scale.
TEST_F(SteeringGripTest, CarRimKeepsItsCentimetresAtAnyPartScale)
{
    struct FCase
    {
        const char* Kind;
        float PartScale, TubeCm;
    };
    const FCase Cases[] = {{"Sedan", 1.3f, 1.5f}, {"ElectricCart", 1.f, 1.5f}, {"Pickup", 1.3f, 1.9f}, {"Beetle", 1.3f, 1.05f}};
    for (const FCase& C : Cases)
    {
        ATalmoForklift* Car = Spawn("TalmoPassengerCar");
        if (!Car) GTEST_SKIP() << "no passenger car in this build";
        SetKind(Car, C.Kind);
        UStaticMeshComponent* Wheel = Car->FindPart(FName("SteeringWheel"));
        ASSERT_NE(Wheel, nullptr);
        Wheel->SetRelativeScale3D(FVector(C.PartScale));
        const FTalmoSteeringWheelParams P = GetSteeringWheelParams(Car);
        // Single precision: the division and the product round once each.
        EXPECT_NEAR(P.RingRadius * C.PartScale, Car->SteeringRimRadius, 1e-4) << C.Kind;
        EXPECT_NEAR(P.Radius * C.PartScale, C.TubeCm, 1e-5) << C.Kind;
    }
}

// The wheel each family draws is the rim its hands close on: every rim piece's two ends lie on the grip ring,
// the pieces go all the way round, and the drawn tube is the grip tube, at the part scale the vehicle draws
// the wheel with (a car's SteeringRimRadius / 18; an electric cart's own interior wheel at 1).
TEST_F(SteeringGripTest, EachFamilyDrawsTheRimItsHandsClose)
{
    struct FCase
    {
        const char* Class;
        const char* Kind;   // passenger cars only
        float PartScale;
        const char* Mesh;   // a wheel of the car's own, else the family's
    };
    const FCase Cases[] = {
        {"TalmoForklift", nullptr, 1.f, nullptr},      {"TalmoTruck", nullptr, 1.f, nullptr},
        {"TalmoJeep", nullptr, 1.f, nullptr},          {"TalmoReach", nullptr, 1.f, nullptr},
        {"TalmoLoader", nullptr, 1.f, nullptr},        {"TalmoBoat", nullptr, 1.f, nullptr},
        {"TalmoTowTruck", nullptr, 1.f, nullptr},      {"TalmoPassengerCar", "Pickup", 1.3f, nullptr},
        {"TalmoPassengerCar", "Beetle", 1.3f, nullptr}, {"TalmoPassengerCar", "Sedan", 1.3f, nullptr},
        {"TalmoPassengerCar", "ElectricCart", 1.f, "Electric55_SteeringWheel"},
    };
    TArray<ATalmoForklift*> Vehicles;
    for (const FCase& C : Cases)
    {
        Vehicles.Add(Spawn(C.Class));
        ASSERT_NE(Vehicles.Last(), nullptr) << C.Class;
        if (C.Kind) SetKind(Vehicles.Last(), C.Kind);
    }
    // The family's wheel goes on at begin-play (a car's kind is only known then).
    World->BeginPlay();
    for (int32 c = 0; c < Vehicles.Num(); ++c)
    {
        const FCase& C = Cases[c];
        ATalmoForklift* V = Vehicles[c];
        const FString Label = FString(C.Class) + " " + (C.Kind ? C.Kind : "");
        UStaticMeshComponent* Wheel = V->FindPart(FName("SteeringWheel"));
        ASSERT_NE(Wheel, nullptr) << *Label;
        Wheel->SetRelativeScale3D(FVector(C.PartScale));
        const UStaticMesh* Mesh = C.Mesh ? MakePartMeshPath(C.Mesh) : Wheel->GetStaticMesh();
        ASSERT_NE(Mesh, nullptr) << *Label;
        const FTalmoSteeringWheelParams P = GetSteeringWheelParams(V);
        const FVector U = FVector(P.Axis.Z, 0, -P.Axis.X), W = FVector(0, 1, 0);
        TArray<double> Angles;
        for (const FMeshPrimitive& Piece : Mesh->Primitives)
        {
            if (!Piece.Name.ToString().StartsWith("Rim")) continue;
            ASSERT_EQ(Piece.Shape, EMeshPrimitive::Capsule) << *Label;
            EXPECT_NEAR(Piece.Size.X * 0.5, P.Radius, 5e-4) << *Label << " tube";
            const FVector Along = Piece.Transform.GetRotation().RotateVector(FVector(0, 0, 1)) * (Piece.Size.Z * 0.5 - Piece.Size.X * 0.5);
            for (const FVector& End : {Piece.Transform.GetLocation() + Along, Piece.Transform.GetLocation() - Along})
            {
                const FVector L = End - P.Center;
                const FVector InPlane = L - P.Axis * (L | P.Axis);
                EXPECT_NEAR(InPlane.Size(), P.RingRadius, 0.01) << *Label << " ring at " << *End.ToString();
                EXPECT_NEAR(L | P.Axis, 0.0, 0.01) << *Label << " off the rim's plane at " << *End.ToString();
                Angles.Add(std::atan2(InPlane | W, InPlane | U));
            }
        }
        ASSERT_GE(Angles.Num(), 32) << *Label;
        std::sort(Angles.begin(), Angles.end());
        double Gap = Angles[0] + 2 * UE_PI - Angles.Last();
        for (int32 i = 1; i < Angles.Num(); ++i) Gap = FMath::Max(Gap, Angles[i] - Angles[i - 1]);
        EXPECT_LT(Gap, 2 * UE_PI / 16) << *Label << ": the rim has a gap";
    }
}

TEST_F(SteeringGripTest, WheelTurnsAboutTheColumnAgainstAForwardLean)
{
    ATalmoForklift* V = Spawn("TalmoForklift");
    const FVector A = GetSteeringWheelParams(V).Axis;
    const double S5 = FMath::Sin(FMath::DegreesToRadians(5.0)), C5 = FMath::Cos(FMath::DegreesToRadians(5.0));

    GiveWheel(V);
    ExpectQuat(GetSteeringWheelTransform(V, 0.f), FQuat::Identity, 1e-12);
    // The column leans toward the front: +10 degrees turns the rim by -10 about its axis.
    ExpectQuat(GetSteeringWheelTransform(V, 10.f), FQuat(-A.X * S5, -A.Y * S5, -A.Z * S5, C5), 1e-6);

    // A column turned to lean toward the back keeps the sign.
    World->DestroyActor(V);
    V = Spawn("TalmoForklift");
    GiveWheel(V, FRotator(0, 180, 0));
    ExpectQuat(GetSteeringWheelTransform(V, 10.f), FQuat(A.X * S5, A.Y * S5, A.Z * S5, C5), 1e-6);

    // Without a wheel part there is no sign test.
    V->Parts.Empty();
    ExpectQuat(GetSteeringWheelTransform(V, 10.f), FQuat(A.X * S5, A.Y * S5, A.Z * S5, C5), 1e-6);

    if (ATalmoForklift* Jeep = Spawn("TalmoJeep"))
    {
        // The jeep's column leans back, so its wheel turns by the angle as given.
        GiveWheel(Jeep);
        const FVector J = GetSteeringWheelParams(Jeep).Axis;
        ExpectQuat(GetSteeringWheelTransform(Jeep, 10.f), FQuat(J.X * S5, J.Y * S5, J.Z * S5, C5), 1e-6);
    }
}

TEST_F(SteeringGripTest, RimTargetsKeepTheAuthoredPlaceInCentimetres)
{
    ATalmoForklift* V = Spawn("TalmoForklift");
    V->Parts.Empty();
    EXPECT_TRUE(GetRimHandTarget(V, true).Equals(FTransform::Identity, 0)) << "no wheel part";

    GiveWheel(V);
    const FTalmoSteeringWheelParams P = GetSteeringWheelParams(V);
    const FTransform L = GetRimHandTarget(V, true);
    const FTransform R = GetRimHandTarget(V, false);
    EXPECT_TRUE(L.GetLocation().Equals(SteeringHandPoses()[14].WristLocation + P.Center, 1e-5)) << L.GetLocation().ToString();
    EXPECT_TRUE(R.GetLocation().Equals(SteeringHandPoses()[15].WristLocation + P.Center, 1e-5)) << R.GetLocation().ToString();
    ExpectQuat(L.GetRotation(), SteeringHandPoses()[14].WristRotation, 1e-6);
    EXPECT_EQ(L.GetScale3D(), FVector(1, 1, 1));

    // A wheel scaled by 2 halves the authored offset, not the centre.
    ATalmoForklift* Big = Spawn("TalmoForklift");
    GiveWheel(Big, FRotator(), FVector(2, 2, 2));
    const FVector Half = SteeringHandPoses()[14].WristLocation * 0.5 + P.Center;
    EXPECT_TRUE(GetRimHandTarget(Big, true).GetLocation().Equals(Half, 1e-5));

    // A wheel flattened on one axis puts the hand on the centre there instead of dividing by zero.
    ATalmoForklift* Flat = Spawn("TalmoForklift");
    GiveWheel(Flat, FRotator(), FVector(1, 0, 1));
    const FVector OnFlat = GetRimHandTarget(Flat, true).GetLocation();
    EXPECT_TRUE(OnFlat.Equals(FVector(SteeringHandPoses()[14].WristLocation.X + P.Center.X, P.Center.Y, SteeringHandPoses()[14].WristLocation.Z + P.Center.Z), 1e-5))
        << OnFlat.ToString();

    struct FWorked
    {
        const char* Class;
        FVector Left;
        FQuat LeftRotation;
    };
    const FWorked Worked[] = {
        {"TalmoTruck", {6.672563, -11.893882, 1.009024}, {-0.023702, 0.114366, -0.313349, 0.942428}},
        // The jeep's tilt swings the authored pose about the wheel's Y axis.
        {"TalmoJeep", {1.195783, -8.506194, 3.245072}, {0.120465, -0.333521, -0.279687, 0.892204}},
    };
    for (const FWorked& W : Worked)
    {
        ATalmoForklift* Vehicle = Spawn(W.Class);
        if (!Vehicle) continue;
        GiveWheel(Vehicle);
        // The worked places are those of the authored records; the game's come fitted from the grips file.
        const FTransform T = GetRimHandTarget(Vehicle, BuiltInSteeringHandPoses[2 * static_cast<int32>(GetSteeringFamily(Vehicle))]);
        EXPECT_TRUE(T.GetLocation().Equals(W.Left, 1e-5)) << W.Class << ": " << T.GetLocation().ToString();
        ExpectQuat(T.GetRotation(), W.LeftRotation, 1e-5);
    }
}

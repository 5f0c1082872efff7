// Steering-wheel families, their rim shapes, the wheel's turn about its column and the authored hand places.
#include "Talmorune/Hands/SteeringGrip.h"

#include "Engine/Content/ContentJson.h"
#include "Engine/Platform/FileHelper.h"
#include "Engine/Platform/Paths.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Talmorune/Vehicles/Forklift.h"
#include "Talmorune/World/SafetyZones.h"

#include <cmath>
#include <cstdio>

namespace
{
// The finger joints of a hand closed around a rim, authored for the left hand: every record's until the
// steering-grip file gives the joints fitted to the hand mesh.
constexpr FQuat RimJointsLeft[15] = {
    {0.024354, 0.276418, -0.014586, -0.960618},  {0.085324, -0.036909, 0.100110, -0.990624},
    {-0.613708, -0.040702, 0.105066, -0.781452}, {-0.480110, -0.026244, -0.103110, -0.870732},
    {-0.689033, 0.066056, -0.006333, -0.721686}, {-0.403376, -0.010892, -0.027740, -0.914549},
    {-0.577974, 0.017018, -0.017357, -0.815693}, {-0.663995, 0.025490, -0.040403, -0.746209},
    {-0.669836, 0.009985, -0.047164, -0.740942}, {-0.572834, 0.070872, 0.061410, -0.814289},
    {-0.718301, 0.016455, -0.058454, -0.693077}, {-0.438239, 0.025273, -0.098302, -0.893110},
    {-0.455569, 0.110118, 0.177244, -0.865399},  {-0.796436, 0.017174, -0.054941, -0.601977},
    {-0.635206, 0.027872, -0.111053, -0.763809},
};

// A rim record; the right hand's fingers mirror the left hand's across the hand's XZ plane.
constexpr FHandPoseRecord RimRecord(int32 Hand, FVector Location, FQuat Rotation)
{
    FHandPoseRecord R;
    R.GripType = static_cast<int32>(ETalmoGripType::SteeringWheel);
    R.Hand = Hand;
    R.WristLiftCm = 0.f;
    for (int32 i = 0; i < 15; ++i)
    {
        const FQuat& Q = RimJointsLeft[i];
        R.JointRotations[i] = Hand == 0 ? Q : FQuat(Q.X, -Q.Y, -Q.Z, Q.W);
    }
    R.WristRotation = Rotation;
    R.WristLocation = Location;
    return R;
}

// The steering column's unit axis (sin t, 0, cos t) for the tilt t, in single precision as the tilts are authored.
FVector ColumnAxis(float Tilt) { return FVector(static_cast<double>(std::sin(Tilt)), 0.0, static_cast<double>(std::cos(Tilt))); }

// Single precision throughout, as the rim sizes are authored.
FTalmoSteeringWheelParams MakeParams(float RingRadius, float Radius, float Tilt, FVector Center = FVector())
{
    FTalmoSteeringWheelParams P;
    P.Center = Center;
    P.Axis = ColumnAxis(Tilt);
    P.RingRadius = RingRadius;
    P.Radius = Radius;
    return P;
}

// Class tests by engine name, so each family is told apart as soon as its class registers.
bool IsClassNamed(const UClass* Class, const FName& Name)
{
    for (; Class; Class = Class->GetSuperClass())
    {
        if (Class->GetFName() == Name)
        {
            return true;
        }
    }
    return false;
}

// The passenger car's model name, read through reflection; none when the class has no Kind.
FName CarKind(const ATalmoForklift* Car)
{
    static const FName KindName("Kind");
    const FProperty* Kind = Car->GetClass()->FindPropertyByName(KindName);
    if (!Kind || Kind->Kind != EPropertyKind::Name)
    {
        return NAME_None;
    }
    return *Kind->ValuePtrAs<FName>(const_cast<ATalmoForklift*>(Car));
}

UStaticMeshComponent* FindSteeringWheel(const ATalmoForklift* Vehicle)
{
    static const FName SteeringWheel("SteeringWheel");
    return Vehicle->FindPart(SteeringWheel);
}

// Unit length, leaving an exactly unit vector untouched and a vanishing one zero.
FVector NormalOrZero(const FVector& V)
{
    const double S = V.SizeSquared();
    if (S == 1.0)
    {
        return V;
    }
    return S >= 1e-8 ? V / FMath::Sqrt(S) : FVector::ZeroVector;
}
}  // namespace

const FHandPoseRecord BuiltInSteeringHandPoses[2 * NumSteeringFamilies] = {
    RimRecord(0, {-7.244041, -10.037964, -9.336449}, {-0.278826, 0.849112, -0.070820, -0.443000}),
    RimRecord(1, {-7.237688, 10.062567, -9.338537}, {0.278404, 0.849143, 0.071864, -0.443038}),
    RimRecord(0, {-8.526140, -9.627155, -9.175248}, {-0.284537, 0.816420, -0.019072, -0.502130}),
    RimRecord(1, {-8.542682, 9.632754, -9.183217}, {0.284365, 0.816072, 0.019039, -0.502792}),
    RimRecord(0, {-6.259603, -8.129850, -9.862463}, {-0.277396, 0.834000, -0.056131, -0.473650}),
    RimRecord(1, {-6.265717, 8.152831, -9.871639}, {0.276945, 0.833821, 0.056956, -0.474132}),
    RimRecord(0, {3.291203, -8.506194, 1.062247}, {-0.014025, 0.090389, -0.304203, 0.948205}),
    RimRecord(1, {3.291204, 8.506194, 1.062249}, {0.014025, 0.090389, 0.304203, 0.948205}),
    RimRecord(0, {6.688358, -11.893882, 1.004152}, {-0.023702, 0.114366, -0.313349, 0.942428}),
    RimRecord(1, {6.783905, 11.893882, 0.761314}, {0.017006, 0.100605, 0.324301, 0.940435}),
    RimRecord(0, {4.255264, -8.863482, 1.495751}, {-0.016175, 0.098802, -0.325068, 0.940376}),
    RimRecord(1, {4.175149, 8.863482, 1.758333}, {0.023329, 0.113619, 0.314083, 0.942284}),
    RimRecord(0, {6.214623, -11.149119, 1.346753}, {-0.020022, 0.107333, -0.322611, 0.940213}),
    RimRecord(1, {6.214614, 11.149119, 1.346822}, {0.020024, 0.107338, 0.322609, 0.940213}),
    RimRecord(0, {3.569034, -8.158913, 1.506963}, {-0.017853, 0.101825, -0.319808, 0.941826}),
    RimRecord(1, {3.567420, 8.158913, 1.503412}, {0.017775, 0.101648, 0.319834, 0.941838}),
    RimRecord(0, {4.918763, -9.773090, 1.270652}, {-0.018198, 0.102481, -0.318935, 0.942044}),
    RimRecord(1, {4.914971, 9.773090, 1.262415}, {0.018017, 0.102072, 0.319003, 0.942069}),
};

namespace
{
// A rotation [x, y, z, w]: four finite numbers of a length near one, returned normalised.
bool ReadRotation(const FContentJson& J, FQuat& Out)
{
    double V[4];
    if (!ReadJsonNumbers(J, 4, 4, V)) return false;
    for (const double C : V)
        if (!std::isfinite(C)) return false;
    const double Size = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2] + V[3] * V[3]);
    if (Size < 0.9 || Size > 1.1) return false;
    Out = FQuat(V[0] / Size, V[1] / Size, V[2] / Size, V[3] / Size);
    return true;
}

// The records with what the steering-grip file gives; a missing or bad file is reported once and leaves the
// built-in records.
struct FSteeringTable
{
    FHandPoseRecord Records[2 * NumSteeringFamilies];
    FSteeringTable()
    {
        for (int32 i = 0; i < 2 * NumSteeringFamilies; ++i) Records[i] = BuiltInSteeringHandPoses[i];
        FSteeringGrips Grips;
        FString Error;
        if (!LoadSteeringGrips(SteeringGripsFilePath(), Grips, Error))
        {
            std::fprintf(stderr, "steering grips: %s; the hands keep the built-in rim grips\n", *Error);
            return;
        }
        for (int32 i = 0; i < 2 * NumSteeringFamilies; ++i)
        {
            Records[i].WristLocation = Grips.Records[i].WristLocation;
            Records[i].WristRotation = Grips.Records[i].WristRotation;
            for (int32 j = 0; j < 15; ++j) Records[i].JointRotations[j] = Grips.Records[i].Joints[j];
        }
    }
};
}  // namespace

const char* const SteeringFamilyKeys[NumSteeringFamilies] = {"PickupCar", "BeetleCar", "PassengerCar", "Jeep", "RoadTruck",
                                                             "ReachStacker", "LoaderOrBoat", "OtherVehicle", "TowTruck"};

FString SteeringGripsFilePath() { return FPaths::ProjectContentDir() + "Talmorune/HandsOnly/SteeringGrips.json"; }

bool ParseSteeringGrips(const FString& Text, const FString& FileName, FSteeringGrips& Out, FString& OutError)
{
    FContentJson Root;
    FString Error;
    if (!FContentJson::Parse(Text, Root, Error))
    {
        OutError = FileName + ": " + Error;
        return false;
    }
    const auto Fail = [&](const FContentJson& At, const FString& Message) {
        OutError = FString::Printf("%s:%d: %s", *FileName, At.Line, *Message);
        return false;
    };
    if (!Root.IsObject()) return Fail(Root, "the file holds an object with \"families\"");
    if (const char* Unknown = FindUnknownJsonKey(Root, {"families"})) return Fail(Root, FString::Printf("unknown field \"%s\"", Unknown));
    const FContentJson* Families = Root.Find("families");
    if (!Families || !Families->IsObject()) return Fail(Families ? *Families : Root, "\"families\" must be an object of the nine families");
    for (size_t k = 0; k < Families->Keys.size(); ++k)
    {
        bool bKnown = false;
        for (const char* Key : SteeringFamilyKeys) bKnown = bKnown || Families->Keys[k] == Key;
        if (!bKnown) return Fail(Families->Items[k], FString::Printf("unknown family \"%s\"", Families->Keys[k].c_str()));
    }
    FSteeringGrips Read;
    for (int32 f = 0; f < NumSteeringFamilies; ++f)
    {
        const char* Name = SteeringFamilyKeys[f];
        const FContentJson* Family = Families->Find(Name);
        if (!Family) return Fail(*Families, FString::Printf("family \"%s\" is missing", Name));
        if (!Family->IsObject()) return Fail(*Family, FString::Printf("%s: an object with \"left\" and \"right\"", Name));
        if (const char* Unknown = FindUnknownJsonKey(*Family, {"left", "right"}))
            return Fail(*Family, FString::Printf("%s: unknown field \"%s\"", Name, Unknown));
        for (int32 h = 0; h < 2; ++h)
        {
            const char* Side = h == 0 ? "left" : "right";
            FSteeringGrip& Grip = Read.Records[2 * f + h];
            const FContentJson* Hand = Family->Find(Side);
            if (!Hand) return Fail(*Family, FString::Printf("%s: \"%s\" is missing", Name, Side));
            if (!Hand->IsObject()) return Fail(*Hand, FString::Printf("%s.%s: an object with \"wristLocation\", \"wristRotation\" and \"joints\"", Name, Side));
            if (const char* Unknown = FindUnknownJsonKey(*Hand, {"wristLocation", "wristRotation", "joints"}))
                return Fail(*Hand, FString::Printf("%s.%s: unknown field \"%s\"", Name, Side, Unknown));
            const FContentJson* Location = Hand->Find("wristLocation");
            if (!Location || !ReadJsonVector(*Location, Grip.WristLocation) || !std::isfinite(Grip.WristLocation.X) ||
                !std::isfinite(Grip.WristLocation.Y) || !std::isfinite(Grip.WristLocation.Z))
                return Fail(Location ? *Location : *Hand, FString::Printf("%s.%s.wristLocation: three finite numbers [x, y, z], cm", Name, Side));
            const FContentJson* Rotation = Hand->Find("wristRotation");
            if (!Rotation || !ReadRotation(*Rotation, Grip.WristRotation))
                return Fail(Rotation ? *Rotation : *Hand, FString::Printf("%s.%s.wristRotation: a unit rotation [x, y, z, w]", Name, Side));
            const FContentJson* Joints = Hand->Find("joints");
            if (!Joints || !Joints->IsArray() || Joints->Items.size() != 15)
                return Fail(Joints ? *Joints : *Hand, FString::Printf("%s.%s.joints: fifteen rotations [x, y, z, w], Finger_1_1 to Finger_5_3", Name, Side));
            for (int32 j = 0; j < 15; ++j)
                if (!ReadRotation(Joints->Items[j], Grip.Joints[j]))
                    return Fail(Joints->Items[j], FString::Printf("%s.%s.joints[%d]: a unit rotation [x, y, z, w]", Name, Side, j));
        }
    }
    Out = Read;
    return true;
}

bool LoadSteeringGrips(const FString& Path, FSteeringGrips& Out, FString& OutError)
{
    FString Text;
    if (!FFileHelper::LoadFileToString(Text, Path))
    {
        OutError = Path + ": cannot be read";
        return false;
    }
    return ParseSteeringGrips(Text, Path, Out, OutError);
}

const FHandPoseRecord* SteeringHandPoses()
{
    static const FSteeringTable Table;
    return Table.Records;
}

ETalmoSteeringFamily GetSteeringFamily(const ATalmoForklift* Vehicle)
{
    static const FName PassengerCar("TalmoPassengerCar"), Jeep("TalmoJeep"), Reach("TalmoReach"),
        Loader("TalmoLoader"), Boat("TalmoBoat"), Truck("TalmoTruck");
    static const FName Beetle("Beetle"), Pickup("Pickup");

    const UClass* Class = Vehicle->GetClass();
    if (IsClassNamed(Class, PassengerCar))
    {
        const FName Kind = CarKind(Vehicle);
        if (Kind == Pickup) return ETalmoSteeringFamily::PickupCar;
        if (Kind == Beetle) return ETalmoSteeringFamily::BeetleCar;
        return ETalmoSteeringFamily::PassengerCar;
    }
    if (IsClassNamed(Class, Jeep)) return ETalmoSteeringFamily::Jeep;
    if (IsClassNamed(Class, Reach)) return ETalmoSteeringFamily::ReachStacker;
    if (IsClassNamed(Class, Loader) || IsClassNamed(Class, Boat)) return ETalmoSteeringFamily::LoaderOrBoat;
    if (IsTowTruck(Vehicle)) return ETalmoSteeringFamily::TowTruck;
    // Every family above derives from the truck, so the plain truck comes last.
    if (IsClassNamed(Class, Truck)) return ETalmoSteeringFamily::RoadTruck;
    return ETalmoSteeringFamily::OtherVehicle;
}

namespace
{
// A car's rim sizes are centimetres as the driver meets them, but the car draws its wheel part at
// SteeringRimRadius / 18 of the mesh (at 1 with an interior mesh of its own): in the part's frame the rim is
// that much smaller, or the hands would close on a ring 30% wider than the drawn one.
FTalmoSteeringWheelParams CarParams(const ATalmoForklift* Vehicle, float RadiusCm, float Tilt)
{
    float Scale = 1.f;
    if (const USceneComponent* Part = FindSteeringWheel(Vehicle))
    {
        const float S = FMath::Abs(static_cast<float>(Part->GetComponentScale().X));
        if (S > 1e-8f) Scale = S;
    }
    return MakeParams(Vehicle->SteeringRimRadius / Scale, RadiusCm / Scale, Tilt);
}

// The family's column tilt, radians: the one input of the wheel's turn axis.
float ColumnTilt(ETalmoSteeringFamily Family)
{
    switch (Family)
    {
    case ETalmoSteeringFamily::Jeep: return -0.6055448f;
    case ETalmoSteeringFamily::ReachStacker: return 0.2918314f;
    case ETalmoSteeringFamily::LoaderOrBoat: return 0.2967061f;
    default: return 0.3f;
    }
}
}  // namespace

FTalmoSteeringWheelParams GetSteeringWheelParams(const ATalmoForklift* Vehicle)
{
    const ETalmoSteeringFamily Family = GetSteeringFamily(Vehicle);
    const float Tilt = ColumnTilt(Family);
    switch (Family)
    {
    case ETalmoSteeringFamily::PickupCar: return CarParams(Vehicle, 1.9f, Tilt);
    case ETalmoSteeringFamily::BeetleCar: return CarParams(Vehicle, 1.05f, Tilt);
    case ETalmoSteeringFamily::PassengerCar: return CarParams(Vehicle, 1.5f, Tilt);
    case ETalmoSteeringFamily::Jeep: return MakeParams(18.522165f, 1.387895f, Tilt);
    case ETalmoSteeringFamily::RoadTruck:
        return MakeParams(22.980036f, 2.230035f, Tilt, FVector(double(-0.015795f), 0, double(0.004872f)));
    case ETalmoSteeringFamily::ReachStacker:
        return MakeParams(18.992323f, 2.223692f, Tilt, FVector(double(-0.947908f), 0, double(-0.991866f)));
    case ETalmoSteeringFamily::LoaderOrBoat: return MakeParams(22.f, 2.5f, Tilt);
    case ETalmoSteeringFamily::TowTruck: return MakeParams(18.02614f, 1.851281f, Tilt);
    case ETalmoSteeringFamily::OtherVehicle:
    default:
        return MakeParams(18.065178f, 1.896965f, Tilt, FVector(double(0.004743f), double(0.001428f), double(0.002446f)));
    }
}

const char* GetSteeringWheelMeshName(const ATalmoForklift* Vehicle)
{
    // A car draws its part at SteeringRimRadius / 18, so its kinds' wheels lie on an 18 cm ring with the kind's
    // tube shrunk by the same factor (for the cars' own 23.4 cm rims).
    static const char* const Names[NumSteeringFamilies] = {"PickupSteeringWheel", "BeetleSteeringWheel", "CarSteeringWheel",
                                                           "JeepSteeringWheel",   "TruckSteeringWheel",  "ReachSteeringWheel",
                                                           "LoaderSteeringWheel", "SteeringWheel",       "TowSteeringWheel"};
    return Names[static_cast<int32>(GetSteeringFamily(Vehicle))];
}

void UseFamilySteeringWheel(ATalmoForklift* Vehicle)
{
    if (UStaticMeshComponent* Wheel = FindSteeringWheel(Vehicle)) Wheel->SetStaticMesh(MakePartMeshPath(GetSteeringWheelMeshName(Vehicle)));
}

FQuat GetSteeringWheelTransform(const ATalmoForklift* Vehicle, float AngleDegrees)
{
    // The axis alone: the rim sizes (and a car's part lookup for its scale) play no part in the turn.
    const FVector A = ColumnAxis(ColumnTilt(GetSteeringFamily(Vehicle)));
    const USceneComponent* Part = FindSteeringWheel(Vehicle);
    if (Part && Part->GetAttachParent())
    {
        // A column leaning toward the vehicle's front would turn the rim against the steering; flip it.
        const FVector W = NormalOrZero(Part->GetAttachParent()->GetComponentQuat().RotateVector(A));
        FVector Right(0, 1, 0), Up(0, 0, 1);
        if (const USceneComponent* Root = Vehicle->GetRootComponent())
        {
            Right = Root->GetRightVector();
            Up = Root->GetUpVector();
        }
        const float S = static_cast<float>((W ^ Up) | Right);
        if (S < 0.f)
        {
            AngleDegrees = -AngleDegrees;
        }
    }
    const float Half = AngleDegrees * 0.008726646f;
    const double Sin = std::sin(static_cast<double>(Half));
    return FQuat(A.X * Sin, A.Y * Sin, A.Z * Sin, std::cos(static_cast<double>(Half)));
}

const FHandPoseRecord* GetHandPoseRecord(const ATalmoForklift* Vehicle, int32 Hand)
{
    return &SteeringHandPoses()[2 * static_cast<int32>(GetSteeringFamily(Vehicle)) + Hand];
}

FQuat GetRimSwing(const ATalmoForklift* Vehicle)
{
    const FTalmoSteeringWheelParams P = GetSteeringWheelParams(Vehicle);
    const double Tilt = (P.Axis.X == 0.0 && P.Axis.Z == 0.0) ? 0.0 : std::atan2(P.Axis.X, P.Axis.Z);
    const double G = (Tilt - static_cast<double>(0.3f)) * 0.5;
    return FQuat(0, std::sin(G), 0, std::cos(G));
}

FTransform GetRimHandTarget(const ATalmoForklift* Vehicle, bool bLeftHand)
{
    return GetRimHandTarget(Vehicle, *GetHandPoseRecord(Vehicle, bLeftHand ? 0 : 1));
}

FTransform GetRimHandTarget(const ATalmoForklift* Vehicle, const FHandPoseRecord& Record)
{
    const USceneComponent* Part = FindSteeringWheel(Vehicle);
    if (!Part)
    {
        return FTransform::Identity;
    }
    const FQuat Swing = GetRimSwing(Vehicle);

    // Keep the authored centimetres once the target is composed with the part's world transform.
    const FVector Scale = Part->GetComponentScale();
    const FVector Rotated = Swing.RotateVector(Record.WristLocation);
    // A flattened axis (scale 0) collapses the rim onto its centre there; it gives 0, not a division by zero.
    const auto Unscale = [](double V, double S) { return FMath::Abs(S) <= 1e-8 ? 0.0 : V / FMath::Abs(S); };
    const FVector Location(Unscale(Rotated.X, Scale.X), Unscale(Rotated.Y, Scale.Y), Unscale(Rotated.Z, Scale.Z));
    return FTransform(Swing * Record.WristRotation, Location + GetSteeringWheelParams(Vehicle).Center, FVector(1, 1, 1));
}

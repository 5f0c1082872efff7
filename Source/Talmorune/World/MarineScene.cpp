// The marine scene of ATalmoSeaIncident: fish, seahorses and algae under the quay, and the incident's props
// (splash, bubbles, shark, blood cloud and the struggling body). Instances are written in the actor's local
// space, which is the world's: the actor is placed at the origin without rotation or scale.
#include "Talmorune/World/SeaIncident.h"
#include "Talmorune/World/MarineScene.h"

#include "Talmorune/Vehicles/Forklift.h"
#include "Talmorune/World/WaterSurface.h"

#include "Engine/Audio/Sound.h"
#include "Engine/Content/Asset.h"
#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/PointLightComponent.h"
#include "Engine/World/GameplayStatics.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <cmath>

namespace
{
constexpr int32 FishSchools = 5, FishPerSchool = 18, SeahorseCount = 8, AlgaeCount = 45;
constexpr int32 DropCount = 40, PuffCount = 10, LimbCount = 12;
constexpr float GoldenAngle = 2.399f;        // rad per index: spreads pieces evenly round a circle
constexpr float MarineStep = 0.1f;           // s between fish rewrites
constexpr float OperatorGoneAfter = 2.4f;    // s of attack after which the body is gone
const FVector Anchors[3] = {FVector(4800, -11100, -320), FVector(3300, -11900, -370), FVector(1400, -12450, -320)};

UStaticMesh* LoadMarineMesh(const char* Name)
{
    return LoadObject<UStaticMesh>(nullptr, FString::Printf("/Game/Talmorune/MarineLife/Geometry/%s", Name));
}

UMaterialInterface* LoadMarineMaterial(const char* Name)
{
    return LoadObject<UMaterialInterface>(nullptr, FString::Printf("/Game/Talmorune/MarineLife/Materials/%s", Name));
}

UInstancedStaticMeshComponent* MakeInstanced(ATalmoSeaIncident* Owner, USceneComponent* Root, const char* Name)
{
    UInstancedStaticMeshComponent* C = Owner->CreateDefaultSubobject<UInstancedStaticMeshComponent>(FName(Name));
    C->SetupAttachment(Root);
    C->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    C->SetCastShadow(false);
    C->SetCullDistances(0, 14000);
    return C;
}

UStaticMeshComponent* MakePiece(ATalmoSeaIncident* Owner, USceneComponent* Parent, const char* Name)
{
    UStaticMeshComponent* C = Owner->CreateDefaultSubobject<UStaticMeshComponent>(FName(Name));
    C->SetupAttachment(Parent);
    C->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    return C;
}

void FillIdentity(UInstancedStaticMeshComponent* C, int32 Count)
{
    C->ClearInstances();
    for (int32 i = 0; i < Count; ++i) C->AddInstance(FTransform());
}

FRotator Facing(const FVector& Direction) { return Direction.Rotation(); }
}  // namespace

// An angle inside (-360, 360) is its own remainder. Below 2^32 the remainder is A less its whole turns, and every
// step is exact: the quotient's whole part is the true one (A/360 just short of a whole turn n lies at least 256/360
// of n's last place below it, more than the half place it would take to round up to n), the turns times 360 is an
// integer, and A less a whole multiple of 360 that stays within |A| is a multiple of A's last place, so it is
// representable. A zero remainder keeps A's sign, as fmod's does.
double MarineRemainder(double A)
{
    const double Size = std::fabs(A);
    if (Size < 360.0) return A;
    if (!(Size < 4294967296.0)) return std::fmod(A, 360.0);
    return std::copysign(A - std::trunc(A / 360.0) * 360.0, A);
}

FMarinePitch MarinePitch(double Pitch)
{
    const double P = FMath::DegreesToRadians(MarineRemainder(Pitch)) * 0.5;
    return {Pitch, std::sin(P), std::cos(P)};
}

FQuat MarineTurn(const FMarinePitch& Pitch, double Yaw)
{
    // Which of two NaNs a product keeps follows the order of its operands, which the compiler may swap: an angle
    // that is not a number, or infinite, takes the rotator's own path. Finite products and sums come out alike in
    // either order, signed zeros included.
    if (!std::isfinite(Pitch.Angle) || !std::isfinite(Yaw)) return FRotator(Pitch.Angle, Yaw, 0).Quaternion();
    const double Y = FMath::DegreesToRadians(MarineRemainder(Yaw)) * 0.5;
    const double SP = Pitch.Sin, CP = Pitch.Cos;
    const double SY = std::sin(Y), CY = std::cos(Y);
    constexpr double SR = 0.0, CR = 1.0;
    return {CR * SP * SY - SR * CP * CY, -CR * SP * CY - SR * CP * SY, CR * CP * SY - SR * SP * CY, CR * CP * CY + SR * SP * SY};
}

FQuat MarineTurn(double Pitch, double Yaw) { return MarineTurn(MarinePitch(Pitch), Yaw); }

ATalmoSeaIncident::ATalmoSeaIncident()
{
    Registry().Add(this);
    PrimaryActorTick.bCanEverTick = true;

    MarineScene = CreateDefaultSubobject<USceneComponent>(FName("MarineScene"));
    SetRootComponent(MarineScene);
    for (int32 d = 0; d < FishSchools; ++d) Fish.Add(MakeInstanced(this, MarineScene, *FString::Printf("School_%d", d)));
    Seahorses = MakeInstanced(this, MarineScene, "Seahorses");
    Algae = MakeInstanced(this, MarineScene, "MarineAlgae");
    Splash = MakeInstanced(this, MarineScene, "VehicleSplash");
    Bubbles = MakeInstanced(this, MarineScene, "SinkingBubbles");
    Blood = MakeInstanced(this, MarineScene, "RedWaterCloud");
    Shark = MakePiece(this, MarineScene, "GiantShark");
    Tail = MakePiece(this, Shark, "SharkTail");
    Tail->SetRelativeLocation(FVector(-300, 0, 0));
    Jaw = MakePiece(this, Shark, "SharkJaw");
    Jaw->SetRelativeLocation(FVector(145, 0, -25));
    Operator = MakePiece(this, MarineScene, "IncidentOperator");
    for (int32 i = 0; i < LimbCount; ++i) Limbs.Add(MakePiece(this, MarineScene, *FString::Printf("StrugglingLimb_%d", i)));
    UnderwaterLight = CreateDefaultSubobject<UPointLightComponent>(FName("MarineFillLight"));
    UnderwaterLight->SetupAttachment(MarineScene);
    UnderwaterLight->SetIntensity(7000.f);
    UnderwaterLight->SetAttenuationRadius(2300.f);
    UnderwaterLight->SetLightColor(FLinearColor(0.3f, 0.65f, 0.74f), true);
    UnderwaterLight->SetCastShadows(false);
}

void ATalmoSeaIncident::BeginPlay()
{
    AActor::BeginPlay();
    Water = nullptr;
    for (TActorIterator<ATalmoWaterSurface> It(GetWorld()); It; ++It)
    {
        Water = *It;
        break;
    }

    for (int32 d = 0; d < FishSchools; ++d)
    {
        Fish[d]->SetStaticMesh(LoadMarineMesh(*FString::Printf("SM_Fish%d", d + 1)));
        FillIdentity(Fish[d], FishPerSchool);
    }
    Seahorses->SetStaticMesh(LoadMarineMesh("SM_Seahorse"));
    FillIdentity(Seahorses, SeahorseCount);

    Algae->SetStaticMesh(LoadMarineMesh("SM_Algae"));
    Algae->ClearInstances();
    for (int32 c = 0; c < AlgaeCount; ++c)
    {
        // A band along the sea bed from about (5100, -10900) to (900, -12700).
        const FVector At(300.0 * std::sin(2.1 * c) - 95.45455 * c + 5100, 280.0 * std::cos(1.3 * c) - (40.909092 * c + 10900), -545);
        Algae->AddInstance(FTransform(FRotator(0, 137.0 * c, 0), At, FVector((c % 5) * 0.13 + 0.8)));
    }

    UStaticMesh* Sphere = LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Sphere");
    UStaticMesh* Cylinder = LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cylinder");
    const struct
    {
        UInstancedStaticMeshComponent* Component;
        const char* Material;
        int32 Count;
    } Props[] = {{Splash, "M_SplashWater", DropCount}, {Bubbles, "M_Bubbles", DropCount}, {Blood, "M_RedCloud", PuffCount}};
    for (const auto& P : Props)
    {
        P.Component->SetStaticMesh(Sphere);
        if (UMaterialInterface* M = LoadMarineMaterial(P.Material)) P.Component->SetMaterial(0, M);
        FillIdentity(P.Component, P.Count);
    }

    Shark->SetStaticMesh(LoadMarineMesh("SM_SharkBody"));
    Tail->SetStaticMesh(LoadMarineMesh("SM_SharkTail"));
    Jaw->SetStaticMesh(LoadMarineMesh("SM_SharkJaw"));
    Operator->SetStaticMesh(LoadMarineMesh("SM_IncidentOperator"));
    UMaterialInterface* Suit = LoadMarineMaterial("M_OperatorSuit");
    for (int32 i = 0; i < LimbCount; ++i)
    {
        Limbs[i]->SetStaticMesh(i < 8 ? Cylinder : Sphere);
        if (Suit) Limbs[i]->SetMaterial(0, Suit);
    }

    RestMarineScene();
    UnderwaterLight->SetWorldLocation(FVector(2800, -11700, -200));
    AnimateMarineLife(1.f);
}

void ATalmoSeaIncident::RestMarineScene()
{
    Jaw->SetRelativeRotation(FRotator());
    Tail->SetRelativeRotation(FRotator());
    Shark->SetHiddenInGame(true, true);
    Operator->SetHiddenInGame(true);
    for (UStaticMeshComponent* Limb : Limbs) Limb->SetHiddenInGame(true);
    Splash->SetVisibility(false);
    Bubbles->SetVisibility(false);
    Blood->SetVisibility(false);
}

void ATalmoSeaIncident::PlayMarineSound(const char* Name, float Volume)
{
    USoundBase* Sound = LoadObject<USoundBase>(nullptr, FString::Printf("/Game/Talmorune/MarineLife/Audio/%s", Name));
    if (Sound) UGameplayStatics::PlaySoundAtLocation(this, Sound, GetActorLocation(), FRotator(), Volume, 1.f);
}

void ATalmoSeaIncident::AnimateMarineLife(float DeltaTime)
{
    MarineAnimTimer += DeltaTime;
    if (MarineAnimTimer < MarineStep) return;
    MarineAnimTimer = 0.f;
    const float T = GetWorld() ? static_cast<float>(GetWorld()->GetTimeSeconds()) : 0.f;

    // During an incident the life gathers round the victim, on both sides of the way the vehicle went.
    const bool bIncident = Victim && Phase != ETalmoSeaIncident::Idle;
    const FVector P = EscapePoint, D = SinkDirection;
    const FVector Side(-D.Y, D.X, 0);

    // A fish's bob, pitch and yaw wobble follow its place in the school alone: made once for all five schools.
    float Bob[FishPerSchool], Wag[FishPerSchool];
    FMarinePitch Nod[FishPerSchool];
    for (int32 j = 0; j < FishPerSchool; ++j)
    {
        Bob[j] = std::sin(j + 0.5f * T);
        Nod[j] = MarinePitch(3.f * std::sin(j + T));
        Wag[j] = std::sin(j + 3.f * T);
    }
    for (int32 d = 0; d < FishSchools; ++d)
    {
        for (int32 j = 0; j < FishPerSchool; ++j)
        {
            FVector B = Anchors[j % 3];
            if (bIncident)
            {
                const double Sign = d % 2 ? -1.0 : 1.0;
                B.X = P.X + D.X * (650 + 160 * d) + Side.X * (350 + 80 * d) * Sign;
                B.Y = P.Y + D.Y * (650 + 160 * d) + Side.Y * (350 + 80 * d) * Sign;
                B.Z = FMath::Max(FMath::Min(P.Z - 30 - 30 * d, -210.0), -460.0);
            }
            const float V = GoldenAngle * j + (0.14f + 0.025f * d) * T;
            const FVector At(B.X + std::cos(V) * ((j % 4) * 40 + 150), B.Y + std::sin(V) * ((j % 5) * 35 + 100),
                             B.Z + 45.f * Bob[j]);
            const double Yaw = 5.f * Wag[j] + FMath::RadiansToDegrees(V) + 90.f;
            Fish[d]->UpdateInstanceTransform(j, FTransform(MarineTurn(Nod[j], Yaw), At, FVector((j % 4) * 0.05 + 0.24)), false,
                                             j == FishPerSchool - 1, true);
        }
    }
    for (int32 j = 0; j < SeahorseCount; ++j)
    {
        double BX = Anchors[j % 3].X, BY = Anchors[j % 3].Y;
        if (bIncident)
        {
            const double Across = j % 2 ? -420.0 : 420.0;
            BX = P.X + D.X * 600 + Side.X * Across;
            BY = P.Y + D.Y * 600 + Side.Y * Across;
        }
        const FVector At(BX + 140.0 * std::sin(3.1 * j), BY + 130.0 * std::cos(2.3 * j), 10.f * std::sin(j + 0.7f * T) - 460.f);
        Seahorses->UpdateInstanceTransform(j, FTransform(MarineTurn(0, 47.f * j + 20.f * std::sin(0.3f * T)), At, FVector(0.28)),
                                           false, j == SeahorseCount - 1, true);
    }
}

void ATalmoSeaIncident::MoveAlgaeTo(const FVector& L)
{
    const int32 N = FMath::Min(Algae->GetInstanceCount(), AlgaeCount);
    for (int32 k = 0; k < N; ++k)
    {
        const FVector At(L.X + 0.75 * SinkOffset.X + std::cos(GoldenAngle * k) * ((k % 6) * 55 + 180),
                         L.Y + 0.75 * SinkOffset.Y + std::sin(GoldenAngle * k) * ((k % 7) * 45 + 180), -545);
        Algae->UpdateInstanceTransform(k, FTransform(FRotator(0, 137.0 * k, 0), At, FVector((k % 5) * 0.13 + 0.8)), false, k == N - 1, true);
    }
}

void ATalmoSeaIncident::AnimateSplashAndBubbles(float Dt)
{
    if (!SplashStarted) return;
    SplashTime += Dt;
    const float T = SplashTime;
    const FVector V = Vehicle->GetActorLocation();
    const int32 N = FMath::Min(FMath::Min(Splash->GetInstanceCount(), Bubbles->GetInstanceCount()), DropCount);
    for (int32 i = 0; i < N; ++i)
    {
        const float S = std::sin(GoldenAngle * i), C = std::cos(GoldenAngle * i);
        // Each drop flies out and up, then falls back: 210 cm/s² is half its gravity.
        const FVector Drop = SplashCenter + FVector(C * ((i % 4) * 30 + 160) * T, S * ((i % 5) * 25 + 140) * T,
                                                    ((i % 7) * 30 + 260) * T - 210.f * T * T);
        Splash->UpdateInstanceTransform(i, FTransform(FRotator(), Drop, FVector(0.035, 0.035, 0.11)), false, i == N - 1, true);
        const float U = 0.025f * i + 0.35f * IncidentTime;
        const float F = U - std::floor(U);
        const FVector Bubble(V.X + 110.f * S, V.Y + 95.f * C, V.Z - 50.f + 260.f * F);
        Bubbles->UpdateInstanceTransform(i, FTransform(FRotator(), Bubble, FVector((i % 4) * 0.006 + 0.012)), false, i == N - 1, true);
    }
    if (SplashTime > 2.2f) Splash->SetVisibility(false);
}

void ATalmoSeaIncident::AnimateSharkAndBlood()
{
    const FRotator Heading = Facing(-SinkDirection);
    if (Phase == ETalmoSeaIncident::Approach)
    {
        const double A = FMath::Clamp(ApproachTime / 3.0, 0.0, 1.0);
        const FVector End = SharkTarget + SinkDirection * 250;
        Shark->SetWorldLocationAndRotation(SharkStart + (End - SharkStart) * A, Heading);
        return;
    }
    const float T = AttackTime;
    Shark->SetWorldLocationAndRotation(SharkTarget + SinkDirection * (250.f - FMath::Min(65.f * T, 140.f)) + FVector(0, 0, 12.f * std::sin(5.f * T)),
                                       Heading);
    Jaw->SetRelativeRotation(FRotator(-38.f * FMath::Max(std::sin(7.f * T), 0.f), 0, 0));

    // The cloud grows for 2 s, then keeps its size.
    const float G = FMath::Min(0.5f * T, 1.f);
    const int32 N = FMath::Min(Blood->GetInstanceCount(), PuffCount);
    for (int32 i = 0; i < N; ++i)
    {
        const float S = std::sin(GoldenAngle * i), C = std::cos(GoldenAngle * i);
        const FVector At = SharkTarget + FVector(100.f * G * C, 100.f * G * S, 45.f * std::sin(2.f * i));
        const FVector Scale = FVector((i % 3) + 1.5, (i % 4) * 0.3 + 1.2, (i % 3) * 0.25 + 0.6) * G;
        Blood->UpdateInstanceTransform(i, FTransform(FRotator(0, 31.0 * i, 0), At, Scale), false, i == N - 1, true);
    }
}

namespace
{
// Places a limb cylinder from body-local A to B: centred, its up axis along A->B, 100 cm long in mesh units.
void PlaceLimbSegment(ATalmoSeaIncident* Incident, const FTransform& Body, int32 Index, const FVector& A, const FVector& B, float Radius)
{
    const FVector WA = Body.TransformPosition(A), WB = Body.TransformPosition(B);
    const FVector Axis = WB - WA;
    const double Length = Axis.Size();
    const FQuat Turn = Length > UE_SMALL_NUMBER ? FQuat::FindBetweenNormals(FVector(0, 0, 1), Axis / Length) : FQuat::Identity;
    UStaticMeshComponent* Limb = Incident->Limbs[Index];
    Limb->SetWorldTransform(FTransform(Turn, (WA + WB) * 0.5, FVector(0.02 * Radius, 0.02 * Radius, Length / 100.0)));
}

void PlaceLimbBall(ATalmoSeaIncident* Incident, const FTransform& Body, int32 Index, const FVector& At, const FVector& Scale)
{
    Incident->Limbs[Index]->SetWorldTransform(FTransform(Body.GetRotation(), Body.TransformPosition(At), Scale));
}
}  // namespace

void AnimateIncidentOperator(ATalmoSeaIncident* Incident, float T)
{
    if (!Incident || !Incident->Operator || Incident->Limbs.Num() < LimbCount) return;
    const FVector D = Incident->SinkDirection;
    const double H = FMath::Clamp(55.0 * T, 0.0, 140.0);
    const FVector At = Incident->SharkTarget - D * H - FVector(0, 0, 105);
    const FRotator R(5.f + 70.f * FMath::Clamp(0.4f * T, 0.f, 1.f), D.Rotation().Yaw + 14.f * std::sin(7.f * T), 18.f * std::sin(8.f * T));
    Incident->Operator->SetWorldLocationAndRotation(At, R);
    const FTransform Body(R, At);

    for (int32 i = 0; i < 2; ++i)
    {
        const float S = i == 0 ? -1.f : 1.f;
        const float Ph = static_cast<float>(i);
        const FVector Shoulder(0, 26 * S, 137);
        const FVector Elbow(20 + 25 * std::sin(9 * T + Ph), 55 * S, 110 + 27 * std::cos(8 * T + Ph));
        const FVector Hand(45 + 28 * std::sin(11 * T + Ph), 65 * S, 145 + 30 * std::cos(10 * T + Ph));
        const FVector Hip(0, 14 * S, 78);
        const FVector Knee(30 * std::sin(8 * T + Ph), 22 * S, 43);
        const FVector Foot(40 * std::sin(9 * T + Ph), 25 * S, 5);
        PlaceLimbSegment(Incident, Body, 2 * i, Shoulder, Elbow, 6.5f);
        PlaceLimbSegment(Incident, Body, 2 * i + 1, Elbow, Hand, 5.f);
        PlaceLimbSegment(Incident, Body, 2 * i + 4, Hip, Knee, 8.f);
        PlaceLimbSegment(Incident, Body, 2 * i + 5, Knee, Foot, 6.f);
        PlaceLimbBall(Incident, Body, 8 + i, Hand, FVector(0.1, 0.075, 0.13));
        PlaceLimbBall(Incident, Body, 10 + i, Foot, FVector(0.19, 0.1, 0.1));
    }
    // The victim is gone after 2.4 s; only the shark and the blood are left.
    const bool bGone = T > OperatorGoneAfter;
    Incident->Operator->SetHiddenInGame(bGone);
    for (UStaticMeshComponent* Limb : Incident->Limbs) Limb->SetHiddenInGame(bGone);
}

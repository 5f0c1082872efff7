// The vehicle move step and ground snap in small built worlds: sub-steps, ground following, kerbs and ledges,
// wall sliding per wall friction, push-out from shallow penetration, and what counts as ground.
#include "Engine/Object/Class.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Talmorune/Vehicles/VehicleMotion.h"

#include <gtest/gtest.h>

// Exercises MoveVehicleStep and SnapVehicleToGround with a plain box as the vehicle, so that body
// size, ground and walls are known to the centimetre. The fixture opens a new world per test, and
// a case lays ground and walls, spawns the vehicle and then calls Move. Move hands Pose to the
// step as its callback, and the step asks it whether the body may stand at a proposed place. The
// two MotionStep tests replace Pose with scripted walls, which gives exact hits without collision
// queries. SpawnVehicle has to come before Move, because Move and Pose both work on the stored
// Vehicle pointer.
class AMotionTestBox : public AActor
{
    TALMO_CLASS(AMotionTestBox, AActor)
    AMotionTestBox()
    {
        Box = CreateDefaultSubobject<UBoxComponent>(FName("Box"));
        // As the root, the box is centred on the actor's location, which is why the tests can take
        // X + VehicleExtent.X as the front face.
        SetRootComponent(Box);
    }
    UBoxComponent* Box = nullptr;
};
TALMO_REFLECT_EMPTY(AMotionTestBox)
IMPLEMENT_CLASS(AMotionTestBox)

namespace
{
constexpr float Dt = 1.f / 60.f;
// Half sizes: the body is 300 x 160 x 100 cm. Its underside is 50 cm below the origin, which with
// Ride at 60 leaves the 10 cm gap.
const FVector VehicleExtent(150, 80, 50);
constexpr float Ride = 60.f;  // origin above the ground: the body floats 10 cm over it

class MotionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        World->BeginPlay();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }
    // A new empty world for the next case of a table.
    void Fresh()
    {
        // Vehicle still points at an actor of the old world after this, so each case has to call
        // SpawnVehicle again before it moves anything. PoseCalls carries on counting.
        TearDown();
        SetUp();
    }

    // Extent is in half sizes. bStatic also decides whether the box can serve as ground: a movable
    // one blocks the body but is refused as something to stand on.
    AMotionTestBox* Box(const FVector& Center, const FVector& Extent, bool bStatic = true)
    {
        AMotionTestBox* A = World->SpawnActor<AMotionTestBox>(Center);
        A->Box->SetBoxExtent(Extent);
        if (bStatic) A->Box->SetMobility(EComponentMobility::Static);
        A->Box->SetCollisionProfileName(FName(bStatic ? "BlockAll" : "BlockAllDynamic"));
        return A;
    }
    // Static ground whose top is at TopZ, spanning x from X0 to X1.
    AMotionTestBox* Ground(double TopZ, double X0 = -5000, double X1 = 5000)
    {
        // The slab is 100 cm thick, so its centre is 50 cm below the top. Ground(0, -5000, 400)
        // gives centre x -2300 and half length 2700, ending exactly at x 400.
        return Box(FVector(0.5 * (X0 + X1), 0, TopZ - 50), FVector(0.5 * (X1 - X0), 5000, 50));
    }
    AMotionTestBox* SpawnVehicle(const FVector& At, double Yaw = 0)
    {
        Vehicle = World->SpawnActor<AMotionTestBox>(At, FRotator(0, Yaw, 0));
        Vehicle->Box->SetBoxExtent(VehicleExtent);
        Vehicle->Box->SetCollisionProfileName(FName("BlockAllDynamic"));
        return Vehicle;
    }

    // The body box may stand where it overlaps nothing; a refusal reports the sweep from where it stands.
    bool Pose(const FVector& L, const FQuat& Q, FHitResult* OutHit)
    {
        // Counted before any early return, so accepted and refused poses both add one; the
        // sub-step test relies on this.
        ++PoseCalls;
        FCollisionQueryParams Params;
        // Without this the vehicle's own box would overlap nearly every proposed pose, and small
        // moves would be refused.
        Params.AddIgnoredActor(Vehicle);
        const FCollisionShape Shape = FCollisionShape::MakeBox(VehicleExtent);
        if (!World->OverlapBlockingTestByChannel(L, Q, ECC_Pawn, Shape, Params)) return true;
        // The overlap test alone decides the answer; the sweep only supplies the normal and time
        // of the hit. It uses the proposed rotation Q over the whole way, not the present one.
        if (OutHit) World->SweepSingleByChannel(*OutHit, Vehicle->GetActorLocation(), L, Q, ECC_Pawn, Shape, Params);
        return false;
    }
    FTalmoMoveResult Move(const FVector& Delta, float Yaw = 0, float Friction = 0.36f, float RideHeight = Ride)
    {
        auto Check = [this](const FVector& L, const FQuat& Q, FHitResult* H) { return Pose(L, Q, H); };
        return MoveVehicleStep(Vehicle, Delta, Yaw, Dt, Friction, Check, RideHeight);
    }

    UWorld* World = nullptr;
    AMotionTestBox* Vehicle = nullptr;
    int32 PoseCalls = 0;
};
}  // namespace

TEST_F(MotionTest, OneSubStepPerDegreeAndPerCmAndAHalf)
{
    // On free ground without ground following every sub-step asks the pose test once.
    SpawnVehicle(FVector(0, 0, 200));
    struct FCase
    {
        FVector Delta;
        float Yaw;
        int32 Steps;
    };
    // The larger of the two counts wins, rounded up. 2 cm needs 2 steps but 3.2 degrees needs 4;
    // 4.5 / 1.5 is 3; no movement still takes 1; 5.2 / 1.5 is 3.46, so 4.
    const FCase Cases[] = {
        {FVector(2, 0, 0), 3.2f, 4},
        {FVector(4.5, 0, 0), 0.f, 3},
        {FVector(0, 0, 0), 0.f, 1},
        {FVector(3, 3, 3), -0.5f, 4},  // the travel counts in three dimensions: 5.2 cm
    };
    for (const FCase& C : Cases)
    {
        // All cases share one vehicle that is never put back, so the counter restarts here and the
        // distances below are measured from Before.
        PoseCalls = 0;
        const FVector Before = Vehicle->GetActorLocation();
        const double YawBefore = Vehicle->GetActorRotation().Yaw;
        const FTalmoMoveResult R = Move(C.Delta, C.Yaw, 0.36f, 0.f);
        EXPECT_EQ(PoseCalls, C.Steps) << C.Delta.X << " cm, " << C.Yaw << " deg";
        EXPECT_FALSE(R.Blocked);
        // MovedDistance is horizontal only: (3, 3, 3) reports 4.24 cm, although its 5.2 cm in
        // space set the number of sub-steps.
        EXPECT_NEAR(R.MovedDistance, C.Delta.Size2D(), 1e-4);
        EXPECT_NEAR((Vehicle->GetActorLocation() - Before - C.Delta).Size(), 0, 1e-6);
        EXPECT_NEAR(Vehicle->GetActorRotation().Yaw - YawBefore, C.Yaw, 1e-4);
        EXPECT_FALSE(R.Hit.bBlockingHit);
        EXPECT_EQ(R.Hit.Time, 1.f);
    }
}

TEST_F(MotionTest, FollowsLevelGroundAndSinksAtMostEightyCmPerSecondOffALedge)
{
    Ground(0, -5000, 400);
    Ground(-50, 400, 5000);
    // At 80 / 60 = 1.33 cm a frame the 2 cm take two moves: the first leaves 0.67 cm, and the
    // second must stop at Ride without overshooting.
    SpawnVehicle(FVector(0, 0, Ride + 2));  // hovering: it sinks at 80 cm/s, even at rest
    Move(FVector::ZeroVector);
    EXPECT_NEAR(Vehicle->GetActorLocation().Z, Ride + 2 - 80 * Dt, 1e-3);
    Move(FVector::ZeroVector);
    EXPECT_NEAR(Vehicle->GetActorLocation().Z, Ride, 1e-3);

    double LowestStep = 0;
    // 240 frames of 4.67 cm cover 1120 cm, enough to bring the whole body past the edge at x 400
    // and leave time for the 50 cm drop, which takes about 38 frames.
    for (int32 Frame = 0; Frame < 240; ++Frame)
    {
        const double Z = Vehicle->GetActorLocation().Z;
        const FTalmoMoveResult R = Move(FVector(280 * Dt, 0, 0));
        EXPECT_FALSE(R.Blocked) << "frame " << Frame;
        LowestStep = FMath::Min(LowestStep, Vehicle->GetActorLocation().Z - Z);
        if (Vehicle->GetActorLocation().X < 400 - VehicleExtent.X - 8)
        {
            EXPECT_NEAR(Vehicle->GetActorLocation().Z, Ride, 1e-3) << "the front sample still finds the upper level";
        }
    }
    EXPECT_NEAR(LowestStep, -80.0 * Dt, 1e-3) << "80 cm/s at 60 frames per second is 1.33 cm per frame";
    EXPECT_NEAR(Vehicle->GetActorLocation().Z, Ride - 50, 1e-3) << "settled on the lower ground";
}

TEST_F(MotionTest, KerbsBelowThirtyEightCmAreClimbedHigherOnesBlock)
{
    struct FCase
    {
        double Kerb;
        bool bClimbed;
    };
    // The underside floats only 10 cm up, so even the 30 and 37 cm kerbs would stop the body if it
    // were not raised to the new ground before the pose is tested.
    for (const FCase& C : {FCase{30, true}, FCase{37, true}, FCase{45, false}})
    {
        Fresh();
        Ground(0);
        Box(FVector(400, 0, C.Kerb - 50), FVector(200, 400, 50));  // kerb face at x 200
        SpawnVehicle(FVector(0, 0, Ride));
        bool bBlocked = false;
        // The front starts 50 cm short of the kerb face and the 60 frames ask for 200 cm. A
        // climbing vehicle therefore ends well past x 150, while a blocked one stays near x 50.
        // One blocked frame is enough to set the flag.
        for (int32 Frame = 0; Frame < 60; ++Frame) bBlocked |= Move(FVector(200 * Dt, 0, 0)).Blocked;
        if (C.bClimbed)
        {
            EXPECT_NEAR(Vehicle->GetActorLocation().Z, C.Kerb + Ride, 1e-3) << C.Kerb;
            EXPECT_GT(Vehicle->GetActorLocation().X, 150) << C.Kerb;
        }
        else
        {
            EXPECT_TRUE(bBlocked);
            EXPECT_NEAR(Vehicle->GetActorLocation().Z, Ride, 1e-3) << "a high kerb is a wall";
            EXPECT_LE(Vehicle->GetActorLocation().X + VehicleExtent.X, 200 + 0.01) << "never inside the kerb";
        }
    }
}

TEST_F(MotionTest, HeadOnIntoAWallBlocksWithFullImpactAndNeverEndsInside)
{
    Ground(0);
    Box(FVector(520, 0, 100), FVector(20, 500, 100));  // wall face at x 500
    SpawnVehicle(FVector(0, 0, Ride));
    FTalmoMoveResult R;
    // The wall is 350 cm ahead of the front and is reached after 75 frames, so the remaining ones
    // keep pushing against it. R holds the last of them, a frame with no travel.
    for (int32 Frame = 0; Frame < 120; ++Frame)
    {
        R = Move(FVector(280 * Dt, 0, 0));
        ASSERT_LE(Vehicle->GetActorLocation().X + VehicleExtent.X, 500 + 0.01) << "frame " << Frame;
    }
    EXPECT_TRUE(R.Blocked);
    EXPECT_NEAR(R.ImpactFactor, 1.f, 1e-3);
    EXPECT_NEAR(R.MovedDistance, 0.f, 0.01);
    EXPECT_TRUE(R.Hit.bBlockingHit);
    EXPECT_EQ(R.Hit.GetActor() != nullptr && R.Hit.GetActor() != Vehicle, true);
    EXPECT_NEAR(Vehicle->GetActorLocation().Y, 0, 1e-6) << "no slide";
}

TEST(MotionStep, SlidingAlongAWallLosesSpeedByTheFamilysWallFriction)
{
    // 4.5 cm a frame at 10 degrees into a wall along +X, touching it: three 1.5 cm sub-steps, each keeping the part
    // along the wall less the drag min(18 f dt / 3, 5 %) and f times the part into the wall. The wall is analytic
    // (face at y 100, normal -Y) so the expected distances are exact.
    UWorld* World = UWorld::CreateWorld();
    World->BeginPlay();
    const double Angle = FMath::DegreesToRadians(10.0);
    const FVector Delta = FVector(FMath::Cos(Angle), FMath::Sin(Angle), 0) * 4.5;
    for (float Friction : {0.18f, 0.36f, 0.38f})
    {
        AMotionTestBox* Vehicle = World->SpawnActor<AMotionTestBox>(FVector(0, 100 - VehicleExtent.Y, 0));
        // Only the side face at +Y is compared with the wall, and other actors are not looked at,
        // so vehicles left from earlier frictions do not matter.
        auto Wall = [&](const FVector& L, const FQuat&, FHitResult* H) {
            if (L.Y + VehicleExtent.Y <= 100 + 1e-9) return true;
            if (H)
            {
                const double Now = Vehicle->GetActorLocation().Y + VehicleExtent.Y;
                H->bBlockingHit = true;
                // Time is the share of the move that is free: the gap still open divided by the
                // distance asked for, 0 when already touching. The 1e-9 floor prevents a division
                // by zero.
                H->Time = static_cast<float>(FMath::Clamp((100 - Now) / FMath::Max(L.Y + VehicleExtent.Y - Now, 1e-9), 0.0, 1.0));
                H->ImpactNormal = H->Normal = FVector(0, -1, 0);
            }
            return false;
        };
        FTalmoMoveResult R;
        for (int32 Frame = 0; Frame < 10; ++Frame)
        {
            R = MoveVehicleStep(Vehicle, Delta, 0.f, Dt, Friction, Wall, 0.f);
            ASSERT_LE(Vehicle->GetActorLocation().Y + VehicleExtent.Y, 100 + 1e-9) << Friction;
        }
        const double G = 1.5, Into = G * FMath::Sin(Angle), Along = G * FMath::Cos(Angle);
        // For friction 0.36: 1.4772 along, less 0.036 drag, less 0.36 x 0.2605 = 0.0938, leaves
        // 1.3474 cm. That is 4.042 cm a frame and 40.42 cm after ten. The 5 % cap would be 0.074,
        // so it does not come into play for these three frictions.
        const double PerStep = Along - FMath::Min(18.0 * Friction * Dt / 3, 0.05 * Along) - Friction * Into;
        EXPECT_TRUE(R.Blocked);
        EXPECT_NEAR(R.MovedDistance, 3 * PerStep, 1e-4) << Friction;
        EXPECT_NEAR(Vehicle->GetActorLocation().X, 10 * 3 * PerStep, 1e-3) << Friction;
        EXPECT_NEAR(R.ImpactFactor, FMath::Sin(Angle), 1e-5) << Friction;
    }
    UWorld::DestroyWorld(World);
}

TEST_F(MotionTest, ShallowPenetrationIsPushedOutDeepIsNot)
{
    struct FCase
    {
        double Depth;
        bool bFreed;
    };
    for (const FCase& C : {FCase{3, true}, FCase{12, false}})
    {
        Fresh();
        Ground(0);
        Box(FVector(520, 0, 100), FVector(20, 500, 100));  // wall face at x 500
        SpawnVehicle(FVector(500 - VehicleExtent.X + C.Depth, 0, Ride));
        const FVector Before = Vehicle->GetActorLocation();
        // A zero move still tests the present pose, which is how a vehicle already inside a wall
        // gets free. At depth 3 the front goes from 503 to 498.5, 4.5 cm back.
        const FTalmoMoveResult R = Move(FVector::ZeroVector);
        EXPECT_TRUE(R.Blocked) << C.Depth;
        if (C.bFreed)
            EXPECT_NEAR(Vehicle->GetActorLocation().X + VehicleExtent.X, 500 - 1.5, 0.05) << "depth + 1.5 cm along the normal";
        else
            EXPECT_NEAR((Vehicle->GetActorLocation() - Before).Size(), 0, 1e-6) << C.Depth;
        // The push-out is not counted as travel, and the move reports Blocked even when it freed
        // the vehicle.
        EXPECT_EQ(R.MovedDistance, 0.f);
    }
}

TEST(MotionStep, RefusalsSlideOnlyAlongWallLikeFaces)
{
    // A scripted pose test that refuses every move into x > 0 with a fixed hit, and accepts the rest.
    UWorld* World = UWorld::CreateWorld();
    World->BeginPlay();
    struct FCase
    {
        FVector Normal;
        bool bSlides;
    };
    // The limit between wall and floor lies between a normal z of 0.8 and 0.835.
    const FCase Cases[] = {
        {FVector(-1, 0, 0), true},
        {FVector(-0.6, 0, 0.8), true},         // z of 0.8 is still a wall
        {FVector(-0.55, 0, 0.835), false},     // floor-like
        {FVector(0, 0, 1), false},
    };
    for (const FCase& C : Cases)
    {
        AMotionTestBox* Vehicle = World->SpawnActor<AMotionTestBox>(FVector(0, 0, 0));
        auto Check = [&](const FVector& L, const FQuat&, FHitResult* H) {
            if (L.X <= 1e-9) return true;
            if (H)
            {
                H->bBlockingHit = true;
                H->Time = 0.f;
                H->ImpactNormal = C.Normal;
                H->Normal = C.Normal;
            }
            return false;
        };
        // The move is 1.41 cm, so it is a single sub-step. By the sliding test's formula 1 - 0.05
        // - 0.36 = 0.59 cm remains along Y, now with the 5 % cap in force, hence the 0.5 threshold
        // below.
        const FTalmoMoveResult R = MoveVehicleStep(Vehicle, FVector(1, 1, 0), 0.f, Dt, 0.36f, Check, 0.f);
        EXPECT_TRUE(R.Blocked);
        EXPECT_EQ(R.Hit.ImpactNormal, C.Normal);
        EXPECT_EQ(Vehicle->GetActorLocation().Y > 0.5, C.bSlides) << C.Normal.Z;
        // The sloped wall must give the same 0.707 as the upright one, so the impact is measured
        // against the normal's horizontal direction; the full normal would give 0.42.
        EXPECT_NEAR(R.ImpactFactor, C.bSlides ? 1.0 / FMath::Sqrt(2.0) : 0.0, 1e-4) << C.Normal.Z;
        EXPECT_EQ(Vehicle->GetActorLocation().X, 0.0) << "nothing is placed where the test refused";
    }
    UWorld::DestroyWorld(World);
}

TEST_F(MotionTest, GroundIsStaticWalkableAndNotLooseGrain)
{
    SpawnVehicle(FVector(0, 0, 100 + Ride));  // present ground level 100
    // Returns the ground level found, or -1e9 for none. The proposed place is 10 cm ahead of the
    // vehicle, and L is a local copy, so the vehicle itself stays put and each check starts from
    // level 100.
    const auto Snap = [this](float RideHeight = Ride) {
        FVector L = Vehicle->GetActorLocation() + FVector(10, 0, 0);
        const double Z = L.Z;
        const bool bFound = SnapVehicleToGround(Vehicle, L, Vehicle->GetActorQuat(), RideHeight, 35);
        if (!bFound)
        {
            EXPECT_EQ(L.Z, Z) << "unchanged when nothing is found";
        }
        return bFound ? L.Z - RideHeight : -1e9;
    };

    EXPECT_EQ(Snap(), -1e9) << "nothing below";
    AMotionTestBox* Deep = Ground(10);  // 90 cm below the present ground level: out of reach
    EXPECT_EQ(Snap(), -1e9);
    Deep->Destroy();
    World->Tick(Dt);

    Ground(90);
    EXPECT_NEAR(Snap(), 90, 1e-3);
    EXPECT_EQ(Snap(0.f), -1e9) << "no ride height, no snap";

    // Its top is at 110, above the ground at 90. The search must not look through it, unlike the
    // loose grain below.
    AMotionTestBox* Pallet = Box(FVector(0, 0, 100), FVector(500, 500, 10), false);
    EXPECT_EQ(Snap(), -1e9) << "a movable box over the ground hides it and is no ground itself";
    Pallet->Destroy();
    World->Tick(Dt);

    AMotionTestBox* Grain = Box(FVector(0, 0, 100), FVector(500, 500, 10));
    Grain->Tags.Add(FName("LooseGrain19"));
    EXPECT_NEAR(Snap(), 90, 1e-3) << "the ground is looked for below loose grain";

    // It spans x 148 to 188, clear of the middle of the body. Its top, 115 + 20 = 135, is 35 cm
    // above the present level and still counts, beating the 90 found elsewhere.
    AMotionTestBox* Kerb = Box(FVector(VehicleExtent.X + 18, 0, 115), FVector(20, 20, 20));  // only under the front sample
    EXPECT_NEAR(Snap(), 135, 1e-3) << "the highest of the five samples";
    Kerb->Destroy();
    World->Tick(Dt);

    AMotionTestBox* Rider = Box(FVector(0, 0, 120), FVector(500, 500, 5), false);
    // Unattached, this movable box would hide the ground as the pallet did and give -1e9. The
    // grain is still in place, so the search has to pass both to reach 90.
    Rider->AttachToActor(Vehicle, FAttachmentTransformRules::KeepWorldTransform);
    EXPECT_NEAR(Snap(), 90, 1e-3) << "what rides on the vehicle is not its ground";
}

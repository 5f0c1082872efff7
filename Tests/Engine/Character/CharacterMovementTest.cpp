// Character movement in small built worlds: walking speeds and stopping, walls, kerbs, slopes, ledges, crouching, flying.
#include "Engine/Character/Character.h"
#include "Engine/Object/Class.h"
#include "Engine/Render/SkeletalMeshComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

// Drives a character through small worlds made of static boxes and checks where it ends up, how
// fast it moves and in which movement mode. The fixture lays a floor with its top at Z = 0; Block
// adds obstacles, Walker spawns the character, and Walk feeds input and ticks the world frame by
// frame. Expected positions follow from the box sizes and the capsule, 34 in radius and 88 in half
// height. Tests that try several obstacles rebuild the world for each, so nothing is left over
// from the case before.
class ACharTestBlock : public AActor
{
    TALMO_CLASS(ACharTestBlock, AActor)
    ACharTestBlock()
    {
        Box = CreateDefaultSubobject<UBoxComponent>(FName("Box"));
        Box->SetMobility(EComponentMobility::Static);
        Box->SetCollisionProfileName(FName("BlockAll"));
        SetRootComponent(Box);
    }
    UBoxComponent* Box = nullptr;
};
TALMO_REFLECT_EMPTY(ACharTestBlock)
IMPLEMENT_CLASS(ACharTestBlock)

class ACharTestWalker : public ACharacter
{
    TALMO_CLASS(ACharTestWalker, ACharacter)
    ACharTestWalker() { GetNavAgentPropertiesRef(); }
    FNavAgentProperties& GetNavAgentPropertiesRef() { return GetCharacterMovement()->NavAgentProps; }
    // Keeps a count and the latest contact point, so a test can tell a single landing from several
    // and see which surface was hit.
    void Landed(const FHitResult& Hit) override { ++LandedCount; LandedPoint = Hit.ImpactPoint; }
    int32 LandedCount = 0;
    FVector LandedPoint;
};
TALMO_REFLECT_EMPTY(ACharTestWalker)
IMPLEMENT_CLASS(ACharTestWalker)

class CharacterMovementTest : public ::testing::Test
{
protected:
    // Also called from inside tests after they destroy the world, so it has to build everything a
    // case needs. The floor's centre at -50 and half height of 50 put its top at 0.
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        World->BeginPlay();
        Block(FVector(0, 0, -50), FVector(5000, 5000, 50));
    }
    void TearDown() override { UWorld::DestroyWorld(World); }
    // The centre and the half extents of the box: a half height of 100 makes a block 200 tall.
    ACharTestBlock* Block(const FVector& C, const FVector& E, const FRotator& R = FRotator())
    {
        ACharTestBlock* B = World->SpawnActor<ACharTestBlock>(C, R);
        B->Box->SetBoxExtent(E);
        return B;
    }
    // A height of 92 is the capsule's half height of 88 plus a gap of 4 above the floor. On a
    // raised surface, add that surface's height.
    ACharTestWalker* Walker(const FVector& At = FVector(0, 0, 92))
    {
        ACharTestWalker* W = World->SpawnActor<ACharTestWalker>(At);
        W->GetCharacterMovement()->MaxWalkSpeed = 280.f;
        return W;
    }
    // Holds Input for Seconds at the frame length Dt.
    void Walk(ACharTestWalker* W, const FVector& Input, float Seconds, float Dt = 1.f / 60.f)
    {
        // T collects rounding errors, and the small margin keeps them from adding a frame at the
        // end. Input is given again before each tick.
        for (float T = 0; T < Seconds - 1e-4f; T += Dt)
        {
            if (!Input.IsZero()) W->AddMovementInput(Input, 1.f);
            World->Tick(Dt);
        }
    }
    UWorld* World = nullptr;
};

TEST_F(CharacterMovementTest, DefaultsMatchTheEngine)
{
    ACharTestWalker* W = Walker();
    EXPECT_EQ(W->GetCapsuleComponent()->GetFName(), FName("CollisionCylinder"));
    EXPECT_EQ(W->GetCapsuleComponent()->GetUnscaledCapsuleRadius(), 34.f);
    EXPECT_EQ(W->GetCapsuleComponent()->GetUnscaledCapsuleHalfHeight(), 88.f);
    ASSERT_NE(W->GetMesh(), nullptr);
    EXPECT_EQ(W->GetMesh()->GetFName(), FName("CharacterMesh0"));
    const UCharacterMovementComponent* M = W->GetCharacterMovement();
    // 0.71 is the cosine of about 45 degrees, which puts the ramps of 30 and 60 degrees used below
    // on either side of the limit.
    EXPECT_NEAR(M->GetWalkableFloorZ(), 0.71f, 1e-3f);
    EXPECT_EQ(M->MaxStepHeight, 45.f);
    EXPECT_EQ(M->JumpZVelocity, 420.f);
    EXPECT_TRUE(M->IsMovingOnGround());
}

TEST_F(CharacterMovementTest, WalksAtCappedSpeedAndStopsWithoutSliding)
{
    // At 30, 60 and 120 frames per second the same speeds and stopping.
    for (float Fps : {30.f, 60.f, 120.f})
    {
        // Each frame rate gets its own lane, at Y = 300, 600 and 1200.
        ACharTestWalker* W = Walker(FVector(0, Fps * 10, 92));
        W->GetCharacterMovement()->MaxWalkSpeed = 280.f;
        const FVector Start = W->GetActorLocation();
        double Highest = 0, Early = -1, T = 0;
        const FVector Diagonal = FVector(1, -1, 0);
        for (; T < 1.2 - 1e-6; T += 1.0 / Fps)
        {
            // Two inputs at right angles add up to a length of about 1.41, yet the speed must stay
            // at 280 and not reach 396.
            W->AddMovementInput(FVector(1, 0, 0));
            W->AddMovementInput(FVector(0, -1, 0));
            World->Tick(1.f / Fps);
            Highest = FMath::Max(Highest, W->GetVelocity().Size2D());
            // Takes the speed at the same moment for each rate, about 0.033 s in: after one frame
            // at 30, two at 60 and four at 120. It must lie between standing and full speed, which
            // shows gradual acceleration.
            if (Early < 0 && T + 1.0 / Fps > 0.03) Early = W->GetVelocity().Size2D();
        }
        const FVector Moved = W->GetActorLocation() - Start;
        EXPECT_NEAR(W->GetVelocity().Size2D(), 280.0, 2.0) << Fps;
        EXPECT_LE(Highest, 282.0) << Fps;
        EXPECT_GT(Early, 0.0);
        EXPECT_LT(Early, 250.0);
        // The dot product of two unit vectors; 0.995 allows about 5.7 degrees off the diagonal.
        EXPECT_GT(Moved.GetSafeNormal2D() | Diagonal.GetSafeNormal(), 0.995);
        EXPECT_GT(Moved.Size2D(), 230.0);
        EXPECT_LT(FMath::Abs(Moved.Z), 1.0);
        Walk(W, FVector::ZeroVector, 0.35f, 1.f / Fps);
        EXPECT_LT(W->GetVelocity().Size2D(), 0.2) << Fps;
        W->Destroy();
    }
}

TEST_F(CharacterMovementTest, StopsAtAWallWithinASweepOfIt)
{
    Block(FVector(400, 0, 100), FVector(10, 300, 100));
    ACharTestWalker* W = Walker();
    FHitResult Sweep;
    FCollisionQueryParams Params(FName("Test"), false, W);
    // Sweeps a capsule of the walker's own size, ignoring the walker, to find how far it can go.
    // The wall's face is at 400 - 10 = 390, so the centre should stop near 390 - 34 = 356.
    ASSERT_TRUE(World->SweepSingleByChannel(Sweep, W->GetActorLocation(), W->GetActorLocation() + FVector(600, 0, 0), FQuat::Identity, ECC_Pawn,
                                            FCollisionShape::MakeCapsule(34, 88), Params));
    const double Allowance = Sweep.Location.X - W->GetActorLocation().X;
    const double StartX = W->GetActorLocation().X;
    // 2.5 s at 280 would cover up to 700, ample time to reach the wall and come to rest.
    Walk(W, FVector(1, 0, 0), 2.5f);
    const double Travel = W->GetActorLocation().X - StartX;
    EXPECT_GT(Travel, Allowance - 5.0);
    EXPECT_LE(Travel, Allowance + 3.0);
    EXPECT_LT(W->GetVelocity().Size2D(), 1.0);
}

TEST_F(CharacterMovementTest, StepsUpKerbsBelowStepHeightOnly)
{
    struct FCase { float Height; bool bClimbs; };
    for (const FCase C : {FCase{20.f, true}, FCase{40.f, true}, FCase{60.f, false}})
    {
        // The kerb of the previous case would still be in the way, so each height gets a new
        // world.
        UWorld::DestroyWorld(World);
        SetUp();
        // Half the height serves as both centre and half extent, so the kerb stands on the floor.
        // Its front face is at 1200 - 1000 = 200.
        Block(FVector(1200, 0, C.Height * 0.5), FVector(1000, 300, C.Height * 0.5));
        ACharTestWalker* W = Walker();
        Walk(W, FVector(1, 0, 0), 2.f);
        if (C.bClimbs)
        {
            EXPECT_GT(W->GetActorLocation().X, 250.0) << C.Height;
            EXPECT_NEAR(W->GetActorLocation().Z, 92.0 + C.Height, 3.0) << C.Height;
        }
        else
        {
            // A blocked capsule has its centre one radius before the face, at 200 - 34 = 166; the
            // limit of 167 leaves 1 of slack.
            EXPECT_LT(W->GetActorLocation().X, 200.0 - 33.0) << C.Height;
            EXPECT_NEAR(W->GetActorLocation().Z, 92.0, 3.0) << C.Height;
        }
        EXPECT_TRUE(W->GetCharacterMovement()->IsMovingOnGround());
    }
}

TEST_F(CharacterMovementTest, RefusesSlopeSteeperThanWalkable)
{
    // A 60 degree ramp rising toward +X; a 30 degree one is walked up.
    for (const double Angle : {60.0, 30.0})
    {
        UWorld::DestroyWorld(World);
        SetUp();
        // The ramp's top face starts at floor level.
        const double Rad = FMath::DegreesToRadians(Angle);
        // Turning the box moves the lower edge of its top face by 200 * cos - 200 * sin in height,
        // and the centre's Z cancels that. At 60 degrees the centre is at about 73, and at both
        // angles the edge lies near X = 127.
        Block(FVector(400, 0, 200 * FMath::Sin(Rad) - 200 * FMath::Cos(Rad)), FVector(200, 300, 200), FRotator(Angle, 0, 0));
        ACharTestWalker* W = Walker(FVector(-100, 0, 92));
        Walk(W, FVector(1, 0, 0), 2.5f);
        // One step height of 45 plus 1 is allowed at the foot of the steep ramp; more would mean
        // that it was climbed.
        if (Angle > 45) EXPECT_LT(W->GetActorLocation().Z, 92.0 + 46.0) << Angle;
        else EXPECT_GT(W->GetActorLocation().Z, 92.0 + 60.0) << Angle;
    }
}

TEST_F(CharacterMovementTest, FallsOffLedgeAndLands)
{
    UWorld::DestroyWorld(World);
    World = UWorld::CreateWorld();
    World->BeginPlay();
    Block(FVector(0, 0, -50), FVector(5000, 5000, 50));
    Block(FVector(0, 0, 100), FVector(200, 200, 100));  // a 200 cm platform
    // 292 is the platform's top at 200 plus the usual 92.
    ACharTestWalker* W = Walker(FVector(0, 0, 292));
    Walk(W, FVector(1, 0, 0), 1.2f);
    EXPECT_GT(W->GetActorLocation().X, 200.0);
    Walk(W, FVector::ZeroVector, 1.5f);
    // Exactly one: settling from the small gap at the spawn must not count as a landing.
    EXPECT_EQ(W->LandedCount, 1);
    // The contact point is on the floor at 0, not on the platform at 200.
    EXPECT_NEAR(W->LandedPoint.Z, 0.0, 0.5);
    EXPECT_TRUE(W->GetCharacterMovement()->IsMovingOnGround());
    EXPECT_NEAR(W->GetActorLocation().Z, 90.0, 3.0);
}

TEST_F(CharacterMovementTest, JumpsAndLands)
{
    ACharTestWalker* W = Walker();
    // Lets the walker settle on the floor before it jumps.
    Walk(W, FVector::ZeroVector, 0.1f);
    W->Jump();
    Walk(W, FVector::ZeroVector, 0.2f);
    EXPECT_TRUE(W->GetCharacterMovement()->IsFalling());
    // From about 90, 0.2 s at the jump speed of 420 would add 84 without gravity, so 130 leaves
    // room for its pull.
    EXPECT_GT(W->GetActorLocation().Z, 130.0);
    Walk(W, FVector::ZeroVector, 1.f);
    EXPECT_EQ(W->LandedCount, 1);
    EXPECT_TRUE(W->GetCharacterMovement()->IsMovingOnGround());
}

TEST_F(CharacterMovementTest, CrouchesAndCannotStandUnderLowCeiling)
{
    ACharTestWalker* W = Walker();
    W->GetCharacterMovement()->NavAgentProps.bCanCrouch = true;
    W->GetCharacterMovement()->MaxWalkSpeedCrouched = 150.f;
    Walk(W, FVector::ZeroVector, 0.1f);
    // The height of the feet, which must stay put while the capsule shrinks from 88 to 40 and its
    // centre drops by 48.
    const double BaseZ = W->GetActorLocation().Z - 88.0;
    W->Crouch();
    Walk(W, FVector::ZeroVector, 0.1f);
    ASSERT_TRUE(W->bIsCrouched);
    EXPECT_EQ(W->GetCapsuleComponent()->GetUnscaledCapsuleHalfHeight(), 40.f);
    EXPECT_NEAR(W->GetActorLocation().Z - 40.0, BaseZ, 0.5);  // the base stays
    // A ceiling at 120 cm: crouched it passes under, standing is refused there.
    Block(FVector(300, 0, 170), FVector(100, 300, 50));
    // The block spans X 200 to 400 with its underside at 170 - 50 = 120. A crouched capsule is 80
    // tall and fits; a standing one needs 176. Two seconds at 150 bring the walker to at most 300,
    // still below the block.
    Walk(W, FVector(1, 0, 0), 2.0f);
    EXPECT_GT(W->GetActorLocation().X, 250.0);
    EXPECT_LE(W->GetVelocity().Size2D(), 151.0);
    W->UnCrouch();
    Walk(W, FVector::ZeroVector, 0.2f);
    EXPECT_TRUE(W->bIsCrouched);
    // Moved into the open without a second UnCrouch: the earlier request stays pending and takes
    // effect once there is room.
    W->SetActorLocation(FVector(0, 0, W->GetActorLocation().Z));
    Walk(W, FVector::ZeroVector, 0.2f);
    EXPECT_FALSE(W->bIsCrouched);
    EXPECT_EQ(W->GetCapsuleComponent()->GetUnscaledCapsuleHalfHeight(), 88.f);
}

TEST_F(CharacterMovementTest, FliesAndSwimsWithDirectVerticalVelocity)
{
    ACharTestWalker* W = Walker();
    UCharacterMovementComponent* M = W->GetCharacterMovement();
    M->SetMovementMode(MOVE_Flying);
    Walk(W, FVector(0, 0, 1), 1.f);
    EXPECT_GT(W->GetActorLocation().Z, 400.0);
    EXPECT_LE(M->Velocity.Size(), 601.0);
    M->SetMovementMode(MOVE_Swimming);
    M->Velocity = FVector(0, 0, 100);
    const double Z = W->GetActorLocation().Z;
    // No input is given, so the rise comes from the velocity set by hand. At 100 it would cover 50
    // in this time without drag, and 30 leaves room for slowing down.
    Walk(W, FVector::ZeroVector, 0.5f);
    EXPECT_GT(W->GetActorLocation().Z, Z + 30.0);
    // Must clear the velocity as well as the mode, so no leftover speed carries into the next
    // mode.
    M->DisableMovement();
    EXPECT_EQ(M->MovementMode, MOVE_None);
    EXPECT_TRUE(M->Velocity.IsZero());
}

// Conventions of the math types: axes, rotator/quaternion agreement, transform composition.
#include "Engine/Core/Math.h"

#include <gtest/gtest.h>

TEST(Math, PositiveYawTurnsForwardTowardRight)
{
    const FVector V = FRotator(0, 90, 0).RotateVector(FVector(1, 0, 0));
    EXPECT_TRUE(V.Equals(FVector(0, 1, 0), 1e-9)) << V.ToString();
}

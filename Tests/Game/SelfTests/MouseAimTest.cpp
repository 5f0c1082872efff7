// The angle fold the mouse aim steers by: any difference comes back as the short way round, in [-180, 180].
#include "Talmorune/SelfTests/MouseAim.h"

#include <gtest/gtest.h>

TEST(MouseAim, AngleDeltaFoldsIntoTheShortWayRound)
{
    struct FCase
    {
        double From, To, Expected;
    } Cases[] = {
        {0, 90, 90},       {0, -180, -180},  {0, 180, 180},   {170, -170, 20}, {-170, 170, -20},
        {0, 540, 180},     {0, -540, -180},  {10, 730, 0},    {0, 181, -179},  {0, -181, 179},
        {-90, 275, 5},     {359, 1, 2},
    };
    for (const FCase& C : Cases) EXPECT_NEAR(SelfTest::AngleDeltaDegrees(C.From, C.To), C.Expected, 1e-9) << C.From << " -> " << C.To;
}

/*
 * Turns the player's view toward a point through the look axes, with the remaining yaw and pitch
 * measured by the shortest way round, divided by the sensitivity and cut to a share, so repeated
 * calls close in on the point.
 */
#include "Talmorune/SelfTests/MouseAim.h"

#include "Engine/World/CameraComponent.h"
#include "Talmorune/Player/Player.h"

#include <cmath>

namespace SelfTest
{
double AngleDeltaDegrees(double From, double To)
{
    const double D = To - From;
    if (D >= -180.0 && D <= 180.0) return D;
    if (D < -180.0)
    {
        // From 170 to -170 the difference is -340: the remainder is 160 and the result 20. An
        // exact odd half turn keeps its sign.
        const double R = std::fmod(-180.0 - D, 360.0);
        return R == 0.0 ? -180.0 : 180.0 - R;
    }
    const double R = std::fmod(D - 180.0, 360.0);
    return R == 0.0 ? 180.0 : R - 180.0;
}

void SteerViewAt(ATalmoPlayer& P, const FVector& Target)
{
    const FRotator Want = (Target - P.Camera->GetComponentLocation()).Rotation();
    const FRotator Now = P.GetController()->GetControlRotation();
    P.LookYawAxis(float(AngleDeltaDegrees(Now.Yaw, Want.Yaw) / P.MouseSensitivityYaw * 0.65));
    P.LookPitchAxis(float(AngleDeltaDegrees(Now.Pitch, Want.Pitch) / P.MouseSensitivityPitch * 0.65));
}
}  // namespace SelfTest

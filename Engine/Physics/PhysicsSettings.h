// The engine's physics and movement defaults in one place: used wherever a caller does not set its own value.
#pragma once

namespace PhysicsDefaults
{
inline constexpr float GravityZ = -980.f;                 // cm/s^2
inline constexpr float JumpZVelocity = 420.f;             // cm/s
inline constexpr float AirControl = 0.05f;
inline constexpr float WalkableFloorAngle = 44.765f;      // degrees; normal Z 0.71
inline constexpr float WalkableFloorZ = 0.71f;
inline constexpr float MaxStepHeight = 45.f;              // cm
inline constexpr float GroundFriction = 8.f;
inline constexpr float BrakingFrictionFactor = 2.f;
inline constexpr float MaxAcceleration = 2048.f;          // cm/s^2
inline constexpr float BrakingDecelerationWalking = 2048.f;  // cm/s^2
inline constexpr float CapsuleRadius = 34.f;              // cm
inline constexpr float CapsuleHalfHeight = 88.f;          // cm
inline constexpr float CrouchedHalfHeight = 40.f;         // cm
inline constexpr float MaxFlySpeed = 600.f;               // cm/s
inline constexpr float BrakingDecelerationFlying = 0.f;   // cm/s^2
inline constexpr float SurfaceFriction = 0.7f;
inline constexpr float SurfaceRestitution = 0.3f;
inline constexpr float LinearDamping = 0.01f;
inline constexpr float AngularDamping = 0.f;
inline constexpr int PositionIterations = 8;
inline constexpr int VelocityIterations = 1;
inline constexpr float PhysicsSubstepSeconds = 1.f / 120.f;  // rigid bodies advance in steps no longer than this
inline constexpr int MaxPhysicsSubsteps = 8;
}  // namespace PhysicsDefaults

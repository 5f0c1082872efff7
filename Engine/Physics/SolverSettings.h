// The solver settings' comparison for the step's caches. Bullet stays out of this header: only Engine/Physics
// sources and the comparison's own test include Bullet.
#pragma once

struct btContactSolverInfoData;

namespace PhysicsSeam
{
// Whether two solver settings hold the same values, field for field and bit for bit (-0 and 0 told apart, a NaN
// equal to its own bits). The structure has padding after its two flags, which equal settings need not share.
bool SameSolverSettings(const btContactSolverInfoData& A, const btContactSolverInfoData& B);
}  // namespace PhysicsSeam

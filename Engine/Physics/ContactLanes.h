// The contact solver's lanes (FSolver in BulletScene.h): up to eight bodies side by side, each pushed against the
// fixed body alone, each lane solving its own body's rows in the library's order with the library's float
// operations. The kernel is one template over a vector width: ContactSolver.cpp builds it with SSE (four lanes at a
// time, one half of the eight after the other) and ContactLanesAvx.cpp with AVX (all eight at once); the lanes come
// out bit for bit the same either way. This header holds no inline function with external linkage, so the two
// builds never share code compiled for the other's instruction set.
#pragma once

#include <cstdint>

namespace PhysicsSeam::Lanes
{
constexpr int Width = 8;

// One step of a batch's rows: lane k holds a row of the k-th body of its batch, or nothing.
struct alignas(16) FRow
{
    float Nx[Width], Ny[Width], Nz[Width];   // the pushed body's side: normal, torque arm and angular component
    float Rx[Width], Ry[Width], Rz[Width];
    float Ax[Width], Ay[Width], Az[Width];
    float Lx[Width], Ly[Width], Lz[Width];   // normal times the pushed body's inverse mass
    float Rhs[Width], Cfm[Width], Jac[Width];
    float Fixed[Width];                      // the fixed side's velocity term: a signed zero, the same every iteration
    float Lower[Width], Upper[Width], Friction[Width], Applied[Width];
    uint32_t PushedIsA[Width];               // mask: the pushed body is the row's first
    uint32_t Real[Width];                    // mask: the lane takes this row (it holds one, or it holds no body)
    uint32_t Empty[Width];                   // mask: the lane holds no body
    double InvJac[Width];                    // the residual's divisor, in double as the library's
    int32_t Source[Width];                   // the row's place in its pool
    int32_t TotalAt[Width];                  // friction rows: where their contact row's impulse is, in floats from
                                             // the first row's first
    int32_t PushedSide;                      // every lane's pushed body is the row's first (1), every lane's the
                                             // second (2), mixed (3), or no lane filled yet (0)
};

// A batch's bodies side by side and where their rows are.
struct alignas(16) FBodies
{
    float Lx[Width], Ly[Width], Lz[Width], Ax[Width], Ay[Width], Az[Width];         // delta velocities
    float LFx[Width], LFy[Width], LFz[Width], AFx[Width], AFy[Width], AFz[Width];   // linear and angular factors
    int32_t Body[Width];                                                            // solver body, or -1
    int32_t FirstContact, NumContacts, FirstFriction, NumFriction;
};

// One iteration over every batch's rows; returns the largest squared residual. Rows[0] is the first row of all.
float SolveSse(FRow* Rows, FBodies* Batches, int NumBatches);
float SolveAvx(FRow* Rows, FBodies* Batches, int NumBatches);
// Whether this machine runs SolveAvx.
bool HasAvx();
}  // namespace PhysicsSeam::Lanes

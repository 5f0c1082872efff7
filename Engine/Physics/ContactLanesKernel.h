// The lanes' kernel (see ContactLanes.h), included by each of its builds with that build's vector operations S:
// S::V holds S::N lanes; S::Full is the move mask of N set lanes. Everything here has internal linkage.
#pragma once

#include "Engine/Physics/ContactLanes.h"

namespace
{
using namespace PhysicsSeam::Lanes;

template <class S>
typename S::V Select(typename S::V Mask, typename S::V A, typename S::V B)
{
    return S::Or(S::And(Mask, A), S::AndNot(Mask, B));
}

// The lanes' bodies while their batch is solved.
template <class S>
struct TBodyLanes
{
    typename S::V Lx, Ly, Lz, Ax, Ay, Az;
};

// N rows at once (lanes H to H + N - 1 of a step), lane for lane the library's scalar row, the fixed side's term
// taken as it was found. Mask picks the lanes that take their row; the others keep every bit.
template <class S, bool bUpperLimit, bool bMasked>
void SolveLaneRow(FRow& R, int H, typename S::V Mask, TBodyLanes<S>& V, const FBodies& B, typename S::V& Residual)
{
    using FV = typename S::V;
    // Every lane takes its row: the selects would all pick the new value.
    const auto Keep = [Mask](FV New, FV Old) { return bMasked ? Select<S>(Mask, New, Old) : New; };
    const FV Applied = S::Load(R.Applied + H), Lower = S::Load(R.Lower + H), Jac = S::Load(R.Jac + H);
    const FV Vel = S::Add(S::Add(S::Add(S::Mul(S::Load(R.Nx + H), V.Lx), S::Mul(S::Load(R.Ny + H), V.Ly)), S::Mul(S::Load(R.Nz + H), V.Lz)),
                          S::Add(S::Add(S::Mul(S::Load(R.Rx + H), V.Ax), S::Mul(S::Load(R.Ry + H), V.Ay)), S::Mul(S::Load(R.Rz + H), V.Az)));
    const FV Pushed = S::Mul(Vel, Jac), Fixed = S::Load(R.Fixed + H);
    // The first body's term is taken off first, the second's after it.
    FV Delta = S::Sub(S::Load(R.Rhs + H), S::Mul(Applied, S::Load(R.Cfm + H)));
    if (R.PushedSide == 1)
    {
        Delta = S::Sub(S::Sub(Delta, Pushed), Fixed);
    }
    else if (R.PushedSide == 2)
    {
        Delta = S::Sub(S::Sub(Delta, Fixed), Pushed);
    }
    else
    {
        const FV PushedIsA = S::Load(R.PushedIsA + H);
        Delta = S::Sub(Delta, Select<S>(PushedIsA, Pushed, Fixed));
        Delta = S::Sub(Delta, Select<S>(PushedIsA, Fixed, Pushed));
    }
    const FV Sum = S::Add(Applied, Delta);
    const FV Below = S::CmpLt(Sum, Lower);
    Delta = Select<S>(Below, S::Sub(Lower, Applied), Delta);
    FV Now = Select<S>(Below, Lower, Sum);
    if (bUpperLimit)
    {
        const FV Upper = S::Load(R.Upper + H);
        const FV Above = S::AndNot(Below, S::CmpLt(Upper, Sum));
        Delta = Select<S>(Above, S::Sub(Upper, Applied), Delta);
        Now = Select<S>(Above, Upper, Now);
    }
    S::Store(R.Applied + H, Keep(Now, Applied));
    V.Lx = Keep(S::Add(V.Lx, S::Mul(S::Mul(S::Load(R.Lx + H), Delta), S::Load(B.LFx + H))), V.Lx);
    V.Ly = Keep(S::Add(V.Ly, S::Mul(S::Mul(S::Load(R.Ly + H), Delta), S::Load(B.LFy + H))), V.Ly);
    V.Lz = Keep(S::Add(V.Lz, S::Mul(S::Mul(S::Load(R.Lz + H), Delta), S::Load(B.LFz + H))), V.Lz);
    V.Ax = Keep(S::Add(V.Ax, S::Mul(S::Load(R.Ax + H), S::Mul(Delta, S::Load(B.AFx + H)))), V.Ax);
    V.Ay = Keep(S::Add(V.Ay, S::Mul(S::Load(R.Ay + H), S::Mul(Delta, S::Load(B.AFy + H)))), V.Ay);
    V.Az = Keep(S::Add(V.Az, S::Mul(S::Load(R.Az + H), S::Mul(Delta, S::Load(B.AFz + H)))), V.Az);
    // Residual: the impulse over the row's diagonal, in double, squared in float.
    const FV Res = S::OverInDouble(Delta, R.InvJac + H);
    Residual = S::Max(Residual, bMasked ? S::And(Mask, S::Mul(Res, Res)) : S::Mul(Res, Res));
}

template <class S>
float SolveBatches(FRow* Rows, FBodies* Batches, int NumBatches)
{
    using FV = typename S::V;
    FV Residual = S::Zero();
    const FV Zero = S::Zero(), Sign = S::Set1(-0.f);
    for (int b = 0; b < NumBatches; ++b)
    {
        FBodies& B = Batches[b];
        // The bodies fill a batch's lanes from the first: lanes from an empty one on hold nothing.
        for (int H = 0; H < Width && B.Body[H] >= 0; H += S::N)
        {
            TBodyLanes<S> V{S::Load(B.Lx + H), S::Load(B.Ly + H), S::Load(B.Lz + H), S::Load(B.Ax + H), S::Load(B.Ay + H), S::Load(B.Az + H)};
            for (int s = 0; s < B.NumContacts; ++s)
            {
                FRow& R = Rows[B.FirstContact + s];
                const FV Real = S::Load(R.Real + H);
                if (S::MoveMask(Real) == S::Full) SolveLaneRow<S, false, false>(R, H, Real, V, B, Residual);
                else SolveLaneRow<S, false, true>(R, H, Real, V, B, Residual);
            }
            for (int s = 0; s < B.NumFriction; ++s)
            {
                FRow& R = Rows[B.FirstFriction + s];
                // Each lane's limit follows the impulse its contact row has now; a lane whose contact pushes
                // nothing is passed over, its limits as they were.
                const FV T = S::Gather(Rows[0].Applied, R.TotalAt + H);
                const FV Active = S::And(S::Load(R.Real + H), S::Or(S::CmpLt(Zero, T), S::Load(R.Empty + H)));
                const FV Limit = S::Mul(S::Load(R.Friction + H), T);
                S::Store(R.Lower + H, Select<S>(Active, S::Xor(Limit, Sign), S::Load(R.Lower + H)));
                S::Store(R.Upper + H, Select<S>(Active, Limit, S::Load(R.Upper + H)));
                if (S::MoveMask(Active) == S::Full) SolveLaneRow<S, true, false>(R, H, Active, V, B, Residual);
                else SolveLaneRow<S, true, true>(R, H, Active, V, B, Residual);
            }
            S::Store(B.Lx + H, V.Lx), S::Store(B.Ly + H, V.Ly), S::Store(B.Lz + H, V.Lz);
            S::Store(B.Ax + H, V.Ax), S::Store(B.Ay + H, V.Ay), S::Store(B.Az + H, V.Az);
        }
    }
    float Lanes[S::N];
    S::Store(Lanes, Residual);
    float Most = Lanes[0];
    for (int k = 1; k < S::N; ++k) Most = Most > Lanes[k] ? Most : Lanes[k];
    return Most;
}
}  // namespace

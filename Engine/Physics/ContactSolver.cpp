// The solver's iterations in line (FSolver in BulletScene.h): every float operation of a row is the library's
// scalar row's, in its order, so the step's state comes out bit for bit the same.
#include "Engine/Physics/BulletScene.h"
#include "Engine/Physics/ContactLanes.h"

#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>

#include "Engine/Physics/ContactLanesKernel.h"
#endif

using namespace PhysicsSeam;

#if defined(__SSE2__)
namespace
{
// A vector's four floats as they stand.
__m128 Floats(const btVector3& V) { return _mm_loadu_ps(V.m_floats); }

// The library's dot product: (x x' + y y') + z z'.
float Dot(const btVector3& A, const btVector3& B)
{
    const __m128 P = _mm_mul_ps(Floats(A), Floats(B));
    return (_mm_cvtss_f32(P) + _mm_cvtss_f32(_mm_shuffle_ps(P, P, 1))) + _mm_cvtss_f32(_mm_movehl_ps(P, P));
}

// V += D on the three lanes the library's vector sum writes; the fourth keeps its bits.
void AddTo(btVector3& V, __m128 D)
{
    const __m128 Sum = _mm_add_ps(Floats(V), D);
    _mm_storel_pi(reinterpret_cast<__m64*>(V.m_floats), Sum);
    _mm_store_ss(V.m_floats + 2, _mm_movehl_ps(Sum, Sum));
}

// A solver body's impulse: its velocity changes by ((normal * inverse mass) * impulse) * linear factor and
// angular component * (impulse * angular factor), lane by lane; the fixed body takes none.
void ApplyImpulse(btSolverBody& Body, const btVector3& Normal, const btVector3& Angular, float Impulse)
{
    if (!Body.m_originalBody) return;
    const __m128 I = _mm_set1_ps(Impulse);
    AddTo(Body.m_deltaLinearVelocity, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(Floats(Normal), Floats(Body.m_invMass)), I), Floats(Body.m_linearFactor)));
    AddTo(Body.m_deltaAngularVelocity, _mm_mul_ps(Floats(Angular), _mm_mul_ps(I, Floats(Body.m_angularFactor))));
}

// One row: the impulse clamped to the lower limit (contacts) or to both (friction) and applied to both bodies;
// returns the residual the iterations' stopping test reads.
template <bool bUpperLimit>
btScalar SolveRow(btSolverBody& A, btSolverBody& B, btSolverConstraint& C)
{
    btScalar Delta = C.m_rhs - btScalar(C.m_appliedImpulse) * C.m_cfm;
    const btScalar VelA = Dot(C.m_contactNormal1, A.m_deltaLinearVelocity) + Dot(C.m_relpos1CrossNormal, A.m_deltaAngularVelocity);
    const btScalar VelB = Dot(C.m_contactNormal2, B.m_deltaLinearVelocity) + Dot(C.m_relpos2CrossNormal, B.m_deltaAngularVelocity);
    Delta -= VelA * C.m_jacDiagABInv;
    Delta -= VelB * C.m_jacDiagABInv;
    const btScalar Sum = btScalar(C.m_appliedImpulse) + Delta;
    if (Sum < C.m_lowerLimit)
    {
        Delta = C.m_lowerLimit - C.m_appliedImpulse;
        C.m_appliedImpulse = C.m_lowerLimit;
    }
    else if (bUpperLimit && Sum > C.m_upperLimit)
    {
        Delta = C.m_upperLimit - C.m_appliedImpulse;
        C.m_appliedImpulse = C.m_upperLimit;
    }
    else
    {
        C.m_appliedImpulse = Sum;
    }
    ApplyImpulse(A, C.m_contactNormal1, C.m_angularComponentA, Delta);
    ApplyImpulse(B, C.m_contactNormal2, C.m_angularComponentB, Delta);
    return Delta * (1. / C.m_jacDiagABInv);
}

// The lanes' kernel with SSE, four lanes at a time.
struct FSse
{
    using V = __m128;
    static constexpr int N = 4;
    static constexpr int Full = 0xF;
    static V Load(const float* P) { return _mm_load_ps(P); }
    static V Load(const uint32* P) { return _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(P))); }
    static void Store(float* P, V A) { _mm_storeu_ps(P, A); }
    static V Zero() { return _mm_setzero_ps(); }
    static V Set1(float F) { return _mm_set1_ps(F); }
    static V Add(V A, V B) { return _mm_add_ps(A, B); }
    static V Sub(V A, V B) { return _mm_sub_ps(A, B); }
    static V Mul(V A, V B) { return _mm_mul_ps(A, B); }
    static V Max(V A, V B) { return _mm_max_ps(A, B); }
    static V And(V A, V B) { return _mm_and_ps(A, B); }
    static V AndNot(V A, V B) { return _mm_andnot_ps(A, B); }
    static V Or(V A, V B) { return _mm_or_ps(A, B); }
    static V Xor(V A, V B) { return _mm_xor_ps(A, B); }
    static V CmpLt(V A, V B) { return _mm_cmplt_ps(A, B); }
    static int MoveMask(V A) { return _mm_movemask_ps(A); }
    static V Gather(const float* Base, const int32* At) { return _mm_setr_ps(Base[At[0]], Base[At[1]], Base[At[2]], Base[At[3]]); }
    // Each lane times its divisor in double, back to float.
    static V OverInDouble(V Delta, const double* InvJac)
    {
        const __m128d Low = _mm_mul_pd(_mm_cvtps_pd(Delta), _mm_load_pd(InvJac));
        const __m128d High = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(Delta, Delta)), _mm_load_pd(InvJac + 2));
        return _mm_movelh_ps(_mm_cvtpd_ps(Low), _mm_cvtpd_ps(High));
    }
};
}  // namespace
#endif

btScalar FSolver::solveSingleIteration(int Iteration, btCollisionObject** Bodies, int NumBodies, btPersistentManifold** Manifolds, int NumManifolds,
                                       btTypedConstraint** Constraints, int NumConstraints, const btContactSolverInfo& Info, btIDebugDraw* Debug)
{
#if defined(__SSE2__)
    const bool bInline = bInlineRows && Iteration < Info.m_numIterations && NumConstraints == 0 && m_tmpSolverNonContactConstraintPool.size() == 0 &&
                         m_tmpSolverContactRollingFrictionConstraintPool.size() == 0 &&
                         !(Info.m_solverMode & (SOLVER_RANDMIZE_ORDER | SOLVER_INTERLEAVE_CONTACT_AND_FRICTION_CONSTRAINTS));
    if (!bInline)
    {
        bLanes = false;
    }
    else
    {
        if (Iteration == 0) bLanes = BuildLanes();
        if (bLanes)
        {
            const btScalar Residual = SolveLanes();
            // The library's loop stops after this iteration: the rows and bodies go back where it reads them.
            const int MaxIterations = m_maxOverrideNumSolverIterations > Info.m_numIterations ? m_maxOverrideNumSolverIterations : Info.m_numIterations;
            if (Residual <= Info.m_leastSquaresResidualThreshold || Iteration >= MaxIterations - 1)
            {
                StoreLanes();
                bLanes = false;
            }
            return Residual;
        }
        // The contact rows first, then the friction rows with limits from their contact's impulse, as the library.
        btScalar Residual = 0;
        for (int j = 0; j < m_tmpSolverContactConstraintPool.size(); ++j)
        {
            btSolverConstraint& C = m_tmpSolverContactConstraintPool[m_orderTmpConstraintPool[j]];
            const btScalar R = SolveRow<false>(m_tmpSolverBodyPool[C.m_solverBodyIdA], m_tmpSolverBodyPool[C.m_solverBodyIdB], C);
            Residual = btMax(Residual, R * R);
        }
        for (int j = 0; j < m_tmpSolverContactFrictionConstraintPool.size(); ++j)
        {
            btSolverConstraint& C = m_tmpSolverContactFrictionConstraintPool[m_orderFrictionConstraintPool[j]];
            const btScalar Total = m_tmpSolverContactConstraintPool[C.m_frictionIndex].m_appliedImpulse;
            if (Total > btScalar(0))
            {
                C.m_lowerLimit = -(C.m_friction * Total);
                C.m_upperLimit = C.m_friction * Total;
                const btScalar R = SolveRow<true>(m_tmpSolverBodyPool[C.m_solverBodyIdA], m_tmpSolverBodyPool[C.m_solverBodyIdB], C);
                Residual = btMax(Residual, R * R);
            }
        }
        return Residual;
    }
#endif
    return btSequentialImpulseConstraintSolver::solveSingleIteration(Iteration, Bodies, NumBodies, Manifolds, NumManifolds, Constraints, NumConstraints, Info, Debug);
}

#if defined(__SSE2__)
// Each row must push exactly one body (its other side the fixed body, which no row moves); each such body is a
// lane, numbered as its first row comes, and its rows keep their order.
bool FSolver::BuildLanes()
{
    static_assert(alignof(FLaneRow) == 16 && offsetof(FLaneRow, Real) % 16 == 0 && offsetof(FLaneRow, InvJac) % 16 == 0, "SSE loads of lane fields are aligned");
    const int NumContacts = m_tmpSolverContactConstraintPool.size(), NumFriction = m_tmpSolverContactFrictionConstraintPool.size();
    if (NumContacts == 0) return false;
    LaneOfBody.resize(m_tmpSolverBodyPool.size());
    for (int i = 0; i < LaneOfBody.size(); ++i) LaneOfBody[i] = -1;
    LaneBody.resize(0);
    LaneContacts.resize(0);
    LaneFriction.resize(0);
    RowLane.resize(NumContacts + NumFriction);
    RowStep.resize(NumContacts + NumFriction);
    ContactStepOfPool.resize(NumContacts);
    ContactLaneOfPool.resize(NumContacts);

    // Which side of a row is pushed, and its lane; -1 when the row is not one body against the fixed one.
    const auto PushedLane = [this](const btSolverConstraint& C, bool& bPushedIsA) {
        const bool bA = m_tmpSolverBodyPool[C.m_solverBodyIdA].m_originalBody != nullptr;
        const bool bB = m_tmpSolverBodyPool[C.m_solverBodyIdB].m_originalBody != nullptr;
        if (bA == bB) return -1;
        bPushedIsA = bA;
        const int Body = bA ? C.m_solverBodyIdA : C.m_solverBodyIdB;
        if (LaneOfBody[Body] < 0)
        {
            LaneOfBody[Body] = LaneBody.size();
            LaneBody.push_back(Body);
            LaneContacts.push_back(0);
            LaneFriction.push_back(0);
        }
        return LaneOfBody[Body];
    };
    bool bPushedIsA = false;
    RowPushedIsA.resize(NumContacts + NumFriction);
    for (int j = 0; j < NumContacts; ++j)
    {
        const int Source = m_orderTmpConstraintPool[j];
        const int Lane = PushedLane(m_tmpSolverContactConstraintPool[Source], bPushedIsA);
        if (Lane < 0) return false;
        RowPushedIsA[j] = bPushedIsA;
        RowLane[j] = Lane;
        RowStep[j] = LaneContacts[Lane]++;
        ContactLaneOfPool[Source] = Lane;
        ContactStepOfPool[Source] = RowStep[j];
    }
    for (int j = 0; j < NumFriction; ++j)
    {
        const btSolverConstraint& C = m_tmpSolverContactFrictionConstraintPool[m_orderFrictionConstraintPool[j]];
        const int Lane = PushedLane(C, bPushedIsA);
        if (Lane < 0 || C.m_frictionIndex < 0 || C.m_frictionIndex >= NumContacts || ContactLaneOfPool[C.m_frictionIndex] != Lane) return false;
        RowPushedIsA[NumContacts + j] = bPushedIsA;
        RowLane[NumContacts + j] = Lane;
        RowStep[NumContacts + j] = LaneFriction[Lane]++;
    }

    // Batches of eight lanes, each with as many steps as its longest lane has rows. The bodies are independent,
    // so any eight may share a batch: the ones with the most rows go together, and the fewest steps are run.
    const int NumLanes = LaneBody.size(), NumBatches = (NumLanes + Lanes::Width - 1) / Lanes::Width;
    LaneOrder.resize(NumLanes);
    SlotOfLane.resize(NumLanes);
    for (int l = 0; l < NumLanes; ++l)
    {
        int At = l;
        for (; At > 0 && LaneContacts[LaneOrder[At - 1]] < LaneContacts[l]; --At) LaneOrder[At] = LaneOrder[At - 1];
        LaneOrder[At] = l;
    }
    for (int Slot = 0; Slot < NumLanes; ++Slot) SlotOfLane[LaneOrder[Slot]] = Slot;
    LaneBatches.resize(NumBatches);
    int NumSteps = 0;
    for (int b = 0; b < NumBatches; ++b)
    {
        FLaneBodies& B = LaneBatches[b];
        std::memset(static_cast<void*>(&B), 0, sizeof(B));
        B.FirstContact = NumSteps;
        for (int k = 0; k < Lanes::Width && Lanes::Width * b + k < NumLanes; ++k) B.NumContacts = btMax(B.NumContacts, LaneContacts[LaneOrder[Lanes::Width * b + k]]);
        NumSteps += B.NumContacts;
        B.FirstFriction = NumSteps;
        for (int k = 0; k < Lanes::Width && Lanes::Width * b + k < NumLanes; ++k) B.NumFriction = btMax(B.NumFriction, LaneFriction[LaneOrder[Lanes::Width * b + k]]);
        NumSteps += B.NumFriction;
        for (int k = 0; k < Lanes::Width; ++k)
        {
            B.Body[k] = Lanes::Width * b + k < NumLanes ? LaneBody[LaneOrder[Lanes::Width * b + k]] : -1;
            if (B.Body[k] < 0) continue;
            const btSolverBody& S = m_tmpSolverBodyPool[B.Body[k]];
            B.Lx[k] = S.m_deltaLinearVelocity.x(), B.Ly[k] = S.m_deltaLinearVelocity.y(), B.Lz[k] = S.m_deltaLinearVelocity.z();
            B.Ax[k] = S.m_deltaAngularVelocity.x(), B.Ay[k] = S.m_deltaAngularVelocity.y(), B.Az[k] = S.m_deltaAngularVelocity.z();
            B.LFx[k] = S.m_linearFactor.x(), B.LFy[k] = S.m_linearFactor.y(), B.LFz[k] = S.m_linearFactor.z();
            B.AFx[k] = S.m_angularFactor.x(), B.AFy[k] = S.m_angularFactor.y(), B.AFz[k] = S.m_angularFactor.z();
        }
    }
    LaneRows.resize(NumSteps);
    if (NumSteps > 0) std::memset(static_cast<void*>(&LaneRows[0]), 0, sizeof(FLaneRow) * NumSteps);
    for (int j = 0; j < NumContacts + NumFriction; ++j)
    {
        const bool bContact = j < NumContacts;
        const int Source = bContact ? m_orderTmpConstraintPool[j] : m_orderFrictionConstraintPool[j - NumContacts];
        const btSolverConstraint& C = bContact ? m_tmpSolverContactConstraintPool[Source] : m_tmpSolverContactFrictionConstraintPool[Source];
        const int Slot = SlotOfLane[RowLane[j]], k = Slot % Lanes::Width;
        const FLaneBodies& B = LaneBatches[Slot / Lanes::Width];
        FLaneRow& Row = LaneRows[(bContact ? B.FirstContact : B.FirstFriction) + RowStep[j]];
        FillLane(Row, k, C, Source, RowPushedIsA[j] != 0);
        // Where the bounding contact's impulse sits, counted in floats from the first row's first.
        if (!bContact)
            Row.TotalAt[k] = static_cast<int32>((B.FirstContact + ContactStepOfPool[C.m_frictionIndex]) * (sizeof(FLaneRow) / sizeof(float)) + k);
    }
    // A lane with no body takes every row as it stands (all zeros: no impulse, no residual) and hands nothing
    // back, so a batch of fewer than eight bodies runs its steps without masks where its bodies all have rows.
    for (int b = 0; b < NumBatches; ++b)
    {
        const FLaneBodies& B = LaneBatches[b];
        for (int k = 0; k < Lanes::Width; ++k)
        {
            if (B.Body[k] >= 0) continue;
            for (int s = 0; s < B.NumContacts + B.NumFriction; ++s)
            {
                LaneRows[B.FirstContact + s].Real[k] = ~0u;
                LaneRows[B.FirstContact + s].Empty[k] = ~0u;
            }
        }
    }
    return true;
}

void FSolver::FillLane(FLaneRow& Row, int k, const btSolverConstraint& C, int Source, bool bPushedIsA) const
{
    const btSolverBody& Pushed = m_tmpSolverBodyPool[bPushedIsA ? C.m_solverBodyIdA : C.m_solverBodyIdB];
    const btSolverBody& Fixed = m_tmpSolverBodyPool[bPushedIsA ? C.m_solverBodyIdB : C.m_solverBodyIdA];
    const btVector3& N = bPushedIsA ? C.m_contactNormal1 : C.m_contactNormal2;
    const btVector3& R = bPushedIsA ? C.m_relpos1CrossNormal : C.m_relpos2CrossNormal;
    const btVector3& A = bPushedIsA ? C.m_angularComponentA : C.m_angularComponentB;
    const btVector3& FixedN = bPushedIsA ? C.m_contactNormal2 : C.m_contactNormal1;
    const btVector3& FixedR = bPushedIsA ? C.m_relpos2CrossNormal : C.m_relpos1CrossNormal;
    const btVector3 L = N * Pushed.m_invMass;
    const btScalar FixedVel = Dot(FixedN, Fixed.m_deltaLinearVelocity) + Dot(FixedR, Fixed.m_deltaAngularVelocity);
    Row.Nx[k] = N.x(), Row.Ny[k] = N.y(), Row.Nz[k] = N.z();
    Row.Rx[k] = R.x(), Row.Ry[k] = R.y(), Row.Rz[k] = R.z();
    Row.Ax[k] = A.x(), Row.Ay[k] = A.y(), Row.Az[k] = A.z();
    Row.Lx[k] = L.x(), Row.Ly[k] = L.y(), Row.Lz[k] = L.z();
    Row.Rhs[k] = C.m_rhs, Row.Cfm[k] = C.m_cfm, Row.Jac[k] = C.m_jacDiagABInv;
    Row.Fixed[k] = FixedVel * C.m_jacDiagABInv;
    Row.Lower[k] = C.m_lowerLimit, Row.Upper[k] = C.m_upperLimit, Row.Friction[k] = C.m_friction, Row.Applied[k] = C.m_appliedImpulse;
    Row.PushedIsA[k] = bPushedIsA ? ~0u : 0u;
    const int32 Side = bPushedIsA ? 1 : 2;
    Row.PushedSide = Row.PushedSide == 0 || Row.PushedSide == Side ? Side : 3;
    Row.Real[k] = ~0u;
    Row.InvJac[k] = 1. / C.m_jacDiagABInv;
    Row.Source[k] = Source;
}

float Lanes::SolveSse(FRow* Rows, FBodies* Batches, int NumBatches) { return SolveBatches<FSse>(Rows, Batches, NumBatches); }
bool Lanes::HasAvx()
{
    // Asked while statics are made: the detection may not have run yet.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
bool FSolver::bAvxLanes = Lanes::HasAvx();

btScalar FSolver::SolveLanes()
{
    return (bAvxLanes ? Lanes::SolveAvx : Lanes::SolveSse)(&LaneRows[0], &LaneBatches[0], LaneBatches.size());
}

void FSolver::StoreLanes()
{
    for (int b = 0; b < LaneBatches.size(); ++b)
    {
        const FLaneBodies& B = LaneBatches[b];
        for (int s = 0; s < B.NumContacts + B.NumFriction; ++s)
        {
            const bool bContact = s < B.NumContacts;
            const FLaneRow& R = LaneRows[B.FirstContact + s];
            for (int k = 0; k < Lanes::Width; ++k)
            {
                if (B.Body[k] < 0 || !R.Real[k]) continue;
                btSolverConstraint& C = bContact ? m_tmpSolverContactConstraintPool[R.Source[k]] : m_tmpSolverContactFrictionConstraintPool[R.Source[k]];
                C.m_appliedImpulse = R.Applied[k];
                C.m_lowerLimit = R.Lower[k];
                C.m_upperLimit = R.Upper[k];
            }
        }
        for (int k = 0; k < Lanes::Width; ++k)
        {
            if (B.Body[k] < 0) continue;
            btSolverBody& S = m_tmpSolverBodyPool[B.Body[k]];
            S.m_deltaLinearVelocity.m_floats[0] = B.Lx[k], S.m_deltaLinearVelocity.m_floats[1] = B.Ly[k], S.m_deltaLinearVelocity.m_floats[2] = B.Lz[k];
            S.m_deltaAngularVelocity.m_floats[0] = B.Ax[k], S.m_deltaAngularVelocity.m_floats[1] = B.Ay[k], S.m_deltaAngularVelocity.m_floats[2] = B.Az[k];
        }
    }
}
#endif

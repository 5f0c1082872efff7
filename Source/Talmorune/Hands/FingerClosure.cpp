// The finger closure search: closes each digit until its skin touches the grip surface (a sweep with
// bisection), draws tips toward targets near the surface (grid and refinement), settles contact fingers near
// preferred amounts, and measures the palm. A cache on the hand's placement relative to the grip skips the
// searches while nothing changes. Everything runs in place in one context per digit; nothing is allocated.
#include "Talmorune/Hands/FingerChain.h"

#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Hands/HandRig.h"
#include "Talmorune/Player/Player.h"

#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <memory>

using namespace HandMath;

namespace
{
constexpr float CacheTolerance = 0.025f;
constexpr float ClosureTolerance = 0.002f;
constexpr float DesktopGain = 1.2820513f;
constexpr float JointDelay[3] = {0.f, 0.08f, 0.18f};
constexpr int32 SweepSteps = 24;
constexpr int32 BisectSteps = 7;
constexpr float LeastClearance = -0.04f;

// The contact grid's candidates for one set of preferred amounts, cheapest amount cost first. The amount cost
// (the squared distances from the preferred amounts) is a lower bound of a candidate's whole cost, whose
// clearance terms are never negative; so once it reaches the best cost found, no later candidate can win.
struct FContactGrid
{
    static constexpr int32 Count = 11 * 11 * 9;
    struct FEntry
    {
        float Bound;    // amount cost, summed in the order the whole cost sums it
        uint16 Index;   // position in the grid's a0-outer, a2-inner order, which breaks ties
        float A[3];
    };
    FEntry Entries[Count];
    float Preferred[3];
};

const FContactGrid& ContactGrid(int32 Finger, bool bThick)
{
    static constexpr float ThickBase[4] = {0.25f, 0.25f, 0.12f, 0.05f};
    static constexpr float ThinBase[4] = {0.45f, 0.45f, 0.28f, 0.12f};
    static const auto Grids = [] {
        auto All = std::make_unique<FContactGrid[]>(8);
        for (int32 g = 0; g < 8; ++g)
        {
            const bool bThickGrid = g >= 4;
            const float P0 = bThickGrid ? ThickBase[g % 4] : ThinBase[g % 4];
            const float P1 = bThickGrid ? 0.5f : 0.75f;
            const float P2 = bThickGrid ? 0.45f : 0.65f;
            FContactGrid& Grid = All[g];
            Grid.Preferred[0] = P0;
            Grid.Preferred[1] = P1;
            Grid.Preferred[2] = P2;
            int32 n = 0;
            for (int32 i = -5; i <= 5; ++i)
                for (int32 k = -5; k <= 5; ++k)
                    for (int32 l = -4; l <= 4; ++l, ++n)
                    {
                        FContactGrid::FEntry& E = Grid.Entries[n];
                        E.A[0] = FMath::Clamp(P0 + 0.035f * i, 0.02f, 0.75f);
                        E.A[1] = FMath::Clamp(P1 + 0.04f * k, 0.32f, 0.95f);
                        E.A[2] = FMath::Clamp(P2 + 0.045f * l, 0.25f, 0.95f);
                        E.Bound = FMath::Square(E.A[2] - P2) + FMath::Square(E.A[0] - P0) + FMath::Square(E.A[1] - P1);
                        E.Index = static_cast<uint16>(n);
                    }
            std::sort(std::begin(Grid.Entries), std::end(Grid.Entries), [](const FContactGrid::FEntry& X, const FContactGrid::FEntry& Y) {
                return X.Bound < Y.Bound || (X.Bound == Y.Bound && X.Index < Y.Index);
            });
        }
        return All;
    }();
    return Grids[(bThick ? 4 : 0) + Finger - 1];
}

// The clearances one digit's search has measured so far. Each bounds the clearance at any other amounts by the
// chain's change bound, so a step whose outcome they already decide is not measured. Comparisons of a bound
// with a threshold give what the measure itself would have given, so the search takes the same path.
struct FKnownClearances
{
    static constexpr int32 Capacity = 32;
    struct FKnown
    {
        float A[3];
        float Low, High;  // the clearance at A lies in Low..High
    };
    FKnown Items[Capacity];
    int32 Num = 0, Next = 0;
    bool bDistal = false;  // the clearances are of the distal part alone

    explicit FKnownClearances(bool bInDistal = false) : bDistal(bInDistal) {}
    void Reset() { Num = Next = 0; }
    float Change(const FFingerChainContext& C, const float (&From)[3], const float (&To)[3]) const
    {
        return bDistal ? DistalClearanceChangeBound(C, From, To) : ClearanceChangeBound(C, From, To);
    }
    // A measure with Floor gives the clearance itself when it is not below Floor, else a value at or above it.
    void Add(const float (&A)[3], float Measured, float Floor)
    {
        Items[Next] = {{A[0], A[1], A[2]}, Measured >= Floor ? Measured : -FLT_MAX, Measured};
        Next = (Next + 1) % Capacity;
        Num = FMath::Min(Num + 1, Capacity);
    }
    float Lower(const FFingerChainContext& C, const float (&A)[3]) const
    {
        float Best = -FLT_MAX;
        for (int32 n = 0; n < Num; ++n)
            if (Items[n].Low > Best) Best = FMath::Max(Best, Items[n].Low - Change(C, Items[n].A, A));
        return Best;
    }
    // The clearance at A is below Threshold: decided from the bounds when they can, else posed and measured.
    // With FirstMoving 0 to 2 the context is split and only joints from FirstMoving on have moved since Still,
    // the least of FixedClearance and of the parts before FirstMoving, was measured: only the later parts are.
    bool Below(FFingerChainContext& C, float Threshold, int32 FirstMoving = -1, float Still = 1000.f)
    {
        for (int32 n = 0; n < Num; ++n)
        {
            const float Moved = Change(C, Items[n].A, C.JointAmounts);
            if (Items[n].Low - Moved >= Threshold) return false;
            if (Items[n].High + Moved < Threshold) return true;
        }
        PoseFingerChain(C);
        float Measured = Still;
        if (FirstMoving < 0)
            Measured = MeasureFingerChain(C, Threshold);
        else
            for (int32 Part = FirstMoving; Part < 3 && !(Measured < Threshold); ++Part)
                Measured = FMath::Min(Measured, MeasureFingerChainPart(C, Part, Threshold));
        Add(C.JointAmounts, Measured, Threshold);
        return Measured < Threshold;
    }
};

// The clearances of a prepared digit's parts 0 and 1 at the contact grid's candidates, which depend only on the
// amounts of joint 0, and of joints 0 and 1: kept by the candidate's place on those axes of the grid, so each is
// measured once however often the grid comes back to it.
struct FProximalParts
{
    static constexpr int32 Steps2 = 9, Steps1 = 11;  // the grid's steps along joints 2 and 1 (index order)
    bool bValid[2][FContactGrid::Count / Steps2];
    float Clearance[2][FContactGrid::Count / Steps2];

    void Reset()
    {
        for (auto& Part : bValid)
            for (bool& b : Part) b = false;
    }
    // Part 0 or 1 at the context's amounts, the amounts of the candidate at Index; poses the digit to measure.
    float Proximal(FFingerChainContext& C, int32 Part, int32 Index)
    {
        const int32 Slot = Part == 0 ? Index / (Steps2 * Steps1) : Index / Steps2;
        if (!bValid[Part][Slot])
        {
            PoseFingerChain(C);
            Clearance[Part][Slot] = MeasureFingerChainPart(C, Part, -FLT_MAX);
            bValid[Part][Slot] = true;
        }
        return Clearance[Part][Slot];
    }
};

bool SameBits(const FQuat& P, const FQuat& Q) { return P.X == Q.X && P.Y == Q.Y && P.Z == Q.Z && P.W == Q.W; }
bool SameBits(const FTransform& A, const FTransform& B)
{
    return A.Translation == B.Translation && SameBits(A.Rotation, B.Rotation) && A.Scale3D == B.Scale3D;
}

bool CacheMatches(const FTransform& A, const FTransform& B)
{
    const auto Near = [](double X, double Y) { return FMath::Abs(X - Y) <= CacheTolerance; };
    const FQuat& P = A.Rotation;
    const FQuat& Q = B.Rotation;
    const bool bSameRotation = (Near(P.X, Q.X) && Near(P.Y, Q.Y) && Near(P.Z, Q.Z) && Near(P.W, Q.W)) ||
                               (Near(P.X, -Q.X) && Near(P.Y, -Q.Y) && Near(P.Z, -Q.Z) && Near(P.W, -Q.W));
    return Near(A.Translation.X, B.Translation.X) && Near(A.Translation.Y, B.Translation.Y) && Near(A.Translation.Z, B.Translation.Z) &&
           bSameRotation && Near(A.Scale3D.X, B.Scale3D.X) && Near(A.Scale3D.Y, B.Scale3D.Y) && Near(A.Scale3D.Z, B.Scale3D.Z);
}
}  // namespace

void Hands::FitFingers(const FHandRigView& Rig, const FHandInputs& In, const FTalmoGripTarget& Target, float ClosureAmount,
                       const FVector& WristPoint, const FQuat& WristRotation, const FVector& PalmNormal, int32 HandBone, bool bContactGrip,
                       bool bToolGrip, bool bCraneJoystickHold)
{
    const int32 Hand = Rig.Hand;
    UPoseableMeshComponent* Arm = Rig.Arm;
    const USkeletalMesh* Mesh = Arm->GetSkeletalMeshAsset();
    TArray<FTransform>& Work = *Rig.WorkPose;
    if (!Mesh || !Work.IsValidIndex(HandBone)) return;
    const FReferenceSkeleton& Skeleton = Mesh->GetRefSkeleton();
    const TArray<FTransform>& RefLocal = *Rig.RefLocalPose;
    const TArray<FTransform>& RefComp = *Rig.RefComponentPose;
    const TArray<int32>& Fingers = *Rig.FingerBones;
    float& FingerClearance = *Rig.FingerClearance;
    const FTalmoGripProfile& Profile = Target.Profile;
    const FTransform& TB = Target.Transform;
    const float IndexClosure = In.IndexCurl;
    const FVector Up = WristRotation.GetAxisZ();
    const FVector Fwd = WristRotation.GetAxisX();
    const float R = Profile.Radius;

    const FTransform K = Work[HandBone].GetRelativeTransform(TB);
    // The closures are compared as the search reads them: on the desktop the demand saturates once the closure
    // passes 0.78, so a hand that keeps closing onto a still grip is not searched again frame after frame.
    const auto DesktopDemand = [](float Closure) { return FMath::Clamp(Closure * DesktopGain, 0.f, 1.f); };
    const bool bSameClosure = In.VRMode ? FMath::Abs(ClosureAmount - *Rig.FitCacheClosure) < ClosureTolerance &&
                                              FMath::Abs(IndexClosure - *Rig.FitCacheIndexClosure) < ClosureTolerance
                                        : FMath::Abs(DesktopDemand(ClosureAmount) - DesktopDemand(*Rig.FitCacheClosure)) < ClosureTolerance;
    const bool bHit = *Rig.FitCacheValid && CacheMatches(K, *Rig.FitCacheHandPose) && bSameClosure;
    // Nothing the search reads has changed: the stored amounts are what the whole search, contact grid included,
    // would give again.
    const uint8 Flags = (bContactGrip ? 1 : 0) | (bToolGrip ? 2 : 0) | (bCraneJoystickHold ? 4 : 0) | (In.VRMode ? 8 : 0);
    FHandFitMemo& Memo = *Rig.FitMemo;
    const bool bUnchanged = bHit && Memo.Valid && SameBits(Memo.Hand, Work[HandBone]) && SameBits(Memo.Grip, TB) &&
                            Memo.WristPoint == WristPoint && SameBits(Memo.WristRotation, WristRotation) && Memo.Closure == ClosureAmount &&
                            Memo.IndexClosure == IndexClosure && Memo.Flags == Flags;

    FFingerChainContext Ctx(Rig, Skeleton, Target);
    Ctx.Hand = Hand;
    Ctx.PalmNormal = PalmNormal;
    Ctx.bContactGrip = bContactGrip;
    Ctx.bToolGrip = bToolGrip;
    Ctx.bCraneJoystickHold = bCraneJoystickHold;
    float* Amounts = Ctx.JointAmounts;
    FKnownClearances Known, Distal(true);
    FProximalParts Parts;
    const auto Eval = [&]() {
        const float Clearance = SolveFingerChain(Ctx, false);
        Known.Add(Ctx.JointAmounts, Clearance, -FLT_MAX);
        return Clearance;
    };

    for (int32 d = 0; d < 5; ++d)
    {
        const int32 B0 = Fingers.IsValidIndex(3 * d + 2) ? Fingers[3 * d] : INDEX_NONE;
        const int32 B1 = B0 >= 0 ? Fingers[3 * d + 1] : INDEX_NONE;
        const int32 B2 = B0 >= 0 ? Fingers[3 * d + 2] : INDEX_NONE;
        // A digit with a missing bone keeps the bone pass's pose.
        if (B0 < 0 || B1 < 0 || B2 < 0) continue;
        const bool bFinger = d > 0;

        Ctx.Digit = d;
        Ctx.ChainBones[0] = B0;
        Ctx.ChainBones[1] = B1;
        Ctx.ChainBones[2] = B2;
        Ctx.BaseParent = Skeleton.GetParentIndex(B0);
        const FVector T2 = RefComp[B1].Translation, T3 = RefComp[B2].Translation;
        Ctx.RefTip = T3 + (T3 - T2) * 0.78;
        Ctx.TipOffset = RefComp[B2].InverseTransformPosition(Ctx.RefTip);
        for (int32 j = 0; j < 3; ++j)
        {
            Amounts[j] = 0.f;
            Ctx.JointTransforms[j] = FTransform::Identity;
        }
        PrepareFingerChain(Ctx);
        Known.Reset();

        if (bHit)
        {
            for (int32 j = 0; j < 3; ++j) Amounts[j] = Rig.FingerAmounts[d][j];
        }
        else
        {
            const float Demand = In.VRMode ? (d == 1 ? IndexClosure : ClosureAmount) : FMath::Clamp(ClosureAmount * DesktopGain, 0.f, 1.f);
            // A profile's limits are shares of the full closure; values beyond 0..1 would bend joints past the fist.
            const float Limit = FMath::Clamp(bFinger ? static_cast<float>(Profile.FingerMax[d - 1]) : Profile.ThumbMax * Profile.ThumbOpposition,
                                             0.f, 1.f);

            // Sweep each joint in turn toward its target until it touches, then bisect onto the contact. A step
            // only asks whether the clearance stays at the threshold, so its measure stops below it, and a step
            // far from the surface is decided by the clearances already measured.
            // While joint j sweeps, the samples no chain joint moves and the parts before joint j stand still: they
            // are measured once per joint.
            const bool bSplit = Ctx.NumPrepared >= 0;
            int32 Sweeping = 0;
            float Still = 1000.f;
            const auto Touches = [&](float Threshold) { return Known.Below(Ctx, Threshold, bSplit ? Sweeping : -1, Still); };
            for (int32 j = 0; j < 3; ++j)
            {
                const float Goal = FMath::Clamp((Demand - JointDelay[j]) / (1.f - JointDelay[j]), 0.f, 1.f) * Limit;
                Amounts[j] = 0.f;
                const float C0 = Eval();
                const float Threshold = FMath::Min(C0, 0.02f) - 0.002f;
                Sweeping = j;
                Still = Ctx.FixedClearance;
                if (bSplit)
                    for (int32 Part = 0; Part < j; ++Part) Still = FMath::Min(Still, MeasureFingerChainPart(Ctx, Part, -FLT_MAX));
                float Lo = 0.f;
                bool bTouched = false;
                for (int32 k = 1; k <= SweepSteps && !bTouched; ++k)
                {
                    const float Step = (static_cast<float>(k) * Goal) * 0.041666668f;
                    Amounts[j] = Step;
                    if (!Touches(Threshold))
                    {
                        Lo = Step;
                        continue;
                    }
                    bTouched = true;
                    float Hi = Step;
                    for (int32 n = 0; n < BisectSteps; ++n)
                    {
                        const float Mid = (Lo + Hi) * 0.5f;
                        Amounts[j] = Mid;
                        if (!Touches(Threshold)) Lo = Mid;
                        else Hi = Mid;
                    }
                }
                Amounts[j] = bTouched ? Lo : Goal;
            }

            const bool bTipSearch = !bFinger || (bContactGrip && !bToolGrip);
            if (bTipSearch)
            {
                const FVector Center = TB.TransformPosition(Profile.Center);
                const FVector Axis = SafeNormal(TB.Rotation.RotateVector(Profile.Axis));
                FVector Anchor = Center;
                if (Profile.Surface == ETalmoGripSurface::Capsule)
                {
                    const FVector Base = Work.IsValidIndex(Ctx.BaseParent) ? Work[Ctx.BaseParent].TransformPosition(RefLocal[B0].Translation) : RefLocal[B0].Translation;
                    Anchor = Center + Axis * FMath::Clamp((Base - Center) | Axis, -static_cast<double>(Profile.HalfLength), static_cast<double>(Profile.HalfLength));
                }
                else if (Profile.Surface == ETalmoGripSurface::Torus)
                {
                    const FVector V = WristPoint - Center;
                    Anchor = Center + SafeNormal(V - Axis * (V | Axis)) * Profile.RingRadius;
                }
                FVector TipTarget;
                if (bFinger)
                    TipTarget = Anchor - Up * (R + 0.6) - Fwd * (R * 0.3);
                else if (bCraneJoystickHold)
                    TipTarget = Anchor + TB.Rotation.RotateVector(FVector(Hand == 0 ? 3.2 : -3.2, 1.8, 4.0));
                else
                    TipTarget = bToolGrip ? Anchor - Up * (R + 0.8) : Anchor + Up * (R + 0.8);

                const float Thin = FMath::Clamp((R - 1.4f) * 0.43478262f, 0.f, 1.f);
                const float Pref0 = 0.52f - 0.23f * Thin, Pref1 = 0.73f - 0.27f * Thin, Pref2 = 0.56f;
                // Tries amounts (a0, a1, a2) against the best cost so far: true with their cost when they pass and
                // cost less. The tip and the cost come from the joints alone, so the clearance, which needs every
                // skin sample, is measured only for a candidate that would win, and only down to the least accepted.
                const auto Candidate = [&](float A0, float A1, float A2, float BestCost, float& Cost) {
                    if (bFinger && bContactGrip && (A1 < 0.36f || A2 < 0.2f)) return false;
                    Amounts[0] = A0;
                    Amounts[1] = A1;
                    Amounts[2] = A2;
                    PoseFingerChain(Ctx);
                    const FVector Tip = Ctx.JointTransforms[2].TransformPosition(Ctx.TipOffset);
                    if (!bFinger && bContactGrip && !bCraneJoystickHold)
                    {
                        const float Side = static_cast<float>((Tip - Anchor) | Up);
                        if (bToolGrip ? Side > -0.2f : Side < 0.2f) return false;
                    }
                    const float TipDistSq = static_cast<float>((TipTarget - Tip).SizeSquared());
                    Cost = bFinger ? 120.f * (FMath::Square(A0 - Pref0) + FMath::Square(A1 - Pref1) + FMath::Square(A2 - Pref2)) + 0.2f * TipDistSq
                                   : TipDistSq;
                    return Cost < BestCost && !Known.Below(Ctx, LeastClearance);
                };

                float Best[3] = {Amounts[0], Amounts[1], Amounts[2]};
                float BestCost = 1e9f;
                for (int32 k = 0; k <= 20; ++k)
                    for (int32 l = 0; l <= 16; ++l)
                        for (int32 m = 0; m <= 12; ++m)
                        {
                            const float A0 = 0.05f * k, A1 = 0.0625f * l, A2 = 0.083333336f * m;
                            float Cost;
                            if (Candidate(A0, A1, A2, BestCost, Cost))
                            {
                                BestCost = Cost;
                                Best[0] = A0;
                                Best[1] = A1;
                                Best[2] = A2;
                            }
                        }
                for (const float Step : {0.025f, 0.008f, 0.002f})
                    for (int32 Axis3 = 0; Axis3 < 3; ++Axis3)
                    {
                        const float Base = Best[Axis3];
                        float Chosen = Base;
                        for (int32 n = -4; n <= 4; ++n)
                        {
                            float Trial[3] = {Best[0], Best[1], Best[2]};
                            Trial[Axis3] = FMath::Clamp(Base + n * Step, 0.f, 1.f);
                            float Cost;
                            if (Candidate(Trial[0], Trial[1], Trial[2], BestCost, Cost))
                            {
                                BestCost = Cost;
                                Chosen = Trial[Axis3];
                            }
                        }
                        Best[Axis3] = Chosen;
                    }
                for (int32 j = 0; j < 3; ++j) Amounts[j] = Best[j];
            }
        }

        // Contact fingers settle near amounts that look like a wrap of this thickness. The candidates are tried
        // cheapest amount cost first and the search stops once that bound alone cannot beat the best; the
        // winner is the one the grid's own order would pick (the lowest cost, the earliest on a tie).
        if (bFinger && bContactGrip && Profile.Type != ETalmoGripType::Precision && !bUnchanged)
        {
            const FContactGrid& Grid = ContactGrid(d, R > 2.4f);
            const float W = bCraneJoystickHold ? 20.f : 0.02f;
            const float* P = Grid.Preferred;
            const auto CostOf = [&](float C) {
                return C * C * W + FMath::Square(Amounts[2] - P[2]) + FMath::Square(FMath::Min(C + 0.02f, 0.f)) * 10000.f +
                       FMath::Square(Amounts[0] - P[0]) + FMath::Square(Amounts[1] - P[1]);
            };
            const auto Beats = [](float Cost, int32 Index, float BestCost, int32 BestIndex) {
                return Cost < BestCost || (Cost == BestCost && Index < BestIndex);
            };
            const bool bSplit = Ctx.NumPrepared >= 0;
            Parts.Reset();
            Distal.Reset();
            float BestCost = 1e12f;
            int32 BestIndex = FContactGrid::Count;
            float Win[3] = {Amounts[0], Amounts[1], Amounts[2]};
            // The digit's stored amounts are the last run's winner, mostly one of these candidates and, while the
            // hand keeps its place on the grip, the winner again or near it: trying it first gives a tight best
            // cost at once, and it stays the winner unless another candidate beats it.
            int32 Seeded = FContactGrid::Count;
            const float* Last = Rig.FingerAmounts[d];
            for (const FContactGrid::FEntry& E : Grid.Entries)
                if (E.A[0] == Last[0] && E.A[1] == Last[1] && E.A[2] == Last[2])
                {
                    for (int32 j = 0; j < 3; ++j) Amounts[j] = Win[j] = E.A[j];
                    BestCost = CostOf(Eval());
                    BestIndex = Seeded = E.Index;
                    break;
                }
            for (const FContactGrid::FEntry& E : Grid.Entries)
            {
                if (!Beats(E.Bound, E.Index, BestCost, BestIndex)) break;
                if (E.Index == Seeded) continue;
                for (int32 j = 0; j < 3; ++j) Amounts[j] = E.A[j];
                // Below the surface the cost only grows as the clearance falls, so a measure may stop at a
                // depth that already loses; the stopping depth is a guess checked against the cost itself.
                const float Room = FMath::Max(BestCost - E.Bound, 0.f);
                const float Floor = BestCost < 1e11f ? -0.02f - FMath::Sqrt(Room * 1e-4f) - 1e-3f : -FLT_MAX;
                // Above the surface the cost grows with the clearance, so a clearance known to be at least one
                // whose cost already loses loses too. The fingers of a tool grip mostly stand clear of the handle,
                // and this settles most of the grid without a measure.
                const auto Loses = [&](float Least) { return BestCost < 1e11f && Least >= 0.f && !Beats(CostOf(Least), E.Index, BestCost, BestIndex); };
                if (Loses(Known.Lower(Ctx, Ctx.JointAmounts))) continue;
                float C;
                if (bSplit)
                {
                    // The parts that only the first joints move are measured once per amount of those joints (the
                    // grid comes back to each many times); the distal part only where the distal clearances
                    // already measured do not show that it stays above them.
                    const float Proximal = FMath::Min(Ctx.FixedClearance, FMath::Min(Parts.Proximal(Ctx, 0, E.Index), Parts.Proximal(Ctx, 1, E.Index)));
                    const float DistalLeast = Distal.Lower(Ctx, Ctx.JointAmounts);
                    if (DistalLeast >= Proximal)
                        C = Proximal;
                    else
                    {
                        if (Loses(DistalLeast)) continue;
                        PoseFingerChain(Ctx);
                        float Tip = MeasureFingerChainPart(Ctx, 2, Floor);
                        C = FMath::Min(Proximal, Tip);
                        if (C < Floor && (C > 0.f || Beats(CostOf(C), E.Index, BestCost, BestIndex)))
                        {
                            Tip = MeasureFingerChainPart(Ctx, 2, -FLT_MAX);
                            C = FMath::Min(Proximal, Tip);
                            Distal.Add(Ctx.JointAmounts, Tip, -FLT_MAX);
                        }
                        else
                            Distal.Add(Ctx.JointAmounts, Tip, Floor);
                    }
                    Known.Add(Ctx.JointAmounts, C, Floor);
                }
                else
                {
                    PoseFingerChain(Ctx);
                    C = MeasureFingerChain(Ctx, Floor);
                    if (C < Floor && (C > 0.f || Beats(CostOf(C), E.Index, BestCost, BestIndex)))
                        C = MeasureFingerChain(Ctx, -FLT_MAX);
                    else
                        Known.Add(Ctx.JointAmounts, C, Floor);
                }
                const float Cost = CostOf(C);
                if (Beats(Cost, E.Index, BestCost, BestIndex))
                {
                    BestCost = Cost;
                    BestIndex = E.Index;
                    for (int32 j = 0; j < 3; ++j) Win[j] = Amounts[j];
                }
            }
            for (int32 j = 0; j < 3; ++j) Amounts[j] = Win[j];
        }

        FingerClearance = FMath::Min(FingerClearance, SolveFingerChain(Ctx, true));
        for (int32 j = 0; j < 3; ++j)
        {
            Rig.FingerAmounts[d][j] = Amounts[j];
            const int32 Bone = Ctx.ChainBones[j];
            Work[Bone] = Ctx.JointTransforms[j];
            Arm->SetBoneTransformByName(Skeleton.GetBoneName(Bone), Work[Bone], EBoneSpaces::WorldSpace);
        }
    }

    for (const FHandSkinBinding& Binding : Rig.SkinBindings[5])
    {
        float OnHand = 0.f;
        for (int32 k = 0; k < 4; ++k)
            if (Binding.BoneIndices[k] == HandBone) OnHand += Binding.Weights[k];
        // A tool's handle lies against the palm proper; samples near the fingers' roots would touch it falsely.
        if (bToolGrip && OnHand < 0.95f) continue;
        FVector Point(0, 0, 0);
        for (int32 k = 0; k < 4; ++k)
            if (Binding.BoneIndices[k] >= 0 && Binding.Weights[k] > 0.f && Work.IsValidIndex(Binding.BoneIndices[k]))
                Point += Work[Binding.BoneIndices[k]].TransformPosition(Binding.LocalOffsets[k]) * static_cast<double>(Binding.Weights[k]);
        FingerClearance = FMath::Min(FingerClearance, GripSurfaceDistance(Profile, TB.InverseTransformPosition(Point)) - 0.08f);
    }

    Memo = {true, Work[HandBone], TB, WristPoint, WristRotation, ClosureAmount, IndexClosure, Flags};
    *Rig.FitCacheValid = true;
    *Rig.FitCacheHandPose = K;
    *Rig.FitCacheClosure = ClosureAmount;
    *Rig.FitCacheIndexClosure = IndexClosure;
}

void ATalmoPlayer::FitFingers(int32 Hand, const FTalmoGripTarget& Target, float ClosureAmount, const FVector& WristPoint,
                              const FQuat& WristRotation, const FVector& PalmNormal, int32 HandBone, bool bContactGrip, bool bToolGrip,
                              bool bCraneJoystickHold)
{
    Hands::FitFingers(HandRig(Hand), HandInputs(Hand), Target, ClosureAmount, WristPoint, WristRotation, PalmNormal, HandBone, bContactGrip,
                      bToolGrip, bCraneJoystickHold);
}

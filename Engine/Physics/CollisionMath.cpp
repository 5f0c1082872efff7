// Exact shape-against-box geometry: closest points, the capsule sweep, box overlap depth, contact face normals.
#include "Engine/Physics/CollisionMath.h"

namespace CollisionMath
{
// The distance along the segment is convex, so a golden-section search finds its minimum.
double SegmentBoxClosest(const FVector& A, const FVector& B, const FVector& Half, double& OutU, FVector& OutOnBox)
{
    const auto Clamp = [&](const FVector& P) {
        return FVector(FMath::Clamp(P.X, -Half.X, Half.X), FMath::Clamp(P.Y, -Half.Y, Half.Y), FMath::Clamp(P.Z, -Half.Z, Half.Z));
    };
    const auto Dist2 = [&](double U) {
        const FVector P = A + (B - A) * U;
        return (P - Clamp(P)).SizeSquared();
    };
    double Lo = 0, Hi = 1;
    if (!(A == B))
    {
        constexpr double G = 0.6180339887498949;
        double U1 = Hi - G * (Hi - Lo), U2 = Lo + G * (Hi - Lo);
        double F1 = Dist2(U1), F2 = Dist2(U2);
        for (int32 i = 0; i < 60; ++i)
        {
            if (F1 <= F2) { Hi = U2; U2 = U1; F2 = F1; U1 = Hi - G * (Hi - Lo); F1 = Dist2(U1); }
            else { Lo = U1; U1 = U2; F1 = F2; U2 = Lo + G * (Hi - Lo); F2 = Dist2(U2); }
        }
    }
    OutU = 0.5 * (Lo + Hi);
    for (const double End : {0.0, 1.0})
        if (Dist2(End) < Dist2(OutU)) OutU = End;
    const FVector P = A + (B - A) * OutU;
    OutOnBox = Clamp(P);
    return (P - OutOnBox).SizeSquared();
}


// At first contact the closest points lie on one pair of features, so the earliest of the pairs' contact times
// whose closest points fall inside both features is exact. The pairs are a segment end against the box grown by R
// (faces, edge cylinders, corner spheres), the segment's side against each box edge, and the segment's side
// against each corner; the side against a face touches only when parallel, and then an end or an edge touches at
// the same time.
double CapsuleSweepBox(const FVector& A, const FVector& B, double R, const FVector& D, const FVector& Half, FVector& OutOnBox, FVector& OutNormal)
{
    double Best = 1e30;
    const auto Take = [&](double T, const FVector& OnShape, const FVector& OnBox) {
        if (T >= Best) return;
        Best = T;
        OutOnBox = OnBox;
        OutNormal = (OnShape - OnBox) / R;
    };
    // The smaller root of |P + T V|^2 = R^2, or false when the line misses or barely moves across.
    const auto EnterSphere = [&](const FVector& P, const FVector& V, double& OutT) {
        const double Qa = V | V, Qb = P | V, Qc = (P | P) - R * R;
        const double Disc = Qb * Qb - Qa * Qc;
        if (Qa < 1e-18 || Disc < 0) return false;
        OutT = (-Qb - std::sqrt(Disc)) / Qa;
        return true;
    };
    const bool bSphere = A == B;
    for (const FVector& P : {A, B})
    {
        if (bSphere && &P == &B) break;
        for (int32 i = 0; i < 3; ++i)
        {
            const int32 j = (i + 1) % 3, k = (i + 2) % 3;
            // Faces.
            if (FMath::Abs(D[i]) > 1e-12)
            {
                const double Side = D[i] > 0 ? -1.0 : 1.0;
                const double T = (Side * (Half[i] + R) - P[i]) / D[i];
                const FVector Q = P + D * T;
                if (FMath::Abs(Q[j]) <= Half[j] && FMath::Abs(Q[k]) <= Half[k])
                {
                    FVector OnBox = Q;
                    OnBox[i] = Side * Half[i];
                    Take(T, Q, OnBox);
                }
            }
            // The four edges along axis i.
            for (const double Sj : {-1.0, 1.0})
                for (const double Sk : {-1.0, 1.0})
                {
                    FVector Rel = P, V = D;
                    Rel[i] = 0;
                    V[i] = 0;
                    Rel[j] -= Sj * Half[j];
                    Rel[k] -= Sk * Half[k];
                    double T;
                    if (!EnterSphere(Rel, V, T)) continue;
                    const FVector Q = P + D * T;
                    if (FMath::Abs(Q[i]) > Half[i]) continue;
                    FVector OnBox = Q;
                    OnBox[j] = Sj * Half[j];
                    OnBox[k] = Sk * Half[k];
                    Take(T, Q, OnBox);
                }
        }
        // Corners.
        for (int32 c = 0; c < 8; ++c)
        {
            const FVector Corner((c & 1) ? Half.X : -Half.X, (c & 2) ? Half.Y : -Half.Y, (c & 4) ? Half.Z : -Half.Z);
            double T;
            if (EnterSphere(P - Corner, D, T)) Take(T, P + D * T, Corner);
        }
    }
    if (!bSphere)
    {
        const FVector Axis = B - A;
        const double AxisLen2 = Axis | Axis;
        // The side against each edge: the lines' distance changes linearly with time.
        for (int32 i = 0; i < 3; ++i)
        {
            const int32 j = (i + 1) % 3, k = (i + 2) % 3;
            FVector Dir;
            Dir[i] = 2 * Half[i];
            FVector N = Axis ^ Dir;
            const double NLen = N.Size();
            if (NLen < 1e-9 * std::sqrt(AxisLen2) * Dir.Size()) continue;
            N /= NLen;
            const double Closing = D | N;
            if (FMath::Abs(Closing) < 1e-12) continue;
            for (const double Sj : {-1.0, 1.0})
                for (const double Sk : {-1.0, 1.0})
                {
                    FVector E0;
                    E0[i] = -Half[i];
                    E0[j] = Sj * Half[j];
                    E0[k] = Sk * Half[k];
                    const double S0 = (A - E0) | N;
                    for (const double Target : {R, -R})
                    {
                        const double T = (Target - S0) / Closing;
                        const FVector Rel = A + D * T - E0;
                        const double Bd = Axis | Dir, C = Axis | Rel, F = Dir | Rel, Ee = Dir | Dir;
                        const double Denom = AxisLen2 * Ee - Bd * Bd;
                        const double U = (Bd * F - C * Ee) / Denom;
                        const double V = (AxisLen2 * F - Bd * C) / Denom;
                        if (U < 0 || U > 1 || V < 0 || V > 1) continue;
                        Take(T, A + D * T + Axis * U, E0 + Dir * V);
                    }
                }
        }
        // The side against each corner: a corner moving by -D against the infinite cylinder about the segment.
        const FVector Unit = Axis / std::sqrt(AxisLen2);
        const FVector VPerp = D - Unit * (D | Unit);
        for (int32 c = 0; c < 8; ++c)
        {
            const FVector Corner((c & 1) ? Half.X : -Half.X, (c & 2) ? Half.Y : -Half.Y, (c & 4) ? Half.Z : -Half.Z);
            const FVector W = A - Corner;
            const FVector WPerp = W - Unit * (W | Unit);
            double T;
            if (!EnterSphere(WPerp, VPerp, T)) continue;
            const double U = ((Corner - A - D * T) | Axis) / AxisLen2;
            if (U < 0 || U > 1) continue;
            Take(T, A + D * T + Axis * U, Corner);
        }
    }
    if (Best > 1) return -1;
    if (Best >= 0) return Best;
    // The line entered the grown box before the start: either it has left it again, or the shape starts touching
    // (deeper starts are the contact query's), and then it is blocked only when moving inward.
    double U;
    FVector OnBox;
    const double Dist2 = SegmentBoxClosest(A, B, Half, U, OnBox);
    if (Dist2 > R * R * (1 + 1e-9)) return -1;
    const FVector Out = A + (B - A) * U - OnBox;
    if (Out.SizeSquared() < 1e-18) return -1;
    OutOnBox = OnBox;
    OutNormal = Out.GetSafeNormal();
    return (OutNormal | D) < -1e-9 * D.Size() ? 0 : -1;
}

double BoxBoxDepth(const FOrientedBox& A, const FOrientedBox& B)
{
    const FVector T = B.Centre - A.Centre;
    double Depth = 1e30;
    const auto Radius = [](const FOrientedBox& Box, const FVector& U) {
        return FMath::Abs(Box.Axes[0] | U) * Box.Half.X + FMath::Abs(Box.Axes[1] | U) * Box.Half.Y + FMath::Abs(Box.Axes[2] | U) * Box.Half.Z;
    };
    const auto Axis = [&](const FVector& N) {
        const double Len2 = N | N;
        if (Len2 < 1e-10) return;   // parallel edges: their cross product is no axis
        const FVector U = N / std::sqrt(Len2);
        Depth = FMath::Min(Depth, Radius(A, U) + Radius(B, U) - FMath::Abs(T | U));
    };
    for (int32 i = 0; i < 3; ++i) Axis(A.Axes[i]);
    for (int32 i = 0; i < 3; ++i) Axis(B.Axes[i]);
    for (int32 i = 0; i < 3; ++i)
        for (int32 j = 0; j < 3; ++j) Axis(A.Axes[i] ^ B.Axes[j]);
    return Depth;
}

FVector BoxFaceNormal(const FTransform& BoxWorld, const FVector& Half, const FVector& Point, const FVector& Toward, const FVector& SweepDir)
{
    const FVector Local = BoxWorld.InverseTransformPositionNoScale(Point);
    double BestScore = -1e30;
    FVector Best = Toward;
    for (int32 Axis = 0; Axis < 3; ++Axis)
    {
        const double E = FMath::Max(Half[Axis], 1e-3);
        const double Ratio = FMath::Abs(Local[Axis]) / E;
        if (Ratio < 1.0 - 0.02 - 0.05 / E) continue;
        FVector N;
        N[Axis] = Local[Axis] >= 0 ? 1.0 : -1.0;
        const FVector W = BoxWorld.TransformVectorNoScale(N);
        const double Score = SweepDir.IsZero() ? (W | Toward) : (-(W | SweepDir) + 1e-3 * (W | Toward));
        if (Score > BestScore) { BestScore = Score; Best = W; }
    }
    return Best;
}
}  // namespace CollisionMath

// The hand-only meshes against the skin samples bound to them: the samples lie on the meshes' skin in the
// reference pose and stay on it when the fingers close, so what the solvers measure is what is drawn.
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/Content/Asset.h"
#include "Talmorune/Hands/HandSkinSamples.h"
#include "Talmorune/Player/Player.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// Closest point of triangle abc to p.
FVector ClosestOnTriangle(const FVector& P, const FVector& A, const FVector& B, const FVector& C)
{
    const FVector AB = B - A, AC = C - A, AP = P - A;
    const double D1 = FVector::DotProduct(AB, AP), D2 = FVector::DotProduct(AC, AP);
    if (D1 <= 0 && D2 <= 0) return A;
    const FVector BP = P - B;
    const double D3 = FVector::DotProduct(AB, BP), D4 = FVector::DotProduct(AC, BP);
    if (D3 >= 0 && D4 <= D3) return B;
    const double VC = D1 * D4 - D3 * D2;
    if (VC <= 0 && D1 >= 0 && D3 <= 0) return A + AB * (D1 / (D1 - D3));
    const FVector CP = P - C;
    const double D5 = FVector::DotProduct(AB, CP), D6 = FVector::DotProduct(AC, CP);
    if (D6 >= 0 && D5 <= D6) return C;
    const double VB = D5 * D2 - D1 * D6;
    if (VB <= 0 && D2 >= 0 && D6 <= 0) return A + AC * (D2 / (D2 - D6));
    const double VA = D3 * D6 - D5 * D4;
    if (VA <= 0 && (D4 - D3) >= 0 && (D5 - D6) >= 0) return B + (C - B) * ((D4 - D3) / ((D4 - D3) + (D5 - D6)));
    const double Denom = 1.0 / (VA + VB + VC);
    return A + AB * (VB * Denom) + AC * (VC * Denom);
}

double DistanceToSurface(const FVector& P, const TArray<FVector>& Positions, const TArray<uint32>& Indices)
{
    double Best = 1e30;
    for (int32 t = 0; t + 2 < Indices.Num(); t += 3)
    {
        const FVector& A = Positions[Indices[t]];
        // Triangles are small: one far corner rules the whole triangle out.
        if (FVector::DistSquared(A, P) > 4.0 && FVector::DistSquared(A, P) > Best * Best + 4.0) continue;
        Best = std::min(Best, FVector::Dist(P, ClosestOnTriangle(P, A, Positions[Indices[t + 1]], Positions[Indices[t + 2]])));
    }
    return Best;
}

const char* MeshPath(int32 Hand)
{
    return Hand == 0 ? "/Game/Talmorune/HandsOnly/SK_HandOnlyLeft.SK_HandOnlyLeft"
                     : "/Game/Talmorune/HandsOnly/SK_HandOnlyRight.SK_HandOnlyRight";
}

// The table's measured rows (sample j of each block, the same for both hands) were measured on other hands and
// stand where the table gives them; every other sample is drawn from the model the meshes are made from.
bool IsMeasuredRow(int32 K)
{
    static const int32 Rows[] = {0, 1, 9, 160, 161, 165, 320, 339, 480, 481, 483, 640, 643, 656, 800, 804, 813};
    return std::find(std::begin(Rows), std::end(Rows), K % 960) != std::end(Rows);
}

// The largest distance from a drawn sample, skinned with its own weights, to the mesh skinned with the vertices'
// weights, both in the pose given by each bone's component-space transform.
double WorstDrawnSampleDistance(const USkeletalMesh& Mesh, int32 Hand, const TArray<FHandSkinBinding> (&Bindings)[6],
                                const TArray<FTransform>& Component, int32& WorstK)
{
    const FSkeletalMeshLODRenderData& LOD = *Mesh.GetLOD(0);
    const TArray<FTransform>& InvRef = Mesh.GetRefBasesInvMatrix();
    TArray<FVector> Skinned;
    Skinned.SetNum(LOD.GetNumVertices());
    for (int32 v = 0; v < LOD.GetNumVertices(); ++v)
    {
        FVector P(0, 0, 0);
        for (int32 k = 0; k < MAX_TOTAL_INFLUENCES; ++k)
        {
            const float W = LOD.SkinWeights[v].InfluenceWeights[k];
            const int32 B = LOD.SkinWeights[v].InfluenceBones[k];
            if (W > 0) P += Component[B].TransformPosition(InvRef[B].TransformPosition(LOD.Positions[v])) * W;
        }
        Skinned[v] = P;
    }
    double Worst = 0;
    WorstK = -1;
    for (int32 Part = 0; Part < 6; ++Part)
        for (int32 j = 0; j < 160; ++j)
        {
            const int32 K = Hand * 960 + Part * 160 + j;
            if (IsMeasuredRow(K)) continue;
            // As the solvers skin a sample: each slot's bone applied to its offset, blended by the weights.
            const FHandSkinBinding& S = Bindings[Part][j];
            FVector P(0, 0, 0);
            for (int32 i = 0; i < 4; ++i)
                if (S.Weights[i] > 0.f && S.BoneIndices[i] >= 0) P += Component[S.BoneIndices[i]].TransformPosition(S.LocalOffsets[i]) * S.Weights[i];
            const double D = DistanceToSurface(P, Skinned, LOD.Indices);
            if (D > Worst) Worst = D, WorstK = K;
        }
    return Worst;
}
}  // namespace

// Tessellation error: chords of at most 32 points around a digit and 16 divisions of the palm's cube faces.
TEST(HandOnlyMesh, DrawnSamplesLieOnTheSurfaceInReferenceAndClosedPoses)
{
    UWorld* World = UWorld::CreateWorld();
    ATalmoPlayer* Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 100)));
    World->BeginPlay();
    ASSERT_TRUE(Player->HandOnlyRig);
    for (int32 h = 0; h < 2; ++h)
    {
        const USkeletalMesh* Mesh = LoadObject<USkeletalMesh>(nullptr, MeshPath(h));
        ASSERT_NE(Mesh, nullptr);
        EXPECT_GT(Mesh->GetLOD(0)->GetNumVertices(), 1000);
        int32 K = -1;
        EXPECT_LT(WorstDrawnSampleDistance(*Mesh, h, Player->HandSkinBindings[h], Player->HandRefComponentPose[h], K), 0.02) << "sample " << K;

        // The fist: each bone's closed parent-local rotation, composed down the chain.
        const FReferenceSkeleton& Skeleton = Mesh->GetRefSkeleton();
        TArray<FTransform> Fist;
        Fist.SetNum(Skeleton.GetNum());
        for (int32 b = 0; b < Skeleton.GetNum(); ++b)
        {
            FTransform Local = Player->HandRefLocalPose[h][b];
            Local.SetRotation(Player->HandClosedRotations[h][b]);
            const int32 Parent = Skeleton.GetParentIndex(b);
            Fist[b] = Parent < 0 ? Local : Local * Fist[Parent];
        }
        // Near the knuckles a sample's weights give a random share to a neighbouring finger where the mesh gives
        // the mean share; in a full fist that parts them by up to 0.3 cm. A vertex bound to a wrong bone parts by cm.
        EXPECT_LT(WorstDrawnSampleDistance(*Mesh, h, Player->HandSkinBindings[h], Fist, K), 0.35) << "sample " << K;
    }
    UWorld::DestroyWorld(World);
}

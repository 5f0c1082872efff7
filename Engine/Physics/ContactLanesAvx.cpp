// The lanes' kernel built for AVX, eight lanes at a time (this file alone is compiled with AVX enabled; the
// solver calls it only on a machine that runs AVX).
#include "Engine/Physics/ContactLanes.h"

#if defined(__AVX__)
#include <immintrin.h>

#include "Engine/Physics/ContactLanesKernel.h"

namespace
{
struct FAvx
{
    using V = __m256;
    static constexpr int N = 8;
    static constexpr int Full = 0xFF;
    static V Load(const float* P) { return _mm256_loadu_ps(P); }
    static V Load(const uint32_t* P) { return _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(P))); }
    static void Store(float* P, V A) { _mm256_storeu_ps(P, A); }
    static V Zero() { return _mm256_setzero_ps(); }
    static V Set1(float F) { return _mm256_set1_ps(F); }
    static V Add(V A, V B) { return _mm256_add_ps(A, B); }
    static V Sub(V A, V B) { return _mm256_sub_ps(A, B); }
    static V Mul(V A, V B) { return _mm256_mul_ps(A, B); }
    static V Max(V A, V B) { return _mm256_max_ps(A, B); }
    static V And(V A, V B) { return _mm256_and_ps(A, B); }
    static V AndNot(V A, V B) { return _mm256_andnot_ps(A, B); }
    static V Or(V A, V B) { return _mm256_or_ps(A, B); }
    static V Xor(V A, V B) { return _mm256_xor_ps(A, B); }
    // The SSE compare's own predicate (ordered, signalling).
    static V CmpLt(V A, V B) { return _mm256_cmp_ps(A, B, _CMP_LT_OS); }
    static int MoveMask(V A) { return _mm256_movemask_ps(A); }
    static V Gather(const float* Base, const int32_t* At)
    {
        return _mm256_setr_ps(Base[At[0]], Base[At[1]], Base[At[2]], Base[At[3]], Base[At[4]], Base[At[5]], Base[At[6]], Base[At[7]]);
    }
    // Each lane times its divisor in double, back to float.
    static V OverInDouble(V Delta, const double* InvJac)
    {
        const __m256d Low = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(Delta)), _mm256_loadu_pd(InvJac));
        const __m256d High = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(Delta, 1)), _mm256_loadu_pd(InvJac + 4));
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(Low)), _mm256_cvtpd_ps(High), 1);
    }
};
}  // namespace

float PhysicsSeam::Lanes::SolveAvx(FRow* Rows, FBodies* Batches, int NumBatches) { return SolveBatches<FAvx>(Rows, Batches, NumBatches); }
#elif defined(__SSE2__)
float PhysicsSeam::Lanes::SolveAvx(FRow* Rows, FBodies* Batches, int NumBatches) { return SolveSse(Rows, Batches, NumBatches); }
#endif

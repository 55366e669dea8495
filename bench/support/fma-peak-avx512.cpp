// One core's fused multiply-add peak at 512 bits: twelve independent chains,
// more than the FMA latency times the pipes, so only throughput limits.
#include "bench/support/fma_peak.h"

#include "kernels/common/intrinsics-avx512.h"

// Runs twelve independent 16-lane chains of `a = a * m + c` for `rounds` rounds, so no
// multiply-add waits on the one before and only throughput limits the loop; each round is 12 × 16
// × 2 = 384 floating-point operations. With m just under 1 and c tiny, every value drifts toward a
// fixed point near 1 and stays finite. All lanes of all chains are summed and returned, so the
// work has a used result; zero rounds returns the sum of the starting values.
float bench_fma_chains_avx512(int64_t rounds) {
    __m512 a0 = _mm512_set1_ps(1.0f), a1 = _mm512_set1_ps(1.1f), a2 = _mm512_set1_ps(1.2f), a3 = _mm512_set1_ps(1.3f);
    __m512 a4 = _mm512_set1_ps(1.4f), a5 = _mm512_set1_ps(1.5f), a6 = _mm512_set1_ps(1.6f), a7 = _mm512_set1_ps(1.7f);
    __m512 a8 = _mm512_set1_ps(1.8f), a9 = _mm512_set1_ps(1.9f), a10 = _mm512_set1_ps(2.0f), a11 = _mm512_set1_ps(2.1f);
    const __m512 m = _mm512_set1_ps(0.9999999f), c = _mm512_set1_ps(1e-7f);
    for (int64_t i = 0; i < rounds; i++) {
        a0 = _mm512_fmadd_ps(a0, m, c), a1 = _mm512_fmadd_ps(a1, m, c), a2 = _mm512_fmadd_ps(a2, m, c);
        a3 = _mm512_fmadd_ps(a3, m, c), a4 = _mm512_fmadd_ps(a4, m, c), a5 = _mm512_fmadd_ps(a5, m, c);
        a6 = _mm512_fmadd_ps(a6, m, c), a7 = _mm512_fmadd_ps(a7, m, c), a8 = _mm512_fmadd_ps(a8, m, c);
        a9 = _mm512_fmadd_ps(a9, m, c), a10 = _mm512_fmadd_ps(a10, m, c), a11 = _mm512_fmadd_ps(a11, m, c);
    }
    const __m512 s = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(a0, a1), _mm512_add_ps(a2, a3)),
                                   _mm512_add_ps(_mm512_add_ps(a4, a5), _mm512_add_ps(a6, a7)));
    const __m512 t = _mm512_add_ps(_mm512_add_ps(a8, a9), _mm512_add_ps(a10, a11));
    float lanes[16];
    _mm512_storeu_ps(lanes, _mm512_add_ps(s, t));
    float sum = 0.0f;
    for (float v : lanes) sum += v;
    return sum;
}

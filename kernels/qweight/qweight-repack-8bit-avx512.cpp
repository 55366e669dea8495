// AVX-512F rewrite of an 8-bit block into the row-packed layout: stored
// word 2r (inputs 0-3 of row r) becomes unit r of A, word 2r + 1 (inputs
// 4-7) unit r of B. Both halves are read before anything is written.
#include "kernels/common/intrinsics-avx512.h"

#include "kernels/qmatmul/qmatmul.h"

void qweight_repack_avx512_8bit(uint8_t *block) {
    const __m512i lo = _mm512_loadu_si512((const void *)block), hi = _mm512_loadu_si512((const void *)(block + 64));
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512i a = _mm512_permutex2var_epi32(lo, even, hi), b = _mm512_permutex2var_epi32(lo, odd, hi);
    _mm512_storeu_si512((void *)block, a);
    _mm512_storeu_si512((void *)(block + 64), b);
}

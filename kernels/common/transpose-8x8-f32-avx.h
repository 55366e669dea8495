// An 8 x 8 transpose of floats, for files built with AVX or a wider set:
// col[k] lane l is element k of row l. Internal linkage only: each
// instruction-set file gets its own copy.
#pragma once

#include <immintrin.h>

namespace {

inline void transpose_8x8_f32_avx(const __m256 row[8], __m256 col[8]) {
    __m256 t[8], u[8];
    for (int l = 0; l < 8; l += 2) {
        t[l] = _mm256_unpacklo_ps(row[l], row[l + 1]);
        t[l + 1] = _mm256_unpackhi_ps(row[l], row[l + 1]);
    }
    for (int l = 0; l < 8; l += 4) {
        u[l] = _mm256_shuffle_ps(t[l], t[l + 2], 0x44);
        u[l + 1] = _mm256_shuffle_ps(t[l], t[l + 2], 0xEE);
        u[l + 2] = _mm256_shuffle_ps(t[l + 1], t[l + 3], 0x44);
        u[l + 3] = _mm256_shuffle_ps(t[l + 1], t[l + 3], 0xEE);
    }
    for (int k = 0; k < 4; k++) {
        col[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
        col[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
    }
}

}  // namespace

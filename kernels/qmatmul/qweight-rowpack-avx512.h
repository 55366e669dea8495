// Helpers of the AVX-512F rewrite entries: the 16 rows' codes of one input,
// taken from the 128 unpacked codes (element 8r + i is row r, input i) into
// the 16 lanes of a vector, and the stores of one section's 16 units.
// Internal linkage only.
#pragma once

#include "kernels/common/intrinsics-avx512.h"

#include "kernels/qmatmul/qmatmul.h"

namespace {

// Lane r = q[8r + k].
inline __m512i qx_rowpack_code(const int32_t q[QWEIGHT_CODES], int k) {
    const __m512i rows = _mm512_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120);
    return _mm512_i32gather_epi32(rows, q + k, 4);
}
// code << shift, with the code first shifted right by `low` and masked to
// `bits` bits (one share of the split input 7).
inline __m512i qx_rowpack_bits(__m512i code, int low, int bits, int shift) {
    const __m512i field = _mm512_and_si512(_mm512_srli_epi32(code, (unsigned)low), _mm512_set1_epi32((1 << bits) - 1));
    return _mm512_slli_epi32(field, (unsigned)shift);
}
inline __m512i qx_rowpack_or(__m512i a, __m512i b) { return _mm512_or_si512(a, b); }

// Section stores: 16 units of 8, 16 or 32 bits, row r at unit r.
inline void qx_rowpack_store_u8(uint8_t *p, __m512i units) {
    _mm_storeu_si128((__m128i *)p, _mm512_cvtepi32_epi8(units));
}
inline void qx_rowpack_store_u16(uint8_t *p, __m512i units) {
    _mm256_storeu_si256((__m256i *)p, _mm512_cvtepi32_epi16(units));
}
inline void qx_rowpack_store_u32(uint8_t *p, __m512i units) { _mm512_storeu_si512((void *)p, units); }

}  // namespace

// AVX-512F rewrite of a 5-bit block into the row-packed layout: A (u32)
// inputs 0-5 at bits 0, 5, ..., 25 and bits 0-1 of input 7 at bits 30-31;
// B (u8) input 6 at bits 0-4, bits 2-4 of input 7 at bits 5-7.
#include "kernels/qmatmul/qweight-rowpack-avx512.h"

void qweight_repack_avx512_5bit(uint8_t *block) {
    int32_t q[QWEIGHT_CODES];
    qweight_unpack_5bit(block, q);
    const __m512i q7 = qx_rowpack_code(q, 7);
    __m512i a = qx_rowpack_code(q, 0);
    for (int k = 1; k < 6; k++) a = qx_rowpack_or(a, _mm512_slli_epi32(qx_rowpack_code(q, k), (unsigned)(5 * k)));
    a = qx_rowpack_or(a, qx_rowpack_bits(q7, 0, 2, 30));
    const __m512i b = qx_rowpack_or(qx_rowpack_code(q, 6), qx_rowpack_bits(q7, 2, 3, 5));
    qx_rowpack_store_u32(block, a);
    qx_rowpack_store_u8(block + 64, b);
}

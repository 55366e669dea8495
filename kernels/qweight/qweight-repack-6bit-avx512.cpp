// AVX-512F rewrite of a 6-bit block into the row-packed layout: A (u32)
// inputs 0-4 at bits 0, 6, ..., 24 and bits 0-1 of input 7 at bits 30-31;
// B (u16) inputs 5 and 6 at bits 0 and 6, bits 2-5 of input 7 at bits 12-15.
#include "kernels/qmatmul/qweight-rowpack-avx512.h"

void qweight_repack_avx512_6bit(uint8_t *block) {
    int32_t q[QWEIGHT_CODES];
    qweight_unpack_6bit(block, q);
    const __m512i q7 = qx_rowpack_code(q, 7);
    __m512i a = qx_rowpack_code(q, 0);
    for (int k = 1; k < 5; k++) a = qx_rowpack_or(a, _mm512_slli_epi32(qx_rowpack_code(q, k), (unsigned)(6 * k)));
    a = qx_rowpack_or(a, qx_rowpack_bits(q7, 0, 2, 30));
    __m512i b = qx_rowpack_or(qx_rowpack_code(q, 5), _mm512_slli_epi32(qx_rowpack_code(q, 6), 6));
    b = qx_rowpack_or(b, qx_rowpack_bits(q7, 2, 4, 12));
    qx_rowpack_store_u32(block, a);
    qx_rowpack_store_u16(block + 64, b);
}

// AVX-512F rewrite of a 7-bit block into the row-packed layout: A (u32)
// inputs 0-3 at bits 0, 7, 14, 21 and bits 0-3 of input 7 at bits 28-31;
// B (u16) inputs 4 and 5 at bits 0 and 7, bits 4-5 of input 7 at bits 14-15;
// C (u8) input 6 at bits 0-6, bit 6 of input 7 at bit 7.
#include "kernels/qmatmul/qweight-rowpack-avx512.h"

void qweight_repack_avx512_7bit(uint8_t *block) {
    int32_t q[QWEIGHT_CODES];
    qweight_unpack_7bit(block, q);
    const __m512i q7 = qx_rowpack_code(q, 7);
    __m512i a = qx_rowpack_code(q, 0);
    for (int k = 1; k < 4; k++) a = qx_rowpack_or(a, _mm512_slli_epi32(qx_rowpack_code(q, k), (unsigned)(7 * k)));
    a = qx_rowpack_or(a, qx_rowpack_bits(q7, 0, 4, 28));
    __m512i b = qx_rowpack_or(qx_rowpack_code(q, 4), _mm512_slli_epi32(qx_rowpack_code(q, 5), 7));
    b = qx_rowpack_or(b, qx_rowpack_bits(q7, 4, 2, 14));
    const __m512i c = qx_rowpack_or(qx_rowpack_code(q, 6), qx_rowpack_bits(q7, 6, 1, 7));
    qx_rowpack_store_u32(block, a);
    qx_rowpack_store_u16(block + 64, b);
    qx_rowpack_store_u8(block + 96, c);
}

// AVX-512F rewrite of a 3-bit block into the row-packed layout: A (u16)
// inputs 0-4 at bits 0, 3, 6, 9, 12 and bit 2 of input 7 at bit 15;
// B (u8) inputs 5 and 6 at bits 0 and 3, bits 0-1 of input 7 at bits 6-7.
#include "kernels/qmatmul/qweight-rowpack-avx512.h"

void qweight_repack_avx512_3bit(uint8_t *block) {
    int32_t q[QWEIGHT_CODES];
    qweight_unpack_3bit(block, q);
    const __m512i q7 = qx_rowpack_code(q, 7);
    __m512i a = qx_rowpack_code(q, 0);
    for (int k = 1; k < 5; k++) a = qx_rowpack_or(a, _mm512_slli_epi32(qx_rowpack_code(q, k), (unsigned)(3 * k)));
    a = qx_rowpack_or(a, qx_rowpack_bits(q7, 2, 1, 15));
    __m512i b = qx_rowpack_or(qx_rowpack_code(q, 5), _mm512_slli_epi32(qx_rowpack_code(q, 6), 3));
    b = qx_rowpack_or(b, qx_rowpack_bits(q7, 0, 2, 6));
    qx_rowpack_store_u16(block, a);
    qx_rowpack_store_u8(block + 32, b);
}

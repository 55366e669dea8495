// AVX-512F rewrite of a 4-bit block: the stored block already is one u32
// unit per row (input i at bits 4i to 4i + 3), so the bytes go back as read.
#include "kernels/common/intrinsics-avx512.h"

#include "kernels/qmatmul/qmatmul.h"

void qweight_repack_avx512_4bit(uint8_t *block) {
    const __m512i units = _mm512_loadu_si512((const void *)block);
    _mm512_storeu_si512((void *)block, units);
}

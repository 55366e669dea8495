// AVX repack row: the bytes of the SSE4.1 row, in VEX-encoded 128-bit
// instructions. Widths 3, 5, 6 and 7 are unpacked to codes first; widths 4
// and 8 move whole stored words (inputs 0-3 of a row to section A, inputs
// 4-7 to section B). Every entry reads the whole block before it writes.
#include <immintrin.h>

#include "kernels/qmatmul/qweight-row-packed.h"

namespace {

// Four rows of 4-bit codes per vector, as 16-bit words: even words (inputs
// 0-3) to the low half, odd words (inputs 4-7) to the high half.
void deinterleave_words(uint8_t *block) {
    const __m128i split = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    __m128i v[4];
    for (int j = 0; j < 4; j++) v[j] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(block + 16 * j)), split);
    _mm_storeu_si128((__m128i *)(block + 0), _mm_unpacklo_epi64(v[0], v[1]));
    _mm_storeu_si128((__m128i *)(block + 16), _mm_unpacklo_epi64(v[2], v[3]));
    _mm_storeu_si128((__m128i *)(block + 32), _mm_unpackhi_epi64(v[0], v[1]));
    _mm_storeu_si128((__m128i *)(block + 48), _mm_unpackhi_epi64(v[2], v[3]));
}

// Two rows of 8-bit codes per vector, as 32-bit words: even words to
// section A, odd words to section B.
void deinterleave_dwords(uint8_t *block) {
    __m128i v[8];
    for (int j = 0; j < 8; j++)
        v[j] = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)(block + 16 * j)), _MM_SHUFFLE(3, 1, 2, 0));
    for (int j = 0; j < 4; j++) {
        _mm_storeu_si128((__m128i *)(block + 16 * j), _mm_unpacklo_epi64(v[2 * j], v[2 * j + 1]));
        _mm_storeu_si128((__m128i *)(block + 64 + 16 * j), _mm_unpackhi_epi64(v[2 * j], v[2 * j + 1]));
    }
}

}  // namespace

#define QX_REPACK_FROM_CODES(w)                                 \
    extern "C" void qweight_repack_avx_##w##bit(uint8_t *block) { \
        int32_t codes[QWEIGHT_CODES];                            \
        qweight_unpack_##w##bit(block, codes);                   \
        qrow_packed_write(codes, w, block);                      \
    }
QX_REPACK_FROM_CODES(3)
QX_REPACK_FROM_CODES(5)
QX_REPACK_FROM_CODES(6)
QX_REPACK_FROM_CODES(7)

extern "C" void qweight_repack_avx_4bit(uint8_t *block) { deinterleave_words(block); }
extern "C" void qweight_repack_avx_8bit(uint8_t *block) { deinterleave_dwords(block); }

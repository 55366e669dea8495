// Regroup of whole stored words into the row-packed layout in 128-bit
// instructions, shared by the SSE4.1 row and the AVX row (built there with
// VEX encoding, same bytes). Inputs 0-3 of a row go to section A, inputs 4-7
// to section B; each function loads the whole block before it stores.
// Internal linkage only: every instruction-set file keeps its own copy.
#pragma once

#include <smmintrin.h>
#include <stdint.h>

namespace {

// Four rows of 4-bit codes per vector, as 16-bit words: even words (inputs
// 0-3) to the low half, odd words (inputs 4-7) to the high half.
inline void deinterleave_words(uint8_t *block) {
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
inline void deinterleave_dwords(uint8_t *block) {
    __m128i v[8];
    for (int j = 0; j < 8; j++)
        v[j] = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)(block + 16 * j)), _MM_SHUFFLE(3, 1, 2, 0));
    for (int j = 0; j < 4; j++) {
        _mm_storeu_si128((__m128i *)(block + 16 * j), _mm_unpacklo_epi64(v[2 * j], v[2 * j + 1]));
        _mm_storeu_si128((__m128i *)(block + 64 + 16 * j), _mm_unpackhi_epi64(v[2 * j], v[2 * j + 1]));
    }
}

}  // namespace

// AVX2 repack row: the bytes of the SSE4.1 and AVX rows, in 256-bit
// instructions. Widths 3, 5, 6 and 7 are unpacked to codes first; widths 4
// and 8 load the whole block and regroup its stored words (inputs 0-3 of a
// row to section A, inputs 4-7 to section B) before anything is written.
#include <immintrin.h>

#include "kernels/qmatmul/qweight-row-packed.h"

namespace {

// Width 4: each 32-byte half holds 8 rows as 16-bit words, even words
// (inputs 0-3) and odd words (inputs 4-7) alternating.
void regroup_nibbles(uint8_t *block) {
    const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,  //
                                           0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    __m256i v[2];
    for (int j = 0; j < 2; j++) {
        const __m256i s = _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i *)(block + 32 * j)), split);
        v[j] = _mm256_permute4x64_epi64(s, _MM_SHUFFLE(3, 1, 2, 0));  // [A rows, B rows] of 8 rows
    }
    _mm256_storeu_si256((__m256i *)(block + 0), _mm256_permute2x128_si256(v[0], v[1], 0x20));
    _mm256_storeu_si256((__m256i *)(block + 32), _mm256_permute2x128_si256(v[0], v[1], 0x31));
}

// Width 8: each 32-byte quarter holds 4 rows as pairs of 32-bit words.
void regroup_bytes(uint8_t *block) {
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    __m256i v[4];
    for (int j = 0; j < 4; j++)
        v[j] = _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i *)(block + 32 * j)), split);
    for (int j = 0; j < 2; j++) {
        _mm256_storeu_si256((__m256i *)(block + 32 * j), _mm256_permute2x128_si256(v[2 * j], v[2 * j + 1], 0x20));
        _mm256_storeu_si256((__m256i *)(block + 64 + 32 * j),
                            _mm256_permute2x128_si256(v[2 * j], v[2 * j + 1], 0x31));
    }
}

}  // namespace

QX_DEFINE_REPACK_ROW(avx2, regroup_nibbles, regroup_bytes)

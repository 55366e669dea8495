// Shared body of the SSE4.1 and AVX quantised kernels over the row-packed
// layout (qweight-row-packed.h). Both levels unpack codes in 128-bit
// vectors and differ only in how they hold the float rows (a Level class:
// four 4-float vectors per block, or two 8-float vectors); every operation
// on the float values happens in the same order, so the levels agree bit
// for bit.
//
// Widths 1-4, per block, group and input row: dot(r) = sum_k c(r,k) * q_k
// and csum(r) = sum_k c(r,k) in 16-bit lanes (at most 8 * 15 * 255 = 30600,
// below 2^15, so no lane wraps or saturates); then with K1 = S * step, K2 = min * S,
// K3 = O * sum: acc = acc + ((dot * K1 + csum * K2) + K3).
// Widths 5-8: s(r) = c(r,0) * x0, then s + c(r,k) * xk for k = 1..7; then
// acc = acc + ((s * S) + O * sum). Every product and sum is rounded; no
// fused multiply-add.
//
// Needs SSE4.1 at least. Internal linkage throughout: the same templates are
// built once per instruction set.
#pragma once

#include <smmintrin.h>
#include <string.h>

#include "kernels/qmatmul/qgroup-prepare.h"
#include "kernels/qmatmul/qweight-row-packed.h"

namespace {
namespace row_packed {

inline __m128i load128(const uint8_t *p) { return _mm_loadu_si128((const __m128i *)p); }
inline __m128i load64(const uint8_t *p) { return _mm_loadl_epi64((const __m128i *)p); }
inline __m128i load32(const uint8_t *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline __m128i mask16(__m128i v, int shift, int bits) {
    return _mm_and_si128(_mm_srli_epi16(v, shift), _mm_set1_epi16((short)((1 << bits) - 1)));
}
inline __m128i mask32(__m128i v, int shift, int bits) {
    return _mm_and_si128(_mm_srli_epi32(v, shift), _mm_set1_epi32((1 << bits) - 1));
}

// Widths 1-4. Each 16-bit lane holds one row (rows 8h .. 8h + 7 in half h).
// At widths 1, 2 and 4 a lane holds two codes as bytes, so one
// multiply-add of unsigned input codes by code bytes (pmaddubsw) takes two
// products per lane: at most 2 * 15 * 255 = 7650, no saturation. At width 3
// a lane holds one code and a 16-bit multiply takes one product. Either way
// dot(r) and csum(r) are exact integers below 2^15.
//
// Pairs per lane: width 4 [c0,c2] [c1,c3] [c4,c6] [c5,c7]; widths 1 and 2
// [c0,c4] [c1,c5] [c2,c6] [c3,c7]. part[j][h] holds pair j of half h, and
// in[j] the input codes in the same places; width 3 keeps one code per
// part (part[k][h] = code k) and one input code per lane.
template <int W>
struct codes16 {
    __m128i part[W == 3 ? 8 : 4][2];
    __m128i csum[2];
};

template <int W>
struct inputs16 {
    __m128i in[W == 3 ? 8 : 4];
};

inline __m128i mask8(__m128i v, int shift, int bits) {
    return _mm_and_si128(_mm_srli_epi16(v, shift), _mm_set1_epi8((char)((1 << bits) - 1)));
}

template <int W>
inline void unpack16(const uint8_t *block, codes16<W> &c) {
    const __m128i ones = _mm_set1_epi8(1);
#pragma GCC unroll 2
    for (int h = 0; h < 2; h++) {
        if (W == 1) {
            // Lane r: [row byte, row byte >> 4]; bit j of each byte is code j, j + 4.
            const __m128i b = load64(block + 8 * h);
            const __m128i pairs = _mm_unpacklo_epi8(b, _mm_and_si128(_mm_srli_epi16(b, 4), _mm_set1_epi8(0x0F)));
#pragma GCC unroll 4
            for (int j = 0; j < 4; j++) c.part[j][h] = mask8(pairs, j, 1);
        } else if (W == 2) {
            const __m128i a = load128(block + 16 * h);
#pragma GCC unroll 4
            for (int j = 0; j < 4; j++) c.part[j][h] = mask8(a, 2 * j, 2);
        } else if (W == 4) {
            const __m128i a = load128(block + 16 * h), b = load128(block + 32 + 16 * h);
            c.part[0][h] = mask8(a, 0, 4);
            c.part[1][h] = mask8(a, 4, 4);
            c.part[2][h] = mask8(b, 0, 4);
            c.part[3][h] = mask8(b, 4, 4);
        } else {
            // Bit 15 of the word (bit 2 of code 7) joins the byte as bit 8,
            // so codes 5, 6, 7 are the 3-bit fields at 0, 3, 6 of 9 bits.
            const __m128i a = load128(block + 16 * h);
            const __m128i b = _mm_or_si128(_mm_cvtepu8_epi16(load64(block + 32 + 8 * h)),
                                           _mm_and_si128(_mm_srli_epi16(a, 7), _mm_set1_epi16(0x100)));
#pragma GCC unroll 5
            for (int k = 0; k < 5; k++) c.part[k][h] = mask16(a, 3 * k, 3);
#pragma GCC unroll 3
            for (int k = 0; k < 3; k++) c.part[5 + k][h] = mask16(b, 3 * k, 3);
        }
        if (W == 3) {
            __m128i s = _mm_add_epi16(c.part[0][h], c.part[1][h]);
#pragma GCC unroll 6
            for (int k = 2; k < 8; k++) s = _mm_add_epi16(s, c.part[k][h]);
            c.csum[h] = s;
        } else {
            // Byte sums stay below 128 (4 * 15 at most), then one pair sum.
            const __m128i s = _mm_add_epi8(_mm_add_epi8(c.part[0][h], c.part[1][h]),
                                           _mm_add_epi8(c.part[2][h], c.part[3][h]));
            c.csum[h] = _mm_maddubs_epi16(ones, s);
        }
    }
}

template <int W>
inline void load_inputs16(const uint8_t *q, inputs16<W> &x) {
    const __m128i v = load64(q);
    if (W == 3) {
#pragma GCC unroll 8
        for (int k = 0; k < 8; k++) x.in[k] = _mm_shuffle_epi8(v, _mm_set1_epi16((short)(0xFF00 | k)));
    } else {
        // Byte pairs (first, second) of input codes per lane.
        const int first[4] = {0, 1, 4, 5}, second[4] = {2, 3, 6, 7};
#pragma GCC unroll 4
        for (int j = 0; j < 4; j++) {
            const int a = W == 4 ? first[j] : j, b = W == 4 ? second[j] : j + 4;
            x.in[j] = _mm_shuffle_epi8(v, _mm_set1_epi16((short)(b << 8 | a)));
        }
    }
}

// dot[h] = sum_k c(r,k) * q_k for the rows of half h.
template <int W>
inline void dot16(const codes16<W> &c, const inputs16<W> &x, __m128i dot[2]) {
#pragma GCC unroll 2
    for (int h = 0; h < 2; h++) {
        if (W == 3) {
            __m128i d = _mm_mullo_epi16(c.part[0][h], x.in[0]);
#pragma GCC unroll 7
            for (int k = 1; k < 8; k++) d = _mm_add_epi16(d, _mm_mullo_epi16(c.part[k][h], x.in[k]));
            dot[h] = d;
        } else {
            dot[h] = _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(x.in[0], c.part[0][h]),
                                                 _mm_maddubs_epi16(x.in[1], c.part[1][h])),
                                   _mm_add_epi16(_mm_maddubs_epi16(x.in[2], c.part[2][h]),
                                                 _mm_maddubs_epi16(x.in[3], c.part[3][h])));
        }
    }
}

// 8 rows of 16-bit lanes to two 4-row vectors of 32-bit lanes (sign-extended).
inline __m128i widen_lo(__m128i v) { return _mm_cvtepi16_epi32(v); }
inline __m128i widen_hi(__m128i v) { return _mm_cvtepi16_epi32(_mm_srli_si128(v, 8)); }

// Widths 5-8: c[k][v] holds input k's codes of rows 4v .. 4v + 3 in 32-bit
// lanes.
template <int W>
inline void unpack32(const uint8_t *block, __m128i c[8][4]) {
#pragma GCC unroll 8
    for (int v = 0; v < 4; v++) {
        const __m128i a = load128(block + 16 * v);
        if (W == 5) {
            const __m128i b = _mm_cvtepu8_epi32(load32(block + 64 + 4 * v));
#pragma GCC unroll 8
            for (int k = 0; k < 6; k++) c[k][v] = mask32(a, 5 * k, 5);
            c[6][v] = mask32(b, 0, 5);
            c[7][v] = _mm_or_si128(_mm_srli_epi32(a, 30), _mm_slli_epi32(_mm_srli_epi32(b, 5), 2));
        } else if (W == 6) {
            const __m128i b = _mm_cvtepu16_epi32(load64(block + 64 + 8 * v));
#pragma GCC unroll 8
            for (int k = 0; k < 5; k++) c[k][v] = mask32(a, 6 * k, 6);
            c[5][v] = mask32(b, 0, 6);
            c[6][v] = mask32(b, 6, 6);
            c[7][v] = _mm_or_si128(_mm_srli_epi32(a, 30), _mm_slli_epi32(_mm_srli_epi32(b, 12), 2));
        } else if (W == 7) {
            const __m128i b = _mm_cvtepu16_epi32(load64(block + 64 + 8 * v));
            const __m128i d = _mm_cvtepu8_epi32(load32(block + 96 + 4 * v));
#pragma GCC unroll 8
            for (int k = 0; k < 4; k++) c[k][v] = mask32(a, 7 * k, 7);
            c[4][v] = mask32(b, 0, 7);
            c[5][v] = mask32(b, 7, 7);
            c[6][v] = mask32(d, 0, 7);
            c[7][v] = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(a, 28), _mm_slli_epi32(mask32(b, 14, 2), 4)),
                                   _mm_slli_epi32(_mm_srli_epi32(d, 7), 6));
        } else {
            const __m128i b = load128(block + 64 + 16 * v);
#pragma GCC unroll 8
            for (int k = 0; k < 4; k++) {
                c[k][v] = mask32(a, 8 * k, 8);
                c[4 + k][v] = mask32(b, 8 * k, 8);
            }
        }
    }
}

// ---- Matrix-vector kernels: blocks [begin, end), the groups [first, end)
// of the call with their prepared inputs at g - first.
template <class L, int W>
void qmv_blocks(const qmv_args *ctx, size_t begin_blk, size_t end_blk) {
    const size_t groups = (size_t)ctx->groups;
    const size_t first = (size_t)ctx->first, end = (size_t)ctx->end;
    const qgroup_inputs &in = ctx->in;
    for (size_t blk = begin_blk; blk < end_blk; blk++) {
        typename L::acc acc = L::load(ctx->y + 16 * blk);
        for (size_t g = first; g < end; g++) {
            const size_t index = blk * groups + g, i = g - first;
            const uint8_t *block = ctx->codes + index * 16 * W;
            const uint32_t pair = ctx->pairs[index];
            const float S = qpair_scale(pair), O = qpair_offset(pair);
            if (W <= 4) {
                codes16<W> c;
                inputs16<W> q;
                __m128i dot[2];
                unpack16<W>(block, c);
                load_inputs16<W>(in.codes + 8 * i, q);
                dot16<W>(c, q, dot);
                const float K1 = S * in.steps[i], K2 = in.mins[i] * S, K3 = O * in.sums[i];
                L::int_update(L::to_float16(dot), L::to_float16(c.csum), K1, K2, K3, acc);
            } else {
                __m128i c[8][4];
                unpack32<W>(block, c);
                typename L::codes f;
                L::to_float32(c, f);
                L::float_update(f, ctx->x8 + 8 * g, S, O * in.sums[i], acc);
            }
        }
        L::store(ctx->y + 16 * blk, acc);
    }
}

// ---- Matrix-matrix kernels: blocks [first, end) (several per call, see
// qmm_blocks_per_item in the CPU operator); for each group in order, the
// block of each of them is unpacked once and serves every input row, whose
// 16 sums accumulate in its tile.
template <class L, int W>
void qmm_blocks(const qmm_args *ctx, size_t first, size_t end) {
    const size_t groups = (size_t)ctx->groups, rows = (size_t)ctx->rows;
    const qgroup_inputs &in = ctx->in;
    for (size_t g = 0; g < groups; g++) {
        for (size_t blk = first; blk < end; blk++) {
            const size_t index = blk * groups + g;
            const uint8_t *block = ctx->codes + index * 16 * W;
            const uint32_t pair = ctx->pairs[index];
            const float S = qpair_scale(pair), O = qpair_offset(pair);
            float *tiles = ctx->tiles + 16 * rows * blk;
            if (W <= 4) {
                codes16<W> c;
                unpack16<W>(block, c);
                const typename L::rows csum_f = L::to_float16(c.csum);
                for (size_t j = 0; j < rows; j++) {
                    const size_t i = g * rows + j;
                    inputs16<W> q;
                    __m128i dot[2];
                    load_inputs16<W>(in.codes + 8 * i, q);
                    dot16<W>(c, q, dot);
                    const float K1 = in.steps[i] * S, K2 = in.mins[i] * S, K3 = in.sums[i] * O;
                    typename L::acc acc = L::load(tiles + 16 * j);
                    L::int_update(L::to_float16(dot), csum_f, K1, K2, K3, acc);
                    L::store(tiles + 16 * j, acc);
                }
            } else {
                __m128i c[8][4];
                unpack32<W>(block, c);
                typename L::codes f;
                L::to_float32(c, f);
                for (size_t j = 0; j < rows; j++) {
                    const size_t i = g * rows + j;
                    typename L::acc acc = L::load(tiles + 16 * j);
                    L::float_update(f, ctx->xg + 8 * i, S, O * in.sums[i], acc);
                    L::store(tiles + 16 * j, acc);
                }
            }
        }
    }
}

}  // namespace row_packed
}  // namespace

// One width's kernels of a level.
#define QX_ROW_PACKED_QMV(level, L, w)                                                               \
    void qmv_##level##_##w##bit(const qmv_args *a, size_t block_begin, size_t block_end) {           \
        row_packed::qmv_blocks<L, w>(a, block_begin, block_end);                                     \
    }
#define QX_ROW_PACKED_QMM(level, L, w)                                                                          \
    void qmm_##level##_##w##bit(const qmm_args *a, size_t block_begin, size_t block_end, void *) {              \
        row_packed::qmm_blocks<L, w>(a, block_begin, block_end);                                                \
    }

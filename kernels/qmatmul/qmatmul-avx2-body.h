// Shared bodies of the AVX2 quantised kernels. Include only from -avx2
// files: everything here has internal linkage and is built with their
// instruction set.
//
// Blocks are read in the row-packed layout: every code is one shift and one
// mask within its row's unit, and the code of input 7 at widths 3, 5, 6 and 7
// is the OR of its pieces. Per output row the arithmetic is fixed:
//   widths 1-4: acc + ((float(dot) * cs + float(cnt) * cm) + co), where
//               dot = sum of weight code * input code (exact integers),
//               cnt = sum of weight codes, cs = s * step, cm = s * min,
//               co = o * sum of the group's inputs;
//   widths 5-8: d = x0 * q0, then d + xk * qk for k = 1..7, and
//               acc + ((d * s) + co);
// every product and sum rounded to float on its own, groups in order.
#pragma once

#include <immintrin.h>
#include <string.h>

#include "kernels/common/transpose-8x8-f32-avx.h"
#include "kernels/qmatmul/qmatmul.h"

namespace {

// One-row kernels' view of a call: the groups of the call from `pairs` and
// `blocks` onwards (n_groups of them, prepared inputs from index 0);
// consecutive output blocks lie pair_stride groups apart (the width's whole
// group count).
struct qmv_block_ctx {
    const float *x;         // widths 5-8
    const uint8_t *codes;   // widths 1-4
    const float *sums;
    const float *mins;      // widths 1-4
    const float *steps;     // widths 1-4
    const uint32_t *pairs;
    const uint8_t *blocks;
    int32_t n_groups;
    float *y;
    int32_t pair_stride;
};

template <int W>
inline qmv_block_ctx qmv_block_view(const qmv_args *a) {
    const size_t first = (size_t)a->first;
    return {a->x8 + 8 * first, a->in.codes,  a->in.sums, a->in.mins, a->in.steps, a->pairs + first,
            a->codes + first * 16 * W, a->end - a->first, a->y, a->groups};
}

// Several-row kernels' view of a call.
struct qmm_block_ctx {
    const float *x;        // widths 5-8
    const uint8_t *codes;  // widths 1-4
    const float *sums;
    const float *mins;   // widths 1-4
    const float *steps;  // widths 1-4
    const uint32_t *pairs;
    const uint8_t *blocks;
    int32_t n_groups;
    int32_t n_rows;
    float *tiles;
};

inline qmm_block_ctx qmm_block_view(const qmm_args *a) {
    return {a->xg, a->in.codes, a->in.sums, a->in.mins, a->in.steps, a->pairs, a->codes, a->groups, a->rows, a->tiles};
}

inline uint32_t avx2_load32(const uint8_t *p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
inline __m256i avx2_load256(const uint8_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
inline __m128i avx2_load128(const uint8_t *p) { return _mm_loadu_si128((const __m128i *)p); }
inline __m128i avx2_load64(const uint8_t *p) { return _mm_loadl_epi64((const __m128i *)p); }

// Eight qscale16 values (low 16 bits of each lane), decoded as
// qscale16_decode does: float(mantissa) * 2^(e - 35), times -1.0 or +1.0.
// The power of two is the exponent table's entry e, built from its bits.
inline __m256 avx2_qscale16_decode(__m256i v) {
    const __m256 mantissa = _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(0x3FF)));
    const __m256i e = _mm256_and_si256(_mm256_srli_epi32(v, 10), _mm256_set1_epi32(31));
    const __m256 power = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(e, _mm256_set1_epi32(127 - 35)), 23));
    const __m256i sign_bit = _mm256_slli_epi32(_mm256_and_si256(v, _mm256_set1_epi32(0x8000)), 16);
    const __m256 sign = _mm256_or_ps(_mm256_set1_ps(1.0f), _mm256_castsi256_ps(sign_bit));
    return _mm256_mul_ps(_mm256_mul_ps(mantissa, power), sign);
}
inline __m256 avx2_pair_scales(__m256i pairs) { return avx2_qscale16_decode(_mm256_srli_epi32(pairs, 16)); }
inline __m256 avx2_pair_offsets(__m256i pairs) {
    return avx2_qscale16_decode(_mm256_and_si256(pairs, _mm256_set1_epi32(0xFFFF)));
}

// Rows of eight groups (8 floats each) turned into columns: c[k] lane l is
// input k of group l.
inline void avx2_transpose8(const float *x, __m256 c[8]) {
    __m256 r[8];
    for (int l = 0; l < 8; l++) r[l] = _mm256_loadu_ps(x + 8 * l);
    transpose_8x8_f32_avx(r, c);
}

// Left-to-right sum of every column group: ((c0 + c1) + c2) + ... + c7.
inline __m256 avx2_group_sums(const __m256 c[8]) {
    __m256 s = c[0];
    for (int k = 1; k < 8; k++) s = _mm256_add_ps(s, c[k]);
    return s;
}

// ---- Integer path (widths 1-4).

// The 128 codes of a block as bytes: w[h][p] holds rows 8h..8h+7, one row
// per 32-bit lane, whose four bytes are the codes of inputs 4p..4p+3.
struct int_weights {
    __m256i w[2][2];
};

// Sixteen 16-bit lanes, row r in lane r, with the 64-bit quarters reordered
// (rows 0-3, 8-11 | 4-7, 12-15) so that unpacking two such vectors yields
// rows 0-7 from the low halves and rows 8-15 from the high halves.
inline __m256i rows_for_unpack(__m256i v) { return _mm256_permute4x64_epi64(v, 0xD8); }

// From e[k] = code of input k in 16-bit lanes (reordered rows): pairs of
// inputs in the two bytes of a 16-bit lane, then two pairs per 32-bit lane.
inline void int_pack_codes(const __m256i e[8], int_weights *out) {
    __m256i p[4];
    for (int i = 0; i < 4; i++) p[i] = _mm256_or_si256(e[2 * i], _mm256_slli_epi16(e[2 * i + 1], 8));
    out->w[0][0] = _mm256_unpacklo_epi16(p[0], p[1]);
    out->w[1][0] = _mm256_unpackhi_epi16(p[0], p[1]);
    out->w[0][1] = _mm256_unpacklo_epi16(p[2], p[3]);
    out->w[1][1] = _mm256_unpackhi_epi16(p[2], p[3]);
}

template <int W>
void int_decode(const uint8_t *block, int_weights *out);

// u8 unit: bit i is the code of input i.
template <>
inline void int_decode<1>(const uint8_t *block, int_weights *out) {
    const __m256i a = rows_for_unpack(_mm256_cvtepu8_epi16(avx2_load128(block)));
    const __m256i mask = _mm256_set1_epi16(1);
    __m256i e[8];
    for (int k = 0; k < 8; k++) e[k] = _mm256_and_si256(_mm256_srli_epi16(a, k), mask);
    int_pack_codes(e, out);
}

// u16 unit: input i at bits 2i.
template <>
inline void int_decode<2>(const uint8_t *block, int_weights *out) {
    const __m256i a = rows_for_unpack(avx2_load256(block));
    const __m256i mask = _mm256_set1_epi16(3);
    __m256i e[8];
    for (int k = 0; k < 8; k++) e[k] = _mm256_and_si256(_mm256_srli_epi16(a, 2 * k), mask);
    int_pack_codes(e, out);
}

// A: u16, inputs 0-4 at bits 3i, bit 15 = bit 2 of input 7;
// B: u8, inputs 5 and 6 at bits 0 and 3, bits 6-7 = bits 0-1 of input 7.
template <>
inline void int_decode<3>(const uint8_t *block, int_weights *out) {
    const __m256i a = rows_for_unpack(avx2_load256(block));
    const __m256i b = rows_for_unpack(_mm256_cvtepu8_epi16(avx2_load128(block + 32)));
    const __m256i mask = _mm256_set1_epi16(7);
    __m256i e[8];
    for (int k = 0; k < 5; k++) e[k] = _mm256_and_si256(_mm256_srli_epi16(a, 3 * k), mask);
    e[5] = _mm256_and_si256(b, mask);
    e[6] = _mm256_and_si256(_mm256_srli_epi16(b, 3), mask);
    e[7] = _mm256_or_si256(_mm256_srli_epi16(b, 6), _mm256_slli_epi16(_mm256_srli_epi16(a, 15), 2));
    int_pack_codes(e, out);
}

// A and B: u16, inputs 0-3 (A) and 4-7 (B) at bits 4i. The low nibbles of
// a unit's bytes are inputs 0 and 2, the high nibbles 1 and 3; interleaving
// the two bytewise restores the input order.
template <>
inline void int_decode<4>(const uint8_t *block, int_weights *out) {
    const __m256i mask = _mm256_set1_epi8(0x0F);
    for (int p = 0; p < 2; p++) {
        const __m256i a = rows_for_unpack(avx2_load256(block + 32 * p));
        const __m256i even = _mm256_and_si256(a, mask);
        const __m256i odd = _mm256_and_si256(_mm256_srli_epi16(a, 4), mask);
        out->w[0][p] = _mm256_unpacklo_epi8(even, odd);
        out->w[1][p] = _mm256_unpackhi_epi8(even, odd);
    }
}

// A decoded block with the code sums of its rows (at most 8 * 15 = 120).
struct int_block {
    int_weights q;
    __m256 cnt[2];
};

template <int W>
inline void int_block_load(const uint8_t *block, int_block *b) {
    int_decode<W>(block, &b->q);
    const __m256i ones8 = _mm256_set1_epi8(1), ones16 = _mm256_set1_epi16(1);
    for (int h = 0; h < 2; h++) {
        const __m256i s = _mm256_add_epi8(b->q.w[h][0], b->q.w[h][1]);
        b->cnt[h] = _mm256_cvtepi32_ps(_mm256_madd_epi16(_mm256_maddubs_epi16(s, ones8), ones16));
    }
}

// Exact dot products of rows 8h..8h+7 with one input group's codes, given
// as the broadcast bytes of inputs 0-3 (i0) and 4-7 (i1). Every partial sum
// stays below 8 * 15 * 255 = 30,600, so no 16-bit lane saturates.
inline __m256i int_dot(const __m256i w[2], __m256i i0, __m256i i1) {
    const __m256i d = _mm256_add_epi16(_mm256_maddubs_epi16(i0, w[0]), _mm256_maddubs_epi16(i1, w[1]));
    return _mm256_madd_epi16(d, _mm256_set1_epi16(1));
}

inline __m256 int_add_term(__m256 acc, __m256i dot, __m256 cnt, __m256 cs, __m256 cm, __m256 co) {
    const __m256 dot_part = _mm256_mul_ps(_mm256_cvtepi32_ps(dot), cs);
    const __m256 cnt_part = _mm256_mul_ps(cnt, cm);
    return _mm256_add_ps(acc, _mm256_add_ps(_mm256_add_ps(dot_part, cnt_part), co));
}

inline __m256i int_input_codes(const uint8_t *codes) { return _mm256_set1_epi32((int)avx2_load32(codes)); }

// ---- Float path (widths 5-8).

// Codes of rows 8h..8h+7 as float, f[k] for input k.
template <int W>
void float_decode(const uint8_t *block, int h, __m256 f[8]);

inline __m256 code_field(__m256i unit, int shift, int mask) {
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(unit, shift), _mm256_set1_epi32(mask)));
}

// A: u32, inputs 0-5 at bits 5i, bits 30-31 = bits 0-1 of input 7;
// B: u8, input 6 at bits 0-4, bits 5-7 = bits 2-4 of input 7.
template <>
inline void float_decode<5>(const uint8_t *block, int h, __m256 f[8]) {
    const __m256i a = avx2_load256(block + 32 * h);
    const __m256i b = _mm256_cvtepu8_epi32(avx2_load64(block + 64 + 8 * h));
    for (int k = 0; k < 6; k++) f[k] = code_field(a, 5 * k, 31);
    f[6] = code_field(b, 0, 31);
    f[7] = _mm256_cvtepi32_ps(_mm256_or_si256(_mm256_srli_epi32(a, 30), _mm256_slli_epi32(_mm256_srli_epi32(b, 5), 2)));
}

// A: u32, inputs 0-4 at bits 6i, bits 30-31 = bits 0-1 of input 7;
// B: u16, inputs 5 and 6 at bits 0 and 6, bits 12-15 = bits 2-5 of input 7.
template <>
inline void float_decode<6>(const uint8_t *block, int h, __m256 f[8]) {
    const __m256i a = avx2_load256(block + 32 * h);
    const __m256i b = _mm256_cvtepu16_epi32(avx2_load128(block + 64 + 16 * h));
    for (int k = 0; k < 5; k++) f[k] = code_field(a, 6 * k, 63);
    f[5] = code_field(b, 0, 63);
    f[6] = code_field(b, 6, 63);
    f[7] = _mm256_cvtepi32_ps(_mm256_or_si256(_mm256_srli_epi32(a, 30), _mm256_slli_epi32(_mm256_srli_epi32(b, 12), 2)));
}

// A: u32, inputs 0-3 at bits 7i, bits 28-31 = bits 0-3 of input 7;
// B: u16, inputs 4 and 5 at bits 0 and 7, bits 14-15 = bits 4-5 of input 7;
// C: u8, input 6 at bits 0-6, bit 7 = bit 6 of input 7.
template <>
inline void float_decode<7>(const uint8_t *block, int h, __m256 f[8]) {
    const __m256i a = avx2_load256(block + 32 * h);
    const __m256i b = _mm256_cvtepu16_epi32(avx2_load128(block + 64 + 16 * h));
    const __m256i c = _mm256_cvtepu8_epi32(avx2_load64(block + 96 + 8 * h));
    for (int k = 0; k < 4; k++) f[k] = code_field(a, 7 * k, 127);
    f[4] = code_field(b, 0, 127);
    f[5] = code_field(b, 7, 127);
    f[6] = code_field(c, 0, 127);
    const __m256i top = _mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi32(b, 14), 4),
                                        _mm256_slli_epi32(_mm256_srli_epi32(c, 7), 6));
    f[7] = _mm256_cvtepi32_ps(_mm256_or_si256(_mm256_srli_epi32(a, 28), top));
}

// A and B: u32, inputs 0-3 (A) and 4-7 (B) as the unit's bytes.
template <>
inline void float_decode<8>(const uint8_t *block, int h, __m256 f[8]) {
    for (int p = 0; p < 2; p++) {
        const __m256i a = avx2_load256(block + 64 * p + 32 * h);
        for (int k = 0; k < 4; k++) f[4 * p + k] = code_field(a, 8 * k, 255);
    }
}

// d = x0 * q0, then d + xk * qk, left to right; acc + ((d * s) + co).
inline __m256 float_add_term(__m256 acc, const __m256 f[8], const float *x, __m256 s, __m256 co) {
    __m256 d = _mm256_mul_ps(_mm256_set1_ps(x[0]), f[0]);
#pragma GCC unroll 8
    for (int k = 1; k < 8; k++) d = _mm256_add_ps(d, _mm256_mul_ps(_mm256_set1_ps(x[k]), f[k]));
    return _mm256_add_ps(acc, _mm256_add_ps(_mm256_mul_ps(d, s), co));
}

// float_add_term for N input rows at once, acc[i] from x[i] and co[i]: each
// row's sum is a chain of dependent additions, so N chains side by side
// keep the adders busy where one would wait on each addition.
template <int N>
inline void float_add_terms(float *const acc[N], const __m256 f[8], const float *const x[N], __m256 s,
                            const float co[N]) {
    __m256 d[N];
#pragma GCC unroll 4
    for (int i = 0; i < N; i++) d[i] = _mm256_mul_ps(_mm256_set1_ps(x[i][0]), f[0]);
#pragma GCC unroll 8
    for (int k = 1; k < 8; k++)
#pragma GCC unroll 4
        for (int i = 0; i < N; i++) d[i] = _mm256_add_ps(d[i], _mm256_mul_ps(_mm256_set1_ps(x[i][k]), f[k]));
#pragma GCC unroll 4
    for (int i = 0; i < N; i++)
        _mm256_storeu_ps(acc[i], _mm256_add_ps(_mm256_loadu_ps(acc[i]),
                                               _mm256_add_ps(_mm256_mul_ps(d[i], s), _mm256_set1_ps(co[i]))));
}

// ---- Per-group float factors, eight at a time where possible (the same
// products as the scalar forms, so the tails agree bit for bit).

// One-row product, integer path: cs, cm and co of groups g .. g+count-1.
inline void qmv_int_factors(const uint32_t *pairs, const float *steps, const float *mins, const float *sums,
                            size_t count, float cs[8], float cm[8], float co[8]) {
    if (count == 8) {
        const __m256i p = _mm256_loadu_si256((const __m256i *)pairs);
        const __m256 s = avx2_pair_scales(p), o = avx2_pair_offsets(p);
        _mm256_store_ps(cs, _mm256_mul_ps(s, _mm256_loadu_ps(steps)));
        _mm256_store_ps(cm, _mm256_mul_ps(s, _mm256_loadu_ps(mins)));
        _mm256_store_ps(co, _mm256_mul_ps(o, _mm256_loadu_ps(sums)));
        return;
    }
    for (size_t i = 0; i < count; i++) {
        const float s = qpair_scale(pairs[i]), o = qpair_offset(pairs[i]);
        cs[i] = s * steps[i];
        cm[i] = s * mins[i];
        co[i] = o * sums[i];
    }
}

// One-row product, float path: s and co of groups g .. g+count-1.
inline void qmv_float_factors(const uint32_t *pairs, const float *sums, size_t count, float s_out[8],
                              float co[8]) {
    if (count == 8) {
        const __m256i p = _mm256_loadu_si256((const __m256i *)pairs);
        _mm256_store_ps(s_out, avx2_pair_scales(p));
        _mm256_store_ps(co, _mm256_mul_ps(avx2_pair_offsets(p), _mm256_loadu_ps(sums)));
        return;
    }
    for (size_t i = 0; i < count; i++) {
        s_out[i] = qpair_scale(pairs[i]);
        co[i] = qpair_offset(pairs[i]) * sums[i];
    }
}

// Several-row product: out[i] = f * v[i] for count (at most 8) items.
inline void scale_items(float f, const float *v, size_t count, float out[8]) {
    if (count == 8) {
        _mm256_store_ps(out, _mm256_mul_ps(_mm256_set1_ps(f), _mm256_loadu_ps(v)));
        return;
    }
    for (size_t i = 0; i < count; i++) out[i] = f * v[i];
}

// ---- One-row kernels: output blocks [begin, end), every group of the call
// in order, the 16 sums in two registers.

template <int W>
void qmv_int_blocks(const qmv_args *a, size_t begin, size_t end) {
    // A local copy: the vector stores below may alias anything else.
    const qmv_block_ctx local = qmv_block_view<W>(a), *ctx = &local;
    const size_t groups = (size_t)ctx->n_groups;
    const size_t stride = (size_t)ctx->pair_stride;
    alignas(32) float cs[8], cm[8], co[8];
    for (size_t n = begin; n < end; n++) {
        float *y = ctx->y + 16 * n;
        __m256 acc0 = _mm256_loadu_ps(y), acc1 = _mm256_loadu_ps(y + 8);
        const uint32_t *pairs = ctx->pairs + n * stride;
        const uint8_t *blocks = ctx->blocks + n * stride * 16 * W;
        for (size_t g0 = 0; g0 < groups; g0 += 8) {
            const size_t count = groups - g0 < 8 ? groups - g0 : 8;
            qmv_int_factors(pairs + g0, ctx->steps + g0, ctx->mins + g0, ctx->sums + g0, count, cs, cm, co);
            for (size_t i = 0; i < count; i++) {
                const size_t g = g0 + i;
                int_block b;
                int_block_load<W>(blocks + g * 16 * W, &b);
                const __m256i i0 = int_input_codes(ctx->codes + 8 * g), i1 = int_input_codes(ctx->codes + 8 * g + 4);
                const __m256 vcs = _mm256_set1_ps(cs[i]), vcm = _mm256_set1_ps(cm[i]), vco = _mm256_set1_ps(co[i]);
                acc0 = int_add_term(acc0, int_dot(b.q.w[0], i0, i1), b.cnt[0], vcs, vcm, vco);
                acc1 = int_add_term(acc1, int_dot(b.q.w[1], i0, i1), b.cnt[1], vcs, vcm, vco);
            }
        }
        _mm256_storeu_ps(y, acc0);
        _mm256_storeu_ps(y + 8, acc1);
    }
}

template <int W>
void qmv_float_blocks(const qmv_args *a, size_t begin, size_t end) {
    // A local copy: the vector stores below may alias anything else.
    const qmv_block_ctx local = qmv_block_view<W>(a), *ctx = &local;
    const size_t groups = (size_t)ctx->n_groups;
    const size_t stride = (size_t)ctx->pair_stride;
    alignas(32) float scales[8], co[8];
    for (size_t n = begin; n < end; n++) {
        float *y = ctx->y + 16 * n;
        __m256 acc0 = _mm256_loadu_ps(y), acc1 = _mm256_loadu_ps(y + 8);
        const uint32_t *pairs = ctx->pairs + n * stride;
        const uint8_t *blocks = ctx->blocks + n * stride * 16 * W;
        for (size_t g0 = 0; g0 < groups; g0 += 8) {
            const size_t count = groups - g0 < 8 ? groups - g0 : 8;
            qmv_float_factors(pairs + g0, ctx->sums + g0, count, scales, co);
            for (size_t i = 0; i < count; i++) {
                const size_t g = g0 + i;
                const __m256 s = _mm256_set1_ps(scales[i]), vco = _mm256_set1_ps(co[i]);
                __m256 f[8];
                float_decode<W>(blocks + g * 16 * W, 0, f);
                acc0 = float_add_term(acc0, f, ctx->x + 8 * g, s, vco);
                float_decode<W>(blocks + g * 16 * W, 1, f);
                acc1 = float_add_term(acc1, f, ctx->x + 8 * g, s, vco);
            }
        }
        _mm256_storeu_ps(y, acc0);
        _mm256_storeu_ps(y + 8, acc1);
    }
}

// ---- Several-row kernels: output blocks [first, end), every group in
// order and within it every block of the call and every input row; each
// row's 16 sums accumulate in its tile (outputs 0-7, then 8-15).

template <int W>
void qmm_int_blocks(const qmm_args *a, size_t first, size_t end) {
    // A local copy: the vector stores below may alias anything else.
    const qmm_block_ctx local = qmm_block_view(a), *ctx = &local;
    const size_t rows = (size_t)ctx->n_rows, groups = (size_t)ctx->n_groups;
    alignas(32) float cs[8], cm[8], co[8];
    for (size_t g = 0; g < groups; g++) {
        for (size_t n = first; n < end; n++) {
            const size_t index = n * groups + g;
            const uint32_t pair = ctx->pairs[index];
            const float s = qpair_scale(pair), o = qpair_offset(pair);
            int_block b;
            int_block_load<W>(ctx->blocks + index * 16 * W, &b);
            float *tile = ctx->tiles + n * rows * 16;
            for (size_t j0 = 0; j0 < rows; j0 += 8) {
                const size_t count = rows - j0 < 8 ? rows - j0 : 8, m0 = g * rows + j0;
                scale_items(s, ctx->steps + m0, count, cs);
                scale_items(s, ctx->mins + m0, count, cm);
                scale_items(o, ctx->sums + m0, count, co);
                for (size_t i = 0; i < count; i++) {
                    const uint8_t *codes = ctx->codes + 8 * (m0 + i);
                    const __m256i i0 = int_input_codes(codes), i1 = int_input_codes(codes + 4);
                    const __m256 vcs = _mm256_set1_ps(cs[i]), vcm = _mm256_set1_ps(cm[i]), vco = _mm256_set1_ps(co[i]);
                    float *acc = tile + 16 * (j0 + i);
                    _mm256_storeu_ps(acc, int_add_term(_mm256_loadu_ps(acc), int_dot(b.q.w[0], i0, i1), b.cnt[0],
                                                       vcs, vcm, vco));
                    _mm256_storeu_ps(acc + 8, int_add_term(_mm256_loadu_ps(acc + 8), int_dot(b.q.w[1], i0, i1),
                                                           b.cnt[1], vcs, vcm, vco));
                }
            }
        }
    }
}

template <int W>
void qmm_float_blocks(const qmm_args *a, size_t first, size_t end) {
    // A local copy: the vector stores below may alias anything else.
    const qmm_block_ctx local = qmm_block_view(a), *ctx = &local;
    const size_t rows = (size_t)ctx->n_rows, groups = (size_t)ctx->n_groups;
    alignas(32) float co[8];
    for (size_t g = 0; g < groups; g++) {
        for (size_t n = first; n < end; n++) {
            const size_t index = n * groups + g;
            const uint32_t pair = ctx->pairs[index];
            const __m256 s = _mm256_set1_ps(qpair_scale(pair));
            const float o = qpair_offset(pair);
            float *tile = ctx->tiles + n * rows * 16;
            // Rows 0-7 of every input row, then rows 8-15: each accumulator
            // still takes this group after the ones before it.
            for (int h = 0; h < 2; h++) {
                __m256 f[8];
                float_decode<W>(ctx->blocks + index * 16 * W, h, f);
                for (size_t j0 = 0; j0 < rows; j0 += 8) {
                    const size_t count = rows - j0 < 8 ? rows - j0 : 8, m0 = g * rows + j0;
                    scale_items(o, ctx->sums + m0, count, co);
                    size_t i = 0;
                    for (; i + 2 <= count; i += 2) {
                        float *const acc[2] = {tile + 16 * (j0 + i) + 8 * h, tile + 16 * (j0 + i + 1) + 8 * h};
                        const float *const xs[2] = {ctx->x + 8 * (m0 + i), ctx->x + 8 * (m0 + i + 1)};
                        float_add_terms<2>(acc, f, xs, s, co + i);
                    }
                    if (i < count) {
                        float *const acc[1] = {tile + 16 * (j0 + i) + 8 * h};
                        const float *const xs[1] = {ctx->x + 8 * (m0 + i)};
                        float_add_terms<1>(acc, f, xs, s, co + i);
                    }
                }
            }
        }
    }
}

}  // namespace

// One width's kernels.
#define QX_AVX2_QMV_KERNEL(w, path)                                                                  \
    void qmv_avx2_##w##bit(const qmv_args *a, size_t block_begin, size_t block_end) {                \
        qmv_##path##_blocks<w>(a, block_begin, block_end);                                       \
    }
#define QX_AVX2_QMM_KERNEL(w, path)                                                                             \
    void qmm_avx2_##w##bit(const qmm_args *a, size_t block_begin, size_t block_end, void *) {                   \
        qmm_##path##_blocks<w>(a, block_begin, block_end);                                                \
    }

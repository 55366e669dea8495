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

// ---- Matrix-vector kernels. The prepared groups live on the calling
// thread's stack; very wide matrices are taken in stripes of groups so that
// area stays bounded. Each output still receives its groups in ascending
// order, so the result does not depend on the stripes.
enum { QMV_STRIPE_GROUPS = 2048 };

struct qmv_stripe {
    qmv_task_context base;  // prepared arrays hold groups [first, end)
    int32_t first;
    int32_t end;
};

template <class L, int W>
void qmv_task(void *context, size_t item) {
    const auto *stripe = (const qmv_stripe *)context;
    const qmv_task_context *ctx = &stripe->base;
    const size_t blocks = (size_t)ctx->blocks, n_chunks = (size_t)ctx->n_chunks, groups = (size_t)ctx->groups;
    const size_t first = (size_t)stripe->first, end = (size_t)stripe->end;
    const size_t begin_blk = cpu_chunk_begin(item, blocks, n_chunks);
    const size_t end_blk = cpu_chunk_begin(item + 1, blocks, n_chunks);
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
                load_inputs16<W>(ctx->xq + 8 * i, q);
                dot16<W>(c, q, dot);
                const float K1 = S * ctx->steps[i], K2 = ctx->mins[i] * S, K3 = O * ctx->sums[i];
                L::int_update(L::to_float16(dot), L::to_float16(c.csum), K1, K2, K3, acc);
            } else {
                __m128i c[8][4];
                unpack32<W>(block, c);
                typename L::codes f;
                L::to_float32(c, f);
                L::float_update(f, ctx->x8 + 8 * g, S, O * ctx->sums[i], acc);
            }
        }
        L::store(ctx->y + 16 * blk, acc);
    }
}

template <class L, int W>
void qmv(const cpu_device *dev, const float *x8, const uint32_t *pairs, const uint8_t *codes, int32_t groups,
         int32_t blocks, float *y, cpu_task_1d task) {
    alignas(16) uint8_t xq[W <= 4 ? 8 * QMV_STRIPE_GROUPS : 16];
    alignas(16) float mins[W <= 4 ? QMV_STRIPE_GROUPS : 4], steps[W <= 4 ? QMV_STRIPE_GROUPS : 4];
    alignas(16) float sums[QMV_STRIPE_GROUPS];
    for (int32_t first = 0; first < groups; first += QMV_STRIPE_GROUPS) {
        const int32_t n = groups - first < QMV_STRIPE_GROUPS ? groups - first : QMV_STRIPE_GROUPS;
        const int32_t k1 = (int32_t)cpu_fine_chunks(dev, (size_t)n);
        const float *x = x8 + 8 * (size_t)first;
        if (W <= 4) {
            qgroup_quantize_context q = {x, xq, mins, steps, sums, n, k1};
            cpu_parallelize_1d(dev, L::quantize_task, &q, (size_t)k1, cpu_work_ps(dev, CPU_WORK_VECTOR, cpu_work_share(8 * (size_t)n, (size_t)k1)));
        } else {
            qmm_group_sums_ctx s = {x, sums, n, k1};
            cpu_parallelize_1d(dev, L::sums_task, &s, (size_t)k1, cpu_work_ps(dev, CPU_WORK_VECTOR, cpu_work_share(8 * (size_t)n, (size_t)k1)));
        }
        qmv_stripe ctx;
        ctx.base = {W <= 4 ? nullptr : x8,
                    W <= 4 ? xq : nullptr,
                    sums,
                    W <= 4 ? mins : nullptr,
                    W <= 4 ? steps : nullptr,
                    pairs,
                    codes,
                    groups,
                    blocks,
                    y,
                    (int32_t)cpu_fine_chunks(dev, (size_t)blocks)};
        ctx.first = first;
        ctx.end = first + n;
        cpu_parallelize_1d(dev, task, &ctx, (size_t)ctx.base.n_chunks,
                           cpu_work_ps(dev, CPU_WORK_QUANTISED, cpu_work_share((size_t)blocks, (size_t)ctx.base.n_chunks) * (size_t)n * 128));
    }
}

// ---- Matrix-matrix kernels: one item is blocks_per_item consecutive row
// blocks; for each group in order, the block of each of them is unpacked once
// and serves every input row, whose 16 sums accumulate in its tile.
template <class L, int W>
void qmm_task(void *context, size_t, size_t item) {
    const auto *ctx = (const qmm_task_context *)context;
    const size_t groups = (size_t)ctx->groups, rows = (size_t)ctx->rows, per = (size_t)ctx->blocks_per_item;
    const size_t first = item * per, end = first + per < (size_t)ctx->blocks ? first + per : (size_t)ctx->blocks;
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
                    load_inputs16<W>(ctx->xq + 8 * i, q);
                    dot16<W>(c, q, dot);
                    const float K1 = ctx->steps[i] * S, K2 = ctx->mins[i] * S, K3 = ctx->sums[i] * O;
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
                    L::float_update(f, ctx->xg + 8 * i, S, O * ctx->sums[i], acc);
                    L::store(tiles + 16 * j, acc);
                }
            }
        }
    }
}

// group_scratch: at widths 1-4 the codes (8n bytes), then mins, steps and
// sums (n floats each); at 5-8 the sums alone. n = groups * rows fits int32:
// the caller holds rows * 8 * groups input floats in one 32-bit sized buffer.
template <class L, int W>
void qmm(const cpu_device *dev, const float *xg, const uint32_t *pairs, const uint8_t *codes, int32_t groups,
         int32_t blocks, int32_t rows, void *group_scratch, float *tiles, cpu_task_1d_with_thread task) {
    const size_t n = (size_t)groups * (size_t)rows;
    const int32_t k1 = (int32_t)cpu_fine_chunks(dev, n);
    qmm_task_context ctx = {};
    if (W <= 4) {
        uint8_t *xq = (uint8_t *)group_scratch;
        float *mins = (float *)(void *)(xq + 8 * n), *steps = mins + n, *sums = steps + n;
        qgroup_quantize_context q = {xg, xq, mins, steps, sums, (int32_t)n, k1};
        cpu_parallelize_1d(dev, L::quantize_task, &q, (size_t)k1, cpu_work_ps(dev, CPU_WORK_VECTOR, cpu_work_share(8 * (size_t)n, (size_t)k1)));
        ctx.xq = xq;
        ctx.mins = mins;
        ctx.steps = steps;
        ctx.sums = sums;
    } else {
        float *sums = (float *)group_scratch;
        qmm_group_sums_ctx s = {xg, sums, (int32_t)n, k1};
        cpu_parallelize_1d(dev, L::sums_task, &s, (size_t)k1, cpu_work_ps(dev, CPU_WORK_VECTOR, cpu_work_share(8 * (size_t)n, (size_t)k1)));
        ctx.xg = xg;
        ctx.sums = sums;
    }
    ctx.pairs = pairs;
    ctx.codes = codes;
    ctx.groups = groups;
    ctx.blocks = blocks;
    ctx.rows = rows;
    ctx.tiles = tiles;
    const size_t per_item = qmm_blocks_per_item(dev, (size_t)blocks, (size_t)rows);
    ctx.blocks_per_item = (int32_t)per_item;
    cpu_parallelize_1d_with_thread(dev, task, &ctx, ((size_t)blocks + per_item - 1) / per_item,
                                   cpu_work_ps(dev, CPU_WORK_QUANTISED, per_item * n * 128));
}

}  // namespace row_packed
}  // namespace

// One width's kernels of a level: the task and the driver of each family.
#define QX_ROW_PACKED_QMV(level, L, w)                                                                        \
    extern "C" void qmv_##level##_##w##bit_task(void *context, size_t item) {                               \
        row_packed::qmv_task<L, w>(context, item);                                                          \
    }                                                                                                       \
    extern "C" void qmv_##level##_##w##bit(const cpu_device *device, const float *x8, const uint32_t *pairs, \
                                           const uint8_t *codes, int32_t groups, int32_t blocks, float *y) { \
        row_packed::qmv<L, w>(device, x8, pairs, codes, groups, blocks, y, qmv_##level##_##w##bit_task);    \
    }
#define QX_ROW_PACKED_QMM(level, L, w)                                                                         \
    extern "C" void qmm_##level##_##w##bit_task(void *context, size_t thread, size_t item) {                 \
        row_packed::qmm_task<L, w>(context, thread, item);                                                   \
    }                                                                                                        \
    extern "C" void qmm_##level##_##w##bit(const cpu_device *device, const float *xg, const uint32_t *pairs,  \
                                           const uint8_t *codes, int32_t groups, int32_t blocks, int32_t rows, \
                                           void *group_scratch, void *tile_scratch, float *tiles) {           \
        (void)tile_scratch;                                                                                  \
        row_packed::qmm<L, w>(device, xg, pairs, codes, groups, blocks, rows, group_scratch, tiles,          \
                              qmm_##level##_##w##bit_task);                                                  \
    }

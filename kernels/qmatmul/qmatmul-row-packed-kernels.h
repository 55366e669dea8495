// Shared body of the SSE4.1 and AVX quantised kernels over the row-packed
// layout (qweight-row-packed.h). Both levels unpack codes in 128-bit
// vectors and differ only in how they hold the float rows (a Level class:
// four 4-float vectors per block, or two 8-float vectors); every operation
// on the float values happens in the same order, so the levels agree bit
// for bit.
//
// Widths 1-4, per block, group and input row: dot(r) = sum_k c(r,k) * q_k
// and csum(r) = sum_k c(r,k) in 16-bit lanes (at most 8 * 15 * 255 = 30600,
// below 2^15, so no lane wraps); then with K1 = S * step, K2 = min * S,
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

// Widths 1-4: c[k][h] holds input k's codes of rows 8h .. 8h + 7 in 16-bit
// lanes; csum[h] their sums over k.
template <int W>
inline void unpack16(const uint8_t *block, __m128i c[8][2], __m128i csum[2]) {
    for (int h = 0; h < 2; h++) {
        if (W == 1) {
            const __m128i a = _mm_cvtepu8_epi16(load64(block + 8 * h));
            for (int k = 0; k < 8; k++) c[k][h] = mask16(a, k, 1);
        } else if (W == 2) {
            const __m128i a = load128(block + 16 * h);
            for (int k = 0; k < 8; k++) c[k][h] = mask16(a, 2 * k, 2);
        } else if (W == 3) {
            // Bit 15 of the word (bit 2 of code 7) joins the byte as bit 8,
            // so codes 5, 6, 7 are the 3-bit fields at 0, 3, 6 of 9 bits.
            const __m128i a = load128(block + 16 * h);
            const __m128i b = _mm_or_si128(_mm_cvtepu8_epi16(load64(block + 32 + 8 * h)),
                                           _mm_and_si128(_mm_srli_epi16(a, 7), _mm_set1_epi16(0x100)));
            for (int k = 0; k < 5; k++) c[k][h] = mask16(a, 3 * k, 3);
            for (int k = 0; k < 3; k++) c[5 + k][h] = mask16(b, 3 * k, 3);
        } else {
            const __m128i a = load128(block + 16 * h), b = load128(block + 32 + 16 * h);
            for (int k = 0; k < 4; k++) {
                c[k][h] = mask16(a, 4 * k, 4);
                c[4 + k][h] = mask16(b, 4 * k, 4);
            }
        }
        __m128i s = c[0][h];
        for (int k = 1; k < 8; k++) s = _mm_add_epi16(s, c[k][h]);
        csum[h] = s;
    }
}

// dot[h] = sum_k c[k][h] * q_k in 16-bit lanes (low 16 bits kept; exact).
inline void dot16(const __m128i c[8][2], const uint8_t *q, __m128i dot[2]) {
    for (int h = 0; h < 2; h++) {
        __m128i d = _mm_mullo_epi16(c[0][h], _mm_set1_epi16((short)q[0]));
        for (int k = 1; k < 8; k++) d = _mm_add_epi16(d, _mm_mullo_epi16(c[k][h], _mm_set1_epi16((short)q[k])));
        dot[h] = d;
    }
}

// 8 rows of 16-bit lanes to two 4-row vectors of 32-bit lanes (sign-extended).
inline __m128i widen_lo(__m128i v) { return _mm_cvtepi16_epi32(v); }
inline __m128i widen_hi(__m128i v) { return _mm_cvtepi16_epi32(_mm_srli_si128(v, 8)); }

// Widths 5-8: c[k][v] holds input k's codes of rows 4v .. 4v + 3 in 32-bit
// lanes.
template <int W>
inline void unpack32(const uint8_t *block, __m128i c[8][4]) {
    for (int v = 0; v < 4; v++) {
        const __m128i a = load128(block + 16 * v);
        if (W == 5) {
            const __m128i b = _mm_cvtepu8_epi32(load32(block + 64 + 4 * v));
            for (int k = 0; k < 6; k++) c[k][v] = mask32(a, 5 * k, 5);
            c[6][v] = mask32(b, 0, 5);
            c[7][v] = _mm_or_si128(_mm_srli_epi32(a, 30), _mm_slli_epi32(_mm_srli_epi32(b, 5), 2));
        } else if (W == 6) {
            const __m128i b = _mm_cvtepu16_epi32(load64(block + 64 + 8 * v));
            for (int k = 0; k < 5; k++) c[k][v] = mask32(a, 6 * k, 6);
            c[5][v] = mask32(b, 0, 6);
            c[6][v] = mask32(b, 6, 6);
            c[7][v] = _mm_or_si128(_mm_srli_epi32(a, 30), _mm_slli_epi32(_mm_srli_epi32(b, 12), 2));
        } else if (W == 7) {
            const __m128i b = _mm_cvtepu16_epi32(load64(block + 64 + 8 * v));
            const __m128i d = _mm_cvtepu8_epi32(load32(block + 96 + 4 * v));
            for (int k = 0; k < 4; k++) c[k][v] = mask32(a, 7 * k, 7);
            c[4][v] = mask32(b, 0, 7);
            c[5][v] = mask32(b, 7, 7);
            c[6][v] = mask32(d, 0, 7);
            c[7][v] = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(a, 28), _mm_slli_epi32(mask32(b, 14, 2), 4)),
                                   _mm_slli_epi32(_mm_srli_epi32(d, 7), 6));
        } else {
            const __m128i b = load128(block + 64 + 16 * v);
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
                __m128i c[8][2], csum[2], dot[2];
                unpack16<W>(block, c, csum);
                dot16(c, ctx->xq + 8 * i, dot);
                const float K1 = S * ctx->steps[i], K2 = ctx->mins[i] * S, K3 = O * ctx->sums[i];
                L::int_update(L::to_float16(dot), L::to_float16(csum), K1, K2, K3, acc);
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
            cpu_parallelize_1d(dev, L::quantize_task, &q, (size_t)k1);
        } else {
            qmm_group_sums_ctx s = {x, sums, n, k1};
            cpu_parallelize_1d(dev, L::sums_task, &s, (size_t)k1);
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
                    (int32_t)cpu_coarse_chunks(dev, (size_t)blocks)};
        ctx.first = first;
        ctx.end = first + n;
        cpu_parallelize_1d(dev, task, &ctx, (size_t)ctx.base.n_chunks);
    }
}

// ---- Matrix-matrix kernels: one item per row block; the block of each group
// is unpacked once and serves every input row, whose accumulators live in
// the running thread's slice of the tile scratch.
template <class L, int W>
void qmm_task(void *context, size_t thread, size_t blk) {
    const auto *ctx = (const qmm_task_context *)context;
    const size_t groups = (size_t)ctx->groups, rows = (size_t)ctx->rows;
    float *slice = ctx->tile_scratch + 16 * rows * thread;
    float *tiles = ctx->tiles + 16 * rows * blk;
    for (size_t j = 0; j < rows; j++) L::store_slice(slice, rows, j, L::load(tiles + 16 * j));
    for (size_t g = 0; g < groups; g++) {
        const size_t index = blk * groups + g;
        const uint8_t *block = ctx->codes + index * 16 * W;
        const uint32_t pair = ctx->pairs[index];
        const float S = qpair_scale(pair), O = qpair_offset(pair);
        if (W <= 4) {
            __m128i c[8][2], csum[2], dot[2];
            unpack16<W>(block, c, csum);
            const typename L::rows csum_f = L::to_float16(csum);
            for (size_t j = 0; j < rows; j++) {
                const size_t i = g * rows + j;
                dot16(c, ctx->xq + 8 * i, dot);
                const float K1 = ctx->steps[i] * S, K2 = ctx->mins[i] * S, K3 = ctx->sums[i] * O;
                typename L::acc acc = L::load_slice(slice, rows, j);
                L::int_update(L::to_float16(dot), csum_f, K1, K2, K3, acc);
                L::store_slice(slice, rows, j, acc);
            }
        } else {
            __m128i c[8][4];
            unpack32<W>(block, c);
            typename L::codes f;
            L::to_float32(c, f);
            for (size_t j = 0; j < rows; j++) {
                const size_t i = g * rows + j;
                typename L::acc acc = L::load_slice(slice, rows, j);
                L::float_update(f, ctx->xg + 8 * i, S, O * ctx->sums[i], acc);
                L::store_slice(slice, rows, j, acc);
            }
        }
    }
    for (size_t j = 0; j < rows; j++) L::store(tiles + 16 * j, L::load_slice(slice, rows, j));
}

// group_scratch: at widths 1-4 the codes (8n bytes), then mins, steps and
// sums (n floats each); at 5-8 the sums alone. n = groups * rows fits int32:
// the caller holds rows * 8 * groups input floats in one 32-bit sized buffer.
template <class L, int W>
void qmm(const cpu_device *dev, const float *xg, const uint32_t *pairs, const uint8_t *codes, int32_t groups,
         int32_t blocks, int32_t rows, void *group_scratch, void *tile_scratch, float *tiles,
         pthreadpool_task_1d_with_thread_t task) {
    const size_t n = (size_t)groups * (size_t)rows;
    const int32_t k1 = (int32_t)cpu_fine_chunks(dev, n);
    qmm_task_context ctx = {};
    if (W <= 4) {
        uint8_t *xq = (uint8_t *)group_scratch;
        float *mins = (float *)(void *)(xq + 8 * n), *steps = mins + n, *sums = steps + n;
        qgroup_quantize_context q = {xg, xq, mins, steps, sums, (int32_t)n, k1};
        cpu_parallelize_1d(dev, L::quantize_task, &q, (size_t)k1);
        ctx.xq = xq;
        ctx.mins = mins;
        ctx.steps = steps;
        ctx.sums = sums;
    } else {
        float *sums = (float *)group_scratch;
        qmm_group_sums_ctx s = {xg, sums, (int32_t)n, k1};
        cpu_parallelize_1d(dev, L::sums_task, &s, (size_t)k1);
        ctx.xg = xg;
        ctx.sums = sums;
    }
    ctx.pairs = pairs;
    ctx.codes = codes;
    ctx.groups = groups;
    ctx.blocks = blocks;
    ctx.rows = rows;
    ctx.tile_scratch = (float *)tile_scratch;
    ctx.tiles = tiles;
    cpu_parallelize_1d_with_thread(dev, task, &ctx, (size_t)blocks);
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
    extern "C" void qmm_##level##_##w##bit_task(void *context, size_t thread, size_t block) {                \
        row_packed::qmm_task<L, w>(context, thread, block);                                                  \
    }                                                                                                        \
    extern "C" void qmm_##level##_##w##bit(const cpu_device *device, const float *xg, const uint32_t *pairs,  \
                                           const uint8_t *codes, int32_t groups, int32_t blocks, int32_t rows, \
                                           void *group_scratch, void *tile_scratch, float *tiles) {           \
        row_packed::qmm<L, w>(device, xg, pairs, codes, groups, blocks, rows, group_scratch, tile_scratch,   \
                              tiles, qmm_##level##_##w##bit_task);                                           \
    }

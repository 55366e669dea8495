// Shared body of the portable quantised kernels. Each kernel file
// instantiates it for one width; the widths differ only in how the 128 codes
// come out of a block (plane layout, one little-endian word per row and plane).
//
// Per output row the arithmetic is fixed: dot = c0*z0, then dot + ck*zk for
// k = 1..7, then out = (dot*scale + offset*sum) + out, each step rounded to
// float. Rows are independent, so the 16-row loops may run in vector lanes.
#pragma once

#include <string.h>

#include "kernels/qmatmul/qmatmul.h"

// Internal linkage: files built for other instruction sets include this
// header too, and no copy of theirs may stand in for a portable caller's.
namespace qx_portable {
namespace {

inline uint32_t load16(const uint8_t *p) {
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
inline uint32_t load32(const uint8_t *p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// c[k][r] = code of row r, input k, as float. The plane words of the 16
// rows are loaded first so each input's codes come out of all rows with one
// shift and mask (vector lanes over rows).
template <int W>
void extract(const uint8_t *block, float c[8][16]);

inline void to_float(const int32_t codes[16], float *out) {
    for (int r = 0; r < 16; r++) out[r] = (float)codes[r];
}

template <>
inline void extract<1>(const uint8_t *block, float c[8][16]) {
    uint32_t b1[16];
    for (int r = 0; r < 16; r++) b1[r] = block[r];
    int32_t q[16];
    for (int k = 0; k < 8; k++) {
        for (int r = 0; r < 16; r++) q[r] = (int32_t)((b1[r] >> k) & 1u);
        to_float(q, c[k]);
    }
}
template <>
inline void extract<2>(const uint8_t *block, float c[8][16]) {
    uint32_t h[16];
    for (int r = 0; r < 16; r++) h[r] = load16(block + 2 * r);
    int32_t q[16];
    for (int k = 0; k < 8; k++) {
        for (int r = 0; r < 16; r++) q[r] = (int32_t)((h[r] >> (2 * k)) & 3u);
        to_float(q, c[k]);
    }
}
template <>
inline void extract<3>(const uint8_t *block, float c[8][16]) {
    uint32_t h[16], b1[16];
    for (int r = 0; r < 16; r++) {
        h[r] = load16(block + 2 * r);
        b1[r] = block[32 + r];
    }
    int32_t q[16];
    for (int k = 0; k < 8; k++) {
        for (int r = 0; r < 16; r++) q[r] = (int32_t)(((h[r] >> (2 * k)) & 3u) | (((b1[r] >> k) & 1u) << 2));
        to_float(q, c[k]);
    }
}
template <>
inline void extract<4>(const uint8_t *block, float c[8][16]) {
    uint32_t w4[16];
    for (int r = 0; r < 16; r++) w4[r] = load32(block + 4 * r);
    int32_t q[16];
    for (int k = 0; k < 8; k++) {
        for (int r = 0; r < 16; r++) q[r] = (int32_t)((w4[r] >> (4 * k)) & 15u);
        to_float(q, c[k]);
    }
}
template <>
inline void extract<5>(const uint8_t *block, float c[8][16]) {
    uint32_t w4[16], b1[16];
    for (int r = 0; r < 16; r++) {
        w4[r] = load32(block + 4 * r);
        b1[r] = block[64 + r];
    }
    int32_t q[16];
    for (int k = 0; k < 8; k++) {
        for (int r = 0; r < 16; r++) q[r] = (int32_t)(((w4[r] >> (4 * k)) & 15u) | (((b1[r] >> k) & 1u) << 4));
        to_float(q, c[k]);
    }
}
template <>
inline void extract<6>(const uint8_t *block, float c[8][16]) {
    uint32_t w4[16], h[16];
    for (int r = 0; r < 16; r++) {
        w4[r] = load32(block + 4 * r);
        h[r] = load16(block + 64 + 2 * r);
    }
    int32_t q[16];
    for (int k = 0; k < 8; k++) {
        for (int r = 0; r < 16; r++) q[r] = (int32_t)(((w4[r] >> (4 * k)) & 15u) | (((h[r] >> (2 * k)) & 3u) << 4));
        to_float(q, c[k]);
    }
}
template <>
inline void extract<7>(const uint8_t *block, float c[8][16]) {
    uint32_t w4[16], h[16], b1[16];
    for (int r = 0; r < 16; r++) {
        w4[r] = load32(block + 4 * r);
        h[r] = load16(block + 64 + 2 * r);
        b1[r] = block[96 + r];
    }
    int32_t q[16];
    for (int k = 0; k < 8; k++) {
        for (int r = 0; r < 16; r++)
            q[r] = (int32_t)(((w4[r] >> (4 * k)) & 15u) | (((h[r] >> (2 * k)) & 3u) << 4) | (((b1[r] >> k) & 1u) << 6));
        to_float(q, c[k]);
    }
}
template <>
inline void extract<8>(const uint8_t *block, float c[8][16]) {
    uint32_t lo[16], hi[16];
    for (int r = 0; r < 16; r++) {
        lo[r] = load32(block + 8 * r);
        hi[r] = load32(block + 8 * r + 4);
    }
    int32_t q[16];
    for (int k = 0; k < 4; k++) {
        for (int r = 0; r < 16; r++) q[r] = (int32_t)((lo[r] >> (8 * k)) & 255u);
        to_float(q, c[k]);
        for (int r = 0; r < 16; r++) q[r] = (int32_t)((hi[r] >> (8 * k)) & 255u);
        to_float(q, c[k + 4]);
    }
}

// out[r] = (dot_r * scale + offset_term) + out[r] for the 16 rows.
inline void update_rows(const float c[8][16], const float *z, float scale, float offset_term, float *out) {
    float dot[16];
    for (int r = 0; r < 16; r++) dot[r] = c[0][r] * z[0];
    for (int k = 1; k < 8; k++)
        for (int r = 0; r < 16; r++) dot[r] = dot[r] + c[k][r] * z[k];
    for (int r = 0; r < 16; r++) out[r] = (dot[r] * scale + offset_term) + out[r];
}

// Matrix-vector item: a chunk of row blocks; groups [first_group, end_group)
// with their sums at sums[g - first_group].
struct qmv_stripe_ctx {
    qmv_portable_ctx base;
    int32_t first_group;
    int32_t end_group;
};

template <int W>
void qmv_task(void *context, size_t item) {
    const auto *stripe = (const qmv_stripe_ctx *)context;
    const qmv_portable_ctx *ctx = &stripe->base;
    const size_t blocks = (size_t)ctx->blocks, n_chunks = (size_t)ctx->n_chunks;
    const size_t begin = cpu_chunk_begin(item, blocks, n_chunks), end = cpu_chunk_begin(item + 1, blocks, n_chunks);
    const size_t groups = (size_t)ctx->groups;
    float c[8][16];
    for (size_t b = begin; b < end; b++) {
        float *out = ctx->y + 16 * b;
        float acc[16];
        memcpy(acc, out, sizeof acc);
        for (size_t g = (size_t)stripe->first_group; g < (size_t)stripe->end_group; g++) {
            const size_t index = b * groups + g;
            const uint32_t pair = ctx->pairs[index];
            extract<W>(ctx->codes + index * 16 * W, c);
            const float offset_term = qpair_offset(pair) * ctx->sums[g - (size_t)stripe->first_group];
            update_rows(c, ctx->x8 + 8 * g, qpair_scale(pair), offset_term, acc);
        }
        memcpy(out, acc, sizeof acc);
    }
}

// Group sums live on the caller's stack. Very wide matrices are taken in
// stripes of groups so the stack area stays bounded; each output still
// receives its groups in ascending order, so the result is unchanged.
enum { QMV_STACK_GROUPS = 4096 };

template <int W>
void qmv(const cpu_device *device, const float *x8, const uint32_t *pairs, const uint8_t *codes, int32_t groups,
         int32_t blocks, float *y, cpu_task_1d task) {
    alignas(16) float sums[QMV_STACK_GROUPS];
    for (int32_t first = 0; first < groups; first += QMV_STACK_GROUPS) {
        const int32_t n = groups - first < QMV_STACK_GROUPS ? groups - first : QMV_STACK_GROUPS;
        qmm_group_sums_ctx sums_ctx = {x8 + 8 * (size_t)first, sums, n, (int32_t)cpu_fine_chunks(device, (size_t)n)};
        cpu_parallelize_1d(device, qmm_group_sums_portable, &sums_ctx, (size_t)sums_ctx.n_chunks, cpu_work_ps(device, CPU_WORK_VECTOR, cpu_work_share(8 * (size_t)n, (size_t)sums_ctx.n_chunks)));
        qmv_stripe_ctx ctx;
        ctx.base = {x8, sums, pairs, codes, y, groups, blocks, (int32_t)cpu_fine_chunks(device, (size_t)blocks)};
        ctx.first_group = first;
        ctx.end_group = first + n;
        cpu_parallelize_1d(device, task, &ctx, (size_t)ctx.base.n_chunks, cpu_work_ps(device, CPU_WORK_QUANTISED, cpu_work_share((size_t)blocks, (size_t)ctx.base.n_chunks) * n * 128));
    }
}

// Matrix-matrix item: one row block, all groups, all input rows.
template <int W>
void qmm_task(void *context, size_t b) {
    const auto *ctx = (const qmm_portable_ctx *)context;
    const size_t groups = (size_t)ctx->groups, rows = (size_t)ctx->rows;
    float c[8][16];
    for (size_t g = 0; g < groups; g++) {
        const size_t index = b * groups + g;
        const uint32_t pair = ctx->pairs[index];
        const float scale = qpair_scale(pair), offset = qpair_offset(pair);
        extract<W>(ctx->codes + index * 16 * W, c);
        for (size_t i = 0; i < rows; i++) {
            const size_t item = g * rows + i;
            update_rows(c, ctx->xg + 8 * item, scale, offset * ctx->sums[item], ctx->tiles + (b * rows + i) * 16);
        }
    }
}

template <int W>
void qmm(const cpu_device *device, const float *xg, const uint32_t *pairs, const uint8_t *codes, int32_t groups,
         int32_t blocks, int32_t rows, void *group_scratch, cpu_task_1d task, float *tiles) {
    float *sums = (float *)group_scratch;
    const int32_t n = groups * rows;  // bounded by the input size the caller checked
    qmm_group_sums_ctx sums_ctx = {xg, sums, n, (int32_t)cpu_fine_chunks(device, (size_t)n)};
    cpu_parallelize_1d(device, qmm_group_sums_portable, &sums_ctx, (size_t)sums_ctx.n_chunks, cpu_work_ps(device, CPU_WORK_VECTOR, cpu_work_share(8 * (size_t)n, (size_t)sums_ctx.n_chunks)));
    qmm_portable_ctx ctx = {xg, sums, pairs, codes, blocks, groups, rows, tiles};
    cpu_parallelize_1d(device, task, &ctx, (size_t)blocks, cpu_work_ps(device, CPU_WORK_QUANTISED, (size_t)groups * rows * 128));
}

}  // namespace
}  // namespace qx_portable

// One width's kernels: the two tasks and the two drivers.
#define QX_PORTABLE_KERNELS_QMV(w)                                                                             \
    extern "C" void qmv_portable_##w##bit_task(void *context, size_t item) {                                \
        qx_portable::qmv_task<w>(context, item);                                                            \
    }                                                                                                       \
    extern "C" void qmv_portable_##w##bit(const cpu_device *device, const float *x8, const uint32_t *pairs, \
                                          const uint8_t *codes, int32_t groups, int32_t blocks, float *y) { \
        qx_portable::qmv<w>(device, x8, pairs, codes, groups, blocks, y, qmv_portable_##w##bit_task);       \
    }
#define QX_PORTABLE_KERNELS_QMM(w)                                                                              \
    extern "C" void qmm_portable_##w##bit_task(void *context, size_t item) {                                 \
        qx_portable::qmm_task<w>(context, item);                                                             \
    }                                                                                                        \
    extern "C" void qmm_portable_##w##bit(const cpu_device *device, const float *xg, const uint32_t *pairs,  \
                                          const uint8_t *codes, int32_t groups, int32_t blocks, int32_t rows, \
                                          void *group_scratch, void *, float *tiles) {                       \
        qx_portable::qmm<w>(device, xg, pairs, codes, groups, blocks, rows, group_scratch,                   \
                            qmm_portable_##w##bit_task, tiles);                                              \
    }

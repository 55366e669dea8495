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

// One input row: blocks [begin, end), groups [a->first, a->end) with their
// sums at sums[g - first].
template <int W>
void qmv_blocks(const qmv_args *a, size_t begin, size_t end) {
    const size_t groups = (size_t)a->groups;
    float c[8][16];
    for (size_t b = begin; b < end; b++) {
        float *out = a->y + 16 * b;
        float acc[16];
        memcpy(acc, out, sizeof acc);
        for (size_t g = (size_t)a->first; g < (size_t)a->end; g++) {
            const size_t index = b * groups + g;
            const uint32_t pair = a->pairs[index];
            extract<W>(a->codes + index * 16 * W, c);
            const float offset_term = qpair_offset(pair) * a->in.sums[g - (size_t)a->first];
            update_rows(c, a->x8 + 8 * g, qpair_scale(pair), offset_term, acc);
        }
        memcpy(out, acc, sizeof acc);
    }
}

// Several input rows: blocks [begin, end), each with all groups and all
// input rows.
template <int W>
void qmm_blocks(const qmm_args *a, size_t begin, size_t end) {
    const size_t groups = (size_t)a->groups, rows = (size_t)a->rows;
    float c[8][16];
    for (size_t b = begin; b < end; b++) {
        for (size_t g = 0; g < groups; g++) {
            const size_t index = b * groups + g;
            const uint32_t pair = a->pairs[index];
            const float scale = qpair_scale(pair), offset = qpair_offset(pair);
            extract<W>(a->codes + index * 16 * W, c);
            for (size_t i = 0; i < rows; i++) {
                const size_t item = g * rows + i;
                update_rows(c, a->xg + 8 * item, scale, offset * a->in.sums[item], a->tiles + (b * rows + i) * 16);
            }
        }
    }
}

}  // namespace
}  // namespace qx_portable

// One width's kernels.
#define QX_PORTABLE_KERNELS_QMV(w)                                                                  \
    void qmv_portable_##w##bit(const qmv_args *a, size_t block_begin, size_t block_end) {           \
        qx_portable::qmv_blocks<w>(a, block_begin, block_end);                                      \
    }
#define QX_PORTABLE_KERNELS_QMM(w)                                                                             \
    void qmm_portable_##w##bit(const qmm_args *a, size_t block_begin, size_t block_end, void *) {              \
        qx_portable::qmm_blocks<w>(a, block_begin, block_end);                                                 \
    }

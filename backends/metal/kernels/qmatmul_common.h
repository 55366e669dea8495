// Quantised weights as the product kernels read them. A block holds 16
// output rows x 8 inputs of w-bit codes (code i = row * 8 + input). Widths
// 1, 2, 4 and 8 keep the stored layout, an LSB-first bit stream. Widths 3,
// 5, 6 and 7, rewritten in place by the preparation kernels, are split into
// bit planes of 4, 2 and 1 bits (the widths' binary digits, widest first,
// each an LSB-first stream of 16 x plane-width bytes); the widest plane
// holds the code's low bits. Every code is then read from whole bytes.
#pragma once

#include "qx_tables.h"

// qscale16: sign bit 15, exponent bits 10-14 (bias 35), mantissa bits 0-9.
static inline float qscale16(uint v) {
    const float magnitude = float(v & 0x3FFu) * EXPONENTS[(v >> 10) & 31u];
    return (v & 0x8000u) ? -magnitude : magnitude;
}
// The scale is the high half of a pair word, the offset the low half.
static inline float pair_scale(uint pair) { return qscale16(pair >> 16); }
static inline float pair_offset(uint pair) { return qscale16(pair & 0xFFFFu); }

// Code i of a stream of `width`-bit codes that never cross a byte.
static inline uint plane_code(device const uchar *plane, uint width, uint i) {
    const uint bit = i * width;
    return (uint(plane[bit >> 3]) >> (bit & 7u)) & ((1u << width) - 1u);
}

// Code i of a block of the given width, in the layout above.
static inline uint block_code(device const uchar *block, uint width, uint i) {
    if (width == 1 || width == 2 || width == 4 || width == 8) return plane_code(block, width, i);
    uint code = 0, shift = 0, offset = 0;
    for (uint plane = 4; plane >= 1; plane >>= 1) {
        if ((width & plane) == 0) continue;
        code |= plane_code(block + offset, plane, i) << shift;
        shift += plane;
        offset += 16 * plane;
    }
    return code;
}

// One thread's share of the single-row product: groups 4c .. 4c + 3 of
// output row o, (sum of code * x) * scale + offset * (sum of x) per group,
// added into y.
static inline void single_row_product(uint width, device const float *x, device const uint *metas,
                                      device const uchar *blocks, int nbc, int nbr, device atomic_float *y,
                                      uint2 gid) {
    const uint o = gid.x;
    if (o >= 16u * uint(max(nbr, 0))) return;
    const uint b = o / 16u, r = o % 16u;
    const uint first = gid.y * 4u, last = min(first + 4u, uint(max(nbc, 0)));
    if (first >= last) return;
    float acc = 0.0f;
    for (uint g = first; g < last; g++) {
        const ulong index = ulong(b) * ulong(uint(nbc)) + g;
        const uint pair = metas[index];
        device const uchar *block = blocks + index * 16u * width;
        device const float *xg = x + 8u * g;
        float dot = 0.0f, sum = 0.0f;
        for (uint k = 0; k < 8u; k++) {
            dot = dot + float(block_code(block, width, 8u * r + k)) * xg[k];
            sum = sum + xg[k];
        }
        acc = (dot * pair_scale(pair) + pair_offset(pair) * sum) + acc;
    }
    atomic_fetch_add_explicit(&y[o], acc, memory_order_relaxed);
}

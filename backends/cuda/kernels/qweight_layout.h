// Code layout of quantised weight blocks on the device, and the loads that
// read it.
//
// Device code layout of a block (16 output rows x 8 inputs at w bits): each
// row's code is split into fields of 4, 2 and 1 bits (the widths summing to
// w; 8 bits is one field). Each field kind is a plane of 16 per-row words,
// 4-bit plane (uint32) first, then the 2-bit plane (uint16), then the 1-bit
// plane (byte); input i's field sits at bits i*f of its row's word. For 1, 2,
// 4 and 8 bits this is the stored stream; 3, 5, 6 and 7 bits are rewritten
// into it once at model load (prepare_qweights_body.h).
#pragma once

#include <stdint.h>
#include <string.h>

#include "backends/grid/grid_kernel.h"

#if defined(__CUDA_ARCH__)
#define QX_UNROLL _Pragma("unroll")
#define QX_NO_UNROLL _Pragma("unroll 1")
#else
#define QX_UNROLL
#define QX_NO_UNROLL
#endif

// Little-endian loads from aligned words (typed loads on the GPU).
QX_GRID_FN uint32_t qx_load16(const unsigned char *p) {
#if defined(__CUDA_ARCH__)
    return *reinterpret_cast<const uint16_t *>(p);
#else
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
#endif
}
QX_GRID_FN uint32_t qx_load32(const unsigned char *p) {
#if defined(__CUDA_ARCH__)
    return *reinterpret_cast<const uint32_t *>(p);
#else
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
#endif
}
QX_GRID_FN uint64_t qx_load64(const unsigned char *p) {
#if defined(__CUDA_ARCH__)
    return *reinterpret_cast<const uint64_t *>(p);
#else
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
#endif
}

// Row r's words of a block of width W in the device layout (the 8-bit
// row in `f8`).
struct qx_fields {
    uint32_t f4, f2, f1;
    uint64_t f8;
};
template <int W>
QX_GRID_FN qx_fields qx_row_fields(const unsigned char *blk, uint32_t r) {
    // Plane offsets: the 4-bit plane takes 64 bytes, the 2-bit plane 32.
    const bool has4 = (W & 4) != 0, has2 = (W & 2) != 0, has1 = (W & 1) != 0;
    const int at2 = has4 ? 64 : 0;
    const int at1 = at2 + (has2 ? 32 : 0);
    qx_fields f;
    f.f8 = W == 8 ? qx_load64(blk + 8 * r) : 0u;
    f.f4 = W != 8 && has4 ? qx_load32(blk + 4 * r) : 0u;
    f.f2 = W != 8 && has2 ? qx_load16(blk + at2 + 2 * r) : 0u;
    f.f1 = W != 8 && has1 ? uint32_t(blk[at1 + r]) : 0u;
    return f;
}
// Code of input i from a row's words: the 4-bit field gives bits 0-3, the
// 2-bit field the next two, the 1-bit field the next one.
template <int W>
QX_GRID_FN uint32_t qx_field_code(const qx_fields &f, int i) {
    if (W == 8) return uint32_t(f.f8 >> (8 * i)) & 255u;
    const int s2 = (W & 4) ? 4 : 0, s1 = s2 + ((W & 2) ? 2 : 0);
    return ((f.f4 >> (4 * i)) & 15u) | (((f.f2 >> (2 * i)) & 3u) << s2) | (((f.f1 >> i) & 1u) << s1);
}

// Building the plane layout of the portable level from unpacked codes: a
// plane of p bits holds, per row, one little-endian word of 8p bits with
// input k's p bits at bits p*k .. p*k + p - 1.
#pragma once

#include "kernels/qmatmul/qmatmul.h"

// Internal linkage: files built for other instruction sets include this
// header too, and no copy of theirs may stand in for a portable caller's.
namespace qx_portable {
namespace {

// Bits shift .. shift + p - 1 of every code, written as a p-bit plane at dst
// (16 * p bytes).
inline void write_plane(const int32_t codes[QWEIGHT_CODES], int shift, int p, uint8_t *dst) {
    const uint32_t mask = (1u << p) - 1u;
    for (int r = 0; r < 16; r++) {
        uint32_t unit = 0;
        for (int k = 0; k < 8; k++) unit |= (((uint32_t)codes[8 * r + k] >> shift) & mask) << (p * k);
        for (int byte = 0; byte < p; byte++) dst[p * r + byte] = (uint8_t)(unit >> (8 * byte));
    }
}

}  // namespace
}  // namespace qx_portable

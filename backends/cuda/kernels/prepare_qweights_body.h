// Body of the weight preparation kernels (layout: qweight_layout.h).
#pragma once

#include <stdint.h>

#include "backends/cuda/kernels/qweight_layout.h"

// Weight preparation of width W (3, 5, 6 or 7): thread (x, y) rewrites block
// (b, j) = (bx*16 + x, by*16 + y) in place from the stored stream (code of row
// r, input i at bits (8r + i)*W) into the planes of the device layout.
template <int W, class G>
QX_GRID_FN void qprepare_body(G &g, unsigned char *codes, int w_off, int groups, int blocks) {
    const uint32_t b = g.block_x() * 16 + g.thread_x(), j = g.block_y() * 16 + g.thread_y();
    if (b >= uint32_t(blocks) || j >= uint32_t(groups)) return;
    unsigned char *blk = codes + size_t(uint32_t(w_off)) + (size_t(b) * uint32_t(groups) + j) * 16 * W;
    uint32_t words[4 * W];
    for (int k = 0; k < 4 * W; k++) words[k] = qx_load32(blk + 4 * k);
    uint32_t f4[16], f2[16], f1[16];
    for (int r = 0; r < 16; r++) {
        f4[r] = f2[r] = f1[r] = 0;
        for (int i = 0; i < 8; i++) {
            const uint32_t bit = uint32_t((8 * r + i) * W);
            // A code spans at most two 32-bit words.
            uint64_t pair = words[bit / 32];
            if (bit / 32 + 1 < uint32_t(4 * W)) pair |= uint64_t(words[bit / 32 + 1]) << 32;
            const uint32_t q = uint32_t(pair >> (bit % 32)) & ((1u << W) - 1u);
            if (W & 4) {
                f4[r] |= (q & 15u) << (4 * i);
                f2[r] |= ((q >> 4) & 3u) << (2 * i);
                f1[r] |= ((q >> 6) & 1u) << i;
            } else {
                f2[r] |= (q & 3u) << (2 * i);
                f1[r] |= ((q >> 2) & 1u) << i;
            }
        }
    }
    // W = 5 has no 2-bit field: its 1-bit field is bit 4.
    if (W == 5)
        for (int r = 0; r < 16; r++) {
            uint32_t ones = 0;
            for (int i = 0; i < 8; i++) ones |= ((f2[r] >> (2 * i)) & 1u) << i;
            f1[r] = ones;
        }
    const bool has4 = (W & 4) != 0, has2 = (W & 2) != 0, has1 = (W & 1) != 0;
    const int at2 = has4 ? 64 : 0, at1 = at2 + (has2 ? 32 : 0);
    for (int r = 0; r < 16; r++) {
        if (has4)
            for (int k = 0; k < 4; k++) blk[4 * r + k] = (unsigned char)(f4[r] >> (8 * k));
        if (has2) {
            blk[at2 + 2 * r] = (unsigned char)f2[r];
            blk[at2 + 2 * r + 1] = (unsigned char)(f2[r] >> 8);
        }
        if (has1) blk[at1 + r] = (unsigned char)f1[r];
    }
}

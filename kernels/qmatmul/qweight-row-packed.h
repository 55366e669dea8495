// Row-packed block layout, read by the SSE4.1, AVX and AVX2 kernels.
//
// A block of width w keeps its 16 * w bytes, as sections A, B, C in byte
// order. A section is 16 little-endian units (8, 16 or 32 bits), unit r for
// row r. A unit holds whole codes of consecutive inputs from bit 0 up; where
// codes do not fill it, its top bits hold pieces of the code of input 7,
// lowest code bits in the earliest piece of the section order given below.
//
//   w  A (offset 0)                     B                          C
//   1  u8  inputs 0-7                   -                          -
//   2  u16 inputs 0-7                   -                          -
//   3  u16 inputs 0-4, c7 bit 2 @15     u8 @32: 5,6; c7 bits 0-1   -
//   4  u16 inputs 0-3                   u16 @32: inputs 4-7        -
//   5  u32 inputs 0-5; c7 bits 0-1 @30  u8 @64: 6; c7 bits 2-4     -
//   6  u32 inputs 0-4; c7 bits 0-1 @30  u16 @64: 5,6; c7 bits 2-5  -
//   7  u32 inputs 0-3; c7 bits 0-3 @28  u16 @64: 4,5; c7 bits 4-5  u8 @96: 6; c7 bit 6
//   8  u32 inputs 0-3 (bytes)           u32 @64: inputs 4-7        -
//
// Widths 1 and 2 are the stored form. Every function here has internal
// linkage: instruction-set files include this header, and no copy built for
// a wider set may stand in for a caller built for a narrower one.
#pragma once

#include <stdint.h>
#include <string.h>

#include "kernels/qmatmul/qmatmul.h"

// Byte offsets of sections B and C of a width-w block (0 when absent).
static inline int32_t qrow_packed_b_offset(int32_t w) {
    return w == 3 || w == 4 ? 32 : w >= 5 ? 64 : 0;
}
static inline int32_t qrow_packed_c_offset(int32_t w) { return w == 7 ? 96 : 0; }

static inline uint32_t qrow_packed_load(const uint8_t *p, int32_t bytes) {
    uint32_t v = 0;
    memcpy(&v, p, (size_t)bytes);  // little-endian host
    return v;
}
static inline void qrow_packed_store(uint8_t *p, uint32_t v, int32_t bytes) { memcpy(p, &v, (size_t)bytes); }

// Code of row r, input i (both in range) of a row-packed block of width w.
static inline int32_t qrow_packed_code(const uint8_t *block, int32_t w, int32_t r, int32_t i) {
    const uint32_t mask = (1u << w) - 1u;
    const uint8_t *b = block + qrow_packed_b_offset(w), *c = block + qrow_packed_c_offset(w);
    switch (w) {
        case 1: return (int32_t)((block[r] >> i) & 1u);
        case 2: return (int32_t)((qrow_packed_load(block + 2 * r, 2) >> (2 * i)) & 3u);
        case 3: {
            const uint32_t A = qrow_packed_load(block + 2 * r, 2), B = b[r];
            if (i < 5) return (int32_t)((A >> (3 * i)) & mask);
            if (i < 7) return (int32_t)((B >> (3 * (i - 5))) & mask);
            return (int32_t)((B >> 6) | ((A >> 15) << 2));
        }
        case 4: {
            const uint32_t u = qrow_packed_load((i < 4 ? block : b) + 2 * r, 2);
            return (int32_t)((u >> (4 * (i & 3))) & mask);
        }
        case 5: {
            const uint32_t A = qrow_packed_load(block + 4 * r, 4), B = b[r];
            if (i < 6) return (int32_t)((A >> (5 * i)) & mask);
            if (i == 6) return (int32_t)(B & mask);
            return (int32_t)((A >> 30) | ((B >> 5) << 2));
        }
        case 6: {
            const uint32_t A = qrow_packed_load(block + 4 * r, 4), B = qrow_packed_load(b + 2 * r, 2);
            if (i < 5) return (int32_t)((A >> (6 * i)) & mask);
            if (i < 7) return (int32_t)((B >> (6 * (i - 5))) & mask);
            return (int32_t)((A >> 30) | ((B >> 12) << 2));
        }
        case 7: {
            const uint32_t A = qrow_packed_load(block + 4 * r, 4), B = qrow_packed_load(b + 2 * r, 2), C = c[r];
            if (i < 4) return (int32_t)((A >> (7 * i)) & mask);
            if (i < 6) return (int32_t)((B >> (7 * (i - 4))) & mask);
            if (i == 6) return (int32_t)(C & mask);
            return (int32_t)((A >> 28) | (((B >> 14) & 3u) << 4) | ((C >> 7) << 6));
        }
        default: {
            const uint32_t u = qrow_packed_load((i < 4 ? block : b) + 4 * r, 4);
            return (int32_t)((u >> (8 * (i & 3))) & mask);
        }
    }
}

// Writes the row-packed form of 128 codes (element 8r + i is row r, input
// i) of width 3..8 over `block`. The codes are read from their own array,
// so the block may be the one they were unpacked from.
static inline void qrow_packed_write(const int32_t codes[QWEIGHT_CODES], int32_t w, uint8_t *block) {
    uint8_t *b = block + qrow_packed_b_offset(w), *c = block + qrow_packed_c_offset(w);
    for (int32_t r = 0; r < 16; r++) {
        uint32_t q[8];
        for (int32_t i = 0; i < 8; i++) q[i] = (uint32_t)codes[8 * r + i];
        const uint32_t q7 = q[7];
        switch (w) {
            case 3:
                qrow_packed_store(block + 2 * r, q[0] | q[1] << 3 | q[2] << 6 | q[3] << 9 | q[4] << 12 | (q7 >> 2) << 15, 2);
                b[r] = (uint8_t)(q[5] | q[6] << 3 | (q7 & 3u) << 6);
                break;
            case 4:
                qrow_packed_store(block + 2 * r, q[0] | q[1] << 4 | q[2] << 8 | q[3] << 12, 2);
                qrow_packed_store(b + 2 * r, q[4] | q[5] << 4 | q[6] << 8 | q7 << 12, 2);
                break;
            case 5:
                qrow_packed_store(block + 4 * r,
                                  q[0] | q[1] << 5 | q[2] << 10 | q[3] << 15 | q[4] << 20 | q[5] << 25 | (q7 & 3u) << 30, 4);
                b[r] = (uint8_t)(q[6] | (q7 >> 2) << 5);
                break;
            case 6:
                qrow_packed_store(block + 4 * r, q[0] | q[1] << 6 | q[2] << 12 | q[3] << 18 | q[4] << 24 | (q7 & 3u) << 30, 4);
                qrow_packed_store(b + 2 * r, q[5] | q[6] << 6 | (q7 >> 2) << 12, 2);
                break;
            case 7:
                qrow_packed_store(block + 4 * r, q[0] | q[1] << 7 | q[2] << 14 | q[3] << 21 | (q7 & 15u) << 28, 4);
                qrow_packed_store(b + 2 * r, q[4] | q[5] << 7 | ((q7 >> 4) & 3u) << 14, 2);
                c[r] = (uint8_t)(q[6] | (q7 >> 6) << 7);
                break;
            default:
                qrow_packed_store(block + 4 * r, q[0] | q[1] << 8 | q[2] << 16 | q[3] << 24, 4);
                qrow_packed_store(b + 4 * r, q[4] | q[5] << 8 | q[6] << 16 | q7 << 24, 4);
                break;
        }
    }
}

// The six repack entries of one instruction set: widths 3, 5, 6 and 7 are
// unpacked to codes and written in this layout; widths 4 and 8 call the
// set's own regroup of whole stored words. Every entry reads the whole block
// before it writes the first byte.
#define QX_REPACK_ROW_FROM_CODES(level, w)                          \
    void qweight_repack_##level##_##w##bit(uint8_t *block) {        \
        int32_t codes[QWEIGHT_CODES];                                \
        qweight_unpack_##w##bit(block, codes);                       \
        qrow_packed_write(codes, w, block);                          \
    }
#define QX_DEFINE_REPACK_ROW(level, regroup_4bit, regroup_8bit)                       \
    QX_REPACK_ROW_FROM_CODES(level, 3)                                                \
    QX_REPACK_ROW_FROM_CODES(level, 5)                                                \
    QX_REPACK_ROW_FROM_CODES(level, 6)                                                \
    QX_REPACK_ROW_FROM_CODES(level, 7)                                                \
    void qweight_repack_##level##_4bit(uint8_t *block) { regroup_4bit(block); }       \
    void qweight_repack_##level##_8bit(uint8_t *block) { regroup_8bit(block); }

// qscale16 decoding constants and stored-block unpacking.
#include "kernels/qmatmul/qmatmul.h"

// Entry k = 2^(k - 35), k = 0..31: exact powers of two.
const float qscale16_exponent_table[32] = {
    0x1p-35f, 0x1p-34f, 0x1p-33f, 0x1p-32f, 0x1p-31f, 0x1p-30f, 0x1p-29f, 0x1p-28f,
    0x1p-27f, 0x1p-26f, 0x1p-25f, 0x1p-24f, 0x1p-23f, 0x1p-22f, 0x1p-21f, 0x1p-20f,
    0x1p-19f, 0x1p-18f, 0x1p-17f, 0x1p-16f, 0x1p-15f, 0x1p-14f, 0x1p-13f, 0x1p-12f,
    0x1p-11f, 0x1p-10f, 0x1p-9f,  0x1p-8f,  0x1p-7f,  0x1p-6f,  0x1p-5f,  0x1p-4f,
};

// A field of at most 8 bits spans at most two bytes; its low bits come from
// the lower byte. The last field ends exactly at the block's end, so the
// second byte is read only when the field really crosses into it.
void qweight_unpack(const uint8_t *block, int32_t width, int32_t out[QWEIGHT_CODES]) {
    const uint32_t mask = (1u << width) - 1u;
    for (int32_t n = 0; n < QWEIGHT_CODES; n++) {
        const int32_t bit = n * width;
        const int32_t byte = bit >> 3, shift = bit & 7;
        uint32_t v = block[byte];
        if (shift + width > 8) v |= (uint32_t)block[byte + 1] << 8;
        out[n] = (int32_t)((v >> shift) & mask);
    }
}

void qweight_unpack_3bit(const uint8_t *block, int32_t out[QWEIGHT_CODES]) { qweight_unpack(block, 3, out); }
void qweight_unpack_5bit(const uint8_t *block, int32_t out[QWEIGHT_CODES]) { qweight_unpack(block, 5, out); }
void qweight_unpack_6bit(const uint8_t *block, int32_t out[QWEIGHT_CODES]) { qweight_unpack(block, 6, out); }
void qweight_unpack_7bit(const uint8_t *block, int32_t out[QWEIGHT_CODES]) { qweight_unpack(block, 7, out); }

// Portable 5-bit rewrite: stored stream to planes of 4 + 1 bits, largest
// first. The whole block is unpacked before the first byte is written.
#include "kernels/qmatmul/qweight-planes-portable.h"

void qweight_repack_portable_5bit(uint8_t *block) {
    int32_t codes[QWEIGHT_CODES];
    qweight_unpack_5bit(block, codes);
    qx_portable::write_plane(codes, 0, 4, block + 0);
    qx_portable::write_plane(codes, 4, 1, block + 64);
}

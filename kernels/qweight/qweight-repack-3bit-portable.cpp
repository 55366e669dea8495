// Portable 3-bit rewrite: stored stream to planes of 2 + 1 bits, largest
// first. The whole block is unpacked before the first byte is written.
#include "kernels/qmatmul/qweight-planes-portable.h"

void qweight_repack_portable_3bit(uint8_t *block) {
    int32_t codes[QWEIGHT_CODES];
    qweight_unpack_3bit(block, codes);
    qx_portable::write_plane(codes, 0, 2, block + 0);
    qx_portable::write_plane(codes, 2, 1, block + 32);
}

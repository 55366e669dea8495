// Portable 6-bit rewrite: stored stream to planes of 4 + 2 bits, largest
// first. The whole block is unpacked before the first byte is written.
#include "kernels/qmatmul/qweight-planes-portable.h"

void qweight_repack_portable_6bit(uint8_t *block) {
    int32_t codes[QWEIGHT_CODES];
    qweight_unpack_6bit(block, codes);
    qx_portable::write_plane(codes, 0, 4, block + 0);
    qx_portable::write_plane(codes, 4, 2, block + 64);
}

// op_prepare_qweights, 3-bit groups: thread (b, g) rewrites block
// b * nbc + g (starting block_offset bytes in) from the stored bit stream
// into the bit planes the product kernels read (qmatmul_common.h).
#include <metal_stdlib>
using namespace metal;

kernel void taabe43(device uchar *blocks [[buffer(0)]],
                   constant int &block_offset [[buffer(1)]],
                   constant int &nbc [[buffer(2)]],
                   constant int &nbr [[buffer(3)]],
                   uint2 gid [[thread_position_in_grid]]) {
    const uint width = 3;
    if (gid.x >= uint(max(nbr, 0)) || gid.y >= uint(max(nbc, 0))) return;
    device uchar *block = blocks + ulong(uint(block_offset)) + (ulong(gid.x) * uint(nbc) + gid.y) * 16u * width;
    // Read the whole block before writing: every byte of it is rewritten.
    uchar codes[128];
    for (uint i = 0; i < 128u; i++) {
        const uint bit = i * width, at = bit >> 3, shift = bit & 7u;
        uint v = block[at];
        if (shift + width > 8u) v |= uint(block[at + 1]) << 8;
        codes[i] = uchar((v >> shift) & ((1u << width) - 1u));
    }
    uchar planes[112];
    for (uint i = 0; i < 16u * width; i++) planes[i] = 0;
    uint low = 0, offset = 0;
    for (uint plane = 4; plane >= 1; plane >>= 1) {
        if ((width & plane) == 0) continue;
        for (uint i = 0; i < 128u; i++) {
            const uint bit = i * plane;
            planes[offset + (bit >> 3)] |= uchar(((uint(codes[i]) >> low) & ((1u << plane) - 1u)) << (bit & 7u));
        }
        low += plane;
        offset += 16u * plane;
    }
    for (uint i = 0; i < 16u * width; i++) block[i] = planes[i];
}

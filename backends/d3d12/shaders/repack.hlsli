// In-place rewrite of one width's blocks from the stored bit stream (code of
// row r, input i at bits (8r + i) * w .. , least significant bit first) into
// the plane layout: low 2 or 4 bits in the first plane, the rest in the
// following 2- and 1-bit planes. QX_REPACK_WIDTH is 3, 5, 6 or 7.
cbuffer args : register(b0) {
    uint nbr;
    uint nbc;
    uint blocks_offset;
};
RWStructuredBuffer<uint> blocks : register(u0);

#define QX_WORDS (4u * QX_REPACK_WIDTH)

// Adds `value` (bits wide) of row r, input i to the plane at word `at`.
void put_plane(inout uint words[QX_WORDS], uint at, uint bits, uint r, uint i, uint value) {
    if (bits == 1u) words[at + r / 4u] |= value << (8u * (r % 4u) + i);
    else if (bits == 2u) words[at + r / 2u] |= value << (16u * (r % 2u) + 2u * i);
    else words[at + r] |= value << (4u * i);
}

[numthreads(16, 16, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    if (id.x >= nbr || id.y >= nbc) return;
    const uint w = QX_REPACK_WIDTH;
    const uint base = blocks_offset + 4u * w * (id.x * nbc + id.y);
    uint src[QX_WORDS];
    uint dst[QX_WORDS];
    uint j;
    for (j = 0; j < QX_WORDS; j++) {
        src[j] = blocks[base + j];
        dst[j] = 0u;
    }
    for (uint c = 0; c < 128u; c++) {
        const uint bit = c * w;
        uint code = src[bit / 32u] >> (bit % 32u);
        if (bit % 32u + w > 32u) code |= src[bit / 32u + 1u] << (32u - bit % 32u);
        code &= (1u << w) - 1u;
        const uint r = c / 8u, i = c % 8u;
        if (w == 3u) {
            put_plane(dst, 0u, 2u, r, i, code & 3u);
            put_plane(dst, 8u, 1u, r, i, code >> 2);
        } else {
            put_plane(dst, 0u, 4u, r, i, code & 15u);
            if (w == 5u) put_plane(dst, 16u, 1u, r, i, code >> 4);
            else put_plane(dst, 16u, 2u, r, i, (code >> 4) & 3u);
            if (w == 7u) put_plane(dst, 24u, 1u, r, i, code >> 6);
        }
    }
    for (j = 0; j < QX_WORDS; j++) blocks[base + j] = dst[j];
}

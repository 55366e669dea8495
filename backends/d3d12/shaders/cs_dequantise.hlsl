// Expands every quantised block into a dense input-major matrix: thread x of
// group gx is row block gx * 8 + x, lane y takes groups y, y + 8, ... of each
// width 1..8; weights[column * 16m + 16 * row block + r] = scale * code + offset,
// the column of each input taken from `indices`.
cbuffer args : register(b0) {
    uint m;
    uint k1;
    uint k2;
    uint k3;
    uint k4;
    uint k5;
    uint k6;
    uint k7;
    uint k8;
    uint _weights_offset;  // not applied: the weights scratch always starts at 0
    uint _metas_offset;
    uint _blocks_offset;
    uint _indices_offset;
};
RWStructuredBuffer<float> weights : register(u0);
StructuredBuffer<uint> metas : register(t0);
StructuredBuffer<uint> blocks : register(t1);
StructuredBuffer<uint> indices : register(t2);

#define QX_BLOCKS blocks
#include "qblock.hlsli"

[numthreads(8, 8, 1)]
void main(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID) {
    const uint rb = group.x * 8u + thread.x;
    if (rb >= m) return;
    const uint counts[8] = {k1, k2, k3, k4, k5, k6, k7, k8};
    uint metas_before = 0u, words_before = 0u, groups_before = 0u;
    for (uint w = 1u; w <= 8u; w++) {
        const uint k = counts[w - 1u];
        for (uint g = thread.y; g < k; g += 8u) {
            const uint meta = metas[_metas_offset + metas_before + rb * k + g];
            const float offset = qscale_value(meta & 65535u);
            const float scale = qscale_value(meta >> 16);
            const uint base = _blocks_offset + words_before + (rb * k + g) * 4u * w;
            const uint first = _indices_offset + 8u * (groups_before + g);
            uint columns[8];
            uint i;
            for (i = 0; i < 8u; i++) columns[i] = indices[first + i];
            for (uint r = 0; r < 16u; r++) {
                uint q[8];
                qblock_row(base, w, r, q);
                for (i = 0; i < 8u; i++) {
                    precise float value = (float)q[i] * scale + offset;
                    weights[columns[i] * (16u * m) + 16u * rb + r] = value;
                }
            }
        }
        metas_before += m * k;
        words_before += m * k * 4u * w;
        groups_before += k;
    }
}

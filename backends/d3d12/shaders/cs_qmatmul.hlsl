// Quantised product for gathered input rows: y[p][16 rb + r] = sum over the
// blocks of row block rb of sum_i (scale * q_i + offset) * x_i. Thread x of
// group gx is row block gx * 8 + x; its 16 lanes (y) share the groups of
// each width (g = lane, lane + 16, ...), then their partial sums are added
// in group-shared memory in a fixed order, lane 0 first. Input rows walk
// gy, gy + 65,535, ...
cbuffer args : register(b0) {
    uint n;
    uint nbr;
    uint nbc1;
    uint nbc2;
    uint nbc3;
    uint nbc4;
    uint nbc5;
    uint nbc6;
    uint nbc7;
    uint nbc8;
    uint y_offset;
    uint _x_offset;
    uint _metas_offset;
    uint _blocks_offset;
};
RWStructuredBuffer<float> y : register(u0);
StructuredBuffer<float> x : register(t0);
StructuredBuffer<uint> metas : register(t1);
StructuredBuffer<uint> blocks : register(t2);

#define QX_BLOCKS blocks
#include "qblock.hlsli"

groupshared float sums[8][16];

[numthreads(8, 16, 1)]
void main(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID) {
    const uint rb = group.x * 8u + thread.x;
    const uint lane = thread.y;
    const uint counts[8] = {nbc1, nbc2, nbc3, nbc4, nbc5, nbc6, nbc7, nbc8};
    uint total_groups = 0u;
    uint w;
    for (w = 0u; w < 8u; w++) total_groups += counts[w];
    const uint K = 8u * total_groups;

    for (uint p = group.y; p < n; p += 65535u) {
        float partial[16];
        uint r;
        for (r = 0; r < 16u; r++) partial[r] = 0.0f;
        if (rb < nbr) {
            uint metas_before = 0u, words_before = 0u, groups_before = 0u;
            for (w = 1u; w <= 8u; w++) {
                const uint k = counts[w - 1u];
                for (uint g = lane; g < k; g += 16u) {
                    const uint meta = metas[_metas_offset + metas_before + rb * k + g];
                    const float offset = qscale_value(meta & 65535u);
                    const float scale = qscale_value(meta >> 16);
                    const uint first = _x_offset + p * K + 8u * (groups_before + g);
                    float xs[8];
                    float xsum = 0.0f;
                    uint i;
                    for (i = 0; i < 8u; i++) {
                        xs[i] = x[first + i];
                        xsum += xs[i];
                    }
                    const uint base = _blocks_offset + words_before + (rb * k + g) * 4u * w;
                    for (r = 0; r < 16u; r++) {
                        uint q[8];
                        qblock_row(base, w, r, q);
                        float dot = 0.0f;
                        for (i = 0; i < 8u; i++) dot += (float)q[i] * xs[i];
                        partial[r] += scale * dot + offset * xsum;
                    }
                }
                metas_before += nbr * k;
                words_before += nbr * k * 4u * w;
                groups_before += k;
            }
        }
        // Lane 0 stores, then lanes 1..15 add theirs one after another.
        for (uint turn = 0u; turn < 16u; turn++) {
            if (lane == turn) {
                for (r = 0; r < 16u; r++) sums[thread.x][r] = turn == 0u ? partial[r] : sums[thread.x][r] + partial[r];
            }
            GroupMemoryBarrierWithGroupSync();
        }
        if (rb < nbr) y[y_offset + p * (16u * nbr) + rb * 16u + lane] = sums[thread.x][lane];
        GroupMemoryBarrierWithGroupSync();
    }
}

// op_qmatmul, n input rows, 8-bit groups: group (bx, by) of 256 threads
// covers output rows 256 bx .. 256 bx + 255 (16 row blocks, one output row
// per thread) for input rows 32 by .. 32 by + 31. Per group of 8 inputs the
// rows' inputs and the blocks' scales and offsets are staged in x_shared,
// alpha_shared and beta_shared; the sums are added into y ([n][16 nbr]).
// x holds the gathered inputs group by group, n rows of 8 each.
#include <metal_stdlib>
using namespace metal;

#include "qmatmul_common.h"

kernel void taabe206(device const float *x [[buffer(0)]],
                    device const uint *metas [[buffer(1)]],
                    device const uchar *blocks [[buffer(2)]],
                    constant int &nbc [[buffer(3)]],
                    constant int &nbr [[buffer(4)]],
                    constant int &n [[buffer(5)]],
                    device atomic_float *y [[buffer(6)]],
                    uint2 group [[threadgroup_position_in_grid]],
                    uint t [[thread_index_in_threadgroup]]) {
    threadgroup float x_shared[256];
    threadgroup float alpha_shared[16];
    threadgroup float beta_shared[16];
    const uint width = 8;
    const uint rows = uint(max(n, 0)), outputs = 16u * uint(max(nbr, 0));
    const uint b = group.x * 16u + t / 16u, r = t % 16u, o = group.x * 256u + t;
    const uint row0 = group.y * 32u;
    const bool live = b < uint(max(nbr, 0));
    float acc[32];
    for (uint i = 0; i < 32u; i++) acc[i] = 0.0f;
    for (int g = 0; g < nbc; g++) {
        threadgroup_barrier(mem_flags::mem_threadgroup);
        const uint row = row0 + t / 8u;
        x_shared[t] = row < rows ? x[(ulong(g) * rows + row) * 8u + t % 8u] : 0.0f;
        if (t < 16u) {
            const uint bb = group.x * 16u + t;
            const uint pair = bb < uint(nbr) ? metas[ulong(bb) * ulong(uint(nbc)) + uint(g)] : 0u;
            alpha_shared[t] = pair_scale(pair);
            beta_shared[t] = pair_offset(pair);
        }
        threadgroup_barrier(mem_flags::mem_threadgroup);
        if (!live) continue;
        device const uchar *block = blocks + (ulong(b) * ulong(uint(nbc)) + uint(g)) * 16u * width;
        float c[8];
        for (uint k = 0; k < 8u; k++) c[k] = float(block_code(block, width, 8u * r + k));
        const float alpha = alpha_shared[t / 16u], beta = beta_shared[t / 16u];
        for (uint i = 0; i < 32u && row0 + i < rows; i++) {
            float dot = 0.0f, sum = 0.0f;
            for (uint k = 0; k < 8u; k++) {
                dot = dot + c[k] * x_shared[i * 8u + k];
                sum = sum + x_shared[i * 8u + k];
            }
            acc[i] = (dot * alpha + beta * sum) + acc[i];
        }
    }
    if (!live) return;
    for (uint i = 0; i < 32u && row0 + i < rows; i++)
        atomic_fetch_add_explicit(&y[ulong(row0 + i) * outputs + o], acc[i], memory_order_relaxed);
}

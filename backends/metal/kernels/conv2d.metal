// op_conv2d: group (0, b * out channels + oc, oy * out_w + ox) computes one
// output element; its threads split the in channels * kernel taps products,
// summed per SIMD group, then across the group from `partial`.
#include <metal_stdlib>
using namespace metal;

kernel void taabe1(constant int &stride [[buffer(0)]],
                   constant int &padding [[buffer(1)]],
                   constant int &batch_size [[buffer(2)]],
                   constant int &num_out_channels [[buffer(3)]],
                   constant int &num_in_channels [[buffer(4)]],
                   constant int &height [[buffer(5)]],
                   constant int &width [[buffer(6)]],
                   constant int &kernel_height [[buffer(7)]],
                   constant int &kernel_width [[buffer(8)]],
                   device float *oo [[buffer(9)]],
                   device const float *ii [[buffer(10)]],
                   device const float *ww [[buffer(11)]],
                   uint3 group [[threadgroup_position_in_grid]],
                   uint t [[thread_index_in_threadgroup]],
                   uint3 threads [[threads_per_threadgroup]],
                   uint lane [[thread_index_in_simdgroup]],
                   uint simd [[simdgroup_index_in_threadgroup]],
                   uint simd_width [[threads_per_simdgroup]]) {
    threadgroup float partial[1024];
    const uint size = threads.x;  // groups are one-dimensional
    if (stride < 1) return;
    const int out_h = (height + 2 * padding - kernel_height) / stride + 1;
    const int out_w = (width + 2 * padding - kernel_width) / stride + 1;
    if (out_h <= 0 || out_w <= 0) return;
    const uint bc = group.y;
    const uint oy = group.z / uint(out_w), ox = group.z % uint(out_w);
    if (bc >= uint(batch_size * num_out_channels) || oy >= uint(out_h)) return;
    const uint b = bc / uint(num_out_channels), oc = bc % uint(num_out_channels);
    const int taps = kernel_height * kernel_width, K = num_in_channels * taps;
    device const float *x = ii + ulong(b) * ulong(num_in_channels) * ulong(height) * ulong(width);
    device const float *w = ww + ulong(oc) * ulong(K);
    float s = 0.0f;
    for (uint k = t; k < uint(K); k += size) {
        const int ic = int(k) / taps, r = int(k) % taps;
        const int iy = int(oy) * stride - padding + r / kernel_width;
        const int ix = int(ox) * stride - padding + r % kernel_width;
        if (iy < 0 || iy >= height || ix < 0 || ix >= width) continue;
        s += w[k] * x[(ulong(ic) * ulong(height) + ulong(iy)) * ulong(width) + ulong(ix)];
    }
    s = simd_sum(s);
    if (lane == 0) partial[simd] = s;
    threadgroup_barrier(mem_flags::mem_threadgroup);
    if (t != 0) return;
    float total = 0.0f;
    for (uint g = 0; g < (size + simd_width - 1) / simd_width; g++) total += partial[g];
    oo[(ulong(bc) * ulong(out_h) + oy) * ulong(out_w) + ox] = total;
}

// op_softmax_i16: one group per row of int16 Q10 scores, int32 Q31
// probabilities out. Maxima and sums are joined per SIMD group, then across
// the group through max_cache and cache.
#include <metal_stdlib>
using namespace metal;

#include "fixed_point.h"

kernel void taabe146(constant int &length [[buffer(0)]],
                     device int *output [[buffer(1)]],
                     device const short *input [[buffer(2)]],
                     uint row [[threadgroup_position_in_grid]],
                     uint t [[thread_index_in_threadgroup]],
                     uint size [[threads_per_threadgroup]],
                     uint lane [[thread_index_in_simdgroup]],
                     uint simd [[simdgroup_index_in_threadgroup]],
                     uint width [[threads_per_simdgroup]]) {
    threadgroup short max_cache[1024];
    threadgroup long cache[1024];
    const int n = length;
    if (n <= 0) return;  // an empty row: nothing to write (and no sum to divide by)
    device const short *x = input + ulong(row) * ulong(uint(n));
    device int *y = output + ulong(row) * ulong(uint(n));
    const uint simd_groups = (size + width - 1) / width;

    short m = -32768;
    for (uint j = t; j < uint(n); j += size) m = x[j] > m ? x[j] : m;
    m = simd_max(m);
    if (lane == 0) max_cache[simd] = m;
    threadgroup_barrier(mem_flags::mem_threadgroup);
    int mx = -32768;
    for (uint s = 0; s < simd_groups; s++) mx = max(mx, int(max_cache[s]));

    long sum = 0;
    for (uint j = t; j < uint(n); j += size) {
        int d = int(x[j]) - mx;
        d = d < -32768 ? -32768 : d;
        int a = d == -32768 ? 32767 : -d;
        a = a < 16383 ? a : 16383;
        const ulong p = ulong(QX_EXP_MSB_TABLE[a >> 7]) * ulong(QX_EXP_LSB_TABLE[a & 127]);
        const int e = qx_sat32(long((p + (ulong(1) << 30)) >> 31));
        y[j] = e;
        sum += e;
    }
    sum = qx_simd_sum_long(sum);
    if (lane == 0) cache[simd] = sum;
    threadgroup_barrier(mem_flags::mem_threadgroup);
    long total = 0;
    for (uint s = 0; s < simd_groups; s++) total += cache[s];

    const long r = qx_sat32(long(ulong(1) << 62) / total);
    for (uint j = t; j < uint(n); j += size) y[j] = qx_sat32((r * long(y[j]) + (long(1) << 30)) >> 31);
}

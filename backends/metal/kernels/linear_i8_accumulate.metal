// op_linear_i8_accumulate: output[r][o] += sat16((sum of input[r][i] * weight[o][i] + bias[o] * 1024 + 64) >> 7).
// Group (bx, r) of (w, 16) threads: SIMD group y serves output bx * 16 + y,
// its lanes split the inputs. The sums are 64-bit, as on the CPU, so a long
// row of large products saturates instead of wrapping.
#include <metal_stdlib>
using namespace metal;

#include "fixed_point.h"

kernel void taabe150(constant int &output_length [[buffer(0)]],
                  constant int &input_length [[buffer(1)]],
                  device short *output [[buffer(2)]],
                  device const short *input [[buffer(3)]],
                  device const char *weight [[buffer(4)]],
                  device const char *bias [[buffer(5)]],
                  uint2 group [[threadgroup_position_in_grid]],
                  uint2 tid [[thread_position_in_threadgroup]],
                  uint2 size [[threads_per_threadgroup]]) {
    const uint o = group.x * 16u + tid.y;
    if (o >= uint(output_length)) return;  // the whole SIMD group: its lanes share o
    const uint n = uint(max(input_length, 0));
    device const short *x = input + ulong(group.y) * n;
    device const char *w = weight + ulong(o) * n;
    long acc = 0;
    for (uint j = tid.x; j < n; j += size.x) acc += int(w[j]) * int(x[j]);
    acc = qx_simd_sum_long(acc);
    if (tid.x != 0) return;
    const long t = (acc + long(bias[o]) * 1024 + 64) >> 7;
    device short *y = output + ulong(group.y) * ulong(uint(output_length)) + o;
    *y = short(qx_sat16(long(*y) + t));
}

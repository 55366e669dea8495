// op_normalize_i16: out = clamp(((x - mean[c]) * std_reciprocal[c]) >> 10)
// over [frames][features]; thread (c, f).
#include <metal_stdlib>
using namespace metal;

kernel void taabe334(constant int &num_frames [[buffer(0)]],
                     constant int &feature_length [[buffer(1)]],
                     device short *output [[buffer(2)]],
                     device const short *input [[buffer(3)]],
                     device const short *mean [[buffer(4)]],
                     device const short *std_reciprocal [[buffer(5)]],
                     uint2 gid [[thread_position_in_grid]]) {
    const uint c = gid.x, f = gid.y;
    if (c >= uint(feature_length) || f >= uint(num_frames)) return;
    const ulong i = ulong(f) * ulong(uint(feature_length)) + c;
    int v = ((int(input[i]) - int(mean[c])) * int(std_reciprocal[c])) >> 10;
    v = clamp(v, -32768, 32767);
    output[i] = short(v);
}

// op_quantize_rows_u8: thread (i, j) codes input row i * n + j (k floats)
// as uint8 with its (scale, min) pair at row i * max_length + position + j:
// code = round((x - min) / scale) clamped to 0..255, 0 for a constant row.
#include <metal_stdlib>
using namespace metal;

static inline uchar quantize_code(float x, float lo, float scale) {
    if (!(scale > 0.0f)) return 0;
    const float q = (x - lo) / scale;
    if (!(q > 0.0f)) return 0;
    if (q >= 255.0f) return 255;
    return uchar(round(q));
}

kernel void taabe121(constant int &m [[buffer(0)]],
                     constant int &n [[buffer(1)]],
                     constant int &k [[buffer(2)]],
                     constant int &max_length [[buffer(3)]],
                     constant int &position [[buffer(4)]],
                     device uchar *xq [[buffer(5)]],
                     device float *xm [[buffer(6)]],
                     device const float *xf [[buffer(7)]],
                     uint2 gid [[thread_position_in_grid]]) {
    const uint i = gid.x, j = gid.y;
    if (i >= uint(m) || j >= uint(n) || k <= 0) return;
    device const float *x = xf + (ulong(i) * ulong(uint(n)) + j) * ulong(uint(k));
    const long row = long(i) * long(max_length) + long(position) + long(j);
    float hi = x[0], lo = x[0];
    for (int c = 1; c < k; c++) {
        hi = fmax(hi, x[c]);
        lo = fmin(lo, x[c]);
    }
    const float scale = (hi - lo) / 255.0f;
    xm[2 * row] = scale;
    xm[2 * row + 1] = lo;
    device uchar *q = xq + ulong(row) * ulong(uint(k));
    for (int c = 0; c < k; c++) q[c] = quantize_code(x[c], lo, scale);
}

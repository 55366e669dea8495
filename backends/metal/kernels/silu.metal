// op_silu: y = x * sigmoid(x), the exponential kept from overflowing. The
// input comes before the output here.
#include <metal_stdlib>
using namespace metal;

kernel void taabe84(constant int &n [[buffer(0)]],
                    device const float *x [[buffer(1)]],
                    device float *y [[buffer(2)]],
                    uint i [[thread_position_in_grid]]) {
    if (i >= uint(n)) return;
    const float v = x[i];
    if (v >= 0.0f) {
        y[i] = v / (exp(-v) + 1.0f);
    } else {
        const float e = exp(v);
        y[i] = (e / (1.0f + e)) * v;
    }
}

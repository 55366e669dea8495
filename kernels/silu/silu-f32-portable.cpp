// SiLU by table lookup with linear interpolation over (-12, 12).
#include <math.h>

#include "kernels/silu/silu.h"
#include "kernels/tables/op_tables.h"

namespace qx_kernels {

static inline float silu_table_one(float x) {
    if (isnan(x)) return x;  // NaN in, NaN out: no index is formed from it
    if (x <= -12.0f) return 0.0f;
    if (x >= 12.0f) return x;
    const float c = (x + 12.0f) * 170.625f;
    int d = (int)c;
    // Just below 12, x + 12 rounds to 24 and c to 4095: interpolate on the
    // last interval instead of reading past the table.
    if (d > QX_SILU_TABLE_SIZE - 2) d = QX_SILU_TABLE_SIZE - 2;
    const float t0 = QX_SILU_TABLE[d], t1 = QX_SILU_TABLE[d + 1];
    return t0 + (c - (float)d) * (t1 - t0);
}

void silu_f32_portable(size_t n, const float *in, float *out) {
    for (size_t i = 0; i < n; i++) out[i] = silu_table_one(in[i]);
}

}  // namespace qx_kernels

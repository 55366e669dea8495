// Fixed-point recurrent cell: table sigmoid and tanh, then the coupled-gate
// cell update, in int16 with 32-bit products and arithmetic shifts.
#include "kernels/lstm/lstm.h"
#include "kernels/tables/op_tables.h"

namespace qx_kernels {

// Negative inputs wrap into the upper index range. For x = -100: u = 16284, i = 254, j = 255 and f
// = 28, so the result is (table[254] × 36 + table[255] × 28) >> 6.
int16_t sigmoid_i16_one(int16_t x) {
    const int32_t xc = x < -8192 ? -8192 : x > 8128 ? 8128 : x;
    const int32_t u = xc & 0x3FFF;
    const int32_t i = u >> 6, j = (u + 63) >> 6, f = xc & 0x3F;
    return (int16_t)((QX_SIGMOID_TABLE[i] * (64 - f) + QX_SIGMOID_TABLE[j] * f) >> 6);
}

void sigmoid_i16(int32_t count, const int16_t *in, int16_t *out) {
    for (int32_t k = 0; k < count; k++) out[k] = sigmoid_i16_one(in[k]);
}

// The sigmoid output s is never negative, so t never exceeds 32767 and only the lower clamp is
// written.
void tanh_i16(int32_t count, const int16_t *in, int16_t *out) {
    for (int32_t k = 0; k < count; k++) {
        const int32_t s = sigmoid_i16_one(sat_i16(2 * (int32_t)in[k]));
        const int32_t t = 2 * s - 32768;
        out[k] = (int16_t)(t < -32768 ? -32768 : t);
    }
}

// Same step order as the SIMD bodies: z is overwritten with tanh(c) only after the update has used
// its sigmoid.
void lstm_cell_i16_portable(const lstm_cell_slices *s) {
    const int32_t n = s->len;
    sigmoid_i16(n, s->z, s->z);
    tanh_i16(n, s->g, s->g);
    sigmoid_i16(n, s->o, s->o);
    lstm_cell_update_from(s, 0);
    tanh_i16(n, s->c, s->z);
    lstm_output_from(s, 0);
}

}  // namespace qx_kernels

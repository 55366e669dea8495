// op_lstm_cell_i16: the fixed-point recurrent cell, table sigmoid and tanh in
// Q15 of Q10 values, then the coupled-gate cell update. Every variant gives
// the portable results.
#pragma once

#include <stdint.h>

namespace qx_kernels {

int16_t sigmoid_i16_one(int16_t x);
void sigmoid_i16(int32_t count, const int16_t *in, int16_t *out);
void tanh_i16(int32_t count, const int16_t *in, int16_t *out);
void sigmoid_i16_sse41_x8(int32_t count, const int16_t *in, int16_t *out);
void sigmoid_i16_sse41(int32_t count, const int16_t *in, int16_t *out);
void sigmoid_i16_avx2_x16(int32_t count, const int16_t *in, int16_t *out);
void sigmoid_i16_avx2(int32_t count, const int16_t *in, int16_t *out);

// One cell step over units [0, len) of a chunk: z, g, o are the chunk's gate
// slices, c the cell state and h the output.
struct lstm_cell_slices {
    int16_t *z, *g, *o, *c, *h;
    int32_t len;
};

// Scalar pieces shared by every level, for units [k, len) (the SIMD bodies'
// tails; the portable body from 0).
static inline int16_t sat_i16(int32_t v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
// tanh first step: the input doubled with saturation.
static inline void tanh_i16_double_from(int32_t k, int32_t count, const int16_t *in, int16_t *out) {
    for (; k < count; k++) out[k] = sat_i16(2 * (int32_t)in[k]);
}
// tanh last step: 2s - 32768 from the sigmoid s (11..32755, so it fits).
static inline void tanh_i16_finish_from(int32_t k, int32_t count, int16_t *out) {
    for (; k < count; k++) out[k] = (int16_t)(2 * (int32_t)out[k] - 32768);
}
// Cell update c = c (1 - z) + z g.
static inline void lstm_cell_update_from(const lstm_cell_slices *s, int32_t k) {
    for (; k < s->len; k++) {
        const int32_t z = s->z[k];
        const int32_t kept = ((int32_t)s->c[k] * (32767 - z) + 0x4000) >> 15;
        const int32_t added = (z * s->g[k] + 0x80000) >> 20;
        s->c[k] = sat_i16(kept + added);
    }
}
// Output h = z o, z holding tanh(c).
static inline void lstm_output_from(const lstm_cell_slices *s, int32_t k) {
    for (; k < s->len; k++) s->h[k] = (int16_t)(((int32_t)s->z[k] * s->o[k] + 0x80000) >> 20);
}

typedef void (*lstm_cell_i16_fn)(const lstm_cell_slices *s);
void lstm_cell_i16_portable(const lstm_cell_slices *s);
void lstm_cell_i16_sse41_x8(const lstm_cell_slices *s);  // len % 8 == 0
void lstm_cell_i16_sse41(const lstm_cell_slices *s);
void lstm_cell_i16_avx2_x16(const lstm_cell_slices *s);  // len % 16 == 0
void lstm_cell_i16_avx2(const lstm_cell_slices *s);

}  // namespace qx_kernels

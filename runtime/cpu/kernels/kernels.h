// Per-level CPU kernel bodies of the non-matrix operators. Each variant
// lives in its own file named for its instruction set (portable, sse41, avx,
// avx2, avx512); the operator entries pick one by the device's level (and,
// for some, the shape). No body assumes aligned addresses.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qx_kernels {

// ---- Range kernels of the element-wise float operators, the layer norm and
// the row quantisation: each works on the n elements or `rows` rows it is
// given (any count, any alignment), so a pool task runs it on its own
// range; the generic operators run the portable forms. Every variant of one
// kernel gives the portable form's bits. A CPU device holds the variants of
// its level in its cpu_kernels (cpu-kernels.h).
// op_add, op_mul: out[i] = a[i] op b[i]; op_scale: out[i] = in[i] * s.
typedef void (*binary_f32_fn)(size_t n, const float *a, const float *b, float *out);
typedef void (*scale_f32_fn)(size_t n, float s, const float *in, float *out);
void add_f32_portable(size_t n, const float *a, const float *b, float *out);
void add_f32_sse41(size_t n, const float *a, const float *b, float *out);
void add_f32_avx(size_t n, const float *a, const float *b, float *out);
void add_f32_avx512(size_t n, const float *a, const float *b, float *out);
void mul_f32_portable(size_t n, const float *a, const float *b, float *out);
void mul_f32_sse41(size_t n, const float *a, const float *b, float *out);
void mul_f32_avx(size_t n, const float *a, const float *b, float *out);
void mul_f32_avx512(size_t n, const float *a, const float *b, float *out);
void scale_f32_portable(size_t n, float s, const float *in, float *out);
void scale_f32_sse41(size_t n, float s, const float *in, float *out);
void scale_f32_avx(size_t n, float s, const float *in, float *out);
void scale_f32_avx512(size_t n, float s, const float *in, float *out);
// op_add_vector, op_sub_vector, op_div_vector: out[r][c] = a[r][c] op v[c].
typedef void (*row_vector_f32_fn)(size_t rows, size_t cols, const float *a, const float *v, float *out);
void add_row_vector_f32_portable(size_t rows, size_t cols, const float *a, const float *v, float *out);
void add_row_vector_f32_sse41(size_t rows, size_t cols, const float *a, const float *v, float *out);
void add_row_vector_f32_avx(size_t rows, size_t cols, const float *a, const float *v, float *out);
void add_row_vector_f32_avx512(size_t rows, size_t cols, const float *a, const float *v, float *out);
void sub_row_vector_f32_portable(size_t rows, size_t cols, const float *a, const float *v, float *out);
void div_row_vector_f32_portable(size_t rows, size_t cols, const float *a, const float *v, float *out);
// op_silu, CPU table form: x * sigmoid(x) interpolated in QX_SILU_TABLE
// over (-12, 12); 0 from -12 down, x from 12 up and for NaN.
typedef void (*unary_f32_fn)(size_t n, const float *in, float *out);
void silu_f32_portable(size_t n, const float *in, float *out);
void silu_f32_sse41(size_t n, const float *in, float *out);
void silu_f32_avx2(size_t n, const float *in, float *out);
void silu_f32_avx512(size_t n, const float *in, float *out);
// op_layer_norm over whole rows: (x - mean) * (1 / sqrt(var + eps)) * gamma
// + beta, both sums in column order. out may be x.
typedef void (*layer_norm_rows_fn)(size_t rows, size_t cols, const float *x, const float *gamma, const float *beta,
                                   float eps, float *out);
void layer_norm_rows_f32_portable(size_t rows, size_t cols, const float *x, const float *gamma, const float *beta,
                                float eps, float *out);
void layer_norm_rows_f32_sse41(size_t rows, size_t cols, const float *x, const float *gamma, const float *beta,
                               float eps, float *out);
void layer_norm_rows_f32_avx(size_t rows, size_t cols, const float *x, const float *gamma, const float *beta,
                             float eps, float *out);
// op_quantize_rows_u8: source row r to codes row r and the pair
// (scale, min) at pairs[2r], pairs[2r + 1].
typedef void (*quantize_rows_u8_fn)(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs);
void quantize_rows_u8_portable(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs);
void quantize_rows_u8_sse41(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs);
void quantize_rows_u8_avx2(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs);
void quantize_rows_u8_avx512(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs);
// The minimum and maximum of one row of cols >= 1 values as the fminf and
// fmaxf chains from the first value give them.
void quantize_row_range_u8(const float *x, size_t cols, float *mn, float *mx);
// op_rotary_embedding over rows [begin, end) of [N][T][heads][D], row f at
// position first + f % T: the pairs (i, D/2 + i) of every head rotated by
// expf(i * step) * position. In place when out is in.
void rotary_rows_f32_portable(size_t begin, size_t end, size_t T, size_t heads, size_t D, int32_t first, float step,
                            const float *in, float *out);

// ---- op_conv2d: one output value, a dot product over kernel rows. Row kh of
// the input window starts at in + kh * in_row_stride and row kh of the
// weights at w + kh * span; each row is `span` contiguous floats.
float conv_dot_f32_portable(const float *in, size_t in_row_stride, const float *w, size_t kh, size_t span);
float conv_dot_f32_sse41(const float *in, size_t in_row_stride, const float *w, size_t kh, size_t span);
float conv_dot_f32_avx2(const float *in, size_t in_row_stride, const float *w, size_t kh, size_t span);

// ---- op_linear_i8 / op_linear_i8_accumulate: Σ w[k] × x[k] over n inputs,
// accumulated in 64 bits so long rows of extreme values cannot overflow.
int64_t linear_dot_i8_portable(const int16_t *x, const int8_t *w, size_t n);
int64_t linear_dot_i8_sse41(const int16_t *x, const int8_t *w, size_t n);  // 8 per step, scalar tail
int64_t linear_dot_i8_avx2(const int16_t *x, const int8_t *w, size_t n);   // 16 per step, scalar tail
// Terms [k, n) added singly to acc: the portable rule and the SIMD tails.
static inline int64_t linear_dot_i8_from(int64_t acc, const int16_t *x, const int8_t *w, size_t k, size_t n) {
    for (; k < n; k++) acc += (int32_t)w[k] * (int32_t)x[k];
    return acc;
}
// Two outputs per pass over one input row (rows w0 and w1).
void linear_dot2_i8_sse41(const int16_t *x, const int8_t *w0, const int8_t *w1, size_t n, int64_t out[2]);
void linear_dot2_i8_avx2(const int16_t *x, const int8_t *w0, const int8_t *w1, size_t n, int64_t out[2]);

// Final rounding of the linear layers from the 64-bit accumulator.
static inline int16_t linear_i8_store(int64_t acc) {
    int64_t y = (acc + 64) >> 7;
    return (int16_t)(y < -32768 ? -32768 : y > 32767 ? 32767 : y);
}
static inline int16_t linear_i8_accumulate(int16_t out, int64_t acc) {
    int64_t y = (int64_t)out + ((acc + 64) >> 7);
    return (int16_t)(y < -32768 ? -32768 : y > 32767 ? 32767 : y);
}

// ---- op_matmul: Σ x[k] × w[k]
float matmul_dot_f32_portable(const float *x, const float *w, size_t n);
float matmul_dot_f32_avx2(const float *x, const float *w, size_t n);  // n % 32 == 0

// ---- op_softmax: one row of n >= 1 values
void softmax_row_f32_portable(const float *in, float *out, size_t n);
void softmax_row_f32_sse41(const float *in, float *out, size_t n);  // n % 4 == 0
void softmax_row_f32_avx2(const float *in, float *out, size_t n);   // n % 8 == 0

// ---- op_softmax_i16: one row of n >= 1 Q10 values to Q31 probabilities
void softmax_row_i16_portable(const int16_t *in, int32_t *out, size_t n);
void softmax_row_i16_sse41(const int16_t *in, int32_t *out, size_t n);  // n % 8 == 0
void softmax_row_i16_avx2(const int16_t *in, int32_t *out, size_t n);   // n % 16 == 0
// e^(-d/1024) in Q31 for a Q10 distance d >= 0 (242 from 16383 on).
uint32_t exp_q31_i16(int32_t d);

// ---- op_normalize_i16: rows of n channels
void normalize_rows_i16_portable(const int16_t *in, int16_t *out, const int16_t *mean, const int16_t *scale,
                               size_t rows, size_t n);
void normalize_rows_i16_sse41(const int16_t *in, int16_t *out, const int16_t *mean, const int16_t *scale,
                              size_t rows, size_t n);  // n % 8 == 0
void normalize_rows_i16_avx2(const int16_t *in, int16_t *out, const int16_t *mean, const int16_t *scale,
                             size_t rows, size_t n);  // n % 16 == 0

// ---- op_lstm_cell_i16: table sigmoid and tanh in Q15 of Q10 values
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

void lstm_cell_i16_portable(const lstm_cell_slices *s);
void lstm_cell_i16_sse41_x8(const lstm_cell_slices *s);  // len % 8 == 0
void lstm_cell_i16_sse41(const lstm_cell_slices *s);
void lstm_cell_i16_avx2_x16(const lstm_cell_slices *s);  // len % 16 == 0
void lstm_cell_i16_avx2(const lstm_cell_slices *s);

}  // namespace qx_kernels

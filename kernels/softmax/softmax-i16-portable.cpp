// Fixed-point softmax: Q10 scores to Q31 probabilities with two exponential
// tables and integer arithmetic only, so every processor gives the same bits.
#include "kernels/softmax/softmax.h"
#include "kernels/tables/op_tables.h"

namespace qx_kernels {

uint32_t exp_q31_i16(int32_t d) {
    if (d > 32767) return 242;
    const int32_t q = d < 16383 ? d : 16383;
    const uint64_t p = (uint64_t)QX_EXP_MSB_TABLE[q >> 7] * QX_EXP_LSB_TABLE[q & 127];
    return p > 0x3FFFFFFFBFFFFFFFull ? 2147483647u : (uint32_t)((p + (1ull << 30)) >> 31);
}

void softmax_row_i16_portable(const int16_t *in, int32_t *out, size_t n) {
    int16_t m = in[0];
    for (size_t j = 1; j < n; j++) m = in[j] > m ? in[j] : m;
    uint64_t s = 0;
    for (size_t j = 0; j < n; j++) {
        const uint32_t e = exp_q31_i16((int32_t)m - in[j]);
        out[j] = (int32_t)e;
        s += e;
    }
    // s >= 2147483646: the maximum's own term is in it.
    int64_t inv = (int64_t)((1ull << 62) / s);
    if (inv > 2147483647) inv = 2147483647;
    for (size_t j = 0; j < n; j++) {
        const uint64_t p = (uint64_t)inv * (uint32_t)out[j];
        out[j] = p > 0x3FFFFFFFBFFFFFFFull ? 2147483647 : (int32_t)((p + (1ull << 30)) >> 31);
    }
}

}  // namespace qx_kernels

// Portable input quantisation: one group at a time, the plain form of the
// SSE4.1, AVX and AVX2 quantisers (qgroup-prepare.h), which give its bits.
#include "kernels/qmatmul/qgroup-prepare.h"

void qgroup_quantize_portable(const float *x, const qgroup_inputs *out, size_t begin, size_t end) {
    qgroup_quantize_range(x, out, begin, end);
}

// SSE4.1 input preparation: quantisation of input groups (widths 1-4) and
// group sums (widths 5-8). Four groups are summed at once as transposed
// columns, added in the same left-to-right order as one group alone.
#include "kernels/qmatmul/qgroup-prepare.h"
#include "kernels/qmatmul/qgroup-sums-sse41.h"

void qgroup_quantize_sse41(const float *x, const qgroup_inputs *out, size_t begin, size_t end) {
    qgroup_quantize_range(x, out, begin, end);
}

void qgroup_sums_sse41(const float *x, const qgroup_inputs *out, size_t begin, size_t end) {
    qgroup_sums_sse41_from(x, out->sums, begin, end);
}

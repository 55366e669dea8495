// Portable group sums: four groups at a time as transposed columns, added
// in the same left-to-right order as one group alone.
#include "kernels/qmatmul/qmatmul.h"

void qgroup_sums_portable(const float *x_all, const qgroup_inputs *out, size_t begin, size_t end) {
    size_t i = begin;
    for (; i + 4 <= end; i += 4) {
        const float *x = x_all + 8 * i;
        float s[4];
        for (int l = 0; l < 4; l++) s[l] = x[8 * l];
        for (int k = 1; k < 8; k++)
            for (int l = 0; l < 4; l++) s[l] = s[l] + x[8 * l + k];
        for (int l = 0; l < 4; l++) out->sums[i + l] = s[l];
    }
    for (; i < end; i++) {
        const float *x = x_all + 8 * i;
        float s = x[0];
        for (int k = 1; k < 8; k++) s = s + x[k];
        out->sums[i] = s;
    }
}

// AVX2 6-bit matrix-vector kernel.
#include "kernels/qmatmul/avx2/qmatmul-avx2-body.h"

QX_AVX2_QMV_KERNEL(6, float)

// AVX2 2-bit matrix-vector kernel.
#include "kernels/qmatmul/qmatmul-avx2-body.h"

QX_AVX2_QMV_KERNEL(2, int)

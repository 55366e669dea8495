// AVX2 2-bit matrix-matrix kernel.
#include "kernels/qmatmul/qmatmul-avx2-body.h"

QX_AVX2_QMM_KERNEL(2, int)

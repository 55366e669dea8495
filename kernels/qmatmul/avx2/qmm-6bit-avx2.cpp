// AVX2 6-bit matrix-matrix kernel.
#include "kernels/qmatmul/avx2/qmatmul-avx2-body.h"

QX_AVX2_QMM_KERNEL(6, float)

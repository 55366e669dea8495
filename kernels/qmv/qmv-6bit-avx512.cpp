// AVX-512F 6-bit matrix-vector kernel.
#include "kernels/qmatmul/qmatmul-avx512.h"

QX_AVX512_KERNELS_QMV(6)

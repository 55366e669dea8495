// AVX-512F 8-bit matrix-vector kernel.
#include "kernels/qmatmul/qmatmul-avx512.h"

QX_AVX512_KERNELS_QMV(8)

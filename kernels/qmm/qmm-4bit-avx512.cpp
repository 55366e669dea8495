// AVX-512F 4-bit matrix-matrix kernel.
#include "kernels/qmatmul/qmatmul-avx512.h"

QX_AVX512_KERNELS_QMM(4)

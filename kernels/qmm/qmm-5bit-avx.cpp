// AVX 5-bit matrix-matrix kernel (single-precision path).
#include "kernels/qmatmul/qmatmul-avx.h"

QX_ROW_PACKED_QMM(avx, avx_level, 5)

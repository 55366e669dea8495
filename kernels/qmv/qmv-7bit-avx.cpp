// AVX 7-bit matrix-vector kernel (single-precision path).
#include "kernels/qmatmul/qmatmul-avx.h"

QX_ROW_PACKED_QMV(avx, avx_level, 7)

// AVX 4-bit matrix-matrix kernel (integer path: input groups quantised to 8-bit codes).
#include "kernels/qmatmul/qmatmul-avx.h"

QX_ROW_PACKED_QMM(avx, avx_level, 4)

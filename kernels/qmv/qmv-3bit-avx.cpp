// AVX 3-bit matrix-vector kernel (integer path: input groups quantised to 8-bit codes).
#include "kernels/qmatmul/qmatmul-avx.h"

QX_ROW_PACKED_QMV(avx, avx_level, 3)

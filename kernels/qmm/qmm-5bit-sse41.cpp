// SSE4.1 5-bit matrix-matrix kernel (single-precision path).
#include "kernels/qmatmul/qmatmul-sse41.h"

QX_ROW_PACKED_QMM(sse41, sse41_level, 5)

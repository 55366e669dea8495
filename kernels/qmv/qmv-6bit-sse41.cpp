// SSE4.1 6-bit matrix-vector kernel (single-precision path).
#include "kernels/qmatmul/qmatmul-sse41.h"

QX_ROW_PACKED_QMV(sse41, sse41_level, 6)

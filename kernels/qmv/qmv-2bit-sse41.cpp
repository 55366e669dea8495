// SSE4.1 2-bit matrix-vector kernel (integer path: input groups quantised to 8-bit codes).
#include "kernels/qmatmul/qmatmul-sse41.h"

QX_ROW_PACKED_QMV(sse41, sse41_level, 2)

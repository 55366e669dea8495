// SSE4.1 3-bit matrix-matrix kernel (integer path: input groups quantised to 8-bit codes).
#include "kernels/qmatmul/qmatmul-sse41.h"

QX_ROW_PACKED_QMM(sse41, sse41_level, 3)

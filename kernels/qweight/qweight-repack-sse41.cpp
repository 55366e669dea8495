// SSE4.1 repack row: widths 3 to 8 into the row-packed layout.
#include "kernels/qmatmul/qweight-row-packed.h"
#include "kernels/qmatmul/qweight-repack-sse41.h"

QX_DEFINE_REPACK_ROW(sse41, deinterleave_words, deinterleave_dwords)

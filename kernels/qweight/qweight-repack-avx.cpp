// AVX repack row: the bytes of the SSE4.1 row, in VEX-encoded 128-bit
// instructions.
#include "kernels/qmatmul/qweight-row-packed.h"
#include "kernels/qmatmul/qweight-repack-sse41.h"

QX_DEFINE_REPACK_ROW(avx, deinterleave_words, deinterleave_dwords)

// Device module: row quantisation to uint8 codes.
#include "backends/cuda/kernels/op_kernels.h"
#include "backends/cuda/kernels/quantize_rows_body.h"

__global__ void taabe92(unsigned char *codes, float *pairs, float *in, int pair_stride, int first_pair, int outer,
                        int inner, int n) {
    grid_gpu g;
    quantize_rows_body(g, codes, pairs, in, pair_stride, first_pair, outer, inner, n);
}

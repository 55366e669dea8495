// Device module: byte-element transpose.
#include "backends/cuda/kernels/bytes_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe119(int batch, int rows, int cols, int len, unsigned char *out, unsigned char *in) {
    grid_gpu g;
    transpose_body(g, batch, rows, cols, len, out, in);
}

// Device module: in-place row shift.
#include "backends/cuda/kernels/bytes_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe42(unsigned char *rows, int row_bytes, int shift) {
    grid_gpu g;
    shift_rows_body(g, rows, row_bytes, shift);
}

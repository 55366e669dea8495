// Device module: fixed-point recurrent cell.
#include "backends/cuda/kernels/lstm_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe335(int n, short *h, short *gates, short *c, short *z, short *cand, short *o) {
    grid_gpu g;
    lstm_cell_body(g, n, h, gates, c, z, cand, o);
}

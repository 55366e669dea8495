// Device module: rotary position embedding.
#include "backends/cuda/kernels/attention_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe133(float *out, float *in, int batch, int positions, int heads, int size, int first, float step) {
    grid_gpu g;
    rotary_body(g, out, in, batch, positions, heads, size, first, step);
}

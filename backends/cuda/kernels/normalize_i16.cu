// Device module: int16 channel normalisation.
#include "backends/cuda/kernels/bytes_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe306(int channels, int frames, short *out, short *in, short *mean, short *scale) {
    grid_gpu g;
    normalize_i16_body(g, channels, frames, out, in, mean, scale);
}

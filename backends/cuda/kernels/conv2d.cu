// Device module: direct convolution.
#include "backends/cuda/kernels/conv2d_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe212(int out_h, int out_w, int stride, int pad, int batch, int cout, int cin, int height, int width,
                         int kh, int kw, float *out, float *in, float *w) {
    grid_gpu g;
    conv2d_body(g, out_h, out_w, stride, pad, batch, cout, cin, height, width, kh, kw, out, in, w);
}

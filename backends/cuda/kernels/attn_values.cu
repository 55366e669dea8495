// Device module: attention values, float values.
#include "backends/cuda/kernels/attention_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe130(float *P, float *O, float *V, int batch, int queries, int keys, int heads, int kv_heads,
                         int group, int size) {
    grid_gpu g;
    attn_values_body(g, P, O, V, batch, queries, keys, heads, kv_heads, group, size);
}

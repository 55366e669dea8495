// Device module: attention values, uint8 values.
#include "backends/cuda/kernels/attention_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe130(float *O, unsigned char *codes, float *pairs, float *P, int batch, int queries, int keys,
                         int capacity, int heads, int kv_heads, int size) {
    grid_gpu g;
    attn_values_u8_body(g, O, codes, pairs, P, batch, queries, keys, capacity, heads, kv_heads, size);
}

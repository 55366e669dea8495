// Device module: attention scores, uint8 keys.
#include "backends/cuda/kernels/attention_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe93(float *Q, unsigned char *codes, float *pairs, float *S, int batch, int queries, int keys,
                        int capacity, int heads, int kv_heads, int size, float scale) {
    grid_gpu g;
    attn_scores_u8_body(g, Q, codes, pairs, S, batch, queries, keys, capacity, heads, kv_heads, size, scale);
}

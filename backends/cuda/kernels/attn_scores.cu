// Device module: attention scores, float keys.
#include "backends/cuda/kernels/attention_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe93(float *S, float *Q, float *K, int batch, int queries, int keys, int heads, int kv_heads,
                        int group, int size, float scale) {
    grid_gpu g;
    attn_scores_body(g, S, Q, K, batch, queries, keys, heads, kv_heads, group, size, scale);
}

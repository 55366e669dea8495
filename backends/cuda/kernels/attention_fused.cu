// Device module: fused attention.
#include "backends/cuda/kernels/attention_fused_body.h"
#include "backends/cuda/kernels/attention_fused_kernels.h"

__global__ void taabe249(float *m, float *l, int q, int heads, int qb) {
    grid_gpu g;
    attn_init_body(g, m, l, q, heads, qb);
}

__global__ void taabe176(float *p, float *queries, float *keys, float *values, float *m, float *l, int q, int n,
                         int heads, int kv_heads, int group, int d, int qb, float scale) {
    grid_gpu g;
    attn_partial_body(g, p, queries, keys, values, m, l, q, n, heads, kv_heads, group, d, qb, scale);
}

__global__ void taabe193(float *out, float *p, float *m, float *l, int q, int heads, int d) {
    grid_gpu g;
    attn_merge_body(g, out, p, m, l, q, heads, d);
}

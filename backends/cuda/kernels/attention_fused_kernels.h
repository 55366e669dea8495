// Kernels of the fused attention (module attention_fused.cu), C++ linkage as
// in cuda_kernels.h. Keys are split into 5 partitions; partial results live
// in P [B][Q][H][5][D], running maxima M and sums L [B][H][Q][5].
#pragma once

#include "backends/cuda/kernels/cuda_kernels.h"

// M = -infinity, L = 0 for every (b, h, q, partition).
QX_KERNEL void taabe249(float *m, float *l, int q, int heads, int qb);
// Partial attention of one partition per warp (online softmax over tiles of
// 256 keys).
QX_KERNEL void taabe176(float *p, float *queries, float *keys, float *values, float *m, float *l, int q, int n,
                        int heads, int kv_heads, int group, int d, int qb, float scale);
// Merge of the partitions into the output.
QX_KERNEL void taabe193(float *out, float *p, float *m, float *l, int q, int heads, int d);

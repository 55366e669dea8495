// Launchers of the attention operators: rotary embedding, scores and
// probability-weighted values with float or uint8 keys and values.
#include <math.h>
#include <stdint.h>

#include "backends/cuda/cuda_launch.h"
#include "backends/cuda/cuda_ops.h"
#include "backends/cuda/kernels/op_kernels.h"
#include "runtime/op_params.h"

using namespace qx_cuda;

namespace {

// The two overloads of each attention kernel.
typedef void (*values_f32)(float *, float *, float *, int, int, int, int, int, int, int);
typedef void (*values_u8)(float *, unsigned char *, float *, float *, int, int, int, int, int, int, int);
typedef void (*scores_f32)(float *, float *, float *, int, int, int, int, int, int, int, float);
typedef void (*scores_u8)(float *, unsigned char *, float *, float *, int, int, int, int, int, int, int, float);

// Scores: block (32, heads), one warp per head, grid (batch, queries, keys)
// while the block stays within 1024 threads (up to 32 heads). With more
// heads they are split into ceil(heads / 32) equal groups of at most 32
// heads; the grid's x extent runs over (sequence, group), batch * groups
// blocks, and the kernel finds the group from gridDim.x / batch.
struct geometry {
    dim3 grid, block;
};
geometry scores_geometry(int32_t batch, int32_t queries, int32_t keys, int32_t heads) {
    if (heads <= 32) return {d3(batch, queries, keys), d3(32, heads)};
    const int32_t groups = ceil_div(heads, 32);
    const int64_t x = int64_t(batch) * groups;
    return {d3(x > INT32_MAX ? -1 : int32_t(x), queries, keys), d3(32, ceil_div(heads, groups))};
}

}  // namespace

// (batch, positions, heads, head size, first position, log-frequency step as
// float): block (b, t, i) for the first half of the head size.
qx_status_t op_rotary_embedding_cuda(void *, void *, op_args *a) {
    using namespace op_rotary_embedding;
    const int32_t *p = a->params;
    return launch(taabe133, d3(p[P_N], p[P_T], p[P_D] / 2), d3(256), dev<float>(a, T_OUT), dev<float>(a, T_IN), p[P_N],
                  p[P_T], p[P_HEADS], p[P_D], p[P_FIRST], op_param_f32(a, P_STEP));
}

// (batch, queries, keys, heads, kv heads, head size); the host passes the
// heads per kv head.
qx_status_t op_attn_values_cuda(void *, void *, op_args *a) {
    using namespace op_attn_values;
    const int32_t *p = a->params;
    return launch(static_cast<values_f32>(taabe130), d3(p[P_B], p[P_H], p[P_TQ]), d3(32, ceil_div(p[P_D], 32)),
                  dev<float>(a, T_P), dev<float>(a, T_O), dev<float>(a, T_V), p[P_B], p[P_TQ], p[P_TK], p[P_H],
                  p[P_HKV], p[P_H] / p[P_HKV], p[P_D]);
}

// (batch, queries, keys, key capacity, heads, kv heads, head size).
qx_status_t op_attn_values_u8_cuda(void *, void *, op_args *a) {
    using namespace op_attn_values_u8;
    const int32_t *p = a->params;
    return launch(static_cast<values_u8>(taabe130), d3(p[P_B], p[P_H], p[P_TQ]), d3(32, ceil_div(p[P_D], 32)),
                  dev<float>(a, T_O), dev<unsigned char>(a, T_V_CODES), dev<float>(a, T_V_PAIRS), dev<float>(a, T_P),
                  p[P_B], p[P_TQ], p[P_TK], p[P_C], p[P_H], p[P_HKV], p[P_D]);
}

// As operator 21; scale 1 / sqrtf(head size).
qx_status_t op_attn_scores_cuda(void *, void *, op_args *a) {
    using namespace op_attn_scores;
    const int32_t *p = a->params;
    const geometry g = scores_geometry(p[P_B], p[P_TQ], p[P_TK], p[P_H]);
    return launch(static_cast<scores_f32>(taabe93), g.grid, g.block, dev<float>(a, T_S), dev<float>(a, T_Q),
                  dev<float>(a, T_K), p[P_B], p[P_TQ], p[P_TK], p[P_H], p[P_HKV], p[P_H] / p[P_HKV], p[P_D],
                  1.0f / sqrtf(float(p[P_D])));
}

// As operator 22.
qx_status_t op_attn_scores_u8_cuda(void *, void *, op_args *a) {
    using namespace op_attn_scores_u8;
    const int32_t *p = a->params;
    const geometry g = scores_geometry(p[P_B], p[P_TQ], p[P_TK], p[P_H]);
    return launch(static_cast<scores_u8>(taabe93), g.grid, g.block, dev<float>(a, T_Q),
                  dev<unsigned char>(a, T_K_CODES), dev<float>(a, T_K_PAIRS), dev<float>(a, T_S), p[P_B], p[P_TQ],
                  p[P_TK], p[P_C], p[P_H], p[P_HKV], p[P_D], 1.0f / sqrtf(float(p[P_D])));
}

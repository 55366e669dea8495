// CPU kernels of operators 20 to 25. The score and value products run one
// item per (sequence, query head) pair (float) or per tile of a grid of
// (sequence range, head range) tiles (uint8: one tile per pair with a pool,
// one tile without); fused attention runs a grid of at most threads x
// threads tiles, each with its own score block; the whole uint8 layer (25)
// runs one item per pair through all three steps. Each item calls the
// level's kernel from the device's configuration.
#include <limits.h>
#include <math.h>

#include "base/errors.h"
#include "base/memory.h"
#include "kernels/attention/attention.h"
#include "runtime/op_params.h"
#include "runtime/ops/cpu_common.h"

namespace {

// Estimated cost of one of `tasks` equal parts of a score or value product
// (multiply-adds of the level's vector code), for the pool's split.
size_t attn_item_ps(const cpu_device *dev, const attn_dims *d, size_t tasks) {
    const size_t madds = (size_t)d->B * (size_t)d->H * (size_t)d->Tq * (size_t)d->Tk * (size_t)d->D;
    return cpu_work_ps(dev, CPU_WORK_VECTOR, madds / (tasks > 0 ? tasks : 1));
}

// Sequences and heads of tile (i, j) of a bt x ht grid.
void attn_tile_range(size_t n, size_t parts, size_t i, int32_t *begin, int32_t *end) {
    *begin = (int32_t)((i * n) / parts);
    *end = (int32_t)(((i + 1) * n) / parts);
}

// A float score or value product: item t is the pair (t / H, t % H).
struct pairs_job {
    const attn_args *a;
    attn_f32_fn kernel;
};

void pairs_item(void *context, size_t t) {
    const pairs_job *job = (const pairs_job *)context;
    job->kernel(job->a, t);
}

// A uint8 score or value product over a bt x ht grid of tiles.
struct tiles_job {
    const attn_args *a;
    attn_u8_fn kernel;
    size_t bt, ht;
};

void tiles_item(void *context, size_t i, size_t j) {
    const tiles_job *job = (const tiles_job *)context;
    int32_t b0, b1, h0, h1;
    attn_tile_range((size_t)job->a->d.B, job->bt, i, &b0, &b1);
    attn_tile_range((size_t)job->a->d.H, job->ht, j, &h0, &h1);
    job->kernel(job->a, b0, b1, h0, h1);
}

// One tile per (sequence, head) with a pool, so that the pool can balance
// them; one tile without.
qx_status_t run_tiles(const cpu_device *dev, const attn_args *a, attn_u8_fn kernel) {
    tiles_job job = {a, kernel, dev->pool ? (size_t)a->d.B : 1, dev->pool ? (size_t)a->d.H : 1};
    cpu_parallelize_2d(dev, tiles_item, &job, job.bt, job.ht, attn_item_ps(dev, &a->d, job.bt * job.ht));
    return QX_STATUS_SUCCESS;
}

qx_status_t run_pairs(const cpu_device *dev, const attn_args *a, attn_f32_fn kernel) {
    pairs_job job = {a, kernel};
    const size_t n = (size_t)a->d.B * (size_t)a->d.H;
    cpu_parallelize_1d(dev, pairs_item, &job, n, attn_item_ps(dev, &a->d, n));
    return QX_STATUS_SUCCESS;
}

// Fused attention over a bt x ht grid of (sequence range, head range) tiles,
// each with its own score block of block_floats floats.
struct fused_job {
    attention_fused_args a;
    attention_tile_f32_fn full;  // the tile step of full 256 x 256 tiles
    size_t bt, ht;
    float *scratch;       // bt * ht blocks
    size_t block_floats;  // floats per block
};

void fused_item(void *context, size_t ti, size_t tj) {
    const fused_job *t = (const fused_job *)context;
    int32_t b0, b1, h0, h1;
    attn_tile_range((size_t)t->a.B, t->bt, ti, &b0, &b1);
    attn_tile_range((size_t)t->a.H, t->ht, tj, &h0, &h1);
    attention_fused_f32_portable(&t->a, b0, b1, h0, h1, t->scratch + (ti * t->ht + tj) * t->block_floats, t->full);
}

// Operator 25 in one call over the pool: item (b, h) runs its scores, their
// softmax and its values, so its score rows stay with the thread that wrote
// them (the separate operators split the same work three times, and each
// row moved between processors twice).
struct attention_u8_job {
    attn_args scores, values;
    attn_u8_fn score_kernel, value_kernel;
    qx_kernels::softmax_row_f32_fn softmax;
};

void attention_u8_item(void *context, size_t b, size_t h) {
    const attention_u8_job *job = (const attention_u8_job *)context;
    const attn_dims *d = &job->scores.d;
    job->score_kernel(&job->scores, (int32_t)b, (int32_t)b + 1, (int32_t)h, (int32_t)h + 1);
    for (int32_t q = 0; q < d->Tq; q++) {
        float *row = job->scores.out + attn_s_off(d, (int32_t)b, (int32_t)h, q);
        job->softmax(row, row, (size_t)d->Tk);
    }
    job->value_kernel(&job->values, (int32_t)b, (int32_t)b + 1, (int32_t)h, (int32_t)h + 1);
}

}  // namespace

qx_status_t op_attn_scores_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_attn_scores;
    attn_args a = {};
    a.d = {args->params[P_B], args->params[P_TQ], args->params[P_TK], args->params[P_TK],
           args->params[P_H], args->params[P_HKV], args->params[P_D]};
    if (a.d.B <= 0 || a.d.H <= 0 || a.d.Tq <= 0 || a.d.Tk <= 0) return QX_STATUS_SUCCESS;
    a.out = (float *)args->tensors[T_S]->data;
    a.in = (const float *)args->tensors[T_Q]->data;
    a.kv = args->tensors[T_K]->data;
    a.scale = attn_scale_for(a.d.D);
    return run_pairs(dev, &a, dev->config->attention_scores_f32);
}

qx_status_t op_attn_values_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_attn_values;
    attn_args a = {};
    a.d = {args->params[P_B], args->params[P_TQ], args->params[P_TK], args->params[P_TK],
           args->params[P_H], args->params[P_HKV], args->params[P_D]};
    if (a.d.B <= 0 || a.d.H <= 0 || a.d.Tq <= 0 || a.d.D <= 0) return QX_STATUS_SUCCESS;
    a.out = (float *)args->tensors[T_O]->data;
    a.in = (const float *)args->tensors[T_P]->data;
    a.kv = args->tensors[T_V]->data;
    return run_pairs(dev, &a, dev->config->attention_values_f32);
}

qx_status_t op_attn_scores_u8_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_attn_scores_u8;
    attn_args a = {};
    a.d = {args->params[P_B], args->params[P_TQ], args->params[P_TK], args->params[P_C],
           args->params[P_H], args->params[P_HKV], args->params[P_D]};
    if (a.d.B <= 0 || a.d.Tq <= 0 || a.d.Tk <= 0 || a.d.H <= 0) return QX_STATUS_SUCCESS;
    a.out = (float *)args->tensors[T_S]->data;
    a.in = (const float *)args->tensors[T_Q]->data;
    a.kv = args->tensors[T_K_CODES]->data;
    a.pairs = (const float *)args->tensors[T_K_PAIRS]->data;
    a.scale = attn_scale_for(a.d.D);
    return run_tiles(dev, &a, dev->config->attention_scores_u8);
}

qx_status_t op_attn_values_u8_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_attn_values_u8;
    attn_args a = {};
    a.d = {args->params[P_B], args->params[P_TQ], args->params[P_TK], args->params[P_C],
           args->params[P_H], args->params[P_HKV], args->params[P_D]};
    if (a.d.B <= 0 || a.d.Tq <= 0 || a.d.H <= 0 || a.d.D <= 0) return QX_STATUS_SUCCESS;
    a.out = (float *)args->tensors[T_O]->data;
    a.in = (const float *)args->tensors[T_P]->data;
    a.kv = args->tensors[T_V_CODES]->data;
    a.pairs = (const float *)args->tensors[T_V_PAIRS]->data;
    return run_tiles(dev, &a, dev->config->attention_values_u8);
}

// The same operations on the same values as operators 24, 27 and 22 one
// after the other, through a score matrix held for the call as theirs is;
// the cases those treat specially (nothing to do, or a score matrix beyond a
// buffer's size) are left to them.
qx_status_t op_attention_u8_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_attention_u8;
    attn_dims d = {args->params[P_B], args->params[P_TQ], args->params[P_TK], args->params[P_C],
                   args->params[P_H], args->params[P_HKV], args->params[P_D]};
    if (d.B <= 0 || d.Tq <= 0 || d.Tk <= 0 || d.H <= 0 || d.D <= 0) return QX_STATUS_INVALID_ARGUMENT;
    const int64_t score_bytes = (int64_t)d.B * d.H * d.Tq * d.Tk * (int64_t)sizeof(float);
    if (score_bytes > INT32_MAX) return QX_STATUS_INVALID_ARGUMENT;
    float *S = (float *)mem_aligned_alloc(64, (size_t)score_bytes);
    if (!S) {
        error_push(&ERR_BUFFER_ALLOC);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    attention_u8_job job = {};
    job.scores.d = job.values.d = d;
    job.scores.out = S;
    job.scores.in = (const float *)args->tensors[T_Q]->data;
    job.scores.kv = args->tensors[T_K_CODES]->data;
    job.scores.pairs = (const float *)args->tensors[T_K_PAIRS]->data;
    job.scores.scale = attn_scale_for(d.D);
    job.values.out = (float *)args->tensors[T_O]->data;
    job.values.in = S;
    job.values.kv = args->tensors[T_V_CODES]->data;
    job.values.pairs = (const float *)args->tensors[T_V_PAIRS]->data;
    job.score_kernel = dev->config->attention_scores_u8;
    job.value_kernel = dev->config->attention_values_u8;
    job.softmax = dev->config->softmax_row_f32.pick((size_t)d.Tk);
    // Scores and values, and a softmax of about 8 vector steps per score.
    cpu_parallelize_2d(dev, attention_u8_item, &job, (size_t)d.B, (size_t)d.H,
                       2 * attn_item_ps(dev, &d, (size_t)d.B * (size_t)d.H) +
                           cpu_work_ps(dev, CPU_WORK_VECTOR, (size_t)d.Tq * (size_t)d.Tk * 8));
    mem_free(S);
    return QX_STATUS_SUCCESS;
}

qx_status_t op_attention_fused_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_attention_fused;
    fused_job job = {};
    attention_fused_args &t = job.a;
    t.B = args->params[P_B];
    t.Tq = args->params[P_TQ];
    t.Tk = args->params[P_TK];
    t.H = args->params[P_H];
    t.Hkv = args->params[P_HKV];
    t.D = args->params[P_D];
    if (t.B <= 0 || t.H <= 0 || t.Tq <= 0) return QX_STATUS_SUCCESS;
    t.Q = (const float *)args->tensors[T_Q]->data;
    t.K = (const float *)args->tensors[T_K]->data;
    t.V = (const float *)args->tensors[T_V]->data;
    t.O = (float *)args->tensors[T_O]->data;
    t.scale = attn_scale_for(t.D);
    job.full = dev->config->attention_tile_f32.pick((size_t)t.D);
    job.bt = dev->pool ? cpu_coarse_chunks(dev, (size_t)t.B) : 1;
    job.ht = dev->pool ? cpu_coarse_chunks(dev, (size_t)t.H) : 1;

    // One score block per running tile (not per (sequence, head)), with only
    // as many rows as a query block can have.
    const size_t rows = t.Tq < ATTN_TILE ? (size_t)t.Tq : (size_t)ATTN_TILE;
    job.block_floats = rows * ATTN_TILE;
    job.scratch = (float *)mem_aligned_alloc(32, job.bt * job.ht * job.block_floats * sizeof(float));
    if (!job.scratch) return QX_STATUS_OUT_OF_MEMORY;
    const size_t madds = 2 * (size_t)t.B * t.H * t.Tq * t.Tk * t.D;
    cpu_parallelize_2d(dev, fused_item, &job, job.bt, job.ht,
                       cpu_work_ps(dev, CPU_WORK_VECTOR, madds / (job.bt * job.ht)));
    mem_free(job.scratch);
    return QX_STATUS_SUCCESS;
}

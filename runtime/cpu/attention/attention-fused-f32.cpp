// Operator 20 on the CPU: a bt x ht grid of (sequence range, head range)
// tiles, each with its own score block; full 256 x 256 tiles take the widest
// tile step the processor level and D allow.
#include <math.h>

#include "base/memory.h"
#include "runtime/cpu/attention/attention_kernels.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"

namespace {

// Task record shared by every tile of one call. Q, K, V and O point at the whole batch, and
// scratch holds bt * ht score blocks of block_floats floats each, so no two tiles running at once
// write the same block.
struct fused_task {
    const float *Q, *K, *V;
    float *O;
    int32_t B, Tq, Tk, H, Hkv, D;
    float scale;
    cpu_level level;
    size_t bt, ht;
    float *scratch;         // bt * ht blocks
    size_t block_floats;    // floats per block
};

// Signature shared by attention_tile, attention_tile_sse41 and attention_tile_avx2, so each step
// can pick a variant.
typedef void (*tile_fn)(const float *, const float *, const float *, float *, float *, float *, float, float *,
                        int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

}  // namespace

extern "C" {

void op_attention_fused_cpu_task(void *task, size_t ti, size_t tj) {
    const fused_task *t = (const fused_task *)task;
    const int32_t H = t->H, Hkv = t->Hkv, D = t->D, Tq = t->Tq, Tk = t->Tk;
    // Tile (ti, tj) owns block ti * ht + tj; with bt = 2 and ht = 3, tile (1, 2) uses block 5.
    float *S = t->scratch + (ti * t->ht + tj) * t->block_floats;
    tile_fn full = attention_tile;
    // The AVX2 step needs D to be a multiple of 32 and the SSE4.1 step a multiple of 16. For
    // example, D = 48 on an AVX2 level falls through to SSE4.1, and D = 40 keeps the portable
    // step.
    if (t->level >= CPU_LEVEL_AVX2 && D % 32 == 0)
        full = attention_tile_avx2;
    else if (t->level >= CPU_LEVEL_SSE41 && D % 16 == 0)
        full = attention_tile_sse41;

    int32_t b0, b1, h0, h1;
    // Splits B into bt near-equal ranges; with B = 5 and bt = 2, tile 0 gets sequences [0, 2) and
    // tile 1 gets [2, 5).
    attn_tile_range((size_t)t->B, t->bt, ti, &b0, &b1);
    attn_tile_range((size_t)H, t->ht, tj, &h0, &h1);
    // q_stride is the step between query positions; kv_seq is the number of elements in one
    // sequence of keys or values.
    const size_t q_stride = (size_t)H * (size_t)D, kv_seq = (size_t)Tk * (size_t)Hkv * (size_t)D;
    // Running maximum and running sum for each query row of the current block, updated by each
    // tile step.
    float M[ATTN_TILE], L[ATTN_TILE];
    for (int32_t b = b0; b < b1; b++) {
        const float *Qb = t->Q + (size_t)b * (size_t)Tq * q_stride;
        float *Ob = t->O + (size_t)b * (size_t)Tq * q_stride;
        const float *Kb = t->K + (size_t)b * kv_seq, *Vb = t->V + (size_t)b * kv_seq;
        for (int32_t h = h0; h < h1; h++) {
            // Key/value head for query head h; with H = 8 and Hkv = 2, heads 0 to 3 read group 0.
            const int32_t g = h / (H / Hkv);
            for (int32_t q0 = 0; q0 < Tq; q0 += ATTN_TILE) {
                const int32_t nq = Tq - q0 < ATTN_TILE ? Tq - q0 : ATTN_TILE;
                // Runs once per query block, before any tile step touches M, L or these output
                // rows.
                attention_block_start(Ob, q_stride, q0, nq, h, D, M, L);
                for (int32_t k0 = 0; k0 < Tk; k0 += ATTN_TILE) {
                    const int32_t nk = Tk - k0 < ATTN_TILE ? Tk - k0 : ATTN_TILE;
                    // Only full 256 x 256 tiles use the chosen wide step. With Tk = 300, keys [0,
                    // 256) may go wide, while the 44-key tail goes to attention_tile.
                    tile_fn step = nq == ATTN_TILE && nk == ATTN_TILE ? full : attention_tile;
                    step(Qb, Kb, Vb, Ob, S, M, t->scale, L, nq, nk, q0, k0, H, Hkv, h, g, D);
                }
                // Without keys the outputs stay zero instead of 0 x (1 / 0).
                if (Tk <= 0) continue;
                // The outputs hold weighted sums; dividing by the running sum L completes the
                // softmax.
                for (int32_t i = 0; i < nq; i++) {
                    float *o = Ob + (size_t)(q0 + i) * q_stride + (size_t)h * (size_t)D;
                    const float inv = 1.0f / L[i];
                    for (int32_t e = 0; e < D; e++) o[e] = o[e] * inv;
                }
            }
        }
    }
}

// Parameters arrive as B, Tq, Tk, H, Hkv, D in params[0..5], with tensors O, Q, K, V.
qx_status_t op_attention_fused_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    fused_task t = {};
    t.B = args->params[0];
    t.Tq = args->params[1];
    t.Tk = args->params[2];
    t.H = args->params[3];
    t.Hkv = args->params[4];
    t.D = args->params[5];
    // An empty batch, head count or query count returns success without touching memory; Tk = 0
    // instead falls through to the skip inside the task.
    if (t.B <= 0 || t.H <= 0 || t.Tq <= 0) return QX_STATUS_SUCCESS;
    t.Q = (const float *)args->tensors[1]->data;
    t.K = (const float *)args->tensors[2]->data;
    t.V = (const float *)args->tensors[3]->data;
    t.O = (float *)args->tensors[0]->data;
    t.scale = attn_scale_for(t.D);
    t.level = dev->level;
    // Without a pool, a single tile covers every sequence and head.
    t.bt = dev->pool ? cpu_coarse_chunks(dev, (size_t)t.B) : 1;
    t.ht = dev->pool ? cpu_coarse_chunks(dev, (size_t)t.H) : 1;

    // One score block per running tile (not per (sequence, head)), with only
    // as many rows as a query block can have.
    const size_t rows = t.Tq < ATTN_TILE ? (size_t)t.Tq : (size_t)ATTN_TILE;
    // With Tq = 100, each block is 100 x 256 floats.
    t.block_floats = rows * ATTN_TILE;
    t.scratch = (float *)mem_aligned_alloc(32, t.bt * t.ht * t.block_floats * sizeof(float));
    if (!t.scratch) return QX_STATUS_OUT_OF_MEMORY;
    // The work estimate is 2 * B * H * Tq * Tk * D multiply-adds, divided evenly over the bt * ht
    // tiles.
    cpu_parallelize_2d(dev, op_attention_fused_cpu_task, &t, t.bt, t.ht,
                       cpu_work_ps(dev, CPU_WORK_VECTOR, 2 * (size_t)t.B * t.H * t.Tq * t.Tk * t.D / (t.bt * t.ht)));
    mem_free(t.scratch);
    return QX_STATUS_SUCCESS;
}

}  // extern "C"

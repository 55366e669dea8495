// CPU entries of the quantised matrix product (operator 32) and the weight
// preparation (operator 33). The product gathers the permuted inputs and
// runs the kernels of every bit width from the device's configuration: the
// width's input groups are prepared (for several rows in the same pass over
// the pool as the gather), then its output blocks are split over the pool;
// the several-row form works in [block][row][16] tiles, which the items of
// the last width copy out (ending a linear layer there for operator 34).
// Preparation rewrites every block into the level's layout.
#include "runtime/ops/qmatmul_cpu.h"

#include <string.h>

#include "base/memory.h"
#include "runtime/cpu/cpu_parallel.h"
#include "runtime/cpu/cpu_scratch.h"
#include "runtime/op_params.h"
#include "runtime/ops.h"
#include "runtime/ops/qmatmul_shape.h"

namespace {

struct qmm_gather_rows_ctx {
    int32_t n_in;
    const uint32_t *perm;
    int32_t N;
    int32_t rows;
    const float *x;
    float *gathered;
    int32_t n_chunks;
};

// The several-row product's first call: each chunk of groups is gathered
// and then prepared for its width while it is in the first-level cache,
// one call instead of a gather and a preparation per width.
struct gather_prepare_ctx {
    qmm_gather_rows_ctx gather;
    struct width {
        qgroup_prepare_fn prepare;  // null: no groups of this width
        size_t first, end;          // its groups
        qgroup_inputs in;           // indexed from its first group
    } widths[QWEIGHT_WIDTHS];
};

}  // namespace

// Chunk a of the input groups: gathered[(g * rows + i) * 8 + k] = x[i * n_in + perm[8g + k]].
// Split by groups, so each chunk writes one stretch (a group of every row)
// and no cache line is written by two threads.
void qmm_gather_rows_task(void *context, size_t a) {
    const auto *ctx = (const qmm_gather_rows_ctx *)context;
    const size_t rows = (size_t)ctx->rows, n_chunks = (size_t)ctx->n_chunks, n_groups = (size_t)ctx->N;
    const size_t begin = cpu_chunk_begin(a, n_groups, n_chunks), end = cpu_chunk_begin(a + 1, n_groups, n_chunks);
    for (size_t g = begin; g < end; g++) {
        const uint32_t *cols = ctx->perm + 8 * g;
        float *dst = ctx->gathered + g * rows * 8;
        for (size_t i = 0; i < rows; i++, dst += 8) {
            const float *x = ctx->x + i * (size_t)ctx->n_in;
            for (int k = 0; k < 8; k++) dst[k] = x[cols[k]];
        }
    }
}

namespace {

void gather_prepare_task(void *context, size_t a) {
    const auto *ctx = (const gather_prepare_ctx *)context;
    qmm_gather_rows_task((void *)&ctx->gather, a);
    const size_t rows = (size_t)ctx->gather.rows, n_chunks = (size_t)ctx->gather.n_chunks;
    const size_t n_groups = (size_t)ctx->gather.N;
    const size_t begin = cpu_chunk_begin(a, n_groups, n_chunks), end = cpu_chunk_begin(a + 1, n_groups, n_chunks);
    for (const auto &w : ctx->widths) {
        if (!w.prepare) continue;
        const size_t lo = begin > w.first ? begin : w.first, hi = end < w.end ? end : w.end;
        if (lo < hi)
            w.prepare(ctx->gather.gathered + w.first * rows * 8, &w.in, (lo - w.first) * rows, (hi - w.first) * rows);
    }
}

// Input preparation of groups [0, n) of x in chunks.
struct prepare_job {
    const float *x;
    const qgroup_inputs *out;
    qgroup_prepare_fn prepare;
    size_t n, n_chunks;
};

void prepare_item(void *context, size_t a) {
    const prepare_job *job = (const prepare_job *)context;
    job->prepare(job->x, job->out, cpu_chunk_begin(a, job->n, job->n_chunks),
                 cpu_chunk_begin(a + 1, job->n, job->n_chunks));
}

// Prepares the n groups of x over the pool (fine chunks).
void prepare_groups(const cpu_device *dev, qgroup_prepare_fn prepare, const float *x, const qgroup_inputs *out,
                    size_t n) {
    prepare_job job = {x, out, prepare, n, cpu_fine_chunks(dev, n)};
    cpu_parallelize_1d(dev, prepare_item, &job, job.n_chunks,
                       cpu_work_ps(dev, CPU_WORK_VECTOR, cpu_work_share(8 * n, job.n_chunks)));
}

// One-row product: chunk a of n_chunks over the blocks.
struct qmv_job {
    const qmv_args *args;
    qmv_kernel_fn kernel;
    size_t blocks, n_chunks;
};

void qmv_item(void *context, size_t a) {
    const qmv_job *job = (const qmv_job *)context;
    job->kernel(job->args, cpu_chunk_begin(a, job->blocks, job->n_chunks),
                cpu_chunk_begin(a + 1, job->blocks, job->n_chunks));
}

// Several-row product: item a is blocks [a * per, (a + 1) * per), with the
// running thread's tile scratch. In the product's first width the item
// clears its blocks' tiles first, in its last it copies them out to the
// output: the thread that fills a block's tiles is the one that touches
// them, so they stay in its cache instead of moving between processors.
// A gated layer's items are paired: each also runs the blocks pair_offset
// further on (its blocks of v), so the copy-out finds u and v in its cache.
struct qmm_job {
    const qmm_args *args;
    qmm_kernel_fn kernel;
    size_t blocks, per_item, pair_offset;
    char *tile_scratch;  // null without
    size_t thread_bytes;
    bool clear_tiles;
    const qmm_copy_out_args *copy_out;  // null: not the last width
};

void qmm_item(void *context, size_t thread, size_t a) {
    const qmm_job *job = (const qmm_job *)context;
    const size_t first = a * job->per_item;
    const size_t end = first + job->per_item < job->blocks ? first + job->per_item : job->blocks;
    const size_t block_floats = 16 * (size_t)job->args->rows;
    char *scratch = job->tile_scratch ? job->tile_scratch + thread * job->thread_bytes : nullptr;
    const size_t count = end - first, runs = job->pair_offset ? 2 : 1;
    for (size_t k = 0; k < runs; k++) {
        const size_t at = first + k * job->pair_offset;
        if (job->clear_tiles) memset(job->args->tiles + at * block_floats, 0, count * block_floats * sizeof(float));
        job->kernel(job->args, at, at + count, scratch);
    }
    if (job->copy_out) qmm_copy_out(job->copy_out, 0, (size_t)job->args->rows, first, end, 0, 16);
}

void qmm_width(const cpu_device *dev, const cpu_qmatmul_config *q, int32_t w, const float *xg, const uint32_t *pairs,
               const uint8_t *codes, int32_t groups, int32_t blocks, int32_t rows, void *group_scratch,
               const qgroup_inputs *prepared, void *tile_scratch, size_t tile_stride, float *tiles, bool clear_tiles,
               const qmm_copy_out_args *copy_out, bool paired);

// Where width w's prepared inputs of n (group, row) items go in
// group_scratch: at quantised widths the codes (8n bytes), then the
// minimums, steps and sums (n floats each); at the others the sums alone.
qgroup_inputs width_inputs(const cpu_qmatmul_config *q, int32_t w, void *group_scratch, size_t n) {
    qgroup_inputs in = {};
    if (w <= q->quantised_widths) {
        in.codes = (uint8_t *)group_scratch;
        in.mins = (float *)(void *)(in.codes + 8 * n);
        in.steps = in.mins + n;
        in.sums = in.steps + n;
    } else {
        in.sums = (float *)group_scratch;
    }
    return in;
}

// Each width's prepared inputs start on a cache line of their own.
size_t width_scratch_bytes(size_t groups, size_t rows, size_t group_bytes) {
    return (groups * rows * group_bytes + 63) & ~(size_t)63;
}

// Output blocks of one item of the several-row kernels that accumulate in
// the tiles themselves (SSE4.1, AVX, AVX2): such an item walks the groups
// once and, for each, runs all its blocks while that group's prepared inputs
// of every row are in the first-level cache, so the inputs are read once
// per item instead of once per block. As many blocks as keep their tiles
// (64 bytes per row each) within 8 KB, at most 8, and still four items per
// thread for the pool to balance.
size_t qmm_blocks_per_item(const cpu_device *dev, size_t n_blocks, size_t rows) {
    size_t per = 8192 / (64 * (rows > 0 ? rows : 1));
    if (per > 8) per = 8;
    const size_t balance = n_blocks / (4 * (size_t)dev->threads);
    if (per > balance) per = balance;
    return per > 0 ? per : 1;
}

// Weight preparation: item k rewrites the blocks of row block k.
void repack_item(void *context, size_t k) { qweight_repack_walk((const qweight_repack_args *)context, k, k + 1); }

void product_one_row(const cpu_device *dev, const qmatmul_shape *s, const float *x, const uint32_t *perm,
                     const uint32_t *pairs, const uint8_t *codes, float *y, float *gathered) {
    for (int64_t j = 0; j < s->n_in; j++) gathered[j] = x[perm[j]];
    memset(y, 0, (size_t)s->n_out * sizeof(float));
    for (int32_t w = 1; w <= QWEIGHT_WIDTHS; w++) {
        const int32_t G = s->groups[w - 1];
        if (G == 0) continue;
        const int64_t first = qweight_width_group_start(s->groups, w);
        qmatmul_cpu_qmv(dev, &dev->config->qmatmul, w, gathered + 8 * first, pairs + first * s->blocks,
                        codes + qweight_width_byte_start(s->groups, s->blocks, w), G, (int32_t)s->blocks, y);
    }
}

// Scratch slots of a product.
enum { SCRATCH_GATHERED, SCRATCH_TILES, SCRATCH_GROUPS, SCRATCH_TILE_THREADS, SCRATCH_ROW, SCRATCH_SLOTS };
static_assert(int(SCRATCH_SLOTS) <= int(CPU_SCRATCH_SLOTS), "a product's scratch slots fit the context's scratch");

// `out` holds y and how the results end there (qmm_copy_out_args' fields
// after y; the counts and tiles are filled here).
qx_status_t product_rows(const cpu_device *dev, cpu_scratch *scratch, const qmatmul_shape *s, const float *x,
                         const uint32_t *perm, const uint32_t *pairs, const uint8_t *codes,
                         const qmm_copy_out_args &out) {
    const qmm_scratch_size sizes = dev->config->qmatmul.scratch;
    const size_t rows = (size_t)s->rows, n_groups = (size_t)s->n_groups, n_in = (size_t)s->n_in;
    const size_t tile_bytes = rows * (size_t)s->n_out * sizeof(float);
    size_t group_bytes = 0;
    for (int32_t w = 1; w <= QWEIGHT_WIDTHS; w++)
        group_bytes += width_scratch_bytes((size_t)s->groups[w - 1], rows, (size_t)sizes.group_bytes);
    float *gathered = (float *)cpu_scratch_take(scratch, SCRATCH_GATHERED, rows * n_in * sizeof(float));
    float *tiles = (float *)cpu_scratch_take(scratch, SCRATCH_TILES, tile_bytes);
    char *group_scratch = (char *)cpu_scratch_take(scratch, SCRATCH_GROUPS, group_bytes);
    void *tile_scratch = nullptr;
    size_t tile_stride = 0;
    if (sizes.tile_bytes > 0) {
        // Each thread's accumulators on pages of their own (page alignment
        // covers any kernel's tile_align).
        tile_stride = cpu_scratch_thread_bytes(rows * (size_t)sizes.tile_bytes);
        tile_scratch = cpu_scratch_take(scratch, SCRATCH_TILE_THREADS, (size_t)dev->threads * tile_stride);
    }
    if (!gathered || !tiles || !group_scratch || (sizes.tile_bytes > 0 && !tile_scratch))
        return QX_STATUS_OUT_OF_MEMORY;

    const cpu_qmatmul_config *q = &dev->config->qmatmul;
    gather_prepare_ctx gp = {{(int32_t)n_in, perm, (int32_t)n_groups, (int32_t)rows, x, gathered,
                              (int32_t)cpu_fine_chunks(dev, n_groups)},
                             {}};
    // Widths in order; the first clears the tiles, the last copies them out.
    int32_t first_width = 0, last_width = 0;
    char *width_scratch = group_scratch;
    for (int32_t w = 1; w <= QWEIGHT_WIDTHS; w++) {
        const size_t G = (size_t)s->groups[w - 1];
        if (G == 0) continue;
        if (!first_width) first_width = w;
        last_width = w;
        auto &pw = gp.widths[w - 1];
        pw.prepare = q->prepare[w - 1];
        pw.first = (size_t)qweight_width_group_start(s->groups, w);
        pw.end = pw.first + G;
        pw.in = width_inputs(q, w, width_scratch, G * rows);
        width_scratch += width_scratch_bytes(G, rows, (size_t)sizes.group_bytes);
    }
    // Gathering a group of every row, then preparing them: scalar moves and
    // about a vector operation per 8 inputs.
    const size_t chunk_groups = cpu_work_share(n_groups, (size_t)gp.gather.n_chunks);
    cpu_parallelize_1d(dev, gather_prepare_task, &gp, (size_t)gp.gather.n_chunks,
                       cpu_work_ps(dev, CPU_WORK_SCALAR, chunk_groups * rows * 8) +
                           cpu_work_ps(dev, CPU_WORK_VECTOR, chunk_groups * rows * 8));

    qmm_copy_out_args copy = out;
    copy.n_out = (int32_t)s->n_out;
    copy.n_rows = (int32_t)rows;
    copy.n_blocks = (int32_t)s->blocks;
    copy.tiles = tiles;
    for (int32_t w = first_width; w != 0 && w <= last_width; w++) {
        const int32_t G = s->groups[w - 1];
        if (G == 0) continue;
        const auto &pw = gp.widths[w - 1];
        qmm_width(dev, q, w, gathered + rows * 8 * pw.first, pairs + pw.first * s->blocks,
                  codes + qweight_width_byte_start(s->groups, s->blocks, w), G, (int32_t)s->blocks, (int32_t)rows,
                  nullptr, &pw.in, tile_scratch, tile_stride, tiles, w == first_width,
                  w == last_width ? &copy : nullptr, copy.gate != 0);
    }
    if (first_width == 0) {  // no groups: the product is zero
        memset(tiles, 0, tile_bytes);
        qmm_copy_out(&copy, 0, rows, 0, qmm_copy_out_blocks(&copy), 0, 16);
    }
    return QX_STATUS_SUCCESS;
}

}  // namespace

// One width of the one-row product: its input groups in stripes, each
// stripe prepared, then every output block given the stripe's groups.
void qmatmul_cpu_qmv(const cpu_device *dev, const cpu_qmatmul_config *q, int32_t w, const float *x8,
                     const uint32_t *pairs, const uint8_t *codes, int32_t groups, int32_t blocks, float *y) {
    const bool quantised = w <= q->quantised_widths;
    alignas(64) uint8_t xq[8 * QMV_QUANTISED_STRIPE_GROUPS];
    alignas(64) float mins[QMV_QUANTISED_STRIPE_GROUPS], steps[QMV_QUANTISED_STRIPE_GROUPS];
    alignas(64) float sums[QMV_STRIPE_GROUPS];
    // A stripe fits these arrays.
    const int32_t limit = quantised ? QMV_QUANTISED_STRIPE_GROUPS : QMV_STRIPE_GROUPS;
    const int32_t stripe = q->qmv_stripe_groups < limit ? q->qmv_stripe_groups : limit;
    const qgroup_inputs in = {quantised ? xq : nullptr, quantised ? mins : nullptr, quantised ? steps : nullptr,
                              sums};
    for (int32_t first = 0; first < groups; first += stripe) {
        const int32_t n = groups - first < stripe ? groups - first : stripe;
        prepare_groups(dev, q->prepare[w - 1], x8 + 8 * (size_t)first, &in, (size_t)n);
        const qmv_args args = {x8, in, pairs, codes, groups, first, first + n, y};
        qmv_job job = {&args, q->qmv[w - 1], (size_t)blocks, cpu_fine_chunks(dev, (size_t)blocks)};
        const size_t chunk_weights = cpu_work_share((size_t)blocks, job.n_chunks) * (size_t)n * 128;
        cpu_parallelize_1d(dev, qmv_item, &job, job.n_chunks, cpu_work_ps(dev, CPU_WORK_QUANTISED, chunk_weights));
    }
}

// One width of the several-row product: the (group, input row) items
// prepared, then the output blocks in items of one or several blocks.
// group_scratch holds the prepared inputs (laid out by width_inputs).
// n = groups * rows fits int32: the caller holds rows * 8 * groups input
// floats in one 32-bit sized buffer.
void qmatmul_cpu_qmm(const cpu_device *dev, const cpu_qmatmul_config *q, int32_t w, const float *xg,
                     const uint32_t *pairs, const uint8_t *codes, int32_t groups, int32_t blocks, int32_t rows,
                     void *group_scratch, void *tile_scratch, float *tiles) {
    qmm_width(dev, q, w, xg, pairs, codes, groups, blocks, rows, group_scratch, nullptr, tile_scratch,
              (size_t)rows * (size_t)q->scratch.tile_bytes, tiles, false, nullptr, false);
}

namespace {

// The width's inputs are `prepared` already, or prepared into
// group_scratch here. `paired` (an even number of blocks): items as a gated
// layer's copy-out needs them.
void qmm_width(const cpu_device *dev, const cpu_qmatmul_config *q, int32_t w, const float *xg, const uint32_t *pairs,
               const uint8_t *codes, int32_t groups, int32_t blocks, int32_t rows, void *group_scratch,
               const qgroup_inputs *prepared, void *tile_scratch, size_t tile_stride, float *tiles, bool clear_tiles,
               const qmm_copy_out_args *copy_out, bool paired) {
    const size_t n = (size_t)groups * (size_t)rows;
    qgroup_inputs in;
    if (prepared) {
        in = *prepared;
    } else {
        in = width_inputs(q, w, group_scratch, n);
        prepare_groups(dev, q->prepare[w - 1], xg, &in, n);
    }
    const qmm_args args = {xg, in, pairs, codes, groups, blocks, rows, tiles};
    const size_t item_blocks = paired ? (size_t)blocks / 2 : (size_t)blocks;
    const size_t per_item = q->qmm_several_blocks ? qmm_blocks_per_item(dev, item_blocks, (size_t)rows) : 1;
    qmm_job job = {&args,       q->qmm[w - 1], item_blocks, per_item,    paired ? item_blocks : 0,
                   (char *)tile_scratch, tile_stride, clear_tiles, copy_out};
    cpu_parallelize_1d_with_thread(dev, qmm_item, &job, (item_blocks + per_item - 1) / per_item,
                                   cpu_work_ps(dev, CPU_WORK_QUANTISED, (paired ? 2 : 1) * per_item * n * 128));
}

}  // namespace

namespace {

// A vector tensor of a linear layer: null, or n floats.
bool vector_fits(const device_buffer *v, int64_t n) { return !v || (int64_t)v->size / 4 >= n; }

// Operators 32 and 34 (their first tensors and parameters agree): the
// product, ended as `out` asks (a plain copy for operator 32).
qx_status_t run_product(const cpu_device *dev, void *state, op_args *args, qmm_copy_out_args out,
                        const device_buffer *vector, const device_buffer *bias) {
    using namespace op_qmatmul;
    device_buffer *const *t = args->tensors;
    qmatmul_shape s;
    if (!qmatmul_shape_read(&s, args->params[P_ROWS], args->params, P_BLOCKS) ||
        !op_qlinear::form_valid(out.accumulate, out.parts, out.gate, s.n_out))
        return QX_STATUS_INVALID_ARGUMENT;
    // A gated layer writes half the columns; its copy-out pairs whole
    // blocks (an odd count goes to the separate operators).
    if (out.gate && s.blocks % 2 != 0) return QX_STATUS_INVALID_ARGUMENT;
    if (out.gate) s.y_cols = s.n_out / 2;
    if (!qmatmul_shape_fits(&s, t[T_Y]->size, t[T_X]->size, t[T_PERM]->size, t[T_PAIRS]->size, t[T_CODES]->size,
                            args->params[P_OUT_OFFSET], args->params[P_IN_OFFSET]) ||
        !vector_fits(vector, s.n_out) || !vector_fits(bias, s.n_out))
        return QX_STATUS_INVALID_ARGUMENT;
    if (s.rows == 0) return QX_STATUS_SUCCESS;
    const uint32_t *perm = (const uint32_t *)t[T_PERM]->data;
    if (!qmatmul_perm_in_range(perm, s.n_in)) return QX_STATUS_INVALID_ARGUMENT;

    const float *x = (const float *)((const char *)t[T_X]->data + args->params[P_IN_OFFSET]);
    out.y = (float *)((char *)t[T_Y]->data + args->params[P_OUT_OFFSET]);
    out.vector = vector ? (const float *)vector->data : nullptr;
    out.bias = bias ? (const float *)bias->data : nullptr;
    out.silu = dev->config->silu_f32;
    const uint32_t *pairs = (const uint32_t *)t[T_PAIRS]->data;
    const uint8_t *codes = (const uint8_t *)t[T_CODES]->data;
    // The state is the context's scratch; callers without one get a
    // scratch for this call alone.
    cpu_scratch own = {};
    cpu_scratch *scratch = state ? (cpu_scratch *)state : &own;
    qx_status_t status = QX_STATUS_SUCCESS;
    if (s.rows == 1) {
        // One row is its own tile: the product goes to y, or to a row of
        // scratch that is then ended into y.
        const bool plain = qmm_copy_out_plain(&out);
        float *gathered = (float *)cpu_scratch_take(scratch, SCRATCH_GATHERED, (size_t)s.n_groups * 32);
        float *row = plain ? out.y : (float *)cpu_scratch_take(scratch, SCRATCH_ROW, (size_t)s.n_out * 4);
        if (gathered && row) {
            product_one_row(dev, &s, x, perm, pairs, codes, row, gathered);
            if (!plain) {
                out.n_out = (int32_t)s.n_out;
                out.n_rows = 1;
                out.n_blocks = (int32_t)s.blocks;
                out.tiles = row;
                qmm_copy_out(&out, 0, 1, 0, qmm_copy_out_blocks(&out), 0, 16);
            }
        } else {
            status = QX_STATUS_OUT_OF_MEMORY;
        }
    } else {
        status = product_rows(dev, scratch, &s, x, perm, pairs, codes, out);
    }
    cpu_scratch_clear(&own);
    return status;
}

}  // namespace

qx_status_t op_qmatmul_cpu(void *device, void *state, op_args *args) {
    qmm_copy_out_args plain = {};
    plain.parts = 1;
    return run_product((const cpu_device *)device, state, args, plain, nullptr, nullptr);
}

qx_status_t op_qmatmul_cpu_init(void *, void **state_slot) { return cpu_scratch_new(state_slot); }
void op_qmatmul_cpu_deinit(void *, void *state) { cpu_scratch_free(state); }

// The linear layer ends in the product's copy-out: each output value is
// written once, by the thread that computed it, instead of being read back
// by one or two more operators.
qx_status_t op_qlinear_cpu(void *device, void *state, op_args *args) {
    using namespace op_qlinear;
    qmm_copy_out_args out = {};
    out.scale = op_param_f32(args, P_SCALE);
    out.accumulate = args->params[P_ACCUMULATE];
    out.parts = args->params[P_PARTS];
    out.gate = args->params[P_GATE];
    return run_product((const cpu_device *)device, state, args, out, args->tensors[T_VECTOR],
                       args->tensors[T_BIAS]);
}

qx_status_t op_qlinear_cpu_init(void *, void **state_slot) { return cpu_scratch_new(state_slot); }
void op_qlinear_cpu_deinit(void *, void *state) { cpu_scratch_free(state); }

qx_status_t op_prepare_qweights_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_prepare_qweights;
    device_buffer *codes = args->tensors[T_CODES];
    qmatmul_shape s;
    // Counts that would walk past the code tensor are refused, not walked.
    if (!qmatmul_shape_read(&s, 0, args->params, P_BLOCKS) || s.code_bytes > (int64_t)codes->size)
        return QX_STATUS_INVALID_ARGUMENT;
    qweight_repack_args ctx;
    ctx.n_blocks = (int32_t)s.blocks;
    memcpy(ctx.n_groups, s.groups, sizeof ctx.n_groups);
    ctx.blocks = (uint8_t *)codes->data;
    ctx.row = dev->config->qmatmul.repack;
    cpu_parallelize_1d(dev, repack_item, &ctx, (size_t)s.blocks,
                       cpu_work_ps(dev, CPU_WORK_SCALAR, (size_t)s.n_groups * 128));
    return QX_STATUS_SUCCESS;
}

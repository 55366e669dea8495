// CPU entries of the quantised matrix product (operator 32) and the weight
// preparation (operator 33). The product gathers the permuted inputs, picks
// the processor level's kernel row and calls one kernel per bit width; the
// several-row form works in [block][row][16] tiles and copies them out once
// at the end. Preparation rewrites every block into the level's layout.
#include <string.h>

#include "base/memory.h"
#include "kernels/qmatmul/qmatmul.h"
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

}  // namespace

// Chunk a of the input rows: gathered[(g * rows + i) * 8 + k] = x[i * n_in + perm[8g + k]].
extern "C" void qmm_gather_rows_task(void *context, size_t a) {
    const auto *ctx = (const qmm_gather_rows_ctx *)context;
    const size_t rows = (size_t)ctx->rows, n_chunks = (size_t)ctx->n_chunks, n_groups = (size_t)ctx->N;
    const size_t begin = cpu_chunk_begin(a, rows, n_chunks), end = cpu_chunk_begin(a + 1, rows, n_chunks);
    for (size_t i = begin; i < end; i++) {
        const float *x = ctx->x + i * (size_t)ctx->n_in;
        for (size_t g = 0; g < n_groups; g++) {
            float *dst = ctx->gathered + (g * rows + i) * 8;
            const uint32_t *cols = ctx->perm + 8 * g;
            for (int k = 0; k < 8; k++) dst[k] = x[cols[k]];
        }
    }
}

namespace {

void product_one_row(const cpu_device *dev, const qmatmul_shape *s, const float *x, const uint32_t *perm,
                     const uint32_t *pairs, const uint8_t *codes, float *y, float *gathered) {
    for (int64_t j = 0; j < s->n_in; j++) gathered[j] = x[perm[j]];
    memset(y, 0, (size_t)s->n_out * sizeof(float));
    const qmv_kernel_fn *row = qmv_kernel_table[qmatmul_table_row(dev->level)];
    for (int32_t w = 1; w <= QWEIGHT_WIDTHS; w++) {
        const int32_t G = s->groups[w - 1];
        if (G == 0) continue;
        const int64_t first = qweight_width_group_start(s->groups, w);
        row[w - 1](dev, gathered + 8 * first, pairs + first * s->blocks,
                   codes + qweight_width_byte_start(s->groups, s->blocks, w), G, (int32_t)s->blocks, y);
    }
}

qx_status_t product_rows(const cpu_device *dev, const qmatmul_shape *s, const float *x, const uint32_t *perm,
                         const uint32_t *pairs, const uint8_t *codes, float *y) {
    const int32_t level_row = qmatmul_table_row(dev->level);
    const qmm_scratch_size scratch = qmm_scratch_table[level_row];
    const size_t rows = (size_t)s->rows, n_groups = (size_t)s->n_groups, n_in = (size_t)s->n_in;

    float *gathered = (float *)mem_aligned_alloc(32, rows * n_in * sizeof(float));
    if (!gathered) return QX_STATUS_OUT_OF_MEMORY;
    qmm_gather_rows_ctx gather = {(int32_t)n_in, perm,          (int32_t)n_groups,
                                  (int32_t)rows, x,             gathered,
                                  (int32_t)cpu_fine_chunks(dev, rows)};
    cpu_parallelize_1d(dev, qmm_gather_rows_task, &gather, (size_t)gather.n_chunks,
                       cpu_work_ps(dev, CPU_WORK_SCALAR, cpu_work_share(rows, (size_t)gather.n_chunks) * n_in));

    const size_t tile_bytes = rows * (size_t)s->n_out * sizeof(float);
    float *tiles = (float *)mem_aligned_alloc(32, tile_bytes);
    if (!tiles) {
        mem_free(gathered);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    memset(tiles, 0, tile_bytes);
    void *group_scratch = mem_aligned_alloc(32, rows * n_groups * (size_t)scratch.group_bytes);
    if (!group_scratch) {
        mem_free(tiles);
        mem_free(gathered);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    void *tile_scratch = nullptr;
    if (scratch.tile_bytes > 0) {
        const size_t tile_scratch_bytes = (size_t)dev->threads * rows * (size_t)scratch.tile_bytes;
        tile_scratch = mem_aligned_alloc((size_t)scratch.tile_align, tile_scratch_bytes);
        if (!tile_scratch) {
            mem_free(group_scratch);
            mem_free(tiles);
            mem_free(gathered);
            return QX_STATUS_OUT_OF_MEMORY;
        }
    }

    const qmm_kernel_fn *row = qmm_kernel_table[level_row];
    for (int32_t w = 1; w <= QWEIGHT_WIDTHS; w++) {
        const int32_t G = s->groups[w - 1];
        if (G == 0) continue;
        const int64_t first = qweight_width_group_start(s->groups, w);
        row[w - 1](dev, gathered + rows * 8 * (size_t)first, pairs + first * s->blocks,
                   codes + qweight_width_byte_start(s->groups, s->blocks, w), G, (int32_t)s->blocks,
                   (int32_t)rows, group_scratch, tile_scratch, tiles);
    }
    mem_free(tile_scratch);
    mem_free(group_scratch);
    mem_free(gathered);

    const bool pooled = dev->pool != nullptr;
    qmm_copy_out_ctx copy = {(int32_t)s->n_out,
                             (int32_t)rows,
                             (int32_t)s->blocks,
                             tiles,
                             y,
                             pooled ? (int32_t)cpu_coarse_chunks(dev, rows) : 1,
                             pooled ? (int32_t)cpu_coarse_chunks(dev, (size_t)s->blocks) : 1,
                             pooled ? (int32_t)cpu_coarse_chunks(dev, 16) : 1};
    cpu_parallelize_3d(dev, qmm_copy_out_task, &copy, (size_t)copy.row_chunks, (size_t)copy.block_chunks,
                       (size_t)copy.col_chunks,
                       cpu_work_ps(dev, CPU_WORK_SCALAR, cpu_work_share(rows * (size_t)s->n_out, (size_t)copy.row_chunks * copy.block_chunks * copy.col_chunks)));
    mem_free(tiles);
    return QX_STATUS_SUCCESS;
}

}  // namespace

extern "C" qx_status_t op_qmatmul_cpu(void *device, void *, op_args *args) {
    using namespace op_qmatmul;
    const cpu_device *dev = (const cpu_device *)device;
    device_buffer *const *t = args->tensors;
    qmatmul_shape s;
    if (!qmatmul_shape_read(&s, args->params[P_ROWS], args->params, P_BLOCKS) ||
        !qmatmul_shape_fits(&s, t[T_Y]->size, t[T_X]->size, t[T_PERM]->size, t[T_PAIRS]->size, t[T_CODES]->size,
                            args->params[P_OUT_OFFSET], args->params[P_IN_OFFSET]))
        return QX_STATUS_INVALID_ARGUMENT;
    if (s.rows == 0) return QX_STATUS_SUCCESS;
    const uint32_t *perm = (const uint32_t *)t[T_PERM]->data;
    if (!qmatmul_perm_in_range(perm, s.n_in)) return QX_STATUS_INVALID_ARGUMENT;

    const float *x = (const float *)((const char *)t[T_X]->data + args->params[P_IN_OFFSET]);
    float *y = (float *)((char *)t[T_Y]->data + args->params[P_OUT_OFFSET]);
    const uint32_t *pairs = (const uint32_t *)t[T_PAIRS]->data;
    const uint8_t *codes = (const uint8_t *)t[T_CODES]->data;
    if (s.rows == 1) {
        float *gathered = (float *)mem_aligned_alloc(32, (size_t)s.n_groups * 32);
        if (!gathered) return QX_STATUS_OUT_OF_MEMORY;
        product_one_row(dev, &s, x, perm, pairs, codes, y, gathered);
        mem_free(gathered);
        return QX_STATUS_SUCCESS;
    }
    return product_rows(dev, &s, x, perm, pairs, codes, y);
}

extern "C" qx_status_t op_prepare_qweights_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_prepare_qweights;
    device_buffer *codes = args->tensors[T_CODES];
    qmatmul_shape s;
    // Counts that would walk past the code tensor are refused, not walked.
    if (!qmatmul_shape_read(&s, 0, args->params, P_BLOCKS) || s.code_bytes > (int64_t)codes->size)
        return QX_STATUS_INVALID_ARGUMENT;
    qweight_repack_ctx ctx;
    ctx.n_blocks = (int32_t)s.blocks;
    memcpy(ctx.n_groups, s.groups, sizeof ctx.n_groups);
    ctx.blocks = (uint8_t *)codes->data;
    ctx.row = qweight_repack_table[qmatmul_table_row(dev->level)];
    cpu_parallelize_1d(dev, qweight_repack_task, &ctx, (size_t)s.blocks, cpu_work_ps(dev, CPU_WORK_SCALAR, (size_t)s.n_groups * 128));
    return QX_STATUS_SUCCESS;
}

// CPU kernels of the row softmaxes and the fixed-point normalisation: rows
// are split into items over the pool; each item runs the level's variant for
// the row length (the device's configuration).
#include "runtime/op_params.h"
#include "runtime/ops/cpu_common.h"

using namespace qx_ops;
using namespace qx_kernels;

namespace {

// Context shared by every work item and only read by them. Item k covers rows from
// cpu_chunk_begin(k, rows, items) up to cpu_chunk_begin(k + 1, rows, items); mean and scale are
// set only for normalisation.
struct rows_job {
    const void *in;
    void *out;
    const int16_t *mean, *scale;
    size_t rows, cols, items;
    // The variant for these rows: one of the three, by operator.
    softmax_row_f32_fn softmax_f32;
    softmax_row_i16_fn softmax_i16;
    normalize_rows_i16_fn normalize;
};

// Runs the chosen variant on each row of item k's range, each row computed from its own input row
// alone.
void softmax_f32_item(void *context, size_t k) {
    const rows_job *job = (const rows_job *)context;
    // Neighbouring items share the boundary cpu_chunk_begin(k + 1, ...), so their ranges meet with
    // no row taken twice.
    const size_t r0 = cpu_chunk_begin(k, job->rows, job->items), r1 = cpu_chunk_begin(k + 1, job->rows, job->items);
    for (size_t r = r0; r < r1; r++) {
        const float *x = (const float *)job->in + r * job->cols;
        float *y = (float *)job->out + r * job->cols;
        job->softmax_f32(x, y, job->cols);
    }
}

// Same row loop as the float item, but the input steps in int16_t elements and the output in
// int32_t elements.
void softmax_i16_item(void *context, size_t k) {
    const rows_job *job = (const rows_job *)context;
    const size_t r0 = cpu_chunk_begin(k, job->rows, job->items), r1 = cpu_chunk_begin(k + 1, job->rows, job->items);
    for (size_t r = r0; r < r1; r++) {
        const int16_t *x = (const int16_t *)job->in + r * job->cols;
        int32_t *y = (int32_t *)job->out + r * job->cols;
        job->softmax_i16(x, y, job->cols);
    }
}

// Unlike the softmax items, the whole range goes to one normalize call, with x and y advanced to
// row r0 and a count of r1 - r0 rows.
void normalize_item(void *context, size_t k) {
    const rows_job *job = (const rows_job *)context;
    const size_t r0 = cpu_chunk_begin(k, job->rows, job->items), r1 = cpu_chunk_begin(k + 1, job->rows, job->items);
    const int16_t *x = (const int16_t *)job->in + r0 * job->cols;
    int16_t *y = (int16_t *)job->out + r0 * job->cols;
    job->normalize(x, y, job->mean, job->scale, r1 - r0, job->cols);
}

}  // namespace

// Rows and cols are checked before any size_t cast, so zero or negative counts return success with
// nothing run or written.
qx_status_t op_softmax_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_softmax;
    const int32_t rows = args->params[P_ROWS], cols = args->params[P_COLS];
    if (rows <= 0 || cols <= 0) return QX_STATUS_SUCCESS;
    // Initialisers follow the field order of rows_job. Only softmax_f32 is set, picked once from
    // the row length rather than per row.
    rows_job job = {cpu_view<const float>(args->tensors[T_IN], args->params[P_IN_OFFSET]),
                    cpu_view<float>(args->tensors[T_OUT], args->params[P_OUT_OFFSET]),
                    nullptr,
                    nullptr,
                    (size_t)rows,
                    (size_t)cols,
                    cpu_fine_items(dev, (size_t)rows),
                    dev->config->softmax_row_f32.pick((size_t)cols),
                    nullptr,
                    nullptr};
    // The work figure is rows per item, floored, times cols times 8: 1000 rows in 10 items of 512
    // columns gives 100 * 512 * 8 = 409600.
    cpu_parallelize_1d(dev, softmax_f32_item, &job, job.items,
                       cpu_work_ps(dev, CPU_WORK_VECTOR, job.rows / job.items * job.cols * 8));
    // Success is returned once the parallel call returns, and no status is collected from the
    // items.
    return QX_STATUS_SUCCESS;
}

qx_status_t op_softmax_i16_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_softmax_i16;
    const int32_t rows = args->params[P_ROWS], cols = args->params[P_COLS];
    if (rows <= 0 || cols <= 0) return QX_STATUS_SUCCESS;
    rows_job job = {cpu_view<const int16_t>(args->tensors[T_IN], args->params[P_IN_OFFSET]),
                    cpu_view<int32_t>(args->tensors[T_OUT], args->params[P_OUT_OFFSET]),
                    nullptr,
                    nullptr,
                    (size_t)rows,
                    (size_t)cols,
                    cpu_fine_items(dev, (size_t)rows),
                    nullptr,
                    dev->config->softmax_row_i16.pick((size_t)cols),
                    nullptr};
    cpu_parallelize_1d(dev, softmax_i16_item, &job, job.items,
                       cpu_work_ps(dev, CPU_WORK_VECTOR, job.rows / job.items * job.cols * 8));
    return QX_STATUS_SUCCESS;
}

// Splits only from 2048 rows on: smaller inputs stay on the calling thread.
qx_status_t op_normalize_i16_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_normalize_i16;
    const int32_t rows = args->params[P_ROWS], cols = args->params[P_COLS];
    if (rows <= 0 || cols <= 0) return QX_STATUS_SUCCESS;
    // Without a pool, the rows stay in a single item.
    size_t items = 1;
    if (dev->pool) {
        // Asks for one chunk per 1024 rows, at least one: 3000 rows give per = 2 and 1500 rows
        // give per = 1, which is then passed to cpu_fine_chunks.
        size_t per = (size_t)rows / 1024;
        items = cpu_fine_chunks(dev, per < 1 ? 1 : per);
    }
    rows_job job = {cpu_view<const int16_t>(args->tensors[T_IN], args->params[P_IN_OFFSET]),
                    cpu_view<int16_t>(args->tensors[T_OUT], args->params[P_OUT_OFFSET]),
                    cpu_view<const int16_t>(args->tensors[T_MEAN], 0),
                    cpu_view<const int16_t>(args->tensors[T_SCALE], 0),
                    (size_t)rows,
                    (size_t)cols,
                    items,
                    nullptr,
                    nullptr,
                    dev->config->normalize_rows_i16.pick((size_t)cols)};
    // Unlike the softmax estimates, this work figure has no factor of 8: it is rows per item times
    // cols.
    cpu_parallelize_1d(dev, normalize_item, &job, job.items, cpu_work_ps(dev, CPU_WORK_VECTOR, job.rows / job.items * job.cols));
    return QX_STATUS_SUCCESS;
}

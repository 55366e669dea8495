// CPU kernel of the fixed-point recurrent cell: units in chunks of 128 over
// the pool, each chunk running the level's variant for the lengths (the
// device's configuration).
#include "runtime/op_params.h"
#include "runtime/ops/cpu_common.h"

using namespace qx_ops;
using namespace qx_kernels;

namespace {

enum { LSTM_CHUNK_UNITS = 128 };

struct lstm_job {
    int16_t *h, *c, *gates;
    int32_t n, chunks, chunk_len;
    const cpu_variants<lstm_cell_i16_fn> *cell;
};

void op_lstm_cell_i16_task(void *context, size_t i) {
    const lstm_job *job = (const lstm_job *)context;
    // Chunk i covers units [i * chunk_len, i * chunk_len + chunk_len), cut short at n; e.g. n =
    // 300 with chunks of 128 gives chunk 2 start 256, and since 300 - 256 = 44 < 128 it ends at
    // 300 with len 44.
    const int32_t start = (int32_t)i * job->chunk_len;
    const int32_t end = job->n - start < job->chunk_len ? job->n : start + job->chunk_len;
    const int32_t len = end - start, n = job->n;
    // The gate area holds three runs of n values each, so a chunk takes the same start offset into
    // each run.
    const lstm_cell_slices s = {job->gates + start, job->gates + n + start, job->gates + 2 * (size_t)n + start,
                                job->c + start, job->h + start, len};
    // The variant is picked from the full unit count and this chunk's length.
    job->cell->pick((size_t)n, (size_t)len)(&s);
}

}  // namespace

qx_status_t op_lstm_cell_i16_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_lstm_cell_i16;
    const int32_t n = args->params[P_N];
    if (n <= 0) return QX_STATUS_SUCCESS;
    // Without a pool these defaults stay: one chunk whose length is n, so a single task runs every
    // unit.
    lstm_job job = {cpu_view<int16_t>(args->tensors[T_H], args->params[P_H_OFFSET]),
                    cpu_view<int16_t>(args->tensors[T_C], args->params[P_C_OFFSET]),
                    cpu_view<int16_t>(args->tensors[T_GATES], args->params[P_GATES_OFFSET]),
                    n,
                    1,
                    n,
                    &dev->config->lstm_cell_i16};
    if (dev->pool) {
        job.chunk_len = LSTM_CHUNK_UNITS;
        // Rounds up so a partial last chunk is included; the 64-bit sum cannot overflow when n is
        // near INT32_MAX.
        job.chunks = (int32_t)(((int64_t)n + LSTM_CHUNK_UNITS - 1) / LSTM_CHUNK_UNITS);
    }
    cpu_parallelize_1d(dev, op_lstm_cell_i16_task, &job, (size_t)job.chunks,
                       cpu_work_ps(dev, CPU_WORK_VECTOR, (size_t)job.chunk_len * 16));
    return QX_STATUS_SUCCESS;
}

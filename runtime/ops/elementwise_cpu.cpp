// CPU kernels of op_add (split over the pool) and op_silu (table form).
#include "runtime/cpu/kernels/kernels.h"
#include "runtime/ops/cpu_common.h"

using namespace qx_ops;
using namespace qx_kernels;

namespace {

enum { ADD_SLICE_ELEMENTS = 131072 };

struct add_job {
    const float *a, *b;
    float *out;
    size_t n, slices;
    cpu_level level;
};

void add_slice(void *context, size_t k) {
    const add_job *job = (const add_job *)context;
    const size_t begin = cpu_chunk_begin(k, job->n, job->slices), end = cpu_chunk_begin(k + 1, job->n, job->slices);
    const size_t len = end - begin;
    const float *a = job->a + begin, *b = job->b + begin;
    float *out = job->out + begin;
    if (job->level >= CPU_LEVEL_AVX2 && len % 8 == 0)
        add_f32_avx2(len, a, b, out);
    else if (job->level >= CPU_LEVEL_SSE41 && len % 4 == 0)
        add_f32_sse41(len, a, b, out);
    else
        add_f32_scalar(len, a, b, out);
}

}  // namespace

extern "C" {

qx_status_t op_add_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    const int32_t n = args->params[0];
    if (n <= 0) return QX_STATUS_SUCCESS;
    add_job job = {cpu_view<const float>(args->tensors[1], args->params[2]),
                   cpu_view<const float>(args->tensors[2], args->params[3]),
                   cpu_view<float>(args->tensors[0], args->params[1]), (size_t)n, 1, dev->level};
    if (dev->pool) {
        size_t s = (size_t)n / ADD_SLICE_ELEMENTS;
        if (s < 1) s = 1;
        job.slices = s < (size_t)dev->threads ? s : (size_t)dev->threads;
    }
    cpu_parallelize_1d(dev, add_slice, &job, job.slices, job.n / job.slices);
    return QX_STATUS_SUCCESS;
}

qx_status_t op_silu_cpu(void *, void *, op_args *args) {
    const int32_t n = args->params[0];
    if (n > 0)
        silu_f32_table((size_t)n, cpu_view<const float>(args->tensors[1], args->params[2]),
                       cpu_view<float>(args->tensors[0], args->params[1]));
    return QX_STATUS_SUCCESS;
}

}  // extern "C"

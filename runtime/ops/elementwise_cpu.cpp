// CPU kernels of the element-wise float operators: op_add, op_mul, op_scale,
// op_silu (table form) and the row-vector operators op_add_vector,
// op_sub_vector and op_div_vector. Each runs a range kernel over the pool
// when the operand is large enough to be worth it, else on the caller; the
// device's configuration holds the variant of its level.
#include "runtime/ops/cpu_common.h"

using namespace qx_ops;
using namespace qx_kernels;

namespace {

// Work units per element (bench/threads BM_UnitCost): the vectorised sums,
// products and scalings are one vector unit, the table SiLU VECTOR_SILU;
// the scalar row operators one scalar unit, a division two.
enum { UNITS_SIMPLE = 1, UNITS_SILU = 5, UNITS_DIVIDE = 2 };

// Widest vector of any level, in floats: range bounds fall on it.
enum { RANGE_ALIGN = 16 };

// Operators 1, 30 and 3: rows of `cols` against one vector.
qx_status_t row_vector_cpu(const cpu_device *dev, op_args *args, row_vector_f32_fn rows_fn, size_t unit_ps) {
    const int32_t rows = args->params[0], cols = args->params[1];
    if (rows <= 0 || cols <= 0) return QX_STATUS_SUCCESS;
    const size_t c = (size_t)cols;
    float *out = cpu_view<float>(args->tensors[0], args->params[2]);
    const float *a = cpu_view<const float>(args->tensors[1], args->params[3]);
    const float *v = cpu_view<const float>(args->tensors[2], args->params[4]);
    cpu_for_ranges(dev, (size_t)rows, 1, unit_ps * c,
                   [&](size_t begin, size_t end) { rows_fn(end - begin, c, a + begin * c, v, out + begin * c); });
    return QX_STATUS_SUCCESS;
}

// n elements from tensors 1 and 2 to tensor 0, parameters (n, out_offset,
// a_offset, b_offset) from parameter `first` (operators 0 and 14; operators
// 15 and 26 have no b): range(count, a, b, out) over pool ranges.
template <class Range>
qx_status_t elements_cpu(const cpu_device *dev, op_args *args, int first, bool binary, size_t unit_ps,
                         Range range) {
    const int32_t n = args->params[first];
    if (n <= 0) return QX_STATUS_SUCCESS;
    float *out = cpu_view<float>(args->tensors[0], args->params[first + 1]);
    const float *a = cpu_view<const float>(args->tensors[1], args->params[first + 2]);
    const float *b = binary ? cpu_view<const float>(args->tensors[2], args->params[first + 3]) : nullptr;
    cpu_for_ranges(dev, (size_t)n, RANGE_ALIGN, unit_ps, [&](size_t begin, size_t end) {
        range(end - begin, a + begin, binary ? b + begin : nullptr, out + begin);
    });
    return QX_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

qx_status_t op_add_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    return elements_cpu(dev, args, 0, true, cpu_work_ps(dev, CPU_WORK_VECTOR, UNITS_SIMPLE), dev->config->add_f32);
}

qx_status_t op_mul_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    return elements_cpu(dev, args, 0, true, cpu_work_ps(dev, CPU_WORK_VECTOR, UNITS_SIMPLE), dev->config->mul_f32);
}

qx_status_t op_scale_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    const float s = op_param_f32(args, 0);
    const scale_f32_fn scale = dev->config->scale_f32;
    return elements_cpu(dev, args, 1, false, cpu_work_ps(dev, CPU_WORK_VECTOR, UNITS_SIMPLE),
                        [s, scale](size_t n, const float *in, const float *, float *out) { scale(n, s, in, out); });
}

qx_status_t op_silu_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    const unary_f32_fn silu = dev->config->silu_f32;
    return elements_cpu(dev, args, 0, false, cpu_work_ps(dev, CPU_WORK_VECTOR, UNITS_SILU),
                        [silu](size_t n, const float *in, const float *, float *out) { silu(n, in, out); });
}

qx_status_t op_add_vector_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    return row_vector_cpu(dev, args, dev->config->add_row_vector_f32,
                          cpu_work_ps(dev, CPU_WORK_VECTOR, UNITS_SIMPLE));
}

qx_status_t op_sub_vector_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    return row_vector_cpu(dev, args, dev->config->sub_row_vector_f32, cpu_work_ps(dev, CPU_WORK_SCALAR, UNITS_SIMPLE));
}

qx_status_t op_div_vector_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    return row_vector_cpu(dev, args, dev->config->div_row_vector_f32, cpu_work_ps(dev, CPU_WORK_SCALAR, UNITS_DIVIDE));
}

}  // extern "C"

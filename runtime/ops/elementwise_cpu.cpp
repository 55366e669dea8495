// CPU kernels of the element-wise float operators: op_add, op_mul, op_scale,
// op_silu (table form), the row-vector operators op_add_vector,
// op_sub_vector and op_div_vector, and op_transpose. Each runs a range kernel over the pool
// when the operand is large enough to be worth it, else on the caller; the
// device's configuration holds the variant of its level.
#include <string.h>

#include "runtime/op_params.h"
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
    using namespace op_layout::row_vector;
    const int32_t rows = args->params[P_ROWS], cols = args->params[P_COLS];
    if (rows <= 0 || cols <= 0) return QX_STATUS_SUCCESS;
    const size_t c = (size_t)cols;
    float *out = cpu_view<float>(args->tensors[T_OUT], args->params[P_OUT_OFFSET]);
    const float *a = cpu_view<const float>(args->tensors[T_A], args->params[P_A_OFFSET]);
    const float *v = cpu_view<const float>(args->tensors[T_V], args->params[P_V_OFFSET]);
    cpu_for_ranges(dev, (size_t)rows, 1, unit_ps * c,
                   [&](size_t begin, size_t end) { rows_fn(end - begin, c, a + begin * c, v, out + begin * c); });
    return QX_STATUS_SUCCESS;
}

// Where elements_cpu finds its count and offsets, and whether there is a b
// (only the binary layout has one).
struct element_params {
    int n, out_offset, a_offset;
    bool binary;
};
constexpr element_params BINARY = {op_layout::binary::P_N, op_layout::binary::P_OUT_OFFSET,
                                   op_layout::binary::P_A_OFFSET, true};
constexpr element_params UNARY = {op_layout::unary::P_N, op_layout::unary::P_OUT_OFFSET,
                                  op_layout::unary::P_IN_OFFSET, false};
constexpr element_params SCALE = {op_scale::P_N, op_scale::P_OUT_OFFSET, op_scale::P_IN_OFFSET, false};

// Every element operator holds out and its first operand where the binary
// ones hold out and a.
static_assert(int(op_layout::unary::T_OUT) == int(op_layout::binary::T_OUT) &&
                  int(op_layout::unary::T_IN) == int(op_layout::binary::T_A) &&
                  int(op_scale::T_OUT) == int(op_layout::binary::T_OUT) &&
                  int(op_scale::T_IN) == int(op_layout::binary::T_A),
              "the element operators hold out and their first operand in the same slots");

// n elements from a and b to out, the count and offsets at `at` (operators 0
// and 14; operators 15 and 26 have no b): range(count, a, b, out) over pool
// ranges.
template <class Range>
qx_status_t elements_cpu(const cpu_device *dev, op_args *args, element_params at, size_t unit_ps, Range range) {
    using namespace op_layout::binary;
    const bool binary = at.binary;
    const int32_t n = args->params[at.n];
    if (n <= 0) return QX_STATUS_SUCCESS;
    float *out = cpu_view<float>(args->tensors[T_OUT], args->params[at.out_offset]);
    const float *a = cpu_view<const float>(args->tensors[T_A], args->params[at.a_offset]);
    const float *b = binary ? cpu_view<const float>(args->tensors[T_B], args->params[P_B_OFFSET]) : nullptr;
    cpu_for_ranges(dev, (size_t)n, RANGE_ALIGN, unit_ps, [&](size_t begin, size_t end) {
        range(end - begin, a + begin, binary ? b + begin : nullptr, out + begin);
    });
    return QX_STATUS_SUCCESS;
}

}  // namespace

qx_status_t op_add_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    return elements_cpu(dev, args, BINARY, cpu_work_ps(dev, CPU_WORK_VECTOR, UNITS_SIMPLE), dev->config->add_f32);
}

qx_status_t op_mul_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    return elements_cpu(dev, args, BINARY, cpu_work_ps(dev, CPU_WORK_VECTOR, UNITS_SIMPLE), dev->config->mul_f32);
}

qx_status_t op_scale_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    const float s = op_param_f32(args, op_scale::P_S);
    const scale_f32_fn scale = dev->config->scale_f32;
    return elements_cpu(dev, args, SCALE, cpu_work_ps(dev, CPU_WORK_VECTOR, UNITS_SIMPLE),
                        [s, scale](size_t n, const float *in, const float *, float *out) { scale(n, s, in, out); });
}

qx_status_t op_silu_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    const unary_f32_fn silu = dev->config->silu_f32;
    return elements_cpu(dev, args, UNARY, cpu_work_ps(dev, CPU_WORK_VECTOR, UNITS_SILU),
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

// Operator 23: the generic operator's block moves (output block k of a
// batch is input row k % rows, element k / rows; the byte offsets are 0 at
// every caller, as there), split over the pool, so on several threads each
// one moves, and fetches from the processors that wrote it, a part.
qx_status_t op_transpose_cpu(void *device, void *, op_args *args) {
    using namespace op_transpose;
    const cpu_device *dev = (const cpu_device *)device;
    const int32_t batches = args->params[P_BATCHES], cols = args->params[P_COLS], rows = args->params[P_ROWS];
    const int32_t elem = args->params[P_ELEM_BYTES];
    if (batches <= 0 || cols <= 0 || rows <= 0 || elem <= 0) return QX_STATUS_SUCCESS;
    char *out = cpu_view<char>(args->tensors[T_OUT], 0);
    const char *in = cpu_view<const char>(args->tensors[T_IN], 0);
    const size_t e = (size_t)elem, c = (size_t)cols, r = (size_t)rows, plane = c * r;
    cpu_for_ranges(dev, (size_t)batches * plane, 1, cpu_work_ps(dev, CPU_WORK_VECTOR, e / sizeof(float) + 1),
                   [&](size_t begin, size_t end) {
                       for (size_t k = begin; k < end; k++) {
                           const size_t b = k / plane, i = k % plane / r, j = k % r;
                           memcpy(out + k * e, in + (b * plane + j * c + i) * e, e);
                       }
                   });
    return QX_STATUS_SUCCESS;
}

// Generic quantised matrix product (operator 32) and weight preparation
// (operator 33). They work on mapped host memory and read the stored block
// layout, so they run on any device.
#include <string.h>

#include "kernels/qmatmul/qmatmul.h"
#include "runtime/op_params.h"
#include "runtime/ops.h"
#include "runtime/ops/op_map.h"
#include "runtime/ops/qmatmul_shape.h"

namespace {

using qx_ops::operand_maps;
using namespace op_qmatmul;

bool read_product_shape(device_context *ctx, const op_args *args, qmatmul_shape *s) {
    if (!qmatmul_shape_read(s, args->params[P_ROWS], args->params, P_BLOCKS)) return false;
    return qmatmul_shape_fits(s, ctx_buffer_size(ctx, args->tensors[T_Y]), ctx_buffer_size(ctx, args->tensors[T_X]),
                              ctx_buffer_size(ctx, args->tensors[T_PERM]),
                              ctx_buffer_size(ctx, args->tensors[T_PAIRS]),
                              ctx_buffer_size(ctx, args->tensors[T_CODES]), args->params[P_OUT_OFFSET],
                              args->params[P_IN_OFFSET]);
}

// Every group of block b in the stored order of widths and groups: its 128
// codes unpacked into c, then f(group, offset, scale) with the group's index
// among all groups of a row (its eight gathered inputs start at 8 x group).
template <class F>
void for_each_group(const qmatmul_shape *s, int64_t b, const uint32_t *pairs, const uint8_t *codes, int32_t *c,
                    F f) {
    int64_t byte_start = 0, group_start = 0;
    for (int32_t w = 1; w <= QWEIGHT_WIDTHS; w++) {
        const int64_t G = s->groups[w - 1];
        for (int64_t g = 0; g < G; g++) {
            const int64_t index = b * G + g;
            const uint32_t pair = pairs[group_start * s->blocks + index];
            qweight_unpack(codes + byte_start + index * 16 * w, w, c);
            f(group_start + g, qpair_offset(pair), qpair_scale(pair));
        }
        byte_start += 16 * w * G * s->blocks;
        group_start += G;
    }
}

// The second half of one input row: y from the gathered inputs z and their
// group sums, block by block.
qx_status_t product_blocks(device_context *ctx, op_args *args, const qmatmul_shape *s, device_buffer *gathered_buf,
                           device_buffer *sums_buf) {
    device_buffer *y_buf = args->tensors[T_Y], *pairs_buf = args->tensors[T_PAIRS],
                  *codes_buf = args->tensors[T_CODES];
    operand_maps maps(ctx);
    char *y_base = (char *)maps.inout(y_buf);
    const float *z = (const float *)maps.in(gathered_buf);
    const float *sums = (const float *)maps.in(sums_buf);
    const uint32_t *pairs = (const uint32_t *)maps.in(pairs_buf);
    const uint8_t *codes = (const uint8_t *)maps.in(codes_buf);
    if (!maps.ok()) return maps.failure();
    float *y = (float *)(y_base + args->params[P_OUT_OFFSET]);
    int32_t c[QWEIGHT_CODES];
    for (int64_t b = 0; b < s->blocks; b++) {
        float acc[16] = {};
        for_each_group(s, b, pairs, codes, c, [&](int64_t group, float offset, float scale) {
            const float *zg = z + 8 * group;
            const float sum = sums[group];
            for (int r = 0; r < 16; r++) {
                float dot = 0.0f;
                for (int k = 0; k < 8; k++) dot = dot + (float)c[8 * r + k] * zg[k];
                acc[r] = (dot * scale + offset * sum) + acc[r];
            }
        });
        memcpy(y + 16 * b, acc, sizeof acc);
    }
    return maps.unmap_all();
}

// One input row: gather, group sums, then block by block in the fixed order
// of widths and groups. Sums start from +0.0.
qx_status_t product_one_row(device_context *ctx, op_args *args, const qmatmul_shape *s) {
    const int64_t n_groups = s->n_groups;
    if (n_groups * 32 > INT32_MAX) return QX_STATUS_OUT_OF_MEMORY;
    device_buffer *gathered_buf = scratch_buffer_take(ctx, (int32_t)(n_groups * 32));
    if (!gathered_buf) return QX_STATUS_OUT_OF_MEMORY;
    device_buffer *sums_buf = scratch_buffer_take(ctx, (int32_t)(n_groups * 4));
    if (!sums_buf) {
        scratch_buffer_give(ctx, gathered_buf);
        return QX_STATUS_OUT_OF_MEMORY;
    }

    device_buffer *x_buf = args->tensors[T_X], *perm_buf = args->tensors[T_PERM];
    operand_maps maps(ctx);
    const char *x_base = (const char *)maps.in(x_buf);
    const uint32_t *perm = (const uint32_t *)maps.in(perm_buf);
    float *z = (float *)maps.out(gathered_buf);
    float *sums = (float *)maps.out(sums_buf);
    const bool perm_ok = maps.ok() && qmatmul_perm_in_range(perm, s->n_in);
    if (perm_ok) {
        const float *x = (const float *)(x_base + args->params[P_IN_OFFSET]);
        for (int64_t j = 0; j < s->n_in; j++) z[j] = x[perm[j]];
        for (int64_t g = 0; g < n_groups; g++) {
            float sum = 0.0f;
            for (int k = 0; k < 8; k++) sum = sum + z[8 * g + k];
            sums[g] = sum;
        }
    }
    qx_status_t status = maps.unmap_all();
    if (status == QX_STATUS_SUCCESS && !perm_ok) status = QX_STATUS_INVALID_ARGUMENT;

    if (status == QX_STATUS_SUCCESS) status = product_blocks(ctx, args, s, gathered_buf, sums_buf);
    scratch_buffer_give(ctx, sums_buf);
    scratch_buffer_give(ctx, gathered_buf);
    return status;
}

// Several input rows: expand the weights into a dense float matrix and run
// the dense product.
qx_status_t product_rows(device_context *ctx, op_args *args, const qmatmul_shape *s) {
    const int64_t bytes = s->n_out * s->n_in * 4;
    if (bytes > INT32_MAX) return QX_STATUS_OUT_OF_MEMORY;
    device_buffer *m_buf = scratch_buffer_take(ctx, (int32_t)bytes);
    if (!m_buf) return QX_STATUS_OUT_OF_MEMORY;

    device_buffer *perm_buf = args->tensors[T_PERM], *pairs_buf = args->tensors[T_PAIRS],
                  *codes_buf = args->tensors[T_CODES];
    operand_maps maps(ctx);
    float *m = (float *)maps.out(m_buf);
    const uint32_t *perm = (const uint32_t *)maps.in(perm_buf);
    const uint32_t *pairs = (const uint32_t *)maps.in(pairs_buf);
    const uint8_t *codes = (const uint8_t *)maps.in(codes_buf);
    const bool perm_ok = maps.ok() && qmatmul_perm_in_range(perm, s->n_in);
    if (perm_ok) {
        int32_t c[QWEIGHT_CODES];
        const int64_t n_in = s->n_in;
        for (int64_t b = 0; b < s->blocks; b++) {
            for_each_group(s, b, pairs, codes, c, [&](int64_t group, float offset, float scale) {
                const uint32_t *cols = perm + 8 * group;
                for (int r = 0; r < 16; r++)
                    for (int k = 0; k < 8; k++) m[(16 * b + r) * n_in + cols[k]] = (float)c[8 * r + k] * scale + offset;
            });
        }
    }
    qx_status_t status = maps.unmap_all();
    if (status == QX_STATUS_SUCCESS && !perm_ok) status = QX_STATUS_INVALID_ARGUMENT;
    if (status != QX_STATUS_SUCCESS) {
        scratch_buffer_give(ctx, m_buf);
        return status;
    }

    op_args dense = {};
    dense.tensors[op_matmul::T_OUT] = args->tensors[T_Y];
    dense.tensors[op_matmul::T_X] = args->tensors[T_X];
    dense.tensors[op_matmul::T_WEIGHTS] = m_buf;
    dense.params[op_matmul::P_ROWS] = (int32_t)s->rows;
    dense.params[op_matmul::P_OUTPUTS] = (int32_t)s->n_out;
    dense.params[op_matmul::P_INPUTS] = (int32_t)s->n_in;
    dense.params[op_matmul::P_OUT_OFFSET] = args->params[P_OUT_OFFSET];
    dense.params[op_matmul::P_X_OFFSET] = args->params[P_IN_OFFSET];
    dense.params[op_matmul::P_WEIGHTS_OFFSET] = 0;
    status = op_run(ctx, OP_MATMUL, &dense);
    scratch_buffer_give(ctx, m_buf);
    return status;
}

}  // namespace

qx_status_t op_qmatmul_generic(device_context *ctx, op_args *args) {
    qmatmul_shape s;
    if (!read_product_shape(ctx, args, &s)) return QX_STATUS_INVALID_ARGUMENT;
    if (s.rows == 1) return product_one_row(ctx, args, &s);
    if (s.rows == 0) return QX_STATUS_SUCCESS;
    // The dense product takes 32-bit counts.
    if (s.n_out > INT32_MAX || s.n_in > INT32_MAX) return QX_STATUS_INVALID_ARGUMENT;
    return product_rows(ctx, args, &s);
}

// The generic product reads the stored layout, so preparation keeps it. Counts
// that do not fit the code tensor are refused here as on the CPU, so a bad
// matrix fails at load on every path.
qx_status_t op_prepare_qweights_generic(device_context *ctx, op_args *args) {
    qmatmul_shape s;
    if (!qmatmul_shape_read(&s, 0, args->params, op_prepare_qweights::P_BLOCKS) ||
        s.code_bytes > ctx_buffer_size(ctx, args->tensors[op_prepare_qweights::T_CODES]))
        return QX_STATUS_INVALID_ARGUMENT;
    return QX_STATUS_SUCCESS;
}

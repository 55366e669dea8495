// Fixed-point recurrent cell (coupled input/forget gate): the generic
// implementation.
#include "kernels/lstm/lstm.h"
#include "runtime/op_params.h"
#include "runtime/ops/op_map.h"

using namespace qx_ops;
using namespace qx_kernels;

qx_status_t op_lstm_cell_i16_generic(device_context *ctx, op_args *args) {
    using namespace op_lstm_cell_i16;
    device_buffer *hb = args->tensors[T_H], *cb = args->tensors[T_C], *gb = args->tensors[T_GATES];
    const int32_t n = args->params[P_N];
    operand_maps maps(ctx);
    // The gate area is working space: read, not written back.
    void *ph = maps.out(hb), *pc = maps.inout(cb), *pg = maps.in(gb);
    if (!maps.ok()) return maps.failure();
    if (n > 0) {
        int16_t *gates = at<int16_t>(pg, args->params[P_GATES_OFFSET]);
        lstm_cell_slices s = {gates, gates + n, gates + 2 * (size_t)n, at<int16_t>(pc, args->params[P_C_OFFSET]),
                              at<int16_t>(ph, args->params[P_H_OFFSET]), n};
        lstm_cell_i16_portable(&s);
    }
    return maps.unmap_all();
}

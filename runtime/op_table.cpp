// The per-kind tables of this build and the operator tables: device_ops
// columns, GPU creation, arity, generic implementations, kernel rows and the
// init and deinit hook rows. The operator list (runtime/op_list.inc) gives
// the rows; each device kind's list (runtime/device_kinds.inc) fills its
// column.
#include "runtime/ops.h"

#define QX_DEVICE_KIND_LIST "runtime/device_kinds.inc"
#include "runtime/device_kind_declare.h"
#include "runtime/device_kind_tables.h"

namespace {

// Ids are stored in operator programs: the list must number them in order.
constexpr bool ids_in_order() {
    const uint32_t ids[] = {
#define QX_OP(id, enumerator, name, tensors, params, kernel_row) enumerator,
#include "runtime/op_list.inc"
    };
    for (uint32_t i = 0; i < sizeof ids / sizeof ids[0]; i++)
        if (ids[i] != i) return false;
    return true;
}
static_assert(ids_in_order(), "runtime/op_list.inc numbers the operators 0, 1, 2, ... in order");

constexpr device_kind_entry ENTRIES[] = {
#define QX_DEVICE_KIND_LIST "runtime/device_kinds.inc"
#include "runtime/device_kind_entries.h"
};
constexpr device_kind_tables TABLES = device_kind_tables_build(ENTRIES);

}  // namespace

const device_ops *const DEVICE_OPS[DEVICE_KIND_SLOTS] = {
    TABLES.ops[0], TABLES.ops[1], TABLES.ops[2], TABLES.ops[3], TABLES.ops[4], TABLES.ops[5],
};
const gpu_device_create_fn GPU_DEVICE_CREATE[DEVICE_KIND_SLOTS] = {
    TABLES.create[0], TABLES.create[1], TABLES.create[2], TABLES.create[3], TABLES.create[4], TABLES.create[5],
};
static_assert(DEVICE_KIND_SLOTS == 6, "one initialiser per device kind slot in the two tables above");

const op_arity op_arity_table[OP_COUNT] = {
#define QX_OP(id, enumerator, name, tensors, params, kernel_row) {tensors, params},
#include "runtime/op_list.inc"
};

const op_generic_fn operator_table[OP_COUNT] = {
#define QX_OP(id, enumerator, name, tensors, params, kernel_row) name##_generic,
#include "runtime/op_list.inc"
};

// Composite operators without rows always run generically.
const op_kernel_record *const op_kernel_table[OP_COUNT] = {
#define QX_OP(id, enumerator, name, tensors, params, kernel_row) kernel_row ? &TABLES.kernels[id] : nullptr,
#include "runtime/op_list.inc"
};
const op_init_record *const op_init_hooks[OP_COUNT] = {
#define QX_OP(id, enumerator, name, tensors, params, kernel_row) kernel_row ? &TABLES.init[id] : nullptr,
#include "runtime/op_list.inc"
};
const op_deinit_record *const op_deinit_hooks[OP_COUNT] = {
#define QX_OP(id, enumerator, name, tensors, params, kernel_row) kernel_row ? &TABLES.deinit[id] : nullptr,
#include "runtime/op_list.inc"
};

// Builds the per-kind tables (device_ops columns, GPU creation, kernel rows,
// init and deinit hook rows) at compile time from the entries of device-kind
// lists (runtime/device_kind_entries.h). A list that names an operator
// twice, an operator without kernel row or a kind twice does not compile.
#pragma once

#include <stddef.h>

#include "base/named_fields.h"
#include "runtime/ops.h"

// One entry of a device-kind list: what it is, then each field it sets by
// name, e.g. device_kind_entry::of(device_kind_entry::GPU_CREATE).with_create(fn);
// the fields it does not name stay empty.
struct device_kind_entry {
    enum what_t { KIND, GPU_CREATE, KERNEL, OTHER_OPS } what;
    uint32_t index;  // the kind (KIND) or the operator (KERNEL)
    const device_ops *ops;
    gpu_device_create_fn create;
    op_kernel_fn kernel;
    op_init_fn init;
    op_deinit_fn deinit;

    // The setters (base/named_fields.h), defined before `of` calls one: some
    // compilers cannot evaluate a member function defined later in the class
    // in a constant expression.
    QX_WITH(what)
    QX_WITH(index)
    QX_WITH(ops)
    QX_WITH(create)
    QX_WITH(kernel)
    QX_WITH(init)
    QX_WITH(deinit)

    static constexpr device_kind_entry of(what_t w) { return device_kind_entry{}.with_what(w); }
};

struct device_kind_tables {
    const device_ops *ops[DEVICE_KIND_SLOTS];
    gpu_device_create_fn create[DEVICE_KIND_SLOTS];
    op_kernel_record kernels[OP_COUNT];
    op_init_record init[OP_COUNT];
    op_deinit_record deinit[OP_COUNT];
};

// Whether devices may add kernels (and state hooks) for each operator.
static constexpr bool OP_HAS_KERNEL_ROW[OP_COUNT] = {
#define QX_OP(id, enumerator, name, tensors, params, kernel_row) kernel_row,
#include "runtime/op_list.inc"
};

// Fails the constant evaluation (and so the build) with the message.
static constexpr void device_kind_require(bool ok, const char *message) {
    if (!ok) throw message;
}

// Presence is kept in flags, never read back from the pointers: comparing a
// function's address with null is no constant expression under the
// sanitizers' null checks.
template <size_t N>
static constexpr device_kind_tables device_kind_tables_build(const device_kind_entry (&entries)[N]) {
    device_kind_tables t = {};
    op_kernel_fn other_ops[DEVICE_KIND_SLOTS] = {};
    bool has_kind[DEVICE_KIND_SLOTS] = {}, has_other_ops[DEVICE_KIND_SLOTS] = {};
    bool has_kernel[OP_COUNT][DEVICE_KIND_SLOTS] = {};
    uint32_t kind = DEVICE_KIND_SLOTS;  // none yet
    for (const device_kind_entry &e : entries) {
        if (e.what == device_kind_entry::KIND) {
            device_kind_require(e.index < DEVICE_KIND_SLOTS && !has_kind[e.index], "kind out of range or listed twice");
            kind = e.index;
            has_kind[kind] = true;
            t.ops[kind] = e.ops;
            continue;
        }
        device_kind_require(kind < DEVICE_KIND_SLOTS, "a list starts with QX_DEVICE_KIND");
        if (e.what == device_kind_entry::GPU_CREATE) {
            t.create[kind] = e.create;
        } else if (e.what == device_kind_entry::OTHER_OPS) {
            device_kind_require(!has_other_ops[kind], "QX_OTHER_OPS listed twice");
            has_other_ops[kind] = true;
            other_ops[kind] = e.kernel;
        } else {
            device_kind_require(e.index < OP_COUNT && OP_HAS_KERNEL_ROW[e.index], "operator without kernel row");
            device_kind_require(!has_kernel[e.index][kind], "operator listed twice");
            has_kernel[e.index][kind] = true;
            t.kernels[e.index].slot[kind] = e.kernel;
            t.init[e.index].slot[kind] = e.init;
            t.deinit[e.index].slot[kind] = e.deinit;
        }
    }
    for (uint32_t k = 0; k < DEVICE_KIND_SLOTS; k++)
        for (uint32_t op = 0; op < OP_COUNT; op++)
            if (has_other_ops[k] && OP_HAS_KERNEL_ROW[op] && !has_kernel[op][k]) t.kernels[op].slot[k] = other_ops[k];
    return t;
}

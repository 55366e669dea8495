// Declares what a device-kind list names: its device_ops column, its GPU
// creation function, its kernel entries and its per-operator state hooks.
// Set QX_DEVICE_KIND_LIST to the list's path, then include this file (once
// per list; it undefines QX_DEVICE_KIND_LIST):
//   #define QX_DEVICE_KIND_LIST "backends/cuda/cuda_kind.inc"
//   #include "runtime/device_kind_declare.h"
//
// A list is a sequence of these entries, the first one QX_DEVICE_KIND:
//   QX_DEVICE_KIND(kind, ops)      the kind and its device_ops column
//   QX_GPU_CREATE(fn)              makes device N of the kind ("gpu:N")
//   QX_OP_KERNEL(op, fn)           the kind's kernel for operator `op`
//   QX_OP_IMPORT(op, fn)           a kernel that another library exports
//                                  under the C name fn (C linkage)
//   QX_OP_STATEFUL_KERNEL(op, fn)  a kernel whose operator keeps state:
//                                  fn##_init makes it, fn##_deinit frees it
//   QX_OTHER_OPS(fn)               the kernel of every operator with a
//                                  kernel row that the list does not name
// runtime/ops.h comes first (it declares the CPU kind's list this way).

#define QX_DEVICE_KIND(kind, ops) extern const device_ops ops;
#define QX_GPU_CREATE(fn) qx_status_t fn(int32_t index, void **out);
#define QX_OP_KERNEL(op, fn) qx_status_t fn(void *device, void *state, op_args *args);
#define QX_OP_IMPORT(op, fn) extern "C" QX_OP_KERNEL(op, fn)
#define QX_OP_STATEFUL_KERNEL(op, fn)                                   \
    QX_OP_KERNEL(op, fn)                                                \
    qx_status_t fn##_init(void *device, void **state_slot);             \
    void fn##_deinit(void *device, void *state);
#define QX_OTHER_OPS(fn) QX_OP_KERNEL(0, fn)
#include "runtime/device_kind_expand.h"

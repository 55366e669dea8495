// Expands a device-kind list into device_kind_entry initialisers, for the
// table builder of runtime/device_kind_tables.h. Set QX_DEVICE_KIND_LIST to
// the list's path and include this file inside the array's braces (the
// list's functions declared first, through runtime/device_kind_declare.h):
//   static constexpr device_kind_entry ENTRIES[] = {
//   #define QX_DEVICE_KIND_LIST "runtime/device_kinds.inc"
//   #include "runtime/device_kind_entries.h"
//   };
#define QX_DEVICE_KIND(kind, ops) device_kind_entry::of(device_kind_entry::KIND).with_index(kind).with_ops(&ops),
#define QX_GPU_CREATE(fn) device_kind_entry::of(device_kind_entry::GPU_CREATE).with_create(fn),
#define QX_OP_KERNEL(op, fn) device_kind_entry::of(device_kind_entry::KERNEL).with_index(op).with_kernel(fn),
#define QX_OP_IMPORT(op, fn) QX_OP_KERNEL(op, fn)
#define QX_OP_STATEFUL_KERNEL(op, fn)                                                 \
    device_kind_entry::of(device_kind_entry::KERNEL).with_index(op).with_kernel(fn) \
        .with_init(fn##_init)                                                       \
        .with_deinit(fn##_deinit),
#define QX_OTHER_OPS(fn) device_kind_entry::of(device_kind_entry::OTHER_OPS).with_kernel(fn),
#include "runtime/device_kind_expand.h"

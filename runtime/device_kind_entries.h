// Expands a device-kind list into device_kind_entry initialisers, for the
// table builder of runtime/device_kind_tables.h. Set QX_DEVICE_KIND_LIST to
// the list's path and include this file inside the array's braces (the
// list's functions declared first, through runtime/device_kind_declare.h):
//   static constexpr device_kind_entry ENTRIES[] = {
//   #define QX_DEVICE_KIND_LIST "runtime/device_kinds.inc"
//   #include "runtime/device_kind_entries.h"
//   };
#define QX_DEVICE_KIND(kind, ops) {device_kind_entry::KIND, kind, &ops, nullptr, nullptr, nullptr, nullptr, nullptr},
#define QX_GPU_CREATE(fn) {device_kind_entry::GPU_CREATE, 0, nullptr, fn, nullptr, nullptr, nullptr, nullptr},
#define QX_RUN_CHUNK(fn) {device_kind_entry::RUN_CHUNK, 0, nullptr, nullptr, fn, nullptr, nullptr, nullptr},
#define QX_OP_KERNEL(op, fn) {device_kind_entry::KERNEL, op, nullptr, nullptr, nullptr, fn, nullptr, nullptr},
#define QX_OP_STATEFUL_KERNEL(op, fn) \
    {device_kind_entry::KERNEL, op, nullptr, nullptr, nullptr, fn, fn##_init, fn##_deinit},
#define QX_OTHER_OPS(fn) {device_kind_entry::OTHER_OPS, 0, nullptr, nullptr, nullptr, fn, nullptr, nullptr},
#include "runtime/device_kind_expand.h"

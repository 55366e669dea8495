// Expands the device-kind list QX_DEVICE_KIND_LIST with the entry macros the
// includer defined, then undefines them and the list's name. Used by
// runtime/device_kind_declare.h and runtime/device_kind_entries.h.
#include QX_DEVICE_KIND_LIST
#undef QX_DEVICE_KIND
#undef QX_GPU_CREATE
#undef QX_OP_KERNEL
#undef QX_OP_IMPORT
#undef QX_OP_STATEFUL_KERNEL
#undef QX_OTHER_OPS
#undef QX_DEVICE_KIND_LIST

// Checks of the per-kind tables that the linked build assembled from the
// operator list and its device kinds' lists.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/device_kind_tables.h"
#include "runtime/ops.h"

// Every operator has a generic implementation; its kernel, init and deinit
// rows are present together, and only operator 19 (composite) lacks them; a slot
// is filled only for a kind that has device operations; init and deinit
// hooks come in pairs and only beside a kernel; a GPU creation function only
// for a kind with device operations; of every build's kinds only the CPU
// runs chunks through a runner of its own; every column sets all twelve
// operations but the host placeholder's device list (no device string makes
// that kind). Reports each fault by operator or operation name.
void expect_device_tables_consistent();

// The linked tables hold for a kind exactly what its own list names (the
// list's entries, expanded with runtime/device_kind_entries.h): its
// device_ops column and GPU creation; in the row of each operator it lists,
// its kernel and hooks; in every other row with a kernel slot its
// QX_OTHER_OPS kernel, or nothing. Reports each fault by operator name. The
// list must start with its QX_DEVICE_KIND entry.
void expect_kind_tables_are_list(const device_kind_entry *entries, size_t count);
template <size_t N>
void expect_kind_tables_are_list(const device_kind_entry (&entries)[N]) {
    expect_kind_tables_are_list(entries, N);
}

// The number of operators whose row holds a kernel (init hook) for `kind`.
int32_t op_kernels_of_kind(uint32_t kind);
int32_t op_init_hooks_of_kind(uint32_t kind);

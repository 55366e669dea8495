// Checks of the per-kind tables that the linked build assembled from the
// operator list and its device kinds' lists.
#pragma once

#include <stdint.h>

#include "runtime/ops.h"

// Every operator has a generic implementation; its kernel, init and deinit
// rows are present together, and only operator 19 (composite) lacks them; a slot
// is filled only for a kind that has device operations; init and deinit
// hooks come in pairs and only beside a kernel; a GPU creation function only
// for a kind with device operations. Reports each fault by operator name.
void expect_device_tables_consistent();

// The number of operators whose row holds a kernel (init hook) for `kind`.
int32_t op_kernels_of_kind(uint32_t kind);
int32_t op_init_hooks_of_kind(uint32_t kind);

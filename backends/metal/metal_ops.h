// Declarations of the Metal kind's list (backends/metal/metal_kind.inc): its
// device operations, its GPU creation, and the operators' kernel entries and
// hooks.
#pragma once

#include "runtime/ops.h"

#define QX_DEVICE_KIND_LIST "backends/metal/metal_kind.inc"
#include "runtime/device_kind_declare.h"

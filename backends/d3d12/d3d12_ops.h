// Declarations of the Direct3D 12 kind's list (backends/d3d12/d3d12_kind.inc):
// its device operations, its GPU creation, the operators' kernel entries and
// hooks, and the entry of every other operator.
#pragma once

#include "runtime/ops.h"

#define QX_DEVICE_KIND_LIST "backends/d3d12/d3d12_kind.inc"
#include "runtime/device_kind_declare.h"

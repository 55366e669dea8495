// Declarations of the CUDA kind's list (backends/cuda/cuda_kind.inc): its
// device operations, its GPU creation and its operator launchers.
#pragma once

#include "runtime/ops.h"

#define QX_DEVICE_KIND_LIST "backends/cuda/cuda_kind.inc"
#include "runtime/device_kind_declare.h"

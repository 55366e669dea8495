// Sigmoid table of the fixed-point recurrent cell: constant memory in a GPU
// module, a plain array on the CPU. The values are the CPU operators' (one
// shared initialiser list).
#pragma once

#include "backends/grid/grid_kernel.h"
#include "kernels/tables/op_table_values.h"

// Sigmoid in Q15 at k/16 (upper half: negative arguments); entry 256 = entry 0.
static QX_GRID_CONSTANT short QX_GPU_SIGMOID_TABLE[257] = {QX_SIGMOID_VALUES};

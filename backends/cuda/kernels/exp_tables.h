// Exponential tables of the fixed-point softmax: constant memory in a GPU
// module, plain arrays on the CPU. The values are the CPU operators' (one
// shared initialiser list each).
#pragma once

#include "backends/grid/grid_kernel.h"
#include "kernels/tables/op_table_values.h"

// e^(-k/8) and e^(-k/1024) in Q31.
static QX_GRID_CONSTANT unsigned int QX_GPU_EXP_MSB_TABLE[128] = {QX_EXP_MSB_VALUES};
static QX_GRID_CONSTANT unsigned int QX_GPU_EXP_LSB_TABLE[128] = {QX_EXP_LSB_VALUES};

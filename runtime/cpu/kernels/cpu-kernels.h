// The kernel variants a CPU device runs for the element-wise float
// operators, the layer norm and the row quantisation: one table per
// processor level, picked once when the device is made (cpu_device_new),
// so the operator entries call through it without testing the level.
#pragma once

#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/kernels/kernels.h"

struct cpu_kernels {
    qx_kernels::binary_f32_fn add_f32;
    qx_kernels::binary_f32_fn mul_f32;
    qx_kernels::scale_f32_fn scale_f32;
    qx_kernels::row_vector_f32_fn add_row_vector_f32;
    qx_kernels::unary_f32_fn silu_f32;
    qx_kernels::layer_norm_rows_fn layer_norm_rows_f32;
    qx_kernels::quantize_rows_u8_fn quantize_rows_u8;
};

// The table of a level; the portable one for a value outside the levels.
extern "C" const cpu_kernels *cpu_kernels_for_level(cpu_level level);

// One table of kernel variants per processor level. A level takes the
// variant of the highest instruction set that pays for the kernel: the
// float-only kernels of the AVX level serve AVX2 too, and the AVX level
// takes the SSE4.1 variants of the kernels that need 256-bit integers or
// gathers.
#include "runtime/cpu/kernels/cpu-kernels.h"

namespace {

using namespace qx_kernels;

// Fields in the order of cpu_kernels: add, mul, scale, add_row_vector, silu,
// layer_norm_rows, quantize_rows.
const cpu_kernels kLevelKernels[CPU_LEVEL_COUNT] = {
    // CPU_LEVEL_PORTABLE
    {add_f32_portable, mul_f32_portable, scale_f32_portable, add_row_vector_f32_portable, silu_f32_portable,
     layer_norm_rows_f32_portable, quantize_rows_u8_portable},
    // CPU_LEVEL_SSE41
    {add_f32_sse41, mul_f32_sse41, scale_f32_sse41, add_row_vector_f32_sse41, silu_f32_sse41,
     layer_norm_rows_f32_sse41, quantize_rows_u8_sse41},
    // CPU_LEVEL_AVX
    {add_f32_avx, mul_f32_avx, scale_f32_avx, add_row_vector_f32_avx, silu_f32_sse41, layer_norm_rows_f32_avx,
     quantize_rows_u8_sse41},
    // CPU_LEVEL_AVX2
    {add_f32_avx, mul_f32_avx, scale_f32_avx, add_row_vector_f32_avx, silu_f32_avx2, layer_norm_rows_f32_avx,
     quantize_rows_u8_avx2},
    // CPU_LEVEL_AVX512
    {add_f32_avx512, mul_f32_avx512, scale_f32_avx512, add_row_vector_f32_avx512, silu_f32_avx512,
     layer_norm_rows_f32_avx, quantize_rows_u8_avx512},
};

}  // namespace

extern "C" const cpu_kernels *cpu_kernels_for_level(cpu_level level) {
    return (unsigned)level < CPU_LEVEL_COUNT ? &kLevelKernels[level] : &kLevelKernels[CPU_LEVEL_PORTABLE];
}

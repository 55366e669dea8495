// The Direct3D 12 backend's 16 compute shaders, written in HLSL (*.hlsl
// beside this file) and embedded as bytecode for the build's shader road.
#pragma once

#include <stdint.h>

// C linkage: the tables are generated C, and a C program prints them.
#ifdef __cplusplus
extern "C" {
#endif

enum { D3D12_SHADER_COUNT = 16 };

typedef struct d3d12_shader_code {
    const char *name;           // "cs_add", "cs_add_vector", ... "cs_repack7"
    const unsigned char *code;  // bytecode
    uint32_t length;            // bytes
} d3d12_shader_code;

// In the order of the pipeline table: cs_add, cs_add_vector, cs_layer_norm,
// cs_copy_words, cs_fill_words, cs_mul, cs_silu, cs_transpose, cs_matmul_f32,
// cs_dequantise, cs_qmatmul, cs_gather_columns, cs_repack3, cs_repack5,
// cs_repack6, cs_repack7.
extern const d3d12_shader_code D3D12_SHADERS[D3D12_SHADER_COUNT];

// The shader of that name, or NULL.
const d3d12_shader_code *d3d12_shader_find(const char *name);

#ifdef __cplusplus
}
#endif

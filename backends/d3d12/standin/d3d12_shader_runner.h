// Runs one compute shader's bytecode on this machine for the Linux stand-in
// of the Direct3D 12 interface (test machinery, not shipped).
#pragma once

#include <stdint.h>

typedef struct d3d12_shader_binding {
    void *data;     // the buffer's memory
    uint32_t size;  // bytes; the view holds size / 4 four-byte elements
} d3d12_shader_binding;

// Dispatches (groups_x, groups_y, groups_z) groups of `code` (bytecode from
// D3D12_SHADERS). `buffers` are in register order: uav_count unordered-access
// buffers (u0, u1, ...), then srv_count shader-resource buffers (t0, ...);
// `constants` (constant_bytes) is the constant buffer b0. Loads outside a
// view read 0 and stores outside it are dropped, as structured views behave
// under robust buffer access. Returns 0 when the shader ran to completion,
// non-zero (after printing why to stderr) when it could not run.
int d3d12_standin_run_shader(const void *code, uint32_t code_length, const void *constants,
                             uint32_t constant_bytes, const d3d12_shader_binding *buffers,
                             uint32_t uav_count, uint32_t srv_count, uint32_t groups_x,
                             uint32_t groups_y, uint32_t groups_z);

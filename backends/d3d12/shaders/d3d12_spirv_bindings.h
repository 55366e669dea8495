// Vulkan bindings of the HLSL registers in the SPIR-V build of the shaders
// (test road on Linux): b0 is binding 0, u<i> binding 1 + i, t<i> binding
// 16 + i. CMakeLists.txt passes the same shifts to glslangValidator.
#pragma once

enum {
    D3D12_SPIRV_CBV_BINDING = 0,
    D3D12_SPIRV_UAV_BINDING = 1,
    D3D12_SPIRV_SRV_BINDING = 16,
};

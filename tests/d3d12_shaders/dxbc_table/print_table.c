/* Prints the shader table as "name length hex-bytes" lines, in table order. */
#include <stdio.h>

#include "backends/d3d12/shaders/d3d12_shaders.h"

int main(void) {
    for (int i = 0; i < D3D12_SHADER_COUNT; i++) {
        const d3d12_shader_code *s = &D3D12_SHADERS[i];
        printf("%s %u ", s->name, s->length);
        for (uint32_t j = 0; j < s->length; j++) printf("%02x", s->code[j]);
        printf("%s\n", d3d12_shader_find(s->name) == s ? "" : " (not found by name)");
    }
    return 0;
}

// The registry of the library's functions for the stand-in: name to entry.
#include <string.h>

#include "backends/metal/standin/metal_kernel_abi.h"

#include "metal_kernel_table.inc"

const metal_kernel_entry *metal_kernel_find(const char *name) {
    if (!name) return nullptr;
    for (uint32_t i = 0; i < METAL_KERNEL_COUNT; i++)
        if (strcmp(METAL_KERNELS[i].name, name) == 0) return &METAL_KERNELS[i];
    return nullptr;
}

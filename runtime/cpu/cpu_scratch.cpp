// Working memory kept between an operator's calls.
#include "runtime/cpu/cpu_scratch.h"

#include <stddef.h>

#include "base/memory.h"

qx_status_t cpu_scratch_new(void **state_slot) {
    // Zeroed, so each slot starts NULL with 0 bytes and its first take allocates.
    cpu_scratch *s = (cpu_scratch *)mem_calloc(1, sizeof(cpu_scratch));
    if (!s) return QX_STATUS_OUT_OF_MEMORY;
    *state_slot = s;
    return QX_STATUS_SUCCESS;
}

void cpu_scratch_clear(cpu_scratch *s) {
    for (int k = 0; k < CPU_SCRATCH_SLOTS; k++) {
        mem_free(s->slot[k]);
        s->slot[k] = nullptr;
        s->bytes[k] = 0;
    }
}

void cpu_scratch_free(void *state) {
    if (!state) return;
    cpu_scratch_clear((cpu_scratch *)state);
    mem_free(state);
}

void *cpu_scratch_take(cpu_scratch *s, int k, size_t bytes) {
    // Raised to 1 so an empty slot, whose size is 0, cannot pass the check below and return NULL.
    if (bytes == 0) bytes = 1;
    if (s->bytes[k] >= bytes) return s->slot[k];
    // Slots only grow: the old block is freed first and its contents are not kept; a failed
    // allocation leaves size 0.
    mem_free(s->slot[k]);
    s->slot[k] = mem_aligned_alloc(CPU_SCRATCH_ALIGN, bytes);
    s->bytes[k] = s->slot[k] ? bytes : 0;
    return s->slot[k];
}

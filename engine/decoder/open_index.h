// Growing an open-addressing index (linear probing, a power-of-two number of
// slots, at most half of them used), shared by the graph builder's arc index
// and the hypothesis table's.
#pragma once

#include <stdint.h>
#include <string.h>

#include "base/include/qx_vellith.h"
#include "base/memory.h"

// Makes room for `count` entries in the index `*slots` of `*size` slots:
// when it has too few, a larger one (at least `smallest` slots) with every
// byte `empty` takes its place and `refill(old, old_size)` places the
// entries again (old is NULL when there was no index), after which the old
// slots are freed. Out of memory leaves the index as it was.
template <typename Slot, typename Refill>
qx_status_t open_index_reserve(Slot **slots, int32_t *size, int32_t smallest, int64_t count, int empty,
                               Refill refill) {
    if (*slots && 2 * count <= *size) return QX_STATUS_SUCCESS;
    const int32_t grown_size = mem_index_slots(*size, smallest, count);
    if (grown_size == 0) return QX_STATUS_OUT_OF_MEMORY;
    // Zero-filled slots come from calloc: the system hands out zeroed pages
    // as they are reached.
    Slot *grown = empty == 0 ? (Slot *)mem_calloc((size_t)grown_size, sizeof(Slot))
                             : (Slot *)mem_alloc((size_t)grown_size * sizeof(Slot));
    if (!grown) return QX_STATUS_OUT_OF_MEMORY;
    if (empty != 0) memset(grown, empty, (size_t)grown_size * sizeof(Slot));
    Slot *old = *slots;
    const int32_t old_size = *size;
    *slots = grown;
    *size = grown_size;
    refill(old, old_size);
    mem_free(old);
    return QX_STATUS_SUCCESS;
}

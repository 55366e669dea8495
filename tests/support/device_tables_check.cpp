/*
 * Checks, through gtest expectations, that the operator and device-kind tables agree with one
 * another: each operator id's operator_table entry, kernel row and init and deinit hooks, and each
 * kind's operation table and GPU create function. expect_device_tables_consistent checks the
 * tables as a whole. expect_kind_tables_are_list checks one kind's slots against a list of entries
 * for that kind, entry by entry. The two counters tally a kind's set kernel and init slots. All of
 * them only read these shared tables.
 */
#include "tests/support/device_tables_check.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

// One name per entry of op_list.inc, in its order, used to label each id's failure messages.
const char *const OP_NAMES[OP_COUNT] = {
#define QX_OP(id, enumerator, name, tensors, params, kernel_row) #name,
#include "runtime/op_list.inc"
};

// Each operation slot of a column by name, and whether the column sets it.
struct operation_slot {
    const char *name;
    bool set;
};
// Every slot listed here must be set on each kind that has an operation table, except the two
// device-list slots on the host kind (see is_device_list_slot).
std::vector<operation_slot> operation_slots(const device_ops &o) {
    return {
        {"copy_to_host", o.copy_to_host != nullptr},
        {"copy_from_host", o.copy_from_host != nullptr},
        {"new_buffer", o.new_buffer != nullptr},
        {"free_raw", o.free_raw != nullptr},
        {"free_buffer", o.free_buffer != nullptr},
        {"alloc_raw", o.alloc_raw != nullptr},
        {"free_device_names", o.free_device_names != nullptr},
        {"list_devices", o.list_devices != nullptr},
        {"unmap_host", o.unmap_host != nullptr},
        {"map_host", o.map_host != nullptr},
        {"destroy_device", o.destroy_device != nullptr},
        {"buffer_size", o.buffer_size != nullptr},
    };
}

bool is_device_list_slot(const char *name) {
    return strcmp(name, "list_devices") == 0 || strcmp(name, "free_device_names") == 0;
}

}  // namespace

void expect_device_tables_consistent() {
    for (uint32_t id = 0; id < OP_COUNT; id++) {
        const char *name = OP_NAMES[id];
        EXPECT_NE(operator_table[id], nullptr) << name;
        const op_kernel_record *kernels = op_kernel_table[id];
        const op_init_record *init = op_init_hooks[id];
        const op_deinit_record *deinit = op_deinit_hooks[id];
        EXPECT_EQ(init != nullptr, kernels != nullptr) << name;
        EXPECT_EQ(deinit != nullptr, kernels != nullptr) << name;
        // Only OP_ATTENTION lacks a kernel row, and the per-kind checks below skip it.
        EXPECT_EQ(kernels == nullptr, id == OP_ATTENTION) << name;
        if (!kernels || !init || !deinit) continue;
        // Per kind: a kernel needs the kind to have an operation table, init and deinit hooks come
        // in pairs, and an init hook needs a kernel.
        for (uint32_t kind = 0; kind < DEVICE_KIND_SLOTS; kind++) {
            const bool has_ops = DEVICE_OPS[kind] != nullptr;
            EXPECT_TRUE(has_ops || !kernels->slot[kind]) << name << " on kind " << kind;
            EXPECT_EQ(init->slot[kind] != nullptr, deinit->slot[kind] != nullptr) << name << " on kind " << kind;
            EXPECT_TRUE(kernels->slot[kind] || !init->slot[kind]) << name << " on kind " << kind;
        }
    }
    for (uint32_t kind = 0; kind < DEVICE_KIND_SLOTS; kind++) {
        EXPECT_TRUE(DEVICE_OPS[kind] || !GPU_DEVICE_CREATE[kind]) << "kind " << kind;
        const bool runs_chunks = DEVICE_OPS[kind] && DEVICE_OPS[kind]->run_chunk;
        // Only the CPU kind's operation table may run chunks.
        EXPECT_EQ(runs_chunks, kind == DEVICE_KIND_CPU) << "kind " << kind;
        if (!DEVICE_OPS[kind]) continue;
        for (const operation_slot &slot : operation_slots(*DEVICE_OPS[kind])) {
            const bool lacks = kind == DEVICE_KIND_HOST && is_device_list_slot(slot.name);
            EXPECT_EQ(slot.set, !lacks) << slot.name << " on kind " << kind;
        }
    }
    // The last kind slot must stay empty in every build.
    EXPECT_EQ(DEVICE_OPS[DEVICE_KIND_SLOTS - 1], nullptr) << "no build defines the last kind";
}

// Entry 0 must name the kind, and no later entry may name another. A listed op must take its
// entry's kernel, init and deinit. An unlisted op that has a kernel row must take the OTHER_OPS
// kernel and no hooks. For example, with OTHER_OPS f and one KERNEL entry for id 3, every other op
// with a row expects slot[kind] == f.
void expect_kind_tables_are_list(const device_kind_entry *entries, size_t count) {
    ASSERT_GT(count, 0u);
    ASSERT_EQ(entries[0].what, device_kind_entry::KIND);
    const uint32_t kind = entries[0].index;
    ASSERT_LT(kind, (uint32_t)DEVICE_KIND_SLOTS);
    gpu_device_create_fn create = nullptr;
    op_kernel_fn other_ops = nullptr;
    // Indexed by op id; a second KERNEL entry for the same id replaces the first.
    const device_kind_entry *listed[OP_COUNT] = {};
    for (size_t i = 1; i < count; i++) {
        const device_kind_entry &e = entries[i];
        ASSERT_NE(e.what, device_kind_entry::KIND) << "one kind per list";
        if (e.what == device_kind_entry::GPU_CREATE) create = e.create;
        if (e.what == device_kind_entry::OTHER_OPS) other_ops = e.kernel;
        if (e.what == device_kind_entry::KERNEL) {
            ASSERT_LT(e.index, (uint32_t)OP_COUNT);
            listed[e.index] = &e;
        }
    }
    EXPECT_EQ(DEVICE_OPS[kind], entries[0].ops) << "kind " << kind;
    EXPECT_EQ(GPU_DEVICE_CREATE[kind], create) << "kind " << kind;
    for (uint32_t id = 0; id < OP_COUNT; id++) {
        const char *name = OP_NAMES[id];
        const op_kernel_record *kernels = op_kernel_table[id];
        if (!kernels) {
            EXPECT_EQ(listed[id], nullptr) << name << " has no kernel row";
            continue;
        }
        const device_kind_entry *e = listed[id];
        EXPECT_EQ(kernels->slot[kind], e ? e->kernel : other_ops) << name << " on kind " << kind;
        EXPECT_EQ(op_init_hooks[id]->slot[kind], e ? e->init : nullptr) << name << " on kind " << kind;
        EXPECT_EQ(op_deinit_hooks[id]->slot[kind], e ? e->deinit : nullptr) << name << " on kind " << kind;
    }
}

// Counts the ops whose kernel row sets this kind; an op without a row counts as zero.
int32_t op_kernels_of_kind(uint32_t kind) {
    int32_t n = 0;
    for (uint32_t id = 0; id < OP_COUNT; id++) n += op_kernel_table[id] && op_kernel_table[id]->slot[kind];
    return n;
}

int32_t op_init_hooks_of_kind(uint32_t kind) {
    int32_t n = 0;
    for (uint32_t id = 0; id < OP_COUNT; id++) n += op_init_hooks[id] && op_init_hooks[id]->slot[kind];
    return n;
}

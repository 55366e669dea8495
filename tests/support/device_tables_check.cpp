#include "tests/support/device_tables_check.h"

#include <gtest/gtest.h>

namespace {

const char *const OP_NAMES[OP_COUNT] = {
#define QX_OP(id, enumerator, name, tensors, params, kernel_row) #name,
#include "runtime/op_list.inc"
};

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
        EXPECT_EQ(kernels == nullptr, id == OP_ATTENTION) << name;
        if (!kernels || !init || !deinit) continue;
        for (uint32_t kind = 0; kind < DEVICE_KIND_SLOTS; kind++) {
            const bool has_ops = DEVICE_OPS[kind] != nullptr;
            EXPECT_TRUE(has_ops || !kernels->slot[kind]) << name << " on kind " << kind;
            EXPECT_EQ(init->slot[kind] != nullptr, deinit->slot[kind] != nullptr) << name << " on kind " << kind;
            EXPECT_TRUE(kernels->slot[kind] || !init->slot[kind]) << name << " on kind " << kind;
        }
    }
    for (uint32_t kind = 0; kind < DEVICE_KIND_SLOTS; kind++)
        EXPECT_TRUE(DEVICE_OPS[kind] || !GPU_DEVICE_CREATE[kind]) << "kind " << kind;
    EXPECT_EQ(DEVICE_OPS[DEVICE_KIND_SLOTS - 1], nullptr) << "no build defines the last kind";
}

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

// Weight preparation (operator 33): the generic operator keeps the stored
// layout, the CPU walk rewrites exactly the blocks the addressing rule names
// with the chosen level's row, the same bytes on any thread count.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernels/qmatmul/qmatmul.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"
#include "tests/support/qmatmul_support.h"

namespace {

struct ContextDeleter {
    void operator()(device_context *ctx) const { device_context_release(ctx); }
};
using Context = std::unique_ptr<device_context, ContextDeleter>;

Context cpu_context(int32_t threads, int32_t mask) {
    device_context *ctx = nullptr;
    cpu_set_min_task_work_for_test(0);  // split at every opportunity, as the thread comparisons need
    EXPECT_EQ(cpu_context_create_for_test(threads, mask, &ctx), QX_STATUS_SUCCESS);
    return Context(ctx);
}

// Mixed widths, one width without groups in the middle.
const int32_t kMixed[8] = {2, 1, 2, 1, 0, 1, 2, 1};

// What the walk must produce: every block of the code tensor, found by the
// matrix's own addressing, rewritten by the level's row entry of its width.
std::vector<uint8_t> expected_repack(const qmatrix &m, int32_t mask) {
    std::vector<uint8_t> bytes = m.codes;
    const qweight_repack_fn *row = qweight_repack_table[qmatmul_table_row(mask)];
    for (int32_t w = 1; w <= 8; w++)
        for (int64_t b = 0; b < m.blocks; b++)
            for (int64_t g = 0; g < m.groups[w - 1]; g++) row[w - 1](bytes.data() + m.block_byte(w, b, g));
    return bytes;
}

TEST(QmatmulRepack, GenericKeepsStoredLayout) {
    const qmatrix m = qmatrix_generate(5, 9, kMixed);
    Context ctx = cpu_context(8, 0);
    ctx->flags |= DEVICE_CONTEXT_FORCE_GENERIC;
    qmatmul_operands ops(ctx.get(), m, 1, {});
    ASSERT_EQ(ops.prepare(), QX_STATUS_SUCCESS);
    EXPECT_EQ(ops.code_bytes(), m.codes);
}

TEST(QmatmulRepack, WalkMatchesAddressingOnAnyThreadCount) {
    const qmatrix m = qmatrix_generate(6, 9, kMixed);
    for (int32_t mask : {0, 1, 3, 7, 15}) {
        const std::vector<uint8_t> expected = expected_repack(m, mask);
        for (int32_t threads : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << "mask " << mask << " threads " << threads);
            Context ctx = cpu_context(threads, mask);
            qmatmul_operands ops(ctx.get(), m, 1, {});
            ASSERT_EQ(ops.prepare(), QX_STATUS_SUCCESS);
            EXPECT_EQ(ops.code_bytes(), expected);
        }
    }
    // At the portable level the 3-, 5-, 6- and 7-bit blocks do change.
    EXPECT_NE(expected_repack(m, 0), m.codes);
}

// No row blocks: nothing is touched. Counts that reach past the code tensor
// are refused before any block is rewritten.
TEST(QmatmulRepack, EmptyAndOversizedWalks) {
    Context ctx = cpu_context(4, 0);
    const qmatrix m = qmatrix_generate(7, 3, kMixed);
    qmatmul_operands ops(ctx.get(), m, 1, {});
    op_args args;
    ops.fill_args_33(&args);
    args.params[0] = 0;
    EXPECT_EQ(op_prepare_qweights_cpu(ctx->device, nullptr, &args), QX_STATUS_SUCCESS);
    EXPECT_EQ(ops.code_bytes(), m.codes);

    const struct {
        int param;
        int32_t value;
    } cases[] = {{0, 4}, {3, 3}, {8, 0x7FFFFFFF}, {0, -1}, {5, -1}};
    for (const auto &c : cases) {
        ops.fill_args_33(&args);
        args.params[c.param] = c.value;
        EXPECT_EQ(op_run(ctx.get(), OP_PREPARE_QWEIGHTS, &args), QX_STATUS_INVALID_ARGUMENT) << c.param;
        EXPECT_EQ(ops.code_bytes(), m.codes) << c.param;
    }
}

}  // namespace

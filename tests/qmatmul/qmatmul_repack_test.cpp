// Weight preparation (operator 33): the generic operator keeps the stored
// layout, the CPU walk rewrites exactly the blocks the addressing rule names
// with the chosen level's row, the same bytes on any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "kernels/qmatmul/qmatmul.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"
#include "tests/support/cpu_context.h"
#include "tests/support/cpu_levels.h"
#include "tests/support/qmatmul_support.h"

namespace {

using Context = qx_test::cpu_context;
using qx_test::cpu_context;

// Mixed widths, one width without groups in the middle.
const int32_t kMixed[8] = {2, 1, 2, 1, 0, 1, 2, 1};

// The portable layout, written from its rule: widths 3, 5, 6 and 7 split
// into planes of 2+1, 4+1, 4+2 and 4+2+1 bits, lowest bits first; a plane of
// p bits holds per row 8p bits, input k's bits at p*k, bit stream LSB first.
// Stored blocks are the LSB-first stream of codes row*8 + input.
void reference_portable_layout(uint8_t *block, int32_t width) {
    static const std::vector<int> planes[9] = {{}, {}, {}, {2, 1}, {}, {4, 1}, {4, 2}, {4, 2, 1}, {}};
    if (planes[width].empty()) return;
    auto bit_at = [](const uint8_t *p, int pos) { return (p[pos >> 3] >> (pos & 7)) & 1; };
    std::vector<uint8_t> out(16 * (size_t)width, 0);
    int shift = 0, plane_start = 0;
    for (int p : planes[width]) {
        for (int n = 0; n < QWEIGHT_CODES; n++) {
            const int r = n / 8, k = n % 8;
            for (int b = 0; b < p; b++) {
                const int pos = 8 * plane_start + 8 * p * r + p * k + b;
                out[pos >> 3] |= (uint8_t)(bit_at(block, n * width + shift + b) << (pos & 7));
            }
        }
        shift += p;
        plane_start += 16 * p;
    }
    std::copy(out.begin(), out.end(), block);
}

// What the walk must produce: every block of the code tensor, found by the
// matrix's own addressing, rewritten into the level's layout: at the portable
// level by the reference above, at other levels by the level's row entry.
std::vector<uint8_t> expected_repack(const qmatrix &m, int32_t mask) {
    std::vector<uint8_t> bytes = m.codes;
    const cpu_level level = cpu_level_from_features(cpu_features_detect() & mask);
    const qweight_repack_fn *row = qweight_repack_table[qmatmul_table_row(level)];
    for (int32_t w = 1; w <= 8; w++)
        for (int64_t b = 0; b < m.blocks; b++)
            for (int64_t g = 0; g < m.groups[w - 1]; g++) {
                uint8_t *block = bytes.data() + m.block_byte(w, b, g);
                if (level == CPU_LEVEL_PORTABLE)
                    reference_portable_layout(block, w);
                else
                    row[w - 1](block);
            }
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

// Each level a case of its own, skipped where the processor lacks it (its
// row's entries would not run here).
class QmatmulRepackLevels : public qx_test::cpu_level_test {};
QX_INSTANTIATE_CPU_LEVELS(QmatmulRepackLevels);

TEST_P(QmatmulRepackLevels, WalkMatchesAddressingOnAnyThreadCount) {
    const qmatrix m = qmatrix_generate(6, 9, kMixed);
    const std::vector<uint8_t> expected = expected_repack(m, mask());
    for (int32_t threads : {1, 3, 8}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        Context ctx = cpu_context(threads, mask());
        qmatmul_operands ops(ctx.get(), m, 1, {});
        ASSERT_EQ(ops.prepare(), QX_STATUS_SUCCESS);
        EXPECT_EQ(ops.code_bytes(), expected);
    }
    // Every level rewrites some blocks (the portable level those of 3, 5, 6
    // and 7 bits).
    EXPECT_NE(expected, m.codes);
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

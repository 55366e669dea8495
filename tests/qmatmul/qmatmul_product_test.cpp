// Quantised matrix product (operator 32): the CPU entry against the generic
// operator and the reference arithmetic, row and thread independence,
// offsets, empty shapes, allocation failures and refused arguments.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

#include "base/memory.h"
#include "kernels/qmatmul/qmatmul.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/op_params.h"
#include "runtime/ops.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/cpu_context.h"
#include "tests/support/cpu_levels.h"
#include "tests/support/qmatmul_support.h"

namespace {

using Context = qx_test::cpu_context;
using qx_test::cpu_context;

// Each width alone, and mixed widths with a width that has no groups.
const qmatrix_profile kProfiles[] = {
    {"w1", 3, {2, 0, 0, 0, 0, 0, 0, 0}}, {"w2", 3, {0, 2, 0, 0, 0, 0, 0, 0}}, {"w3", 3, {0, 0, 3, 0, 0, 0, 0, 0}},
    {"w4", 3, {0, 0, 0, 2, 0, 0, 0, 0}}, {"w5", 3, {0, 0, 0, 0, 3, 0, 0, 0}}, {"w6", 3, {0, 0, 0, 0, 0, 2, 0, 0}},
    {"w7", 3, {0, 0, 0, 0, 0, 0, 3, 0}}, {"w8", 3, {0, 0, 0, 0, 0, 0, 0, 2}},
    {"mixed", 5, {1, 2, 1, 3, 0, 1, 2, 2}},
    // More groups than one stripe of the matrix-vector kernels' stack sums.
    {"wide", 1, {4100, 0, 0, 0, 0, 0, 3, 0}},
};

// Within rounding of the exact product (for levels whose arithmetic is
// their own): error bound relative to the sum of |w * x|. Levels that
// quantise the inputs of 1-to-4-bit groups may also differ by the input
// codes' error, |S| * csum * step / 2 per such group.
void expect_close(const qmatrix &m, int32_t rows, const std::vector<float> &x, const std::vector<float> &y,
                  double tolerance, const char *what, bool quantised = false) {
    const std::vector<double> W = qmatrix_dense(m);
    const int64_t n_in = m.n_in(), n_out = m.n_out();
    for (int64_t i = 0; i < rows; i++) {
        const std::vector<double> allowance = quantised ? qmatrix_quantisation_allowance(m, &x[(size_t)(i * n_in)])
                                                        : std::vector<double>((size_t)n_out, 0.0);
        for (int64_t o = 0; o < n_out; o++) {
            double exact = 0, magnitude = 0;
            for (int64_t c = 0; c < n_in; c++) {
                exact += W[(size_t)(o * n_in + c)] * x[(size_t)(i * n_in + c)];
                magnitude += fabs(W[(size_t)(o * n_in + c)] * x[(size_t)(i * n_in + c)]);
            }
            ASSERT_NEAR(y[(size_t)(i * n_out + o)], exact, tolerance * magnitude + allowance[(size_t)o] + 1e-30)
                << what << " row " << i << " output " << o;
        }
    }
}

TEST(QmatmulProduct, PortableOneRowEqualsGenericAndReference) {
    Context cpu = cpu_context(1, 0), generic = cpu_context(1, 0, true);
    for (const qmatrix_profile &p : kProfiles) {
        SCOPED_TRACE(p.name);
        const qmatrix m = qmatrix_generate(11, p.blocks, p.groups);
        const std::vector<float> x = qmatrix_inputs(12, m.n_in());
        std::vector<float> reference((size_t)m.n_out());
        qmatrix_reference_row(m, x.data(), reference.data());
        expect_same_floats(qmatmul_product(cpu.get(), m, 1, x), reference, "cpu");
        expect_same_floats(qmatmul_product(generic.get(), m, 1, x), reference, "generic");
    }
}

// Several rows: row i of the result is the one-row product of input row i.
TEST(QmatmulProduct, EachRowOfSeveralEqualsOneRow) {
    Context cpu = cpu_context(3, 0);
    for (const qmatrix_profile &p : kProfiles) {
        SCOPED_TRACE(p.name);
        const qmatrix m = qmatrix_generate(21, p.blocks, p.groups);
        for (int32_t rows : {2, 5, 17}) {
            const std::vector<float> x = qmatrix_inputs(22 + rows, rows * m.n_in());
            const std::vector<float> y = qmatmul_product(cpu.get(), m, rows, x);
            for (int32_t i = 0; i < rows; i++) {
                const std::vector<float> xi(x.begin() + i * m.n_in(), x.begin() + (i + 1) * m.n_in());
                const std::vector<float> yi(y.begin() + i * m.n_out(), y.begin() + (i + 1) * m.n_out());
                expect_same_floats(yi, qmatmul_product(cpu.get(), m, 1, xi), "row");
            }
        }
    }
}

// Results do not depend on the thread count, at every level the device may
// pick (each a case of its own); every level's product also stays within
// rounding of the exact value (and of the input codes' error where the
// level quantises inputs), which shows its repack row and kernel row agree
// on the layout.
class QmatmulProductLevels : public qx_test::cpu_level_test {};
QX_INSTANTIATE_CPU_LEVELS(QmatmulProductLevels);

TEST_P(QmatmulProductLevels, ThreadCountAndLevelsAgree) {
    const qmatrix_profile &p = kProfiles[8];
    const qmatrix m = qmatrix_generate(31, p.blocks, p.groups, {false, true, 16, 10});
    const std::vector<float> x1 = qmatrix_inputs(32, m.n_in()), x4 = qmatrix_inputs(33, 4 * m.n_in());
    std::vector<float> first1, first4;
    const std::vector<int32_t> thread_counts =
        level() == CPU_LEVEL_PORTABLE ? std::vector<int32_t>{1, 2, 3, 8} : std::vector<int32_t>{1, 8};
    for (int32_t threads : thread_counts) {
        SCOPED_TRACE(threads);
        Context ctx = cpu_context(threads, mask());
        ASSERT_EQ(ctx.device()->level, level());
        const std::vector<float> y1 = qmatmul_product(ctx.get(), m, 1, x1);
        const std::vector<float> y4 = qmatmul_product(ctx.get(), m, 4, x4);
        if (threads == 1) {
            first1 = y1;
            first4 = y4;
            const int32_t row = qmatmul_table_row(level());
            const bool quantised = row == QMATMUL_ROW_SSE41 || row == QMATMUL_ROW_AVX || row == QMATMUL_ROW_AVX2;
            expect_close(m, 1, x1, y1, 1e-4, "level", quantised);
            expect_close(m, 4, x4, y4, 1e-4, "level", quantised);
        } else {
            expect_same_floats(y1, first1, "threads");
            expect_same_floats(y4, first4, "threads");
        }
    }
}

// The generic several-row path expands the weights and runs the dense
// product, so it rounds differently but stays close.
TEST(QmatmulProduct, GenericSeveralRowsIsClose) {
    Context generic = cpu_context(1, 0, true);
    const qmatrix_profile &p = kProfiles[8];
    const qmatrix m = qmatrix_generate(41, p.blocks, p.groups, {false, true, 16, 10});
    const std::vector<float> x = qmatrix_inputs(42, 3 * m.n_in());
    qx_status_t status;
    const std::vector<float> y = qmatmul_product(generic.get(), m, 3, x, &status);
    ASSERT_EQ(status, QX_STATUS_SUCCESS);
    expect_close(m, 3, x, y, 1e-5, "generic");
}

// The tile copy-out: the items of any chunking together write every output
// cell exactly once, from its tile position; three column chunks split the
// 16 columns 0-4, 5-9, 10-15.
TEST(QmatmulProduct, CopyOutCoversEveryCellOnce) {
    const int32_t rows = 5, blocks = 3, n_out = 16 * blocks;
    std::vector<float> tiles((size_t)(rows * n_out));
    for (size_t i = 0; i < tiles.size(); i++) tiles[i] = (float)i;
    const struct {
        int32_t row_chunks, block_chunks, col_chunks;
    } cases[] = {{1, 1, 1}, {3, 3, 3}, {5, 3, 16}, {2, 1, 7}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.row_chunks << "," << c.block_chunks << "," << c.col_chunks);
        std::vector<float> y((size_t)(rows * n_out), -1.0f);
        std::vector<int> writes(y.size(), 0);
        const qmm_copy_out_args args = {n_out, rows, blocks, tiles.data(), y.data(), nullptr, nullptr, 0.0f, 0, 1, 0, nullptr};
        for (int32_t i = 0; i < c.row_chunks; i++)
            for (int32_t j = 0; j < c.block_chunks; j++)
                for (int32_t k = 0; k < c.col_chunks; k++) {
                    std::vector<float> before = y;
                    qmm_copy_out_chunk(&args, c.row_chunks, c.block_chunks, c.col_chunks, i, j, k);
                    for (size_t e = 0; e < y.size(); e++) writes[e] += y[e] != before[e];
                }
        for (int32_t i = 0; i < rows; i++)
            for (int32_t b = 0; b < blocks; b++)
                for (int32_t col = 0; col < 16; col++) {
                    const size_t cell = (size_t)(i * n_out + 16 * b + col);
                    EXPECT_EQ(y[cell], tiles[(size_t)((b * rows + i) * 16 + col)]);
                    EXPECT_EQ(writes[cell], 1);
                }
    }
    std::vector<float> y((size_t)(rows * n_out), -1.0f);
    const qmm_copy_out_args args = {n_out, rows, blocks, tiles.data(), y.data(), nullptr, nullptr, 0.0f, 0, 1, 0, nullptr};
    for (int32_t k = 0; k < 3; k++) {
        std::fill(y.begin(), y.end(), -1.0f);
        qmm_copy_out_chunk(&args, 1, 1, 3, 0, 0, k);
        const int32_t first = k == 0 ? 0 : k == 1 ? 5 : 10, last = k == 0 ? 4 : k == 1 ? 9 : 15;
        for (int32_t col = 0; col < 16; col++) EXPECT_EQ(y[(size_t)col] != -1.0f, col >= first && col <= last) << k;
    }
}

// Output and input offsets: the result lands from out_offset, the input is
// read from in_offset, and no byte outside the output changes.
TEST(QmatmulProduct, OffsetsAndMarginsHonoured) {
    const qmatrix_profile &p = kProfiles[8];
    const qmatrix m = qmatrix_generate(51, p.blocks, p.groups);
    for (bool generic : {false, true})
        for (int32_t rows : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "generic " << generic << " rows " << rows);
            Context ctx = cpu_context(3, 0, generic);
            const std::vector<float> x = qmatrix_inputs(52, rows * m.n_in());
            const std::vector<float> plain = qmatmul_product(ctx.get(), m, rows, x);
            qmatmul_operands ops(ctx.get(), m, rows, x, 36, 20, 64);
            ASSERT_EQ(ops.prepare(), QX_STATUS_SUCCESS);
            ASSERT_EQ(ops.run(), QX_STATUS_SUCCESS);
            expect_same_floats(ops.output(), plain, "offset");
            EXPECT_TRUE(ops.y_margins_intact());
        }
}

// Shapes with nothing to compute write nothing and succeed without a false
// out-of-memory; no groups at all gives zeros.
TEST(QmatmulProduct, EmptyShapes) {
    const int32_t some[8] = {0, 1, 0, 0, 0, 0, 0, 1};
    const int32_t none[8] = {};
    for (bool generic : {false, true}) {
        SCOPED_TRACE(generic);
        Context ctx = cpu_context(2, 0, generic);
        const qmatrix m = qmatrix_generate(61, 2, some);
        for (int32_t rows : {0}) {
            qmatmul_operands ops(ctx.get(), m, rows, {}, 8, 0, 32);
            EXPECT_EQ(ops.run(), QX_STATUS_SUCCESS);
            EXPECT_TRUE(ops.y_margins_intact());
        }
        const qmatrix no_blocks = qmatrix_generate(62, 0, some);
        for (int32_t rows : {1, 2}) {
            qmatmul_operands ops(ctx.get(), no_blocks, rows, qmatrix_inputs(63, rows * no_blocks.n_in()), 4, 0, 32);
            EXPECT_EQ(ops.prepare(), QX_STATUS_SUCCESS);
            EXPECT_EQ(ops.run(), QX_STATUS_SUCCESS);
            EXPECT_TRUE(ops.y_margins_intact());
        }
        const qmatrix no_groups = qmatrix_generate(64, 2, none);
        for (int32_t rows : {1, 2}) {
            qmatmul_operands ops(ctx.get(), no_groups, rows, {}, 4, 0, 32);
            EXPECT_EQ(ops.run(), QX_STATUS_SUCCESS);
            for (float v : ops.output()) EXPECT_EQ(v, 0.0f);
            EXPECT_TRUE(ops.y_margins_intact());
        }
    }
}

// Every allocation of a call may fail: the call returns 1 and y keeps every
// byte.
TEST(QmatmulProduct, AllocationFailureLeavesOutputUnchanged) {
    const qmatrix_profile &p = kProfiles[8];
    const qmatrix m = qmatrix_generate(71, p.blocks, p.groups);
    for (int32_t mask : {0, 15})
        for (int32_t rows : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "mask " << mask << " rows " << rows);
            Context ctx = cpu_context(2, mask);
            qmatmul_operands ops(ctx.get(), m, rows, qmatrix_inputs(72, rows * m.n_in()), 0, 0, 16);
            ASSERT_EQ(ops.prepare(), QX_STATUS_SUCCESS);
            op_args args;
            ops.fill_args_32(&args);
            qx_test::allocation_failures sweep(8);
            for (qx_test::allocation_failures &f : sweep) {
                qx_status_t status = f.run([&] { return op_qmatmul_cpu(ctx->device, nullptr, &args); });
                if (f.fired()) {
                    EXPECT_EQ(status, QX_STATUS_OUT_OF_MEMORY) << f.k();
                    EXPECT_TRUE(ops.y_margins_intact()) << f.k();
                    for (float v : ops.output()) {
                        uint32_t u;
                        memcpy(&u, &v, 4);
                        ASSERT_EQ(u, 0xA5A5A5A5u) << f.k();
                    }
                } else {
                    EXPECT_EQ(status, QX_STATUS_SUCCESS);
                }
            }
            EXPECT_TRUE(sweep.completed());
        }
    // The generic one-row path takes two scratch buffers.
    Context generic = cpu_context(1, 0, true);
    qmatmul_operands ops(generic.get(), m, 1, qmatrix_inputs(73, m.n_in()), 0, 0, 16);
    for (qx_test::allocation_failures &f : qx_test::allocation_failures(2)) {
        EXPECT_EQ(f.run([&] { return ops.run(); }), QX_STATUS_OUT_OF_MEMORY) << f.k();
        EXPECT_TRUE(ops.y_margins_intact());
    }
}

// A context keeps its product scratch between calls: products that grow
// and shrink it, one after another on one context, give what each gives on
// a fresh one; a call whose scratch cannot grow fails without touching its
// output, and the context's next calls still succeed.
TEST(QmatmulProduct, ScratchKeptBetweenCalls) {
    const qmatrix small = qmatrix_generate(91, 2, kProfiles[8].groups);
    const qmatrix wide = qmatrix_generate(92, 1, kProfiles[9].groups);
    const struct {
        const qmatrix *m;
        int32_t rows;
    } calls[] = {{&small, 3}, {&wide, 17}, {&small, 2}, {&wide, 1}, {&small, 17}, {&wide, 4}};
    for (int32_t mask : {0, 15}) {
        SCOPED_TRACE(mask);
        Context kept = cpu_context(3, mask);
        for (const auto &c : calls) {
            SCOPED_TRACE(c.rows);
            const std::vector<float> x = qmatrix_inputs(93 + c.rows, c.rows * c.m->n_in());
            Context fresh = cpu_context(3, mask);
            expect_same_floats(qmatmul_product(kept.get(), *c.m, c.rows, x),
                               qmatmul_product(fresh.get(), *c.m, c.rows, x), "kept scratch");
        }
        // Every slot is at most as large as the small products need: the
        // wide one must grow it, and fails when it cannot.
        Context ctx = cpu_context(3, mask);
        const std::vector<float> xs = qmatrix_inputs(94, 2 * small.n_in()), xw = qmatrix_inputs(95, 4 * wide.n_in());
        const std::vector<float> expected = qmatmul_product(cpu_context(3, mask).get(), wide, 4, xw);
        qmatmul_product(ctx.get(), small, 2, xs);
        qmatmul_operands ops(ctx.get(), wide, 4, xw, 0, 0, 16);
        ASSERT_EQ(ops.prepare(), QX_STATUS_SUCCESS);
        mem_fail_after(0);
        EXPECT_EQ(ops.run(), QX_STATUS_OUT_OF_MEMORY);
        mem_fail_after(-1);
        EXPECT_TRUE(ops.y_margins_intact());
        for (float v : ops.output()) {
            uint32_t u;
            memcpy(&u, &v, 4);
            ASSERT_EQ(u, 0xA5A5A5A5u);
        }
        ASSERT_EQ(ops.run(), QX_STATUS_SUCCESS);
        expect_same_floats(ops.output(), expected, "after a failed growth");
    }
}

// A linear layer in one call (operator 34) gives, bit for bit, what its
// product, vectors and output form give as separate operators on the same
// device: with and without each vector, written, added scaled into what y
// holds, cut into parts (a part boundary inside a block of 16 columns
// included), and gated (halves of several blocks each, so a thread's item
// pairs several blocks of u with those of v; an odd block count, which the
// kernel leaves to the separate operators), for one row and several, at
// every thread count and level.
TEST(QmatmulProduct, LinearLayerEqualsSeparateOperators) {
    const qmatrix mixed = qmatrix_generate(101, 5, kProfiles[8].groups);  // 80 outputs
    const qmatrix four = qmatrix_generate(102, 3, kProfiles[3].groups);   // 48 outputs
    const qmatrix wide = qmatrix_generate(107, 20, kProfiles[8].groups);  // 320 outputs
    const struct {
        const qmatrix *m;
        bool vector, bias;
        float scale;
        int32_t accumulate, parts, gate;
    } forms[] = {
        {&mixed, false, false, 0.0f, 0, 1, 0}, {&mixed, true, true, 0.0f, 0, 1, 0},
        {&mixed, false, true, 0.5f, 1, 1, 0},  {&mixed, true, true, 1.0f, 1, 1, 0},
        {&mixed, true, true, 0.0f, 0, 2, 0},   {&four, false, true, 0.0f, 0, 3, 0},
        {&mixed, false, true, 0.0f, 0, 5, 0},  {&four, true, false, -0.25f, 1, 1, 0},
        {&wide, true, true, 0.0f, 0, 1, 1},    {&wide, false, false, 0.0f, 0, 1, 1},
        {&mixed, true, true, 0.0f, 0, 1, 1},
    };
    for (int32_t mask : {0, 15})
        for (int32_t threads : {1, 3}) {
            Context ctx = cpu_context(threads, mask);
            for (const auto &f : forms)
                for (int32_t rows : {1, 3, 17}) {
                    SCOPED_TRACE(testing::Message() << "mask " << mask << " threads " << threads << " rows " << rows
                                                    << " parts " << f.parts << " accumulate " << f.accumulate
                                                    << " gate " << f.gate << " outputs " << f.m->n_out());
                    const qmatrix &m = *f.m;
                    const int64_t n_out = m.n_out(), cells = rows * n_out;
                    qmatmul_operands ops(ctx.get(), m, rows, qmatrix_inputs(103 + rows, rows * m.n_in()));
                    ASSERT_EQ(ops.prepare(), QX_STATUS_SUCCESS);
                    const std::vector<float> v = qmatrix_inputs(104, n_out), b = qmatrix_inputs(105, n_out);
                    const std::vector<float> start = qmatrix_inputs(106, cells);
                    device_buffer *vb = ctx_new_buffer(ctx.get(), (int32_t)n_out * 4);
                    device_buffer *bb = ctx_new_buffer(ctx.get(), (int32_t)n_out * 4);
                    device_buffer *y2 = ctx_new_buffer(ctx.get(), (int32_t)cells * 4);
                    ASSERT_TRUE(vb && bb && y2);
                    memcpy(vb->data, v.data(), (size_t)n_out * 4);
                    memcpy(bb->data, b.data(), (size_t)n_out * 4);
                    op_args a;
                    ops.fill_args_32(&a);
                    a.tensors[op_qlinear::T_VECTOR] = f.vector ? vb : nullptr;
                    a.tensors[op_qlinear::T_BIAS] = f.bias ? bb : nullptr;
                    a.params[op_qlinear::P_SCALE] = op_f32_bits(f.scale);
                    a.params[op_qlinear::P_ACCUMULATE] = f.accumulate;
                    a.params[op_qlinear::P_PARTS] = f.parts;
                    a.params[op_qlinear::P_GATE] = f.gate;
                    // One call, then the separate operators into a second y
                    // that starts the same.
                    memcpy(ops.y->data, start.data(), (size_t)cells * 4);
                    memcpy(y2->data, start.data(), (size_t)cells * 4);
                    // The CPU kernel itself (op_run would fall back to the
                    // separate operators if it refused); a gate over an odd
                    // number of blocks it refuses, and op_run does that.
                    device_context *c = ctx.get();
                    if (f.gate && m.blocks % 2 != 0) {
                        EXPECT_EQ(op_qlinear_cpu(c->device, c->op_state[OP_QLINEAR], &a),
                                  QX_STATUS_INVALID_ARGUMENT);
                        ASSERT_EQ(op_run(c, OP_QLINEAR, &a), QX_STATUS_SUCCESS);
                    } else {
                        ASSERT_EQ(op_qlinear_cpu(c->device, c->op_state[OP_QLINEAR], &a), QX_STATUS_SUCCESS);
                    }
                    a.tensors[op_qlinear::T_Y] = y2;
                    ASSERT_EQ(op_qlinear_generic(ctx.get(), &a), QX_STATUS_SUCCESS);
                    const std::vector<float> separate((const float *)y2->data, (const float *)y2->data + cells);
                    expect_same_floats(ops.output(), separate, "one call");
                    EXPECT_TRUE(ops.y_margins_intact());
                    // A form the operator does not have is refused.
                    a.params[op_qlinear::P_PARTS] = f.accumulate ? 2 : 7;
                    EXPECT_EQ(op_qlinear_cpu(c->device, c->op_state[OP_QLINEAR], &a), QX_STATUS_INVALID_ARGUMENT);
                    EXPECT_EQ(op_run(c, OP_QLINEAR, &a), QX_STATUS_INVALID_ARGUMENT);
                    ctx_free_buffer(ctx.get(), y2);
                    ctx_free_buffer(ctx.get(), bb);
                    ctx_free_buffer(ctx.get(), vb);
                }
        }
}

// Counts and permutations come from a model file: a call whose tensors are
// smaller than the counts imply, or whose permutation leaves the input row,
// is refused without touching the output.
TEST(QmatmulProduct, InconsistentArgumentsRefused) {
    const qmatrix_profile &p = kProfiles[8];
    const qmatrix m = qmatrix_generate(81, p.blocks, p.groups);
    qmatrix bad_perm = m;
    bad_perm.perm[5] = (uint32_t)m.n_in();
    for (bool generic : {false, true}) {
        SCOPED_TRACE(generic);
        Context ctx = cpu_context(2, 0, generic);
        for (int32_t rows : {1, 3}) {
            qmatmul_operands ops(ctx.get(), bad_perm, rows, qmatrix_inputs(82, rows * m.n_in()), 0, 0, 16);
            EXPECT_EQ(ops.run(), QX_STATUS_INVALID_ARGUMENT);
            EXPECT_TRUE(ops.y_margins_intact());
        }
        qmatmul_operands ops(ctx.get(), m, 2, qmatrix_inputs(83, 2 * m.n_in()), 0, 0, 16);
        const struct {
            int param;
            int32_t value;
        } cases[] = {
            {0, 3},           // one row more than x and y hold
            {0, -1},          // negative row count
            {1, m.blocks + 1},  // one block more than the code tensor holds
            {4, -2},          // negative group count
            {9, 0x40000000},  // groups whose byte count overflows 32 bits
            {10, 1 << 20},    // output offset beyond y
            {11, 20},         // input offset pushes the last row past x
        };
        for (const auto &c : cases) {
            op_args args;
            ops.fill_args_32(&args);
            args.params[c.param] = c.value;
            EXPECT_EQ(op_run(ctx.get(), OP_QMATMUL, &args), QX_STATUS_INVALID_ARGUMENT) << c.param;
            EXPECT_TRUE(ops.y_margins_intact()) << c.param;
        }
    }
}

}  // namespace

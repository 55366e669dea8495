// The CUDA operator launchers and kernels on the fake runtime: each operator
// against the generic operator on the same device over a table of shapes,
// the launch geometry, and launch failures.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "backends/cuda/cuda_device.h"
#include "backends/cuda/fake/cuda_fake.h"
#include "backends/cuda/kernels/op_kernels.h"
#include "base/errors.h"
#include "runtime/ops.h"
#include "kernels/tables/op_tables.h"
#include "backends/cuda/kernels/exp_tables.h"
#include "backends/cuda/kernels/sigmoid_table.h"
#include "tests/support/error_stack.h"
#include "tests/support/test_values.h"

namespace {

using qx_test::as_bytes;
using qx_test::bytes;
using qx_test::rng;

// One tensor of a case: its starting bytes, or `fresh` bytes nothing wrote
// (the fake fills them with 0xFF, NaN as floats).
struct tensor {
    // The bytes written into the buffer before the call; left empty for a fresh tensor, whose size
    // comes from `fresh` instead.
    bytes data;
    // When nonzero, the buffer gets this many bytes and nothing is copied into it on the GPU, so
    // run uses this size in place of data.size() both for allocating and for reading back.
    size_t fresh = 0;
};
// Builds an unwritten tensor of n bytes; for example fresh(4 * n + 8) leaves room for n floats
// after an 8-byte head.
tensor fresh(size_t n) { return tensor{{}, n}; }
// Builds a tensor whose starting contents are the vector's bytes, as qx_test::as_bytes lays them
// out.
template <class T>
tensor filled(const std::vector<T> &v) {
    return tensor{as_bytes(v), 0};
}

// One operator call that is run twice, once on the fake GPU and once with the generic operator on
// the CPU, and whose tensors are then compared one by one.
struct op_case {
    std::string name;
    op_id op;
    std::vector<tensor> tensors;
    std::vector<int32_t> params;
    bool floats;      // compare as floats within tolerance, else bit for bit
    int ignore = -1;  // a tensor not compared (working space the generic operator leaves unwritten)
    float atol = 1e-6f;  // absolute tolerance besides the relative 1e-5 (sums in another order)
};

// Holds two contexts for the whole test: the fake GPU under test and a CPU context forced onto the
// generic operators as the reference.
class CudaOps : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake must be installed before the context is made, so that "gpu" resolves to the
        // fake CUDA device; the kind check below confirms this.
        cuda_fake_install(cuda_fake_config());
        // Starts an error record for the setup calls, so a failed context creation leaves its
        // messages where the test can read them.
        error_stack_begin_call();
        ASSERT_EQ(device_context_from_string("gpu", "cpu", &ctx_), QX_STATUS_SUCCESS);
        ASSERT_EQ(ctx_->kind, uint32_t(DEVICE_KIND_CUDA));
        ASSERT_EQ(device_context_from_string("cpu:1", "cpu", &cpu_), QX_STATUS_SUCCESS);
        // Forcing the generic operators makes the CPU context the reference that every CUDA
        // launcher is compared against.
        cpu_->flags = DEVICE_CONTEXT_FORCE_GENERIC;
    }
    void TearDown() override {
        // Both contexts are released before the fake is uninstalled, because a context made on the
        // fake still uses it.
        if (ctx_) device_context_release(ctx_);
        if (cpu_) device_context_release(cpu_);
        cuda_fake_uninstall();
        // Draining the messages and starting a new call means nothing recorded in one test is seen
        // by the next.
        error_stack_messages();
        error_stack_begin_call();
    }

    // Runs the case on fresh buffers, on the fake GPU or with the generic
    // operator on the CPU (buffers there start as the fake's do, 0xFF
    // bytes: the generic operator on the GPU would write back bytes of its
    // host mirror it never wrote); returns the status and every tensor's bytes
    // afterwards.
    qx_status_t run(const op_case &c, bool generic, std::vector<bytes> *after) {
        // The same case runs on either context; only the choice of context and the writing of
        // fresh buffers differ between the two runs.
        device_context *ctx = generic ? cpu_ : ctx_;
        std::vector<device_buffer *> bufs;
        op_args args = {};
        for (size_t i = 0; i < c.tensors.size(); i++) {
            const tensor &t = c.tensors[i];
            // A tensor of zero bytes still gets a one-byte buffer, so that every operand slot
            // holds a buffer; for such a tensor nothing is copied in or read back.
            const size_t n = t.fresh ? t.fresh : t.data.size();
            device_buffer *b = ctx_new_buffer(ctx, int32_t(n ? n : 1));
            EXPECT_NE(b, nullptr);
            // Fresh tensors start as 0xFF bytes, which matches what the fake leaves in a new
            // buffer.
            const bytes start = t.data.empty() ? bytes(n ? n : 1, 0xFF) : t.data;
            // On the GPU only filled tensors are written, so fresh ones keep the fake's own fill.
            // On the CPU they are written explicitly, so that both runs start from the same bytes.
            if (generic || !t.data.empty()) {
                EXPECT_EQ(ctx_copy_from_host(ctx, b, start.data(), 0, int32_t(start.size())), 0);
            }
            bufs.push_back(b);
            // Operands go into args in the order the case lists them; any slot past the last
            // tensor stays null because args was zero-initialised.
            args.tensors[i] = b;
        }
        // Parameters the case leaves out stay zero for the same reason.
        for (size_t i = 0; i < c.params.size(); i++) args.params[i] = c.params[i];
        const qx_status_t status = op_run(ctx, uint32_t(c.op), &args);
        // Results are read back even when the operator failed, so a caller can inspect partial
        // output alongside the status.
        after->clear();
        for (size_t i = 0; i < bufs.size(); i++) {
            const tensor &t = c.tensors[i];
            // Reads back exactly the case's size, not the padded single byte, so a zero-sized
            // tensor compares as empty in both runs.
            bytes out(t.fresh ? t.fresh : t.data.size());
            if (!out.empty()) {
                EXPECT_EQ(ctx_copy_to_host(ctx, bufs[i], out.data(), 0, int32_t(out.size())), 0);
            }
            after->push_back(out);
            // Each buffer is freed right after it is read, so neither run leaves allocations
            // behind on its context.
            ctx_free_buffer(ctx, bufs[i]);
        }
        return status;
    }

    // The generic run goes first; if it fails, the comparison is abandoned before the GPU is ever
    // used.
    void expect_same_as_generic(const op_case &c) {
        SCOPED_TRACE(c.name);
        std::vector<bytes> want, got;
        ASSERT_EQ(run(c, true, &want), QX_STATUS_SUCCESS);
        // On a GPU failure the message count is printed, to show whether the launcher recorded an
        // error.
        ASSERT_EQ(run(c, false, &got), QX_STATUS_SUCCESS) << error_stack_messages().size();
        for (size_t t = 0; t < want.size(); t++) {
            // The ignored tensor is one the generic operator uses as working space, so its
            // contents need not match.
            if (int(t) == c.ignore) continue;
            if (!c.floats) {
                // For integer and byte operators the whole tensor, including bytes before an
                // offset, must match exactly.
                EXPECT_TRUE(want[t] == got[t]) << "tensor " << t;
                continue;
            }
            // A float tensor is compared element by element over whole four-byte floats; trailing
            // bytes that do not fill a float are not checked.
            const size_t n = want[t].size() / 4;
            int bad = 0;
            // Each tensor reports at most five bad elements, which keeps a systematic mismatch
            // from flooding the output.
            for (size_t i = 0; i < n && bad < 5; i++) {
                float a, b;
                memcpy(&a, &want[t][i * 4], 4);
                memcpy(&b, &got[t][i * 4], 4);
                // Identical bits pass first. Unwritten 0xFF floats are NaN in both runs, and NaN
                // would fail the tolerance test below, because any comparison with NaN is false.
                if (memcmp(&a, &b, 4) == 0) continue;
                // The bound is atol plus a relative 1e-5. For a = 100 with the default atol of
                // 1e-6, any b within about 1.000001e-3 of a passes.
                if (!(fabsf(a - b) <= c.atol + 1e-5f * fabsf(a))) {
                    ADD_FAILURE() << "tensor " << t << " element " << i << ": " << a << " vs " << b;
                    bad++;
                }
            }
        }
    }

    device_context *ctx_ = nullptr;
    device_context *cpu_ = nullptr;
};

// Sizes of 1, 7 and 1000 elements, plus 256 and 257 on either side of a 256-thread block (the
// scale row in LaunchGeometry shows 257 elements taking two blocks).
std::vector<int32_t> sizes_1d() { return {1, 7, 256, 257, 1000}; }

TEST_F(CudaOps, ElementWiseMatchGeneric) {
    rng r{7};
    std::vector<op_case> cases;
    for (int32_t n : sizes_1d()) {
        const std::string s = " n=" + std::to_string(n);
        // Offsets in bytes: the inputs start past a head, the output too.
        cases.push_back({"add" + s, OP_ADD, {fresh(4 * n + 8), filled(r.floats(n + 1, -4, 4)), filled(r.floats(n + 3, -4, 4))},
                         {n, 8, 4, 12}, true});
        // The product uses no offsets, so every buffer is exactly n floats.
        cases.push_back({"mul" + s, OP_MUL, {fresh(4 * n), filled(r.floats(n, -4, 4)), filled(r.floats(n, -4, 4))},
                         {n, 0, 0, 0}, true});
        // The scale factor is passed as float bits. The output's 4n + 4 bytes give it an offset of
        // 4, and the input's n + 2 floats give it an offset of 8.
        cases.push_back({"scale" + s, OP_SCALE, {fresh(4 * n + 4), filled(r.floats(n + 2, -4, 4))},
                         {op_f32_bits(-1.25f), n, 4, 8}, true});
        // The unary activations see inputs in -30..30, which reaches far into their flat tails;
        // output and input both start 4 bytes in.
        for (op_id op : {OP_RELU, OP_GELU, OP_SILU})
            cases.push_back({"unary " + std::to_string(op) + s, op, {fresh(4 * n + 4), filled(r.floats(n + 1, -30, 30))},
                             {n, 4, 4}, true});
    }
    for (const op_case &c : cases) expect_same_as_generic(c);
}

TEST_F(CudaOps, RowVectorMatchGeneric) {
    rng r{11};
    struct shape {
        int32_t rows, cols;
    };
    std::vector<op_case> cases;
    // Rows and columns are swapped between 9x17 and 17x9, so a launcher that mixes up the two axes
    // shows.
    for (shape s : {shape{1, 1}, shape{3, 7}, shape{9, 17}, shape{17, 9}, shape{8, 64}}) {
        const size_t n = size_t(s.rows) * s.cols;
        const std::string tag = " " + std::to_string(s.rows) + "x" + std::to_string(s.cols);
        // The three offsets are for the output, the matrix and the vector. Here the output has one
        // spare float (offset 4) and the vector two (offset 8).
        cases.push_back({"add" + tag, OP_ADD_VECTOR,
                         {fresh(4 * n + 4), filled(r.floats(n, -4, 4)), filled(r.floats(s.cols + 2, -4, 4))},
                         {s.rows, s.cols, 4, 0, 8}, true});
        // This time the matrix carries the extra float and starts 4 bytes in, while the output and
        // the vector start at 0.
        cases.push_back({"sub" + tag, OP_SUB_VECTOR,
                         {fresh(4 * n), filled(r.floats(n + 1, -4, 4)), filled(r.floats(s.cols, -4, 4))},
                         {s.rows, s.cols, 0, 4, 0}, true});
        // Divisors are drawn from 0.5..4, which keeps them away from zero.
        cases.push_back({"div" + tag, OP_DIV_VECTOR,
                         {fresh(4 * n), filled(r.floats(n, -4, 4)), filled(r.floats(s.cols, 0.5f, 4))},
                         {s.rows, s.cols, 0, 0, 0}, true});
    }
    for (const op_case &c : cases) expect_same_as_generic(c);
}

TEST_F(CudaOps, ByteMovesMatchGeneric) {
    rng r{13};
    std::vector<op_case> cases;
    // n = 0 checks that a move of no bytes leaves both buffers exactly as they were.
    for (int32_t n : {0, 1, 7, 300}) {
        // Each buffer is exactly long enough for its offset, 5 bytes into the first tensor and 9
        // into the second, plus n bytes.
        cases.push_back({"copy " + std::to_string(n), OP_COPY_BYTES, {filled(r.raw(n + 5)), filled(r.raw(n + 9))},
                         {n, 5, 9}, false});
        // Zero fill clears n bytes starting 3 bytes in; the bytes before that must survive.
        cases.push_back({"zero " + std::to_string(n), OP_ZERO_FILL, {filled(r.raw(n + 3))}, {n, 3}, false});
    }
    // Shifts below, at and above the block's 32 threads; between 32 and 64 a
    // step's writes reach bytes other threads read a step earlier.
    struct shift {
        int32_t rows, row_bytes, shift;
    };
    // Each case shifts within rows * row_bytes bytes. 31, 40 and 63 fall around the 32-thread
    // block, and 64 and 100 are a full two blocks or more.
    for (shift s : {shift{1, 10, 3}, shift{3, 10, 10}, shift{2, 10, 1}, shift{4, 300, 31}, shift{4, 300, 40},
                    shift{3, 1000, 63}, shift{2, 200, 64}, shift{2, 257, 100}})
        cases.push_back({"shift " + std::to_string(s.row_bytes) + "/" + std::to_string(s.shift), OP_SHIFT_ROWS,
                         {filled(r.raw(size_t(s.rows) * s.row_bytes))}, {s.rows, s.row_bytes, s.shift}, false});
    struct tr {
        int32_t batch, rows, cols, len;
    };
    // The last shape moves 300-byte elements, more than a block of 256 threads.
    for (tr t : {tr{1, 1, 1, 1}, tr{2, 3, 5, 4}, tr{3, 7, 2, 2}, tr{1, 4, 9, 300}}) {
        const size_t n = size_t(t.batch) * t.rows * t.cols * t.len;
        // Offsets stay zero here, because the generic operator ignores them
        // (TransposeAppliesItsOffsets checks them on the GPU alone).
        cases.push_back({"transpose " + std::to_string(t.rows) + "x" + std::to_string(t.cols) + "x" +
                             std::to_string(t.len),
                         OP_TRANSPOSE, {fresh(n), filled(r.raw(n))}, {t.batch, t.rows, t.cols, t.len, 0, 0}, false});
    }
    for (const op_case &c : cases) expect_same_as_generic(c);
}

TEST_F(CudaOps, NormalizeI16MatchesGenericBitForBit) {
    rng r{17};
    struct shape {
        int32_t frames, channels;
    };
    // Shapes at and around 16 on each side, and one many times larger, against the 16x16 block the
    // geometry test expects for this operator.
    for (shape s : {shape{1, 1}, shape{3, 5}, shape{16, 16}, shape{17, 33}, shape{40, 80}}) {
        const size_t n = size_t(s.frames) * s.channels;
        // The output's 2n + 4 bytes give it an offset of 4, and the input's n + 1 int16 values
        // give it an offset of 2. The two per-channel vectors have no offset.
        expect_same_as_generic({"normalize " + std::to_string(s.frames) + "x" + std::to_string(s.channels),
                                OP_NORMALIZE_I16,
                                {fresh(2 * n + 4), filled(r.i16(n + 1, -32768, 32767)),
                                 filled(r.i16(s.channels, -32768, 32767)), filled(r.i16(s.channels, -4096, 4096))},
                                {s.frames, s.channels, 4, 2}, false});
    }
}

TEST_F(CudaOps, FloatRowsMatchGeneric) {
    rng r{37};
    struct shape {
        int32_t rows, cols;
    };
    // Columns of 512 and 513 sit on either side of a multiple of the block, and 1500 spans several
    // passes.
    for (shape s : {shape{1, 1}, shape{3, 7}, shape{2, 512}, shape{2, 513}, shape{1, 1500}}) {
        const size_t n = size_t(s.rows) * s.cols;
        const std::string tag = std::to_string(s.rows) + "x" + std::to_string(s.cols);
        // The output starts 4 bytes in and the input, which has two spare floats, starts 8 bytes
        // in.
        expect_same_as_generic({"softmax " + tag, OP_SOFTMAX, {fresh(4 * n + 4), filled(r.floats(n + 2, -20, 20))},
                                {s.rows, s.cols, 4, 8}, true});
        // After the epsilon come the offsets of output, input and the two per-column vectors: 4,
        // 4, 4 and 8, matching their spare floats. atol is raised to 1e-5 because means and
        // variances are summed in another order.
        expect_same_as_generic({"layer norm " + tag, OP_LAYER_NORM,
                                {fresh(4 * n + 4), filled(r.floats(n + 1, -3, 3)), filled(r.floats(s.cols + 1, -2, 2)),
                                 filled(r.floats(s.cols + 2, -1, 1))},
                                {op_f32_bits(1e-5f), s.rows, s.cols, 4, 4, 4, 8}, true, -1, 1e-5f});
    }
}

// Rows quantised into a pair table with a stride per outer index; a
// constant row gives scale 0 and all-zero codes.
TEST_F(CudaOps, QuantizeRowsMatchGeneric) {
    rng r{41};
    struct shape {
        int32_t outer, inner, n, stride, first;
    };
    for (shape s : {shape{1, 1, 1, 1, 0}, shape{2, 3, 7, 5, 1}, shape{3, 2, 33, 4, 2}, shape{1, 4, 300, 4, 0}}) {
        // pairs covers the highest pair index written, (outer - 1) * stride + first + inner - 1.
        // For shape {2, 3, 7, 5, 1}: 6 rows, and 1 * 5 + 1 + 3 = 9 pairs.
        const size_t rows = size_t(s.outer) * s.inner, pairs = size_t(s.outer - 1) * s.stride + s.first + s.inner;
        // One extra float at the front matches the input offset of 4 in the parameters.
        std::vector<float> in = r.floats(rows * s.n + 1, -5, 5);
        // in[0] is the skipped head, so the first row occupies in[1] .. in[n].
        for (int32_t k = 0; k < s.n; k++) in[1 + k] = 2.5f;  // the first row is constant
        // Codes start as 7 and pairs as 9.0, so any entry the operator should leave alone is
        // compared too, bit for bit.
        expect_same_as_generic({"quantize " + std::to_string(s.outer) + "x" + std::to_string(s.inner) + "x" +
                                    std::to_string(s.n),
                                OP_QUANTIZE_ROWS_U8,
                                {filled(bytes(pairs * s.n, 7)), filled(std::vector<float>(2 * pairs, 9.0f)), filled(in)},
                                {s.stride, s.first, s.outer, s.inner, s.n, 4}, false});
        // The GPU run is repeated on its own so its output can be inspected directly.
        std::vector<bytes> after;
        ASSERT_EQ(run({"", OP_QUANTIZE_ROWS_U8,
                       {filled(bytes(pairs * s.n, 7)), filled(std::vector<float>(2 * pairs, 9.0f)), filled(in)},
                       {s.stride, s.first, s.outer, s.inner, s.n, 4}, false},
                      false, &after),
                  QX_STATUS_SUCCESS);
        float scale;
        // Each pair is two floats (8 bytes), and the first row writes pair `first`, so its scale
        // is the float at byte 8 * first.
        memcpy(&scale, &after[1][8 * size_t(s.first)], 4);
        EXPECT_EQ(scale, 0.0f);
        // The constant row's n codes, at first * n .. (first + 1) * n, must all be zero.
        EXPECT_EQ(bytes(after[0].begin() + size_t(s.first) * s.n, after[0].begin() + size_t(s.first + 1) * s.n),
                  bytes(size_t(s.n), 0));
    }
}

TEST_F(CudaOps, MatmulMatchesGeneric) {
    rng r{43};
    struct shape {
        int32_t rows, outputs, inputs;
    };
    // Inner lengths of 1, 5, 33 and 100, the last two beyond a single warp.
    for (shape s : {shape{1, 1, 1}, shape{2, 7, 5}, shape{3, 9, 33}, shape{2, 17, 100}}) {
        const size_t nx = size_t(s.rows) * s.inputs, nw = size_t(s.outputs) * s.inputs;
        expect_same_as_generic({"matmul " + std::to_string(s.rows) + "x" + std::to_string(s.outputs) + "x" +
                                    std::to_string(s.inputs),
                                OP_MATMUL,
                                {fresh(4 * size_t(s.rows) * s.outputs + 4), filled(r.floats(nx + 1, -2, 2)),
                                 filled(r.floats(nw + 2, -2, 2))},
                                {s.rows, s.outputs, s.inputs, 4, 4, 8}, true, -1, 1e-4f});
    }
}

// Convolutions with padding and stride; reduction lengths below one warp,
// between warps and above the 256-thread block.
TEST_F(CudaOps, Conv2dMatchesGeneric) {
    rng r{47};
    struct shape {
        int32_t stride, pad, batch, cout, cin, h, w, kh, kw;
    };
    for (shape s : {shape{1, 0, 1, 1, 1, 1, 1, 1, 1}, shape{1, 1, 2, 3, 2, 5, 6, 3, 3}, shape{2, 1, 1, 4, 3, 9, 7, 3, 3},
                    shape{1, 0, 1, 2, 12, 6, 6, 5, 5}, shape{2, 2, 2, 2, 5, 8, 5, 4, 3}}) {
        // The usual output size. For {2, 1, 1, 4, 3, 9, 7, 3, 3}: oh = (9 + 2 - 3) / 2 + 1 = 5 and
        // ow = (7 + 2 - 3) / 2 + 1 = 4.
        const int32_t oh = (s.h + 2 * s.pad - s.kh) / s.stride + 1, ow = (s.w + 2 * s.pad - s.kw) / s.stride + 1;
        const size_t no = size_t(s.batch) * s.cout * oh * ow, ni = size_t(s.batch) * s.cin * s.h * s.w;
        const size_t nw = size_t(s.cout) * s.cin * s.kh * s.kw;
        // K = cin * kh * kw is the reduction length. The shapes give 1, 18, 27, 300 and 60: below
        // a warp, between warps, and above 256.
        expect_same_as_generic({"conv K=" + std::to_string(s.cin * s.kh * s.kw), OP_CONV2D,
                                {fresh(4 * no), filled(r.floats(ni, -2, 2)), filled(r.floats(nw, -2, 2))},
                                {s.stride, s.pad, s.batch, s.cout, s.cin, s.h, s.w, s.kh, s.kw}, true, -1, 1e-4f});
    }
}

// The fake runs every entry point of the fat binary (57 kernels) as its
// module's own source compiled as host C++: each stub once, each with its
// host-compiled twin (the tiled product's found through the module's table).
TEST(CudaFakeKernels, EveryKernelRunsItsModuleSource) {
    // The count is pinned exactly, so adding or removing a kernel makes this test fail until the
    // number is updated.
    EXPECT_EQ(CUDA_FAKE_KERNEL_COUNT, 57);
    std::set<const void *> stubs;
    for (int i = 0; i < CUDA_FAKE_KERNEL_COUNT; i++) {
        // insert(...).second is false on a repeat, so no two entries may share a stub, and each
        // entry must carry a body to run.
        EXPECT_TRUE(stubs.insert(CUDA_FAKE_KERNELS[i].stub).second) << i;
        EXPECT_NE(CUDA_FAKE_KERNELS[i].body, nullptr) << i;
    }
}

TEST_F(CudaOps, FixedPointTablesAgreeWithTheCpuTables) {
    // Lengths are taken from the GPU tables, so each CPU table must hold at least as many bytes
    // and agree on all of them.
    EXPECT_EQ(memcmp(QX_GPU_SIGMOID_TABLE, QX_SIGMOID_TABLE, sizeof QX_GPU_SIGMOID_TABLE), 0);
    EXPECT_EQ(memcmp(QX_GPU_EXP_MSB_TABLE, QX_EXP_MSB_TABLE, sizeof QX_GPU_EXP_MSB_TABLE), 0);
    EXPECT_EQ(memcmp(QX_GPU_EXP_LSB_TABLE, QX_EXP_LSB_TABLE, sizeof QX_GPU_EXP_LSB_TABLE), 0);
    // Element 256 of the GPU sigmoid table must equal element 0, so that table has at least 257
    // entries.
    EXPECT_EQ(QX_GPU_SIGMOID_TABLE[256], QX_GPU_SIGMOID_TABLE[0]);
}

// Both int8 layers, plain and packed kernels (input lengths with and without
// a multiple of 4, output counts around the accumulating layer's 1024
// threshold), rows and outputs not multiples of the block.
TEST_F(CudaOps, LinearI8MatchesGenericBitForBit) {
    rng r{23};
    struct shape {
        int32_t rows, outputs, inputs;
    };
    // Input lengths with and without a multiple of 4, and output counts of 1023, 1024 and 1030
    // around the accumulating layer's threshold.
    for (shape s : {shape{1, 1, 1}, shape{2, 5, 7}, shape{3, 17, 40}, shape{1, 33, 64}, shape{2, 1023, 12},
                    shape{2, 1024, 12}, shape{1, 1030, 13}, shape{4, 16, 300}}) {
        const size_t nx = size_t(s.rows) * s.inputs, nw = size_t(s.outputs) * s.inputs;
        const size_t no = size_t(s.rows) * s.outputs;
        const std::string tag = std::to_string(s.rows) + "x" + std::to_string(s.outputs) + "x" +
                                std::to_string(s.inputs);
        // x carries four spare int16 values (8 bytes), matching the input offset of 8; it is
        // shared by both layers.
        std::vector<int16_t> x = r.i16(nx + 4, -32768, 32767);
        bytes w = r.raw(nw), bias = r.raw(s.outputs);
        // The output and input start 8 bytes in.
        expect_same_as_generic({"accumulate " + tag, OP_LINEAR_I8_ACCUMULATE,
                                {filled(r.i16(no + 4, -32768, 32767)), filled(x), filled(w), filled(bias)},
                                {s.rows, s.outputs, s.inputs, 8, 8}, false});
        // The storing layer writes into a fresh output, which is 2 * no + 8 bytes so it too starts
        // 8 bytes in.
        expect_same_as_generic({"store " + tag, OP_LINEAR_I8, {fresh(2 * no + 8), filled(x), filled(w), filled(bias)},
                                {s.rows, s.outputs, s.inputs, 8, 8}, false});
    }
}

// Rows whose sums leave the int32 range (qx_test::linear_i8_extremes): the
// CPU sums in 64 bits and saturates, and so does the GPU. Plain kernels (517
// inputs, or fewer than 1024 outputs when accumulating) and packed ones.
TEST_F(CudaOps, LinearI8SumsPastInt32SaturateAsOnTheCpu) {
    struct shape {
        op_id op;
        int32_t outputs, inputs;
        const void *kernel;
    };
    // Each shape is paired with the stub its launcher is expected to choose, which covers both
    // kernels of both layers.
    const shape shapes[] = {
        {OP_LINEAR_I8, 4, 517, reinterpret_cast<const void *>(&taabe177)},
        {OP_LINEAR_I8, 4, 1024, reinterpret_cast<const void *>(&taabe59)},
        {OP_LINEAR_I8_ACCUMULATE, 4, 1024, reinterpret_cast<const void *>(&taabe196)},
        {OP_LINEAR_I8_ACCUMULATE, 1024, 1024, reinterpret_cast<const void *>(&taabe337)},
    };
    for (const shape &s : shapes) {
        SCOPED_TRACE(std::to_string(s.op) + ": " + std::to_string(s.outputs) + " x " + std::to_string(s.inputs));
        const qx_test::linear_i8_extremes e(s.outputs, s.inputs);
        // These check the helper itself: one output must reach each int16 limit, or saturation
        // would not be exercised.
        ASSERT_EQ(e.want[1], -32768);
        ASSERT_EQ(e.want[size_t(s.outputs) + 1], 32767);
        // The output starts as zeros, and all offsets are 0.
        const op_case c{"", s.op,
                        {filled(std::vector<int16_t>(e.want.size(), 0)), filled(e.x), filled(e.w), filled(e.bias)},
                        {e.rows, s.outputs, s.inputs, 0, 0}, false};
        std::vector<bytes> got;
        ASSERT_EQ(run(c, false, &got), QX_STATUS_SUCCESS);
        EXPECT_EQ(got[0], as_bytes(e.want));
        bool launched = false;
        // cuda_fake_calls lists the launches made by the fake; the expected stub must be among
        // them, so the shape really reached that kernel.
        for (const cuda_fake_call &call : cuda_fake_calls()) launched |= call.kernel == s.kernel;
        EXPECT_TRUE(launched);
        // The same case is then compared with the generic operator on the CPU.
        expect_same_as_generic(c);
    }
}

// The recurrent cell: h and c bit for bit (the generic operator keeps its
// gate area as working space). Gate values cover the whole int16 range and
// -1, which interpolates towards the table's last entry.
TEST_F(CudaOps, LstmCellMatchesGenericBitForBit) {
    rng r{29};
    for (int32_t n : {1, 7, 256, 257, 600}) {
        // The gates are 3n values plus two spare ones, matching the gate offset of 4 bytes.
        std::vector<int16_t> gates = r.i16(3 * size_t(n) + 2, -32768, 32767);
        // Because of that offset, gates[2] is the first value of the first gate and gates[2 + n]
        // the first value of the second; both are set to -1.
        gates[2] = -1;
        gates[2 + n] = -1;
        // The output and the cell state start 2 bytes in. Tensor 2, the gates, is ignored because
        // the generic operator writes into it.
        expect_same_as_generic({"lstm n=" + std::to_string(n), OP_LSTM_CELL_I16,
                                {fresh(2 * size_t(n) + 2), filled(r.i16(n + 1, -32768, 32767)), filled(gates)},
                                {n, 2, 2, 4}, false, 2});
    }
}

TEST_F(CudaOps, SoftmaxI16MatchesGenericBitForBit) {
    rng r{31};
    struct shape {
        int32_t rows, cols, lo, hi;
    };
    for (shape s : {shape{1, 1, -9, 9}, shape{3, 7, -4000, 4000}, shape{2, 256, -32768, 32767},
                    shape{2, 257, -20000, 0}, shape{1, 1000, -2000, 2000}}) {
        const size_t n = size_t(s.rows) * s.cols;
        // The outputs are 32-bit (4n + 4 bytes, offset 4) and the inputs are int16 with one spare
        // value (offset 2).
        expect_same_as_generic({"softmax " + std::to_string(s.rows) + "x" + std::to_string(s.cols), OP_SOFTMAX_I16,
                                {fresh(4 * n + 4), filled(r.i16(n + 1, s.lo, s.hi))}, {s.rows, s.cols, 4, 2},
                                false});
    }
}

// Rows of one element, two equal elements and 256 equal elements, and inputs
// 16383, 16384 and 30000 below the maximum (the last two clamp to 16383).
TEST_F(CudaOps, SoftmaxI16KnownValues) {
    struct known {
        std::vector<int16_t> in;
        std::vector<int32_t> out;
    };
    // The outputs of a row split 2^31 among its elements: two equal inputs give 2^30 each, and 256
    // equal inputs give 2^31 / 256 = 2^23 = 8388608 each.
    const std::vector<known> table = {
        {{123}, {2147483645}},
        {{-5, -5}, {1073741824, 1073741824}},
        {std::vector<int16_t>(256, 77), std::vector<int32_t>(256, 8388608)},
    };
    for (const known &k : table) {
        const int32_t n = int32_t(k.in.size());
        std::vector<bytes> after;
        // One row of n elements, with no offsets.
        ASSERT_EQ(run({"", OP_SOFTMAX_I16, {fresh(4 * k.in.size()), filled(k.in)}, {1, n, 0, 0}, false}, false, &after),
                  QX_STATUS_SUCCESS);
        EXPECT_EQ(after[0], as_bytes(k.out)) << n;
    }
    std::vector<bytes> a, b;
    // The reference row has its middle element 16383 below the maximum.
    ASSERT_EQ(run({"", OP_SOFTMAX_I16, {fresh(12), filled(std::vector<int16_t>{16383, 0, 16383})}, {1, 3, 0, 0}, false},
                  false, &a),
              QX_STATUS_SUCCESS);
    // Middle values of -1 and -13617 are 16384 and 30000 below 16383. Both must give exactly the
    // same output bytes as the reference row.
    for (int16_t far : {int16_t(-1), int16_t(-13617)}) {
        ASSERT_EQ(run({"", OP_SOFTMAX_I16, {fresh(12), filled(std::vector<int16_t>{16383, far, 16383})}, {1, 3, 0, 0},
                       false},
                      false, &b),
                  QX_STATUS_SUCCESS);
        EXPECT_EQ(a[0], b[0]) << far;
    }
}

// The transpose applies its byte offsets (the generic operator ignores them).
TEST_F(CudaOps, TransposeAppliesItsOffsets) {
    // The output starts 2 bytes in and the input 3 bytes in, as the last two parameters.
    const bytes in = {9, 9, 9, 1, 2, 3, 4, 5, 6};  // 3 bytes before a 2 x 3 matrix of bytes
    op_case c{"transpose offsets", OP_TRANSPOSE, {filled(bytes(8, 0)), filled(in)}, {1, 3, 2, 1, 2, 3}, false};
    std::vector<bytes> got;
    ASSERT_EQ(run(c, false, &got), QX_STATUS_SUCCESS);
    // The input bytes 1..6, read as two rows of three, come out as three rows of two (1 4, 2 5, 3
    // 6) after the output's two untouched zero bytes.
    EXPECT_EQ(got[0], (bytes{0, 0, 1, 4, 2, 5, 3, 6}));
}

// Rows of 1, 7 and 300 bytes (past the block's 256 threads) gathered by
// index; indices outside the table give zero rows.
TEST_F(CudaOps, GatherRowsMatchGenericBitForBit) {
    rng r{53};
    const int32_t table_rows = 6;
    for (int32_t row_bytes : {1, 7, 300}) {
        // The second index list repeats 3 and includes -1, 6 (one past the last of six rows) and
        // INT32_MAX, all outside the table.
        for (const std::vector<int32_t> &idx :
             {std::vector<int32_t>{4}, std::vector<int32_t>{0, 5, -1, 6, 3, 3, 2147483647, 2}}) {
            const int32_t count = int32_t(idx.size());
            expect_same_as_generic({"gather " + std::to_string(row_bytes) + " bytes x" + std::to_string(count),
                                    OP_GATHER_ROWS,
                                    {fresh(size_t(count) * row_bytes), filled(r.raw(size_t(table_rows) * row_bytes)),
                                     filled(idx)},
                                    {count, row_bytes}, false});
        }
    }
}

// Odd head sizes keep their last element; more heads than the block's 256
// threads; first positions other than 0.
TEST_F(CudaOps, RotaryEmbeddingMatchesGeneric) {
    rng r{59};
    struct shape {
        int32_t batch, positions, heads, size, first;
    };
    // Head size 7 is odd, 300 heads exceed the block, and first positions 4, 17 and 1000 are not
    // 0.
    for (shape s : {shape{1, 1, 1, 2, 0}, shape{2, 3, 5, 7, 4}, shape{1, 2, 300, 4, 17}, shape{2, 5, 3, 16, 1000}}) {
        const size_t n = size_t(s.batch) * s.positions * s.heads * s.size;
        // The step is -ln(10000) / (size / 2) with integer halving. For size 4 it is about -4.605;
        // for size 7 the divisor is 3.
        const float step = -logf(10000.0f) / float(s.size / 2);
        expect_same_as_generic({"rotary " + std::to_string(s.heads) + "x" + std::to_string(s.size), OP_ROTARY_EMBEDDING,
                                {fresh(4 * n), filled(r.floats(n, -2, 2))},
                                {s.batch, s.positions, s.heads, s.size, s.first, op_f32_bits(step)}, true, -1, 1e-5f});
    }
}

// Scores and values with float and uint8 keys and values: every dimension
// different (an argument out of order shows), key capacity above the key
// count, head sizes beyond one warp, 32 heads (the largest block of one
// warp per head) and 33 and 64 heads (split across the grid), values of no
// keys (zeros).
TEST_F(CudaOps, AttentionMatchesGeneric) {
    rng r{61};
    struct shape {
        int32_t batch, queries, keys, capacity, heads, kv_heads, size;
    };
    // The last shape has no keys, which checks the values of an empty key range.
    for (shape s : {shape{1, 1, 1, 1, 1, 1, 1}, shape{2, 3, 5, 7, 4, 2, 9}, shape{1, 2, 4, 4, 6, 3, 40},
                    shape{1, 1, 2, 2, 32, 4, 3}, shape{2, 1, 3, 5, 33, 11, 8}, shape{1, 2, 2, 3, 64, 8, 5},
                    shape{1, 1, 0, 2, 3, 1, 4}}) {
        // q is the query and output count, scores the score count, kv the count of float keys or
        // values, and codes the count of uint8 codes, which runs over the full capacity.
        const size_t q = size_t(s.batch) * s.queries * s.heads * s.size;
        const size_t scores = size_t(s.batch) * s.heads * s.queries * s.keys;
        const size_t kv = size_t(s.batch) * s.keys * s.kv_heads * s.size;
        const size_t codes = size_t(s.batch) * s.capacity * s.kv_heads * s.size;
        // Two floats per batch entry and capacity slot, drawn from -1..0.
        std::vector<float> pairs = r.floats(2 * size_t(s.batch) * s.capacity, -1, 0);
        // The even entries become scales in 0.01..0.015, derived from their own values; the odd
        // entries keep their values in -1..0.
        for (size_t i = 0; i < pairs.size(); i += 2) pairs[i] = 0.01f - 0.005f * pairs[i];  // scales
        const std::string tag = " b" + std::to_string(s.batch) + " q" + std::to_string(s.queries) + " k" +
                                std::to_string(s.keys) + " h" + std::to_string(s.heads) + "/" +
                                std::to_string(s.kv_heads) + " d" + std::to_string(s.size);
        // The float operators take the key count with no capacity; the uint8 ones take the
        // capacity as well, after the key count.
        const std::vector<int32_t> plain = {s.batch, s.queries, s.keys, s.heads, s.kv_heads, s.size};
        const std::vector<int32_t> with_capacity = {s.batch, s.queries, s.keys, s.capacity,
                                                    s.heads, s.kv_heads, s.size};
        expect_same_as_generic({"values" + tag, OP_ATTN_VALUES,
                                {fresh(4 * q), filled(r.floats(scores, 0, 1)), filled(r.floats(kv, -2, 2))}, plain,
                                true, -1, 1e-5f});
        expect_same_as_generic({"values u8" + tag, OP_ATTN_VALUES_U8,
                                {fresh(4 * q), filled(r.floats(scores, 0, 1)), filled(r.raw(codes)), filled(pairs)},
                                with_capacity, true, -1, 1e-5f});
        if (s.keys == 0) continue;  // no scores to compute: the empty grid fails
        expect_same_as_generic({"scores" + tag, OP_ATTN_SCORES,
                                {fresh(4 * scores), filled(r.floats(q, -2, 2)), filled(r.floats(kv, -2, 2))}, plain,
                                true, -1, 1e-5f});
        expect_same_as_generic({"scores u8" + tag, OP_ATTN_SCORES_U8,
                                {fresh(4 * scores), filled(r.floats(q, -2, 2)), filled(r.raw(codes)), filled(pairs)},
                                with_capacity, true, -1, 1e-5f});
    }
}

// Geometry seen by a kernel: a spy body in front of the real one.
struct geometry {
    // Grid and block sizes as seen inside the kernel body.
    grid_dim3 grid, block;
};
// The spy and watch share these globals; each launch of the watched stub appends one entry.
std::vector<geometry> g_seen;
grid_fn g_real = nullptr;
// Only thread 0 of block (0, 0, 0) records, so each launch adds exactly one entry. Every thread
// then runs the real body, so the results are still computed.
void spy(grid_thread &t, void *user) {
    if (t.thread_linear() == 0 && t.block_x() == 0 && t.block_y() == 0 && t.block_z() == 0)
        g_seen.push_back({{t.grid_dim_x(), t.grid_dim_y(), t.grid_dim_z()},
                          {t.block_dim_x(), t.block_dim_y(), t.block_dim_z()}});
    g_real(t, user);
}
// Finds the real body for the stub in the fake's table, registers the spy in its place, and
// empties the record before the run.
void watch(const void *stub) {
    for (int i = 0; i < CUDA_FAKE_KERNEL_COUNT; i++)
        if (CUDA_FAKE_KERNELS[i].stub == stub) g_real = CUDA_FAKE_KERNELS[i].body;
    // ASSERT returns from watch early if no body was found, before anything is registered.
    ASSERT_NE(g_real, nullptr);
    cuda_fake_register_kernel(stub, spy);
    g_seen.clear();
}

TEST_F(CudaOps, LaunchGeometry) {
    // The record every failed launch in this table must leave as its only message.
    const std::string kernel_failed = "ee4c299 0000033C: Failed to execute gpu kernel.";
    struct row {
        std::string name;
        const void *stub;
        op_case c;
        qx_status_t status;
        geometry want;  // when the launch succeeds
    };
    // The overloads of the attention kernels, told apart by their parameters.
    const void *values_f32_stub = reinterpret_cast<const void *>(
        static_cast<void (*)(float *, float *, float *, int, int, int, int, int, int, int)>(&taabe130));
    const void *values_u8_stub = reinterpret_cast<const void *>(
        static_cast<void (*)(float *, unsigned char *, float *, float *, int, int, int, int, int, int, int)>(&taabe130));
    const void *scores_f32_stub = reinterpret_cast<const void *>(
        static_cast<void (*)(float *, float *, float *, int, int, int, int, int, int, int, float)>(&taabe93));
    const void *scores_u8_stub = reinterpret_cast<const void *>(
        static_cast<void (*)(float *, unsigned char *, float *, float *, int, int, int, int, int, int, int, float)>(
            &taabe93));
    rng r{19};
    // 524281 columns in blocks of 8 need 65536 blocks along y, one more than the 65535 limit.
    const int32_t wide = 65535 * 8 + 1;  // one block of columns past the y limit
    // Rows expecting failure leave want empty, since no launch happens. Two worked sizes: 257
    // scaled elements need 2 blocks of 256, and 17 x 33 normalised with 16 x 16 blocks needs 3
    // blocks along x (33 channels) and 2 along y (17 frames).
    const std::vector<row> rows = {
        {"add vector clamps y at 65535", reinterpret_cast<const void *>(&taabe62),
         {"", OP_ADD_VECTOR, {fresh(4 * size_t(wide)), filled(r.floats(wide, 0, 1)), filled(r.floats(wide, 0, 1))},
          {1, wide, 0, 0, 0}, true},
         QX_STATUS_SUCCESS, {{1, 65535, 1}, {8, 8, 1}}},
        {"div vector does not clamp", reinterpret_cast<const void *>(&taabe6),
         {"", OP_DIV_VECTOR, {fresh(4 * size_t(wide)), filled(r.floats(wide, 0, 1)), filled(r.floats(wide, 1, 2))},
          {1, wide, 0, 0, 0}, true},
         QX_STATUS_RUNTIME_ERROR, {}},
        {"shift 1: one thread per row", reinterpret_cast<const void *>(&taabe42),
         {"", OP_SHIFT_ROWS, {filled(r.raw(20))}, {2, 10, 1}, false}, QX_STATUS_SUCCESS, {{2, 1, 1}, {1, 1, 1}}},
        {"shift 40: 32 threads", reinterpret_cast<const void *>(&taabe42),
         {"", OP_SHIFT_ROWS, {filled(r.raw(300))}, {3, 100, 40}, false}, QX_STATUS_SUCCESS, {{3, 1, 1}, {32, 1, 1}}},
        {"shift 0: empty block", reinterpret_cast<const void *>(&taabe42),
         {"", OP_SHIFT_ROWS, {filled(r.raw(20))}, {2, 10, 0}, false}, QX_STATUS_RUNTIME_ERROR, {}},
        {"add of 0 elements: empty grid", reinterpret_cast<const void *>(&taabe340),
         {"", OP_ADD, {fresh(4), fresh(4), fresh(4)}, {0, 0, 0, 0}, true}, QX_STATUS_RUNTIME_ERROR, {}},
        {"scale of 257 elements", reinterpret_cast<const void *>(&taabe179),
         {"", OP_SCALE, {fresh(4 * 257), filled(r.floats(257, 0, 1))}, {op_f32_bits(2.0f), 257, 0, 0}, true},
         QX_STATUS_SUCCESS, {{2, 1, 1}, {256, 1, 1}}},
        {"normalize: channels along x", reinterpret_cast<const void *>(&taabe306),
         {"", OP_NORMALIZE_I16,
          {fresh(2 * 17 * 33), filled(r.i16(17 * 33, -9, 9)), filled(r.i16(33, -9, 9)), filled(r.i16(33, -9, 9))},
          {17, 33, 0, 0}, false},
         QX_STATUS_SUCCESS, {{3, 2, 1}, {16, 16, 1}}},
        {"conv, K = 300: 256 threads", reinterpret_cast<const void *>(&taabe212),
         {"", OP_CONV2D, {fresh(4 * 6), filled(r.floats(12 * 25 * 2, -1, 1)), filled(r.floats(300, -1, 1))},
          {1, 0, 1, 1, 12, 5, 10, 5, 5}, true},
         QX_STATUS_SUCCESS, {{1, 1, 6}, {256, 1, 1}}},
        {"conv, K = 40: 64 threads", reinterpret_cast<const void *>(&taabe212),
         {"", OP_CONV2D, {fresh(4 * 2 * 9), filled(r.floats(10 * 16, -1, 1)), filled(r.floats(2 * 40, -1, 1))},
          {1, 0, 1, 2, 10, 4, 4, 2, 2}, true},
         QX_STATUS_SUCCESS, {{2, 3, 3}, {64, 1, 1}}},
        {"conv, K = 0: 32 threads", reinterpret_cast<const void *>(&taabe212),
         {"", OP_CONV2D, {fresh(4 * 4), fresh(4), fresh(4)}, {1, 0, 1, 1, 0, 2, 2, 1, 1}, true},
         QX_STATUS_SUCCESS, {{1, 2, 2}, {32, 1, 1}}},
        {"accumulate, 1023 outputs: plain kernel", reinterpret_cast<const void *>(&taabe196),
         {"", OP_LINEAR_I8_ACCUMULATE, {fresh(2 * 1023), filled(r.i16(8, -9, 9)), filled(r.raw(1023 * 8)),
                                        filled(r.raw(1023))},
          {1, 1023, 8, 0, 0}, false},
         QX_STATUS_SUCCESS, {{64, 1, 1}, {32, 16, 1}}},
        {"accumulate, 1024 outputs: packed kernel", reinterpret_cast<const void *>(&taabe337),
         {"", OP_LINEAR_I8_ACCUMULATE, {fresh(2 * 2048), filled(r.i16(16, -9, 9)), filled(r.raw(1024 * 8)),
                                        filled(r.raw(1024))},
          {2, 1024, 8, 0, 0}, false},
         QX_STATUS_SUCCESS, {{64, 2, 1}, {32, 16, 1}}},
        {"linear, inputs a multiple of 4: packed kernel", reinterpret_cast<const void *>(&taabe59),
         {"", OP_LINEAR_I8, {fresh(2 * 3), filled(r.i16(4, -9, 9)), filled(r.raw(3 * 4)), filled(r.raw(3))},
          {1, 3, 4, 0, 0}, false},
         QX_STATUS_SUCCESS, {{1, 1, 1}, {32, 16, 1}}},
        {"linear, 5 inputs: plain kernel", reinterpret_cast<const void *>(&taabe177),
         {"", OP_LINEAR_I8, {fresh(2 * 17), filled(r.i16(5, -9, 9)), filled(r.raw(17 * 5)), filled(r.raw(17))},
          {1, 17, 5, 0, 0}, false},
         QX_STATUS_SUCCESS, {{2, 1, 1}, {32, 16, 1}}},
        {"softmax: a block of 256 per row", reinterpret_cast<const void *>(&taabe69),
         {"", OP_SOFTMAX_I16, {fresh(4 * 30), filled(r.i16(30, -9, 9))}, {3, 10, 0, 0}, false},
         QX_STATUS_SUCCESS, {{3, 1, 1}, {256, 1, 1}}},
        {"lstm of 0 units: empty grid", reinterpret_cast<const void *>(&taabe335),
         {"", OP_LSTM_CELL_I16, {fresh(2), fresh(2), fresh(6)}, {0, 0, 0, 0}, false}, QX_STATUS_RUNTIME_ERROR, {}},
        {"transpose clamps rows and columns", reinterpret_cast<const void *>(&taabe119),
         {"", OP_TRANSPOSE, {fresh(2 * 3 * 5), filled(r.raw(2 * 3 * 5))}, {2, 3, 5, 1, 0, 0}, false},
         QX_STATUS_SUCCESS, {{2, 3, 5}, {256, 1, 1}}},
        {"gather: a block per row", reinterpret_cast<const void *>(&taabe247),
         {"", OP_GATHER_ROWS, {fresh(3 * 5), filled(r.raw(4 * 5)), filled(std::vector<int32_t>{0, 3, 1})}, {3, 5},
          false},
         QX_STATUS_SUCCESS, {{3, 1, 1}, {256, 1, 1}}},
        {"rotary: (batch, positions, half the head size)", reinterpret_cast<const void *>(&taabe133),
         {"", OP_ROTARY_EMBEDDING, {fresh(4 * 2 * 3 * 2 * 7), filled(r.floats(2 * 3 * 2 * 7, -1, 1))},
          {2, 3, 2, 7, 0, op_f32_bits(-0.5f)}, true},
         QX_STATUS_SUCCESS, {{2, 3, 3}, {256, 1, 1}}},
        {"values: (batch, heads, queries), a warp row per 32 elements", values_f32_stub,
         {"", OP_ATTN_VALUES, {fresh(4 * 2 * 3 * 4 * 33), filled(r.floats(2 * 4 * 3 * 5, 0, 1)),
                               filled(r.floats(2 * 5 * 2 * 33, -1, 1))},
          {2, 3, 5, 4, 2, 33}, true},
         QX_STATUS_SUCCESS, {{2, 4, 3}, {32, 2, 1}}},
        {"values u8: (batch, heads, queries)", values_u8_stub,
         {"", OP_ATTN_VALUES_U8, {fresh(4 * 2 * 3 * 4 * 8), filled(r.floats(2 * 4 * 3 * 5, 0, 1)),
                                  filled(r.raw(2 * 6 * 2 * 8)), filled(r.floats(2 * 6 * 2, 0, 0.1f))},
          {2, 3, 5, 6, 4, 2, 8}, true},
         QX_STATUS_SUCCESS, {{2, 4, 3}, {32, 1, 1}}},
        {"scores, 32 heads: one block of a warp per head", scores_f32_stub,
         {"", OP_ATTN_SCORES, {fresh(4 * 2 * 32 * 3 * 5), filled(r.floats(2 * 3 * 32 * 4, -1, 1)),
                               filled(r.floats(2 * 5 * 4 * 4, -1, 1))},
          {2, 3, 5, 32, 4, 4}, true},
         QX_STATUS_SUCCESS, {{2, 3, 5}, {32, 32, 1}}},
        {"scores, 33 heads: two groups of 17", scores_f32_stub,
         {"", OP_ATTN_SCORES, {fresh(4 * 2 * 33 * 3 * 5), filled(r.floats(2 * 3 * 33 * 4, -1, 1)),
                               filled(r.floats(2 * 5 * 3 * 4, -1, 1))},
          {2, 3, 5, 33, 3, 4}, true},
         QX_STATUS_SUCCESS, {{4, 3, 5}, {32, 17, 1}}},
        {"scores u8, 64 heads: two groups of 32", scores_u8_stub,
         {"", OP_ATTN_SCORES_U8, {fresh(4 * 64 * 2 * 3), filled(r.floats(2 * 64 * 4, -1, 1)), filled(r.raw(4 * 8 * 4)),
                                  filled(r.floats(4 * 2, 0, 0.1f))},
          {1, 2, 3, 4, 64, 8, 4}, true},
         QX_STATUS_SUCCESS, {{2, 2, 3}, {32, 32, 1}}},
        {"scores u8, 100 heads: four groups of 25", scores_u8_stub,
         {"", OP_ATTN_SCORES_U8, {fresh(4 * 100 * 1 * 2), filled(r.floats(100 * 4, -1, 1)), filled(r.raw(2 * 4 * 4)),
                                  filled(r.floats(2 * 2, 0, 0.1f))},
          {1, 1, 2, 2, 100, 4, 4}, true},
         QX_STATUS_SUCCESS, {{4, 1, 2}, {32, 25, 1}}},
    };
    for (const row &w : rows) {
        SCOPED_TRACE(w.name);
        // The spy must be registered before the run, or the launch would go straight to the real
        // body and leave nothing in the record.
        watch(w.stub);
        std::vector<bytes> after;
        // Each row's messages are collected on their own, and a new call is started afterwards so
        // the next row begins empty.
        error_stack_begin_call();
        EXPECT_EQ(run(w.c, false, &after), w.status);
        const std::vector<std::string> msgs = error_stack_messages();
        error_stack_begin_call();
        if (w.status == QX_STATUS_SUCCESS) {
            // Exactly one launch of the watched stub is expected per row.
            ASSERT_EQ(g_seen.size(), 1u);
            const geometry &s = g_seen[0];
            EXPECT_EQ(std::vector<uint32_t>({s.grid.x, s.grid.y, s.grid.z, s.block.x, s.block.y, s.block.z}),
                      std::vector<uint32_t>({w.want.grid.x, w.want.grid.y, w.want.grid.z, w.want.block.x,
                                             w.want.block.y, w.want.block.z}));
            EXPECT_TRUE(msgs.empty());
        } else {
            // On a refused launch the spy must have recorded nothing, and the stack must hold only
            // the kernel-failure record.
            EXPECT_TRUE(g_seen.empty()) << "no kernel ran";
            EXPECT_EQ(msgs, std::vector<std::string>({kernel_failed}));
        }
    }
}

// Copies and memsets failing in the runtime: their own records, status 7.
TEST_F(CudaOps, CopyAndZeroFillFailures) {
    std::vector<bytes> after;
    error_stack_begin_call();
    // 10 bytes past the end of a 4-byte buffer: the runtime refuses.
    EXPECT_EQ(run({"", OP_COPY_BYTES, {fresh(4), fresh(4)}, {10, 0, 0}, false}, false, &after),
              QX_STATUS_RUNTIME_ERROR);
    EXPECT_EQ(error_stack_messages(), std::vector<std::string>({"ee4c299 0000033A: Failed to copy memory to device."}));
    error_stack_begin_call();
    // Zero fill over the same overrun is reported with the kernel-execution record instead.
    EXPECT_EQ(run({"", OP_ZERO_FILL, {fresh(4)}, {10, 0}, false}, false, &after), QX_STATUS_RUNTIME_ERROR);
    EXPECT_EQ(error_stack_messages(), std::vector<std::string>({"ee4c299 0000033C: Failed to execute gpu kernel."}));
    // A new call is started so the fixture's teardown begins from an empty record.
    error_stack_begin_call();
}

}  // namespace

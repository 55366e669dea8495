// Every operator the Metal device runs, against the generic operator on the
// same device: argument indices, offsets, launch geometry and blits, the
// quantised product's two roads and the block rewrite it relies on.
#include <math.h>
#include <string.h>

#include <random>

#include "backends/metal/metal_device.h"
#include "tests/platforms/macos/metal_support.h"
#include "tests/support/qmatmul_support.h"
#include "tests/support/test_values.h"

using namespace qxtest;

namespace {

// I16_WORK: int16 contents the operator may use as work space (not compared).
enum kind { F32, POSITIVE_F32, I16, I16_WORK, I8, U8, I32 };
// Size in bytes of one element of each kind: F32, POSITIVE_F32 and I32 fall to the default of 4.
// The same width sets both the buffer size and the element stride in contents().
size_t width_of(kind k) {
    switch (k) {
        case I16:
        case I16_WORK: return 2;
        case I8:
        case U8: return 1;
        default: return 4;
    }
}

// One operand of an operator, with count elements of the given kind. Only I32 tensors read values,
// and any element past its end is zero.
struct tensor_spec {
    kind type;
    size_t count;
    std::vector<int32_t> values = {};  // I32 contents (when given)
};

// Tensor i goes to args.tensors[i] and param i to args.params[i], so both vectors must follow the
// operator's own argument order.
struct op_case {
    const char *name;
    uint32_t op;
    std::vector<tensor_spec> tensors;
    std::vector<int32_t> params;
};

// Lets a float parameter such as the layer-norm eps or the scale factor sit in one of the int32
// parameter slots.
int32_t bits(float f) { return op_f32_bits(f); }

// Fills a tensor from the shared generator. Tensors are filled in case order, so one seed always
// yields the same inputs for the whole case. I32 tensors draw nothing from it.
std::vector<uint8_t> contents(const tensor_spec &t, std::mt19937 &rng) {
    std::vector<uint8_t> bytes(t.count * width_of(t.type));
    std::uniform_real_distribution<float> f(-2.0f, 2.0f), pos(0.5f, 2.0f);
    std::uniform_int_distribution<int> i16(-6000, 6000), byte(0, 255);
    for (size_t i = 0; i < t.count; i++) {
        switch (t.type) {
            case F32: {
                float v = f(rng);
                memcpy(&bytes[i * 4], &v, 4);
                break;
            }
            case POSITIVE_F32: {
                // Keeps every value strictly positive: draws in [0.5, 2) shrink to [0.025, 0.1),
                // so 1.0 becomes 0.05.
                float v = pos(rng) * 0.05f;
                memcpy(&bytes[i * 4], &v, 4);
                break;
            }
            case I16:
            case I16_WORK: {
                int16_t v = (int16_t)i16(rng);
                memcpy(&bytes[i * 2], &v, 2);
                break;
            }
            case I32: {
                // Given values are used unchanged, so the -1 row index in gather_rows reaches both
                // operators as is.
                int32_t v = i < t.values.size() ? t.values[i] : 0;
                memcpy(&bytes[i * 4], &v, 4);
                break;
            }
            // Covers I8 and U8. A draw of 200 is read back as -56 by an int8 operand.
            default: bytes[i] = (uint8_t)byte(rng);
        }
    }
    return bytes;
}

class MetalOpsTest : public MetalTest {
  protected:
    // Runs the case on fresh copies of the same inputs, generically and on
    // the device, and compares every tensor afterwards.
    void check(const op_case &c) {
        SCOPED_TRACE(c.name);
        device_context *ctx = gpu();
        ASSERT_NE(ctx, nullptr);
        // The seed depends only on the operator, so both conv2d cases start from the same stream.
        // For OP_ADD it is OP_ADD * 7919 + 1.
        std::mt19937 rng(c.op * 7919u + 1);
        // Inputs are drawn once. Each pass then uploads fresh buffers from these bytes, so
        // operators that write into their inputs start both passes from identical contents.
        std::vector<std::vector<uint8_t>> initial;
        for (const tensor_spec &t : c.tensors) initial.push_back(contents(t, rng));
        // results[0] holds the generic pass and results[1] the device pass, tensor by tensor.
        std::vector<std::vector<uint8_t>> results[2];
        for (int device = 0; device < 2; device++) {
            op_args args = {};
            for (size_t i = 0; i < c.tensors.size(); i++)
                args.tensors[i] = buffer(ctx, initial[i].data(), initial[i].size());
            for (size_t i = 0; i < c.params.size(); i++) args.params[i] = c.params[i];
            // Pass 0 forces the generic operator. Pass 1 clears the flag so the Metal path is
            // chosen.
            ctx->flags = device ? 0u : (uint32_t)DEVICE_CONTEXT_FORCE_GENERIC;
            // Dispatches and blits are counted before the run. The device pass must add at least
            // one, so a silent fallback to the generic operator fails the check.
            const int32_t dispatched = mtl_standin_dispatch_count() + mtl_standin_blit_count();
            ASSERT_EQ(op_run(ctx, c.op, &args), QX_STATUS_SUCCESS) << describe(take_records());
            if (device) {
                EXPECT_GT(mtl_standin_dispatch_count() + mtl_standin_blit_count(), dispatched);
            }
            for (size_t i = 0; i < c.tensors.size(); i++)
                results[device].push_back(read<uint8_t>(ctx, args.tensors[i], initial[i].size()));
        }
        // Clears the forcing flag so later uses of this context run on the device.
        ctx->flags = 0;
        for (size_t i = 0; i < c.tensors.size(); i++) {
            const kind type = c.tensors[i].type;
            // Work tensors may legitimately differ between the two operators, so they are not
            // compared.
            if (type == I16_WORK) continue;
            const std::vector<uint8_t> &want = results[0][i], &got = results[1][i];
            // Integer and byte tensors must match exactly, including any elements the operator
            // leaves untouched.
            if (type != F32 && type != POSITIVE_F32) {
                EXPECT_EQ(got, want) << "tensor " << i;
                continue;
            }
            for (size_t k = 0; k < c.tensors[i].count; k++) {
                float a, b;
                memcpy(&a, &want[k * 4], 4);
                memcpy(&b, &got[k * 4], 4);
                // Relative tolerance: for want 2.0 the allowed gap is 1e-4 * 3 = 3e-4.
                EXPECT_NEAR(b, a, 1e-4f * (1.0f + fabsf(a))) << "tensor " << i << " element " << k;
            }
        }
    }
};

TEST_F(MetalOpsTest, EveryKernelOperatorMatchesTheGenericOperator) {
    const float eps = 1e-5f;
    const op_case cases[] = {
        {"add", OP_ADD, {{F32, 40}, {F32, 40}, {F32, 40}}, {37, 4, 8, 0}},
        {"mul", OP_MUL, {{F32, 40}, {F32, 40}, {F32, 40}}, {37, 0, 4, 8}},
        {"add_vector", OP_ADD_VECTOR, {{F32, 16}, {F32, 17}, {F32, 8}}, {3, 5, 0, 4, 8}},
        {"div_vector", OP_DIV_VECTOR, {{F32, 16}, {F32, 17}, {POSITIVE_F32, 8}}, {3, 5, 4, 0, 8}},
        {"sub_vector", OP_SUB_VECTOR, {{F32, 16}, {F32, 17}, {F32, 8}}, {3, 5, 0, 4, 8}},
        {"conv2d", OP_CONV2D, {{F32, 40}, {F32, 60}, {F32, 54}}, {1, 1, 1, 2, 3, 5, 4, 3, 3}},
        {"conv2d wide", OP_CONV2D, {{F32, 4}, {F32, 960}, {F32, 540}}, {2, 0, 2, 2, 30, 4, 4, 3, 3}},
        {"linear_i8_accumulate", OP_LINEAR_I8_ACCUMULATE, {{I16, 41}, {I16, 26}, {I8, 240}, {I8, 20}},
         {2, 20, 12, 2, 4}},
        {"linear_i8", OP_LINEAR_I8, {{I16, 41}, {I16, 26}, {I8, 240}, {I8, 20}}, {2, 20, 12, 2, 4}},
        {"gelu", OP_GELU, {{F32, 34}, {F32, 33}}, {33, 4, 0}},
        {"relu", OP_RELU, {{F32, 34}, {F32, 33}}, {33, 4, 0}},
        {"silu", OP_SILU, {{F32, 34}, {F32, 34}}, {33, 4, 0}},  // x at index 1, y at 2
        {"gather_rows", OP_GATHER_ROWS, {{U8, 60}, {U8, 48}, {I32, 5, {2, 0, 3, -1, 4}}}, {5, 12}},
        {"layer_norm", OP_LAYER_NORM, {{F32, 60}, {F32, 61}, {F32, 20}, {F32, 20}}, {bits(eps), 3, 20, 0, 4, 0, 0}},
        {"lstm_cell_i16", OP_LSTM_CELL_I16, {{I16, 10}, {I16, 11}, {I16_WORK, 32}}, {10, 0, 2, 4}},
        {"matmul", OP_MATMUL, {{F32, 15}, {F32, 21}, {F32, 36}}, {3, 5, 7, 0, 0, 4}},
        {"copy_bytes unaligned", OP_COPY_BYTES, {{U8, 32}, {U8, 32}}, {13, 3, 5}},
        {"shift_rows", OP_SHIFT_ROWS, {{U8, 30}}, {3, 10, 3}},
        {"zero_fill unaligned", OP_ZERO_FILL, {{U8, 20}}, {7, 5}},
        {"scale", OP_SCALE, {{F32, 32}, {F32, 33}}, {bits(0.75f), 30, 4, 8}},
        // The kernel takes the parameters in the order 2, 3, 4, 0, 1.
        {"quantize_rows_u8", OP_QUANTIZE_ROWS_U8, {{U8, 48}, {F32, 16}, {F32, 38}}, {4, 1, 2, 3, 6, 8}},
        {"rotary_embedding", OP_ROTARY_EMBEDDING, {{F32, 48}, {F32, 48}}, {1, 3, 2, 8, 5, bits(-0.3f)}},
        {"attention_fused", OP_ATTENTION_FUSED, {{F32, 48}, {F32, 48}, {F32, 32}, {F32, 32}}, {1, 3, 4, 2, 1, 8, 0}},
        // Scores at index 7, output at index 8.
        {"attn_values", OP_ATTN_VALUES, {{F32, 48}, {F32, 24}, {F32, 32}}, {1, 3, 4, 2, 1, 8}},
        {"attn_values_u8", OP_ATTN_VALUES_U8, {{F32, 48}, {F32, 24}, {U8, 48}, {POSITIVE_F32, 12}},
         {1, 3, 4, 6, 2, 1, 8}},
        {"attn_scores", OP_ATTN_SCORES, {{F32, 24}, {F32, 48}, {F32, 32}}, {1, 3, 4, 2, 1, 8}},
        {"attn_scores_u8", OP_ATTN_SCORES_U8, {{F32, 24}, {F32, 48}, {U8, 48}, {POSITIVE_F32, 12}},
         {1, 3, 4, 6, 2, 1, 8}},
        {"softmax", OP_SOFTMAX, {{F32, 30}, {F32, 31}}, {3, 10, 0, 4}},
        {"softmax_i16", OP_SOFTMAX_I16, {{I32, 18}, {I16, 19}}, {2, 9, 0, 2}},
        {"normalize_i16", OP_NORMALIZE_I16, {{I16, 15}, {I16, 16}, {I16, 5}, {I16, 5}}, {3, 5, 0, 2}},
        {"transpose", OP_TRANSPOSE, {{U8, 48}, {U8, 48}}, {2, 3, 4, 2, 0, 0}},
    };
    // The host's geometry follows the pipeline's SIMD width.
    for (uint32_t width : {32u, 16u}) {
        SCOPED_TRACE(width);
        mtl_standin_config config;
        mtl_standin_default_config(&config);
        config.execution_width = width;
        mtl_standin_configure(&config);
        for (const op_case &c : cases) check(c);
    }
}

// Rows whose sums leave the int32 range (qx_test::linear_i8_extremes): the
// SIMD groups sum in 64 bits, so the outputs saturate as on the CPU, at every
// SIMD width.
TEST_F(MetalOpsTest, LinearI8SumsPastInt32SaturateAsOnTheCpu) {
    device_context *ctx = gpu();
    ASSERT_NE(ctx, nullptr);
    // Width 4 is added here to the two widths of the main table.
    for (uint32_t width : {32u, 16u, 4u}) {
        mtl_standin_config config;
        mtl_standin_default_config(&config);
        config.execution_width = width;
        mtl_standin_configure(&config);
        for (uint32_t op : {uint32_t(OP_LINEAR_I8), uint32_t(OP_LINEAR_I8_ACCUMULATE)}) {
            // 517 leaves a remainder at every width tried (517 = 4 * 129 + 1), while 1024 divides
            // evenly.
            for (int32_t inputs : {517, 1024}) {
                SCOPED_TRACE(std::to_string(width) + " lanes, op " + std::to_string(op) + ", " +
                             std::to_string(inputs) + " inputs");
                const qx_test::linear_i8_extremes e(5, inputs);
                op_args args = {};
                // The int16 output starts at zero for both operators and is sized from the
                // expected result.
                args.tensors[0] = buffer(ctx, std::vector<int16_t>(e.want.size(), 0));
                args.tensors[1] = buffer(ctx, e.x);
                args.tensors[2] = buffer(ctx, e.w);
                args.tensors[3] = buffer(ctx, e.bias);
                // Rows, outputs and inputs come from the fixture. The two trailing slots are zero.
                const int32_t params[] = {e.rows, e.outputs, e.inputs, 0, 0};
                memcpy(args.params, params, sizeof params);
                ASSERT_EQ(op_run(ctx, op, &args), QX_STATUS_SUCCESS) << describe(take_records());
                // Exact comparison: saturated outputs must equal the CPU values bit for bit.
                EXPECT_EQ(read<int16_t>(ctx, args.tensors[0], e.want.size()), e.want);
            }
        }
    }
}

TEST_F(MetalOpsTest, LaunchGeometryAndLoadedFunctions) {
    device_context *ctx = gpu();
    ASSERT_NE(ctx, nullptr);
    EXPECT_FALSE(mtl_standin_function_loaded("taabe166"));
    EXPECT_TRUE(mtl_standin_function_loaded("taabe1"));
    EXPECT_TRUE(mtl_standin_function_loaded("taabe94"));
    // One buffer of 1024 floats serves all four tensor slots, since only the launch shape is
    // checked here.
    device_buffer *buf = buffer(ctx, std::vector<float>(1024, 0.5f));
    // group_x is the expected threads per group along x, and threadgroup0 the expected threadgroup
    // memory length at index 0.
    struct geometry {
        uint32_t op;
        std::vector<int32_t> params;
        uint32_t group_x;
        uint32_t threadgroup0;
    } cases[] = {
        {OP_CONV2D, {1, 1, 1, 2, 3, 5, 4, 3, 3}, 27, 0},     // 3 * 3 * 3 products
        {OP_CONV2D, {2, 0, 1, 1, 30, 4, 4, 3, 3}, 256, 0},   // 270 capped at 8 * 32
        {OP_ATTENTION_FUSED, {1, 3, 4, 2, 1, 8, 0}, 256, 8 * 128},  // 8 SIMD groups; head_dim * 128 bytes
    };
    for (const geometry &g : cases) {
        op_args args = {};
        for (int t = 0; t < 4; t++) args.tensors[t] = buf;
        for (size_t i = 0; i < g.params.size(); i++) args.params[i] = g.params[i];
        ASSERT_EQ(op_run(ctx, g.op, &args), QX_STATUS_SUCCESS);
        // The operator's last dispatch carries the geometry. Earlier entries belong to previous
        // cases.
        const mtl_standin_dispatch d = mtl_standin_dispatch_at(mtl_standin_dispatch_count() - 1);
        // The grid is given in threadgroups, not threads.
        EXPECT_TRUE(d.dispatch.grid_counts_groups);
        EXPECT_EQ(d.dispatch.threads_per_group.x, g.group_x) << d.function;
        EXPECT_EQ(d.threadgroup_length[0], g.threadgroup0) << d.function;
    }
    // A maximum of 128 threads caps both.
    mtl_standin_config config;
    mtl_standin_default_config(&config);
    // With a 128-thread limit, the second conv2d case (270 products) is capped at 128 instead of
    // 256.
    config.max_threads = 128;
    mtl_standin_configure(&config);
    // The capped run uses a context created after the new configuration.
    device_context *small = gpu();
    ASSERT_NE(small, nullptr);
    device_buffer *b2 = buffer(small, std::vector<float>(1024, 0.5f));
    op_args args = {};
    for (int t = 0; t < 4; t++) args.tensors[t] = b2;
    const int32_t conv[] = {2, 0, 1, 1, 30, 4, 4, 3, 3};
    memcpy(args.params, conv, sizeof conv);
    ASSERT_EQ(op_run(small, OP_CONV2D, &args), QX_STATUS_SUCCESS);
    EXPECT_EQ(mtl_standin_dispatch_at(mtl_standin_dispatch_count() - 1).dispatch.threads_per_group.x, 128u);
    // Reads back from b2 through read(), which checks that the copy succeeds.
    read<float>(small, b2, 1);
}

// The quantised product: weights rewritten once by operator 33 on the
// device, then y = W x by operator 32, against the generic product over the
// stored blocks.
class MetalQmatmulTest : public MetalTest {
  protected:
    // y is the whole output buffer, sentinels included. prepare_dispatches counts the dispatches
    // issued by the weight rewrite alone.
    struct run {
        std::vector<float> y;
        int32_t prepare_dispatches;
    };
    // Runs the weight rewrite and then the product for n rows on fresh buffers. Each call
    // therefore rewrites its own copy of m.codes, and generic and device runs never share blocks.
    run product(device_context *ctx, const qmatrix &m, int32_t n, bool generic) {
        const int64_t K = m.n_in(), N = m.n_out();
        // The seed depends only on n, so the generic and device runs of a shape see the same x.
        std::vector<float> x = qmatrix_inputs(17u + (uint32_t)n, n * K);
        // Offsets are in bytes: 8 skips the two leading y floats and 4 skips the one leading x
        // float. That is why y0 gets 2 extra elements and x is copied in at index 1.
        const int32_t y_offset = 8, x_offset = 4;
        // Every y element starts at -7, so writes outside the output range show up.
        std::vector<float> y0((size_t)(n * N) + 2, -7.0f), xin((size_t)(n * K) + 1, 0.0f);
        memcpy(xin.data() + 1, x.data(), x.size() * 4);
        ctx->flags = generic ? (uint32_t)DEVICE_CONTEXT_FORCE_GENERIC : 0u;
        device_buffer *y = buffer(ctx, y0), *xb = buffer(ctx, xin), *idx = buffer(ctx, m.perm),
                      *metas = buffer(ctx, m.pairs), *blocks = buffer(ctx, m.codes);
        // The rewrite takes the block count and the eight per-width group counts in params 1 to 8.
        op_args prep = {};
        prep.tensors[0] = blocks;
        prep.params[0] = m.blocks;
        for (int w = 0; w < 8; w++) prep.params[1 + w] = m.groups[w];
        const int32_t before = mtl_standin_dispatch_count();
        // Must run before the product, which reads the rewritten blocks.
        EXPECT_EQ(op_run(ctx, OP_PREPARE_QWEIGHTS, &prep), QX_STATUS_SUCCESS);
        run r;
        r.prepare_dispatches = mtl_standin_dispatch_count() - before;
        op_args args = {};
        args.tensors[0] = y;
        args.tensors[1] = xb;
        args.tensors[2] = idx;
        args.tensors[3] = metas;
        args.tensors[4] = blocks;
        // Product params: rows, blocks, the eight group counts in slots 2 to 9, then the y and x
        // byte offsets in slots 10 and 11.
        args.params[0] = n;
        args.params[1] = m.blocks;
        for (int w = 0; w < 8; w++) args.params[2 + w] = m.groups[w];
        args.params[10] = y_offset;
        args.params[11] = x_offset;
        EXPECT_EQ(op_run(ctx, OP_QMATMUL, &args), QX_STATUS_SUCCESS) << describe(take_records());
        // Reads the full buffer, leading sentinels included.
        r.y = read<float>(ctx, y, y0.size());
        // Restores the device path for the next call on this shared context.
        ctx->flags = 0;
        return r;
    }
};

TEST_F(MetalQmatmulTest, BothRoadsMatchTheGenericProduct) {
    struct shape {
        const char *name;
        int32_t blocks;
        int32_t groups[8];
        int32_t n;
        int32_t prepare_dispatches;
    } shapes[] = {
        {"mixed widths, one row", 2, {1, 1, 1, 1, 1, 1, 1, 1}, 1, 4},
        {"mixed widths, two rows", 2, {1, 0, 2, 1, 0, 1, 0, 1}, 2, 2},
        {"width 3", 1, {0, 0, 2, 0, 0, 0, 0, 0}, 3, 1},
        {"width 5", 1, {0, 0, 0, 0, 2, 0, 0, 0}, 1, 1},
        {"width 6", 1, {0, 0, 0, 0, 0, 2, 0, 0}, 2, 1},
        {"width 7", 2, {0, 0, 0, 0, 0, 0, 1, 0}, 1, 1},
        {"widths 1, 2, 4, 8 only", 1, {1, 1, 0, 1, 0, 0, 0, 1}, 2, 0},  // nothing to rewrite
    };
    // One context serves both runs. product() switches between the paths through its flags.
    device_context *ctx = gpu();
    ASSERT_NE(ctx, nullptr);
    qmatrix_options options;
    options.max_exponent = 18;
    for (const shape &s : shapes) {
        SCOPED_TRACE(s.name);
        // The seed follows the block count, so each shape gets its own weights.
        const qmatrix m = qmatrix_generate(31u + (uint32_t)s.blocks, s.blocks, s.groups, options);
        // The generic run comes first and becomes the expected output.
        const run want = product(ctx, m, s.n, true);
        const run got = product(ctx, m, s.n, false);
        // Only the device run's dispatch count is checked. A shape with widths 1, 2, 4 and 8 only
        // needs no rewrite dispatch at all.
        EXPECT_EQ(got.prepare_dispatches, s.prepare_dispatches);
        ASSERT_EQ(got.y.size(), want.y.size());
        // The scale includes the -7 sentinels, so it is at least 7 and the tolerance at least 1e-5
        // * 8 = 8e-5.
        float scale = 0.0f;
        for (float v : want.y) scale = fmaxf(scale, fabsf(v));
        for (size_t i = 0; i < want.y.size(); i++)
            EXPECT_NEAR(got.y[i], want.y[i], 1e-5f * (1.0f + scale)) << i;
        EXPECT_EQ(got.y[0], -7.0f);  // below the y offset: untouched
        EXPECT_EQ(got.y[1], -7.0f);
    }
}

TEST_F(MetalQmatmulTest, ScratchFailureGivesStatusOneWithScratchReleased) {
    // One block with widths 1 and 8 only.
    const int32_t groups[8] = {1, 0, 0, 0, 0, 0, 0, 1};
    const qmatrix m = qmatrix_generate(5u, 1, groups);
    for (int32_t n : {1, 2}) {
        for (int64_t allowed : {0, 1}) {
            if (n == 1 && allowed == 1) continue;  // one scratch only
            // A new context each round, created under the default configuration before the failure
            // is armed.
            device_context *ctx = gpu();
            ASSERT_NE(ctx, nullptr);
            // y and x are left without contents: the run must fail before producing output.
            device_buffer *y = buffer(ctx, nullptr, 16 * 4 * n), *x = buffer(ctx, nullptr, 16 * 4 * n),
                          *idx = buffer(ctx, m.perm), *metas = buffer(ctx, m.pairs), *blocks = buffer(ctx, m.codes);
            // Drains pending work so the live-object baseline excludes anything still in flight.
            ASSERT_EQ(metal_drain((metal_device *)ctx->device), QX_STATUS_SUCCESS);
            const int64_t live = mtl_standin_live_objects();
            mtl_standin_config config;
            mtl_standin_default_config(&config);
            // Armed only after every test buffer exists, so only the operator's own allocations
            // can fail.
            config.buffers_before_failure = allowed;
            mtl_standin_configure(&config);
            op_args args = {};
            args.tensors[0] = y;
            args.tensors[1] = x;
            args.tensors[2] = idx;
            args.tensors[3] = metas;
            args.tensors[4] = blocks;
            args.params[0] = n;
            args.params[1] = 1;
            for (int w = 0; w < 8; w++) args.params[2 + w] = groups[w];
            // Each combination must end in out-of-memory, whichever allocation fails.
            EXPECT_EQ(op_run(ctx, OP_QMATMUL, &args), QX_STATUS_OUT_OF_MEMORY) << n << " " << allowed;
            // Discards the failure's error records so they do not carry into the next round.
            take_records();
            // After a second drain the live count must return to the baseline, so every scratch
            // buffer made before the failure has been released.
            ASSERT_EQ(metal_drain((metal_device *)ctx->device), QX_STATUS_SUCCESS);
            EXPECT_EQ(mtl_standin_live_objects(), live) << n << " " << allowed;
            // Restores the defaults so the next round's buffers can be created.
            mtl_standin_default_config(&config);
            mtl_standin_configure(&config);
        }
    }
}

}  // namespace

// The Direct3D 12 operators on the stand-in (shaders run through Vulkan
// compute): each against the generic operator on the same device, the two
// roads of the quantised product, the weight repacking, exact byte copies
// and fills, and work that is only seen after a drain.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backends/d3d12/d3d12_device.h"
#include "backends/d3d12/standin/d3d12_standin.h"
#include "runtime/ops.h"
#include "tests/support/qmatmul_support.h"

namespace {

struct D3d12Ops : testing::Test {
    device_context *ctx = nullptr;

    void SetUp() override {
        d3d12_standin_install(d3d12_standin_one_adapter());
        ASSERT_EQ(device_context_from_string("gpu", "cpu", &ctx), QX_STATUS_SUCCESS);
        ASSERT_EQ(ctx->kind, (uint32_t)DEVICE_KIND_D3D12);
    }
    void TearDown() override {
        for (device_buffer *b : made) ctx_free_buffer(ctx, b);
        device_context_release(ctx);
        EXPECT_EQ(d3d12_standin_shader_failures(), 0);
        EXPECT_EQ(d3d12_standin_live_total(), 0) << "every object released";
    }

    std::vector<device_buffer *> made;
    device_buffer *buffer(const std::vector<uint32_t> &words) {
        device_buffer *b = ctx_new_buffer(ctx, (int32_t)(words.size() * 4));
        EXPECT_NE(b, nullptr);
        EXPECT_EQ(ctx_copy_from_host(ctx, b, words.data(), 0, (int32_t)(words.size() * 4)), QX_STATUS_SUCCESS);
        made.push_back(b);
        return b;
    }
    std::vector<uint32_t> read(device_buffer *b) {
        std::vector<uint32_t> w((size_t)ctx_buffer_size(ctx, b) / 4);
        EXPECT_EQ(ctx_copy_to_host(ctx, b, w.data(), 0, (int32_t)(w.size() * 4)), QX_STATUS_SUCCESS);
        return w;
    }
};

uint32_t bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}
float value(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

std::vector<uint32_t> floats(uint32_t seed, size_t n) {
    std::vector<uint32_t> w(n);
    uint32_t s = seed * 2654435761u + 1;
    for (auto &x : w) {
        s = s * 1664525u + 1013904223u;
        x = bits((float)((int32_t)(s >> 8) % 4001 - 2000) / 500.0f);
    }
    return w;
}

// One operator call on both roads: the device's kernel (through the dispatch
// rule) into one set of outputs, the generic operator into a copy.
struct op_case {
    const char *name;
    uint32_t op;
    std::vector<size_t> tensor_words;  // tensor 0 is the output
    std::vector<int32_t> params;
    float tolerance;  // relative; 0 = bit-exact
};

TEST_F(D3d12Ops, MatchTheGenericOperator) {
    const int32_t eps = op_f32_bits(1e-5f);
    const op_case cases[] = {
        {"add", OP_ADD, {40, 40, 40}, {37, 8, 4, 0}, 0},
        {"add long", OP_ADD, {3000, 3000, 3000}, {3000, 0, 0, 0}, 0},
        {"mul", OP_MUL, {40, 40, 40}, {33, 0, 12, 16}, 0},
        {"add_vector", OP_ADD_VECTOR, {70, 70, 20}, {5, 13, 0, 4, 8}, 0},
        {"add_vector wide", OP_ADD_VECTOR, {40 * 17, 40 * 17, 17}, {40, 17, 0, 0, 0}, 0},
        {"layer_norm", OP_LAYER_NORM, {60, 60, 12, 12}, {eps, 5, 11, 4, 0, 4, 0}, 2e-5f},
        {"silu", OP_SILU, {50, 50}, {45, 0, 8}, 2e-6f},
        {"transpose words", OP_TRANSPOSE, {2 * 3 * 5, 2 * 3 * 5}, {2, 3, 5, 4, 0, 0}, 0},
        {"transpose pairs", OP_TRANSPOSE, {2 * 4 * 3 * 2, 2 * 4 * 3 * 2}, {2, 4, 3, 8, 0, 0}, 0},
        {"copy words", OP_COPY_BYTES, {20, 20}, {48, 8, 4}, 0},
        {"copy odd", OP_COPY_BYTES, {20, 20}, {7, 1, 6}, 0},
        {"copy 6 bytes", OP_COPY_BYTES, {20, 20}, {6, 0, 0}, 0},
        {"copy int16 pair", OP_COPY_BYTES, {20, 20}, {2, 2, 10}, 0},
        {"fill words", OP_ZERO_FILL, {20}, {16, 4, 0}, 0},
        {"fill odd", OP_ZERO_FILL, {20}, {5, 3, 0}, 0},
        {"fill int16", OP_ZERO_FILL, {20}, {6, 2, 0}, 0},
    };
    uint32_t seed = 1;
    for (const op_case &c : cases) {
        SCOPED_TRACE(c.name);
        op_args kernel = {}, generic = {};
        for (size_t t = 0; t < c.tensor_words.size(); t++) {
            const std::vector<uint32_t> data = floats(seed++, c.tensor_words[t]);
            kernel.tensors[t] = buffer(data);
            generic.tensors[t] = t == 0 ? buffer(data) : kernel.tensors[t];
        }
        for (size_t p = 0; p < c.params.size(); p++) kernel.params[p] = generic.params[p] = c.params[p];
        ASSERT_EQ(op_run(ctx, c.op, &kernel), QX_STATUS_SUCCESS);
        ASSERT_EQ(operator_table[c.op](ctx, &generic), QX_STATUS_SUCCESS);
        const std::vector<uint32_t> got = read(kernel.tensors[0]), want = read(generic.tensors[0]);
        for (size_t i = 0; i < want.size(); i++) {
            if (c.tolerance == 0) {
                ASSERT_EQ(got[i], want[i]) << "word " << i;
            } else {
                const float g = value(got[i]), w = value(want[i]);
                ASSERT_NEAR(g, w, c.tolerance * (1.0f + fabsf(w))) << "word " << i;
            }
        }
    }
}

// Word-aligned copies and fills run the shaders; any other offset or length
// is moved exactly on the host, and every range is clamped to both buffers.
TEST_F(D3d12Ops, CopiesAndFillsAreExactAndClamped) {
    std::vector<uint32_t> src_words(8), dst_words(6, 0xEEEEEEEEu);
    for (size_t i = 0; i < src_words.size(); i++) src_words[i] = 0x03020100u + 0x04040404u * (uint32_t)i;
    const struct {
        const char *name;
        uint32_t op;
        int32_t length, dst_offset, src_offset;
        bool shader;
    } cases[] = {
        {"aligned copy", OP_COPY_BYTES, 12, 4, 8, true},
        {"odd copy", OP_COPY_BYTES, 5, 3, 1, false},
        {"copy beyond both", OP_COPY_BYTES, 100, 8, 4, true},
        {"odd copy beyond", OP_COPY_BYTES, 100, 9, 2, false},
        {"offset past the end", OP_COPY_BYTES, 4, 24, 0, false},
        {"aligned fill", OP_ZERO_FILL, 8, 8, 0, true},
        {"odd fill beyond", OP_ZERO_FILL, 100, 13, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        device_buffer *src = buffer(src_words), *dst = buffer(dst_words);
        op_args a = {};
        a.tensors[0] = dst;
        a.tensors[1] = c.op == OP_COPY_BYTES ? src : nullptr;
        a.params[0] = c.length;
        a.params[1] = c.dst_offset;
        a.params[2] = c.src_offset;
        d3d12_standin_clear_log();
        ASSERT_EQ(op_run(ctx, c.op, &a), QX_STATUS_SUCCESS);
        EXPECT_EQ(d3d12_standin_count("dispatch"), c.shader ? 1 : 0);
        std::vector<uint8_t> want(dst_words.size() * 4), got(want.size());
        memcpy(want.data(), dst_words.data(), want.size());
        const int64_t dst_size = (int64_t)want.size(), src_size = (int64_t)src_words.size() * 4;
        int64_t n = c.length;
        if (c.dst_offset < dst_size) {
            n = std::min<int64_t>(n, dst_size - c.dst_offset);
            if (c.op == OP_COPY_BYTES) {
                n = std::min<int64_t>(n, src_size - c.src_offset);
                memcpy(want.data() + c.dst_offset, (const uint8_t *)src_words.data() + c.src_offset, (size_t)n);
            } else {
                memset(want.data() + c.dst_offset, 0, (size_t)n);
            }
        }
        ASSERT_EQ(ctx_copy_to_host(ctx, dst, got.data(), 0, (int32_t)got.size()), QX_STATUS_SUCCESS);
        EXPECT_EQ(got, want);
    }
}

// Recorded work runs when the host drains: the memory seen through Map
// alone still holds the old values, the drained read the new ones.
TEST_F(D3d12Ops, WorkIsSeenOnlyAfterADrain) {
    device_buffer *out = buffer(std::vector<uint32_t>(4, 0)), *one = buffer(std::vector<uint32_t>(4, bits(1.0f)));
    op_args a = {};
    a.tensors[0] = out;
    a.tensors[1] = one;
    a.tensors[2] = one;
    a.params[0] = 4;
    ASSERT_EQ(op_run(ctx, OP_ADD, &a), QX_STATUS_SUCCESS);
    void *p = nullptr;
    d3d12_resource_h *resource = reinterpret_cast<d3d12_buffer *>(out)->resource;
    ASSERT_EQ(d3d12_api_get()->map(resource, &p), D3D12_HR_OK);
    EXPECT_EQ(((const uint32_t *)p)[0], 0u) << "not run before the drain";
    d3d12_api_get()->unmap(resource);
    EXPECT_EQ(read(out), std::vector<uint32_t>(4, bits(2.0f)));
}

// y = x * W of the quantised W, against the exact product in double.
void expect_product(const qmatrix &m, int32_t rows, const std::vector<float> &x, const std::vector<float> &y) {
    const std::vector<double> w = qmatrix_dense(m);
    const int64_t n_in = m.n_in(), n_out = m.n_out();
    ASSERT_EQ((int64_t)y.size(), rows * n_out);
    for (int32_t r = 0; r < rows; r++)
        for (int64_t o = 0; o < n_out; o++) {
            double exact = 0, magnitude = 0;
            for (int64_t c = 0; c < n_in; c++) {
                exact += w[o * n_in + c] * x[r * n_in + c];
                magnitude += fabs(w[o * n_in + c] * x[r * n_in + c]);
            }
            ASSERT_NEAR(y[r * n_out + o], exact, 1e-5 * magnitude + 1e-30) << "row " << r << " output " << o;
        }
}

int scratch_creations(int64_t bytes) {
    int n = 0;
    for (const d3d12_standin_call &c : d3d12_standin_calls()) n += c.name == "create_buffer" && c.a == (uint64_t)bytes;
    return n;
}

// Below 128 input rows the product gathers the inputs (an n x K scratch);
// from 128 on it expands the weights (a 16·nbr x K scratch). A second, smaller
// product reuses the larger scratch.
TEST_F(D3d12Ops, QuantisedProductRoads) {
    const int32_t groups[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const qmatrix m = qmatrix_generate(7, 2, groups);
    const int64_t K = m.n_in();
    for (int32_t rows : {127, 128}) {
        SCOPED_TRACE(rows);
        const std::vector<float> x = qmatrix_inputs(rows, rows * K);
        d3d12_standin_clear_log();
        expect_product(m, rows, x, qmatmul_product(ctx, m, rows, x));
        if (rows < 128) {
            EXPECT_EQ(scratch_creations(rows * K * 4), 2) << "the input buffer and the gathered scratch";
        } else {
            EXPECT_EQ(scratch_creations(16 * m.blocks * K * 4), 1) << "the dense weights";
        }
    }
    const std::vector<float> x = qmatrix_inputs(3, 100 * K);
    d3d12_standin_clear_log();
    expect_product(m, 100, x, qmatmul_product(ctx, m, 100, x));
    EXPECT_EQ(scratch_creations(100 * K * 4), 1) << "only the input buffer: the larger scratch is reused";
}

// The gather road shares each width's groups among 16 lanes (g = lane,
// lane + 16, ...): with 16 groups lane 15 holds exactly one group's share,
// with 17 and 33 lanes 0 and 0-1 take a second and third turn, so a lane
// left out of the sum, or a turn, changes the product.
TEST_F(D3d12Ops, QuantisedProductSpreadsGroupsOverAllSixteenLanes) {
    const int32_t shapes[2][8] = {{0, 0, 0, 16, 0, 0, 0, 0}, {1, 0, 17, 0, 0, 0, 33, 0}};
    for (int shape = 0; shape < 2; shape++) {
        const qmatrix m = qmatrix_generate(31 + shape, 2, shapes[shape]);
        for (int32_t rows : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << ", rows " << rows);
            const std::vector<float> x = qmatrix_inputs(rows, rows * m.n_in());
            expect_product(m, rows, x, qmatmul_product(ctx, m, rows, x));
        }
    }
}

// Operator 33 rewrites blocks of 3, 5, 6 and 7 bits into planes, which the
// product reads on both roads; without those widths it dispatches nothing.
TEST_F(D3d12Ops, RepackThenProduct) {
    for (int w : {3, 5, 6, 7}) {
        SCOPED_TRACE(w);
        int32_t groups[8] = {};
        groups[w - 1] = 2;
        groups[0] = 1;
        const qmatrix m = qmatrix_generate(11 + w, 3, groups);
        for (int32_t rows : {1, 128}) {
            const std::vector<float> x = qmatrix_inputs(w + rows, rows * m.n_in());
            expect_product(m, rows, x, qmatmul_product(ctx, m, rows, x));
        }
    }
    const int32_t plain[8] = {1, 2, 0, 1, 0, 0, 0, 1};
    const qmatrix m = qmatrix_generate(5, 2, plain);
    const std::vector<float> x = qmatrix_inputs(9, 2 * m.n_in());
    qmatmul_operands operands(ctx, m, 2, x);
    d3d12_standin_clear_log();
    ASSERT_EQ(operands.prepare(), QX_STATUS_SUCCESS);
    EXPECT_EQ(d3d12_standin_count("dispatch"), 0);
    EXPECT_EQ(operands.code_bytes(), m.codes) << "widths 1, 2, 4 and 8 are never rewritten";
    ASSERT_EQ(operands.run(), QX_STATUS_SUCCESS);
    expect_product(m, 2, x, operands.output());
}

}  // namespace

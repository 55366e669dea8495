// Layer operations against a double-precision reference: weight_forward on
// dense, single-width and mixed-width quantised weights (with and without
// the added vector), layer_norm_forward and ffn_block_forward, for one and
// five input rows, on the generic operators and on the CPU kernels at every
// processor level.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "base/errors.h"
#include "runtime/cpu/cpu_device.h"
#include "engine/model/tensor_record.h"
#include "runtime/layers/layers.h"
#include "tests/forward/forward_reference.h"
#include "tests/support/cpu_context.h"
#include "tests/support/cpu_levels.h"
#include "tests/support/model_support.h"
#include "tools/model_writer/model_writer.h"

namespace {

using qxtest::describe;
using qxtest::take_errors;

// A context on the generic operators (one thread), or on the CPU kernels
// forced to a level with a pool of three.
struct Device {
    qx_test::cpu_context ctx;
    explicit Device(const qx_test::cpu_level_case &c)
        : ctx(c.generic ? 1 : 3, qx_test::cpu_level_mask(c.level), c.generic) {}

    device_buffer *upload(const std::vector<float> &v) {
        device_buffer *b = ctx_new_buffer(ctx, (int32_t)(v.size() * 4));
        EXPECT_EQ(ctx_copy_from_host(ctx, b, v.data(), 0, (int32_t)(v.size() * 4)), QX_STATUS_SUCCESS);
        return b;
    }
    std::vector<float> download(device_buffer *b, size_t n) {
        std::vector<float> v(n);
        EXPECT_EQ(ctx_copy_to_host(ctx, b, v.data(), 0, (int32_t)(n * 4)), QX_STATUS_SUCCESS);
        return v;
    }
    weight *load(const qxmw::tensor_spec &t) {
        qxmw::byte_writer w;
        qxmw::write_weight(w, t, "w");
        FILE *f = qxtest::memory_file(w.bytes);
        model_stream s{f, (int64_t)w.bytes.size()};
        weight *out = nullptr;
        EXPECT_EQ(read_weight(ctx, &s, &out), QX_STATUS_SUCCESS) << describe(take_errors());
        fclose(f);
        return out;
    }
    vector_pair *load(const qxmw::vector_pair_spec &p) {
        qxmw::byte_writer w;
        qxmw::write_vector_pair(w, p, "p");
        FILE *f = qxtest::memory_file(w.bytes);
        model_stream s{f, (int64_t)w.bytes.size()};
        vector_pair *out = nullptr;
        EXPECT_EQ(read_vector_pair(ctx, &s, &out), QX_STATUS_SUCCESS);
        fclose(f);
        return out;
    }
};

// y = W x + vector + bias per row as a level's products compute it (the
// inputs of 1- to 4-bit groups as 8-bit codes at the SSE4.1, AVX and AVX2
// levels: fwdref::input_rule, which takes the same single-precision inputs
// to the same codes), and the scale of the terms for the tolerance
// (sum |W x|).
struct Reference {
    std::vector<double> y, magnitude;
};

Reference linear_reference(const qxmw::tensor_spec &t, const std::vector<float> &x, int32_t n, cpu_level level) {
    const std::vector<double> W = qxmw::weight_matrix(t);
    const int32_t R = t.rows, K = t.cols;
    fwdref::input_rule rule;
    rule.coded = fwdref::coded_widths(level);
    Reference ref;
    ref.y = fwdref::apply(fwdref::make_linear(t), std::vector<double>(x.begin(), x.end()), n, rule);
    for (int32_t i = 0; i < n; i++)
        for (int32_t r = 0; r < R; r++) {
            double mag = 0;
            for (int32_t k = 0; k < K; k++) mag += fabs(W[(size_t)r * K + k] * x[(size_t)i * K + k]);
            ref.magnitude.push_back(mag);
        }
    return ref;
}

// Each product and sum rounds in float.
void expect_close(const std::vector<float> &got, const Reference &ref, const std::string &what) {
    ASSERT_EQ(got.size(), ref.y.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], ref.y[i], 1e-5 + 2e-6 * ref.magnitude[i]) << what << " at " << i;
}

struct WeightCase {
    const char *name;
    qxmw::tensor_spec (*make)(qxmw::rng &);
};

const WeightCase kWeights[] = {
    {"dense", [](qxmw::rng &r) { return qxmw::dense_weight(r, 48, 40); }},
    {"named dense", [](qxmw::rng &r) { auto t = qxmw::dense_weight(r, 17, 9); t.tag = -666; return t; }},
    {"1-bit", [](qxmw::rng &r) { return qxmw::quantised_weight(r, 48, 40, 1); }},
    {"3-bit with vector", [](qxmw::rng &r) { return qxmw::quantised_weight(r, 32, 24, 3, true); }},
    {"4-bit", [](qxmw::rng &r) { return qxmw::quantised_weight(r, 48, 40, 4); }},
    {"8-bit with vector", [](qxmw::rng &r) { return qxmw::quantised_weight(r, 16, 64, 8, true); }},
    {"mixed 1..8 with vector",
     [](qxmw::rng &r) { return qxmw::mixed_weight(r, 32, 128, {1, 2, 3, 4, 5, 6, 7, 8}, true); }},
    {"mixed 2,5", [](qxmw::rng &r) { return qxmw::mixed_weight(r, 48, 80, {2, 5, 5}); }},
};

class ModelLayers : public qx_test::cpu_level_test {};
QX_INSTANTIATE_GENERIC_AND_CPU_LEVELS(ModelLayers);

TEST_P(ModelLayers, WeightForwardMatchesReference) {
    Device dev(GetParam());
    qxmw::rng r(11);
    for (const WeightCase &c : kWeights) {
        const qxmw::tensor_spec t = c.make(r);
        weight *w = dev.load(t);
        ASSERT_NE(w, nullptr) << c.name;
        for (int32_t n : {1, 5}) {
            const std::vector<float> x = qxmw::random_floats(r, (size_t)n * t.cols, -1, 1);
            device_buffer *in = dev.upload(x);
            device_buffer *out = dev.upload(std::vector<float>((size_t)n * t.rows, 7.0f));
            error_stack_begin_call();
            ASSERT_EQ(weight_forward(dev.ctx, w, out, in, n), QX_STATUS_SUCCESS)
                << c.name << " n=" << n << ": " << describe(take_errors());
            const std::string what = std::string(c.name) + " n=" + std::to_string(n);
            expect_close(dev.download(out, (size_t)n * t.rows), linear_reference(t, x, n, level()), what);
            ctx_free_buffer(dev.ctx, in);
            ctx_free_buffer(dev.ctx, out);
        }
        weight_destroy(dev.ctx, w);
    }
}

std::vector<double> layer_norm_reference(const std::vector<double> &x, int32_t n, const qxmw::vector_pair_spec &p) {
    const size_t D = p.a.size();
    std::vector<double> y(x.size());
    for (int32_t i = 0; i < n; i++) {
        double mean = 0, var = 0;
        for (size_t k = 0; k < D; k++) mean += x[i * D + k];
        mean /= (double)D;
        for (size_t k = 0; k < D; k++) var += (x[i * D + k] - mean) * (x[i * D + k] - mean);
        var /= (double)D;
        for (size_t k = 0; k < D; k++)
            y[i * D + k] = (x[i * D + k] - mean) / sqrt(var + 1e-5) * p.a[k] + p.b[k];
    }
    return y;
}

TEST_P(ModelLayers, LayerNormInPlace) {
    Device dev(GetParam());
    qxmw::rng r(3);
    const qxmw::vector_pair_spec spec = qxmw::random_norm(r, 24);
    vector_pair *norm = dev.load(spec);
    const std::vector<float> x = qxmw::random_floats(r, 3 * 24, -2, 2);
    device_buffer *buf = dev.upload(x);
    ASSERT_EQ(layer_norm_forward(dev.ctx, norm, buf, buf, 3), QX_STATUS_SUCCESS);
    const std::vector<float> got = dev.download(buf, x.size());
    const std::vector<double> ref = layer_norm_reference(std::vector<double>(x.begin(), x.end()), 3, spec);
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], ref[i], 1e-4) << i;
    ctx_free_buffer(dev.ctx, buf);
    vector_pair_destroy(dev.ctx, norm);
}

TEST_P(ModelLayers, FeedForwardBlockMatchesReference) {
    const qxmw::weight_kind kinds[] = {qxmw::weight_kind::dense, qxmw::weight_kind::quantised,
                                       qxmw::weight_kind::mixed};
    Device dev(GetParam());
    // Inner widths of whole and of odd counts of 16-column blocks (the
    // gate's halves: the CPU kernel pairs blocks, or leaves an odd count
    // to the separate operators).
    for (int32_t H : {16, 24}) {
        for (qxmw::weight_kind kind : kinds) {
            qxmw::rng r(21);
            qxmw::ffn_spec f;
            f.norm = qxmw::random_norm(r, 32);
            f.first = qxmw::weight_of_kind(r, kind, 2 * H, 32, 8, {4, 8}, true);
            f.second = qxmw::weight_of_kind(r, kind, 32, H, 8, {4, 8}, true);
            ffn_block block = {dev.load(f.norm), dev.load(f.first), dev.load(f.second)};
            const fwdref::ffn model = {fwdref::make_norm(f.norm), fwdref::make_linear(f.first),
                                       fwdref::make_linear(f.second)};
            // Written to out, and added to it scaled, in place (out = in,
            // as a residual block runs).
            for (int32_t n : {1, 5})
                for (bool added : {false, true}) {
                    const std::vector<float> x = qxmw::random_floats(r, (size_t)n * 32, -1, 1);
                    device_buffer *in = dev.upload(x);
                    device_buffer *out = added ? in : dev.upload(std::vector<float>((size_t)n * 32, 0.0f));
                    const linear_output residual = {0.5f, 1, 1, 0};
                    error_stack_begin_call();
                    ASSERT_EQ(ffn_block_forward(dev.ctx, &block, out, in, n, added ? &residual : nullptr),
                              QX_STATUS_SUCCESS)
                        << describe(take_errors());
                    const std::vector<float> got = dev.download(out, (size_t)n * 32);
                    // out = W2 (silu(u) * v) + b2, (u, v) the halves of W1 LN(x) + b1.
                    const std::vector<double> xd(x.begin(), x.end());
                    fwdref::input_rule exact;
                    const std::vector<double> ref = fwdref::apply(model, xd, n, exact);
                    // Float rounding and the silu table: 1e-4. The levels
                    // that code the inputs of the mixed weights' 4-bit
                    // groups move the block's outputs further, by as much
                    // as the models of their rounding say (the bound of
                    // forward_pass_test.cpp's level_model).
                    const double move = fwdref::coding_move(level(), ref, [&](fwdref::input_rule &rule) {
                        return fwdref::apply(model, xd, n, rule);
                    });
                    const double tol = 1e-4 + (added ? 0.5 : 1.0) * move;
                    for (size_t i = 0; i < got.size(); i++)
                        EXPECT_NEAR(got[i], added ? x[i] + 0.5 * ref[i] : ref[i], tol)
                            << "kind " << (int)kind << " H " << H << " n=" << n << " added " << added << " at "
                            << i;
                    if (!added) ctx_free_buffer(dev.ctx, out);
                    ctx_free_buffer(dev.ctx, in);
                }
            weight_destroy(dev.ctx, block.second);
            weight_destroy(dev.ctx, block.first);
            vector_pair_destroy(dev.ctx, block.norm);
        }
    }
}

// apply_conv of a 4-D tensor: batches, height, width, stride and pad reach
// the convolution in their places.
TEST_P(ModelLayers, FourDimensionalTensorConvolves) {
    Device dev(GetParam());
    qxmw::rng r(4);
    qxmw::tensor_spec t;
    t.tag = -656;
    t.rows = 3;  // output channels
    t.cols = 2;  // input channels
    t.kernel_h = 3;
    t.kernel_w = 2;
    t.values = qxmw::random_floats(r, 3 * 2 * 3 * 2, -1, 1);
    t.bias = {0, 0, 0};
    weight *w = dev.load(t);
    const int32_t B = 2, Hh = 5, Ww = 4, stride = 2, pad = 1;
    const int32_t OH = (Hh + 2 * pad - 3) / stride + 1, OW = (Ww + 2 * pad - 2) / stride + 1;
    const std::vector<float> x = qxmw::random_floats(r, (size_t)B * 2 * Hh * Ww, -1, 1);
    device_buffer *in = dev.upload(x);
    device_buffer *out = dev.upload(std::vector<float>((size_t)B * 3 * OH * OW, 9.0f));
    ASSERT_EQ(w->tensor->apply_conv(dev.ctx, out, in, w->tensor, B, Hh, Ww, stride, pad), QX_STATUS_SUCCESS);
    const std::vector<float> got = dev.download(out, (size_t)B * 3 * OH * OW);
    for (int32_t b = 0; b < B; b++)
        for (int32_t co = 0; co < 3; co++)
            for (int32_t oh = 0; oh < OH; oh++)
                for (int32_t ow = 0; ow < OW; ow++) {
                    double s = 0;
                    for (int32_t ci = 0; ci < 2; ci++)
                        for (int32_t kh = 0; kh < 3; kh++)
                            for (int32_t kw = 0; kw < 2; kw++) {
                                const int32_t ih = oh * stride + kh - pad, iw = ow * stride + kw - pad;
                                if (ih < 0 || ih >= Hh || iw < 0 || iw >= Ww) continue;
                                s += (double)t.values[(size_t)((co * 2 + ci) * 3 + kh) * 2 + kw] *
                                     x[(size_t)((b * 2 + ci) * Hh + ih) * Ww + iw];
                            }
                    EXPECT_NEAR(got[(size_t)((b * 3 + co) * OH + oh) * OW + ow], s, 1e-5);
                }
    ctx_free_buffer(dev.ctx, in);
    ctx_free_buffer(dev.ctx, out);
    weight_destroy(dev.ctx, w);
}

// A failing weight inside the block: the operator's record, the weight's
// identifier and the block's, with every scratch buffer given back.
TEST(ModelLayerFailures, FeedForwardFailureRecords) {
    Device dev(qx_test::generic_and_cpu_levels()[0]);
    qxmw::rng r(2);
    qxmw::ffn_spec f;
    f.norm = qxmw::random_norm(r, 16);
    f.first = qxmw::dense_weight(r, 16, 16);
    f.second = qxmw::dense_weight(r, 16, 8);
    ffn_block block = {dev.load(f.norm), dev.load(f.first), dev.load(f.second)};
    // The first weight's product fails.
    dense_matrix *m = (dense_matrix *)block.first->tensor;
    tensor_record saved = m->head;
    m->head.apply_linear = [](device_context *, device_buffer *, device_buffer *, tensor_record *, int32_t, int32_t,
                              int32_t) -> qx_status_t {
        error_push(&ERR_OPERATOR, "execute");
        return QX_STATUS_RUNTIME_ERROR;
    };
    device_buffer *in = dev.upload(std::vector<float>(16, 1.0f));
    device_buffer *out = dev.upload(std::vector<float>(16, 0.0f));
    error_stack_begin_call();
    take_errors();
    EXPECT_EQ(ffn_block_forward(dev.ctx, &block, out, in, 1, nullptr), QX_STATUS_RUNTIME_ERROR);
    auto e = take_errors();
    ASSERT_EQ(e.size(), 3u) << describe(e);
    EXPECT_EQ(e[0].code, 801u);
    EXPECT_EQ(e[1].text, "bbd9c19");
    EXPECT_EQ(e[2].text, "40304c6");
    // The block's two scratch buffers and the one the product's halves were
    // made in are back in the cache.
    int cached = 0;
    for (const buffer_cache_slot &s : dev.ctx->cache) cached += s.buffer != nullptr;
    EXPECT_EQ(cached, 3);
    m->head = saved;
    ctx_free_buffer(dev.ctx, in);
    ctx_free_buffer(dev.ctx, out);
    weight_destroy(dev.ctx, block.second);
    weight_destroy(dev.ctx, block.first);
    vector_pair_destroy(dev.ctx, block.norm);
}

}  // namespace

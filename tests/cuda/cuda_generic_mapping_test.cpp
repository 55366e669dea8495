// Generic operators and model loading on the fake GPU when a host mapping
// fails: the host copy of a buffer cannot be allocated, or the copy into it
// or back to the device fails. Every such failure gives a failure status with
// a message, leaves every mapping count as it was, and leaks nothing.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "backends/cuda/cuda_device.h"
#include "backends/cuda/fake/cuda_fake.h"
#include "base/errors.h"
#include "base/include/qx_vellith.h"
#include "base/memory.h"
#include "runtime/ops.h"
#include "tests/cuda/cuda_fake_contexts.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/qmatmul_support.h"
#include "tests/support/test_values.h"

namespace {

using qx_test::as_bytes;
using qx_test::bytes;

const std::string kMappingRecord = "ee4c299 00000136: RUNTIME_ERROR";
const std::string kCopyFrom = "ee4c299 0000033B: Failed to copy memory from device.";
const std::string kCopyTo = "ee4c299 0000033A: Failed to copy memory to device.";

// One operator call: its operands' starting bytes and its parameters.
struct op_case {
    std::string name;
    op_id op;
    std::vector<bytes> tensors;
    std::vector<int32_t> params;
    bool in_place = false;  // tensor 1 is tensor 0's buffer
};

std::vector<op_case> generic_cases() {
    qx_test::rng r{7};
    auto f = [&](size_t n) { return as_bytes(r.floats(n, -1, 1)); };
    auto i16 = [&](size_t n) { return as_bytes(r.i16(n, -99, 99)); };
    auto raw = [&](size_t n) { return r.raw(n); };
    const int32_t two = op_f32_bits(2.0f), eps = op_f32_bits(1e-5f), step = op_f32_bits(-0.5f);
    // Attention: B 1, Tq 2, Tk 3, capacity 3, H 2, Hkv 1, D 4.
    const size_t q = 16, kv = 12, scores = 12, codes = 12, pairs = 6;
    std::vector<op_case> cases = {
        {"add", OP_ADD, {f(4), f(4), f(4)}, {4, 0, 0, 0}},
        {"mul", OP_MUL, {f(4), f(4), f(4)}, {4, 0, 0, 0}},
        {"add vector", OP_ADD_VECTOR, {f(6), f(6), f(3)}, {2, 3, 0, 0, 0}},
        {"sub vector", OP_SUB_VECTOR, {f(6), f(6), f(3)}, {2, 3, 0, 0, 0}},
        {"div vector", OP_DIV_VECTOR, {f(6), f(6), f(3)}, {2, 3, 0, 0, 0}},
        {"scale", OP_SCALE, {f(4), f(4)}, {two, 4, 0, 0}},
        {"relu", OP_RELU, {f(4), f(4)}, {4, 0, 0}},
        {"gelu", OP_GELU, {f(4), f(4)}, {4, 0, 0}},
        {"silu", OP_SILU, {f(4), f(4)}, {4, 0, 0}},
        {"gather rows", OP_GATHER_ROWS, {raw(15), raw(20), as_bytes(std::vector<int32_t>{0, 3, 1})}, {3, 5}},
        {"copy bytes", OP_COPY_BYTES, {raw(8), raw(8)}, {8, 0, 0}},
        {"shift rows", OP_SHIFT_ROWS, {raw(20)}, {2, 10, 1}},
        {"zero fill", OP_ZERO_FILL, {raw(8)}, {8, 0}},
        {"transpose", OP_TRANSPOSE, {raw(30), raw(30)}, {2, 3, 5, 1, 0, 0}},
        {"conv2d", OP_CONV2D, {f(18), f(160), f(80)}, {1, 0, 1, 2, 10, 4, 4, 2, 2}},
        {"linear i8", OP_LINEAR_I8, {i16(3), i16(4), raw(12), raw(3)}, {1, 3, 4, 0, 0}},
        {"linear i8 accumulate", OP_LINEAR_I8_ACCUMULATE, {i16(3), i16(4), raw(12), raw(3)}, {1, 3, 4, 0, 0}},
        {"matmul", OP_MATMUL, {f(6), f(8), f(12)}, {2, 3, 4, 0, 0, 0}},
        {"layer norm", OP_LAYER_NORM, {f(6), f(6), f(3), f(3)}, {eps, 2, 3, 0, 0, 0, 0}},
        {"quantize rows u8", OP_QUANTIZE_ROWS_U8, {raw(8), f(4), f(8)}, {2, 0, 1, 2, 4, 0}},
        {"softmax", OP_SOFTMAX, {f(6), f(6)}, {2, 3, 0, 0}},
        {"softmax i16", OP_SOFTMAX_I16, {raw(24), i16(6)}, {2, 3, 0, 0}},
        {"normalize i16", OP_NORMALIZE_I16, {i16(6), i16(6), i16(3), i16(3)}, {2, 3, 0, 0}},
        {"lstm cell", OP_LSTM_CELL_I16, {i16(4), i16(4), i16(12)}, {4, 0, 0, 0}},
        {"rotary", OP_ROTARY_EMBEDDING, {f(16), f(16)}, {1, 2, 2, 4, 0, step}},
        {"rotary in place", OP_ROTARY_EMBEDDING, {f(16)}, {1, 2, 2, 4, 0, step}, true},
        {"attention scores", OP_ATTN_SCORES, {f(scores), f(q), f(kv)}, {1, 2, 3, 2, 1, 4}},
        {"attention scores u8", OP_ATTN_SCORES_U8, {f(scores), f(q), raw(codes), f(pairs)}, {1, 2, 3, 3, 2, 1, 4}},
        {"attention values", OP_ATTN_VALUES, {f(q), f(scores), f(kv)}, {1, 2, 3, 2, 1, 4}},
        {"attention values u8", OP_ATTN_VALUES_U8, {f(q), f(scores), raw(codes), f(pairs)}, {1, 2, 3, 3, 2, 1, 4}},
        {"attention fused", OP_ATTENTION_FUSED, {f(q), f(q), f(kv), f(kv)}, {1, 2, 3, 2, 1, 4, 0}},
        {"attention", OP_ATTENTION, {f(q), f(q), f(kv), f(kv)}, {1, 2, 3, 2, 1, 4, 0}},
        {"attention, quantised cache", OP_ATTENTION, {f(q), f(q), f(kv), f(kv)}, {1, 2, 3, 2, 1, 4, 1}},
        {"attention u8", OP_ATTENTION_U8, {f(q), f(q), raw(codes), f(pairs), raw(codes), f(pairs)},
         {1, 2, 3, 3, 2, 1, 4}},
    };
    // The quantised product: one row (gathered inputs and group sums), and
    // two rows (a dense matrix and the float product).
    const int32_t groups[8] = {0, 1, 0, 0, 0, 0, 0, 1};
    const qmatrix m = qmatrix_generate(3, 1, groups);
    for (int32_t rows : {1, 2}) {
        std::vector<int32_t> params = {rows, m.blocks};
        params.insert(params.end(), m.groups, m.groups + 8);
        params.insert(params.end(), {0, 0});
        cases.push_back({"quantised product, " + std::to_string(rows) + " rows", OP_QMATMUL,
                         {f(size_t(rows * m.n_out())), f(size_t(rows * m.n_in())), as_bytes(m.perm),
                          as_bytes(m.pairs), m.codes},
                         params});
    }
    return cases;
}

// The operands of one call on the fake GPU, made before any failure is armed.
struct operands {
    operands(device_context *ctx, const op_case &c) : ctx(ctx) {
        for (const bytes &t : c.tensors) {
            device_buffer *b = ctx_new_buffer(ctx, int32_t(t.size()));
            EXPECT_NE(b, nullptr);
            EXPECT_EQ(ctx_copy_from_host(ctx, b, t.data(), 0, int32_t(t.size())), QX_STATUS_SUCCESS);
            buffers.push_back(b);
        }
        for (size_t i = 0; i < c.tensors.size(); i++) args.tensors[i + (c.in_place ? 1 : 0)] = buffers[i];
        if (c.in_place) args.tensors[0] = buffers[0];
        for (size_t i = 0; i < c.params.size(); i++) args.params[i] = c.params[i];
    }
    ~operands() {
        for (device_buffer *b : buffers) ctx_free_buffer(ctx, b);
    }
    // The mapping count of every operand.
    std::vector<int32_t> map_counts() const {
        std::vector<int32_t> counts;
        for (device_buffer *b : buffers) counts.push_back(reinterpret_cast<cuda_buffer *>(b)->map_count);
        return counts;
    }

    device_context *ctx;
    std::vector<device_buffer *> buffers;
    op_args args = {};
};

class CudaGenericMapping : public CudaFakeContexts {
protected:
    void SetUp() override {
        CudaFakeContexts::SetUp();
        gpu_->flags = DEVICE_CONTEXT_FORCE_GENERIC;
    }
};

// The host copy of the n-th buffer mapped cannot be allocated, for every n
// (host allocations of the generic road are those copies, and the working
// buffers of the composite operators and of the quantised product). A
// mapping failure reports status 7 with its record first, since the device
// pushes none here.
TEST_F(CudaGenericMapping, EveryFailedHostCopyAllocation) {
    for (const op_case &c : generic_cases()) {
        SCOPED_TRACE(c.name);
        int mapping_failures = 0;
        for (int64_t k = 0;; k++) {
            SCOPED_TRACE("allocation " + std::to_string(k));
            operands o(gpu_, c);
            error_stack_begin_call();
            mem_fail_after(k);
            const qx_status_t status = op_run(gpu_, uint32_t(c.op), &o.args);
            const bool fired = mem_failure_fired();
            mem_fail_after(-1);
            const std::vector<std::string> messages = error_stack_messages();
            EXPECT_EQ(o.map_counts(), std::vector<int32_t>(o.buffers.size(), 0));
            if (!fired) {
                EXPECT_EQ(status, QX_STATUS_SUCCESS);
                EXPECT_TRUE(messages.empty());
                break;
            }
            ASSERT_NE(status, QX_STATUS_SUCCESS);
            if (status == QX_STATUS_RUNTIME_ERROR) {
                mapping_failures++;
                ASSERT_FALSE(messages.empty());
                EXPECT_EQ(messages[0], kMappingRecord);
            } else {
                EXPECT_EQ(status, QX_STATUS_OUT_OF_MEMORY) << "a working buffer";
            }
        }
        EXPECT_GE(mapping_failures, int(c.tensors.size()));
    }
}

// The n-th copy between a buffer and its host copy fails, for every n: the
// refresh of a mapping for reading, or the write-back at its end. Run once
// on unmapped operands and once with every operand already mapped by the
// caller, whose mappings must outlive the operator's failure.
TEST_F(CudaGenericMapping, EveryFailedHostCopyTransfer) {
    for (bool held : {false, true}) {
        for (const op_case &c : generic_cases()) {
            SCOPED_TRACE(c.name + (held ? ", operands held mapped" : ""));
            int failures = 0;
            for (int n = 1;; n++) {
                SCOPED_TRACE("copy " + std::to_string(n));
                operands o(gpu_, c);
                if (held) {
                    for (device_buffer *b : o.buffers) ASSERT_NE(ctx_map(gpu_, b, false), nullptr);
                }
                const std::vector<int32_t> counts = o.map_counts();
                error_stack_begin_call();
                const int before = cuda_fake_copies();
                cuda_fake_fail_copy_in(n);
                const qx_status_t status = op_run(gpu_, uint32_t(c.op), &o.args);
                const bool fired = cuda_fake_copies() - before >= n;
                cuda_fake_fail_copy_in(0);
                const std::vector<std::string> messages = error_stack_messages();
                EXPECT_EQ(o.map_counts(), counts);
                if (held) {
                    for (device_buffer *b : o.buffers) ctx_unmap(gpu_, b, false);
                }
                if (!fired) {
                    EXPECT_EQ(status, QX_STATUS_SUCCESS);
                    EXPECT_TRUE(messages.empty());
                    break;
                }
                failures++;
                EXPECT_EQ(status, QX_STATUS_RUNTIME_ERROR);
                ASSERT_FALSE(messages.empty());
                EXPECT_TRUE(messages[0] == kCopyFrom || messages[0] == kCopyTo) << messages[0];
            }
            EXPECT_GE(failures, 1);
        }
    }
}

// A model loaded onto the fake GPU fills its device buffers through host
// mappings: each failure of a host copy's allocation, or of a copy between a
// buffer and its host copy, fails the load with a message and leaks nothing.
TEST(CudaModelLoadMapping, EveryFailedHostCopyFailsTheLoad) {
    const std::string model = engine_fixture::write_tone_model();
    struct failure {
        const char *name;
        void (*arm)(int64_t n);
        bool (*fired)(int copies_before, int64_t n);
        void (*disarm)();
    };
    const failure failures[] = {
        {"host allocation", [](int64_t n) { mem_fail_after(n); },
         [](int, int64_t) { return mem_failure_fired() != 0; }, [] { mem_fail_after(-1); }},
        {"copy", [](int64_t n) { cuda_fake_fail_copy_in(int(n + 1)); },
         [](int before, int64_t n) { return cuda_fake_copies() - before > n; }, [] { cuda_fake_fail_copy_in(0); }},
    };
    for (const failure &kind : failures) {
        SCOPED_TRACE(kind.name);
        cuda_fake_install(cuda_fake_config());
        int mapping_failures = 0;
        for (int64_t n = 0;; n++) {
            SCOPED_TRACE(n);
            qx_vellith_t *object = nullptr;
            error_stack_begin_call();
            const int before = cuda_fake_copies();
            kind.arm(n);
            const qx_status_t status = qx_vellith_init(model.c_str(), "gpu", 1.0f, true, false, &object);
            const bool fired = kind.fired(before, n);
            kind.disarm();
            const std::vector<std::string> messages = error_stack_messages();
            if (!fired) {
                ASSERT_EQ(status, QX_STATUS_SUCCESS);
                qx_vellith_delete(object);
                break;
            }
            ASSERT_NE(status, QX_STATUS_SUCCESS);
            EXPECT_EQ(object, nullptr);
            EXPECT_FALSE(messages.empty());
            EXPECT_EQ(cuda_fake_live_allocations(), 0);
            for (const std::string &m : messages) mapping_failures += m == kMappingRecord || m == kCopyTo;
        }
        EXPECT_GE(mapping_failures, 1);
        cuda_fake_uninstall();
    }
    remove(model.c_str());
}

}  // namespace

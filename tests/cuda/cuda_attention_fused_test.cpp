// The fused attention (operator 20) on the fake GPU against the generic
// operator: key partitions with and without keys, partial query blocks,
// dropped far scores, failed temporaries and the shared memory of a launch.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "backends/cuda/fake/cuda_fake.h"
#include "base/errors.h"
#include "runtime/ops.h"
#include "tests/cuda/cuda_fake_contexts.h"
#include "tests/support/error_stack.h"
#include "tests/support/test_values.h"

namespace {

// Output and queries hold B·Q·H·D floats and keys and values B·N·G·D, as run and the tests size
// them. The six fields are passed in this order as the first six operator parameters. `name` only
// labels a case in failure traces.
struct shape {
    const char *name;
    int32_t B, Q, N, H, G, D;
};

// Each case runs on the fixture's two contexts, cpu_ for the reference and gpu_ for the device
// path. The helpers build the four tensors the same way on both.
class CudaAttentionFused : public CudaFakeContexts {
protected:
    // Runs operator 20 on `ctx`; the output starts as NaN bytes.
    qx_status_t run(device_context *ctx, const shape &s, const std::vector<float> &q, const std::vector<float> &k,
                    const std::vector<float> &v, std::vector<float> *out) {
        // Tensor 0 is the output, B·Q·H·D floats. For "grouped heads, head size 64" (1, 4, 4, 64)
        // that is 1024 floats, or 4096 bytes.
        const size_t n_out = size_t(s.B) * s.Q * s.H * s.D;
        const std::vector<float> *in[3] = {&q, &k, &v};
        op_args args = {};
        args.tensors[0] = ctx_new_buffer(ctx, int32_t(n_out * 4));
        // All-0xFF bytes read as a NaN float. A position the operator never writes stays NaN and
        // fails the comparison below instead of passing by chance.
        std::vector<uint8_t> nan(n_out * 4, 0xFF);
        EXPECT_EQ(ctx_copy_from_host(ctx, args.tensors[0], nan.data(), 0, int32_t(nan.size())), 0);
        for (int i = 0; i < 3; i++) {
            const size_t bytes = in[i]->size() * 4;
            // An empty input, such as the keys and values of "no keys" with N = 0, still gets a
            // 4-byte buffer so every tensor slot is filled. Nothing is copied into it.
            args.tensors[1 + i] = ctx_new_buffer(ctx, int32_t(bytes ? bytes : 4));
            if (bytes) {
                EXPECT_EQ(ctx_copy_from_host(ctx, args.tensors[1 + i], in[i]->data(), 0, int32_t(bytes)), 0);
            }
        }
        // The seventh parameter is 0 in every case of this operator.
        const int32_t p[7] = {s.B, s.Q, s.N, s.H, s.G, s.D, 0};
        memcpy(args.params, p, sizeof p);
        const qx_status_t st = op_run(ctx, OP_ATTENTION_FUSED, &args);
        // The output is read back and all four buffers are freed whatever the status, so a failing
        // run leaves no device buffers behind.
        out->assign(n_out, 0.0f);
        EXPECT_EQ(ctx_copy_to_host(ctx, args.tensors[0], out->data(), 0, int32_t(n_out * 4)), 0);
        for (int i = 0; i < 4; i++) ctx_free_buffer(ctx, args.tensors[i]);
        return st;
    }

    // The CPU context gives the reference and the GPU context must match it within 1e-5 absolute
    // plus 1e-5 relative. Either run failing stops the case before any comparison.
    void expect_same_as_generic(const shape &s, const std::vector<float> &q, const std::vector<float> &k,
                                const std::vector<float> &v) {
        SCOPED_TRACE(s.name);
        std::vector<float> want, got;
        ASSERT_EQ(run(cpu_, s, q, k, v, &want), QX_STATUS_SUCCESS);
        ASSERT_EQ(run(gpu_, s, q, k, v, &got), QX_STATUS_SUCCESS);
        int bad = 0;
        // The test is written as !(difference <= bound) so a NaN left in either output counts as a
        // mismatch. Reporting stops after five bad positions to keep the log short.
        for (size_t i = 0; i < want.size() && bad < 5; i++)
            if (!(fabsf(want[i] - got[i]) <= 1e-5f + 1e-5f * fabsf(want[i]))) {
                ADD_FAILURE() << "output " << i << ": " << want[i] << " vs " << got[i];
                bad++;
            }
    }

};

TEST_F(CudaAttentionFused, MatchesGeneric) {
    const shape shapes[] = {
        {"6 keys: partitions 3 and 4 empty", 1, 2, 6, 2, 1, 8},
        {"1 key", 1, 3, 1, 2, 2, 5},
        {"5 queries: a second block with one live warp", 2, 5, 9, 2, 1, 16},
        {"grouped heads, head size 64", 1, 4, 11, 4, 2, 64},
        {"partitions of two tiles", 1, 1, 1300, 1, 1, 4},
        {"no keys", 1, 2, 0, 1, 1, 8},
    };
    // A fixed seed makes every run draw the same inputs, so a failure reproduces.
    qx_test::rng r{17};
    for (const shape &s : shapes) {
        const std::vector<float> q = r.floats(size_t(s.B) * s.Q * s.H * s.D, -2, 2);
        // Keys and values share one size. For "partitions of two tiles" (1, 1300, 1, 4) each holds
        // 5200 floats.
        const std::vector<float> k = r.floats(size_t(s.B) * s.N * s.G * s.D, -2, 2);
        const std::vector<float> v = r.floats(size_t(s.B) * s.N * s.G * s.D, -3, 3);
        expect_same_as_generic(s, q, k, v);
    }
}

// One key: the output is that key's value row.
TEST_F(CudaAttentionFused, OneKeyGivesItsValue) {
    // With one key the softmax gives that key a weight of 1, so the output equals the value row up
    // to rounding.
    const shape s = {"1 key", 1, 1, 1, 1, 1, 8};
    qx_test::rng r{3};
    const std::vector<float> q = r.floats(8, -2, 2), k = r.floats(8, -2, 2), v = r.floats(8, -3, 3);
    std::vector<float> out;
    ASSERT_EQ(run(gpu_, s, q, k, v, &out), QX_STATUS_SUCCESS);
    // The tolerance is relative to each value, 1e-6·|v|, so a zero value must come out exactly
    // zero.
    for (int i = 0; i < 8; i++) EXPECT_NEAR(out[i], v[i], 1e-6f * fabsf(v[i]));
}

// Keys whose scores lie more than 20 below the largest get no weight: a huge
// value behind a score 25 below the largest (same partition, after it)
// leaves the result as without it.
TEST_F(CudaAttentionFused, FarScoresAreDropped) {
    const shape s = {"far scores", 1, 1, 6, 1, 1, 4};
    // Head size 4: score = q . k / 2, with q = (1, 0, 0, 0).
    const std::vector<float> q = {1, 0, 0, 0};
    // Key 1 scores -22, 25 below the largest score of 3.0. The other keys all lie within 2 of the
    // largest.
    const float scores[6] = {3.0f, -22.0f, 2.5f, 2.0f, 1.0f, 2.9f};
    std::vector<float> k(24, 0.0f), v(24);
    qx_test::rng r{5};
    for (int j = 0; j < 6; j++) {
        // With q = (1, 0, 0, 0), q·k is k[j*4]. Halving 2·score gives the score back, so key 1
        // gets k[4] = -44, and -44 / 2 = -22.
        k[j * 4] = 2 * scores[j];
        for (int e = 0; e < 4; e++) v[j * 4 + e] = r.uniform(-1, 1);
    }
    // If it were kept, key 1 would weigh about exp(-25) / 3.0 ≈ 4.6e-12. Times 1e12 that adds
    // about 4.6 to each output, which breaks the bound below.
    for (int e = 0; e < 4; e++) v[4 + e] = 1e12f;
    expect_same_as_generic(s, q, k, v);
    std::vector<float> out;
    ASSERT_EQ(run(gpu_, s, q, k, v, &out), QX_STATUS_SUCCESS);
    // The other values lie in (-1, 1) and the weights sum to 1, so any output of magnitude 1 or
    // more shows the far key was counted.
    for (float o : out) EXPECT_LT(fabsf(o), 1.0f);
}

// Each temporary failing in turn: the allocation's record, then "Failed to
// allocate, out of memory.", status 1, the earlier temporaries freed.
TEST_F(CudaAttentionFused, FailedTemporaries) {
    const shape s = {"small", 1, 2, 3, 1, 1, 4};
    const std::vector<float> q(8, 0.5f), k(12, 0.25f), v(12, 1.0f);
    for (int t = 1; t <= 3; t++) {
        SCOPED_TRACE(t);
        // Clears the thread's messages so msgs[0] below is the first record of this operator call.
        error_stack_begin_call();
        const size_t n_out = size_t(s.B) * s.Q * s.H * s.D;
        op_args args = {};
        args.tensors[0] = ctx_new_buffer(gpu_, int32_t(n_out * 4));
        // Inputs of 32 and 48 bytes are the 8 query floats and the 12 key and value floats of the
        // shape.
        args.tensors[1] = ctx_new_buffer(gpu_, 32);
        args.tensors[2] = ctx_new_buffer(gpu_, 48);
        args.tensors[3] = ctx_new_buffer(gpu_, 48);
        // Counted after the test's own four buffers exist, so equality below means each temporary
        // made before the failure was freed.
        const int live = cuda_fake_live_allocations();
        const int32_t p[7] = {s.B, s.Q, s.N, s.H, s.G, s.D, 0};
        memcpy(args.params, p, sizeof p);
        // t selects which of the operator's temporaries fails. The fake is set back with 0 right
        // after the call so the frees and later buffers are not affected.
        cuda_fake_fail_alloc_in(t);
        EXPECT_EQ(op_run(gpu_, OP_ATTENTION_FUSED, &args), QX_STATUS_OUT_OF_MEMORY);
        cuda_fake_fail_alloc_in(0);
        EXPECT_EQ(cuda_fake_live_allocations(), live);
        const std::vector<std::string> msgs = error_stack_messages();
        ASSERT_GE(msgs.size(), 2u);
        EXPECT_NE(msgs[0].find("00000339: Failed to alloc memory."), std::string::npos) << msgs[0];
        // The allocation's own record comes first, then the out-of-memory message.
        EXPECT_NE(msgs[1].find("00000324: Failed to allocate, out of memory."), std::string::npos) << msgs[1];
        for (int i = 0; i < 4; i++) ctx_free_buffer(gpu_, args.tensors[i]);
    }
}

// The partial-attention launch takes (4 D + 1024) floats of shared memory:
// 5120 bytes for a head size of 64.
TEST_F(CudaAttentionFused, SharedMemoryOfThePartialKernel) {
    // For head size 64 the partial kernel needs 4·64 + 1024 = 1280 floats, which is 5120 bytes.
    const shape s = {"head size 64", 1, 1, 2, 1, 1, 64};
    const std::vector<float> q(64, 0.1f), k(128, 0.2f), v(128, 0.3f);
    std::vector<float> out;
    // Only calls recorded after this index belong to this run.
    const size_t at = cuda_fake_calls().size();
    ASSERT_EQ(run(gpu_, s, q, k, v, &out), QX_STATUS_SUCCESS);
    std::vector<size_t> shared;
    const std::vector<cuda_fake_call> calls = cuda_fake_calls();
    for (size_t i = at; i < calls.size(); i++)
        if (calls[i].op == "launch") shared.push_back(calls[i].shared);
    // Three launches: only the middle one, the partial-attention kernel, asks for shared memory.
    EXPECT_EQ(shared, (std::vector<size_t>{0, 5120, 0}));
}

// Operator `op` on `ctx` with tensor 0 the output (NaN bytes at the start)
// and the other tensors as given; returns the output.
std::vector<float> run_op(device_context *ctx, op_id op, size_t out_floats,
                          const std::vector<std::vector<uint8_t>> &inputs, const std::vector<int32_t> &params) {
    op_args args = {};
    std::vector<uint8_t> nan(out_floats * 4, 0xFF);
    args.tensors[0] = ctx_new_buffer(ctx, int32_t(nan.size()));
    EXPECT_EQ(ctx_copy_from_host(ctx, args.tensors[0], nan.data(), 0, int32_t(nan.size())), 0);
    for (size_t i = 0; i < inputs.size(); i++) {
        // Unlike run, buffers are sized to the input bytes exactly, with no guard for empty
        // inputs.
        args.tensors[1 + i] = ctx_new_buffer(ctx, int32_t(inputs[i].size()));
        EXPECT_EQ(ctx_copy_from_host(ctx, args.tensors[1 + i], inputs[i].data(), 0, int32_t(inputs[i].size())), 0);
    }
    // Parameters fill args.params from slot 0 in the order given. Slots past the list stay zero
    // from the initialiser.
    for (size_t i = 0; i < params.size(); i++) args.params[i] = params[i];
    EXPECT_EQ(op_run(ctx, uint32_t(op), &args), QX_STATUS_SUCCESS) << op;
    std::vector<float> out(out_floats);
    EXPECT_EQ(ctx_copy_to_host(ctx, args.tensors[0], out.data(), 0, int32_t(nan.size())), 0);
    // Frees tensor 0 and each of the inputs, so the loop runs inputs.size() + 1 times.
    for (size_t i = 0; i <= inputs.size(); i++) ctx_free_buffer(ctx, args.tensors[i]);
    return out;
}

// Gives a float vector as its raw bytes, 4 per float, the form run_op takes.
std::vector<uint8_t> bytes_of(const std::vector<float> &v) {
    std::vector<uint8_t> b(v.size() * 4);
    memcpy(b.data(), v.data(), b.size());
    return b;
}

// The composite attention operators have no device kernel of their own: on
// the GPU they chain the device kernels of their steps (the softmax and the
// row quantisation among them) and give the generic results.
TEST_F(CudaAttentionFused, CompositesChainDeviceKernels) {
    const int32_t B = 2, Q = 3, N = 5, H = 2, G = 1, D = 8;
    qx_test::rng r{23};
    const std::vector<uint8_t> q = bytes_of(r.floats(size_t(B) * Q * H * D, -2, 2));
    const std::vector<uint8_t> k = bytes_of(r.floats(size_t(B) * N * G * D, -2, 2));
    const std::vector<uint8_t> v = bytes_of(r.floats(size_t(B) * N * G * D, -3, 3));
    // One byte per key element: 2·5·1·8 = 80 codes.
    std::vector<uint8_t> codes(size_t(B) * N * G * D);
    // uniform(0, 256) truncated to uint8_t spreads the codes over 0 to 255.
    for (uint8_t &c : codes) c = uint8_t(r.uniform(0, 256));
    std::vector<float> pairs;
    // Two floats for each of the B·N = 10 key rows, 20 in all: a small positive one, then one in
    // [-2, 0).
    for (int i = 0; i < B * N; i++) {
        pairs.push_back(r.uniform(0.001f, 0.02f));
        pairs.push_back(r.uniform(-2, 0));
    }
    struct composite {
        const char *name;
        op_id op;
        std::vector<std::vector<uint8_t>> inputs;
        std::vector<int32_t> params;
    };
    const composite cases[] = {
        {"float keys", OP_ATTENTION, {q, k, v}, {B, Q, N, H, G, D, 0}},
        {"keys quantised on the way", OP_ATTENTION, {q, k, v}, {B, Q, N, H, G, D, 1}},
        {"uint8 cache", OP_ATTENTION_U8, {q, codes, bytes_of(pairs), codes, bytes_of(pairs)}, {B, Q, N, N, H, G, D}},
    };
    const size_t n_out = size_t(B) * Q * H * D;
    for (const composite &c : cases) {
        SCOPED_TRACE(c.name);
        // The CPU run is the reference. The GPU's calls are counted only from index `at` on.
        const std::vector<float> want = run_op(cpu_, c.op, n_out, c.inputs, c.params);
        const size_t at = cuda_fake_calls().size();
        const std::vector<float> got = run_op(gpu_, c.op, n_out, c.inputs, c.params);
        int launches = 0;
        const std::vector<cuda_fake_call> calls = cuda_fake_calls();
        for (size_t i = at; i < calls.size(); i++) launches += calls[i].op == "launch";
        // At least one launch shows a device kernel ran, not a host fallback only.
        EXPECT_GT(launches, 0);
        for (size_t i = 0; i < n_out; i++) EXPECT_NEAR(got[i], want[i], 1e-5f + 1e-5f * fabsf(want[i])) << i;
    }
}

}  // namespace

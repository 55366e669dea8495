// Composite and fused attention: the quantising path of operator 19, the
// fused operator against the three-operator path, the size limits, and
// failure unwinding (records pushed, every temporary freed).
#include <cmath>

#include "base/memory.h"
#include "kernels/attention/attention.h"
#include "runtime/op_params.h"
#include "tests/attention/attention_support.h"
#include "tests/support/allocation_failures.h"

namespace {

using namespace attn_test;

constexpr uint32_t kOperatorFailed = 0x321;  // "Failed to execute operator"
constexpr uint32_t kBufferAlloc = 0x324;     // "Failed to allocate, out of memory."

struct Inputs {
    int32_t B, Tq, Tk, H, Hkv, D;
    Tensor<float> Q, K, V;
    Inputs(int32_t b, int32_t tq, int32_t tk, int32_t h, int32_t hkv, int32_t d)
        : B(b), Tq(tq), Tk(tk), H(h), Hkv(hkv), D(d), Q((size_t)b * tq * h * d), K((size_t)b * tk * hkv * d),
          V((size_t)b * tk * hkv * d) {
        fill(Q, 1);
        fill(K, 2);
        fill(V, 3);
    }
    size_t out_size() const { return Q.size(); }
    std::vector<int32_t> params(int32_t flag) const { return {B, Tq, Tk, H, Hkv, D, flag}; }
};

// K and V of some inputs as uint8 cache rows (operator 16, C = Tk), and
// operator 25's arguments over them.
struct Uint8Cache {
    size_t rows, cols;
    Tensor<uint8_t> kc, vc;
    Tensor<float> kp, vp;
    explicit Uint8Cache(const Inputs &in)
        : rows((size_t)in.B * in.Tk), cols((size_t)in.Hkv * in.D), kc(rows * cols), vc(rows * cols), kp(rows * 2),
          vp(rows * 2) {}
    bool quantise(device_context *ctx, Inputs &in) {
        const std::vector<int32_t> q16 = {in.Tk, 0, in.B, in.Tk, (int32_t)cols, 0};
        return run(ctx, OP_QUANTIZE_ROWS_U8, {kc.b(), kp.b(), in.K.b()}, q16) == QX_STATUS_SUCCESS &&
               run(ctx, OP_QUANTIZE_ROWS_U8, {vc.b(), vp.b(), in.V.b()}, q16) == QX_STATUS_SUCCESS;
    }
    op_args layer_args(Inputs &in, Tensor<float> &out) {
        op_args a = {};
        device_buffer *const tensors[] = {out.b(), in.Q.b(), kc.b(), kp.b(), vc.b(), vp.b()};
        for (int i = 0; i < 6; i++) a.tensors[i] = tensors[i];
        const int32_t params[] = {in.B, in.Tq, in.Tk, in.Tk, in.H, in.Hkv, in.D};
        for (int i = 0; i < 7; i++) a.params[i] = params[i];
        return a;
    }
};

struct ContextGuard {
    ~ContextGuard() { mem_fail_after(-1); }
};

// The generic operators and the kernels of each level, each a case.
class AttentionCompositePaths : public ConfigTest {};
QX_INSTANTIATE_ATTENTION_PATHS(AttentionCompositePaths);
// The kernels of each level alone.
class AttentionCompositeKernels : public ConfigTest {};
QX_INSTANTIATE_ATTENTION_KERNELS(AttentionCompositeKernels);

// With the quantise flag, operator 19 equals operator 16 on K and V followed
// by operator 25 with C = Tk, bit for bit.
TEST_P(AttentionCompositePaths, QuantisingPathEqualsQuantiseThenUint8Attention) {
    const Config &c = GetParam();
    Context cx(c);
    Inputs in(2, 7, 19, 8, 2, 20);
    Uint8Cache cache(in);
    ASSERT_TRUE(cache.quantise(cx.ctx, in));
    Tensor<float> direct(in.out_size()), composite(in.out_size());
    op_args a = cache.layer_args(in, direct);
    ASSERT_EQ(op_run(cx.ctx, OP_ATTENTION_U8, &a), QX_STATUS_SUCCESS);
    ASSERT_EQ(run(cx.ctx, OP_ATTENTION, {composite.b(), in.Q.b(), in.K.b(), in.V.b()}, in.params(1)),
              QX_STATUS_SUCCESS);
    EXPECT_TRUE(same_bits(direct, composite));
}

// The uint8 attention layer in one call (operator 25's CPU kernel, one item
// per sequence and head) gives, bit for bit, what its score, softmax and
// value operators give one after the other on the same device: several
// sequences, grouped heads, a head size with a tail past the value blocks,
// one query, at every level and with and without a pool.
TEST_P(AttentionCompositeKernels, Uint8LayerEqualsItsSeparateOperators) {
    struct Case {
        int32_t B, Tq, Tk, H, Hkv, D;
    };
    const Case cases[] = {{2, 7, 19, 8, 2, 20}, {1, 16, 64, 8, 8, 64}, {3, 1, 5, 4, 1, 16}};
    const Config one_thread = {"one thread", false, GetParam().mask, 1};
    for (const Config &c : {GetParam(), one_thread}) {
        SCOPED_TRACE(c.name);
        Context cx(c);
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << "B " << k.B << " Tq " << k.Tq << " Tk " << k.Tk << " D " << k.D);
            Inputs in(k.B, k.Tq, k.Tk, k.H, k.Hkv, k.D);
            Uint8Cache cache(in);
            ASSERT_TRUE(cache.quantise(cx.ctx, in));
            Tensor<float> one(in.out_size()), separate(in.out_size());
            op_args a = cache.layer_args(in, one);
            device_context *ctx = cx.ctx;
            ASSERT_EQ(op_attention_u8_cpu(ctx->device, ctx->op_state[OP_ATTENTION_U8], &a), QX_STATUS_SUCCESS);
            a.tensors[op_attention_u8::T_O] = separate.b();
            ASSERT_EQ(op_attention_u8_generic(ctx, &a), QX_STATUS_SUCCESS);
            EXPECT_TRUE(same_bits(one, separate));
        }
    }
}

// The fused operator agrees with scores, softmax and values over query and
// key blocks of every kind (full tiles, partial tiles, several blocks).
TEST_P(AttentionCompositePaths, FusedAgreesWithThreeOperatorPath) {
    struct Case {
        int32_t B, Tq, Tk, H, Hkv, D;
    };
    const Case cases[] = {{1, 300, 600, 1, 1, 64}, {1, 256, 256, 2, 1, 48}, {2, 17, 300, 8, 2, 40}};
    const Config &c = GetParam();
    Context cx(c);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.D);
        Inputs in(k.B, k.Tq, k.Tk, k.H, k.Hkv, k.D);
        Tensor<float> fused(in.out_size()), three(in.out_size());
        ASSERT_EQ(run(cx.ctx, OP_ATTENTION_FUSED, {fused.b(), in.Q.b(), in.K.b(), in.V.b()}, in.params(0)),
                  QX_STATUS_SUCCESS);
        ASSERT_EQ(run(cx.ctx, OP_ATTENTION, {three.b(), in.Q.b(), in.K.b(), in.V.b()}, in.params(0)),
                  QX_STATUS_SUCCESS);
        for (size_t i = 0; i < in.out_size(); i++) ASSERT_NEAR(fused[i], three[i], 1e-5f) << i;
    }
}

// The fused CPU kernel takes the AVX2 tile step for full 256 x 256 tiles when
// D is a multiple of 32, else the SSE4.1 step when D is a multiple of 16, else
// the portable one; partial tiles always take the portable step. Each case
// equals one call of the expected step followed by the 1 / L scaling.
TEST_P(AttentionCompositeKernels, FusedKernelPicksTileStepByLevelAndWidth) {
    typedef void (*tile_fn)(const float *, const float *, const float *, float *, float *, float *, float,
                            float *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t);
    struct Case {
        const Config *level;
        int32_t D, Tq;
        tile_fn step;
    };
    const Case cases[] = {
        {&kAvx2, 64, 256, attention_tile_f32_avx2},
        {&kAvx2, 48, 256, attention_tile_f32_sse41},
        {&kAvx2, 40, 256, attention_tile_f32_portable},
        {&kAvx2, 64, 255, attention_tile_f32_portable},
        {&kSse41, 64, 256, attention_tile_f32_sse41},
        {&kSse41, 40, 256, attention_tile_f32_portable},
        {&kPortable, 64, 256, attention_tile_f32_portable},
    };
    for (const Case &c : cases) {
        if (c.level->mask != GetParam().mask) continue;  // another level's case
        SCOPED_TRACE("D=" + std::to_string(c.D) + " Tq=" + std::to_string(c.Tq));
        Context cx(*c.level);
        Inputs in(1, c.Tq, 256, 1, 1, c.D);
        Tensor<float> got(in.out_size()), want(in.out_size(), 0.0f);
        ASSERT_EQ(run(cx.ctx, OP_ATTENTION_FUSED, {got.b(), in.Q.b(), in.K.b(), in.V.b()}, in.params(0)),
                  QX_STATUS_SUCCESS);
        std::vector<float> S(256 * 256), M(256, -INFINITY), L(256, 0.0f);
        c.step(in.Q.v.data(), in.K.v.data(), in.V.v.data(), want.v.data(), S.data(), M.data(),
               1.0f / std::sqrt((float)c.D), L.data(), c.Tq, 256, 0, 0, 1, 1, 0, 0, c.D);
        for (int32_t i = 0; i < c.Tq; i++) {
            const float inv = 1.0f / L[i];
            for (int32_t e = 0; e < c.D; e++) want[(size_t)i * c.D + e] = want[(size_t)i * c.D + e] * inv;
        }
        EXPECT_TRUE(same_bits(got, want));
    }
}

// In one key block a score more than 20 below (row maximum + ln 8) gets
// weight 0, so its value does not reach the output at all.
TEST(AttentionComposite, FusedDropsScoresFarBelowTheRowMaximum) {
    for (const Config &c : {kGeneric, kPortable}) {
        SCOPED_TRACE(c.name);
        Context cx(c);
        // D = 1, one query q = 1: scores are the keys. Key 1 sits 22.5 below
        // key 0, key 2 only 17.
        Tensor<float> Q(1, 1.0f), K(3), V(3), O(1);
        K[0] = 0.0f;
        K[1] = -22.5f;
        K[2] = -17.0f;
        V[0] = 1.0f;
        V[1] = 1e30f;  // would dominate if weighted at all
        V[2] = 0.0f;
        ASSERT_EQ(run(cx.ctx, OP_ATTENTION_FUSED, {O.b(), Q.b(), K.b(), V.b()}, {1, 1, 3, 1, 1, 1, 0}),
                  QX_STATUS_SUCCESS);
        const double w0 = 1.0, w2 = std::exp(-17.0);
        EXPECT_NEAR(O[0], w0 / (w0 + w2), 1e-6);
    }
}

// Operator 25 refuses score matrices above INT_MAX bytes before allocating
// anything; one element fewer goes on to allocate.
TEST(AttentionComposite, Uint8AttentionSizeGuard) {
    ContextGuard reset;
    Context cx(kGeneric);
    Tensor<float> dummy(1);
    Tensor<uint8_t> codes(1);
    auto call = [&](int32_t Tk) {
        // B 2, Tq 0x4000, H 8: B*H*Tq*Tk = 0x40000 * Tk
        return run(cx.ctx, OP_ATTENTION_U8, {dummy.b(), dummy.b(), codes.b(), dummy.b(), codes.b(), dummy.b()},
                   {2, 0x4000, Tk, Tk, 8, 8, 1});
    };
    error_stack_begin_call();
    mem_fail_after(-1);
    EXPECT_EQ(call(0x800), QX_STATUS_OUT_OF_MEMORY);  // exactly 0x20000000 scores
    EXPECT_EQ(mem_alloc_count(), 0);
    EXPECT_EQ(fetch_codes(), std::vector<uint32_t>{kBufferAlloc});

    // 0x1FFFFFFF scores: passes the guard; the failing allocation proves it
    // tried (the matrix itself is never made here).
    error_stack_begin_call();
    mem_fail_after(0);
    EXPECT_EQ(run(cx.ctx, OP_ATTENTION_U8, {dummy.b(), dummy.b(), codes.b(), dummy.b(), codes.b(), dummy.b()},
                  {1, 0x1FFFFFFF, 1, 1, 1, 1, 1}),
              QX_STATUS_OUT_OF_MEMORY);
    EXPECT_TRUE(mem_failure_fired());
    EXPECT_EQ(fetch_codes(), std::vector<uint32_t>{kBufferAlloc});
}

// Operator 19 keeps the full score matrix up to 0x10000000 bytes and hands
// larger ones to the fused operator; the failure records show which path ran
// (the allocation fails before either touches the tensors).
TEST(AttentionComposite, ScoreMatrixCapPicksThePath) {
    ContextGuard reset;
    Tensor<float> dummy(1);
    auto call = [&](device_context *ctx, int32_t Tk) {
        return run(ctx, OP_ATTENTION, {dummy.b(), dummy.b(), dummy.b(), dummy.b()}, {1, 0x4000, Tk, 1, 1, 1, 0});
    };
    {
        Context cx(level_available(kAvx2) ? kAvx2 : kPortable);
        error_stack_begin_call();
        mem_fail_after(0);
        EXPECT_EQ(call(cx.ctx, 0x1000), QX_STATUS_OUT_OF_MEMORY);  // 0x4000 * 0x1000 * 4 = 0x10000000
        EXPECT_EQ(fetch_codes(), std::vector<uint32_t>{kBufferAlloc});
        error_stack_begin_call();
        mem_fail_after(0);
        EXPECT_EQ(call(cx.ctx, 0x1001), QX_STATUS_OUT_OF_MEMORY);  // fused CPU kernel: no record of its own
        EXPECT_EQ(fetch_codes(), std::vector<uint32_t>{kOperatorFailed});
    }
    {
        Context cx(kGeneric);
        error_stack_begin_call();
        mem_fail_after(0);
        EXPECT_EQ(call(cx.ctx, 0x1001), QX_STATUS_OUT_OF_MEMORY);  // fused generic: its tile buffer
        EXPECT_EQ(fetch_codes(), (std::vector<uint32_t>{kBufferAlloc, kOperatorFailed}));
    }
}

// Every allocation of the composite paths fails in turn: each failure
// returns out of memory with the records of where it happened, leaves no
// temporary behind (LeakSanitizer), and the first run that gets all its
// memory gives the undisturbed result.
TEST(AttentionComposite, AllocationFailuresUnwind) {
    ContextGuard reset;
    struct Path {
        const char *name;
        op_id id;
        int32_t flag;
    };
    for (const Config &c : {kGeneric, kPortable}) {
        SCOPED_TRACE(c.name);
        Context cx(c);
        Inputs in(2, 5, 9, 8, 2, 20);
        Uint8Cache cache(in);
        ASSERT_TRUE(cache.quantise(cx.ctx, in));

        const Path paths[] = {{"quantising", OP_ATTENTION, 1},
                              {"three operators", OP_ATTENTION, 0},
                              {"fused", OP_ATTENTION_FUSED, 0},
                              {"uint8", OP_ATTENTION_U8, 0}};
        for (const Path &p : paths) {
            SCOPED_TRACE(p.name);
            auto call = [&](Tensor<float> &out) {
                if (p.id == OP_ATTENTION_U8) {
                    op_args a = cache.layer_args(in, out);
                    return op_run(cx.ctx, p.id, &a);
                }
                return run(cx.ctx, p.id, {out.b(), in.Q.b(), in.K.b(), in.V.b()}, in.params(p.flag));
            };
            Tensor<float> expected(in.out_size());
            mem_fail_after(-1);
            ASSERT_EQ(call(expected), QX_STATUS_SUCCESS);
            const int64_t allocations = mem_alloc_count();

            for (qx_test::allocation_failures &f : qx_test::allocation_failures(allocations + 1)) {
                const int64_t k = f.k();
                SCOPED_TRACE(k);
                Tensor<float> out(in.out_size());
                error_stack_begin_call();
                const qx_status_t status = f.run([&] { return call(out); });
                if (!f.fired()) {
                    EXPECT_EQ(k, allocations);
                    EXPECT_EQ(status, QX_STATUS_SUCCESS);
                    EXPECT_TRUE(same_bits(out, expected));
                    continue;
                }
                EXPECT_EQ(status, QX_STATUS_OUT_OF_MEMORY);
                const auto codes = fetch_codes();
                if (p.id == OP_ATTENTION_FUSED && !c.generic) {
                    // The fused CPU kernel pushes nothing; its caller reports it.
                    EXPECT_TRUE(codes.empty());
                } else if (p.flag == 1 && k >= allocations - 2) {
                    // Inside operator 19, operator 25 fails on its score matrix (the
                    // last buffer made: record and data).
                    EXPECT_EQ(codes, (std::vector<uint32_t>{kBufferAlloc, kOperatorFailed}));
                } else {
                    EXPECT_EQ(codes, std::vector<uint32_t>{kBufferAlloc});
                }
            }
            mem_fail_after(-1);
        }
    }
}

// Tk = 0: every path writes zeros.
TEST_P(AttentionCompositePaths, NoKeysGiveZeroOutputs) {
    const Config &c = GetParam();
    Context cx(c);
    Inputs in(2, 3, 0, 8, 2, 20);
    for (int32_t flag : {0, 1}) {
        Tensor<float> out(in.out_size(), std::nanf(""));
        ASSERT_EQ(run(cx.ctx, OP_ATTENTION, {out.b(), in.Q.b(), in.K.b(), in.V.b()}, in.params(flag)),
                  QX_STATUS_SUCCESS);
        for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], 0.0f) << i;
    }
    Tensor<float> out(in.out_size(), std::nanf(""));
    ASSERT_EQ(run(cx.ctx, OP_ATTENTION_FUSED, {out.b(), in.Q.b(), in.K.b(), in.V.b()}, in.params(0)),
              QX_STATUS_SUCCESS);
    for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], 0.0f) << i;
}

}  // namespace

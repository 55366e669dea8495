// Fused float attention (operator 20) and uint8-cache attention (operator 25)
// on the CPU device at the acoustic network's sizes: B 1, H 8, D 64, 16
// queries against 256 or 1024 keys. Items are scores (B x H x Tq x Tk).
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"

namespace {

constexpr int32_t kB = 1, kH = 8, kD = 64, kTq = 16;

// Owns the host arrays and wraps them as external device buffers that point into them, so the
// vectors must not be resized once the buffers are made.
struct Fixture {
    device_context *ctx = nullptr;
    std::vector<float> q, k, v, o, kp, vp;
    std::vector<uint8_t> kc, vc;
    device_buffer Q, K, V, O, Kc, Kp, Vc, Vp;

    Fixture(int32_t threads, int32_t Tk) {
        // When no context can be made, ctx stays nullptr and each benchmark skips on it.
        cpu_context_create_for_test(threads, -1, &ctx);
        // For Tk 256: nq = 1 * 16 * 8 * 64 = 8192 floats, and nkv = 1 * 256 * 8 * 64 = 131072
        // entries, the same count for the float and the uint8 keys and values.
        const size_t nq = (size_t)kB * kTq * kH * kD, nkv = (size_t)kB * Tk * kH * kD;
        q.resize(nq);
        o.resize(nq);
        k.resize(nkv);
        v.resize(nkv);
        kc.resize(nkv);
        vc.resize(nkv);
        kp.resize((size_t)kB * Tk * 2);
        vp.resize((size_t)kB * Tk * 2);
        uint32_t s = 1;
        // A linear congruential generator with a fixed seed, so every run times the same data; its
        // top 24 bits over 2^24 give [0, 1), and minus 0.5 gives [-0.5, 0.5).
        auto next = [&] { return s = s * 1664525u + 1013904223u; };
        for (auto &x : q) x = (float)(next() >> 8) / (float)(1u << 24) - 0.5f;
        for (auto &x : k) x = (float)(next() >> 8) / (float)(1u << 24) - 0.5f;
        for (auto &x : v) x = (float)(next() >> 8) / (float)(1u << 24) - 0.5f;
        // The top 8 bits of each draw make one byte.
        for (auto &x : kc) x = (uint8_t)(next() >> 24);
        for (auto &x : vc) x = (uint8_t)(next() >> 24);
        // Each key row gets one pair of floats: 1/255 and then -0.5.
        for (size_t r = 0; r < kp.size(); r += 2) {
            kp[r] = vp[r] = 1.0f / 255.0f;
            kp[r + 1] = vp[r + 1] = -0.5f;
        }
        // Sizes are in bytes, 4 per float; for Tk 1024 the float keys take 2 MiB.
        Q = device_buffer_external(q.data(), (uint32_t)(q.size() * 4));
        O = device_buffer_external(o.data(), (uint32_t)(o.size() * 4));
        K = device_buffer_external(k.data(), (uint32_t)(k.size() * 4));
        V = device_buffer_external(v.data(), (uint32_t)(v.size() * 4));
        Kc = device_buffer_external(kc.data(), (uint32_t)kc.size());
        Vc = device_buffer_external(vc.data(), (uint32_t)vc.size());
        Kp = device_buffer_external(kp.data(), (uint32_t)(kp.size() * 4));
        Vp = device_buffer_external(vp.data(), (uint32_t)(vp.size() * 4));
    }
    ~Fixture() {
        if (ctx) device_context_release(ctx);
    }
};

// One attention operator over the fixture's tensors picked by `tensors`
// (operand order of the operator), with parameters `params`.
void run_attention(benchmark::State &state, const Fixture &f, uint32_t op, std::vector<device_buffer *> tensors,
                   std::vector<int32_t> params) {
    op_args a = {};
    for (size_t i = 0; i < tensors.size(); i++) a.tensors[i] = tensors[i];
    for (size_t i = 0; i < params.size(); i++) a.params[i] = params[i];
    for (auto _ : state) {
        if (op_run(f.ctx, op, &a) != QX_STATUS_SUCCESS) state.SkipWithError("operator failed");
        benchmark::DoNotOptimize(f.o.data());
    }
    // params[2] is Tk in both parameter lists, so for Tk 1024 each iteration counts 1 * 8 * 16 *
    // 1024 = 131072 scores.
    state.SetItemsProcessed(state.iterations() * (int64_t)kB * kH * kTq * params[2]);
}

// args: threads, Tk
void BM_AttentionFused(benchmark::State &state) {
    const int32_t Tk = (int32_t)state.range(1);
    Fixture f((int32_t)state.range(0), Tk);
    if (!f.ctx) {
        state.SkipWithError("no context");
        return;
    }
    run_attention(state, f, OP_ATTENTION_FUSED, {&f.O, &f.Q, &f.K, &f.V}, {kB, kTq, Tk, kH, kH, kD, 0});
}

void BM_AttentionU8(benchmark::State &state) {
    const int32_t Tk = (int32_t)state.range(1);
    Fixture f((int32_t)state.range(0), Tk);
    if (!f.ctx) {
        state.SkipWithError("no context");
        return;
    }
    run_attention(state, f, OP_ATTENTION_U8, {&f.O, &f.Q, &f.Kc, &f.Kp, &f.Vc, &f.Vp},
                  {kB, kTq, Tk, Tk, kH, kH, kD});
}

void Sizes(benchmark::internal::Benchmark *b) {
    b->ArgNames({"threads", "Tk"});
    // Four runs per benchmark: 1 and 4 threads, each with 256 and 1024 keys.
    for (int64_t threads : {1, 4})
        for (int64_t tk : {256, 1024}) b->Args({threads, tk});
    // Wall time, because with several threads the work also runs on the device's pool, which the
    // calling thread's CPU time would not count.
    b->UseRealTime();
}

BENCHMARK(BM_AttentionFused)->Apply(Sizes);
BENCHMARK(BM_AttentionU8)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();

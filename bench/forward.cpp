// The acoustic network forward pass per chunk on a generated model of
// realistic size: D 512, 12 layers, feed-forward 2048, 8 heads of 64, 4-bit
// weights, 64 outputs, 16 frames per chunk, a key/value cache of 64 frames
// (full: steady state). One chunk is 16 frames of 32 ms, 512 ms of audio.
// Counters: frames per second, the real-time factor (compute time / audio
// time; below 1 is faster than real time) and, with a pool, the threads the
// device chose on average for the chunks. The level argument limits
// the CPU device's processor features (-1: all the processor offers; 15
// AVX-512F, 7 AVX2, 0 portable), so the kernel rows can be compared.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <vector>

#include "bench/realistic_model.h"
#include "engine/engine.h"
#include "engine/forward_pass.h"
#include "engine/model/vellith.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_parallel.h"
#include "tools/model_writer/model_writer.h"

namespace {

constexpr int32_t kChunk = 16;
constexpr double kChunkAudioSeconds = kChunk * 0.032;

const std::vector<uint8_t> &model_bytes() {
    static const std::vector<uint8_t> bytes = [] {
        qxmw::model_options o = realistic_model_options();
        o.calls_per_chunk = kChunk;
        return qxmw::model_file_bytes(qxmw::random_model(o));
    }();
    return bytes;
}

struct bench_engine {
    device_context *ctx = nullptr;
    vellith_model model = {};
    qx_vellith e = {};
    std::vector<float> scores, features;
    bool ok = false;

    bench_engine(int32_t threads, int32_t feature_mask) {
        if (cpu_context_create_for_test(threads, feature_mask, &ctx) != QX_STATUS_SUCCESS) return;
        const std::vector<uint8_t> &bytes = model_bytes();
        FILE *f = tmpfile();
        if (!f) return;
        fwrite(bytes.data(), 1, bytes.size(), f);
        rewind(f);
        const qx_status_t st = model_section_read(&VELLITH_SECTION, ctx, f, &model);
        fclose(f);
        if (st != QX_STATUS_SUCCESS) return;
        e.context = ctx;
        e.rows_per_call = model.rows_per_call;
        e.calls_per_chunk = model.calls_per_chunk;
        e.feature_normalizer = model.normalizer;
        e.input_block = model.input;
        e.layer_count = model.layer_count;
        e.layers = model.layers;
        e.output_layer = model.output;
        const int32_t feature_floats = kChunk * model.rows_per_call * model.normalizer->n;
        e.feature_chunk = ctx_new_buffer(ctx, feature_floats * 4);
        if (!e.feature_chunk) return;
        scores.assign((size_t)kChunk * model.output->tensor->dim0, 0.0f);
        e.host_scores = scores.data();
        qxmw::rng r(11);
        features = qxmw::random_floats(r, (size_t)feature_floats, -4.0f, 4.0f);
        ok = true;
    }
    ~bench_engine() {
        if (!ctx) return;
        ctx_free_buffer(ctx, e.feature_chunk);
        vellith_model_release(ctx, &model);
        device_context_release(ctx);
    }
    qx_status_t chunk() {
        ctx_copy_from_host(ctx, e.feature_chunk, features.data(), 0, (int32_t)(features.size() * 4));
        e.calls_buffered = e.calls_per_chunk;
        return engine_run_acoustic_model(&e);
    }
};

// args: threads, processor feature mask (-1: all detected, 7: up to AVX2,
// 0: portable kernels)
void BM_ForwardChunk(benchmark::State &state) {
    bench_engine b((int32_t)state.range(0), (int32_t)state.range(1));
    if (!b.ok) {
        state.SkipWithError("model not loaded");
        return;
    }
    // Fill the cache so every timed chunk drops as many frames as it adds.
    for (int i = 0; i < 5; i++)
        if (b.chunk() != QX_STATUS_SUCCESS) {
            state.SkipWithError("forward pass failed");
            return;
        }
    const cpu_device *dev = (const cpu_device *)b.ctx->device;
    cpu_pool_stats before, after;
    cpu_pool_stats_read(dev, &before);
    for (auto _ : state) {
        if (b.chunk() != QX_STATUS_SUCCESS) {
            state.SkipWithError("forward pass failed");
            break;
        }
        benchmark::DoNotOptimize(b.scores.data());
    }
    cpu_pool_stats_read(dev, &after);
    if (after.chunks > before.chunks)
        state.counters["threads_used"] =
            (double)(after.chunk_threads - before.chunk_threads) / (double)(after.chunks - before.chunks);
    state.SetItemsProcessed(state.iterations() * kChunk);
    state.counters["rtf"] = benchmark::Counter((double)state.iterations() * kChunkAudioSeconds,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ForwardChunk)
    ->ArgNames({"threads", "features"})
    ->Args({1, -1})
    ->Args({2, -1})
    ->Args({4, -1})
    ->Args({8, -1})
    ->Args({1, 7})
    ->Args({4, 7})
    ->Args({1, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

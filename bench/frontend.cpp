// Per-frame cost of the log-mel front end (one 256-sample block) and of the
// voice-activity detector (one 512-sample frame: two blocks plus the
// network), against the 32 ms a frame lasts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/frontend/logmel.h"
#include "engine/vad/vad.h"
#include "runtime/cpu/cpu_device.h"

namespace {

// Builds a repeatable test signal at 16 kHz: uniform noise within ±200 from a fixed seed, plus 12
// harmonics of 150 Hz with amplitude 3000/h, so the peak stays below about 3000 × 3.10 + 200 ≈
// 9,510 and fits in int16 after rounding.
std::vector<int16_t> make_audio(size_t samples) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> noise(-200, 200);
    std::vector<int16_t> out(samples);
    for (size_t n = 0; n < samples; n++) {
        double t = n / 16000.0;
        double v = noise(rng);
        for (int h = 1; h <= 12; h++) v += 3000.0 / h * std::sin(2 * 3.14159265358979 * 150 * h * t);
        out[n] = (int16_t)std::lround(v);
    }
    return out;
}

void BM_LogmelBlock(benchmark::State &state) {
    // Holds 64 blocks. `block++ % 64` steps the start through the 64 hop offsets and wraps after
    // the last, so each iteration sees different audio while the offsets stay within the buffer.
    const std::vector<int16_t> audio = make_audio(LOGMEL_HOP * 64);
    logmel_extractor *ex = nullptr;
    if (logmel_create(&ex) != QX_STATUS_SUCCESS) {
        state.SkipWithError("logmel_create failed");
        return;
    }
    int16_t out[LOGMEL_BANDS];
    size_t block = 0;
    for (auto _ : state) {
        logmel_compute(ex, audio.data() + LOGMEL_HOP * (block++ % 64), out);
        benchmark::DoNotOptimize(out);
    }
    // One item is one block. Bytes count only the LOGMEL_HOP new samples the block consumes.
    state.SetItemsProcessed((int64_t)state.iterations());
    state.SetBytesProcessed((int64_t)state.iterations() * LOGMEL_HOP * (int64_t)sizeof(int16_t));
    logmel_free(ex);
}
BENCHMARK(BM_LogmelBlock);

// Arg: CPU threads of the device context.
void BM_VadFrame(benchmark::State &state) {
    // Holds 32 detector frames, read in turn and wrapping the same way as the log-mel blocks.
    const std::vector<int16_t> audio = make_audio(VAD_FRAME_SAMPLES * 32);
    device_context *ctx = nullptr;
    // The argument sets the thread count. Feature mask -1 lets the context use every processor
    // feature it finds.
    if (cpu_context_create_for_test((int32_t)state.range(0), -1, &ctx) != QX_STATUS_SUCCESS) {
        state.SkipWithError("no CPU context");
        return;
    }
    voice_activity_detector *vad = nullptr;
    if (vad_create(ctx, &vad) != QX_STATUS_SUCCESS) {
        state.SkipWithError("detector set-up failed");
        return;
    }
    float p = 0;
    size_t frame = 0;
    for (auto _ : state) {
        if (vad_process(vad, audio.data() + VAD_FRAME_SAMPLES * (frame++ % 32), &p) != QX_STATUS_SUCCESS) {
            state.SkipWithError("detector step failed");
            break;
        }
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    state.SetBytesProcessed((int64_t)state.iterations() * VAD_FRAME_SAMPLES * (int64_t)sizeof(int16_t));
    vad_destroy(vad);
}
// Timed by wall clock, because with 2 or 4 threads work runs on threads whose processor time the
// benchmark's own thread does not count.
BENCHMARK(BM_VadFrame)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

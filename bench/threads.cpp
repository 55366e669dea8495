// Streaming cost by thread count: 5 seconds of speech (every frame reaches
// the recogniser) and a flush through the C API, with the demo model and with
// a generated model of realistic size (D 512, 12 layers, 4-bit weights), on
// CPU devices of 1, 2, 4, 8 and 16 threads. Run it once on an idle machine and
// once beside busy processes (e.g. 8 `yes > /dev/null`) to see whether extra
// threads ever cost more than they give.
// Counter: rtf, compute time / audio time (below 1 is faster than real time).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/realistic_model.h"
#include "bench/support/demo_audio.h"
#include "engine/include/qx_vellith.h"
#include "tools/model_writer/model_writer.h"

namespace {

constexpr size_t kFrames = 156;  // 5 s: all decoded right after init

using qx_bench::read_wav_samples;
using qx_bench::repo_path;

// The demo clips one after another until 5 seconds are filled.
const std::vector<int16_t> &speech() {
    static const std::vector<int16_t> audio = [] {
        std::vector<int16_t> a;
        const char *clips[] = {"words", "number", "percent", "minus"};
        while (a.size() < kFrames * 512)
            for (const char *c : clips) {
                std::vector<int16_t> s = read_wav_samples(repo_path("tests/data/demo/") + c + ".wav");
                a.insert(a.end(), s.begin(), s.end());
            }
        a.resize(kFrames * 512);
        return a;
    }();
    return audio;
}

const std::string &model_path(int64_t which) {
    static const std::string demo = repo_path("models/en-demo.qx");
    static const std::string realistic = [] {
        const std::string path = "/tmp/qx_bench_threads_realistic.qx";
        qxmw::write_model_file(path, qxmw::random_model(realistic_model_options()));
        return path;
    }();
    return which == 0 ? demo : realistic;
}

// args: model (0 demo, 1 realistic), threads
void BM_StreamThreads(benchmark::State &state) {
    qx_log_disable();
    const std::string device = "cpu:" + std::to_string(state.range(1));
    qx_vellith_t *e = nullptr;
    if (qx_vellith_init(model_path(state.range(0)).c_str(), device.c_str(), 0.0f, false, false, &e) !=
        QX_STATUS_SUCCESS) {
        state.SkipWithError("init failed");
        return;
    }
    const std::vector<int16_t> &audio = speech();
    for (auto _ : state) {
        for (size_t f = 0; f < kFrames; f++) {
            char *t = nullptr;
            int32_t n = 0;
            qx_vellith_word_t *w = nullptr;
            if (qx_vellith_process(e, audio.data() + f * 512, &t, &n, &w, nullptr) != QX_STATUS_SUCCESS) {
                state.SkipWithError("process failed");
                break;
            }
            qx_vellith_transcript_delete(t);
            qx_vellith_words_delete(n, w);
        }
        char *t = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *w = nullptr;
        if (qx_vellith_flush(e, &t, &n, &w) != QX_STATUS_SUCCESS) {
            state.SkipWithError("flush failed");
            break;
        }
        qx_vellith_transcript_delete(t);
        qx_vellith_words_delete(n, w);
    }
    qx_vellith_delete(e);
    state.counters["rtf"] = benchmark::Counter((double)state.iterations() * (double)kFrames * 0.032,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_StreamThreads)
    ->ArgNames({"model", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8, 16}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

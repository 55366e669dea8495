// Two hours of streamed speech and silence through the demo model in the
// three ways a caller can drive the engine: flushing when the endpoint flag
// rises (pattern 0), without the endpoint flag (1), and with the flag asked
// for but never flushed, so the utterance never ends (2). Counters: resident
// memory (MB) and the mean processor time of the calling thread per frame
// (ms; unlike elapsed time it does not depend on what else runs on the
// machine) over the minute before 10, 60 and 120 minutes. `whole` 1 keeps every hypothesis path and reported word
// whole (the decoder's test seam), to show what the release of decided paths
// saves. Run one pattern per process so the resident sizes are its own:
//   bench_long_stream --benchmark_filter='pattern:2/whole:0'
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/support/demo_audio.h"
#include "engine/decoder/decoder.h"
#include "engine/decoder/decoder_state.h"
#include "engine/engine.h"
#include "base/include/qx_vellith.h"

namespace {

using qx_bench::read_wav_samples;
using qx_bench::repo_path;

// A repeating program of the demo clips, each followed by a pause of 0.3 to
// 12 seconds.
struct audio_source {
    std::vector<std::vector<int16_t>> clips;
    std::vector<int16_t> cycle;
    audio_source() {
        const char *names[] = {"words", "number", "percent", "minus", "million", "equals"};
        const double pauses[] = {0.3, 2.0, 0.8, 12.0, 1.2, 6.0, 0.5};
        int k = 0;
        for (int round = 0; round < 7; round++)
            for (const char *n : names) {
                std::vector<int16_t> s = read_wav_samples(repo_path("tests/data/demo/") + n + ".wav");
                cycle.insert(cycle.end(), s.begin(), s.end());
                cycle.insert(cycle.end(), (size_t)(pauses[k++ % 7] * 16000), 0);
            }
    }
    const int16_t *frame(int64_t f) const {
        const size_t frames = cycle.size() / 512;
        return cycle.data() + (size_t)(f % (int64_t)frames) * 512;
    }
};

double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

double rss_mb() {
    long pages = 0, resident = 0;
    if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return (double)resident * (double)sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// args: pattern, whole
void BM_LongStream(benchmark::State &state) {
    qx_log_disable();
    const int pattern = (int)state.range(0);
    static const audio_source audio;
    const int64_t per_minute = 60 * 16000 / 512;  // 1875 frames
    const int marks[] = {10, 60, 120};
    for (auto _ : state) {
        qx_vellith_t *e = nullptr;
        if (qx_vellith_init(repo_path("models/en-demo.qx").c_str(), "cpu:1", 0.5f, false, false, &e) !=
            QX_STATUS_SUCCESS) {
            state.SkipWithError("init failed");
            return;
        }
        e->decoder->keep_whole_paths = state.range(1) != 0;
        int64_t f = 0;
        for (int m : marks) {
            double minute_seconds = 0.0;
            for (; f < (int64_t)m * per_minute; f++) {
                const double t0 = thread_seconds();
                char *t = nullptr;
                int32_t n = 0;
                qx_vellith_word_t *w = nullptr;
                bool endpoint = false;
                qx_status_t st = qx_vellith_process(e, audio.frame(f), &t, &n, &w, pattern == 1 ? nullptr : &endpoint);
                qx_vellith_transcript_delete(t);
                qx_vellith_words_delete(n, w);
                if (st == QX_STATUS_SUCCESS && pattern == 0 && endpoint) {
                    st = qx_vellith_flush(e, &t, &n, &w);
                    qx_vellith_transcript_delete(t);
                    qx_vellith_words_delete(n, w);
                }
                if (st != QX_STATUS_SUCCESS) {
                    state.SkipWithError("streaming failed");
                    qx_vellith_delete(e);
                    return;
                }
                if (f >= (int64_t)(m - 1) * per_minute)
                    minute_seconds += thread_seconds() - t0;
            }
            const std::string at = std::to_string(m) + "min";
            state.counters["rss_MB_" + at] = rss_mb();
            state.counters["ms_per_frame_" + at] = minute_seconds * 1000.0 / (double)per_minute;
        }
        qx_vellith_delete(e);
    }
}

BENCHMARK(BM_LongStream)
    ->ArgNames({"pattern", "whole"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

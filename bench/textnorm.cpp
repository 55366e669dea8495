// Text normalisation: words per second through the English pipeline (number
// words and plain words, fed one per engine step), and the engine's cost per
// frame on the demo model with normalisation off and on.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "engine/include/qx_vellith.h"
#include "engine/model/language_info.h"
#include "textnorm/pipeline.h"

namespace {

const char *const NUMBERS =
    "TWENTY THREE POINT FIVE PERCENT ONE HUNDRED AND FIVE TIMES SEVEN EQUALS SEVEN HUNDRED THIRTY FIVE "
    "NUMBER NINE TWO THOUSAND THREE HUNDRED MINUS FORTY-TWO ONE MILLION TWO HUNDRED THOUSAND";
const char *const PLAIN =
    "PLEASE CALL ME TODAY AT THE OFFICE WHEN YOU HAVE A MOMENT AND WE CAN TALK ABOUT THE PLAN FOR THE WEEK "
    "THE WEATHER IS FINE AND THE TRAIN LEAVES SOON SO BRING YOUR COAT";

std::vector<std::string> split(const char *text) {
    std::vector<std::string> out;
    std::string w;
    for (const char *p = text;; p++) {
        if (*p == ' ' || !*p) {
            if (!w.empty()) out.push_back(w);
            w.clear();
            if (!*p) break;
        } else {
            w += *p;
        }
    }
    return out;
}

// One utterance per iteration, one word per engine step, as the engine feeds them.
void BM_NormaliseWords(benchmark::State &state, const char *text) {
    const std::vector<std::string> words = split(text);
    language_extra extra = {};
    extra.word_spacing = 1;
    language_info info = {};
    snprintf(info.code, sizeof info.code, "en");
    info.extra = &extra;
    language_binding *binding = nullptr;
    text_normalizer *tn = nullptr;
    if (text_normalizer_build(&info, &binding, &tn) != QX_STATUS_SUCCESS) {
        state.SkipWithError("build failed");
        return;
    }
    int32_t pending_count = 0;
    qx_vellith_word_t *pending = nullptr;
    for (auto _ : state) {
        for (size_t i = 0; i <= words.size(); i++) {
            token_list *out = nullptr;
            qx_vellith_word_t record = {};
            int32_t n = 0;
            if (i < words.size()) {
                if (i > 0) text_normalizer_feed_word(tn, " ", &out);
                text_normalizer_feed_word(tn, words[i].c_str(), &out);
                record = {(char *)words[i].c_str(), (float)i + 1, (float)i + 1.5f, 1.0f};
                n = 1;
            } else {
                text_normalizer_flush(tn, &out);
            }
            char *transcript = nullptr;
            int32_t count = 0;
            qx_vellith_word_t *made = nullptr;
            output_words_from_tokens(out, text_normalizer_take_dropped(tn), &pending_count, &pending, n, &record, 1,
                                     &transcript, &count, &made);
            benchmark::DoNotOptimize(transcript);
            qx_vellith_transcript_delete(transcript);
            qx_vellith_words_delete(count, made);
            token_list_free(out);
        }
        text_normalizer_reset(tn);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)words.size());
    qx_vellith_words_delete(pending_count, pending);
    text_normalizer_destroy(tn);
    language_binding_destroy(binding);
}
BENCHMARK_CAPTURE(BM_NormaliseWords, numbers, NUMBERS)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NormaliseWords, plain, PLAIN)->Unit(benchmark::kMicrosecond);

std::string checkout_path(const char *relative) {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("bench/")) + relative;
}

std::vector<int16_t> read_samples(const std::string &path) {
    std::vector<int16_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    fseek(f, 44, SEEK_SET);  // the demo clips are plain 44-byte-header WAV files
    int16_t s;
    while (fread(&s, 2, 1, f) == 1) out.push_back(s);
    fclose(f);
    return out;
}

// The demo model over a spoken number (one utterance per iteration): the
// engine's cost per frame with normalisation off (0) and on (1).
void BM_EngineFrames(benchmark::State &state) {
    qx_log_disable();
    const std::vector<int16_t> audio = read_samples(checkout_path("tests/data/demo/percent.wav"));
    qx_vellith_t *e = nullptr;
    if (audio.empty() || qx_vellith_init(checkout_path("models/en-demo.qx").c_str(), "cpu:1", 0.0f, true,
                                         state.range(0) != 0, &e) != QX_STATUS_SUCCESS) {
        state.SkipWithError("demo model or audio missing");
        return;
    }
    const size_t frames = audio.size() / 512;
    int64_t words = 0;
    for (auto _ : state) {
        for (size_t f = 0; f < frames; f++) {
            char *text = nullptr;
            int32_t n = 0;
            qx_vellith_word_t *w = nullptr;
            qx_vellith_process(e, audio.data() + f * 512, &text, &n, &w, nullptr);
            words += n;
            qx_vellith_transcript_delete(text);
            qx_vellith_words_delete(n, w);
        }
        char *text = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *w = nullptr;
        qx_vellith_flush(e, &text, &n, &w);
        words += n;
        qx_vellith_transcript_delete(text);
        qx_vellith_words_delete(n, w);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)frames);
    state.counters["words"] = benchmark::Counter((double)words, benchmark::Counter::kAvgIterations);
    qx_vellith_delete(e);
}
BENCHMARK(BM_EngineFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

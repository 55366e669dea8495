// Decoding-step cost per frame over generated graphs of 10,000 words with a
// 3-gram model and of 330 words with a bigram model (beam 5.0), the cost of
// building the larger graph, and the cost per frame and of the graph's build
// of word-level vocabularies of growing size.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/decoder/decoder.h"
#include "engine/decoder/graph.h"
#include "engine/decoder/step.h"
#include "tools/model_writer/graph_writer.h"

namespace {

// A generated vocabulary of `words` words of 2 to 8 letters, each spoken as
// 2 to 6 of the outputs' symbols, with every unigram, `bigrams` bigrams and
// `trigrams` trigrams over them, and score rows of about 4096 frames in
// which the spoken symbol gets most of the mass.
struct fixture {
    int32_t outputs;  // blank + letters + "."
    std::vector<std::string> symbol_text;
    std::vector<char *> symbols;
    std::string dot = ".";
    char *punctuation[1];
    language_symbols syms{};
    language_extra extra{};
    language_info lang{};
    qxmw::graph_spec spec;
    std::vector<uint8_t> payload;
    std::vector<float> scores;  // frames x outputs
    int32_t frames = 0;

    fixture(int32_t output_count, int words, size_t bigrams, int trigrams) : outputs(output_count) {
        for (int i = 1; i < outputs - 1; i++) symbol_text.push_back("s" + std::to_string(i));
        symbol_text.push_back(".");
        for (auto &s : symbol_text) symbols.push_back(&s[0]);
        syms.count = (int32_t)symbols.size();
        syms.strings = symbols.data();
        punctuation[0] = &dot[0];
        extra.punctuation_count = 1;
        extra.punctuation = punctuation;
        extra.sentence_end_count = 1;
        extra.sentence_end = punctuation;
        extra.word_spacing = 1;
        lang.code[0] = 'e';
        lang.code[1] = 'n';
        lang.symbols = &syms;
        lang.extra = &extra;

        std::mt19937 r(2024);
        std::set<std::string> texts;
        while ((int)texts.size() < words) {
            std::string w;
            const int n = 2 + (int)(r() % 7);
            for (int i = 0; i < n; i++) w += (char)('a' + r() % 26);
            texts.insert(w);
        }
        spec.words.assign(texts.begin(), texts.end());
        std::vector<std::vector<int32_t>> prons((size_t)words);
        for (int w = 0; w < words; w++) {
            const int n = 2 + (int)(r() % 5);
            for (int i = 0; i < n; i++) prons[(size_t)w].push_back(1 + (int32_t)(r() % (uint32_t)(outputs - 2)));
            spec.pronunciations.push_back({w, prons[(size_t)w]});
        }
        std::set<std::vector<int32_t>> grams;
        for (int w = 0; w < words; w++) grams.insert({w});
        std::vector<std::vector<int32_t>> pairs;
        while (pairs.size() < bigrams) {
            std::vector<int32_t> b = {(int32_t)(r() % (uint32_t)words), (int32_t)(r() % (uint32_t)words)};
            if (grams.insert(b).second) pairs.push_back(b);
        }
        int tri = 0;
        while (tri < trigrams) {
            const auto &b = pairs[r() % pairs.size()];
            std::vector<int32_t> t = {b[0], b[1], (int32_t)(r() % (uint32_t)words)};
            if (grams.insert(t).second) tri++;
        }
        for (const auto &g : grams)  // std::set order lists every prefix first
            spec.ngrams.push_back({g, 8 + (int32_t)(r() % 64), (int32_t)(r() % 16)});
        payload = qxmw::graph_payload(spec);

        // Scores: a spoken word sequence, each token held 1-2 frames with
        // blanks between words; the spoken label gets most of the mass.
        std::vector<int> labels;
        while (labels.size() < 4096) {
            const auto &p = prons[r() % (uint32_t)words];
            for (int32_t t : p) {
                const int hold = 1 + (int)(r() % 2);
                for (int h = 0; h < hold; h++) labels.push_back(t);
            }
            labels.push_back(0);
        }
        frames = (int32_t)labels.size();
        std::uniform_real_distribution<float> noise(0.001f, 0.01f);
        std::vector<float> p((size_t)outputs);
        for (int label : labels) {
            float sum = 0;
            for (float &x : p) sum += (x = noise(r));
            p[(size_t)label] += 0.8f;
            sum += 0.8f;
            for (float x : p) scores.push_back(log10f(x / sum));
        }
    }
};

// 10,000 words over 64 outputs with a 3-gram model: frames that hold a few
// times as many candidates as count pruning keeps.
fixture &shared() {
    static fixture f(64, 10000, 30000, 30000);
    return f;
}

// 330 words over 29 outputs with a bigram model, about the demo model's
// size: frames that mostly hold fewer candidates than count pruning keeps.
fixture &small() {
    static fixture f(29, 330, 3000, 0);
    return f;
}

// Decodes the fixture's rows `chunk` frames per call (one utterance per pass
// over them) with beam 5.0.
void decode_steps(benchmark::State &state, fixture &f, int32_t chunk) {
    decoding_graph *g = nullptr;
    if (graph_parse_payload(f.payload.data(), (int64_t)f.payload.size(), &f.lang, &g) != QX_STATUS_SUCCESS) {
        state.SkipWithError("graph");
        return;
    }
    const int16_t q10[5] = {1024, 0, 1024, 5 * 1024, -1024};
    const decoder_values v = decoder_values_from_q10(q10);
    beam_decoder *d = nullptr;
    if (beam_decoder_create(g, &f.lang, &v, 1, f.outputs, &d) != QX_STATUS_SUCCESS) {
        state.SkipWithError("decoder");
        graph_free(g);
        return;
    }
    const float weights[4] = {0.1f, -0.5f, -0.3f, 2.0f};
    const frame_clock clock = frame_clock_decoder_time(2);
    int32_t at = 0;
    int64_t words = 0;
    for (auto _ : state) {
        if (at + chunk > f.frames) {
            beam_decoder_reset(d);
            at = 0;
        }
        decoded_words out{};
        if (decoder_advance(d, f.scores.data() + (size_t)at * (size_t)f.outputs, chunk, &clock, weights, &out) !=
            QX_STATUS_SUCCESS) {
            state.SkipWithError("step");
            break;
        }
        words += out.count;
        decoded_words_clear(&out);
        decoder_commit_words(d);  // the words went out, as the engine's do
        at += chunk;
    }
    state.SetItemsProcessed(state.iterations() * chunk);
    state.counters["states"] = (double)g->state_count;
    state.counters["arcs"] = (double)g->arc_count;
    state.counters["words_per_frame"] = benchmark::Counter((double)words / ((double)state.iterations() * chunk));
    beam_decoder_free(d);
    graph_free(g);
}

void BM_DecoderStep(benchmark::State &state) { decode_steps(state, shared(), (int32_t)state.range(0)); }
BENCHMARK(BM_DecoderStep)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_SmallVocabularyStep(benchmark::State &state) { decode_steps(state, small(), (int32_t)state.range(0)); }
BENCHMARK(BM_SmallVocabularyStep)->Arg(8)->Unit(benchmark::kMicrosecond);

// Builds the graph of `payload` once per iteration.
void build_graphs(benchmark::State &state, const std::vector<uint8_t> &payload, const language_info *lang) {
    for (auto _ : state) {
        decoding_graph *g = nullptr;
        if (graph_parse_payload(payload.data(), (int64_t)payload.size(), lang, &g) != QX_STATUS_SUCCESS) {
            state.SkipWithError("graph");
            break;
        }
        graph_free(g);
    }
}

void BM_GraphBuild(benchmark::State &state) {
    fixture &f = shared();
    build_graphs(state, f.payload, &f.lang);
    state.SetBytesProcessed(state.iterations() * (int64_t)f.payload.size());
}
BENCHMARK(BM_GraphBuild)->Unit(benchmark::kMillisecond);

// A word-level vocabulary of `outputs` - 1 words, every output a word of one
// token with a unigram of its own.
struct wide_vocabulary {
    std::vector<std::string> names;
    std::vector<char *> symbols;
    language_symbols syms{};
    language_info lang{};
    std::vector<uint8_t> payload;

    explicit wide_vocabulary(int32_t outputs) {
        for (int32_t i = 1; i < outputs; i++) {
            char name[16];
            snprintf(name, sizeof name, "w%07d", i);  // in order as strings too
            names.push_back(name);
        }
        for (std::string &n : names) symbols.push_back(&n[0]);
        syms.count = (int32_t)symbols.size();
        syms.strings = symbols.data();
        lang.code[0] = 'e';
        lang.code[1] = 'n';
        lang.symbols = &syms;
        qxmw::graph_spec spec;
        for (int32_t i = 1; i < outputs; i++) {
            spec.words.push_back(names[(size_t)i - 1]);
            spec.pronunciations.push_back({i - 1, {i}});
            spec.ngrams.push_back({{i - 1}, 8, 0});
        }
        payload = qxmw::graph_payload(spec);
    }
};

// Building a word-level vocabulary's graph: its empty context has an arc per
// word.
void BM_WideVocabularyGraphBuild(benchmark::State &state) {
    const wide_vocabulary v((int32_t)state.range(0));
    build_graphs(state, v.payload, &v.lang);
}
BENCHMARK(BM_WideVocabularyGraphBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A word-level vocabulary with near-even scores, so that the beam holds
// about every word in every frame. The cost per frame grows with the
// vocabulary about linearly (every word is a candidate and its key is
// recorded; few of them are made into hypotheses).
void BM_WideVocabularyFrame(benchmark::State &state) {
    const int32_t outputs = (int32_t)state.range(0);
    const wide_vocabulary v(outputs);
    decoding_graph *g = nullptr;
    if (graph_parse_payload(v.payload.data(), (int64_t)v.payload.size(), &v.lang, &g) != QX_STATUS_SUCCESS) {
        state.SkipWithError("graph");
        return;
    }
    const int16_t q10[5] = {1024, 0, 0, 5 * 1024, -1024};
    const decoder_values values = decoder_values_from_q10(q10);
    beam_decoder *d = nullptr;
    if (beam_decoder_create(g, &v.lang, &values, 0, outputs, &d) != QX_STATUS_SUCCESS) {
        state.SkipWithError("decoder");
        graph_free(g);
        return;
    }
    std::mt19937 r(3);
    std::uniform_real_distribution<float> u(0.5f, 1.0f);
    std::vector<float> rows((size_t)outputs * 16);
    for (size_t f = 0; f < 16; f++) {
        float sum = 0;
        for (int32_t k = 0; k < outputs; k++) sum += rows[f * (size_t)outputs + (size_t)k] = u(r);
        for (int32_t k = 0; k < outputs; k++) rows[f * (size_t)outputs + (size_t)k] = log10f(rows[f * (size_t)outputs + (size_t)k] / sum);
    }
    const frame_clock clock = frame_clock_decoder_time(2);
    size_t frame = 0;
    for (auto _ : state) {
        // Each frame a chunk of its own: the words decided go out.
        decoded_words out{};
        if (decoder_advance(d, rows.data() + (frame++ % 16) * (size_t)outputs, 1, &clock, nullptr, &out) !=
            QX_STATUS_SUCCESS) {
            state.SkipWithError("step");
            break;
        }
        decoded_words_clear(&out);
        decoder_commit_words(d);
    }
    state.SetItemsProcessed(state.iterations());
    beam_decoder_free(d);
    graph_free(g);
}
BENCHMARK(BM_WideVocabularyFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

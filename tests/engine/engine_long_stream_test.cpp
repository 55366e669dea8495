// Long streams in the three ways a caller drives the engine (flush when the
// endpoint flag rises; no endpoint flag; the flag asked for and never
// flushed, so one utterance runs for the whole stream): releasing the
// hypothesis paths and word history behind reported words changes no result,
// and keeps the decoder's memory bounded however long the utterance runs.
#include <gtest/gtest.h>

#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "engine/decoder/decoder.h"
#include "engine/decoder/decoder_state.h"
#include "engine/engine.h"
#include "tests/support/engine_fixture.h"

namespace {

using engine_fixture::append;
using engine_fixture::silence;
using engine_fixture::tone;

enum pattern { FLUSH_ON_ENDPOINT, NO_ENDPOINT_FLAG, ENDPOINT_NEVER_FLUSHED };

// A seeded program of tones ("hi", "yo", ".") and pauses of 0.1 to 9 s, with
// P(voice) 1 during tones and 0 in pauses.
struct program {
    std::vector<int16_t> audio;
    std::vector<float> voice;  // per frame
    explicit program(double seconds, uint32_t seed) {
        std::mt19937 r(seed);
        const double tones[] = {engine_fixture::kToneHi, engine_fixture::kToneYo, engine_fixture::kToneDot};
        const double pauses[] = {0.1, 0.2, 0.5, 1.5, 4.5, 9.0};
        while (audio.size() < seconds * 16000) {
            const size_t before = audio.size();
            append(audio, tone(tones[r() % 3], 0.15 + 0.05 * (r() % 6)));
            voice.resize((audio.size() + 511) / 512, 1.0f);
            (void)before;
            append(audio, silence(pauses[r() % 6]));
            voice.resize((audio.size() + 511) / 512, 0.0f);
        }
        audio.resize(audio.size() / 512 * 512);
        voice.resize(audio.size() / 512);
    }
    static float at(void *user, int64_t frame) {
        const program *p = (const program *)user;
        return p->voice[(size_t)(frame % (int64_t)p->voice.size())];
    }
};

struct stream_stats {
    int32_t max_live = 0, max_nodes = 0;
};

int32_t history_nodes(const beam_decoder *d) {
    int32_t count = 0;
    std::vector<const word_history_node *> todo{d->history->root};
    while (!todo.empty()) {
        const word_history_node *n = todo.back();
        todo.pop_back();
        count++;
        for (int32_t i = 0; i < n->child_count; i++) todo.push_back(n->children[i]);
    }
    return count;
}

// Everything the caller sees, one line per call that returned something.
std::string run(const std::string &model, const program &p, pattern how, bool whole, int64_t frames,
                int64_t measure_from, stream_stats *stats) {
    qx_vellith_t *e = nullptr;
    EXPECT_EQ(qx_vellith_init(model.c_str(), "cpu:1", 0.5f, true, false, &e), QX_STATUS_SUCCESS);
    if (!e) return "";
    e->decoder->keep_whole_paths = whole;
    engine_set_voice_script(e, program::at, (void *)&p);
    std::string out;
    char line[160];
    auto take = [&](int64_t f, const char *what, qx_status_t st, char *t, int32_t n, qx_vellith_word_t *w,
                    bool endpoint) {
        EXPECT_EQ(st, QX_STATUS_SUCCESS) << what << " " << f;
        if ((t && *t) || endpoint) {
            snprintf(line, sizeof line, "%lld %s%s [%s]", (long long)f, what, endpoint ? " endpoint" : "", t ? t : "");
            out += line;
            for (int32_t i = 0; i < n; i++) {
                snprintf(line, sizeof line, " %s %.3f %.3f %.6f", w[i].word, w[i].start_sec, w[i].end_sec,
                         w[i].confidence);
                out += line;
            }
            out += "\n";
        }
        qx_vellith_transcript_delete(t);
        qx_vellith_words_delete(n, w);
    };
    const size_t cycle = p.audio.size() / 512;
    for (int64_t f = 0; f < frames; f++) {
        char *t = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *w = nullptr;
        bool endpoint = false;
        const qx_status_t st = qx_vellith_process(e, p.audio.data() + (size_t)(f % (int64_t)cycle) * 512, &t, &n,
                                                  &w, how == NO_ENDPOINT_FLAG ? nullptr : &endpoint);
        take(f, "process", st, t, n, w, endpoint);
        if (how == FLUSH_ON_ENDPOINT && endpoint) {
            const qx_status_t fs = qx_vellith_flush(e, &t, &n, &w);
            take(f, "flush", fs, t, n, w, false);
        }
        if (stats && f >= measure_from) {
            if (e->decoder->hypotheses->live > stats->max_live) stats->max_live = e->decoder->hypotheses->live;
            const int32_t nodes = history_nodes(e->decoder);
            if (nodes > stats->max_nodes) stats->max_nodes = nodes;
        }
    }
    char *t = nullptr;
    int32_t n = 0;
    qx_vellith_word_t *w = nullptr;
    const qx_status_t fs = qx_vellith_flush(e, &t, &n, &w);
    take(frames, "flush", fs, t, n, w, false);
    qx_vellith_delete(e);
    return out;
}

class LongStream : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        qx_log_disable();
        engine_fixture::tone_model_options o;
        o.punctuation = true;
        model_ = new std::string(engine_fixture::write_tone_model(o));
    }
    static void TearDownTestSuite() {
        remove(model_->c_str());
        delete model_;
    }
    static std::string *model_;
};
std::string *LongStream::model_ = nullptr;

// Five minutes per pattern, compared call by call with the paths kept whole.
TEST_F(LongStream, ReleasingDecidedPathsChangesNoResult) {
    const program p(90.0, 7);
    const int64_t frames = 5 * 60 * 16000 / 512;
    for (pattern how : {FLUSH_ON_ENDPOINT, NO_ENDPOINT_FLAG, ENDPOINT_NEVER_FLUSHED}) {
        SCOPED_TRACE(how);
        const std::string released = run(*model_, p, how, false, frames, frames, nullptr);
        const std::string whole = run(*model_, p, how, true, frames, frames, nullptr);
        EXPECT_GT(released.size(), 1000u) << "the stream must produce words";
        EXPECT_EQ(released, whole);
    }
}

// An utterance that never ends: the live hypotheses and history nodes after
// 20 minutes stay within what the first two minutes needed (with whole
// paths they grow with every frame).
TEST_F(LongStream, NeverFlushedUtteranceStaysBounded) {
    const program p(120.0, 11);
    stream_stats early, late;
    run(*model_, p, ENDPOINT_NEVER_FLUSHED, false, 2 * 1875, 0, &early);
    run(*model_, p, ENDPOINT_NEVER_FLUSHED, false, 20 * 1875, 10 * 1875, &late);
    EXPECT_LE(late.max_live, early.max_live);
    EXPECT_LE(late.max_nodes, early.max_nodes);
    EXPECT_LT(late.max_live, 2000);
    stream_stats grown;
    run(*model_, p, ENDPOINT_NEVER_FLUSHED, true, 2 * 1875, 2 * 1875 - 1, &grown);
    EXPECT_GT(grown.max_live, early.max_live) << "the bound must be one the whole paths exceed";
}

}  // namespace

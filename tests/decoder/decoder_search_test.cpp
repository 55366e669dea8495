// Beam search over the fixture graph: streaming decisions with times and
// confidences, the table and history micro-cases, pruning, output beam,
// text pieces, reset, failures and long runs.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/memory.h"
#include "tests/decoder/decoder_support.h"
#include "tests/support/allocation_failures.h"

using namespace dectest;

namespace {

const frame_clock kDecoderTime = frame_clock_decoder_time(2);

struct reported {
    std::string piece, word;
    float start, end, confidence;
    int call;
};

// Feeds one-hot rows one frame per call (output wanted at each call).
struct session {
    const language *lang;
    graph_ptr graph;
    decoder_ptr dec;
    float weights[4] = {0.1f, -0.5f, -0.3f, 2.0f};
    frame_clock clock = frame_clock_decoder_time(2);
    int calls = 0;
    std::vector<reported> out;

    session(const language *l, const std::vector<uint8_t> &payload, decoder_values v, bool punctuation,
            int32_t outputs = OUTPUTS)
        : lang(l), graph(parse(payload, &l->info)) {
        if (!graph) return;
        beam_decoder *d = nullptr;
        if (beam_decoder_create(graph.get(), &l->info, &v, punctuation, outputs, &d) == QX_STATUS_SUCCESS)
            dec.reset(d);
    }
    qx_status_t feed_rows(const std::vector<float> &rows, int32_t frames) {
        decoded_words w{};
        const qx_status_t st = decoder_advance(dec.get(), rows.data(), frames, &clock, weights, &w);
        calls++;
        for (int32_t i = 0; i < w.count; i++)
            out.push_back({w.pieces[i], w.words[i].word, w.words[i].start_sec, w.words[i].end_sec,
                           w.words[i].confidence, calls});
        decoded_words_clear(&w);
        // The words went out, as the engine delivers them; after a failure a
        // later report carries them.
        if (st == QX_STATUS_SUCCESS) decoder_commit_words(dec.get());
        else decoder_abort_words(dec.get());
        return st;
    }
    qx_status_t feed(int label) { return feed_rows(one_hot(label), 1); }
    void feed_all(const std::vector<int> &labels) {
        for (int l : labels) ASSERT_EQ(feed(l), QX_STATUS_SUCCESS);
    }
    std::string text() const {
        std::string t;
        for (const auto &r : out) t += r.piece;
        return t;
    }
};

bool descends_from(const word_history_node *n, const word_history_node *ancestor) {
    for (; n; n = n->parent)
        if (n == ancestor) return true;
    return false;
}

std::vector<hypothesis *> hyps(const beam_decoder *d) {
    std::vector<hypothesis *> v;
    for (hyp_iterator it = hyp_table_begin(d->table); it.entry; hyp_iterator_next(d->table, &it))
        v.push_back(it.entry->hyp);
    return v;
}

TEST(DecoderSearch, FirstWordIsReportedOnceEveryHypothesisHasLeftIt) {
    auto lang = fixture_language();
    session s(lang.get(), qxmw::graph_payload(fixture_spec()), values(2.0f), false);
    ASSERT_TRUE(s.dec);
    const std::vector<int> frames = {H, I, BLANK, BLANK, O, H, BLANK, BLANK, H, I, BLANK, BLANK, BLANK, BLANK};
    const word_history_node *root = s.dec->history->root;
    const word_history_node *hi = nullptr;
    int all_left_call = -1;
    for (int l : frames) {
        const size_t before = s.out.size();
        ASSERT_EQ(s.feed(l), QX_STATUS_SUCCESS);
        if (!hi && root->child_count > 0) hi = root->children[0];
        bool all_left = hi != nullptr;
        for (hypothesis *h : hyps(s.dec.get())) all_left = all_left && h->history != root && descends_from(h->history, hi);
        if (all_left && all_left_call < 0) all_left_call = s.calls;
        if (s.out.size() > before && s.out[before].word == "Hi") {
            EXPECT_TRUE(all_left) << "reported while a hypothesis still spells the first word";
        }
    }
    ASSERT_GE(s.out.size(), 2u);
    EXPECT_EQ(s.out[0].piece, "Hi");
    EXPECT_EQ(s.out[0].word, "Hi");
    EXPECT_GE(s.out[0].call, all_left_call);
    EXPECT_LE(s.out[0].call, all_left_call + 1);
    // h at frame 1, i at frame 2; one decoder frame = 2 rows x 256 samples = 32 ms.
    EXPECT_FLOAT_EQ(s.out[0].start, 0.032f);
    EXPECT_FLOAT_EQ(s.out[0].end, 0.064f);
    // S = 2 tokens; T = both token frames; f = 4/8 (pushed to the first arc).
    const float on = one_hot(H)[H];
    float T = 0.0f - on;
    T = T - on;
    const float f = 0.5f;
    const float x = (T / 2.0f) * s.weights[1] + 2.0f * s.weights[0] + f * s.weights[2] + s.weights[3];
    EXPECT_FLOAT_EQ(s.out[0].confidence, 1.0f / (1.0f + expf(-x)));
    // The second word follows with a space once the third has begun.
    EXPECT_EQ(s.out[1].piece, " oh");
    EXPECT_FLOAT_EQ(s.out[1].start, 5 * 0.032f);
    EXPECT_FLOAT_EQ(s.out[1].end, 6 * 0.032f);
    EXPECT_EQ(s.out.size(), 2u);
    // The third word is pending, counted once from the best boundary hypothesis.
    const hypothesis *best = decoder_best_final(s.dec.get());
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(decoder_count_words(s.dec.get(), best), 1);
    EXPECT_EQ(s.dec->nothing_pending, 0);
}

TEST(DecoderSearch, WordEndHypothesisCountsAsAPendingWord) {
    auto lang = fixture_language();
    session s(lang.get(), qxmw::graph_payload(fixture_spec()), values(2.0f), false);
    ASSERT_TRUE(s.dec);
    EXPECT_EQ(s.dec->nothing_pending, 1);
    // One chunk: the pending flag follows every frame but a reporting one
    // that decides nothing.
    std::vector<float> rows;
    for (int l : {H, I, BLANK}) {
        const auto r = one_hot(l);
        rows.insert(rows.end(), r.begin(), r.end());
    }
    ASSERT_EQ(s.feed_rows(rows, 3), QX_STATUS_SUCCESS);
    const hypothesis *best = decoder_best_final(s.dec.get());
    ASSERT_NE(best, nullptr);
    // The best boundary is the word-end hypothesis itself (first visited).
    EXPECT_GE(best->label, 0);
    EXPECT_EQ(s.dec->graph->arc_word[best->label], 0);
    EXPECT_EQ(decoder_count_words(s.dec.get(), best), 1);
    EXPECT_EQ(s.dec->nothing_pending, 0);
    EXPECT_TRUE(s.out.empty());
    // A reporting frame that decides nothing leaves the flag as it was.
    s.dec->nothing_pending = 1;
    ASSERT_EQ(s.feed(BLANK), QX_STATUS_SUCCESS);
    EXPECT_TRUE(s.out.empty());
    EXPECT_EQ(s.dec->nothing_pending, 1);
}

TEST(DecoderSearch, TableKeysAndSharedMarkNodes) {
    auto lang = fixture_language();
    session s(lang.get(), qxmw::graph_payload(fixture_spec()), values(2.0f), true);
    ASSERT_TRUE(s.dec);
    beam_decoder *d = s.dec.get();
    hypothesis *root = hyps(d)[0];
    hypothesis_table *t = hyp_table_create(DECODER_TABLE_SIZE);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(hyp_extend(d, t, 4, 0, 0, root, 1.0f, 1.0f, 0.5f), QX_STATUS_SUCCESS);
    // Equal cost: the earlier hypothesis stays.
    ASSERT_EQ(hyp_extend(d, t, 4, 0, 4, root, 1.0f, 1.0f, 0.5f), QX_STATUS_SUCCESS);
    EXPECT_EQ(t->count, 1);
    EXPECT_EQ(hyp_table_find(t, 4, 0)->label, 0);
    // Same state, other blank flag: both kept.
    ASSERT_EQ(hyp_extend(d, t, 4, 1, 0, root, 2.0f, 2.0f, 0.5f), QX_STATUS_SUCCESS);
    EXPECT_EQ(t->count, 2);
    // Lower cost replaces.
    ASSERT_EQ(hyp_extend(d, t, 4, 0, 4, root, 0.5f, 0.5f, 1.5f), QX_STATUS_SUCCESS);
    EXPECT_EQ(t->count, 2);
    EXPECT_EQ(hyp_table_find(t, 4, 0)->label, 4);
    // A mark inserted twice from the same history shares one child node.
    const int32_t mark = d->punctuation_ids[0];
    EXPECT_EQ(mark, ~DOT);
    ASSERT_EQ(hyp_extend(d, t, 1, 0, mark, root, 1.0f, 1.0f, 0.0f), QX_STATUS_SUCCESS);
    ASSERT_EQ(hyp_extend(d, t, 2, 0, mark, root, 1.0f, 1.0f, 0.0f), QX_STATUS_SUCCESS);
    ASSERT_EQ(root->history->child_count, 1);
    EXPECT_EQ(root->history->children[0]->key, mark);
    EXPECT_EQ(root->history->children[0]->references, 2);
    hyp_table_free(t);
    EXPECT_EQ(root->history->child_count, 0);
    EXPECT_EQ(d->hypotheses->live, 1);
}

// A table of thousands of hypotheses finds, replaces and removes them through
// its index as a small one does through its buckets, states spread far
// beyond the index's size included.
TEST(DecoderSearch, LargeTableFindsReplacesAndRemoves) {
    auto lang = fixture_language();
    session s(lang.get(), qxmw::graph_payload(fixture_spec()), values(2.0f), false);
    ASSERT_TRUE(s.dec);
    beam_decoder *d = s.dec.get();
    hypothesis *root = hyps(d)[0];
    hypothesis_table *t = hyp_table_create(DECODER_TABLE_SIZE);
    ASSERT_NE(t, nullptr);
    const int32_t n = 6000;
    auto state = [](int32_t i) { return (int32_t)(((int64_t)i * 7919) % 1000003); };
    auto cost = [](int32_t i, float lower) { return 100.0f + (float)i - lower; };
    for (int32_t i = 0; i < n; i++)
        ASSERT_EQ(hyp_extend(d, t, state(i), (uint8_t)(i % 2), 0, root, cost(i, 0), 0.0f, 0.0f), QX_STATUS_SUCCESS);
    EXPECT_EQ(t->count, n);
    EXPECT_NE(t->index, nullptr);
    // Every third one replaced by a cheaper one; the other blank flag is another key.
    for (int32_t i = 0; i < n; i += 3)
        ASSERT_EQ(hyp_extend(d, t, state(i), (uint8_t)(i % 2), 0, root, cost(i, 0.5f), 0.0f, 0.0f), QX_STATUS_SUCCESS);
    EXPECT_EQ(t->count, n);
    for (int32_t i = 0; i < n; i++) {
        const hypothesis *h = hyp_table_find(t, state(i), (uint8_t)(i % 2));
        ASSERT_NE(h, nullptr) << i;
        EXPECT_EQ(h->cost, cost(i, i % 3 == 0 ? 0.5f : 0.0f)) << i;
        EXPECT_EQ(hyp_table_find(t, state(i), (uint8_t)(1 - i % 2)), nullptr) << i;
    }
    // Remove the odd ones in iteration order; the rest stay findable.
    hyp_iterator it = hyp_table_begin(t);
    while (it.entry) {
        if (it.entry->hyp->blank) hyp_table_remove_next(t, &it);
        else hyp_iterator_next(t, &it);
    }
    EXPECT_EQ(t->count, n / 2);
    int32_t visited = 0;
    for (it = hyp_table_begin(t); it.entry; hyp_iterator_next(t, &it)) visited++;
    EXPECT_EQ(visited, n / 2);
    for (int32_t i = 0; i < n; i++)
        EXPECT_EQ(hyp_table_find(t, state(i), (uint8_t)(i % 2)) != nullptr, i % 2 == 0) << i;
    hyp_table_free(t);
    EXPECT_EQ(d->hypotheses->live, 1);
}

// A node's children grow by doubling: thousands of them cost one allocation
// each and a few for the array; they leave in any order, the others keeping
// their places known.
TEST(DecoderSearch, HistoryChildrenGrowByDoubling) {
    word_history_node parent{};
    parent.references = 1;  // held: it outlives its children
    const int32_t n = 4096;
    std::vector<word_history_node *> children((size_t)n);
    mem_fail_after(INT64_MAX);
    for (int32_t i = 0; i < n; i++)
        ASSERT_EQ(word_history_add(&parent, 1 + i % 7, 0, 0, i, i, 0.0f, 0.0f, &children[(size_t)i]), QX_STATUS_SUCCESS);
    const int64_t allocations = mem_alloc_count();
    mem_fail_after(-1);
    EXPECT_EQ(parent.child_count, n);
    EXPECT_LE(allocations, n + 12);
    std::mt19937 r(5);
    std::shuffle(children.begin(), children.end(), r);
    for (int32_t i = 0; i < n; i++) {
        word_history_node *c = children[(size_t)i];
        c->references = 0;
        word_history_release(c);
        ASSERT_EQ(parent.child_count, n - 1 - i);
        for (int32_t k = 0; k < parent.child_count; k += 97) EXPECT_EQ(parent.children[k]->index, k);
    }
    EXPECT_EQ(parent.children, nullptr);
    // A mark is found among the children by its key and frame.
    word_history_node *a = nullptr, *b = nullptr;
    ASSERT_EQ(word_history_add(&parent, ~3, 0, 0, 7, 7, 0.0f, 0.0f, &a), QX_STATUS_SUCCESS);
    ASSERT_EQ(word_history_add(&parent, ~3, 0, 0, 8, 8, 0.0f, 0.0f, &b), QX_STATUS_SUCCESS);
    EXPECT_EQ(word_history_find(&parent, ~3, 7), a);
    EXPECT_EQ(word_history_find(&parent, ~3, 8), b);
    EXPECT_EQ(word_history_find(&parent, ~3, 9), nullptr);
    for (word_history_node *c : {a, b}) {
        c->references = 0;
        word_history_release(c);
    }
}

TEST(DecoderSearch, RepeatedMarkIsReportedOnce) {
    // With whole paths kept the reported nodes stay in the tree and can be
    // inspected; by default the tree above the emitted node's parent is
    // released, which must not change what is reported.
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        auto lang = fixture_language();
        session s(lang.get(), qxmw::graph_payload(fixture_spec()), values(2.0f), true);
        ASSERT_TRUE(s.dec);
        s.dec->keep_whole_paths = whole;
        s.feed_all({H, I, DOT, DOT, DOT});
        // Three frames of the mark: a chain of three nodes with the same key.
        hypothesis *best = nullptr;
        for (hypothesis *h : hyps(s.dec.get()))
            if (!best || h->cost < best->cost) best = h;
        ASSERT_NE(best, nullptr);
        const word_history_node *n = best->history;
        for (int i = 0; whole && i < 3; i++, n = n->parent) {
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->key, ~DOT);
        }
        if (whole) {
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->key, 1);  // "hi"
        }
        s.feed_all({O, H, BLANK, BLANK, H, I, BLANK, BLANK, BLANK});
        EXPECT_EQ(s.text().substr(0, 6), "Hi. Oh");
        size_t marks = 0;
        for (const auto &r : s.out) marks += r.word == ".";
        EXPECT_EQ(marks, 1u);
        ASSERT_GE(s.out.size(), 2u);
        // An inserted mark: no leading space, confidence 1, the frame it was chosen.
        EXPECT_EQ(s.out[1].piece, ".");
        EXPECT_FLOAT_EQ(s.out[1].confidence, 1.0f);
        EXPECT_FLOAT_EQ(s.out[1].start, 3 * 0.032f);
        EXPECT_FLOAT_EQ(s.out[1].end, 3 * 0.032f);
    }
}

TEST(DecoderSearch, PunctuationWordsAreDroppedWithoutAutomaticPunctuation) {
    auto lang = fixture_language();
    qxmw::graph_spec g;
    g.words = {".", "hi"};
    g.pronunciations = {{0, {DOT}}, {1, {H, I}}};
    g.ngrams = {{{0}, 2, 0}, {{1}, 2, 0}};
    session s(lang.get(), qxmw::graph_payload(g), values(2.0f), false);
    ASSERT_TRUE(s.dec);
    for (int l : {H, I, BLANK, DOT, BLANK, H, I, BLANK, H, I, BLANK, BLANK}) {
        ASSERT_EQ(s.feed(l), QX_STATUS_SUCCESS);
        for (hypothesis *h : hyps(s.dec.get())) EXPECT_FALSE(decoder_is_punctuation_id(h->label));
    }
    ASSERT_GE(s.out.size(), 2u);
    for (const auto &r : s.out) EXPECT_NE(r.word, ".");
    EXPECT_EQ(s.out[0].piece, "Hi");
    EXPECT_EQ(s.out[1].piece, " hi");
}

// Count pruning keeps the DECODER_MAX_HYPS best of a frame, and every
// hypothesis tied with the worst of them; written in terms of the limit, so
// that it tests another limit as well.
TEST(DecoderSearch, CountPruningKeepsTheMaxHypsBest) {
    enum { LIMIT = DECODER_MAX_HYPS, WORDS = LIMIT + 44, TIE = LIMIT - 6 };
    auto lang = fixture_language();
    qxmw::graph_spec g;
    for (int k = 0; k < WORDS; k++) {
        char w[16];
        snprintf(w, sizeof w, "w%05d", k);
        g.words.push_back(w);
        g.pronunciations.push_back({k, {1 + k % 4}});
        g.ngrams.push_back({{k}, 0, 0});
    }
    graph_ptr graph(parse(qxmw::graph_payload(g), &lang->info));
    ASSERT_TRUE(graph);
    ASSERT_GT(graph->state_count, WORDS);
    const decoder_values v = values(2.0f);
    // With the root (cost 0), WORDS + 1 hypotheses: distinct costs keep the
    // LIMIT lowest, 0 .. LIMIT - 1; costs tied at TIE from TIE on keep all
    // (fewer than LIMIT lie below the tie).
    struct variant {
        const char *name;
        float (*cost)(int);
        int32_t kept;
        float worst;
    } variants[] = {
        {"distinct", [](int k) { return (float)k; }, LIMIT, (float)(LIMIT - 1)},
        {"ties at the limit", [](int k) { return (float)(k < TIE ? k : TIE); }, WORDS + 1, (float)TIE},
    };
    for (const variant &c : variants) {
        beam_decoder *d = nullptr;
        ASSERT_EQ(beam_decoder_create(graph.get(), &lang->info, &v, 0, OUTPUTS, &d), QX_STATUS_SUCCESS);
        hypothesis *root = hyps(d)[0];  // cost 0
        for (int k = 1; k <= WORDS; k++)
            ASSERT_EQ(hyp_extend(d, d->table, k, 1, 0, root, c.cost(k), 0.0f, 0.0f), QX_STATUS_SUCCESS);
        ASSERT_EQ(d->table->count, WORDS + 1);
        decoder_prune_count(d);
        EXPECT_EQ(d->table->count, c.kept) << c.name;
        float worst = 0;
        for (hypothesis *h : hyps(d)) worst = fmaxf(worst, h->cost);
        EXPECT_EQ(worst, c.worst) << c.name;
        beam_decoder_free(d);
    }
}

TEST(DecoderSearch, OutputBeamSwitchAndBoundaryQuery) {
    auto lang = fixture_language();
    graph_ptr graph(parse(qxmw::graph_payload(fixture_spec()), &lang->info));
    ASSERT_TRUE(graph);
    const struct {
        int16_t q10;
        uint8_t on;
    } cases[] = {{-1024, 0}, {-1023, 1}, {-2048, 1}, {0, 1}, {512, 1}};
    for (const auto &c : cases) {
        const int16_t q[5] = {1024, 0, 0, 3072, c.q10};
        const decoder_values v = decoder_values_from_q10(q);
        beam_decoder *d = nullptr;
        ASSERT_EQ(beam_decoder_create(graph.get(), &lang->info, &v, 0, OUTPUTS, &d), QX_STATUS_SUCCESS);
        EXPECT_EQ(d->output_beam_on, c.on) << c.q10;
        EXPECT_FLOAT_EQ(d->beam, 3.0f);
        beam_decoder_free(d);
    }
    // With a tight output beam only the inside-word hypothesis of "h" is left
    // after one frame, so no hypothesis stands at a word boundary.
    for (float ob : {-1.0f, 0.5f}) {
        session s(lang.get(), qxmw::graph_payload(fixture_spec()), values(3.0f, ob), false);
        ASSERT_TRUE(s.dec);
        ASSERT_EQ(s.feed(H), QX_STATUS_SUCCESS);
        if (ob < 0) {
            EXPECT_NE(decoder_best_final(s.dec.get()), nullptr);
        } else {
            EXPECT_EQ(decoder_best_final(s.dec.get()), nullptr);
            EXPECT_EQ(s.dec->table->count, 1);
        }
    }
}

TEST(DecoderSearch, TextPiecesFollowSpacingCaseAndLanguage) {
    const struct {
        const char *code;
        bool spacing;
        const char *first_word;
        const char *want;
    } cases[] = {
        {"en", true, "hi", "Hi oh"},
        {"en", false, "hi", "Hioh"},
        {"ja", false, "hi#x", "Hioh"},
        {"ja", true, "hi#x", "Hi oh"},
        {"de", true, "hi#x", "Hi#x oh"},
    };
    for (const auto &c : cases) {
        auto lang = std::unique_ptr<language>(new language(c.code, {"h", "i", "o", "."}, {"."}, {"."}, c.spacing));
        qxmw::graph_spec g = fixture_spec();
        g.words[0] = c.first_word;
        session s(lang.get(), qxmw::graph_payload(g), values(2.0f), false);
        ASSERT_TRUE(s.dec);
        s.feed_all({H, I, BLANK, BLANK, O, H, BLANK, BLANK, H, I, BLANK, BLANK, BLANK});
        EXPECT_EQ(s.text(), c.want) << c.code << " " << c.spacing;
        for (const auto &r : s.out) EXPECT_EQ(r.word.find(' '), std::string::npos);
    }
}

TEST(DecoderSearch, CreationChecksSymbolsAndOutputs) {
    auto lang = fixture_language();
    graph_ptr graph(parse(qxmw::graph_payload(fixture_spec()), &lang->info));
    ASSERT_TRUE(graph);
    const decoder_values v = values(2.0f);
    beam_decoder *d = nullptr;
    // Token 3 ("o") is no output of a 3-output network.
    EXPECT_EQ(beam_decoder_create(graph.get(), &lang->info, &v, 0, 3, &d), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(d, nullptr);
    // A mark that is not a symbol.
    language missing("en", {"h", "i", "o", "!"}, {"."}, {"."}, true);
    EXPECT_EQ(beam_decoder_create(graph.get(), &missing.info, &v, 1, OUTPUTS, &d), QX_STATUS_INVALID_ARGUMENT);
    language no_symbols("en", {}, {"."}, {"."}, true);
    no_symbols.info.symbols = nullptr;
    EXPECT_EQ(beam_decoder_create(graph.get(), &no_symbols.info, &v, 1, OUTPUTS, &d), QX_STATUS_INVALID_ARGUMENT);
    // Without a punctuation list no symbol list is needed.
    language plain("en", {}, {}, {}, true);
    plain.info.symbols = nullptr;
    ASSERT_EQ(beam_decoder_create(graph.get(), &plain.info, &v, 1, OUTPUTS, &d), QX_STATUS_SUCCESS);
    beam_decoder_free(d);
    // Every allocation failure unwinds, also while marking the states from
    // which a back-off lowers the cost ("hi"'s back-off of -6 eighths).
    qxmw::graph_spec lowering = fixture_spec();
    lowering.ngrams[0].backoff = -6;
    graph_ptr lowering_graph(parse(qxmw::graph_payload(lowering), &lang->info));
    ASSERT_TRUE(lowering_graph);
    for (const decoding_graph *g : {graph.get(), lowering_graph.get()}) {
        for (qx_test::allocation_failures &f : qx_test::allocation_failures()) {
            const qx_status_t st = f.run([&] { return beam_decoder_create(g, &lang->info, &v, 1, OUTPUTS, &d); });
            if (!f.fired()) {
                ASSERT_EQ(st, QX_STATUS_SUCCESS);
                EXPECT_EQ(d->lowering != nullptr, g == lowering_graph.get());
                beam_decoder_free(d);
                break;
            }
            EXPECT_EQ(st, QX_STATUS_OUT_OF_MEMORY);
            EXPECT_EQ(d, nullptr);
        }
    }
}

TEST(DecoderSearch, ZeroTokenWordCyclesMustNotLowerTheirCost) {
    auto lang = fixture_language();
    // The empty word makes an epsilon cycle: root -> "" -> back-off -> root.
    qxmw::graph_spec g;
    g.words = {"", "hi"};
    g.pronunciations = {{0, {}}, {1, {H, I}}};
    g.ngrams = {{{0}, 2, 1}, {{1}, 2, 0}};
    graph_ptr graph(parse(qxmw::graph_payload(g), &lang->info));
    ASSERT_TRUE(graph);
    beam_decoder *d = nullptr;
    const decoder_values positive = values(3.0f, -1.0f, 1.0f);
    ASSERT_EQ(beam_decoder_create(graph.get(), &lang->info, &positive, 0, OUTPUTS, &d), QX_STATUS_SUCCESS);
    decoded_words w{};
    EXPECT_EQ(decoder_advance(d, one_hot(H).data(), 1, &kDecoderTime, nullptr, &w), QX_STATUS_SUCCESS);
    decoded_words_clear(&w);
    beam_decoder_free(d);
    // A negative graph scale would let the closure lower costs for ever.
    const decoder_values negative = values(3.0f, -1.0f, -1.0f);
    EXPECT_EQ(beam_decoder_create(graph.get(), &lang->info, &negative, 0, OUTPUTS, &d), QX_STATUS_INVALID_ARGUMENT);
}

// Only a cycle of zero-token words and back-offs whose total cost is
// negative is refused; cost-lowering arcs on cycles that do not lower the
// cost in total are accepted, and the closure of a frame ends on them.
TEST(DecoderSearch, OnlyNegativeZeroTokenCyclesAreRefused) {
    auto lang = fixture_language();
    struct Case {
        const char *what;
        int32_t empty_cost, empty_backoff, a_cost, a_backoff;  // eighths
        float scale;
        bool accepted;
        const char *named;  // a refusal's record names the cycle
    } cases[] = {
        {"a negative word-end arc on a cycle costing 2", 1, 1, -1, 3, 1.0f, true, ""},
        {"a negative back-off on a cycle costing 0", 1, 1, 2, -2, 1.0f, true, ""},
        {"a cycle costing -2", 1, 1, -3, 1, 1.0f, false,
         "2 arcs through state 0 whose weights add up to -2 eighths: with the graph weight scale 1 each round of it "
         "lowers a cost by 0.25."},
        {"a cycle costing 0 beside one costing -1", 1, -1, 1, -2, 1.0f, false,
         "2 arcs through state 0 whose weights add up to -1 eighths: with the graph weight scale 1 each round of it "
         "lowers a cost by 0.125."},
        {"negative scale over cycles of cost 0 and -2", 1, -1, -3, 1, -1.0f, true, ""},
        {"negative scale over a cycle of cost 2", 1, 1, 1, 1, -1.0f, false,
         "2 arcs through state 0 whose weights add up to 2 eighths: with the graph weight scale -1 each round of it "
         "lowers a cost by 0.25."},
        {"zero scale", -5, -5, -5, -5, 0.0f, true, ""},
    };
    for (const Case &c : cases) {
        // Words "" and "a" have no tokens: 0 -> word end -> context -> back-off -> 0.
        qxmw::graph_spec g;
        g.words = {"", "a", "hi"};
        g.pronunciations = {{0, {}}, {1, {}}, {2, {H, I}}};
        // Each zero-token unigram has a bigram below it so its back-off is stored.
        g.ngrams = {{{0}, c.empty_cost, c.empty_backoff}, {{1}, c.a_cost, c.a_backoff}, {{2}, 2, 0},
                    {{0, 2}, 1, 0},  {{1, 2}, 1, 0}};
        graph_ptr graph(parse(qxmw::graph_payload(g), &lang->info));
        ASSERT_TRUE(graph) << c.what;
        const decoder_values v = values(3.0f, -1.0f, c.scale);
        beam_decoder *d = nullptr;
        error_stack_begin_call();
        const qx_status_t st = beam_decoder_create(graph.get(), &lang->info, &v, 0, OUTPUTS, &d);
        if (!c.accepted) {
            EXPECT_EQ(st, QX_STATUS_INVALID_ARGUMENT) << c.what;
            EXPECT_EQ(d, nullptr) << c.what;
            const std::vector<std::string> m = error_messages();
            ASSERT_EQ(m.size(), 1u) << c.what;
            EXPECT_NE(m[0].find(std::string("000000D3: Model file is invalid: the decoding graph's word-end and "
                                             "back-off arcs make a cycle of ") +
                                 c.named),
                      std::string::npos)
                << c.what << ": " << m[0];
            continue;
        }
        ASSERT_EQ(st, QX_STATUS_SUCCESS) << c.what;
        decoded_words w{};
        for (int label : {H, I, BLANK}) {
            EXPECT_EQ(decoder_advance(d, one_hot(label).data(), 1, &kDecoderTime, nullptr, &w), QX_STATUS_SUCCESS)
                << c.what;
            decoded_words_clear(&w);
        }
        beam_decoder_free(d);
    }
}

TEST(DecoderSearch, EmptyBeamFailsWithInvalidState) {
    auto lang = fixture_language();
    session s(lang.get(), qxmw::graph_payload(fixture_spec()), values(2.0f), false);
    ASSERT_TRUE(s.dec);
    error_stack_begin_call();
    EXPECT_EQ(s.feed_rows(std::vector<float>(OUTPUTS, NAN), 1), QX_STATUS_INVALID_STATE);
    const auto msgs = error_messages();
    ASSERT_FALSE(msgs.empty());
    EXPECT_NE(msgs.back().find("00000136: 406fcef"), std::string::npos);
    EXPECT_EQ(s.dec->table->count, 0);
    // Every later call fails at its first frame, which counts like any
    // failing frame.
    EXPECT_EQ(s.dec->frame_counter, 1);
    EXPECT_EQ(s.feed_rows(one_hot(H), 1), QX_STATUS_INVALID_STATE);
    EXPECT_EQ(s.feed_rows(std::vector<float>(), 0), QX_STATUS_SUCCESS) << "no frame, no failure";
    EXPECT_EQ(s.dec->frame_counter, 2);
    EXPECT_EQ(error_messages(), std::vector<std::string>(1, "ee4c299 00000136: 406fcef"));
    // Reset recovers.
    ASSERT_EQ(beam_decoder_reset(s.dec.get()), QX_STATUS_SUCCESS);
    EXPECT_EQ(s.feed(H), QX_STATUS_SUCCESS);
}

TEST(DecoderSearch, AllocationFailuresWhileDecodingLeaveAConsistentDecoder) {
    auto lang = fixture_language();
    const std::vector<uint8_t> payload = qxmw::graph_payload(fixture_spec());
    const std::vector<int> frames = {H, I, DOT, DOT, O, H, BLANK, H, I, BLANK, BLANK};
    for (qx_test::allocation_failures &f : qx_test::allocation_failures(400)) {
        session s(lang.get(), payload, values(2.0f), true);
        ASSERT_TRUE(s.dec);
        const qx_status_t st = f.run([&] {
            qx_status_t status = QX_STATUS_SUCCESS;
            for (int l : frames) {
                status = s.feed(l);
                if (status != QX_STATUS_SUCCESS) break;
            }
            return status;
        });
        error_messages();
        if (!f.fired()) break;
        EXPECT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << f.k();
        // The decoder still resets and decodes.
        ASSERT_EQ(beam_decoder_reset(s.dec.get()), QX_STATUS_SUCCESS);
        ASSERT_EQ(s.feed(H), QX_STATUS_SUCCESS);
    }
}

// Score rows of a spoken label sequence: the label at 0.7, the rest spread
// unevenly, so that several paths stay in a beam of 4.
std::vector<float> spoken_rows(const std::vector<int> &labels) {
    std::mt19937 r(11);
    std::uniform_real_distribution<float> u(0.2f, 1.0f);
    std::vector<float> rows;
    for (int label : labels) {
        float p[OUTPUTS], rest = 0.0f;
        for (float &x : p) rest += (x = u(r));
        rest -= p[label];
        for (int k = 0; k < OUTPUTS; k++) rows.push_back(log10f(k == label ? 0.7f : 0.3f * p[k] / rest));
    }
    return rows;
}

// The search as later frames see it: every hypothesis with its word history,
// and the writing flags.
std::vector<std::string> search_state(const beam_decoder *d) {
    std::vector<std::string> out;
    for (hypothesis *h : hyps(d)) {
        std::string line = std::to_string(h->state) + "/" + std::to_string(h->blank) + " label " +
                           std::to_string(h->label) + " frame " + std::to_string(h->frame) + " cost " +
                           std::to_string(h->cost) + " " + std::to_string(h->acoustic) + " " +
                           std::to_string(h->graph) + " words";
        for (const word_history_node *n = h->history; n; n = n->parent) line += " " + std::to_string(n->key);
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    out.push_back("frame " + std::to_string(d->frame_counter) + " flags " + std::to_string(d->writing.at_start) +
                  std::to_string(d->writing.capitalise_next) + std::to_string(d->writing.last_was_punctuation) + " emitted " +
                  std::to_string(d->history->emitted->key));
    return out;
}

// The words reported, with their times and confidences (not the call that
// reported them).
std::vector<std::string> reports(const session &s) {
    std::vector<std::string> out;
    for (const auto &r : s.out)
        out.push_back("[" + r.piece + "] " + std::to_string(r.start) + "-" + std::to_string(r.end) + " " +
                      std::to_string(r.confidence));
    return out;
}

// Out of memory at any allocation of a decoding step leaves the search as it
// was before the failing frame, that frame not counted, and keeps the words a
// failed report would have given: once the rows it did not decode are decoded
// (as the engine's next call does), the search, the words and their times are
// those of a decoder that never failed.
TEST(DecoderSearch, FailedStepLosesNothingOnceItsRowsAreDecodedAgain) {
    auto lang = fixture_language();
    const std::vector<uint8_t> payload = qxmw::graph_payload(fixture_spec());
    const int32_t chunk = 4;
    const std::vector<float> rows = spoken_rows({H, I, BLANK, DOT, O, H, BLANK, BLANK, H, I, BLANK, BLANK,  //
                                                 O, H, DOT, BLANK, H, I, BLANK, BLANK, BLANK, BLANK, BLANK, BLANK});
    const int32_t chunks = (int32_t)rows.size() / (OUTPUTS * chunk);
    auto chunk_rows = [&](int32_t c) { return std::vector<float>(rows.data() + (size_t)(c * chunk * OUTPUTS),
                                                                 rows.data() + (size_t)((c + 1) * chunk * OUTPUTS)); };
    // The output beam stays off: the last frame of a chunk decoded without
    // output would be pruned otherwise.
    const decoder_values v = values(4.0f);
    session ref(lang.get(), payload, v, true);
    ASSERT_TRUE(ref.dec);
    for (int32_t c = 0; c < chunks; c++) ASSERT_EQ(ref.feed_rows(chunk_rows(c), chunk), QX_STATUS_SUCCESS);
    ASSERT_FALSE(ref.out.empty());
    for (const int32_t failing : {0, 1, 2}) {
        qx_test::allocation_failures sweep;
        for (qx_test::allocation_failures &f : sweep) {
            SCOPED_TRACE("chunk " + std::to_string(failing) + ", allocation " + std::to_string(f.k()));
            session dist(lang.get(), payload, v, true);
            ASSERT_TRUE(dist.dec);
            for (int32_t c = 0; c < failing; c++)
                ASSERT_EQ(dist.feed_rows(chunk_rows(c), chunk), QX_STATUS_SUCCESS);
            const size_t reported = dist.out.size();
            const int32_t counter = dist.dec->frame_counter;
            error_stack_begin_call();
            const std::vector<float> failing_rows = chunk_rows(failing);
            const qx_status_t st = f.run([&] { return dist.feed_rows(failing_rows, chunk); });
            if (!f.fired()) {
                ASSERT_EQ(st, QX_STATUS_SUCCESS);
                break;
            }
            ASSERT_EQ(st, QX_STATUS_OUT_OF_MEMORY);
            EXPECT_EQ(dist.out.size(), reported) << "a failed step reports nothing";
            const int32_t decoded = dist.dec->frame_counter - counter;
            ASSERT_GE(decoded, 0);
            ASSERT_LE(decoded, chunk);
            const std::vector<float> rest(failing_rows.begin() + (size_t)decoded * OUTPUTS, failing_rows.end());
            ASSERT_EQ(dist.feed_rows(rest, chunk - decoded), QX_STATUS_SUCCESS);
            for (int32_t c = failing + 1; c < chunks; c++)
                ASSERT_EQ(dist.feed_rows(chunk_rows(c), chunk), QX_STATUS_SUCCESS);
            EXPECT_EQ(search_state(dist.dec.get()), search_state(ref.dec.get()));
            EXPECT_EQ(reports(dist), reports(ref));
        }
        EXPECT_GT(sweep.failures(), 10) << "chunk " << failing;
    }
}

TEST(DecoderSearch, LongRandomRunThenResetReturnsToTheStartState) {
    auto lang = fixture_language();
    session s(lang.get(), qxmw::graph_payload(fixture_spec()), values(4.0f), true);
    ASSERT_TRUE(s.dec);
    std::mt19937 r(7);
    std::uniform_real_distribution<float> u(0.01f, 1.0f);
    const int32_t chunk = 4;
    std::vector<float> rows((size_t)(OUTPUTS * chunk));
    for (int frame = 0; frame < 10000; frame += chunk) {
        for (int j = 0; j < chunk; j++) {
            float sum = 0, p[OUTPUTS];
            for (float &x : p) sum += (x = u(r));
            for (int k = 0; k < OUTPUTS; k++) rows[(size_t)(j * OUTPUTS + k)] = log10f(p[k] / sum);
        }
        ASSERT_EQ(s.feed_rows(rows, chunk), QX_STATUS_SUCCESS);
        ASSERT_LE(s.dec->table->count, DECODER_MAX_HYPS + 64);
    }
    EXPECT_EQ(s.dec->frame_counter, 10000);
    EXPECT_FALSE(s.out.empty());
    for (const auto &w : s.out) {
        if (w.start < 0) continue;
        EXPECT_LE(w.start, w.end);
        // Times are whole decoder frames (32 ms).
        EXPECT_NEAR(w.start / 0.032f, roundf(w.start / 0.032f), 1e-3f);
        EXPECT_GE(w.confidence, 0.0f);
        EXPECT_LE(w.confidence, 1.0f);
    }
    ASSERT_EQ(beam_decoder_reset(s.dec.get()), QX_STATUS_SUCCESS);
    beam_decoder *d = s.dec.get();
    EXPECT_EQ(d->hypotheses->live, 1);
    EXPECT_EQ(d->hypotheses->chunk_count, 1);
    EXPECT_EQ(d->table->count, 1);
    EXPECT_EQ(d->history->root->child_count, 0);
    EXPECT_EQ(d->history->emitted, d->history->root);
    EXPECT_EQ(d->frame_counter, 10000);
    EXPECT_EQ(hyps(d)[0]->frame, 10000);
    EXPECT_EQ(d->writing.at_start, 1);
    EXPECT_EQ(d->writing.capitalise_next, 1);
    EXPECT_EQ(d->nothing_pending, 1);
    // The next utterance's times continue from the frame counter.
    s.out.clear();
    d->beam = 2.0f;
    s.feed_all({H, I, BLANK, BLANK, O, H, BLANK, BLANK, BLANK, BLANK, BLANK, BLANK});
    ASSERT_FALSE(s.out.empty());
    EXPECT_EQ(s.out[0].piece, "Hi");
    EXPECT_FLOAT_EQ(s.out[0].start, decoder_frame_seconds(10001, 2));
}

TEST(DecoderSearch, WordTimesDoNotOverflowAfterLongStreams) {
    EXPECT_EQ(decoder_frame_seconds(-1, 2), -1.0f);
    EXPECT_FLOAT_EQ(decoder_frame_seconds(1, 2), 0.032f);
    EXPECT_FLOAT_EQ(decoder_frame_seconds(3, 1), 0.048f);
    // 5,000,000 frames x 2 rows x 256 samples exceeds int32 (about 44 hours).
    EXPECT_NEAR(decoder_frame_seconds(5000000, 2), 160000.0f, 0.02f);
    auto lang = fixture_language();
    session s(lang.get(), qxmw::graph_payload(fixture_spec()), values(2.0f), false);
    ASSERT_TRUE(s.dec);
    s.dec->frame_counter = 5000000;
    ASSERT_EQ(beam_decoder_reset(s.dec.get()), QX_STATUS_SUCCESS);
    s.feed_all({H, I, BLANK, BLANK, O, H, BLANK, BLANK, BLANK, BLANK, BLANK, BLANK});
    ASSERT_FALSE(s.out.empty());
    EXPECT_GT(s.out[0].start, 160000.0f);
    EXPECT_LT(s.out[0].start, 160000.1f);
    EXPECT_EQ(s.out[0].start, decoder_frame_seconds(5000001, 2));
    EXPECT_EQ(s.out[0].end, decoder_frame_seconds(5000002, 2));
}

// Word times count the caller's audio: an utterance's decoder frames map
// onto the audio frames after the ones before it (and after a gap of frames
// that never reached the decoder), and padding decoded past its audio takes
// the time of its last audio frame.
TEST(DecoderSearch, FrameClockCountsTheCallersAudio) {
    // The third utterance: 30 decoder frames so far (padding included), 20
    // audio frames before it, 5 of its own.
    const frame_clock clock = {2, 30, 20, 5, 0, 0};
    const struct {
        int64_t frame;
        float seconds;
    } cases[] = {
        {-1, -1.0f},        // no token frame
        {31, 21 * 0.032f},  // its first frame
        {35, 25 * 0.032f},  // its last audio frame
        {36, 25 * 0.032f},  // padding
        {99, 25 * 0.032f},
        {30, 20 * 0.032f},  // before its first frame (not reported): never earlier than its start
    };
    for (const auto &c : cases) EXPECT_FLOAT_EQ(frame_clock_seconds(&clock, c.frame), c.seconds) << c.frame;
    // Two audio frames missing before its third frame: the frames from it on
    // come that much later, the ones before it keep their times.
    const frame_clock gap = {2, 30, 20, 5, 33, 2};
    const struct {
        int64_t frame;
        float seconds;
    } gap_cases[] = {{31, 21 * 0.032f}, {32, 22 * 0.032f}, {33, 25 * 0.032f}, {35, 27 * 0.032f}, {36, 27 * 0.032f}};
    for (const auto &c : gap_cases) EXPECT_FLOAT_EQ(frame_clock_seconds(&gap, c.frame), c.seconds) << c.frame;
    const frame_clock one_row = {1, 0, 0, 2, 0, 0};
    EXPECT_FLOAT_EQ(frame_clock_seconds(&one_row, 2), 0.032f);
    // Decoder time: every decoded frame is audio.
    EXPECT_EQ(frame_clock_seconds(&kDecoderTime, 5000001), decoder_frame_seconds(5000001, 2));
}

TEST(DecoderSearch, ConfidenceFormula) {
    const float w[4] = {0.25f, -1.0f, -0.5f, 1.0f};
    EXPECT_EQ(decoder_word_confidence(w, 0, 5.0f, 3.0f), 1.0f);
    const float x = (3.0f / 3.0f) * -1.0f + 3.0f * 0.25f + 2.0f * -0.5f + 1.0f;
    EXPECT_FLOAT_EQ(decoder_word_confidence(w, 3, 3.0f, 2.0f), 1.0f / (1.0f + expf(-x)));
}

}  // namespace

#include "engine/engine.h"
#include "engine/model/vellith.h"

namespace {

TEST(DecoderSearch, EngineStepDeliversTranscriptAndWords) {
    auto lang = fixture_language();
    graph_ptr graph(parse(qxmw::graph_payload(fixture_spec()), &lang->info));
    ASSERT_TRUE(graph);
    const decoder_values v = values(2.0f);
    beam_decoder *d = nullptr;
    ASSERT_EQ(beam_decoder_create(graph.get(), &lang->info, &v, 0, OUTPUTS, &d), QX_STATUS_SUCCESS);
    decoder_ptr owner(d);
    word_confidence wc = {{0.1f, -0.5f, -0.3f, 2.0f}};
    qx_vellith_t engine{};
    engine.decoder = d;
    engine.language = &lang->info;
    engine.graph = graph.get();
    engine.rows_per_call = 2;
    engine.clock = kDecoderTime;
    engine.calls_per_chunk = 4;
    engine.confidence = &wc;
    std::vector<float> rows;
    engine.host_scores = nullptr;
    std::string transcript;
    int32_t total = 0;
    const std::vector<int> labels = {H, I, BLANK, BLANK, O, H, BLANK, BLANK, H, I, BLANK, BLANK};
    for (size_t c = 0; c < labels.size(); c += 4) {
        rows.clear();
        for (size_t j = c; j < c + 4; j++) {
            const auto r = one_hot(labels[j]);
            rows.insert(rows.end(), r.begin(), r.end());
        }
        engine.host_scores = rows.data();
        engine.rows_undecoded = engine.calls_per_chunk;  // as a network run leaves them
        call_words decided = {{0, nullptr, nullptr}, false};
        ASSERT_EQ(decoder_step(&engine, &decided), QX_STATUS_SUCCESS);
        EXPECT_EQ(engine.rows_undecoded, 0);
        call_output out = {};
        ASSERT_EQ(engine_deliver_words(&engine, &decided, false, &out), QX_STATUS_SUCCESS);
        char *text = nullptr;
        int32_t n = -1;
        qx_vellith_word_t *words = nullptr;
        ASSERT_EQ(call_output_deliver(&out, &text, &n, &words), QX_STATUS_SUCCESS);
        ASSERT_NE(text, nullptr);
        transcript += text;
        total += n;
        for (int32_t i = 0; i < n; i++) mem_free(words[i].word);
        mem_free(words);
        mem_free(text);
    }
    EXPECT_EQ(transcript, "Hi oh");
    EXPECT_EQ(total, 2);
    // Without words (finalisation's padding) the chunk is decoded, nothing reported.
    engine.rows_undecoded = engine.calls_per_chunk;
    EXPECT_EQ(decoder_step(&engine, nullptr), QX_STATUS_SUCCESS);
    EXPECT_EQ(d->frame_counter, 16);
}

}  // namespace

namespace {

// Word values of a history node. "a" and "aa" share one pronunciation, so the
// pushed weights leave 8 eighths on the word-end arc of "aa"; the bigram
// (aa, b) is free. A word's costs start at the previous word's end
// hypothesis (or the root) and end before its own word-end arc.
TEST(DecoderSearch, WordValuesStartAtThePreviousWordEnd) {
    auto lang = fixture_language();
    qxmw::graph_spec g;
    g.words = {"a", "aa", "b"};
    g.pronunciations = {{0, {1}}, {1, {1}}, {2, {2}}};
    g.ngrams = {{{0}, 4, 0}, {{1}, 12, 0}, {{1, 2}, 0, 0}, {{2}, 16, 0}};
    session s(lang.get(), qxmw::graph_payload(g), values(2.0f), false);
    ASSERT_TRUE(s.dec);
    // Word-end weights after pushing: "a" 0, "aa" 8 (the shared token arc holds 4).
    s.feed_all({1, BLANK, 2, BLANK});
    const word_history_node *root = s.dec->history->root;
    const word_history_node *aa = word_history_find(root, 2, 1);
    ASSERT_NE(aa, nullptr);
    const word_history_node *b = word_history_find(aa, 3, 3);
    ASSERT_NE(b, nullptr);
    const float on = -one_hot(1)[1];
    // "aa": from the root through its token arc (4/8), without its word end.
    EXPECT_EQ(aa->token_count, 1);
    EXPECT_EQ(aa->first_frame, 1);
    EXPECT_EQ(aa->last_frame, 1);
    EXPECT_FLOAT_EQ(aa->graph_cost, 0.5f);
    EXPECT_FLOAT_EQ(aa->acoustic_cost, on);
    // "b": after the word end of "aa" (its 8/8 stays with "aa"'s path): the
    // blank frame and the token frame, through a free bigram arc.
    EXPECT_EQ(b->token_count, 1);
    EXPECT_EQ(b->first_frame, 3);
    EXPECT_EQ(b->last_frame, 3);
    EXPECT_FLOAT_EQ(b->graph_cost, 0.0f);
    EXPECT_NEAR(b->acoustic_cost, 2 * on, 1e-6f);
}

// A word-level vocabulary: symbols w1 .. w(outputs - 2) and ".", every
// symbol but the mark a word of one token with a unigram cost of its own.
std::unique_ptr<language> wide_language(int32_t outputs) {
    std::vector<std::string> symbols;
    for (int32_t i = 1; i < outputs - 1; i++) symbols.push_back("w" + std::to_string(i));
    symbols.push_back(".");
    return std::unique_ptr<language>(new language("en", symbols, {"."}, {"."}, true));
}

qxmw::graph_spec wide_spec(int32_t outputs) {
    qxmw::graph_spec g;
    std::vector<std::pair<std::string, int32_t>> words;
    for (int32_t i = 1; i < outputs - 1; i++) words.push_back({"w" + std::to_string(i), i});
    std::sort(words.begin(), words.end());
    for (size_t k = 0; k < words.size(); k++) {
        g.words.push_back(words[k].first);
        g.pronunciations.push_back({(int32_t)k, {words[k].second}});
        g.ngrams.push_back({{(int32_t)k}, 8 + (int32_t)(k % 5), 0});
    }
    return g;
}

// Rows of near-even scores over `outputs` outputs, one of them raised by
// `peak` times the rest.
std::vector<float> even_rows(uint32_t seed, int32_t outputs, int32_t frames, float peak) {
    std::mt19937 r(seed);
    std::uniform_real_distribution<float> u(0.5f, 1.0f);
    std::vector<float> rows;
    std::vector<float> p((size_t)outputs);
    for (int32_t f = 0; f < frames; f++) {
        float sum = 0.0f;
        for (float &x : p) sum += (x = u(r));
        const float raise = peak * sum;
        p[r() % (uint32_t)outputs] += raise;
        sum += raise;
        for (float x : p) rows.push_back(log10f(x / sum));
    }
    return rows;
}

// The search in the table's order of iteration, exactly: every hypothesis
// with its path back to where it was cut and its word history with each
// node's values, and the decoder's marks and flags.
std::vector<std::string> search_in_order(const beam_decoder *d) {
    auto bits = [](float f) {
        uint32_t u;
        memcpy(&u, &f, sizeof u);
        return std::to_string(u);
    };
    std::vector<std::string> out;
    for (const hypothesis *h : hyps(d)) {
        std::string line;
        for (const hypothesis *p = h; p; p = p->prev)
            line += std::to_string(p->state) + "/" + std::to_string(p->blank) + " " + std::to_string(p->label) + " " +
                    std::to_string(p->frame) + " " + bits(p->cost) + " " + bits(p->acoustic) + " " + bits(p->graph) +
                    "; ";
        line += "words";
        for (const word_history_node *n = h->history; n; n = n->parent)
            line += " " + std::to_string(n->key) + " seen " + std::to_string(n->last_seen) + " frames " +
                    std::to_string(n->first_frame) + "-" + std::to_string(n->last_frame) + " tokens " +
                    std::to_string(n->token_count) + " " + bits(n->acoustic_cost) + " " + bits(n->graph_cost) +
                    " children " + std::to_string(n->child_count);
        out.push_back(line);
    }
    out.push_back("emitted " + std::to_string(d->history->emitted->key) + " seen " +
                  std::to_string(d->history->emitted->last_seen) + " flags " + std::to_string(d->writing.at_start) +
                  std::to_string(d->writing.capitalise_next) + std::to_string(d->writing.last_was_punctuation) +
                  std::to_string(d->nothing_pending));
    return out;
}

// An n-gram graph over 400 words of 1 to 3 tokens (outputs 1 to 10) with
// bigrams and trigrams; back-off costs from -12 to 11 eighths.
qxmw::graph_spec ngram_spec() {
    std::mt19937 r(17);
    qxmw::graph_spec g;
    for (int k = 0; k < 400; k++) {
        char w[8];
        snprintf(w, sizeof w, "n%03d", k);
        g.words.push_back(w);
        std::vector<int32_t> tokens;
        for (uint32_t i = 0, n = 1 + r() % 3; i < n; i++) tokens.push_back(1 + (int32_t)(r() % 10));
        g.pronunciations.push_back({k, tokens});
    }
    std::set<std::vector<int32_t>> grams;
    for (int k = 0; k < 400; k++) grams.insert({k});
    std::vector<std::vector<int32_t>> bigrams;
    while (bigrams.size() < 800) {
        std::vector<int32_t> b = {(int32_t)(r() % 400), (int32_t)(r() % 400)};
        if (grams.insert(b).second) bigrams.push_back(b);
    }
    for (int k = 0; k < 400; k++) {
        const auto &b = bigrams[r() % bigrams.size()];
        grams.insert({b[0], b[1], (int32_t)(r() % 400)});
    }
    for (const auto &gram : grams)  // in set order every prefix comes first
        g.ngrams.push_back({gram, 4 + (int32_t)(r() % 40), (int32_t)(r() % 24) - 12});
    return g;
}

std::unique_ptr<language> ngram_language() {
    return std::unique_ptr<language>(
        new language("en", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "."}, {"."}, {"."}, true));
}

// A frame that may come to hold many more keys than count pruning keeps
// records them from then on, while expanding or in the word-end pass, and a
// candidate that count pruning is bound to drop is then only recorded (a
// shadow). Decoding so gives the search every hypothesis made would: the
// same hypotheses in the same order, the same history nodes (the frames they
// were last seen included) and the same words, on word-level vocabularies
// far wider than the 256 kept and on n-gram graphs whose back-offs lower the
// cost (which no shadow may follow), whose frames begin their records at
// either point or keep none.
// The keys of the last frame decoded that it only recorded, made into no
// hypothesis (0 when the frame kept no records).
int64_t shadows_of_last_frame(const beam_decoder *d) {
    if (!d->keeping_keys) return 0;
    int64_t n = 0;
    for (int32_t p = 0; p < d->offered_count; p++) n += d->offered[p].holder == nullptr;
    return n;
}

TEST(DecoderSearch, ShadowsLeaveTheSearchAsItWas) {
    const struct {
        const char *name;
        int32_t outputs;
        bool ngram;
        decoder_values values;
        bool punctuation;
        int32_t chunk;
        float peak;
    } cases[] = {
        {"word-level vocabulary", 3000, false, values(5.0f), false, 1, 1.0f},
        {"word-level vocabulary with marks", 3000, false, values(16.0f, 8.0f, 1.0f, 0.2f, 0.5f), true, 3, 1.0f},
        {"lowering back-offs", 12, true, values(7.0f, 3.0f, 1.0f, 0.2f), false, 2, 2.0f},
        {"lowering back-offs with marks", 12, true, values(6.0f, -1.0f, 1.0f, 0.2f, 0.5f), true, 1, 0.5f},
        {"graph costs below zero", 12, true, values(8.0f, -1.0f, -0.5f), true, 4, 2.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto lang = c.ngram ? ngram_language() : wide_language(c.outputs);
        const std::vector<uint8_t> payload = qxmw::graph_payload(c.ngram ? ngram_spec() : wide_spec(c.outputs));
        session made(lang.get(), payload, c.values, c.punctuation, c.outputs);
        session shadowed(lang.get(), payload, c.values, c.punctuation, c.outputs);
        ASSERT_TRUE(made.dec && shadowed.dec);
        made.dec->make_every_hypothesis = 1;
        if (c.ngram) {
            EXPECT_NE(shadowed.dec->lowering, nullptr);
        }
        const int32_t frames = c.ngram ? 400 : 60;
        const std::vector<float> rows = even_rows(5, c.outputs, frames, c.peak);
        int64_t shadows = 0;
        for (int32_t at = 0; at + c.chunk <= frames; at += c.chunk) {
            const std::vector<float> chunk(rows.begin() + (ptrdiff_t)at * c.outputs,
                                           rows.begin() + (ptrdiff_t)(at + c.chunk) * c.outputs);
            ASSERT_EQ(made.feed_rows(chunk, c.chunk), QX_STATUS_SUCCESS);
            ASSERT_EQ(shadowed.feed_rows(chunk, c.chunk), QX_STATUS_SUCCESS);
            ASSERT_EQ(search_in_order(shadowed.dec.get()), search_in_order(made.dec.get())) << "frame " << at;
            shadows += shadows_of_last_frame(shadowed.dec.get());
        }
        // Else the comparison shows nothing (the search kept every candidate).
        EXPECT_GT(shadows, 0);
        EXPECT_EQ(reports(shadowed), reports(made));
        std::vector<int> calls_made, calls_shadowed;
        for (const auto &w : made.out) calls_made.push_back(w.call);
        for (const auto &w : shadowed.out) calls_shadowed.push_back(w.call);
        EXPECT_EQ(calls_shadowed, calls_made);
        EXPECT_FALSE(made.out.empty());
    }
}

// Of two word ends that reach a key at the same cost the first one taken
// keeps it, and the word-end pass takes the frame's hypotheses from the last
// in the table's order to the first: within a bucket (states 256 apart) the
// later-made comes first. Two one-token words of equal cost, spoken alike:
// the back-off after either reaches the empty context, which keeps the
// history of the word whose hypothesis was made first.
TEST(DecoderSearch, EqualWordEndsKeepTheOneTheTableOrderTakesFirst) {
    const int32_t outputs = 302;
    auto lang = wide_language(outputs);
    qxmw::graph_spec g = wide_spec(outputs);
    for (auto &n : g.ngrams) n.cost = 8;
    session s(lang.get(), qxmw::graph_payload(g), values(3.0f), false, outputs);
    ASSERT_TRUE(s.dec);
    // Words 5 and 261: word states 256 apart, in one bucket.
    const int32_t first = 5, second = first + DECODER_TABLE_SIZE;
    std::vector<float> row((size_t)outputs, log10f(0.1f / (float)outputs));
    for (int32_t w : {first, second}) row[(size_t)g.pronunciations[(size_t)w].tokens[0]] = log10f(0.45f);
    ASSERT_EQ(s.feed_rows(row, 1), QX_STATUS_SUCCESS);
    const hypothesis *a = nullptr, *b = nullptr;
    for (const hypothesis *h : hyps(s.dec.get())) {
        if (h->label >= 0 && s.graph->arc_word[h->label] == first) a = h;
        if (h->label >= 0 && s.graph->arc_word[h->label] == second) b = h;
    }
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->cost, b->cost);
    ASSERT_EQ((a->state - b->state) % DECODER_TABLE_SIZE, 0);
    const hypothesis *empty = hyp_table_find(s.dec->table, 0, 1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->history->key, first + 1);
}

// The work of a frame grows with the candidates, not with the hypotheses
// made: on a vocabulary of 20,000 words that all stay in the beam, a frame
// makes about as many history nodes and hypotheses as count pruning keeps
// (a few times 256), not one per word.
TEST(DecoderSearch, WideVocabularyMakesFewHypothesesPerFrame) {
    const int32_t outputs = 20000;
    auto lang = wide_language(outputs);
    session s(lang.get(), qxmw::graph_payload(wide_spec(outputs)), values(5.0f), false, outputs);
    ASSERT_TRUE(s.dec);
    const int32_t frames = 12;
    const std::vector<float> rows = even_rows(9, outputs, frames, 0.0f);
    auto frame_rows = [&](int32_t f) {
        return std::vector<float>(rows.begin() + (ptrdiff_t)f * outputs, rows.begin() + (ptrdiff_t)(f + 1) * outputs);
    };
    // The first frames grow the decoder's lists.
    for (int32_t f = 0; f < 4; f++) ASSERT_EQ(s.feed_rows(frame_rows(f), 1), QX_STATUS_SUCCESS);
    mem_fail_after(INT64_MAX);
    for (int32_t f = 4; f < frames; f++) ASSERT_EQ(s.feed_rows(frame_rows(f), 1), QX_STATUS_SUCCESS);
    const int64_t allocations = mem_alloc_count();
    mem_fail_after(-1);
    // Every word is a candidate in every frame: each word's word end would
    // make a history node.
    EXPECT_LT(allocations / (frames - 4), outputs / 8);
    // At most one chunk of hypotheses (8192) was ever alive at once.
    EXPECT_EQ(s.dec->hypotheses->chunk_count, 1);
    EXPECT_LE(s.dec->table->count, DECODER_MAX_HYPS + 16);
}

// Out of memory in frames that begin keeping records of their keys partway
// (on a word-level vocabulary), at each distinct allocation site once: the
// records' own, a hypothesis's or a history node's. The search stays as it
// was before the failing frame, and decoding the rows not decoded gives the
// search and the words of a decoder that never failed.
TEST(DecoderSearch, FailedFramesWithRecordsLoseNothing) {
    const int32_t outputs = 600, frames = 6;
    auto lang = wide_language(outputs);
    const std::vector<uint8_t> payload = qxmw::graph_payload(wide_spec(outputs));
    const std::vector<float> rows = even_rows(13, outputs, frames, 1.0f);
    auto frame_rows = [&](int32_t f, int32_t n) {
        return std::vector<float>(rows.begin() + (ptrdiff_t)f * outputs, rows.begin() + (ptrdiff_t)(f + n) * outputs);
    };
    session ref(lang.get(), payload, values(5.0f), false, outputs);
    ASSERT_TRUE(ref.dec);
    for (int32_t f = 0; f < frames; f++) ASSERT_EQ(ref.feed_rows(frame_rows(f, 1), 1), QX_STATUS_SUCCESS);
    ASSERT_FALSE(ref.out.empty());
    mem_fail_sites_forget();
    int failures = 0;
    for (bool failed = true; failed;) {
        SCOPED_TRACE("run " + std::to_string(failures));
        session dist(lang.get(), payload, values(5.0f), false, outputs);
        ASSERT_TRUE(dist.dec);
        failed = false;
        mem_fail_new_site();
        for (int32_t f = 0; f < frames; f++) {
            const int32_t counter = dist.dec->frame_counter;
            const qx_status_t st = dist.feed_rows(frame_rows(f, 1), 1);
            if (st == QX_STATUS_SUCCESS) continue;
            mem_fail_after(-1);
            error_messages();
            ASSERT_EQ(st, QX_STATUS_OUT_OF_MEMORY);
            failed = true;
            // A failed report comes after its frame was decoded.
            const int32_t left = 1 - (dist.dec->frame_counter - counter);
            ASSERT_EQ(dist.feed_rows(frame_rows(f + 1 - left, left), left), QX_STATUS_SUCCESS);
        }
        mem_fail_after(-1);
        EXPECT_EQ(search_in_order(dist.dec.get()), search_in_order(ref.dec.get()));
        EXPECT_EQ(reports(dist), reports(ref));
        failures += failed;
        ASSERT_LT(failures, 200);
    }
    EXPECT_GT(failures, 4);
}

// Frames keep records of their keys only where they may come to hold many
// more keys than count pruning keeps: a vocabulary of a few hundred words,
// whose frames hold fewer, decodes without any memory for them, while a
// word-level vocabulary's first frame keeps them, in slots sized by the most
// keys a frame has kept (at most half of them used), not by the graph.
TEST(DecoderSearch, OnlyFramesWithManyKeysKeepRecords) {
    const struct {
        const char *name;
        bool wide;
        float peak;
        bool records;
    } cases[] = {
        {"n-gram graph of 400 words", false, 20.0f, false},
        {"word-level vocabulary of 3,000 words", true, 1.0f, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t outputs = c.wide ? 3000 : 12;
        auto lang = c.wide ? wide_language(outputs) : ngram_language();
        session s(lang.get(), qxmw::graph_payload(c.wide ? wide_spec(outputs) : ngram_spec()), values(3.0f), false,
                  outputs);
        ASSERT_TRUE(s.dec);
        const int32_t frames = 200;
        const std::vector<float> rows = even_rows(11, outputs, frames, c.peak);
        int64_t most_keys = 0;
        for (int32_t f = 0; f < frames; f++) {
            ASSERT_EQ(s.feed_rows(std::vector<float>(rows.begin() + (ptrdiff_t)f * outputs,
                                                     rows.begin() + (ptrdiff_t)(f + 1) * outputs),
                                  1),
                      QX_STATUS_SUCCESS);
            if (s.dec->keeping_keys) most_keys = std::max<int64_t>(most_keys, s.dec->offered_count);
        }
        EXPECT_EQ(s.dec->frame_keys != nullptr, c.records);
        if (c.records) {
            EXPECT_GE(s.dec->frame_key_slots, 2 * most_keys);
            EXPECT_LT(s.dec->frame_key_slots, 4 * most_keys);
        }
        EXPECT_FALSE(s.out.empty());
    }
}

}  // namespace

// A reported word whose two tokens lie 131 frames apart makes finalisation's
// gap rule fire; it still does once the path behind the reported words has
// been released (the rule then reads the stub that replaced it).
TEST(DecoderSearch, LongGapRuleSeesThroughReleasedPaths) {
    std::vector<int> labels = {H};
    labels.insert(labels.end(), 131, BLANK);
    for (int l : {I, BLANK, BLANK, O, H, BLANK, BLANK, H, I, BLANK, BLANK, O, H, BLANK, BLANK}) labels.push_back(l);
    std::vector<int> gaps, counts;
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        auto lang = fixture_language();
        session s(lang.get(), qxmw::graph_payload(fixture_spec()), values(2.0f), false);
        ASSERT_TRUE(s.dec);
        s.dec->keep_whole_paths = whole;
        s.feed_all(labels);
        EXPECT_EQ(s.text().substr(0, 8), "Hi oh hi");
        const hypothesis *best = decoder_best_final(s.dec.get());
        ASSERT_NE(best, nullptr);
        gaps.push_back(decoder_has_long_gap(s.dec.get(), best));
        counts.push_back(decoder_count_words(s.dec.get(), best));
        const hypothesis *first = best;
        while (first->prev) first = first->prev;
        EXPECT_EQ(first->history == nullptr, !whole) << "released paths end in a stub";
    }
    EXPECT_EQ(gaps, (std::vector<int>{1, 1}));
    EXPECT_EQ(counts[0], counts[1]);
}

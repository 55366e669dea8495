// Packed tree readers and the decoding-graph loader: hand-derived arc arrays,
// header rejection, back-off structure, allocation failures and mutations.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "engine/decoder/bits.h"
#include "base/memory.h"
#include "tests/decoder/decoder_support.h"
#include "tests/support/allocation_failures.h"

using namespace dectest;

namespace {

std::vector<int32_t> arcs_of(const decoding_graph *g, int32_t s) {
    std::vector<int32_t> out;
    for (int32_t a = g->first_arc[s]; a >= 0; a = g->arc_next[a]) out.push_back(a);
    return out;
}

void set_i32(std::vector<uint8_t> &p, size_t at, int32_t v) { memcpy(p.data() + at, &v, 4); }

TEST(DecoderBits, FieldsStraddleWordsAndStopAtBoundaries) {
    // Word 0 = 0xF0000000 | 0x0FFFFFFF, word 1 = 0x00000005.
    const uint32_t words[2] = {0xFFFFFFFFu, 0x00000005u};
    // Width 31, field 1 = bits 31..61: bit 31 of word 0, then bits 0..29 of word 1.
    EXPECT_EQ(bits_read_field(words, 1, 31), (0x5u << 1) | 1u);
    // A field ending exactly at bit 31 reads only its own word.
    EXPECT_EQ(bits_read_field(words, 0, 16), 0xFFFFu);
    EXPECT_EQ(bits_read_field(words, 1, 16), 0xFFFFu);
    EXPECT_EQ(bits_read_field(words, 3, 8), 0xFFu);
    EXPECT_EQ(bits_read_field(words, 0, 0), 0u);
    // Unaligned source bytes read the same.
    uint8_t bytes[9];
    memcpy(bytes + 1, words, 8);
    EXPECT_EQ(bits_read_field(bytes + 1, 1, 31), (0x5u << 1) | 1u);
    // Round trip through the writer for every width.
    for (int32_t w = 1; w <= 31; w++) {
        std::vector<uint32_t> buf;
        for (uint32_t i = 0; i < 40; i++) qxmw::bits_append_field(buf, i, w, (i * 2654435761u) & ((1u << w) - 1u));
        buf.push_back(0);
        for (uint32_t i = 0; i < 40; i++) ASSERT_EQ(bits_read_field(buf.data(), i, w), (i * 2654435761u) & ((1u << w) - 1u)) << w;
    }
}

TEST(DecoderBits, ByteWeights) {
    EXPECT_EQ(bits_byte_weight(0x80), 127);
    EXPECT_EQ(bits_byte_weight(0x00), 0);
    EXPECT_EQ(bits_byte_weight(0xFF), 1);
    EXPECT_EQ(bits_byte_weight(0x01), -1);
}

TEST(DecoderBits, StructureStreamsAreBoundedByTheirCounts) {
    int32_t stack[8], depth[8];
    uint8_t label[8];
    const uint8_t labels[8] = {7, 'a', 0, 0, 0, 0, 0, 0};
    // One node: reserved bit, then 1.
    const uint32_t one = 0x2u;
    EXPECT_EQ(trie_decode_preorder(1, &one, labels, label, depth, stack), QX_STATUS_SUCCESS);
    // root -> 'a' -> end: bits 1:0 2:0 3:0 4:1 5:1 6:1 (2n = 6 bits, n = 3).
    const uint32_t chain = (1u << 4) | (1u << 5);  // bit 6 lies past 2n-1 = 5
    EXPECT_EQ(trie_decode_preorder(3, &chain, labels, label, depth, stack), QX_STATUS_INVALID_ARGUMENT);
    const uint32_t good = (1u << 4) | (1u << 5);
    EXPECT_EQ(trie_decode_preorder(4, &good, labels, label, depth, stack), QX_STATUS_INVALID_ARGUMENT)
        << "fewer nodes than declared";
    // A stream describing more nodes than declared stops at the count.
    const uint32_t zeros = 0;
    EXPECT_EQ(trie_decode_preorder(3, &zeros, labels, label, depth, stack), QX_STATUS_INVALID_ARGUMENT);
    // An end node (label 0) with a child is rejected: root -> 0 -> x.
    const uint8_t bad_labels[3] = {0, 0, 'x'};
    const uint32_t nested = (1u << 3) | (1u << 4) | (1u << 5);
    EXPECT_EQ(trie_decode_preorder(3, &nested, bad_labels, label, depth, stack), QX_STATUS_INVALID_ARGUMENT);
    const uint8_t ok_labels[3] = {0, 'x', 0};
    EXPECT_EQ(trie_decode_preorder(3, &nested, ok_labels, label, depth, stack), QX_STATUS_SUCCESS);
    EXPECT_EQ(depth[2], 2);
}

TEST(DecoderGraph, FixtureArcArraysMatchTheHandDerivation) {
    auto lang = fixture_language();
    graph_ptr g(parse(qxmw::graph_payload(fixture_spec()), &lang->info));
    ASSERT_TRUE(g);
    // States: 0 root, 1 "hi", 2 "hi oh", 3 "oh" (n-gram pre-order), then word
    // positions 4 (h), 5 (h i) of "hi" in context 0, 6 (o), 7 (o h) of "oh" in
    // context 0, 8 (o), 9 (o h) of "oh" in context "hi".
    ASSERT_EQ(g->state_count, 10);
    const std::vector<uint8_t> final(g->final, g->final + 10);
    EXPECT_EQ(final, (std::vector<uint8_t>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(g->arc_count, 12);
    const int32_t n = g->arc_count;
    EXPECT_EQ(std::vector<int32_t>(g->arc_label, g->arc_label + n),
              (std::vector<int32_t>{H, I, 0, 0, O, H, 0, 0, O, H, 0, 0}));
    EXPECT_EQ(std::vector<int32_t>(g->arc_word, g->arc_word + n),
              (std::vector<int32_t>{-1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 1, -1}));
    EXPECT_EQ(std::vector<int32_t>(g->arc_target, g->arc_target + n),
              (std::vector<int32_t>{4, 5, 1, 0, 6, 7, 3, 0, 8, 9, 2, 3}));
    // Weights after pushing: each word's full cost sits on its first arc.
    EXPECT_EQ(std::vector<int8_t>(g->arc_weight, g->arc_weight + n),
              (std::vector<int8_t>{4, 0, 0, 6, 12, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(std::vector<int32_t>(g->first_arc, g->first_arc + 10),
              (std::vector<int32_t>{0, 3, 11, 7, 1, 2, 5, 6, 9, 10}));
    EXPECT_EQ(arcs_of(g.get(), 0), (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(arcs_of(g.get(), 1), (std::vector<int32_t>{3, 8}));
    ASSERT_EQ(g->words->count, 2);
    EXPECT_STREQ(g->words->words[0], "hi");
    EXPECT_STREQ(g->words->words[1], "oh");
    // "." is in the punctuation and sentence-end lists but not a word.
    ASSERT_EQ(g->words->punctuation_count, 1);
    EXPECT_EQ(g->words->punctuation_ids[0], -1);
    EXPECT_EQ(g->words->sentence_end_ids[0], -1);
    EXPECT_EQ(graph_max_token(g.get()), O);
}

TEST(DecoderGraph, PunctuationWordsAndEmptyWords) {
    auto lang = fixture_language();
    qxmw::graph_spec s;
    s.words = {"", ".", "hi"};  // the empty word: a root child with label 0
    s.pronunciations = {{0, {}}, {1, {DOT}}, {2, {H, I}}};
    s.ngrams = {{{1}, 1, 0}, {{2}, 3, 0}};
    graph_ptr g(parse(qxmw::graph_payload(s), &lang->info));
    ASSERT_TRUE(g);
    ASSERT_EQ(g->words->count, 3);
    EXPECT_STREQ(g->words->words[0], "");
    EXPECT_STREQ(g->words->words[1], ".");
    EXPECT_EQ(g->words->punctuation_ids[0], 1);
    EXPECT_EQ(g->words->sentence_end_ids[0], 1);
    EXPECT_TRUE(graph_is_punctuation_word(g.get(), 1));
    EXPECT_FALSE(graph_is_punctuation_word(g.get(), 2));
}

TEST(DecoderGraph, SharedPrefixesPerContextAndBackoffTargets) {
    auto lang = fixture_language();
    // Words a, b, c (tokens 1..3); "a" has two pronunciations sharing token 1.
    qxmw::graph_spec s;
    s.words = {"a", "b", "c"};
    s.pronunciations = {{0, {1, 3}}, {0, {1, 2}}, {1, {2}}, {2, {3}}};
    s.ngrams = {{{0}, 8, 8}, {{0, 1}, 8, 8}, {{0, 1, 2}, 8, 0}, {{0, 2}, 8, 0},
                {{1}, 8, 8}, {{1, 2}, 8, 0}, {{2}, 8, 0}};
    graph_ptr g(parse(qxmw::graph_payload(s), &lang->info));
    ASSERT_TRUE(g);
    // N-gram pre-order: 0 root, 1 a, 2 ab, 3 abc, 4 ac, 5 b, 6 bc, 7 c.
    auto backoff_target = [&](int32_t state) {
        for (int32_t a : arcs_of(g.get(), state))
            if (g->arc_label[a] == 0 && g->arc_word[a] < 0) return g->arc_target[a];
        return -2;
    };
    EXPECT_EQ(backoff_target(1), 0);  // unigram -> root
    EXPECT_EQ(backoff_target(2), 5);  // "a b" -> "b"
    EXPECT_EQ(backoff_target(3), 6);  // "a b c" -> "b c"
    EXPECT_EQ(backoff_target(4), 7);  // "a c" -> "c" ("b c" is no suffix)
    EXPECT_EQ(backoff_target(6), 7);
    // In context 0 both pronunciations of "a" share the arc of token 1, and
    // in context "b"... each context builds its own copy.
    int32_t token1_arcs_from_root = 0;
    for (int32_t a : arcs_of(g.get(), 0)) token1_arcs_from_root += g->arc_label[a] == 1;
    EXPECT_EQ(token1_arcs_from_root, 1);
    // Sorted pronunciations: (1 2) before (1 3) below the shared state.
    int32_t shared = -1;
    for (int32_t a : arcs_of(g.get(), 0))
        if (g->arc_label[a] == 1) shared = g->arc_target[a];
    ASSERT_GE(shared, 0);
    std::vector<int32_t> second;
    for (int32_t a : arcs_of(g.get(), shared)) second.push_back(g->arc_label[a]);
    EXPECT_EQ(second, (std::vector<int32_t>{2, 3}));
    // Every arc weight stays in int8 and the word-end arcs keep remainders >= 0.
    for (int32_t a = 0; a < g->arc_count; a++) EXPECT_GE(g->arc_weight[a], 0);
}

// States with many arcs (the empty context, the first token positions, one
// bigram context) and states with few are built alike: one arc per (source,
// label, word), a state per distinct pronunciation prefix of a context, and
// every pronunciation walks from its context to its word's end. Homophones
// end at one state with one word-end arc each.
TEST(DecoderGraph, BusyStatesShareTheirArcsLikeQuietOnes) {
    auto lang = fixture_language();
    std::mt19937 r(41);
    qxmw::graph_spec s;
    const int32_t words = 1200;
    for (int32_t w = 0; w < words; w++) {
        char name[8];
        snprintf(name, sizeof name, "w%04d", w);
        s.words.push_back(name);
    }
    // First tokens 1 to 150, a quarter of the words after token 1; then up to
    // three of 40 tokens.
    std::vector<std::vector<int32_t>> prons;
    for (int32_t w = 0; w < words; w++) {
        std::vector<int32_t> p;
        if (w % 50 == 7) {
            p = prons[(size_t)w - 1];  // a homophone of the word before
        } else {
            p.push_back(w % 4 == 0 ? 1 : 1 + (int32_t)(r() % 150));
            for (uint32_t i = 0, n = r() % 4; i < n; i++) p.push_back(1 + (int32_t)(r() % 40));
        }
        prons.push_back(p);
        s.pronunciations.push_back({w, p});
    }
    for (int32_t w = 0; w < words; w++) s.ngrams.push_back({{w}, 8, 4});
    // Context "w0000" is followed by 400 words.
    std::vector<int32_t> followers;
    for (int32_t w = 0; w < words; w += 3) followers.push_back(w);
    for (int32_t w : followers) s.ngrams.push_back({{0, w}, 4, 0});
    graph_ptr g(parse(qxmw::graph_payload(s), &lang->info));
    ASSERT_TRUE(g);

    // The states and arcs a context's words make: one state per distinct
    // prefix, one token arc into it, one word-end arc per (pronunciation, word).
    int64_t states = 1 + words + (int64_t)followers.size(), arcs = words + (int64_t)followers.size();
    auto context = [&](const std::vector<int32_t> &ws) {
        std::set<std::vector<int32_t>> prefixes;
        std::set<std::pair<std::vector<int32_t>, int32_t>> ends;
        for (int32_t w : ws) {
            for (size_t n = 1; n <= prons[(size_t)w].size(); n++)
                prefixes.insert(std::vector<int32_t>(prons[(size_t)w].begin(), prons[(size_t)w].begin() + (ptrdiff_t)n));
            ends.insert({prons[(size_t)w], w});
        }
        states += (int64_t)prefixes.size();
        arcs += (int64_t)(prefixes.size() + ends.size());
    };
    std::vector<int32_t> all(words);
    for (int32_t w = 0; w < words; w++) all[(size_t)w] = w;
    context(all);
    context(followers);
    EXPECT_EQ(g->state_count, states);
    EXPECT_EQ(g->arc_count, arcs);
    std::set<std::tuple<int32_t, int32_t, int32_t>> seen;
    for (int32_t state = 0; state < g->state_count; state++)
        for (int32_t a : arcs_of(g.get(), state))
            EXPECT_TRUE(seen.insert({state, g->arc_label[a], g->arc_word[a]}).second) << "state " << state;
    EXPECT_GT(arcs_of(g.get(), 0).size(), 100u);

    // Context "w0000" is n-gram node 1 (pre-order): its followers end there.
    auto walk = [&](int32_t from, int32_t w) {
        int32_t at = from;
        for (int32_t t : prons[(size_t)w]) {
            int32_t next = -1;
            for (int32_t a : arcs_of(g.get(), at))
                if (g->arc_label[a] == t) next = g->arc_target[a];
            if (next < 0) return false;
            at = next;
        }
        for (int32_t a : arcs_of(g.get(), at))
            if (g->arc_label[a] == 0 && g->arc_word[a] == w) return g->final[g->arc_target[a]] == 1;
        return false;
    };
    for (int32_t w = 0; w < words; w++) EXPECT_TRUE(walk(0, w)) << "word " << w;
    for (int32_t w : followers) EXPECT_TRUE(walk(1, w)) << "word " << w << " after w0000";
}

TEST(DecoderGraph, BackoffWithoutContextIsLeftOut) {
    auto lang = fixture_language();
    qxmw::graph_spec s;
    s.words = {"a", "b"};
    s.pronunciations = {{0, {1}}, {1, {2}}};
    s.ngrams = {{{0}, 8, 8}, {{0, 1}, 8, 0}};  // "b" is no unigram
    graph_ptr g(parse(qxmw::graph_payload(s), &lang->info));
    ASSERT_TRUE(g);
    for (int32_t a : arcs_of(g.get(), 2)) EXPECT_FALSE(g->arc_label[a] == 0 && g->arc_word[a] < 0);
    for (int32_t a = 0; a < g->arc_count; a++) EXPECT_GE(g->arc_target[a], 0);
}

TEST(DecoderGraph, HeaderRejectionTable) {
    auto lang = fixture_language();
    qxmw::graph_layout L;
    const std::vector<uint8_t> base = qxmw::graph_payload(fixture_spec(), &L);
    struct damage {
        const char *name;
        size_t at;
        int32_t value;
    };
    const damage cases[] = {
        {"size1 = 8", L.size1, 8},       {"size1 % 4", L.size1, 14},      {"size1 past end", L.size1, 1 << 20},
        {"n = 0", L.n, 0},               {"n too large", L.n, 1000},      {"size2 = 20", L.size2, 20},
        {"v = 0", L.v, 0},               {"c = 0", L.c, 0},               {"c = 32", L.c, 32},
        {"e below words", L.e, 1},       {"e above v", L.e, 1000},        {"size3 = 16", L.size3, 16},
        {"N = 0", L.N, 0},               {"B = 32", L.B, 32},             {"N too large", L.N, 1000},
    };
    for (const damage &c : cases) {
        std::vector<uint8_t> p = base;
        set_i32(p, c.at, c.value);
        error_stack_begin_call();
        qx_status_t st;
        decoding_graph *g = parse(p, &lang->info, &st);
        EXPECT_EQ(st, QX_STATUS_INVALID_ARGUMENT) << c.name;
        EXPECT_EQ(g, nullptr) << c.name;
        const auto msgs = error_messages();
        ASSERT_FALSE(msgs.empty()) << c.name;
        EXPECT_NE(msgs.back().find("00000136: 3823ba6"), std::string::npos) << c.name << ": " << msgs.back();
        graph_free(g);
    }
    // Block 4: absent uses N; present values must be positive and hold the contexts.
    qxmw::graph_spec s = fixture_spec();
    s.capacities = true;
    const struct {
        int32_t states, arcs;
        qx_status_t want;
    } caps[] = {{4, 1, QX_STATUS_SUCCESS}, {100, 100, QX_STATUS_SUCCESS}, {0, 4, QX_STATUS_INVALID_ARGUMENT},
                {4, 0, QX_STATUS_INVALID_ARGUMENT}, {3, 4, QX_STATUS_INVALID_ARGUMENT},
                {0x7fffffff, 0x7fffffff, QX_STATUS_SUCCESS}};
    for (const auto &c : caps) {
        s.state_capacity = c.states;
        s.arc_capacity = c.arcs;
        qx_status_t st;
        graph_ptr g(parse(qxmw::graph_payload(s), &lang->info, &st));
        EXPECT_EQ(st, c.want) << c.states << " " << c.arcs;
        if (st == QX_STATUS_SUCCESS) {
            EXPECT_EQ(g->arc_count, 12);
            EXPECT_EQ(g->arc_weight[0], 4);
        }
        error_messages();
    }
    // A truncated block 4.
    std::vector<uint8_t> p = base;
    p.push_back(1);
    qx_status_t st;
    graph_ptr g(parse(p, &lang->info, &st));
    EXPECT_EQ(st, QX_STATUS_INVALID_ARGUMENT);
    error_messages();
}

TEST(DecoderGraph, OutOfRangeWordIdsAreRejected) {
    auto lang = fixture_language();
    qxmw::graph_spec t = fixture_spec();
    t.word_bits = 8;
    qxmw::graph_layout L;
    const std::vector<uint8_t> base = qxmw::graph_payload(t, &L);
    // N-gram word field 1 (the node "hi", bits 8..15): 0xFF names word 254;
    // 0 would make a non-root node the empty context.
    for (uint8_t field : {(uint8_t)0xFF, (uint8_t)3, (uint8_t)0}) {
        std::vector<uint8_t> q = base;
        q[L.B + 5] = field;
        qx_status_t st;
        graph_ptr bad(parse(q, &lang->info, &st));
        EXPECT_EQ(st, QX_STATUS_INVALID_ARGUMENT) << (int)field;
        error_messages();
    }
    // Lexicon word field past the vocabulary (W = 2 bits for two words: 3).
    std::vector<uint8_t> q = base;
    const size_t word_fields = L.e + 4 + 4;  // v=7 labels x c=2 bits fit one word
    q[word_fields] = 0xFF;
    qx_status_t st;
    graph_ptr bad(parse(q, &lang->info, &st));
    EXPECT_EQ(st, QX_STATUS_INVALID_ARGUMENT);
    error_messages();
}

TEST(DecoderGraph, EveryAllocationFailureUnwinds) {
    auto lang = fixture_language();
    // The fixture, and 600 words of one token each, whose arcs from the
    // empty context fill and grow the builder's index.
    qxmw::graph_spec wide;
    for (int32_t w = 0; w < 600; w++) {
        char name[8];
        snprintf(name, sizeof name, "w%03d", w);
        wide.words.push_back(name);
        wide.pronunciations.push_back({w, {1 + w}});
        wide.ngrams.push_back({{w}, 8, 0});
    }
    const struct {
        qxmw::graph_spec spec;
        int32_t arcs;
    } cases[] = {{fixture_spec(), 12}, {wide, 3 * 600}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arcs);
        const std::vector<uint8_t> p = qxmw::graph_payload(c.spec);
        for (qx_test::allocation_failures &f : qx_test::allocation_failures()) {
            qx_status_t st;
            decoding_graph *g = f.run([&] { return parse(p, &lang->info, &st); });
            if (!f.fired() || st == QX_STATUS_SUCCESS) {
                // Only the final shrink of the weight array may fail quietly.
                ASSERT_EQ(st, QX_STATUS_SUCCESS);
                ASSERT_EQ(g->arc_count, c.arcs);
                graph_free(g);
                continue;
            }
            EXPECT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << f.k();
            EXPECT_EQ(g, nullptr);
            error_messages();
        }
    }
}

TEST(DecoderGraph, ByteMutationsNeverReadOutOfBounds) {
    auto lang = fixture_language();
    qxmw::graph_spec s = fixture_spec();
    s.pronunciations.push_back({0, {H, O, I}});
    s.ngrams.push_back({{1, 0}, 3, 0});
    const std::vector<uint8_t> base = qxmw::graph_payload(s);
    std::mt19937 r(12345);
    auto below = [&](uint32_t n) { return (uint32_t)(r() % n); };
    int parsed = 0;
    const float scores[OUTPUTS * 3] = {-0.1f, -1, -1, -1, -1, -1, -0.1f, -1, -1, -1, -1, -1, -0.1f, -1, -1};
    for (int iter = 0; iter < 12000; iter++) {
        std::vector<uint8_t> p = base;
        const int edits = 1 + (int)below(4);
        for (int e = 0; e < edits; e++) {
            const uint32_t what = below(8);
            const size_t at = below((uint32_t)p.size());
            if (what < 5) p[at] = (uint8_t)below(256);
            else if (what == 5) p[at] ^= (uint8_t)(1u << below(8));
            else if (what == 6) p.resize(at);  // truncate
            else p.insert(p.begin() + (long)at, (uint8_t)below(256));
            if (p.empty()) break;
        }
        // Exact-size copy so any overread lands outside the allocation.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[p.size() + 1]);
        memcpy(exact.get(), p.data(), p.size());
        decoding_graph *g = nullptr;
        const qx_status_t st = graph_parse_payload(exact.get(), (int64_t)p.size(), &lang->info, &g);
        error_messages();
        if (st != QX_STATUS_SUCCESS) {
            ASSERT_TRUE(st == QX_STATUS_INVALID_ARGUMENT || st == QX_STATUS_OUT_OF_MEMORY) << st;
            ASSERT_EQ(g, nullptr);
            continue;
        }
        parsed++;
        // A graph that loads must also decode safely.
        const decoder_values v = values(3.0f, -1.0f);
        beam_decoder *d = nullptr;
        if (beam_decoder_create(g, &lang->info, &v, 1, OUTPUTS, &d) == QX_STATUS_SUCCESS) {
            decoded_words out{};
            const frame_clock clock = frame_clock_decoder_time(2);
            decoder_advance(d, scores, 3, &clock, nullptr, &out);
            decoded_words_clear(&out);
            beam_decoder_free(d);
        }
        error_messages();
        graph_free(g);
    }
    EXPECT_GT(parsed, 100);
}

}  // namespace

namespace {

TEST(DecoderGraph, SectionReaderTakesThePayloadFromTheFile) {
    auto lang = fixture_language();
    const std::vector<uint8_t> section = qxmw::graph_section(qxmw::graph_payload(fixture_spec()));
    section_header h{};
    memcpy(&h.size, section.data(), 4);
    memcpy(&h.id, section.data() + 4, 8);
    memcpy(&h.version, section.data() + 12, 4);
    EXPECT_EQ(h.id, VLGRAPH_SECTION.id(nullptr));
    EXPECT_EQ(h.version, VLGRAPH_SECTION.version(nullptr));
    for (size_t cut : {section.size(), section.size() - 1, (size_t)16}) {
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        fwrite(section.data() + 16, 1, cut - 16, f);
        if (cut == section.size()) fputc(0x5A, f);  // the next section's first byte
        rewind(f);
        error_stack_begin_call();
        decoding_graph *g = nullptr;
        const qx_status_t st = graph_read_file(&h, f, &lang->info, &g);
        if (cut == section.size()) {
            ASSERT_EQ(st, QX_STATUS_SUCCESS);
            EXPECT_EQ(g->arc_count, 12);
            EXPECT_EQ(g->language, &lang->info);
            EXPECT_EQ(ftell(f), (long)(section.size() - 16));  // exactly the payload
            EXPECT_EQ(fgetc(f), 0x5A);
        } else {
            EXPECT_EQ(st, QX_STATUS_IO_ERROR);
            EXPECT_EQ(g, nullptr);
            const auto msgs = error_messages();
            ASSERT_FALSE(msgs.empty());
            EXPECT_NE(msgs.back().find("3823ba6"), std::string::npos);
        }
        graph_free(g);
        fclose(f);
    }
}

}  // namespace

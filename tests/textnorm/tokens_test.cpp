// Token records and lists: splitting, span replacement and merges, copies,
// custom pronunciations and the list passes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"

#include "textnorm/english/english.h"
#include "textnorm/item_pool.h"
#include "textnorm/rule_support.h"
#include "textnorm/rules.h"
#include "textnorm/token.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::plain_list;

std::vector<std::string> texts(const token_list *l) {
    std::vector<std::string> out;
    for (const norm_token *t = l->head; t; t = t->next) out.push_back(t->text);
    return out;
}

bool links_consistent(const token_list *l) {
    int32_t n = 0;
    const norm_token *prev = nullptr;
    for (const norm_token *t = l->head; t; t = t->next, n++) {
        if (t->prev != prev) return false;
        prev = t;
    }
    return n == l->count && l->tail == prev;
}

TEST(Tokens, SplitKeepsPieceCountersAndSpacing) {
    token_list *l = plain_list({"abc"});
    norm_token *t = l->head;
    EXPECT_EQ(token_split_at(3, t, l), QX_STATUS_INVALID_ARGUMENT);
    ASSERT_EQ(token_split_at(1, t, l), QX_STATUS_SUCCESS);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"a", "bc"}));
    EXPECT_EQ(l->head->pieces_after, 1);
    EXPECT_EQ(l->tail->piece_index, 1);
    EXPECT_STREQ(l->tail->source_text, "abc");
    EXPECT_TRUE(links_consistent(l));
    token_list_free(l);

    l = plain_list({"a "});
    ASSERT_EQ(token_split_at(1, l->head, l), QX_STATUS_SUCCESS);
    EXPECT_EQ(l->head->space_after, 1);
    EXPECT_EQ(token_split_first_byte(l->tail, l), QX_STATUS_INVALID_ARGUMENT);  // one byte left
    token_list_free(l);
}

// A cut at several offsets at once gives what cuts one at a time (from the
// last offset down) give, between pieces of the same word on both sides.
TEST(Tokens, SplitAtOffsetsMatchesSplitsOneByOne) {
    struct Case {
        const char *word;
        std::vector<int32_t> offsets;
    };
    const std::vector<Case> cases = {{"abcdef", {1}}, {"abcdef", {1, 2, 5}}, {"ab cd", {2, 3}}, {"abc ", {1, 3}}};
    for (const Case &c : cases) {
        // The word between two more pieces of the same written word.
        const std::string whole = std::string("<") + c.word + ">";
        token_list *lists[2] = {plain_list({whole}), plain_list({whole})};
        for (token_list *l : lists) {
            const int32_t around[2] = {1, (int32_t)whole.size() - 1};
            ASSERT_EQ(token_split_at_offsets(l->head, l, around, 2), QX_STATUS_SUCCESS);
            ASSERT_STREQ(l->head->next->text, c.word);
            l->head->next->space_after = 1;
        }
        ASSERT_EQ(token_split_at_offsets(lists[0]->head->next, lists[0], c.offsets.data(), (int32_t)c.offsets.size()),
                  QX_STATUS_SUCCESS);
        for (size_t i = c.offsets.size(); i-- > 0;)
            ASSERT_EQ(token_split_at(c.offsets[i], lists[1]->head->next, lists[1]), QX_STATUS_SUCCESS);
        const norm_token *a = lists[0]->head, *b = lists[1]->head;
        for (; a && b; a = a->next, b = b->next) {
            EXPECT_STREQ(a->text, b->text) << c.word;
            EXPECT_EQ(a->pieces_after, b->pieces_after) << c.word << " " << a->text;
            EXPECT_EQ(a->piece_index, b->piece_index) << c.word << " " << a->text;
            EXPECT_EQ(a->space_after, b->space_after) << c.word << " " << a->text;
        }
        EXPECT_EQ(a, b);
        EXPECT_TRUE(links_consistent(lists[0]));
        token_list_free(lists[0]);
        token_list_free(lists[1]);
    }
    token_list *l = plain_list({"abc"});
    for (const std::vector<int32_t> &bad : {std::vector<int32_t>{0}, {3}, {2, 1}, {1, 1}})
        EXPECT_EQ(token_split_at_offsets(l->head, l, bad.data(), (int32_t)bad.size()), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"abc"}));
    token_list_free(l);
}

// Cutting many tokens into characters with one renumbering at the end
// leaves every token's piece counters as cutting them one at a time does:
// random words (an equal text counts as the same word), each already in
// pieces, with a random choice of their tokens cut.
TEST(Tokens, CharacterCutsRenumberAsCutsOneByOne) {
    std::mt19937 rng(4711);
    for (int round = 0; round < 300; round++) {
        std::vector<std::string> words;
        for (int w = 1 + (int)(rng() % 3); w > 0; w--)
            words.push_back(std::string(2 + rng() % 7, (char)('a' + rng() % 2)));
        token_list *lists[2] = {plain_list(words), plain_list(words)};
        std::vector<int32_t> pieces;
        for (const std::string &w : words)
            pieces.push_back(w.size() > 1 && rng() % 2 ? 1 + (int32_t)(rng() % (w.size() - 1)) : 0);
        for (token_list *l : lists) {
            std::vector<norm_token *> whole;
            for (norm_token *t = l->head; t; t = t->next) whole.push_back(t);
            for (size_t i = 0; i < whole.size(); i++)
                if (pieces[i] > 0) {
                    ASSERT_EQ(token_split_at(pieces[i], whole[i], l), QX_STATUS_SUCCESS);
                }
        }
        std::vector<bool> chosen;
        for (const norm_token *t = lists[0]->head; t; t = t->next) chosen.push_back(rng() % 3 != 0);
        for (int way = 0; way < 2; way++) {
            character_cuts batch(lists[way]);
            size_t k = 0;
            for (norm_token *t = lists[way]->head, *last = nullptr; t; t = last->next) {
                if (!chosen[k++]) {
                    last = t;
                } else if (way == 0) {
                    ASSERT_EQ(batch.cut(t, SPELLED_CUT_CHARACTERS, &last), QX_STATUS_SUCCESS);
                } else {
                    ASSERT_EQ(token_split_characters(t, lists[way], SPELLED_CUT_CHARACTERS, &last), QX_STATUS_SUCCESS);
                }
            }
        }
        const norm_token *a = lists[0]->head, *b = lists[1]->head;
        for (; a && b; a = a->next, b = b->next) {
            EXPECT_STREQ(a->text, b->text) << round;
            EXPECT_EQ(a->pieces_after, b->pieces_after) << round << " " << a->text;
            EXPECT_EQ(a->piece_index, b->piece_index) << round << " " << a->text;
        }
        EXPECT_EQ(a, b);
        EXPECT_TRUE(links_consistent(lists[0]));
        token_list_free(lists[0]);
        token_list_free(lists[1]);
    }
}

// The pieces of a long word hold the word's source and original texts
// together instead of a copy each, and each holds only its own bytes.
TEST(Tokens, PiecesShareTheirWord) {
    const std::string word(20000, 'x');
    token_list *l = plain_list({word});
    const char *source = l->head->source_text, *original = l->head->original_text;
    std::vector<int32_t> offsets;
    for (int32_t i = 1; i < (int32_t)word.size(); i++) offsets.push_back(i);
    ASSERT_EQ(token_split_at_offsets(l->head, l, offsets.data(), (int32_t)offsets.size()), QX_STATUS_SUCCESS);
    ASSERT_EQ(l->count, (int32_t)word.size());
    int32_t i = 0;
    for (const norm_token *t = l->head; t; t = t->next, i++) {
        ASSERT_EQ(t->source_text, source);
        ASSERT_EQ(t->original_text, original);
        ASSERT_STREQ(t->text, "x");
        ASSERT_EQ(t->piece_index, i);
        ASSERT_EQ(t->pieces_after, (int32_t)word.size() - 1 - i);
    }
    // A copy shares them too; changing one's original text in place first
    // gives it its own.
    norm_token *copy = nullptr;
    ASSERT_EQ(token_clone(l->head, &copy), QX_STATUS_SUCCESS);
    EXPECT_EQ(copy->source_text, source);
    ASSERT_EQ(tn_text_make_own(&copy->original_text), QX_STATUS_SUCCESS);
    EXPECT_NE(copy->original_text, original);
    copy->original_text[0] = 'X';
    EXPECT_EQ(l->head->original_text[0], 'x');
    token_free(copy);
    token_list_free(l);
}

TEST(Tokens, SpanReplaceLowersPieceIndexNotBelowZero) {
    token_list *l = plain_list({"a", "b", "c"});
    l->tail->piece_index = 1;
    norm_token *kept = nullptr;
    ASSERT_EQ(token_span_replace(l, "abc", "src", l->head, l->tail, &kept), QX_STATUS_SUCCESS);
    EXPECT_EQ(l->count, 1);
    EXPECT_STREQ(kept->text, "abc");
    EXPECT_STREQ(kept->source_text, "src");
    EXPECT_EQ(kept->piece_index, 0);
    EXPECT_TRUE(links_consistent(l));
    token_list_free(l);
}

TEST(Tokens, SpanMergeLeavesSeparatorsOut) {
    token_list *l = plain_list({"x", "1", ",", "000"});
    l->head->next->token_class = CLASS_CARDINAL;
    l->tail->token_class = CLASS_CARDINAL;
    ASSERT_EQ(token_span_merge(&EN_MERGE_CALLBACKS, l->head->next, l->tail, l), QX_STATUS_SUCCESS);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"x", "1000"}));
    EXPECT_EQ(l->tail->token_class, CLASS_CARDINAL);
    EXPECT_TRUE(links_consistent(l));
    token_list_free(l);
}

// A reversed span, or one whose end is not after its start in the same list,
// is refused before anything is freed.
TEST(Tokens, SpanOperationsRefuseBadSpans) {
    token_list *l = plain_list({"1", ",", "000"});
    token_list *other = plain_list({"9"});
    EXPECT_EQ(token_span_merge(&EN_MERGE_CALLBACKS, l->tail, l->head, l), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(token_span_merge(&EN_MERGE_CALLBACKS, l->head, other->head, l), QX_STATUS_INVALID_ARGUMENT);
    norm_token *kept = nullptr;
    EXPECT_EQ(token_span_replace(l, "x", "x", l->tail, l->head, &kept), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(token_span_replace_join_source(l, "x", l->tail, l->head, &kept), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"1", ",", "000"}));
    EXPECT_TRUE(links_consistent(l));
    token_list_free(l);
    token_list_free(other);
}

TEST(Tokens, CustomPronunciationSpans) {
    struct Case {
        const char *text;
        qx_status_t status;
        const char *word, *pronunciation;
    };
    const std::vector<Case> cases = {
        {"{tomato|t ah m ey t ow}", QX_STATUS_SUCCESS, "tomato", "t ah m ey t ow"},
        {"{word| p1}", QX_STATUS_INVALID_ARGUMENT, nullptr, nullptr},   // leading blank
        {"{word|p1 }", QX_STATUS_INVALID_ARGUMENT, nullptr, nullptr},   // trailing blank
        {"|{ab|c}", QX_STATUS_INVALID_ARGUMENT, nullptr, nullptr},     // bar before the brace
        {"a{b|c}", QX_STATUS_INVALID_ARGUMENT, nullptr, nullptr},      // brace not at the start
        {"{b|}", QX_STATUS_INVALID_ARGUMENT, nullptr, nullptr},        // nothing after the bar
        {"{b|cd", QX_STATUS_INVALID_ARGUMENT, nullptr, nullptr},       // never closed
    };
    for (const auto &c : cases) {
        // Exact-size copy: a read past the text shows under AddressSanitizer.
        char *text = strdup(c.text);
        const char *close = strrchr(text, '}');
        const int32_t end = close ? (int32_t)(close - text) - 1 : (int32_t)strlen(text) - 1;
        norm_token *t = (norm_token *)0x1;
        EXPECT_EQ(token_new(0, end, text, 0, 1, 0, &t), c.status) << c.text;
        if (c.status == QX_STATUS_SUCCESS) {
            EXPECT_STREQ(t->text, c.word);
            EXPECT_STREQ(t->source_text, c.word);
            EXPECT_STREQ(t->pronunciation, c.pronunciation);
            EXPECT_EQ(t->join_state, JOIN_CUSTOM);
            token_free(t);
        } else {
            EXPECT_EQ(t, nullptr) << c.text;
        }
        free(text);
    }
}

TEST(Tokens, ListPasses) {
    token_list *l = plain_list({"-", "--", "a-b", "-"});
    l->tail->token_class = CLASS_RANGE;
    norm_token *empty = nullptr;
    ASSERT_EQ(token_new(0, -1, "", 0, 0, 0, &empty), QX_STATUS_SUCCESS);
    token_list_push(l, empty);
    token_list_drop_dashes(l);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"a-b", "-", ""}));
    token_list_free(l);

    // A keep rule sees the tokens right before and after each dash: for the
    // list's first, the token given as the one before the list.
    token_list *before = plain_list({"x"});
    l = plain_list({"-", "a", "-", "b", "-"});
    token_list_drop_dashes(
        l, [](const norm_token *b, const norm_token *a) { return text_is(b, "x") || text_is(a, "b"); },
        before->head);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"-", "a", "-", "b"}));
    token_list_free(l);
    token_list_free(before);

    l = plain_list({"{x|y}", "{x|y}"});
    l->tail->join_state = JOIN_CUSTOM;
    tokens_strip_markup(l->head);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"xy", "{x|y}"}));
    token_list_free(l);

    l = plain_list({"a", " "});
    ASSERT_EQ(token_list_append_space(l), QX_STATUS_SUCCESS);
    EXPECT_EQ(l->count, 2);
    token_list_free(l);
}

TEST(Tokens, CloneAndCopyRangeAreDeep) {
    token_list *l = plain_list({"a", "b", "c"});
    ASSERT_EQ(token_set_rendered(l->head, "A"), QX_STATUS_SUCCESS);
    l->head->glue_next = 1;
    l->head->short_forms = 1;
    token_list *copy = nullptr;
    ASSERT_EQ(token_list_copy_range(l->head, l->tail, &copy), QX_STATUS_SUCCESS);
    EXPECT_EQ(texts(copy), (std::vector<std::string>{"a", "b"}));
    EXPECT_STREQ(copy->head->rendered, "A");
    EXPECT_NE(copy->head->rendered, l->head->rendered);
    EXPECT_EQ(copy->head->glue_next, 1);
    EXPECT_EQ(copy->head->short_forms, 0);
    token_list_free(copy);
    token_list_free(l);
}

// With the English space and apostrophe classes; `marked` is the class read
// one character at a time.
TEST(Tokens, JoinStatePasses) {
    struct Case {
        uint32_t token_class;
        int32_t before;
        uint32_t marked;
        int32_t after;
    };
    const uint32_t SPACE = EN_CLASS_SPACE, APOSTROPHE = EN_CLASS_APOSTROPHE, LETTER = EN_CLASS_SPELLED_LETTER,
                   MARK = CLASS_PUNCTUATION, CUSTOM = CLASS_CUSTOM, OTHER = CLASS_NEGATIVE, NONE = CLASS_NONE;
    const std::vector<Case> cases = {
        {SPACE, JOIN_PLAIN, LETTER, JOIN_SPACE},       {MARK, JOIN_PLAIN, LETTER, JOIN_ATTACHED},
        {MARK, JOIN_PLAIN, MARK, JOIN_SPELLED},        {APOSTROPHE, JOIN_PLAIN, LETTER, JOIN_ATTACHED},
        {CUSTOM, JOIN_PLAIN, LETTER, JOIN_CUSTOM},     {CUSTOM, JOIN_PLAIN, CUSTOM, JOIN_SPELLED},
        {LETTER, JOIN_PLAIN, LETTER, JOIN_SPELLED},    {OTHER, JOIN_ATTACHED, LETTER, JOIN_PLAIN},
        {OTHER, JOIN_ATTACHED, NONE, JOIN_PLAIN},      {OTHER, JOIN_SPELLED, NONE, JOIN_SPELLED},
    };
    for (const auto &c : cases) {
        token_list *l = plain_list({"x"});
        l->head->token_class = c.token_class;
        l->head->join_state = c.before;
        assign_join_states(l->head, EN_CLASS_SPACE, EN_CLASS_APOSTROPHE, c.marked);
        EXPECT_EQ(l->head->join_state, c.after) << c.token_class << " marked " << c.marked;
        token_list_free(l);
    }
}

// A working text shorter than TN_INLINE_TEXT lies in its token: texts on
// either side of that length, and changes from one side to the other, come
// through splits, copies, replacement and span merges whole, and every text
// is given back once (the sanitizer build checks the frees).
TEST(Tokens, TextsEitherSideOfTheInlineLength) {
    const int32_t edge = TN_INLINE_TEXT;
    for (int32_t length : {1, edge - 2, edge - 1, edge, edge + 1, 3 * edge}) {
        std::string word;
        for (int32_t i = 0; i < length; i++) word += (char)('a' + i % 26);
        token_list *l = plain_list({word, "z"});
        ASSERT_STREQ(l->head->text, word.c_str()) << length;
        // A clone holds a text of its own, equal to the first.
        norm_token *clone = nullptr;
        ASSERT_EQ(token_clone(l->head, &clone), QX_STATUS_SUCCESS);
        EXPECT_STREQ(clone->text, word.c_str());
        EXPECT_NE(clone->text, l->head->text);
        // Replacing it with a text across the edge and back.
        for (int32_t next : {1, edge - 1, edge, 2 * edge, 2}) {
            const std::string text(next, 'q');
            token_set_text(clone, mem_strdup(text.c_str()));
            EXPECT_STREQ(clone->text, text.c_str()) << length << " to " << next;
        }
        token_free(clone);
        if (length >= 2) {
            // Heads on either side of the edge, and the tail past the split.
            for (int32_t at : {1, edge - 1, edge, length - 1}) {
                if (at < 1 || at >= length) continue;
                token_list *c = plain_list({word});
                ASSERT_EQ(token_split_at(at, c->head, c), QX_STATUS_SUCCESS);
                EXPECT_EQ(texts(c), (std::vector<std::string>{word.substr(0, at), word.substr(at)}))
                    << length << " at " << at;
                norm_token *kept = nullptr;
                ASSERT_EQ(token_span_replace(c, word.c_str(), word.c_str(), c->head, c->tail, &kept),
                          QX_STATUS_SUCCESS);
                EXPECT_EQ(texts(c), std::vector<std::string>{word});
                token_list_free(c);
            }
        }
        token_list *copy = nullptr;
        ASSERT_EQ(token_list_copy_range(l->head, nullptr, &copy), QX_STATUS_SUCCESS);
        EXPECT_EQ(texts(copy), texts(l));
        token_list_free(copy);
        token_list_free(l);
    }
}

// Items of every kind stay apart and keep what was written into them while
// others come and go over several blocks, from two threads at once.
TEST(ItemPool, ItemsStayApartAcrossBlocksAndThreads) {
    auto churn = [](int kind, uint8_t seed, bool *ok) {
        const size_t size = tn_item_size(kind);
        const int n = (int)((5u << 20) / size);  // more than two blocks
        std::vector<uint8_t *> items(n, nullptr);
        std::mt19937 rng(seed);
        auto fill = [&](int i) { memset(items[i], (uint8_t)(i * 7 + seed), size); };
        auto intact = [&](int i) {
            for (size_t b = 0; b < size; b++)
                if (items[i][b] != (uint8_t)(i * 7 + seed)) return false;
            return true;
        };
        *ok = true;
        for (int i = 0; i < n; i++) {
            items[i] = (uint8_t *)tn_item_alloc(kind);
            if (!items[i]) *ok = false;
            else fill(i);
        }
        // Give back a random half, take them again, then give back all.
        for (int round = 0; round < 2 && *ok; round++) {
            for (int i = 0; i < n; i++)
                if (rng() % 2) {
                    if (!intact(i)) *ok = false;
                    tn_item_free(items[i]);
                    items[i] = nullptr;
                }
            for (int i = 0; i < n; i++)
                if (!items[i]) {
                    items[i] = (uint8_t *)tn_item_alloc(kind);
                    if (!items[i]) *ok = false;
                    else fill(i);
                }
        }
        for (int i = 0; i < n; i++) {
            if (items[i] && !intact(i)) *ok = false;
            tn_item_free(items[i]);
        }
    };
    for (int kind = 0; kind < TN_ITEM_KINDS; kind++) {
        bool ok[2] = {false, false};
        std::thread other(churn, kind, (uint8_t)(kind + 1), &ok[1]);
        churn(kind, (uint8_t)(kind + 101), &ok[0]);
        other.join();
        EXPECT_TRUE(ok[0] && ok[1]) << "kind " << kind;
    }
}

// Items given back on a thread other than the one that took them: those of a
// thread that has ended (its pool goes with its last block), and this
// thread's on another one; every item keeps what was written into it.
TEST(ItemPool, ItemsGivenBackOnAnotherThread) {
    for (int kind = 0; kind < TN_ITEM_KINDS; kind++) {
        SCOPED_TRACE(kind);
        const size_t size = tn_item_size(kind);
        const int n = (int)((3u << 20) / size);  // more than one block
        auto fill = [&](std::vector<uint8_t *> &items, uint8_t seed) {
            bool ok = true;
            for (int i = 0; i < n; i++) {
                items[i] = (uint8_t *)tn_item_alloc(kind);
                if (!items[i]) ok = false;
                else memset(items[i], (uint8_t)(i * 5 + seed), size);
            }
            return ok;
        };
        auto give_back = [&](std::vector<uint8_t *> &items, uint8_t seed) {
            bool ok = true;
            for (int i = 0; i < n; i++) {
                for (size_t b = 0; items[i] && b < size; b++)
                    if (items[i][b] != (uint8_t)(i * 5 + seed)) ok = false;
                tn_item_free(items[i]);
            }
            return ok;
        };
        std::vector<uint8_t *> theirs(n), mine(n);
        bool filled = false, given = false;
        std::thread([&] { filled = fill(theirs, 1); }).join();
        EXPECT_TRUE(filled);
        EXPECT_TRUE(fill(mine, 2));
        std::thread([&] { given = give_back(mine, 2); }).join();
        EXPECT_TRUE(given);
        EXPECT_TRUE(give_back(theirs, 1));
        void *again = tn_item_alloc(kind);
        EXPECT_NE(again, nullptr);
        tn_item_free(again);
    }
}

// Items given back on another thread while the pool's own thread takes and
// gives back more: both go through the pool's lock at once, and no item is
// handed out twice (each keeps what its taker wrote into it).
TEST(ItemPool, ItemsGivenBackWhileTheirPoolTakesMore) {
    const int kind = TN_ITEM_TEXT_16;
    const size_t size = tn_item_size(kind);
    const int n = 200000;
    std::vector<uint8_t *> theirs(n);
    for (int i = 0; i < n; i++) {
        theirs[i] = (uint8_t *)tn_item_alloc(kind);
        ASSERT_NE(theirs[i], nullptr);
        memset(theirs[i], 0xA5, size);
    }
    std::atomic<bool> ok{true};
    std::thread giver([&] {
        for (int i = 0; i < n; i++) {
            for (size_t b = 0; b < size; b++)
                if (theirs[i][b] != 0xA5) ok = false;
            tn_item_free(theirs[i]);
        }
    });
    // A take that fails is checked once the giver is joined.
    bool took_every_item = true;
    std::vector<uint8_t *> mine;
    for (int round = 0; round < 50 && took_every_item; round++) {
        for (int i = 0; i < 4000; i++) {
            auto *item = (uint8_t *)tn_item_alloc(kind);
            if (!item) {
                took_every_item = false;
                break;
            }
            memset(item, (uint8_t)i, size);
            mine.push_back(item);
        }
        for (size_t i = 0; i < mine.size(); i++) {
            for (size_t b = 0; b < size; b++)
                if (mine[i][b] != (uint8_t)i) ok = false;
            tn_item_free(mine[i]);
        }
        mine.clear();
    }
    giver.join();
    EXPECT_TRUE(took_every_item);
    EXPECT_TRUE(ok);
}

// An item counts as an allocation for the failure seam: a token whose item
// fails is out of memory, and nothing is left behind.
TEST(ItemPool, AnItemFailsAsAnAllocationDoes) {
    mem_fail_after(0);
    EXPECT_EQ(tn_item_alloc(TN_ITEM_TOKEN), nullptr);
    EXPECT_TRUE(mem_failure_fired());
    for (int64_t k = 0;; k++) {
        error_stack_begin_call();
        mem_fail_after(k);
        norm_token *t = nullptr;
        const qx_status_t st = token_new(0, 2, "abc", 0, 0, 0, &t);
        const bool fired = mem_failure_fired();
        mem_fail_after(-1);
        if (!fired) {
            ASSERT_EQ(st, QX_STATUS_SUCCESS);
            EXPECT_STREQ(t->text, "abc");
            token_free(t);
            EXPECT_GE(k, 3);  // the token and its source and original texts
            break;
        }
        EXPECT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << k;
        EXPECT_EQ(t, nullptr);
        char **stack = nullptr;
        int32_t depth = 0;
        ASSERT_EQ(qx_get_error_stack(&stack, &depth), QX_STATUS_SUCCESS);
        EXPECT_GT(depth, 0) << k;
        qx_free_error_stack(stack);
    }
}

}  // namespace

// Token records and lists: splitting, span replacement and merges, copies,
// custom pronunciations and the list passes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "textnorm/english/english.h"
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
    l->head->next->token_class = 4;
    l->tail->token_class = 4;
    ASSERT_EQ(token_span_merge(&EN_MERGE_CALLBACKS, l->head->next, l->tail, l), QX_STATUS_SUCCESS);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"x", "1000"}));
    EXPECT_EQ(l->tail->token_class, 4u);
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
    l->tail->token_class = 6;
    norm_token *empty = nullptr;
    ASSERT_EQ(token_new(0, -1, "", 0, 0, 0, &empty), QX_STATUS_SUCCESS);
    token_list_push(l, empty);
    token_list_drop_dashes(l);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"a-b", "-", ""}));
    token_list_free(l);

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
    l->head->rule_flag_2 = 1;
    token_list *copy = nullptr;
    ASSERT_EQ(token_list_copy_range(l->head, l->tail, &copy), QX_STATUS_SUCCESS);
    EXPECT_EQ(texts(copy), (std::vector<std::string>{"a", "b"}));
    EXPECT_STREQ(copy->head->rendered, "A");
    EXPECT_NE(copy->head->rendered, l->head->rendered);
    EXPECT_EQ(copy->head->glue_next, 1);
    EXPECT_EQ(copy->head->rule_flag_2, 0);
    token_list_free(copy);
    token_list_free(l);
}

TEST(Tokens, JoinStatePasses) {
    struct Case {
        uint32_t token_class;
        int32_t before, marked, after;
    };
    const std::vector<Case> cases = {
        {40, 0, 37, JOIN_SPACE}, {3, 0, 37, JOIN_ATTACHED}, {3, 0, 3, JOIN_SPELLED}, {39, 0, 37, JOIN_ATTACHED},
        {2, 0, 37, JOIN_CUSTOM}, {2, 0, 2, JOIN_SPELLED},   {37, 0, 37, JOIN_SPELLED}, {5, 2, 37, JOIN_PLAIN},
        {5, 2, 0, JOIN_PLAIN},   {5, 4, 0, JOIN_SPELLED},
    };
    for (const auto &c : cases) {
        token_list *l = plain_list({"x"});
        l->head->token_class = c.token_class;
        l->head->join_state = c.before;
        assign_join_states_a(l->head, c.marked);
        EXPECT_EQ(l->head->join_state, c.after) << c.token_class << " marked " << c.marked;
        token_list_free(l);
    }
}

}  // namespace

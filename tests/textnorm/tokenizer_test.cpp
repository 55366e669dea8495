// Tokenizer, custom pronunciations, re-tokenising output and commit rules.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "base/memory.h"
#include "engine/model/language_info.h"
#include "textnorm/chars.h"
#include "textnorm/commit.h"
#include "textnorm/pipeline.h"
#include "textnorm/rules.h"
#include "textnorm/tokenizer.h"

namespace {

// Builds a five-phoneme symbol table ("t", "ah", "m", "ey", "ow") that covers every phoneme of the
// tomato pronunciation below, while "zz" is not among them.
struct Fixture {
    char p0[3] = "t", p1[3] = "ah", p2[3] = "m", p3[3] = "ey", p4[3] = "ow";
    // phonemes, symbols, info and state all point into this same object, so a Fixture must not be
    // copied: a copy's pointers would still lead to the first object's arrays.
    char *phonemes[5] = {p0, p1, p2, p3, p4};
    language_symbols symbols = {5, phonemes};
    language_info info = {};
    // info is declared before state, so &info names a constructed member; its code and symbols are
    // filled in by the constructor body because `= {}` leaves them zeroed.
    tokenizer_state state = {LANG_EN, &info};
    Fixture() {
        strcpy(info.code, "en");
        info.symbols = &symbols;
    }
};

// A comparable snapshot of a token's text and its piece and join counters, so whole token lists
// can be checked with one EXPECT_EQ.
struct Tok {
    std::string text;
    int32_t piece_index, pieces_after, join_state;
    bool operator==(const Tok &o) const {
        return text == o.text && piece_index == o.piece_index && pieces_after == o.pieces_after &&
               join_state == o.join_state;
    }
};

// A null list gives an empty vector, so "no tokens" compares equal whether the tokenizer returned
// an empty list or nullptr.
std::vector<Tok> toks(const token_list *l) {
    std::vector<Tok> out;
    for (const norm_token *t = l ? l->head : nullptr; t; t = t->next)
        out.push_back({t->text, t->piece_index, t->pieces_after, t->join_state});
    return out;
}

TEST(Tokenizer, WordsSpacesAndPieces) {
    Fixture f;
    token_list *l = nullptr;
    // With space tokens each blank becomes a " " token, and "3.5" is cut into three pieces:
    // piece_index counts up 0, 1, 2 while pieces_after counts down 2, 1, 0, so index plus after is
    // 2 on each piece.
    ASSERT_EQ(tokenize_text(&f.state, "I have 3.5 kg", ' ', tokenize_options{}.with_space_tokens(true), &l),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(toks(l), (std::vector<Tok>{{"I", 0, 0, 0},
                                         {" ", 0, 0, 0},
                                         {"have", 0, 0, 0},
                                         {" ", 0, 0, 0},
                                         {"3", 0, 2, 0},
                                         {".", 1, 1, 2},
                                         {"5", 2, 0, 0},
                                         {" ", 0, 0, 0},
                                         {"kg", 0, 0, 0}}));
    // Five steps from the head lead to the "." piece (I, blank, have, blank, 3, then "."); its
    // source_text is the whole written word "3.5".
    EXPECT_STREQ(l->head->next->next->next->next->next->source_text, "3.5");
    token_list_free(l);

    // Without space tokens the trailing "." is not a piece of "hello" (both counters 0) yet
    // carries join_state 2, the same value as the "." inside "3.5".
    ASSERT_EQ(tokenize_text(&f.state, "hello.", ' ', tokenize_options{}, &l), QX_STATUS_SUCCESS);
    EXPECT_EQ(toks(l), (std::vector<Tok>{{"hello", 0, 0, 0}, {".", 0, 0, 2}}));
    token_list_free(l);

    // With symbol matching the ellipsis is cut off as a piece of the same word (indexes 0 and 1)
    // with join_state 0, unlike the "." above.
    ASSERT_EQ(tokenize_text(&f.state, "hello…", ' ', tokenize_options{}.with_match_symbols(true), &l),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(toks(l), (std::vector<Tok>{{"hello", 0, 1, 0}, {"…", 1, 0, 0}}));
    token_list_free(l);
}

TEST(Tokenizer, CustomPronunciationsAndErrors) {
    Fixture f;
    token_list *l = nullptr;
    // The braces and the bar make no tokens of their own: one token results, with the text left of
    // the bar and the pronunciation right of it.
    ASSERT_EQ(tokenize_text(&f.state, "{tomato|t ah m ey t ow}", ' ', tokenize_options{}.with_space_tokens(true), &l),
              QX_STATUS_SUCCESS);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->count, 1);
    EXPECT_STREQ(l->head->text, "tomato");
    EXPECT_STREQ(l->head->pronunciation, "t ah m ey t ow");
    EXPECT_EQ(l->head->join_state, JOIN_CUSTOM);
    token_list_free(l);

    struct Case {
        const char *text;
        int lenient;
        qx_status_t status;
    };
    // Strict mode rejects a stray "}", a bare bar, the unknown phoneme "zz" and "CAFÉ"; lenient
    // mode accepts "a|b" and "CAFÉ" as words but still rejects the unclosed "{a|b"; empty input
    // succeeds with no list.
    for (const Case &c : std::vector<Case>{{"x}", 0, QX_STATUS_INVALID_ARGUMENT},
                                           {"{a|b", 1, QX_STATUS_INVALID_ARGUMENT},
                                           {"a|b", 0, QX_STATUS_INVALID_ARGUMENT},
                                           {"a|b", 1, QX_STATUS_SUCCESS},
                                           {"{x|zz}", 0, QX_STATUS_INVALID_ARGUMENT},
                                           {"CAFÉ", 0, QX_STATUS_INVALID_ARGUMENT},
                                           {"CAFÉ", 1, QX_STATUS_SUCCESS},
                                           {"", 0, QX_STATUS_SUCCESS}}) {
        // A non-null sentinel shows whether tokenize_text writes nullptr on failure and on empty
        // input; the sentinel itself is never passed to token_list_free.
        l = (token_list *)0x1;
        EXPECT_EQ(tokenize_text(&f.state, c.text, ' ',
                                tokenize_options{}.with_space_tokens(true).with_lenient(c.lenient), &l),
                  c.status)
            << c.text;
        // Only non-empty successes have a list to inspect; the lenient "a|b" stays a single token
        // with the bar kept in its text.
        if (c.status == QX_STATUS_SUCCESS && c.text[0]) {
            ASSERT_NE(l, nullptr);
            // Lenient cleaning keeps every character of the words.
            EXPECT_STREQ(l->head->text, c.text);
        }
        // Failure and empty input must both leave the output pointer null.
        if (c.status != QX_STATUS_SUCCESS || !c.text[0]) {
            EXPECT_EQ(l, nullptr) << c.text;
        }
        if (l != (token_list *)0x1) token_list_free(l);
    }
}

// Lenient cleaning drops malformed bytes (and only those): the result is
// valid UTF-8 whatever came in.
TEST(Tokenizer, LenientCleaningKeepsValidTextOnly) {
    Fixture f;
    struct Case {
        const char *in, *out;
    };
    for (const Case &c : std::vector<Case>{{"ab\xC3", "ab"}, {"a\xC3\x41z", "aAz"}, {"\xFF\xFEok", "ok"},
                                           {"naïve € ✓", "naïve € ✓"}, {"a\tb", "a\tb"}}) {
        char *out = nullptr;
        ASSERT_EQ(parse_custom_pronunciation(LANG_EN, &f.info, c.in, 0, 1, &out), QX_STATUS_SUCCESS) << c.in;
        EXPECT_STREQ(out, c.out);
        EXPECT_TRUE(utf8_is_valid(out));
        mem_free(out);
    }
}

TEST(Tokenizer, RetokenizeOutputSplitsRenderedWords) {
    Fixture f;
    token_list *l = nullptr;
    // "21" tokenizes to one token, and token_set_rendered attaches "twenty one" as its output
    // text.
    ASSERT_EQ(tokenize_text(&f.state, "21", ' ', tokenize_options{}.with_space_tokens(true), &l), QX_STATUS_SUCCESS);
    ASSERT_EQ(token_set_rendered(l->head, "twenty one"), QX_STATUS_SUCCESS);
    token_list *out = nullptr;
    // The source token was a whole word (piece 0, nothing after), so the three outputs are
    // numbered as pieces 0 to 2: the first has pieces_after 2 and the tail has piece_index 2.
    ASSERT_EQ(retokenize_output(&f.state, l, &out), QX_STATUS_SUCCESS);
    ASSERT_EQ(out->count, 3);
    // The blank between the words is a space token, not a second copy of
    // the whole rendered text.
    std::vector<std::string> rendered;
    // The space token has no rendered text, so its text stands in for the comparison.
    for (norm_token *t = out->head; t; t = t->next) rendered.push_back(t->rendered ? t->rendered : t->text);
    EXPECT_EQ(rendered, (std::vector<std::string>{"twenty", " ", "one"}));
    EXPECT_EQ(out->head->next->join_state, JOIN_SPACE);
    EXPECT_EQ(out->head->next->rendered, nullptr);
    EXPECT_EQ(out->head->pieces_after, 2);
    EXPECT_EQ(out->tail->piece_index, 2);
    token_list_free(out);
    token_list_free(l);
}

// Rendered words are cut for the output as the tokenizer cuts them, in every
// language: plain words (cut without the tokenizer) and texts with blanks at
// the ends or in a row, typographic marks, punctuation, markup, full-width
// and broken characters (cut by it).
TEST(Tokenizer, RetokenizeOutputCutsAsTheTokenizer) {
    const char *const texts[] = {"TWENTY",         "TWENTY ONE",    "MÈTRE CUBE CARRÉ", "L’HEURE DIX",
                                 "A–B C",          " LEADING",      "TRAILING ",        "TWO  BLANKS",
                                 "DOT. AFTER",     "QUOTE ' ME",    "X{TAME|t ey m}",   "ＡＢ Ｃ",
                                 "PUNTO, Y",       "ONE\nTWO",      "BAD\xC3 BYTE",     "ẞ GROSS",
                                 "1/2 HALF",       "AT@HOME",       "한국 어",           "アパート 二"};
    Fixture f;
    // Each language gets its own state, but all of them share the fixture's info.
    for (uint32_t lang = 0; lang < LANG_COUNT; lang++) {
        tokenizer_state state = {lang, &f.info};
        for (const char *text : texts) {
            SCOPED_TRACE(std::string(norm_language_code(lang)) + ": " + text);
            token_list *one = nullptr;
            ASSERT_EQ(token_list_new(&one), QX_STATUS_SUCCESS);
            norm_token *t = nullptr;
            // "WORD" spans bytes 0 to 3 (the end offset is inclusive) and is made the third of
            // four pieces (index 2, one after), so its output pieces must continue that numbering.
            ASSERT_EQ(token_new(0, 3, "WORD", 0, 0, 1, &t), QX_STATUS_SUCCESS);
            t->pieces_after = 1;
            t->piece_index = 2;
            token_list_push(one, t);
            ASSERT_EQ(token_set_rendered(t, text), QX_STATUS_SUCCESS);
            // What the tokenizer makes of the text: one token stays the
            // token; more become its pieces, a blank a space token.
            token_list *parts = nullptr;
            // The expected cut comes from the tokenizer itself; leniency lets texts such as
            // "BAD\xC3 BYTE" tokenize at all.
            ASSERT_EQ(
                tokenize_text(&state, text, ' ', tokenize_options{}.with_space_tokens(true).with_lenient(true), &parts),
                QX_STATUS_SUCCESS);
            std::vector<Tok> expected;
            // Zero or one part leaves the token as it was: text "WORD", counters unchanged.
            if (!parts || parts->count <= 1) {
                expected.push_back({"WORD", 2, 1, t->join_state});
            } else {
                // For "TWENTY ONE" (three parts) k = 0, 1, 2 gives piece_index 2, 3, 4 and
                // pieces_after 3, 2, 1, so the one piece that followed the original still follows
                // the last part.
                int32_t k = 0;
                for (norm_token *p = parts->head; p; p = p->next, k++)
                    expected.push_back({p->text, 2 + k, 1 + parts->count - 1 - k,
                                        strcmp(p->text, " ") == 0 ? JOIN_SPACE
                                        : p->pronunciation        ? JOIN_CUSTOM
                                                                  : t->join_state});
            }
            token_list_free(parts);
            token_list *out = nullptr;
            ASSERT_EQ(retokenize_output(&state, one, &out), QX_STATUS_SUCCESS);
            EXPECT_EQ(toks(out), expected);
            token_list_free(out);
            token_list_free(one);
        }
    }
}

// Commit in the inverse mode: number words wait, and so does the word after
// a number word; the word after that releases the whole range.
TEST(Commit, EnglishHoldsNumbersAndTheWordAfter) {
    // info has a zeroed extra attached; build yields a binding and a normalizer, and at the end
    // the normalizer is destroyed before the binding.
    language_extra extra = {};
    language_info info = {};
    strcpy(info.code, "en");
    info.extra = &extra;
    language_binding *b = nullptr;
    text_normalizer *tn = nullptr;
    ASSERT_EQ(text_normalizer_build(&info, &b, &tn), QX_STATUS_SUCCESS);
    struct Step {
        const char *word;
        int committed;  // tokens handed out by this word
    };
    // TWENTY through the blank after APPLES are held, and FELL releases all 7 tokens including
    // itself; after that, IS releases the 6 tokens from the blank after FELL through IS.
    const std::vector<Step> steps = {{"TWENTY", 0}, {" ", 0}, {"ONE", 0},  {" ", 0}, {"APPLES", 0},
                                     {" ", 0},      {"FELL", 7}, {" ", 0}, {"AND", 0}, {" ", 0}, {"POINT", 0},
                                     {" ", 0},      {"IS", 6}};
    for (const Step &s : steps) {
        token_list *one = nullptr;
        norm_token *t = nullptr;
        ASSERT_EQ(token_list_new(&one), QX_STATUS_SUCCESS);
        // token_new's second argument is the inclusive last byte offset, hence strlen minus one.
        ASSERT_EQ(token_new(0, (int32_t)strlen(s.word) - 1, s.word, 0, 0, 0, &t), QX_STATUS_SUCCESS);
        token_list_push(one, t);
        token_list *released = nullptr;  // nothing: the history is far from full
        // append hands tokens back in released only when its history overflows, which 13 single
        // tokens do not cause.
        ASSERT_EQ(text_normalizer_append(tn, one, &released), QX_STATUS_SUCCESS);
        EXPECT_EQ(released, nullptr);
        token_list *out = nullptr;
        ASSERT_EQ(text_normalizer_commit(tn, &out), QX_STATUS_SUCCESS);
        EXPECT_EQ(out ? out->count : 0, s.committed) << s.word;
        token_list_free(out);
    }
    // The sentinel shows that commit writes nullptr when every token has already been handed out.
    token_list *out = (token_list *)0x1;
    ASSERT_EQ(text_normalizer_commit(tn, &out), QX_STATUS_SUCCESS);  // the tail is committed already
    EXPECT_EQ(out, nullptr);
    text_normalizer_destroy(tn);
    language_binding_destroy(b);
}

}  // namespace

// German written-to-spoken normalisation: the rows of german_forward_rows.tsv
// (every class of written text) through the forward pipeline with a small
// noun lexicon, the same rows fed in every split, what happens without the
// lexicon, the splitter and finish pass on their own, and every rule called
// on tokens at the ends of a list.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/european/german/german.h"
#include "textnorm/european/german/german_forward.h"
#include "textnorm/rule_support.h"
#include "tests/support/engine_fixture.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;
using tn_harness::words_of;

// Noun forms: 0 (die), 1 (der), 2 (das); each list sorted.
const char *const FORM_0[] = {"WOCHE", "ZEILE"};
const char *const FORM_1[] = {"PLATZ", "TAG"};
const char *const FORM_2[] = {"HAUS", "JAHR"};
gender_lexicon NOUNS = {{2, 2, 2}, {FORM_0, FORM_1, FORM_2}};

struct Row {
    std::string written, spoken;
    bool needs_lexicon;
};

std::vector<Row> rows() {
    std::vector<Row> out;
    std::ifstream in(engine_fixture::repo_path("tests/textnorm/german_forward_rows.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t a = line.find('\t');
        const size_t b = line.find('\t', a + 1);
        out.push_back({line.substr(0, a), line.substr(a + 1, b == std::string::npos ? b : b - a - 1),
                       b != std::string::npos && line.substr(b + 1) == "lexicon"});
    }
    return out;
}

TEST(GermanForward, Rows) {
    const std::vector<Row> all = rows();
    ASSERT_GE(all.size(), 90u);
    Normalizer n("de");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    n.forward(&NOUNS);
    for (const Row &row : all) {
        error_stack_begin_call();
        const Result r = n.run(words_of(row.written), {});
        EXPECT_EQ(r.status, QX_STATUS_SUCCESS) << row.written;
        EXPECT_EQ(r.text, row.spoken) << "written: " << row.written;
    }
}

// One word per step, all at once, and every cut into two steps give the same
// text and the same output words.
TEST(GermanForward, StreamingGivesTheSameTextAndSpans) {
    Normalizer n("de");
    n.forward(&NOUNS);
    for (const Row &row : rows()) {
        const std::vector<Word> words = words_of(row.written);
        const Result whole = n.run(words, {});
        const Result single = n.run(words, std::vector<size_t>(words.size(), 1));
        EXPECT_EQ(single.text, whole.text) << row.written;
        EXPECT_EQ(single.words, whole.words) << row.written;
        for (size_t cut = 0; cut <= words.size(); cut++) {
            const Result split = n.run(words, {cut});
            EXPECT_EQ(split.text, whole.text) << row.written << " cut " << cut;
            EXPECT_EQ(split.words, whole.words) << row.written << " cut " << cut;
        }
    }
}

// Output words carry the times of the written words they were read from.
TEST(GermanForward, OutputWordsKeepTheirTimes) {
    Normalizer n("de");
    n.forward(&NOUNS);
    const Result r = n.run(words_of("Es kostet 5 km"), {});
    ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
    ASSERT_EQ(r.words.size(), 4u);
    EXPECT_EQ(r.words[2].text, "F\xC3\x9CNF");
    EXPECT_FLOAT_EQ(r.words[2].start, 3.0f);
    EXPECT_EQ(r.words[3].text, "KILOMETER");
    EXPECT_FLOAT_EQ(r.words[3].end, 4.5f);
}

// A line break (which a table line cannot hold) reads as a period.
TEST(GermanForward, LineBreakReadsAsPeriod) {
    Normalizer n("de");
    n.forward(&NOUNS);
    const Result r = n.run({{"Hallo", 1, 1.5f, 1}, {"\n", 2, 2.5f, 1}, {"Welt", 3, 3.5f, 1}}, {});
    ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "HALLO . WELT");
}

// The engine never hands the rules a noun lexicon: a plain sentence and the
// calendar words still read, and any other noun is one the lexicon does not
// know (no ordinal before it), as with a lexicon that lacks it.
TEST(GermanForward, WithoutTheNounLexicon) {
    Normalizer n("de");
    n.forward(nullptr);
    for (const Row &row : rows()) {
        if (row.needs_lexicon) continue;
        EXPECT_EQ(n.run(words_of(row.written), {}).text, row.spoken) << row.written;
    }
    for (const auto &c : std::vector<std::pair<const char *, const char *>>{
             {"ein 3. Haus", "EIN DREI. HAUS"}, {"den 2. Tag", "DEN ZWEI. TAG"}, {"am 3. Mai", "AM DRITTEN MAI"}}) {
        const Result r = n.run(words_of(c.first), {});
        EXPECT_EQ(r.status, QX_STATUS_SUCCESS) << c.first;
        EXPECT_EQ(r.text, c.second) << c.first;
    }
}

token_list *list_of(const std::vector<const char *> &texts) {
    token_list *list = nullptr;
    token_list_new(&list);
    for (const char *s : texts) {
        norm_token *t = nullptr;
        token_new(0, (int32_t)strlen(s) - 1, s, 0, 0, 0, &t);
        token_list_push(list, t);
    }
    return list;
}

std::vector<std::string> texts_of(const token_list *list) {
    std::vector<std::string> out;
    for (const norm_token *t = list ? list->head : nullptr; t; t = t->next) out.push_back(t->text);
    return out;
}

// A word without a symbol is cut at its dashes only; a word with a symbol is
// cut at blanks with the symbols split off.
TEST(GermanForward, SplitterCuts) {
    Normalizer n("de");
    language_analyser *a = n.analyser();
    ASSERT_NE(a, nullptr);
    struct Case {
        const char *word;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"ab-cd", {"ab", "-", "cd"}},
        {"ab%cd", {"ab", "%", "cd"}},
        {"abcd", {}},
    };
    for (const Case &c : cases) {
        token_list *list = list_of({c.word});
        norm_token *t = list->head;
        token_list *pieces = nullptr;
        uint8_t again = 0;
        ASSERT_EQ(split_word_pieces(a, &t, &pieces, &again), QX_STATUS_SUCCESS) << c.word;
        std::vector<std::string> got = texts_of(pieces);
        std::vector<std::string> want = c.pieces;
        // Dashes may stay on the piece before them as a flag.
        got.erase(std::remove(got.begin(), got.end(), "-"), got.end());
        want.erase(std::remove(want.begin(), want.end(), "-"), want.end());
        EXPECT_EQ(got, want) << c.word;
        token_list_free(pieces);
        token_list_free(list);
    }
}

// The tag dispatch gives tokens their class from the join state before any
// rule runs, and no rule takes it away.
TEST(GermanForward, JoinStatesGiveClassesFirst) {
    Normalizer n("de");
    token_list *list = list_of({"Hallo", " ", "?", "wort", "Welt"});
    norm_token *t = list->head;
    t->next->join_state = JOIN_SPACE;
    t->next->next->join_state = JOIN_ATTACHED;
    t->next->next->next->join_state = JOIN_CUSTOM;
    for (norm_token *p = list->head; p; p = p->next) ASSERT_EQ(dispatch_tag(n.analyser(), p, list), QX_STATUS_SUCCESS);
    std::vector<uint32_t> classes;
    for (const norm_token *p = list->head; p; p = p->next) classes.push_back(p->token_class);
    EXPECT_EQ(classes,
              (std::vector<uint32_t>{CLASS_WORD, DE_CLASS_SPACE, CLASS_PUNCTUATION, CLASS_CUSTOM, CLASS_WORD}));
    token_list_free(list);
}

// The finish pass reads spelled classes one character at a time.
TEST(GermanForward, FinishPassCutsSpelledTokens) {
    token_list *list = list_of({"AB", " ", "A1"});
    const uint32_t LETTER = DE_CLASS_SPELLED_LETTER, DIGIT = DE_CLASS_SPELLED_DIGIT, SPACE = DE_CLASS_SPACE;
    list->head->token_class = LETTER;
    list->head->next->token_class = SPACE;
    list->tail->token_class = DE_CLASS_ALPHANUMERIC;
    ASSERT_EQ(merge_and_cut_spelled(&DE_RULES, list), QX_STATUS_SUCCESS);
    std::vector<std::pair<std::string, uint32_t>> got;
    for (const norm_token *t = list->head; t; t = t->next) got.push_back({t->text, t->token_class});
    const std::vector<std::pair<std::string, uint32_t>> want = {
        {"A", LETTER}, {"B", LETTER}, {" ", SPACE}, {"A", LETTER}, {"1", DIGIT}};
    EXPECT_EQ(got, want);
    token_list_free(list);
}

// Every tag rule on tokens at either end of a list (no neighbour before or
// after) and every verbalise rule on a lone token of every class: nothing is
// read outside a token or the list (the sanitizer build checks), and the
// rules succeed.
TEST(GermanForward, RulesAtTheEndsOfAList) {
    Normalizer n("de");
    n.forward(&NOUNS);
    language_analyser *a = n.analyser();
    const char *const texts[] = {".",     ",",    ":",     "/",      "-",      "'",      "(",     "(030)",  "+",
                                 "Uhr",   "5Uhr", "14Uhr", "30Uhr",  "Mai",    "2020",   "1/2",   "3/",     "/4",
                                 "KM/H",  "5KM",  "-5KM",  "€5",     "5€",     "-€",     "€",     "5,50€",  "01/02/2020",
                                 "1-2-3", "300BC", "A2B3", "Z.B.",  "usw",    "www",    "de",    "Tag",    "12",
                                 "1234567", "3-5", "-5",   "007",   "\n",     "%",      "°C",    "km",     "1.2.3"};
    // The German rules as the record hands them to the core.
    const analyse_rule_table &tags = DE_RULES.tag_rules;
    const render_rule_table &verbalisers = DE_RULES.verbalise_rules;
    ASSERT_EQ(tags.count, DE_RULE_COUNT);
    ASSERT_EQ(verbalisers.count, DE_RULE_COUNT);
    for (const char *text : texts) {
        for (int where = 0; where < 3; where++) {
            // The token alone, first of two, or last of two.
            token_list *list = where == 0 ? list_of({text}) : where == 1 ? list_of({text, "x"}) : list_of({"x", text});
            for (int32_t i = 0; i < tags.count; i++) {
                norm_token *t = where == 2 ? list->tail : list->head;
                error_stack_begin_call();
                EXPECT_EQ(tags.entries[i].fn(a, t, list), QX_STATUS_SUCCESS) << text << " at " << where;
            }
            token_list_free(list);
        }
    }
    for (const char *text : {"5", "-5", "", "0", "x", "(0)", "05"}) {
        for (uint32_t c = 0; c < DE_CLASS_COUNT; c++) {
            for (int32_t row : {-1, 0, 500}) {
                token_list *list = list_of({text});
                norm_token *t = list->head;
                t->token_class = c;
                t->table_index = row;
                for (int32_t i = 0; i < verbalisers.count; i++) {
                    error_stack_begin_call();
                    EXPECT_EQ(verbalisers.entries[i].fn(t), QX_STATUS_SUCCESS) << "'" << text << "' class " << c;
                }
                token_list_free(list);
            }
        }
    }
}

// Ordinal words pick their ending from the case word before the number and
// from the noun's form.
TEST(GermanForward, OrdinalEndings) {
    struct Case {
        const char *before;
        const char *digits;
        uint32_t ordinal_class;
        const char *words;
    };
    // The ordinal classes of the three forms; a date's day takes the endings of form 1.
    const uint32_t F0 = DE_CLASS_ORDINAL_0, F1 = DE_CLASS_ORDINAL_1, F2 = DE_CLASS_ORDINAL_2, DAY = DE_CLASS_DATE_DAY;
    const std::vector<Case> cases = {
        {nullptr, "3", F1, "DRITTER"},      {nullptr, "3", F0, "DRITTE"},       {nullptr, "3", F2, "DRITTES"},
        {"am", "3", F1, "DRITTEN"},         {"ZUM", "3", F2, "DRITTEN"},       {"den", "3", F1, "DRITTEN"},
        {"den", "3", F2, "DRITTE"},        {nullptr, "1", DAY, "ERSTER"},      {nullptr, "7", F0, "SIEBTE"},
        {"der", "1", F1, "ERSTE"},          {"DIE", "2", F0, "ZWEITE"},         {"das", "3", F2, "DRITTE"},
        {"der", "24", DAY, "VIERUNDZWANZIGSTE"}, {"des", "1", F1, "ERSTEN"},
        {nullptr, "17", F0, "SIEBZEHNTE"},  {nullptr, "23", F0, "DREIUNDZWANZIGSTE"},
        {nullptr, "100", F0, "EINHUNDERTSTE"}, {nullptr, "2000000", F0, "ZWEI MILLIONSTE"},
        {nullptr, "1000001", F0, "EINE MILLION ERSTE"},
    };
    for (const Case &c : cases) {
        token_list *list = c.before ? list_of({c.before, " ", c.digits}) : list_of({c.digits});
        if (c.before) list->head->next->token_class = DE_CLASS_SPACE;
        char *out = nullptr;
        ASSERT_EQ(de_ordinal_words(list->tail, c.digits, &out, c.ordinal_class), QX_STATUS_SUCCESS);
        EXPECT_STREQ(out, c.words) << c.digits << " class " << c.ordinal_class;
        mem_free(out);
        token_list_free(list);
    }
}

// Out of memory anywhere in a written utterance fails the call with status 1
// and leaves the normaliser ready for the next one.
TEST(GermanForward, AllocationFailures) {
    Normalizer n("de");
    n.forward(&NOUNS);
    const std::vector<Row> all = rows();
    for (size_t i = 0; i < all.size(); i++) {
        for (int64_t after : {0, 3, 10, 25, 60}) {
            mem_fail_after(after + (int64_t)i % 7);
            const Result r = n.run(words_of(all[i].written), {});
            const bool fired = mem_failure_fired();
            mem_fail_after(-1);
            if (fired) {
                EXPECT_NE(r.status, QX_STATUS_SUCCESS) << all[i].written;
            } else {
                EXPECT_EQ(r.text, all[i].spoken) << all[i].written;
            }
            EXPECT_EQ(n.run(words_of(all[i].written), {}).text, all[i].spoken) << all[i].written;
        }
    }
}

}  // namespace

// German text normalisation: spoken-to-written through the pipeline (table of
// utterances, streaming in every split), the number-word readers, the merge
// callbacks, written-to-spoken numbers and words, and rules called on tokens
// without neighbours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory.h"
#include "textnorm/european/german/german.h"
#include "textnorm/european/german/german_forward.h"
#include "textnorm/pipeline.h"
#include "textnorm/rule_support.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;
using tn_harness::words_of;

// Row pairs an input line with the text expected back. In GermanForward the fields swap roles:
// `spoken` holds the written input and `written` the spoken words expected.
struct Row {
    // Blank-separated words, which words_of splits into timed words.
    const char *spoken;
    const char *written;
};

// Shared by Utterances and StreamingGivesTheSameTextAndSpans, so each row here is also checked
// under every split of its words into steps.
const std::vector<Row> INVERSE_ROWS = {
    {"ZWEIUNDZWANZIG", "22"},
    {"ZWEI MILLIONEN DREIHUNDERTTAUSEND", "2300000"},
    {"DREI KOMMA EINS VIER", "3,14"},
    {"F\xC3\x9CNF PROZENT", "5%"},
    {"ZWEI TAUSEND", "2 1000"},
    {"ZWEITAUSEND", "2000"},
    {"NULL", "0"},
    {"ZWEI NULL", "2 0"},
    {"EINE MILLION", "1000000"},
    {"MILLION", "1000000"},
    // A scale word not below the last one ends the number at that one; the
    // count after it starts the next.
    {"EINE MILLION ZWEI MILLIONEN", "1000000 2000000"},
    {"ZWEI MILLIONEN DREI MILLIONEN", "2000000 3000000"},
    {"ACHT MILLIARDEN DREIZEHN MILLIARDEN", "8000000000 13000000000"},
    {"ZWISCHEN ACHT MILLIARDEN DREIZEHN MILLIARDEN EURO", "ZWISCHEN 8000000000 13000000000 EURO"},
    {"ZWEI MILLIONEN DREI MILLIONEN , SAGT ER", "2000000 3000000 , SAGT ER"},
    {"ZWEI MILLIONEN DREIHUNDERT MILLIONEN", "2000000 300000000"},
    {"DREI MILLIARDEN VIER MILLIONEN F\xC3\x9CNF MILLIARDEN", "3004000000 5000000000"},
    {"ZWEI MILLIONEN MILLIARDEN", "2000000 1000000000"},
    {"NEUNZEHNHUNDERTNEUNUNDNEUNZIG", "1999"},
    {"HUNDERTUNDEINS", "HUNDERTUNDEINS"},
    {"EIN AUTO", "EIN AUTO"},
    {"EIN PROZENT", "1%"},
    {"EINS", "EINS"},
    {"DREI KOMMA F\xC3\x9CNF", "3,5"},
    {"KOMMA F\xC3\x9CNFZEHN", ",15"},
    // A number said after KOMMA is the decimal part, every digit kept; only a
    // whole digit word is a digit (ACHTUNG is no eight).
    {"DREI KOMMA F\xC3\x9CNFZEHN", "3,15"},
    {"NULL KOMMA F\xC3\x9CNFUNDZWANZIG PROZENT", "0,25%"},
    {"VIER KOMMA ZW\xC3\x96LF KILOMETER", "4,12 KILOMETER"},
    {"EINS KOMMA HUNDERTF\xC3\x9CNFUNDZWANZIG", "1,125"},
    {"DREI KOMMA NULL F\xC3\x9CNFZEHN", "3,015"},
    {"DREI KOMMA EINS F\xC3\x9CNFZEHN", "3,1 15"},
    {"DREI KOMMA F\xC3\x9CNFZEHN ZWEI", "3,15 2"},
    {"DREI KOMMA ACHTUNG", "3 KOMMA ACHTUNG"},
    {"ZWEI PLUS KOMMA F\xC3\x9CNFZEHN", "2 + ,15"},
    // A scale word after a decimal or a fraction word stays a word.
    {"ZWEI KOMMA F\xC3\x9CNF MILLIONEN EURO", "2,5 MILLIONEN EURO"},
    {"DREI KOMMA F\xC3\x9CNFZEHN MILLIARDEN", "3,15 MILLIARDEN"},
    {"ZWEI KOMMA F\xC3\x9CNF TAUSEND", "2,5 TAUSEND"},
    {"EINE HALBE MILLION", "EINE HALBE MILLION"},
    {"ANDERTHALB MILLIONEN MENSCHEN", "ANDERTHALB MILLIONEN MENSCHEN"},
    {"ZWEIEINHALB MILLIONEN", "ZWEIEINHALB MILLIONEN"},
    {"ZWEI MILLIONEN EURO", "2000000 EURO"},
    {"ZWEI GETEILT DURCH DREI", "2 / 3"},
    {"MINUS F\xC3\x9CNF", "MINUS 5"},
    {"ZWEI PLUS", "2 PLUS"},
    {"ZWEI PLUS EINS", "2 + 1"},
    {"EINS KOMMA F\xC3\x9CNF", "1,5"},
    {"ZWEI MAL DREI GLEICH SECHS", "2 \xC3\x97 3 = 6"},
    {"ZEHN MINUS VIER", "10 - 4"},
    {"ACHT DURCH ZWEI", "8 / 2"},
    {"HUNDERTTAUSEND", "100000"},
    {"ZWEITAUSENDDREIHUNDERTVIERUNDF\xC3\x9CNFZIG", "2354"},
    {"TAUSEND", "1000"},
    {"ZWEI KOMMA NULL F\xC3\x9CNF", "2,05"},
    {"ICH HABE DREI HUNDE", "ICH HABE 3 HUNDE"},
    {"SIEBZEHN , ACHTZEHN", "17 , 18"},
    {"DREI MILLIARDEN VIER MILLIONEN F\xC3\x9CNF", "3004000005"},
    // A plural scale word with no number before it counts nothing.
    {"MILLIONEN VON MENSCHEN", "MILLIONEN VON MENSCHEN"},
    {"DIE MILLIARDEN DER BANKEN", "DIE MILLIARDEN DER BANKEN"},
    {"BILLIONEN", "BILLIONEN"},
    {"DREI MILLIONEN VON MENSCHEN", "3000000 VON MENSCHEN"},
    {"DREI KOMMA F\xC3\x9CNF MILLIONEN", "3,5 MILLIONEN"},
    {"ES GEHT UM MILLIARDEN", "ES GEHT UM MILLIARDEN"},
    // An inflected one counts the singular scale word after it.
    {"EIN UMSATZ VON EINER MILLIARDE EURO", "EIN UMSATZ VON 1000000000 EURO"},
    {"MIT EINER MILLION UND ZWEI MILLIONEN", "MIT 1000000 UND 2000000"},
    {"MIT EINER FRAU", "MIT EINER FRAU"},
    {"VON EINER", "VON EINER"},
    // After a number word it starts the next number, as EINE does: the number
    // before it does not take the scale word.
    {"ER HAT MIT ZWANZIG EINER MILLION MENSCHEN GEHOLFEN", "ER HAT MIT 20 1000000 MENSCHEN GEHOLFEN"},
    {"MIT ACHTZIG EINER MILLIARDE EURO", "MIT 80 1000000000 EURO"},
    {"VIER EINER MILLION", "4 1000000"},
    {"ZWANZIG EINE MILLION", "20 1000000"},
    {"ZWEITAUSENDZWANZIG EINER MILLION MENSCHEN", "2020 1000000 MENSCHEN"},
    {"ZWANZIG EINER FRAU", "20 EINER FRAU"},
    // A compound of a thousand or more counts a larger scale word after it.
    {"ZWEITAUSENDF\xC3\x9CNFHUNDERT MILLIARDEN EURO", "2500000000000 EURO"},
    {"TAUSEND MILLIARDEN", "1000000000000"},
    {"DREIHUNDERTTAUSEND MILLIONEN", "300000000000"},
    {"ZWEITAUSEND TAUSEND", "2000 1000"},
    {"ZWEITAUSEND MENSCHEN", "2000 MENSCHEN"},
    {"EINE MILLION ZWEITAUSEND MILLIARDEN", "1002000 1000000000"},
};

// One normaliser serves every row in turn, so a row also checks that the rows before it left no
// state behind.
TEST(GermanInverse, Utterances) {
    Normalizer n("de");
    // Stops the test at once if the German normaliser could not be built, since every row would
    // then fail the same way.
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    for (const Row &row : INVERSE_ROWS) {
        // An empty split list feeds all the words in one step, the same call the streaming test
        // uses as its whole-utterance reference.
        const Result r = n.run(words_of(row.spoken), {});
        // The spoken row is streamed into the failure message so the failing row is named.
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << row.spoken;
        EXPECT_EQ(r.text, row.written) << row.spoken;
    }
}

// words_of times word k, counting from zero, from k + 1 to k + 1.5. ZWEI, the third word, starts
// at 3.0, and DREIHUNDERTTAUSEND, the fifth, ends at 5.5. The merged number takes the start of its
// first word and the end of its last.
TEST(GermanInverse, OutputWordsSpanTheWordsTheyCameFrom) {
    Normalizer n("de");
    const Result r = n.run(words_of("ES SIND ZWEI MILLIONEN DREIHUNDERTTAUSEND LEUTE"), {});
    ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
    // Six input words become four output words: ES, SIND, 2300000 and LEUTE.
    ASSERT_EQ(r.words.size(), 4u);
    EXPECT_EQ(r.words[2].text, "2300000");
    EXPECT_FLOAT_EQ(r.words[2].start, 3.0f);  // ZWEI
    EXPECT_FLOAT_EQ(r.words[2].end, 5.5f);    // DREIHUNDERTTAUSEND
    EXPECT_EQ(r.words[3].text, "LEUTE");
    EXPECT_FLOAT_EQ(r.words[3].start, 6.0f);
}

// One word per step, all at once, and every split into two steps give the
// same text and the same output words.
TEST(GermanInverse, StreamingGivesTheSameTextAndSpans) {
    Normalizer n("de");
    for (const Row &row : INVERSE_ROWS) {
        const std::vector<Word> words = words_of(row.spoken);
        const Result whole = n.run(words, {});
        // A list of ones, one per word, feeds a single word per step.
        const Result single = n.run(words, std::vector<size_t>(words.size(), 1));
        EXPECT_EQ(single.text, whole.text) << row.spoken;
        EXPECT_EQ(single.words, whole.words) << row.spoken;
        // The cut runs from 0 through size inclusive, so an empty first step and an empty second
        // step are both checked. {cut} gives the first step cut words and the second step the
        // rest.
        for (size_t cut = 0; cut <= words.size(); cut++) {
            const Result split = n.run(words, {cut});
            EXPECT_EQ(split.text, whole.text) << row.spoken << " cut " << cut;
            EXPECT_EQ(split.words, whole.words) << row.spoken << " cut " << cut;
        }
    }
}

// Each case holds the expected result of both readers, with -1 meaning the reader rejects the
// word. The rows show that a word is read by at most one of the two. Per the rows, a year-style
// form such as NEUNZEHNHUNDERT (19 × 100 = 1900) goes only to de_two_digit_hundreds_value.
TEST(GermanNumberWords, Readers) {
    struct Case {
        const char *word;
        int64_t thousands, two_digit_hundreds;
    };
    // The empty word and ZWEIX both give -1, so a reader accepts only a whole word and not a
    // matching prefix. HUNDERTUNDEINS is rejected by both, matching the utterance row that leaves
    // it as written.
    const std::vector<Case> cases = {
        {"EINS", 1, -1},
        {"EIN", 1, -1},
        {"EINE", 1, -1},
        {"ACHTZEHN", 18, -1},
        {"EINUNDZWANZIG", 21, -1},
        {"HUNDERT", 100, -1},
        {"ZWEIHUNDERTDREI", 203, -1},
        {"TAUSEND", 1000, -1},
        {"HUNDERTTAUSEND", 100000, -1},
        {"ZWEITAUSENDDREIHUNDERTVIERUNDF\xC3\x9CNFZIG", 2354, -1},
        {"NEUNHUNDERTNEUNUNDNEUNZIGTAUSENDNEUNHUNDERTNEUNUNDNEUNZIG", 999999, -1},
        {"NEUNZEHNHUNDERT", -1, 1900},
        {"NEUNZEHNHUNDERTNEUNUNDNEUNZIG", -1, 1999},
        {"ZWEIHUNDERT", 200, -1},
        {"HUNDERTUNDEINS", -1, -1},
        {"MILLION", -1, -1},
        {"AUTO", -1, -1},
        {"", -1, -1},
        {"ZWEIX", -1, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(de_thousands_value(c.word), c.thousands) << c.word;
        EXPECT_EQ(de_two_digit_hundreds_value(c.word), c.two_digit_hundreds) << c.word;
    }
    int64_t v = 0;
    int32_t len = 0;
    // len reports the bytes read; 13 is the full length of EINUNDZWANZIG, so the whole compound
    // was consumed.
    EXPECT_TRUE(de_compound_number_value("EINUNDZWANZIG", &v, &len));
    EXPECT_EQ(v, 21);
    EXPECT_EQ(len, 13);
    // Reads only the digit word the compound starts with, giving its value and its byte length
    // rather than those of the whole word.
    EXPECT_TRUE(de_digit_word_value("F\xC3\x9CNFZEHN", &v, &len));
    EXPECT_EQ(v, 5);
    EXPECT_EQ(len, 5);
    // A word that is not a digit word fails, and v is set to -1, the same value the readers use
    // for rejection.
    EXPECT_FALSE(de_digit_word_value("ZEHN", &v, &len));
    EXPECT_EQ(v, -1);
    // A null word is rejected with -1 rather than being read.
    EXPECT_FALSE(de_thousands_value(nullptr) != -1);
}

TEST(GermanRuleSet, MergeCallbacks) {
    // Joinability depends on the pair of classes: a month joins an apostrophe but not a plain
    // word.
    EXPECT_TRUE(de_classes_joinable(DE_CLASS_DATE_MONTH, DE_CLASS_APOSTROPHE));
    EXPECT_FALSE(de_classes_joinable(DE_CLASS_DATE_MONTH, CLASS_WORD));
    EXPECT_TRUE(de_classes_joinable(CLASS_WORD, CLASS_CARDINAL));
    EXPECT_TRUE(de_classes_joinable(DE_CLASS_APOSTROPHE, CLASS_WORD));
    // In the cases shown, the merged class is usually the right-hand one. The exceptions are a
    // symbol before money, which gives negative money, and a negative before a cardinal, which
    // stays negative.
    EXPECT_EQ(de_merged_class(CLASS_CARDINAL, DE_CLASS_MONEY), DE_CLASS_MONEY);
    EXPECT_EQ(de_merged_class(DE_CLASS_SYMBOL, DE_CLASS_MONEY), DE_CLASS_NEGATIVE_MONEY);
    EXPECT_EQ(de_merged_class(CLASS_CARDINAL, DE_CLASS_ORDINAL_1), DE_CLASS_ORDINAL_1);
    EXPECT_EQ(de_merged_class(CLASS_NEGATIVE, CLASS_CARDINAL), CLASS_NEGATIVE);
    // Only a single dot counts as a group separator; two dots do not.
    EXPECT_TRUE(de_is_group_separator("."));
    EXPECT_FALSE(de_is_group_separator(".."));
}

TEST(GermanNumberWords, Spelling) {
    struct Case {
        const char *digits;
        int64_t mode;
        const char *words;
    };
    // A mode bit that makes the speller read digit by digit, so "14" gives EINS VIER instead of
    // VIERZEHN.
    const int64_t DIGITS = (int64_t)1 << 32;
    // Leading zeros are each spoken as NULL. Per the rows, a sixteen-digit number falls back to
    // digit by digit. 45678 stays one compound, while 345678 breaks after TAUSEND. Millions and
    // above are separate words.
    const std::vector<Case> cases = {
        {"0", 0, "NULL"},
        {"007", 0, "NULL NULL SIEBEN"},
        {"19", 0, "NEUNZEHN"},
        {"20", 0, "ZWANZIG"},
        {"21", 0, "EINUNDZWANZIG"},
        {"32", 0, "ZWEIUNDDREISSIG"},
        {"100", 0, "EINHUNDERT"},
        {"1000", 0, "EINTAUSEND"},
        {"100000", 0, "EINHUNDERTTAUSEND"},
        {"45678", 0, "F\xC3\x9CNFUNDVIERZIGTAUSENDSECHSHUNDERTACHTUNDSIEBZIG"},
        {"345678", 0, "DREIHUNDERTF\xC3\x9CNFUNDVIERZIGTAUSEND SECHSHUNDERTACHTUNDSIEBZIG"},
        {"2000000", 0, "ZWEI MILLIONEN"},
        {"1000001", 0, "EINE MILLION EINS"},
        {"101000000", 0, "EINHUNDERTEINE MILLION"},
        {"1000000000000", 0, "EINE BILLION"},
        {"1000000000000000", 0, "EINS NULL NULL NULL NULL NULL NULL NULL NULL NULL NULL NULL NULL NULL NULL NULL"},
        {"14", DIGITS, "EINS VIER"},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        char *out = nullptr;
        // The speller may leave out null for the empty input, so a null result is compared as the
        // empty string.
        ASSERT_EQ(number_to_words_run(de_number_to_words, c.digits, c.mode, &out), QX_STATUS_SUCCESS) << c.digits;
        EXPECT_STREQ(out ? out : "", c.words) << c.digits;
        // Frees each case's output before the next, including when it is null.
        mem_free(out);
    }
}

// Written-to-spoken: the utterance fed word by word in mode 0 and flushed;
// the rendered texts of the output tokens joined by single blanks.
std::string forward(const std::string &line) {
    // Builds a fresh normaliser per line and destroys it before returning, so lines share no
    // state.
    language_extra extra = {};
    extra.word_spacing = 1;
    language_info info = {};
    snprintf(info.code, sizeof info.code, "de");
    info.extra = &extra;
    language_binding *binding = nullptr;
    text_normalizer *tn = nullptr;
    if (text_normalizer_build(&info, &binding, &tn) != QX_STATUS_SUCCESS) return "<build failed>";
    // The mode is set after the build and before the first word is fed.
    tn->mode = 0;
    std::string spoken;
    qx_status_t st = QX_STATUS_SUCCESS;
    // Keeps each token with non-empty rendered text that is not in JOIN_SPACE state, joining them
    // with single blanks. Each list is freed whatever it holds.
    auto take = [&](token_list *out) {
        for (norm_token *t = out ? out->head : nullptr; t; t = t->next)
            if (t->rendered && t->rendered[0] && t->join_state != JOIN_SPACE)
                spoken += (spoken.empty() ? "" : " ") + std::string(t->rendered);
        token_list_free(out);
    };
    bool first = true;
    for (const Word &w : words_of(line)) {
        token_list *out = nullptr;
        // A blank is fed as a separate word before every word but the first, and its output is
        // taken like any other.
        if (!first) st = text_normalizer_feed_word(tn, " ", &out);
        take(out);
        out = nullptr;
        // The word itself is fed only if the blank before it succeeded.
        if (st == QX_STATUS_SUCCESS) st = text_normalizer_feed_word(tn, w.text.c_str(), &out);
        take(out);
        first = false;
        // On a failure, feeding stops and the flush is skipped. The normaliser and binding are
        // still destroyed, and "<failed>" is returned in place of partial text.
        if (st != QX_STATUS_SUCCESS) break;
    }
    token_list *out = nullptr;
    if (st == QX_STATUS_SUCCESS) st = text_normalizer_flush(tn, &out);
    take(out);
    text_normalizer_destroy(tn);
    language_binding_destroy(binding);
    return st == QX_STATUS_SUCCESS ? spoken : "<failed>";
}

// Ranges read with BIS, digits after the comma are spoken one by one, and mixed-case words come
// back upper case.
TEST(GermanForward, NumbersAndWords) {
    const std::vector<Row> rows = {
        {"0", "NULL"},
        {"007", "NULL NULL SIEBEN"},
        {"19", "NEUNZEHN"},
        {"21", "EINUNDZWANZIG"},
        {"100", "EINHUNDERT"},
        {"1000", "EINTAUSEND"},
        {"100000", "EINHUNDERTTAUSEND"},
        {"1000001", "EINE MILLION EINS"},
        {"-5", "MINUS F\xC3\x9CNF"},
        {"3-5", "DREI BIS F\xC3\x9CNF"},
        {"3,14", "DREI KOMMA EINS VIER"},
        {"Hallo Welt", "HALLO WELT"},
        {"Es sind 12 Hunde", "ES SIND ZW\xC3\x96LF HUNDE"},
        {"1000000000000000", "EINS NULL NULL NULL NULL NULL NULL NULL NULL NULL NULL NULL NULL NULL NULL NULL"},
        // A lone dash has nothing to cut off: the splitter leaves it alone
        // instead of handing it back to itself; between words it stays as
        // written.
        {"Hallo - Welt", "HALLO - WELT"},
    };
    for (const Row &row : rows) EXPECT_EQ(forward(row.spoken), row.written) << row.spoken;
}

// Rules called on a token with no neighbours at all must not reach past the
// ends of the list.
TEST(GermanRules, TokensWithoutNeighbours) {
    // Covers number words, operators, a scale word, a negative number, a range and a lone comma.
    const char *const words[] = {"EINS", "PROZENT", "DURCH", "KOMMA", "NULL", "MILLION", "PLUS", "-5", "3-5", ","};
    for (const char *w : words) {
        norm_token *t = nullptr;
        // Each word becomes a single token placed from 0 to strlen(w) - 1, the only entry of its
        // list.
        ASSERT_EQ(token_new(0, (int32_t)strlen(w) - 1, w, 0, 0, 0, &t), QX_STATUS_SUCCESS);
        token_list *list = nullptr;
        ASSERT_EQ(token_list_new(&list), QX_STATUS_SUCCESS);
        token_list_push(list, t);
        // Only NULL may report a break when it stands alone.
        EXPECT_FALSE(de_number_word_breaks(t) && strcmp(w, "NULL") != 0) << w;
        // With no neighbours, no operator lies between numbers on either side, whether checked
        // with 0 or 1.
        EXPECT_FALSE(de_operator_between_numbers(t, 0)) << w;
        EXPECT_FALSE(de_operator_between_numbers(t, 1)) << w;
        // Classifiers and taggers get a null first argument and the one-token list. Converters get
        // only the token. Every one must return success.
        for (auto fn : {classify_word<DE_CLASSIFY_WEIGHTS>, de_classify_cardinal, de_classify_symbol, de_classify_decimal})
            EXPECT_EQ(fn(nullptr, t, list), QX_STATUS_SUCCESS) << w;
        for (auto fn : {de_convert_cardinal, de_convert_symbol, de_convert_decimal, convert_word})
            EXPECT_EQ(fn(t), QX_STATUS_SUCCESS) << w;
        for (auto fn : {tag_negative_number<DE_TAG_WEIGHTS>, de_tag_decimal, de_tag_range})
            EXPECT_EQ(fn(nullptr, t, list), QX_STATUS_SUCCESS) << w;
        token_list_free(list);
    }
    // Null tokens give false rather than being dereferenced.
    EXPECT_FALSE(de_operator_between_numbers(nullptr, 0));
    EXPECT_FALSE(de_number_word_breaks(nullptr));
}

}  // namespace

// English written-to-spoken normalisation: written utterances through the
// whole forward pipeline against the spoken text they must give, the token
// classes the tag rules give, the spoken-written-spoken round trip, and the
// faults that very long or odd input used to reach.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/english/english.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::words_of;

struct Row {
    const char *written;
    const char *spoken;
};

class Forward : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        n.pipeline()->mode = 0;
    }
    std::string speak(const std::string &line) {
        error_stack_begin_call();
        Result r = n.run(words_of(line), {});
        EXPECT_EQ(r.status, QX_STATUS_SUCCESS) << line;
        return r.text;
    }
    void check(const std::vector<Row> &rows) {
        for (const Row &r : rows) EXPECT_EQ(speak(r.written), r.spoken) << "written: " << r.written;
    }
    Normalizer n;
};

TEST_F(Forward, WorkedExamples) {
    check({
        {"5 KM/H", "FIVE KILOMETERS PER HOUR"},
        {"1 KG", "ONE KILOGRAM"},
        {"12:05 PM", "TWELVE OH FIVE PM"},
        {"12:00", "TWELVE"},
        {"1/2", "ONE HALF"},
        {"3/4", "THREE QUARTERS"},
        {"5/32", "FIVE OVER THIRTY TWO"},
        {"1/2.5", "ONE OVER TWO POINT FIVE"},
        {"$5", "FIVE DOLLARS"},
        {"$1.01", "ONE DOLLAR AND ONE CENT"},
        {"$2.50", "TWO DOLLARS AND FIFTY CENTS"},
        {"$3.00", "THREE DOLLARS"},
        {"-$1.05", "NEGATIVE ONE DOLLAR AND ZERO FIVE CENTS"},
        {"$1.05", "ONE DOLLAR AND FIVE CENTS"},
        {"5 January 2020", "THE FIFTH OF JANUARY , TWENTY TWENTY"},
        {"2020-01-05", "JANUARY FIFTH , TWENTY TWENTY"},
        {"0TH", "ZEROTH"},
        {"21ST", "TWENTY FIRST"},
        {"-3RD", "NEGATIVE THIRD"},
        {"10-20", "TEN TO TWENTY"},
    });
}

TEST_F(Forward, EdgeCases) {
    check({
        // Ordinals and their suffix rules.
        {"1ST 11TH 12TH 13TH 22ND 101ST 111TH", "FIRST ELEVENTH TWELFTH THIRTEENTH TWENTY SECOND ONE HUNDRED FIRST "
                                                 "ONE HUNDRED ELEVENTH"},
        {"11ST", "ONE ONE S T"},
        {"21TH", "TWO ONE T H"},
        {"1,000TH", "ONE THOUSANDTH"},
        {"-1,000TH", "NEGATIVE ONE THOUSANDTH"},
        // Times.
        {"12:30", "TWELVE THIRTY"},
        {"12:60", "TWELVE SIXTY"},
        {"7PM", "SEVEN PM"},
        {"7:30pm", "SEVEN THIRTY PM"},
        {"7 p.m.", "SEVEN PM"},
        {"seven am", "SEVEN AM"},
        // Fractions.
        {"17/18", "SEVENTEEN EIGHTEENTHS"},
        {"-1/2", "NEGATIVE ONE HALF"},
        {"-1/4", "NEGATIVE ONE QUARTER"},
        {"-3/4", "NEGATIVE THREE QUARTERS"},
        // A whole number before a fraction: AND, and A for one.
        {"2 1/2 cups", "TWO AND A HALF CUPS"},
        {"1 1/3", "ONE AND A THIRD"},
        {"3 3/4", "THREE AND THREE QUARTERS"},
        {"-2 1/2", "NEGATIVE TWO AND A HALF"},
        {"1/3 cup", "ONE THIRD CUP"},
        {"2/1000", "TWO THOUSANDTHS"},
        {"1/100", "ONE HUNDREDTH"},
        // Money.
        {"5€", "FIVE EUROS"},
        {"-$5", "NEGATIVE FIVE DOLLARS"},
        {"5 USD", "FIVE UNITED STATES DOLLARS"},
        {"1 USD", "ONE UNITED STATES DOLLAR"},
        {"$1,000", "ONE THOUSAND DOLLARS"},
        {"£1.01", "ONE POUND AND ONE PENNY"},
        {"5¢", "FIVE CENTS"},
        // Digit groups with the currency sign after them.
        {"it costs 1,000€ now", "IT COSTS ONE THOUSAND EUROS NOW"},
        {"1,000,000€", "ONE MILLION EUROS"},
        {"-1,000€", "NEGATIVE ONE THOUSAND EUROS"},
        {"1¢", "ONE CENT"},
        {"¢1.50", "ONE CENT AND FIFTY"},  // the cent has no sub-unit name
        {"5 PKR", "FIVE PAKISTANI RUPEES"},
        // Numbers, ranges, decimals, era suffixes, mixed letters and digits.
        {"1,234,567", "ONE MILLION TWO HUNDRED THIRTY FOUR THOUSAND FIVE HUNDRED SIXTY SEVEN"},
        {"-5", "NEGATIVE FIVE"},
        {"3.14", "THREE POINT ONE FOUR"},
        {"2000BC", "TWO THOUSAND B C"},
        // Decades: the s makes the plural; after other numbers it is seconds.
        {"1990s", "NINETEEN NINETIES"},
        {"80s", "EIGHTIES"},
        {"2000s", "TWO THOUSANDS"},
        {"the 2010s", "THE TWENTY TENS"},
        {"5s", "FIVE SECONDS"},
        {"10s", "TEN SECONDS"},
        {"A1B2", "A ONE B TWO"},
        // Units.
        {"100 KM", "ONE HUNDRED KILOMETERS"},
        {"5KM", "FIVE KILOMETERS"},
        {"5 M/S", "FIVE METERS PER SECOND"},
        {"2 KWH", "TWO KILOWATT HOURS"},
        // Dates.
        {"January 5, 2020", "JANUARY FIFTH, TWENTY TWENTY"},
        {"3 January", "THE THIRD OF JANUARY"},
        {"the 3 January", "THE THIRD OF JANUARY"},
        {"01/05/2020", "JANUARY FIFTH , TWENTY TWENTY"},
        {"5-Jan-2020", "THE FIFTH OF JANUARY , TWENTY TWENTY"},
        // Symbols, letters before a period, punctuation.
        {"@ & _ # + =", "AT AND UNDERSCORE NUMBER PLUS EQUALS"},
        // Multiplication and division signs between numbers; a cross
        // elsewhere stays as written.
        {"6 \xC3\xB7 2", "SIX DIVIDED BY TWO"},
        {"8 \xC3\xB7 2 = 4", "EIGHT DIVIDED BY TWO EQUALS FOUR"},
        {"5 \xC3\x97 3", "FIVE TIMES THREE"},
        {"5\xC3\x97" "3", "FIVE TIMES THREE"},
        {"a \xC3\x97 b", "A \xC3\x97 B"},
        // A dash standing alone: a range between numbers, a subtraction
        // beside an equals sign or operator, a minus sign before a number,
        // and elsewhere the dash as written. A hyphen inside a word goes.
        {"5 - 3 = 2", "FIVE MINUS THREE EQUALS TWO"},
        {"2 + 3 - 1", "TWO PLUS THREE MINUS ONE"},
        {"5 - 2.5 = 2.5", "FIVE MINUS TWO POINT FIVE EQUALS TWO POINT FIVE"},
        {"pages 10 - 20", "PAGES TEN TO TWENTY"},
        // Numbers that carry a unit, time, currency or percent, or the same
        // word, still make a range.
        {"9am - 5pm", "NINE AM TO FIVE PM"},
        {"3 hours - 4 hours", "THREE HOURS TO FOUR HOURS"},
        {"20% - 30%", "TWENTY PERCENT TO THIRTY PERCENT"},
        // Glued to the numbers with their signs and units.
        {"10\xE2\x82\xAC-20\xE2\x82\xAC", "TEN EUROS TO TWENTY EUROS"},
        {"20%-30%", "TWENTY PERCENT TO THIRTY PERCENT"},
        {"5kg-10kg", "FIVE KILOGRAMS TO TEN KILOGRAMS"},
        {"$10-$20", "TEN DOLLARS TO TWENTY DOLLARS"},
        {"9am-5pm", "NINE AM TO FIVE PM"},
        {"-5%", "NEGATIVE FIVE PERCENT"},
        // The currency after the second number only: both amounts read.
        {"It costs 10-20\xE2\x82\xAC.", "IT COSTS TEN TO TWENTY EUROS."},
        {"10-20$", "TEN TO TWENTY DOLLARS"},
        {"10-20\xC2\xA3 each", "TEN TO TWENTY POUNDS EACH"},
        {"10-20USD", "TEN TO TWENTY UNITED STATES DOLLARS"},
        {"10-20\xE2\x82\xAC/kg", "TEN TO TWENTY EUROS PER KILOGRAM"},
        {"10-20 \xE2\x82\xAC", "TEN TO TWENTY EUROS"},
        {"$5 - $10", "FIVE DOLLARS TO TEN DOLLARS"},
        {"5 KG - 3 KG = 2 KG", "FIVE KILOGRAMS MINUS THREE KILOGRAMS EQUALS TWO KILOGRAMS"},
        {"5 \xE2\x80\x93 3", "FIVE TO THREE"},
        {"- 5", "MINUS FIVE"},
        {"a - b", "A - B"},
        {"5 -", "FIVE -"},
        {"well-known", "WELL KNOWN"},
        {"J. Smith", "J SMITH"},
        {"hello, world!", "HELLO, WORLD!"},
        {"don't", "DON'T"},
        // An apostrophe standing apart from a word goes; one inside a word
        // stays.
        {"the '90s", "THE NINETIES"},
        {"He is 6'2\".", "HE IS SIX TWO\"."},
        {"a ' b", "A B"},
        {"rock 'n' roll", "ROCK 'N' ROLL"},
    });
}

// Written text no rule reads, and characters English does not know, pass
// through as written: no word is lost.
TEST_F(Forward, UnreadTextPassesThrough) {
    check({
        {"x\xC2\xB1y", "X\xC2\xB1Y"},
        {"a ~ b", "A ~ B"},
        {"\xF0\x91\xB9\xA2+", "\xF0\x91\xB9\xA2 PLUS"},
    });
}

TEST_F(Forward, Abbreviations) {
    // Every abbreviation, some in lower case; E.G. also inside a sentence.
    check({
        {"E.G.", "FOR EXAMPLE"},       {"i.e.", "THAT IS"},          {"ETC.", "ETCETERA"},
        {"Mr.", "MISTER"},             {"mrs.", "MISSUS"},           {"MS.", "MISS"},
        {"Dr.", "DOCTOR"},             {"prof.", "PROFESSOR"},       {"REV.", "REVEREND"},
        {"LTD.", "LIMITED"},           {"inc.", "INCORPORATED"},     {"CO.", "COMPANY"},
        {"CORP.", "CORPORATION"},      {"govt.", "GOVERNMENT"},      {"UNIV.", "UNIVERSITY"},
        {"DEPT.", "DEPARTMENT"},       {"ave.", "AVENUE"},           {"St.", "STREET"},
        {"RD.", "ROAD"},               {"blvd.", "BOULEVARD"},       {"APT.", "APARTMENT"},
        {"BLDG.", "BUILDING"},         {"hrs.", "HOURS"},            {"MIN.", "MINUTES"},
        {"SEC.", "SECONDS"},           {"est.", "ESTABLISHED"},      {"VIZ.", "VIDELICET"},
        {"APPROX.", "APPROXIMATELY"},  {"abbr.", "ABBREVIATION"},    {"INST.", "INSTITUTE"},
        {"VS.", "VERSUS"},             {"p.s.", "P S"},              {"FIG.", "FIGURE"},
        {"AL.", "AL"},                 {"pp.", "PAGES"},             {"CH.", "CHAPTER"},
        {"VOL.", "VOLUME"},            {"vols.", "VOLUMES"},         {"ED.", "EDITION"},
        {"REP.", "REPRESENTATIVE"},    {"sen.", "SENATOR"},          {"GOV.", "GOVERNOR"},
        {"PRES.", "PRESIDENT"},        {"gen.", "GENERAL"},          {"JR.", "JUNIOR"},
        {"SR.", "SENIOR"},             {"lt.", "LIEUTENANT"},        {"MT.", "MOUNT"},
        {"INT.", "INTERIOR"},          {"ext.", "EXTERIOR"},         {"Ph.D.", "P H D"},
        {"B.Sc.", "BACHELOR OF SCIENCE"}, {"D.SC.", "DOCTOR OF SCIENCE"},
        {"see Dr. Who", "SEE DOCTOR WHO"},
    });
    // Every row of the table, so that a row added to it is spoken too.
    for (int32_t i = 0; i < EN_ABBREVIATION_COUNT; i++)
        EXPECT_EQ(speak(EN_ABBREVIATIONS[i].written), EN_ABBREVIATIONS[i].spoken) << "row " << i;
}

TEST_F(Forward, WebAddresses) {
    check({
        {"example.com", "EXAMPLE DOT COM"},    // read as a word
        {"bbc.co.uk", "BBC DOT CO DOT U K"},   // CO is a word, UK spelled
        {"site.xyz", "SITE DOT X Y Z"},
        {"news.info", "NEWS DOT INFO"},
        {"http://example.org", "H T T P COLON SLASH SLASH EXAMPLE DOT ORG"},
        {"example.com.", "EXAMPLE DOT COM."},
    });
}

TEST_F(Forward, Telephones) {
    check({
        {"555-123-4567", "FIVE FIVE FIVE, ONE TWO THREE, FOUR FIVE SIX SEVEN"},
        {"(555) 123-4567", ", FIVE FIVE FIVE, ONE TWO THREE, FOUR FIVE SIX SEVEN"},
        {"+44", "PLUS FOUR FOUR"},
        {"+44 20", "PLUS FOUR FOUR TWENTY"},
        {"+1.555.123.4567", "PLUS ONE, FIVE FIVE FIVE, ONE TWO THREE, FOUR FIVE SIX SEVEN"},
        // A second part with a leading zero is no range: digits of a telephone
        // number.
        {"Call 555-0134 now.", "CALL FIVE FIVE FIVE, ZERO ONE THREE FOUR NOW."},
        {"It ended 3-0.", "IT ENDED THREE TO ZERO."},
    });
}

// A plus sign before a number that a decimal part, a percent sign, a unit or
// a currency follows is the number's sign, not a country code.
TEST_F(Forward, PlusSignedQuantities) {
    check({
        {"Profits +12 %.", "PROFITS PLUS TWELVE PERCENT."},
        {"Up +12% today.", "UP PLUS TWELVE PERCENT TODAY."},
        {"Shares rose +3.5 %.", "SHARES ROSE PLUS THREE POINT FIVE PERCENT."},
        {"+3.5", "PLUS THREE POINT FIVE"},
        {"+5 km and +12 \xC2\xB0" "C", "PLUS FIVE KILOMETERS AND PLUS TWELVE DEGREES CELSIUS"},
        {"+5 km/h", "PLUS FIVE KILOMETERS PER HOUR"},
        {"+5 USD", "PLUS FIVE UNITED STATES DOLLARS"},
        {"-12 %", "NEGATIVE TWELVE PERCENT"},
        {"+3.5% and +3.5km", "PLUS THREE POINT FIVE PERCENT AND PLUS THREE POINT FIVE KILOMETERS"},
        {"(+12 \xE2\x82\xAC)", ", PLUS TWELVE EUROS,"},
        {"(+3.5)", ", PLUS THREE POINT FIVE,"},
        {"+12.50\xE2\x82\xAC", "PLUS TWELVE EUROS AND FIFTY CENTS"},
    });
}

// The same with the number written in digit groups: what follows the last
// group decides; a telephone number keeps its reading.
TEST_F(Forward, PlusSignedGroupedQuantities) {
    check({
        {"Profits rose +5,000 \xE2\x82\xAC today.", "PROFITS ROSE PLUS FIVE THOUSAND EUROS TODAY."},
        {"+5,000\xE2\x82\xAC and -5,000 \xE2\x82\xAC", "PLUS FIVE THOUSAND EUROS AND NEGATIVE FIVE THOUSAND EUROS"},
        {"+1,234,567 $",
         "PLUS ONE MILLION TWO HUNDRED THIRTY FOUR THOUSAND FIVE HUNDRED SIXTY SEVEN DOLLARS"},
        {"+1,500 km/h", "PLUS ONE THOUSAND FIVE HUNDRED KILOMETERS PER HOUR"},
        {"+1,500km", "PLUS ONE THOUSAND FIVE HUNDRED KILOMETERS"},
        {"+2,500%", "PLUS TWO THOUSAND FIVE HUNDRED PERCENT"},
        {"Shares +1,234.5 % higher.", "SHARES PLUS ONE THOUSAND TWO HUNDRED THIRTY FOUR POINT FIVE PERCENT HIGHER."},
        {"+1,234.5%", "PLUS ONE THOUSAND TWO HUNDRED THIRTY FOUR POINT FIVE PERCENT"},
        {"+1,000\xC2\xB0" "C", "PLUS ONE THOUSAND DEGREES CELSIUS"},
        {"(+5,000 \xE2\x82\xAC)", ", PLUS FIVE THOUSAND EUROS,"},
        {"(+5,000\xE2\x82\xAC) and (+1,234.5%)",
         ", PLUS FIVE THOUSAND EUROS, AND , PLUS ONE THOUSAND TWO HUNDRED THIRTY FOUR POINT FIVE PERCENT,"},
        {"+1,000.50\xE2\x82\xAC", "PLUS ONE THOUSAND EUROS AND FIFTY CENTS"},
        {"+$5,000", "PLUS FIVE THOUSAND DOLLARS"},
        {"+5,000mAh", "PLUS FIVE THOUSAND MAH"},
        {"1+2,000 km", "ONE PLUS TWO THOUSAND KILOMETERS"},
        {"2,500%", "TWO THOUSAND FIVE HUNDRED PERCENT"},
        {"+49 30 1234567",
         "PLUS FOUR NINE THIRTY ONE MILLION TWO HUNDRED THIRTY FOUR THOUSAND FIVE HUNDRED SIXTY SEVEN"},
        {"+1 555 123 4567",
         "PLUS ONE FIVE HUNDRED FIFTY FIVE ONE HUNDRED TWENTY THREE FOUR THOUSAND FIVE HUNDRED SIXTY SEVEN"},
        // Groups a word follows are not a quantity: the plus keeps its reading.
        {"+1,000 visitors", "PLUS ONE, ZERO ZERO ZERO VISITORS"},
        {"+82 10-1234-5678", "PLUS EIGHT TWO ONE ZERO, ONE TWO THREE FOUR, FIVE SIX SEVEN EIGHT"},
        {"+44 20 7946 0958",
         "PLUS FOUR FOUR TWENTY SEVEN THOUSAND NINE HUNDRED FORTY SIX ZERO NINE FIVE EIGHT"},
        {"+49.30.1234567", "PLUS FOUR NINE, THREE ZERO, ONE TWO THREE FOUR FIVE SIX SEVEN"},
    });
}

// A number in digit groups reads whole in round or square brackets or in
// quotation marks, wherever it stands and whatever follows the closing mark.
TEST_F(Forward, GroupedNumbersInBracketsAndQuotationMarks) {
    check({
        {"(1,234,567)", ", ONE MILLION TWO HUNDRED THIRTY FOUR THOUSAND FIVE HUNDRED SIXTY SEVEN,"},
        {"[1,234,567]", ", ONE MILLION TWO HUNDRED THIRTY FOUR THOUSAND FIVE HUNDRED SIXTY SEVEN,"},
        {"There were [1,234,567] people.",
         "THERE WERE , ONE MILLION TWO HUNDRED THIRTY FOUR THOUSAND FIVE HUNDRED SIXTY SEVEN, PEOPLE."},
        {"There were(5,000)people", "THERE WERE, FIVE THOUSAND, PEOPLE"},
        {"[5,000], then", ", FIVE THOUSAND,, THEN"},
        {"5,000]", "FIVE THOUSAND,"},
        {"[5,000.5]", ", FIVE THOUSAND POINT FIVE,"},
        {"[-5,000]", ", NEGATIVE FIVE THOUSAND,"},
        {"[$5,000]", ", FIVE THOUSAND DOLLARS,"},
        {"[5,000 km]", ", FIVE THOUSAND KILOMETERS,"},
        {"\"5,000\"", "\" FIVE THOUSAND\""},
        {"He said \"1,234,567\".",
         "HE SAID \" ONE MILLION TWO HUNDRED THIRTY FOUR THOUSAND FIVE HUNDRED SIXTY SEVEN\"."},
        {"\xE2\x80\x9C" "5,000" "\xE2\x80\x9D", "\" FIVE THOUSAND\""},
        {"(\"5,000\")", ",\" FIVE THOUSAND\","},
        {"[5] and [home]", ", FIVE, AND , HOME,"},
    });
}

// An amount written with its currency sign before a scale word reads as a
// number; the currency's name follows the scale word.
TEST_F(Forward, AmountsBeforeAScaleWord) {
    check({
        {"Revenue rose to $3.2 billion.", "REVENUE ROSE TO THREE POINT TWO BILLION DOLLARS."},
        {"$2 million", "TWO MILLION DOLLARS"},
        {"$1 Million", "ONE MILLION DOLLARS"},
        {"\xE2\x82\xAC" "450 million", "FOUR HUNDRED FIFTY MILLION EUROS"},
        {"$3.25 billion", "THREE POINT TWO FIVE BILLION DOLLARS"},
        {"-$2 million", "NEGATIVE TWO MILLION DOLLARS"},
        {"$2,000 thousand", "TWO THOUSAND THOUSAND DOLLARS"},
        {"$5 and 2 million", "FIVE DOLLARS AND TWO MILLION"},
        {"$3.20", "THREE DOLLARS AND TWENTY CENTS"},
    });
}

// A number glued to letters no rule reads reads as a number, the letters as
// they read alone; an ordinal suffix that does not fit stays spelled.
TEST_F(Forward, NumbersGluedToLetters) {
    check({
        {"A 5,000mAh battery", "A FIVE THOUSAND MAH BATTERY"},
        {"5000mAh", "FIVE THOUSAND MAH"},
        {"1080p", "ONE THOUSAND EIGHTY P"},
        {"5kg", "FIVE KILOGRAMS"},
        {"7pm", "SEVEN PM"},
        {"5USD", "FIVE UNITED STATES DOLLARS"},
        {"500BC", "FIVE HUNDRED B C"},
        {"12abc3", "ONE TWO A B C THREE"},
        {"11ST", "ONE ONE S T"},
    });
}

// The time marker is kept as a custom-pronunciation token.
TEST_F(Forward, TimeMarkerCarriesPronunciation) {
    for (const Row &r : std::vector<Row>{{"12:05 PM", "P IY EH M"}, {"9 am", "EY EH M"}, {"7pm", "P IY EH M"}}) {
        text_normalizer *tn = n.pipeline();
        token_list *out = nullptr;
        const std::vector<tn_harness::Word> w = words_of(r.written);
        for (size_t i = 0; i < w.size(); i++) {
            if (i) {
                ASSERT_EQ(text_normalizer_feed_word(tn, " ", &out), QX_STATUS_SUCCESS);
            }
            ASSERT_EQ(text_normalizer_feed_word(tn, w[i].text.c_str(), &out), QX_STATUS_SUCCESS);
        }
        ASSERT_EQ(text_normalizer_flush(tn, &out), QX_STATUS_SUCCESS);
        ASSERT_NE(out, nullptr);
        const norm_token *marker = nullptr;
        for (const norm_token *t = out->head; t; t = t->next)
            if (t->pronunciation) marker = t;
        ASSERT_NE(marker, nullptr) << r.written;
        EXPECT_STREQ(marker->pronunciation, r.spoken);
        EXPECT_EQ(marker->join_state, JOIN_CUSTOM);
        token_list_free(out);
        text_normalizer_reset(tn);
    }
}

// Token classes after tagging (and the finish pass), before rendering.
class Tagging : public Forward {
  protected:
    std::string classes(const char *text) {
        error_stack_begin_call();
        tokenizer *tk = n.pipeline()->binding->tokenizer;
        token_list *list = nullptr;
        EXPECT_EQ(tk->ops->tokenize_text(tk->state, text, ' ',
                                         tokenize_options{}.with_space_tokens(true).with_lenient(true), &list),
                  QX_STATUS_SUCCESS);
        if (!list) return "";
        EXPECT_EQ(analyse_tokens_forward(n.pipeline()->binding->analyser, list, list->head, 1), QX_STATUS_SUCCESS);
        std::string out;
        for (const norm_token *t = list->head; t; t = t->next) {
            if (t->join_state == JOIN_SPACE) continue;
            if (!out.empty()) out += ' ';
            out += std::string(t->text) + ":" + std::to_string(t->token_class);
            const uint32_t c = t->token_class;
            if (c == EN_CLASS_URL_DOMAIN || c == EN_CLASS_ABBREVIATION || c == EN_CLASS_MONEY ||
                c == EN_CLASS_CURRENCY || c == EN_CLASS_NEGATIVE_MONEY)
                out += "#" + std::to_string(t->table_index);
        }
        token_list_free(list);
        return out;
    }
};

TEST_F(Tagging, ClassesOfWrittenForms) {
    const std::vector<Row> rows = {
        {"1ST", "1ST:7"},
        {"12TH", "12TH:7"},
        {"111TH", "111TH:7"},
        {"12ND", "1:38 2:38 N:37 D:37"},  // not ordinals: spelled out
        {"13RD", "1:38 3:38 R:37 D:37"},
        {"21TH", "2:38 1:38 T:37 H:37"},
        {"1S", "1:4 S:13"},  // one letter is no suffix (S is a unit after a number)
        {"1234567890123456TH", "1:38 2:38 3:38 4:38 5:38 6:38 7:38 8:38 9:38 0:38 1:38 2:38 3:38 4:38 5:38 6:38 T:37 H:37"},
        {"123456789012345TH", "123456789012345TH:7"},
        {"10-20", "10:4 -:6 20:4"},
        {"2000BC", "2000:4 B:37 C:37"},
        {"A1B2", "A:37 1:38 B:37 2:38"},
        {"$5", "$5:24#0"},
        {"5€", "5€:24#1"},
        {"-$5", "-$5:26#0"},
        {"5 USD", "5:4 USD:25#13"},
        {"$1,000", "$1000:24#0"},
        {"e.g.", "E.G.:27#0"},
        {"12:30", "12:17 ::15 30:16"},
        {"12:60", "12:17 ::15 60:16"},
        {"12:61", "12:4 ::21 61:4"},
        {"7PM", "7:17 PM:18"},
        {"example.com", "example:1 .:20 com:23#0"},
        {"example.uk", "example:1 .:20 u:37 k:37"},
        {"1,234,567", "1234567:4"},
        {"-1,000TH", "-1000TH:8"},
    };
    for (const Row &r : rows) EXPECT_EQ(classes(r.written), r.spoken) << "written: " << r.written;
}

// Spoken numbers, decimals, percentages and operators come back unchanged
// through written form and back to speech.
TEST_F(Forward, RoundTripThroughWrittenForm) {
    Normalizer inverse;
    ASSERT_EQ(inverse.status(), QX_STATUS_SUCCESS);
    std::mt19937_64 rng(22);
    auto number_words = [&](uint64_t v) {
        const std::string digits = std::to_string(v);
        char *w = nullptr;
        EXPECT_EQ(number_to_words_run(en_number_to_words, digits.c_str(), 0, &w), QX_STATUS_SUCCESS);
        std::string s = w ? w : "";
        mem_free(w);
        return s;
    };
    auto digit_words = [&](uint64_t v, int width) {
        std::string digits = std::to_string(v);
        while ((int)digits.size() < width) digits = "0" + digits;
        std::string s;
        for (char c : digits) {
            static const char *const D[] = {"ZERO", "ONE", "TWO", "THREE", "FOUR",
                                            "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};
            if (!s.empty()) s += ' ';
            s += D[c - '0'];
        }
        return s;
    };
    const uint64_t limits[] = {20, 100, 1000, 1000000, 1000000000ULL, 999999999999999ULL};
    for (int i = 0; i < 300; i++) {
        const uint64_t v = rng() % limits[i % 6];
        const uint64_t w = rng() % 1000;
        std::string spoken;
        switch (i % 5) {
        case 0: spoken = number_words(v); break;
        case 1: spoken = number_words(v) + " POINT " + digit_words(w, 1 + (int)(rng() % 3)); break;
        case 2: spoken = number_words(v) + " PERCENT"; break;
        case 3: spoken = number_words(v) + " PLUS " + number_words(w) + " EQUALS " + number_words(v + w); break;
        default: spoken = number_words(v) + " POINT " + digit_words(w, 2) + " PERCENT"; break;
        }
        error_stack_begin_call();
        const Result written = inverse.run(words_of(spoken), {});
        ASSERT_EQ(written.status, QX_STATUS_SUCCESS) << spoken;
        EXPECT_EQ(speak(written.text), spoken) << "written: " << written.text;
    }
}

// Long digit strings are read digit by digit, never through a number that
// overflows; odd neighbours never make a rule read outside its list.
TEST_F(Forward, LongAndOddInput) {
    const std::string digits(400, '7');
    std::string by_digit;
    for (int i = 0; i < 400; i++) by_digit += i ? " SEVEN" : "SEVEN";
    check({
        {"1234567890123456", "ONE TWO THREE FOUR FIVE SIX SEVEN EIGHT NINE ZERO ONE TWO THREE FOUR FIVE SIX"},
        {"999999999999999", "NINE HUNDRED NINETY NINE TRILLION NINE HUNDRED NINETY NINE BILLION NINE HUNDRED "
                            "NINETY NINE MILLION NINE HUNDRED NINETY NINE THOUSAND NINE HUNDRED NINETY NINE"},
        {"$99999999999999999999", "NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE "
                                  "NINE NINE NINE NINE NINE DOLLARS"},
        {"99999999999999999999 January 99999999999999999999", "NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE "
                                                              "NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE "
                                                              "JANUARY NINE NINE NINE NINE NINE NINE NINE NINE NINE "
                                                              "NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE"},
        {"99999999999999999999:99", "NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE NINE "
                                    "NINE NINE NINE NINE NINE COLON NINETY NINE"},
        {". / : $ - ,", ". SLASH : $ - ,"},
    });
    EXPECT_EQ(speak(digits), by_digit);
    // Forms cut short at the start or end of an utterance: each rule looks at
    // neighbours that are missing here (run under AddressSanitizer).
    for (const char *cut : {".", ":", "/", "a.m.", "m.", ".m.", "p.", "$", "-$", "$-", "-", "(555", "(555)", "12:",
                            ":05", "1/", "/2", "-/-", "1,", ",234", "5.", ".05", "$1.", "2020-", "-01-05", "1-2-",
                            "12:05pm", ":05pm", "7 pm", "pm", "e.", ".g.", "TH", "-TH", "5 KM/", "/H", "+", "BC"})
        EXPECT_EQ(n.run(words_of(cut), {}).status, QX_STATUS_SUCCESS) << cut;
}

}  // namespace

// The rule helper library, English number words and the English word helpers.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/memory.h"
#include "textnorm/english/english.h"
#include "textnorm/rules.h"
#include "textnorm/token.h"
#include "textnorm/rule_support.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::plain_list;

TEST(RuleHelpers, DigitTests) {
    for (const char *s : {"25", "100", "024"}) EXPECT_EQ(digits_exceed(s, 24), 1) << s;
    for (const char *s : {"24", "9"}) EXPECT_EQ(digits_exceed(s, 24), 0) << s;
    int flag = -1;
    int32_t pos = -1;
    is_digits_sep_digits("12-34", '-', &flag, &pos);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(pos, 2);
    for (const char *s : {"12-", "1-2-3", "1a-2", ""}) {
        is_digits_sep_digits(s, '-', &flag, &pos);
        EXPECT_EQ(flag, 0) << s;
    }
    EXPECT_TRUE(is_number_separator(".", true));
    EXPECT_FALSE(is_number_separator(".", false));
    EXPECT_TRUE(is_number_separator("-", false));
    EXPECT_TRUE(is_number_separator("/", true));
    EXPECT_FALSE(is_number_separator(",", true));
    EXPECT_TRUE(is_all_digits(""));
    EXPECT_FALSE(is_all_digits("1a"));
    EXPECT_TRUE(is_digits_prefix("12a", 2));
    EXPECT_FALSE(is_digits_prefix("12a", 3));
    // Unlike is_all_digits, digits_only wants one digit at least, and a
    // missing text (a rule looking past the list's end) has none.
    for (const char *s : {"0", "024", "12345678901234567890"}) EXPECT_TRUE(digits_only(s)) << s;
    for (const char *s : {"", "-1", "1,5", "1a", static_cast<const char *>(nullptr)}) EXPECT_FALSE(digits_only(s));
}

// A first letter A to Z has a bit of its own; any other first byte (lower
// case, a digit, a letter of several bytes, an empty or missing word) none, so
// a word list's bits turn it away.
TEST(RuleHelpers, FirstLetterBits) {
    EXPECT_EQ(first_letter_bit("ABC"), 1u);
    EXPECT_EQ(first_letter_bit("ZERO"), 1u << 25);
    EXPECT_NE(first_letter_bit("MIL"), first_letter_bit("NIL"));
    for (const char *w : {"mil", "5", "\xC3\x89GALE", "", "@"}) EXPECT_EQ(first_letter_bit(w), 0u) << w;
    EXPECT_EQ(first_letter_bit(nullptr), 0u);
}

// A class weighs what its language's table says, 0 past the table; a missing
// neighbour weighs below nothing.
TEST(RuleHelpers, WeighsBelow) {
    const float weights[3] = {0, 1, 2.5f};
    token_list *l = plain_list({"x"});
    norm_token *t = l->head;
    struct Case {
        uint32_t token_class;
        float threshold;
        bool below;
    };
    for (const Case &c :
         std::vector<Case>{{0, 0.5f, true}, {1, 1, false}, {1, 1.5f, true}, {2, 2.5f, false}, {7, 0.5f, true}}) {
        t->token_class = c.token_class;
        EXPECT_EQ(weighs_below(weights, 3, t, c.threshold), c.below) << c.token_class << " " << c.threshold;
    }
    EXPECT_FALSE(weighs_below(weights, 3, nullptr, 100));
    token_list_free(l);
}

const float TAG_WEIGHTS[6] = {0, 0.5f, 1, 1, 4, 2};

// A language's bound weight table is read to its own length: its last class
// weighs its entry, a class past it nothing.
TEST(RuleHelpers, BoundWeightTableReadToItsLength) {
    token_list *l = plain_list({"x"});
    norm_token *t = l->head;
    struct Case {
        uint32_t token_class;
        float weight;
    };
    for (const Case &c : std::vector<Case>{{0, 0}, {1, 0.5f}, {4, 4}, {5, 2}, {6, 0}, {41, 0}}) {
        t->token_class = c.token_class;
        EXPECT_EQ(class_weight_in<TAG_WEIGHTS>(t), c.weight) << c.token_class;
        EXPECT_EQ(weighs_below_in<TAG_WEIGHTS>(t, 1), c.weight < 1) << c.token_class;
    }
    EXPECT_FALSE(weighs_below_in<TAG_WEIGHTS>(nullptr, 100));
    token_list_free(l);
}

// "-" and digits (one at least) is a negative number, unless the token
// already has a class that weighs 1 or more.
TEST(RuleHelpers, NegativeNumberRule) {
    struct Case {
        const char *text;
        uint32_t token_class, expected;
    };
    const Case cases[] = {
        {"-5", CLASS_NONE, CLASS_NEGATIVE},
        {"-007", 1, CLASS_NEGATIVE},
        {"-12345678901234567890", 0, CLASS_NEGATIVE},
        {"-5", 6, CLASS_NEGATIVE},  // past the table: weighs nothing
        {"-5", 2, 2},
        {"-5", 4, 4},
        {"-", 0, 0},
        {"--5", 0, 0},
        {"-5a", 0, 0},
        {"-5.5", 0, 0},
        {"5", 0, 0},
        {"5-", 0, 0},
        {"\xE2\x88\x92" "5", 0, 0},  // the minus sign is not the hyphen
    };
    for (const Case &c : cases) {
        token_list *l = plain_list({c.text});
        norm_token *t = l->head;
        t->token_class = c.token_class;
        EXPECT_EQ(tag_negative_number<TAG_WEIGHTS>(nullptr, t, l), QX_STATUS_SUCCESS);
        EXPECT_EQ(t->token_class, c.expected) << c.text << " of class " << c.token_class;
        token_list_free(l);
    }
}

enum { MARK_CLASS = 7, APOSTROPHE_CLASS = 8, ABBREVIATION_CLASS = 9 };
const abbreviation_reading READINGS[] = {{"E.G.", "FOR EXAMPLE"}, {"DR.", "DOCTOR"}};
qx_status_t upper_fails(const char *, qx_string *) { return QX_STATUS_OUT_OF_MEMORY; }

// The pieces of the period's word, without the marks it starts with, are
// looked up upper-cased and become one token of the row; the rest stays.
TEST(RuleHelpers, AbbreviationAtPeriod) {
    const abbreviation_tagging tagging = {READINGS,         2,          longest_written(READINGS), MARK_CLASS,
                                          APOSTROPHE_CLASS, ABBREVIATION_CLASS, text_upper_copy};
    struct Case {
        std::vector<std::string> pieces;
        uint32_t first_class;  // of the first piece
        std::vector<std::string> after;
        int32_t row;          // of the last token; -1: not tagged
        const char *source;   // of the last token
    };
    const Case cases[] = {
        {{"e", ".", "g", "."}, 0, {"E.G."}, 0, "e."},
        {{"Dr", "."}, 0, {"DR."}, 1, "Dr."},
        {{"'", "dr", "."}, MARK_CLASS, {"'", "DR."}, 1, "dr."},
        {{"'", "dr", "."}, APOSTROPHE_CLASS, {"'", "DR."}, 1, "dr."},
        {{"'", "dr", "."}, 0, {"'", "dr", "."}, -1, "."},  // a mark of no such class is part of the word
        {{"x", "dr", "."}, 0, {"x", "dr", "."}, -1, "."},
        {{"dr", " ", "."}, 0, {"dr", " ", "."}, -1, "."},
        {{"dr", "\n", "."}, 0, {"dr", "\n", "."}, -1, "."},
        {{"doctor", "."}, 0, {"doctor", "."}, -1, "."},
    };
    auto texts = [](token_list *l) {
        std::vector<std::string> out;
        for (norm_token *p = l->head; p; p = p->next) out.push_back(p->text);
        return out;
    };
    for (const Case &c : cases) {
        token_list *l = plain_list(c.pieces);
        l->head->token_class = c.first_class;
        norm_token *t = l->tail;
        EXPECT_EQ(tag_abbreviation_at_period(&tagging, t, l), QX_STATUS_SUCCESS);
        EXPECT_EQ(texts(l), c.after) << c.pieces.size() << " pieces ending " << c.source;
        EXPECT_EQ(t, l->tail);
        EXPECT_EQ(t->token_class, c.row < 0 ? 0u : (uint32_t)ABBREVIATION_CLASS);
        if (c.row >= 0) {
            EXPECT_EQ(t->table_index, c.row);
        }
        EXPECT_STREQ(t->source_text, c.source);
        token_list_free(l);
    }
    // A failed upper-casing hands back its status and changes nothing.
    abbreviation_tagging failing = tagging;
    failing.upper_copy = upper_fails;
    token_list *l = plain_list({"e", ".", "g", "."});
    EXPECT_EQ(tag_abbreviation_at_period(&failing, l->tail, l), QX_STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"e", ".", "g", "."}));
    EXPECT_EQ(l->tail->token_class, CLASS_NONE);
    token_list_free(l);
}

TEST(RuleHelpers, DigitsToWordsPutsABlankAfterEveryByteButTheLast) {
    int32_t len = 0;
    ASSERT_EQ(digits_to_words(en_number_to_words, "1x2", 0, 1, &len, nullptr), QX_STATUS_SUCCESS);
    std::vector<char> buf((size_t)len + 1, 0);
    ASSERT_EQ(digits_to_words(en_number_to_words, "1x2", 0, 0, &len, buf.data()), QX_STATUS_SUCCESS);
    EXPECT_STREQ(buf.data(), "ONE  TWO");
    EXPECT_EQ(len, 8);
}

TEST(RuleHelpers, BoundaryAndPatterns) {
    token_list *l = plain_list({"5", "'", "x"});
    int flag = -1;
    ASSERT_EQ(token_at_boundary(0, &en_class_set, 0, l->tail, ".", &flag), QX_STATUS_SUCCESS);
    EXPECT_EQ(flag, 1);  // the last token
    ASSERT_EQ(token_at_boundary(0, &en_class_set, boundary_option(BOUNDARY_APOSTROPHE), l->head, ".", &flag),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(token_at_boundary(0, &en_class_set, 0, l->head, ".", &flag), QX_STATUS_SUCCESS);
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(class_pattern_match(&en_class_set, l->head, 0));  // fewer than four followers
    token_list_free(l);
}

// Under the closing-bracket option a closing bracket or quotation mark glued
// to a number ends it, whatever is glued after the mark; an opening mark does
// not, and without the option nothing glued after the mark does.
TEST(RuleHelpers, ClosingMarksEndANumberWhateverFollows) {
    const struct {
        const char *mark;
        bool closes;
    } CASES[] = {{")", true},
                 {"]", true},
                 {"\"", true},
                 {"\xE2\x80\x9D", true},   // ”
                 {"\xE2\x80\x9C", true},   // “, which closes a German quotation
                 {"\xE3\x80\x8D", true},   // 」
                 {"\xE3\x80\x91", true},   // 】
                 {"\xE3\x80\x8B", true},   // 》
                 {"(", false},
                 {"[", false},
                 {"\xE2\x80\x9E", false},  // „
                 {"x", false}};
    for (const auto &c : CASES) {
        token_list *l = plain_list({"000", c.mark, "."});
        int flag = -1;
        ASSERT_EQ(token_at_boundary(0, &en_class_set, boundary_option(BOUNDARY_PAREN), l->head, ",", &flag),
                  QX_STATUS_SUCCESS);
        EXPECT_EQ(flag, c.closes ? 1 : 0) << c.mark;
        ASSERT_EQ(token_at_boundary(0, &en_class_set, boundary_option(BOUNDARY_PUNCTUATION), l->head, ",", &flag),
                  QX_STATUS_SUCCESS);
        EXPECT_EQ(flag, 0) << c.mark;
        token_list_free(l);
    }
}

TEST(RuleHelpers, RenderedPrepend) {
    token_list *l = plain_list({"x"});
    ASSERT_EQ(token_set_rendered(l->head, "B"), QX_STATUS_SUCCESS);
    char *pending = (char *)mem_calloc(1, 1);
    ASSERT_EQ(rendered_prepend(l->head, &pending, 0), QX_STATUS_SUCCESS);
    EXPECT_EQ(pending, nullptr);
    EXPECT_STREQ(l->head->rendered, "B");
    pending = mem_strdup("A");
    ASSERT_EQ(rendered_prepend(l->head, &pending, 0), QX_STATUS_SUCCESS);
    EXPECT_STREQ(l->head->rendered, "A B");
    token_list_free(l);
}

// The rules a dispatch ran, in order.
std::vector<int> ran;
template <int Id, qx_status_t Status = QX_STATUS_SUCCESS>
qx_status_t note_render(norm_token *) {
    ran.push_back(Id);
    return Status;
}
template <int Id>
qx_status_t note_analyse(language_analyser *, norm_token *, token_list *) {
    ran.push_back(Id);
    return QX_STATUS_SUCCESS;
}
// Notes its class and leaves the token unclassified.
template <int Id>
qx_status_t note_and_unclassify(language_analyser *, norm_token *t, token_list *) {
    ran.push_back(Id);
    t->token_class = CLASS_NONE;
    return QX_STATUS_SUCCESS;
}
template <int Id>
qx_status_t note_flagged(language_renderer *, norm_token *, uint8_t *handled) {
    ran.push_back(Id);
    *handled = (uint8_t)(*handled * 10 + Id);
    return QX_STATUS_SUCCESS;
}

// A table lists only some classes, out of class order and away from the
// index of their class: each listed rule runs once, in the class order, the
// other classes run nothing, and a failing rule stops the rest.
TEST(RuleDispatch, TablesListOnlyTheirRules) {
    const int32_t order[] = {0, 1, 2, 3, 9, 8, 7, 4, 5, 6};
    const render_rule convert[] = {{9, note_render<9>}, {3, note_render<3>}, {0, note_render<0>}};
    const render_rule failing[] = {{9, note_render<9, QX_STATUS_INVALID_ARGUMENT>}, {7, note_render<7>},
                                   {2, note_render<2>}};
    const analyse_rule classify[] = {{7, note_analyse<7>}, {2, note_analyse<2>}};
    const flagged_render_rule flagged[] = {{4, note_flagged<4>}, {1, note_flagged<1>}};
    language_rules rules = {};
    rules.rule_class_order = order;
    rules.rule_class_count = 10;
    rules.classify_rules = rule_table(classify);
    rules.flagged_verbalise_rules = rule_table(flagged);
    rules.roles = EN_RULES.roles;
    language_renderer renderer = {};
    renderer.rule_class_count = 10;
    renderer.rule_class_order = order;
    renderer.rules = &rules;
    language_analyser analyser = {};
    analyser.rule_class_count = 10;
    analyser.rule_class_order = order;
    analyser.rules = &rules;
    token_list *l = plain_list({"x"});
    struct Case {
        render_rule_table convert;
        qx_status_t status;
        std::vector<int> ran;
    };
    const Case cases[] = {
        {rule_table(convert), QX_STATUS_SUCCESS, {0, 3, 9}},
        {rule_table(failing), QX_STATUS_INVALID_ARGUMENT, {2, 9}},
        {{nullptr, 0}, QX_STATUS_SUCCESS, {}},
    };
    for (const Case &c : cases) {
        rules.convert_rules = c.convert;
        renderer_order_rules(&renderer);
        ran.clear();
        EXPECT_EQ(dispatch_convert(&renderer, l->head, l), c.status);
        EXPECT_EQ(ran, c.ran);
    }
    ran.clear();
    analyser_order_rules(&analyser);
    EXPECT_EQ(dispatch_classify_keep_case(&analyser, l->head, l), QX_STATUS_SUCCESS);
    EXPECT_EQ(ran, (std::vector<int>{2, 7}));
    ran.clear();
    uint8_t handled = 9;
    EXPECT_EQ(dispatch_render_flagged(&renderer, l->head, &handled), QX_STATUS_SUCCESS);
    EXPECT_EQ(ran, (std::vector<int>{1, 4}));
    EXPECT_EQ(handled, 14);
    token_list_free(l);
}

// Tagging gives an unclassified token its class from its join state before
// each class of the order, so a token a rule leaves unclassified gets it back
// when a class follows that rule, with or without a rule of its own.
TEST(RuleDispatch, TagClassifiesFromTheJoinStateBeforeEachClass) {
    const int32_t order[] = {0, 2, 1};
    const analyse_rule clear_at_2[] = {{2, note_and_unclassify<2>}};
    const analyse_rule clear_at_1[] = {{1, note_and_unclassify<1>}};
    const analyse_rule clear_then_note[] = {{1, note_analyse<1>}, {2, note_and_unclassify<2>}};
    struct Case {
        analyse_rule_table tag;
        std::vector<int> ran;
        uint32_t token_class;
    };
    const uint32_t space = (uint32_t)EN_RULES.roles->space_class;
    const Case cases[] = {
        {rule_table(clear_at_2), {2}, space},      // class 1 follows without a rule
        {rule_table(clear_at_1), {1}, CLASS_NONE},  // the last class cleared it
        {rule_table(clear_then_note), {2, 1}, space},
        {{nullptr, 0}, {}, space},
    };
    language_rules rules = {};
    rules.roles = EN_RULES.roles;
    language_analyser analyser = {};
    analyser.rule_class_count = 3;
    analyser.rule_class_order = order;
    analyser.rules = &rules;
    token_list *l = plain_list({" "});
    for (const Case &c : cases) {
        rules.tag_rules = c.tag;
        analyser_order_rules(&analyser);
        l->head->token_class = CLASS_NONE;
        l->head->join_state = JOIN_SPACE;
        ran.clear();
        EXPECT_EQ(dispatch_tag(&analyser, l->head, l), QX_STATUS_SUCCESS);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(l->head->token_class, c.token_class);
    }
    token_list_free(l);
}

// A record's empty fields take the shared defaults; the fields it gives stay.
TEST(RuleDispatch, EmptyRecordFieldsTakeTheSharedDefaults) {
    language_rules empty = {};
    empty.rule_class_count = 1;  // the one field every record gives
    const language_rules filled = with_shared_defaults(empty);
    EXPECT_EQ(filled.rule_class_order, RULE_CLASS_ORDER);
    EXPECT_EQ(filled.analyser, &SHARED_ANALYSER_OPS);
    EXPECT_EQ(filled.renderer, &SHARED_RENDERER_OPS);
    EXPECT_EQ(filled.leading_marks, SHARED_LEADING_MARKS);
    EXPECT_STREQ(filled.segmenter_failure_id, STEP_ALLOC_SEGMENTER);
    EXPECT_STREQ(filled.characters.alphabet_before, "");
    EXPECT_EQ(filled.merge, nullptr);
    for (int32_t i = 0; i < MAX_RULE_CLASSES; i++) EXPECT_EQ(RULE_CLASS_ORDER[i], i);

    const int32_t order[] = {1, 0};
    const char *const marks[] = {"?", nullptr};
    const analyser_ops ops = {};
    language_rules own = {};
    own.rule_class_order = order;
    own.rule_class_count = 2;
    own.analyser = &ops;
    own.leading_marks = marks;
    own.characters.alphabet_after = "x";
    const language_rules kept = with_shared_defaults(own);
    EXPECT_EQ(kept.rule_class_order, order);
    EXPECT_EQ(kept.analyser, &ops);
    EXPECT_EQ(kept.renderer, &SHARED_RENDERER_OPS);
    EXPECT_EQ(kept.leading_marks, marks);
    EXPECT_STREQ(kept.characters.alphabet_after, "x");
}

// A record without its rule-class count, with more classes than the run
// orders hold, or whose order does not run each of its classes once is
// refused (a record defined constexpr then does not compile).
TEST(RuleDispatch, RecordsRefusedForTheirClassCountOrOrder) {
    const int32_t swapped[] = {1, 0, 2};
    const int32_t twice[] = {0, 1, 1};
    const int32_t past[] = {0, 1, 3};
    const int32_t negative[] = {0, -1, 2};
    struct Case {
        const int32_t *order;
        int32_t count;
        bool refused;
    };
    const Case cases[] = {
        {RULE_CLASS_ORDER, 0, true},         {RULE_CLASS_ORDER, -1, true},
        {RULE_CLASS_ORDER, 1, false},        {RULE_CLASS_ORDER, MAX_RULE_CLASSES, false},
        {RULE_CLASS_ORDER, MAX_RULE_CLASSES + 1, true},
        {swapped, 3, false},                 {swapped, 2, false},
        {twice, 3, true},                    {past, 3, true},
        {negative, 3, true},                 {past, 2, false},  // the classes past the count are not read
    };
    for (const Case &c : cases) {
        language_rules r = {};
        r.rule_class_order = c.order;
        r.rule_class_count = c.count;
        bool refused = false;
        try {
            with_shared_defaults(r);
        } catch (const char *) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused) << "count " << c.count << ", order from " << c.order[0];
    }
}

// A rule table that names a rule class twice, or a class past the record's
// count, is refused in each of the five tables (a record defined constexpr
// then does not compile); one that leaves classes out, or lists them out of
// order, is not.
TEST(RuleDispatch, RecordsRefusedForTheirRuleTables) {
    auto none = [](language_analyser *, norm_token *, token_list *) { return QX_STATUS_SUCCESS; };
    auto nothing = [](norm_token *) { return QX_STATUS_SUCCESS; };
    auto flagged_nothing = [](language_renderer *, norm_token *, uint8_t *) { return QX_STATUS_SUCCESS; };
    const analyse_rule some[] = {{2, none}, {0, none}};
    const analyse_rule twice[] = {{0, none}, {1, none}, {0, none}};
    const analyse_rule past[] = {{0, none}, {3, none}};
    const analyse_rule negative[] = {{-1, none}};
    struct Case {
        analyse_rule_table table;
        bool refused;
    };
    const Case cases[] = {{rule_table(some), false}, {rule_table(twice), true}, {rule_table(past), true},
                          {rule_table(negative), true}};
    for (const Case &c : cases) {
        for (int which = 0; which < 5; which++) {
            // The same class ids in each of the record's tables.
            std::vector<render_rule> render;
            std::vector<flagged_render_rule> flagged;
            for (int32_t i = 0; i < c.table.count; i++) {
                render.push_back({c.table.entries[i].id, nothing});
                flagged.push_back({c.table.entries[i].id, flagged_nothing});
            }
            language_rules r = {};
            r.rule_class_count = 3;
            const render_rule_table render_table = {render.data(), (int32_t)render.size()};
            if (which == 0) r.tag_rules = c.table;
            if (which == 1) r.classify_rules = c.table;
            if (which == 2) r.verbalise_rules = render_table;
            if (which == 3) r.convert_rules = render_table;
            if (which == 4) r.flagged_verbalise_rules = {flagged.data(), (int32_t)flagged.size()};
            bool refused = false;
            try {
                with_shared_defaults(r);
            } catch (const char *) {
                refused = true;
            }
            EXPECT_EQ(refused, c.refused) << "table " << which << ", first class " << c.table.entries[0].id;
        }
    }
}

// A weight table where every class weighs the same but the ones named; a
// class named twice or past the table is refused (a table defined constexpr
// then does not compile).
TEST(RuleDispatch, ClassWeightsButTheNamedOnes) {
    const class_weight_row some[] = {{0, 0.0f}, {3, 5.0f}};
    const class_weight_table<5> table = class_weights_but<5>(2, some);
    const float want[] = {0, 2, 2, 5, 2};
    for (int i = 0; i < 5; i++) EXPECT_EQ(table.weight[i], want[i]) << i;
    const class_weight_row twice[] = {{1, 0.0f}, {1, 1.0f}};
    const class_weight_row past[] = {{5, 0.0f}};
    for (const class_weight_row *rows : {twice, past}) {
        bool refused = false;
        try {
            if (rows == twice) class_weights_but<5>(2, twice);
            else class_weights_but<5>(2, past);
        } catch (const char *) {
            refused = true;
        }
        EXPECT_TRUE(refused);
    }
}

TEST(EnglishNumberWords, Cardinals) {
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"100", "ONE HUNDRED"},
        {"1005", "ONE THOUSAND FIVE"},
        {"21", "TWENTY ONE"},
        {"1234567", "ONE MILLION TWO HUNDRED THIRTY FOUR THOUSAND FIVE HUNDRED SIXTY SEVEN"},
        {"0", "ZERO"},
        {"007", "ZERO ZERO SEVEN"},
        {"1000000", "ONE MILLION"},
        {"1000001", "ONE MILLION ONE"},
        {"1000000000000", "ONE TRILLION"},
        {"1234567890123456", "ONE TWO THREE FOUR FIVE SIX SEVEN EIGHT NINE ZERO ONE TWO THREE FOUR FIVE SIX"},
        {"20", "TWENTY"},
        {"19", "NINETEEN"},
        {"1111", "ONE THOUSAND ONE HUNDRED ELEVEN"},
    };
    for (const auto &c : cases) {
        char *w = nullptr;
        ASSERT_EQ(number_to_words_run(en_number_to_words, c.first, 0, &w), QX_STATUS_SUCCESS);
        EXPECT_STREQ(w, c.second) << c.first;
        mem_free(w);
    }
}

TEST(EnglishNumberWords, OrdinalsAndYears) {
    for (const auto &c : std::vector<std::pair<const char *, const char *>>{
             {"21ST", "TWENTY FIRST"}, {"100TH", "ONE HUNDREDTH"}, {"0TH", "ZEROTH"}, {"12th", "TWELFTH"}}) {
        char *w = nullptr;
        ASSERT_EQ(en_ordinal_words(c.first, &w), QX_STATUS_SUCCESS);
        EXPECT_STREQ(w, c.second) << c.first;
        mem_free(w);
    }
    char *none = (char *)0x1;
    ASSERT_EQ(en_ordinal_words("01ST", &none), QX_STATUS_SUCCESS);
    EXPECT_EQ(none, nullptr);
    for (const auto &c : std::vector<std::pair<const char *, const char *>>{{"1999", "NINETEEN NINETY NINE"},
                                                                            {"1900", "NINETEEN HUNDRED"},
                                                                            {"1905", "NINETEEN OH FIVE"},
                                                                            {"2010", "TWENTY TEN"},
                                                                            {"1112", "ELEVEN TWELVE"},
                                                                            {"999", "NINE HUNDRED NINETY NINE"},
                                                                            {"2005", "TWO THOUSAND FIVE"}}) {
        token_list *l = plain_list({c.first});
        char *w = nullptr;
        ASSERT_EQ(en_year_words(l->head, &w), QX_STATUS_SUCCESS);
        EXPECT_STREQ(w, c.second) << c.first;
        mem_free(w);
        token_list_free(l);
    }
}

// The tens word must match exactly: no comparison runs past either string.
TEST(EnglishWords, TensWordValue) {
    const std::vector<std::pair<const char *, int64_t>> cases = {
        {"TWENTY-ONE", 21}, {"NINETY-NINE", 99},  {"TWENTY-FIFTEEN", 35}, {"TWENTY", -1},  {"TWENTY-", -1},
        {"TWENT-ONE", -1},  {"TWENTYX-ONE", -1},  {"TWENTY-ON", -1},      {"TWENTY-ONEX", -1},
        {"TWENTY-ONE-TWO", -1}, {"-ONE", -1},      {"", -1},               {"T", -1},      {"TWENTY-ONE-", -1},
    };
    for (const auto &c : cases) {
        char *s = strdup(c.first);  // exact size: an over-read shows under AddressSanitizer
        EXPECT_EQ(en_tens_word_value(s), c.second) << c.first;
        free(s);
    }
}

TEST(EnglishWords, MergeCallbacks) {
    EXPECT_EQ(en_merged_class(CLASS_NEGATIVE, EN_CLASS_ORDINAL), EN_CLASS_NEGATIVE_ORDINAL);
    EXPECT_EQ(en_merged_class(CLASS_CARDINAL, EN_CLASS_ORDINAL), EN_CLASS_ORDINAL);
    EXPECT_EQ(en_merged_class(CLASS_NEGATIVE, EN_CLASS_MONEY), EN_CLASS_NEGATIVE_MONEY);
    EXPECT_EQ(en_merged_class(EN_CLASS_MONEY, CLASS_CARDINAL), EN_CLASS_MONEY);
    EXPECT_TRUE(en_classes_joinable(CLASS_WORD, CLASS_NONE));
    EXPECT_TRUE(en_classes_joinable(EN_CLASS_APOSTROPHE, EN_CLASS_DECIMAL_DIGITS));
    EXPECT_FALSE(en_classes_joinable(CLASS_CARDINAL, CLASS_WORD));
}

// The finish pass merges word pieces without a space or dash between them
// and spells out letter-digit tokens.
TEST(EnglishWords, FinishPass) {
    token_list *l = plain_list({"DON", "'", "T"});
    for (norm_token *t = l->head; t; t = t->next) t->token_class = CLASS_WORD;
    l->head->next->token_class = EN_CLASS_APOSTROPHE;
    ASSERT_EQ(merge_and_cut_spelled(&EN_RULES, l), QX_STATUS_SUCCESS);
    ASSERT_EQ(l->count, 1);
    EXPECT_STREQ(l->head->text, "DON'T");
    EXPECT_EQ(l->head->token_class, CLASS_WORD);
    token_list_free(l);

    l = plain_list({"A1"});
    l->head->token_class = EN_CLASS_ALPHANUMERIC;
    ASSERT_EQ(merge_and_cut_spelled(&EN_RULES, l), QX_STATUS_SUCCESS);
    ASSERT_EQ(l->count, 2);
    EXPECT_EQ(l->head->token_class, EN_CLASS_SPELLED_LETTER);
    EXPECT_EQ(l->tail->token_class, EN_CLASS_SPELLED_DIGIT);
    EXPECT_EQ(l->head->join_state, JOIN_SPELLED);
    set_join_states(EN_RULES.roles, true, l);
    EXPECT_EQ(l->head->join_state, JOIN_SPELLED);
    EXPECT_EQ(l->tail->join_state, JOIN_PLAIN);
    token_list_free(l);
}

}  // namespace

// Japanese number readings and the written-to-spoken rules of cardinals,
// negative numbers, ranges, decimals and fractions.
#include <stdlib.h>
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/cjk_rules.h"
#include "textnorm/cjk/japanese/japanese.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

const char *const DIGIT_READINGS[] = {"ゼロ", "イチ", "ニ", "サン", "ヨン", "ゴ", "ロク", "ナナ", "ハチ", "キュー"};
static_assert(std::size(DIGIT_READINGS) == 10, "a reading for every digit");
// A mode bit set above the low 32 bits; reading_of tests it to read each digit by name.
// ja_verbalise_decimal passes it, so "14" after a point reads イチヨン rather than ジューヨン.
const int64_t DIGIT_BY_DIGIT = (int64_t)1 << 32;

constexpr auto tag_weighs_below = weighs_below_in<JA_TAG_WEIGHTS>;

// Reads one group of 1 to 9999 by thousands, hundreds and tens, naming a digit above 1 before its
// place word and skipping zero places. A place digit of 1 is left unsaid, but a ones digit of 1 is
// read. For example, 1205 gives セン, ニヒャク, then ゴ.
void read_group(int64_t g, qx_string &out) {
    struct place {
        int64_t unit;
        const char *word;
    } const PLACES[] = {{1000, "セン"}, {100, "ヒャク"}, {10, "ジュー"}};
    for (const place &p : PLACES) {
        const int64_t d = (g % (p.unit * 10)) / p.unit;
        if (d == 0) continue;
        if (d > 1) out += DIGIT_READINGS[d];
        out += p.word;
    }
    if (g % 10) out += DIGIT_READINGS[g % 10];
}

// The reading of a digit text; an empty string for 0 read as a value.
qx_status_t reading_of(const char *digits, int64_t mode, qx_string &out) {
    out.clear();
    // Digits are read one by one when the mode asks for it, when the text starts with 0 ("007":
    // ゼロゼロナナ), or when the value is larger than the 兆 groups below can hold. That loop skips any
    // character that is not a digit.
    if ((mode & DIGIT_BY_DIGIT) || digits[0] == '0' || digits_exceed(digits, 999999999999999ULL)) {
        for (const char *p = digits; *p; p++)
            if (*p >= '0' && *p <= '9') out += DIGIT_READINGS[*p - '0'];
        return QX_STATUS_SUCCESS;
    }
    const long long value = strtoll(digits, nullptr, 10);
    // A signed text that strtoll reads as negative is refused rather than read.
    if (value < 0) return QX_STATUS_INVALID_ARGUMENT;
    // Values 1 to 9 are one reading, and 0 gives the empty string.
    if (value < 10) {
        if (value > 0) out = DIGIT_READINGS[value];
        return QX_STATUS_SUCCESS;
    }
    static const struct {
        int64_t unit;
        const char *word;
    } GROUPS[] = {{1000000000000LL, "チョー"}, {100000000LL, "オク"}, {10000LL, "マン"}, {1, ""}};
    for (const auto &g : GROUPS) {
        const int64_t part = (value / g.unit) % 10000;
        if (part == 0) continue;
        read_group(part, out);
        out += g.word;
    }
    return QX_STATUS_SUCCESS;
}

// A reading that fails keeps its status and gains STEP_READ_NUMBER. On success the words are taken
// over by a qx_string and written after the prefix.
qx_status_t render_reading(norm_token *t, const char *prefix, const char *digits, int64_t mode) {
    char *words = nullptr;
    qx_status_t st = number_to_words_run(ja_number_to_words, digits, mode, &words);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_NUMBER);
        return st;
    }
    const qx_string said = qx_string_taken(words);
    const qx_string r = prefix + said;
    return token_set_rendered(t, r.c_str()) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
}

// A Japanese number ends at "-", "~", "/" or "(", at a word or a symbol, and
// at punctuation other than the group separators.
bool ja_number_ends(const norm_token *t, bool) {
    const char *s = t->text;
    for (const char *end : {"-", "~", "/", "("})
        if (strcmp(s, end) == 0) return true;
    if (t->token_class == CLASS_WORD || t->token_class == JA_CLASS_SYMBOL) return true;
    return t->token_class == CLASS_PUNCTUATION && strcmp(s, ",") != 0 && strcmp(s, "、") != 0;
}

// ja_join_number_groups hands these rules to the shared joiner, which uses ja_number_ends to stop
// a number.
constexpr number_group_rules JA_NUMBER_GROUPS = number_group_rules{}
    .with_separators({",", "、"})
    .with_digit_classes({CLASS_CARDINAL})
    .with_digit_class_count(1)
    .with_short_classes({CLASS_NEGATIVE})
    .with_short_class_count(1)
    .with_money_class(JA_CLASS_MONEY)
    .with_negative_money_class(JA_CLASS_NEGATIVE_MONEY)
    .with_money_keeps_form(false)
    .with_ends_number(ja_number_ends);

}  // namespace

// A null digit text is read as the empty string.
qx_status_t ja_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out) {
    qx_string r;
    qx_status_t st = reading_of(digits ? digits : "", mode, r);
    return st == QX_STATUS_SUCCESS ? number_words_pass(r, measure, length, out) : st;
}

qx_status_t ja_tag_digits(language_analyser *a, norm_token *t, token_list *list) {
    return cjk_tag_digits(a, t, list, JA_BOUNDARIES.number_end, ja_join_number_groups);
}

qx_status_t ja_tag_cardinal(language_analyser *a, norm_token *t, token_list *list) {
    return tag_weighs_below(t, 1) ? ja_tag_digits(a, t, list) : QX_STATUS_SUCCESS;
}

qx_status_t ja_verbalise_cardinal(norm_token *t) {
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    // A cardinal right after a fraction slash that has no rendering yet is not rendered by this
    // call.
    if (t->prev && t->prev->token_class == JA_CLASS_FRACTION_SLASH && !t->prev->rendered) return QX_STATUS_SUCCESS;
    return render_reading(t, "", t->text, 0);
}

qx_status_t ja_tag_negative(language_analyser *, norm_token *t, token_list *list) {
    if (!tag_weighs_below(t, 1) || !is_negative_digits(t->text)) return QX_STATUS_SUCCESS;
    // Between two numbers with the same counter (9時-17時), or with a unit,
    // currency or percent sign each (20%-30%), the dash is that of a range:
    // the number after it is read by itself.
    const norm_token *word = t->prev, *number = word ? word->prev : nullptr;
    auto measure = [](const norm_token *x) {
        return x && (x->token_class == JA_CLASS_UNIT || x->token_class == JA_CLASS_CURRENCY ||
                     strcmp(x->text, "%") == 0 || strcmp(x->text, "\xEF\xBC\x85") == 0);
    };
    const bool carried =
        word && t->next && (strcmp(t->next->text, word->text) == 0 || (measure(word) && measure(t->next)));
    // The range split needs the number, the word and t written with no space between them, a word
    // that is not all digits, and a cardinal before it. Otherwise t is negative.
    if (carried && number && !word->space_after && !number->space_after && !digits_only(word->text) &&
        number->token_class == CLASS_CARDINAL) {
        // The first byte of t is split off into its own token, and t is then classed as a range.
        qx_status_t st = token_split_first_byte(t, list);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_SPLIT_TOKEN);
            return st;
        }
        t->token_class = CLASS_RANGE;
        return QX_STATUS_SUCCESS;
    }
    t->token_class = CLASS_NEGATIVE;
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_verbalise_negative(norm_token *t) {
    // Skips the sign byte and prefixes マイナス, so "-5" reads マイナスゴ.
    return t->token_class == CLASS_NEGATIVE ? render_reading(t, "マイナス", t->text + 1, 0) : QX_STATUS_SUCCESS;
}

qx_status_t ja_tag_range(language_analyser *a, norm_token *t, token_list *list) {
    return tag_weighs_below(t, 1) ? cjk_tag_range(ja_tag_digits, JA_TAG_WEIGHTS, a, t, list) : QX_STATUS_SUCCESS;
}

// The measures are the words a number carries across a range dash, and
// amounts with their digits.
constexpr range_reading JA_RANGE_READING = range_reading{}
    .with_point(JA_CLASS_DECIMAL_POINT)
    .with_measures({JA_CLASS_UNIT, JA_CLASS_TIME_AM_PM, JA_CLASS_MONEY, JA_CLASS_CURRENCY, JA_CLASS_NEGATIVE_MONEY})
    .with_range_word("カラ")
    .with_minus_word("マイナス");

// Digits glued after a "." become a decimal's digits. If the token before the point is also glued
// to it, it must be a word, cardinal, negative or space.
qx_status_t ja_tag_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!tag_weighs_below(t, 4) || !digits_only(t->text)) return QX_STATUS_SUCCESS;
    norm_token *point = t->prev;
    if (!point || strcmp(point->text, ".") != 0 || point->space_after) return QX_STATUS_SUCCESS;
    const norm_token *before = point->prev;
    if (before && !before->space_after) {
        const uint32_t c = before->token_class;
        if (c != CLASS_WORD && c != CLASS_CARDINAL && c != CLASS_NEGATIVE && c != JA_CLASS_SPACE)
            return QX_STATUS_SUCCESS;
    }
    t->token_class = JA_CLASS_DECIMAL_DIGITS;
    point->token_class = JA_CLASS_DECIMAL_POINT;
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_verbalise_decimal(norm_token *t) {
    // The point reads テン and the digits are read one by one.
    if (t->token_class == JA_CLASS_DECIMAL_POINT)
        return token_set_rendered(t, "テン") == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
    if (t->token_class != JA_CLASS_DECIMAL_DIGITS) return QX_STATUS_SUCCESS;
    return render_reading(t, "", t->text, DIGIT_BY_DIGIT);
}

qx_status_t ja_tag_fraction(language_analyser *a, norm_token *t, token_list *list) {
    if (!tag_weighs_below(t, 2)) return QX_STATUS_SUCCESS;
    // The fraction's pieces are retagged through dispatch_tag.
    return cjk_tag_fraction(dispatch_tag, JA_CLASS_FRACTION_SLASH, STEP_JA_RETAG_PIECE, a, t, list);
}

qx_status_t ja_verbalise_fraction(norm_token *t) {
    // The slash reads ワル only before a cardinal or negative; otherwise it stays unrendered.
    if (t->token_class != JA_CLASS_FRACTION_SLASH) return QX_STATUS_SUCCESS;
    const norm_token *n = t->next;
    if (n && (n->token_class == CLASS_CARDINAL || n->token_class == CLASS_NEGATIVE))
        return token_set_rendered(t, "ワル") == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_join_number_groups(norm_token *last, token_list *list) {
    return join_number_groups_with(&JA_NUMBER_GROUPS, &JA_MERGE_CALLBACKS, last, list);
}


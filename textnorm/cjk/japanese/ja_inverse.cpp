// Japanese spoken-to-written rules: kanji numerals to numbers, the decimal
// word, operator, percent and ampersand words.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <iterator>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/japanese/japanese.h"
#include "textnorm/rule_support.h"

namespace {

// The numerals 1 to 9.
const char *const DIGITS[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九"};
static_assert(std::size(DIGITS) == 9, "a numeral for every digit from 1 to 9");

struct sign_word {
    const char *word;
    const char *sign;
};

const sign_word OPERATORS[] = {
    {"プラス", "＋"}, {"たす", "＋"},   {"足す", "＋"},     {"マイナス", "－"}, {"ひく", "－"},
    {"引く", "－"},   {"かける", "×"}, {"掛ける", "×"},   {"わる", "／"},     {"割る", "／"},
    {"イコール", "＝"}, {"は", "＝"},    {"パーセント", "％"},
};

constexpr auto weight = class_weight_in<CJK_CLASS_WEIGHTS>;
bool weighs_below(const norm_token *t, float threshold) { return weight(t) < threshold; }

bool is_ampersand_word(const char *s) { return strcmp(s, "アンパサンド") == 0 || strcmp(s, "アンド") == 0; }

const char *operator_sign(const char *s) {
    for (const sign_word &o : OPERATORS)
        if (strcmp(s, o.word) == 0) return o.sign;
    return nullptr;
}

// A text of one character of three bytes, as every numeral is: the tests
// below compare those bytes alone.
bool one_wide_character(const char *s) { return ((unsigned char)s[0] & 0xF0) == 0xE0 && s[1] && s[2] && !s[3]; }

// 零, and 〇 (U+3007), the zero written among digits (二〇二四).
bool is_zero_numeral(const char *s) {
    return one_wide_character(s) && (memcmp(s, "零", 3) == 0 || memcmp(s, "\xE3\x80\x87", 3) == 0);
}

int digit_count(const char *s) {
    if (!one_wide_character(s)) return 0;
    for (int i = 0; i < (int)std::size(DIGITS); i++)
        if (memcmp(s, DIGITS[i], 3) == 0) return i + 1;
    return 0;
}

int64_t power_of_ten(int p) {
    int64_t v = 1;
    while (p-- > 0) v *= 10;
    return v;
}

// A number read from kanji numerals, one token at a time. Digits and the
// small multipliers (十 百 千) build a group below ten thousand; a group word
// (万 億 兆) multiplies the group before it. Small multipliers descend within
// a group and group words descend within the number, so 百万 is one million
// and 三千万 thirty million, while 一二 or 千千 are two numbers.
struct kanji_number {
    int64_t total = 0, group = 0;
    int pending = -1;      // a digit not yet multiplied
    int last_small = 4;    // power of the last small multiplier of the group
    int last_big = 99;     // power of the last group word
    bool zero = false;     // 零 stands alone
    bool empty = true;

    bool accept(const norm_token *t) {
        const int32_t v = ja_kanji_numeral_value(t);
        if (zero) return false;
        if (v < 0) {
            if (!empty) return false;
            zero = true;
            empty = false;
            return true;
        }
        if (v == 0) {
            if (pending >= 0) return false;
            pending = digit_count(t->original_text);
        } else if (v < 4) {
            if (v >= last_small) return false;
            group += (pending > 0 ? pending : 1) * power_of_ten(v);
            pending = -1;
            last_small = v;
        } else {
            if (v >= last_big) return false;
            int64_t unit = group + (pending > 0 ? pending : 0);
            if (unit == 0) unit = 1;
            total += unit * power_of_ten(v);
            group = 0;
            pending = -1;
            last_small = 4;
            last_big = v;
        }
        empty = false;
        return true;
    }
    int64_t value() const { return total + group + (pending > 0 ? pending : 0); }
};

bool is_numeral_token(const norm_token *t) { return t && t->token_class == CLASS_CARDINAL; }

// Whether the word after the small multiplier t (十 百 千, of `power`) goes
// on a number that t starts: a digit or a smaller multiplier.
bool number_goes_on(const norm_token *t, int32_t power) {
    const norm_token *n = token_next_word(t);
    const int32_t next = n ? ja_kanji_numeral_value(n) : -1;
    return next >= 0 && next < power;
}

// A number written in digits (8, 2.5, 1,500, full-width ８): digits, and
// points or commas between them.
bool is_written_number(const norm_token *t) {
    const unsigned char *s = (const unsigned char *)t->original_text;
    bool digit = false;
    while (*s) {
        if (*s >= '0' && *s <= '9') {
            digit = true;
            s++;
        } else if (s[0] == 0xEF && s[1] == 0xBC && s[2] >= 0x90 && s[2] <= 0x99) {
            digit = true;
            s += 3;
        } else if ((*s == '.' || *s == ',') && digit && s[1]) {
            digit = false;
            s++;
        } else {
            return false;
        }
    }
    return digit;
}

// A multiplier said right after the digits of a decimal (三 点 七 億) or
// after 数 or 何, which count it by no number (数千: several thousand, 何十:
// dozens), or a group word after a small multiplier said there (一 点 五 千
// 万, 数 百 万): 千万 is one multiplier of the decimal, as 億 is. It stays a
// word, rather than becoming a number of its own. A small multiplier that a
// digit or a smaller multiplier follows starts the next number instead (九
// 点 九 十 二 人: 9.9 and 12 people; 六 点 六 百 十 八: 6.6 and 118).
// After digits already written as digits (8万, 1億2千万, 2.5億) it is
// written with them, as the text has it.
// `power`: t's numeral value.
bool multiplier_stays_word(const norm_token *t, int32_t power) {
    const norm_token *p = token_prev_word(t);
    if (power <= 0 || !p) return false;
    if (p->token_class == JA_CLASS_DECIMAL_DIGITS) return power >= 4 || !number_goes_on(t, power);
    if (is_written_number(p)) return true;
    if (text_equals(p->original_text, "数") || text_equals(p->original_text, "何")) return true;
    if (power < 4) return false;
    const int32_t before = ja_kanji_numeral_value(p);
    return before > 0 && before < 4 && multiplier_stays_word(p, before);
}

// A number before an operator or the percent word: a numeral or the last
// digit of a decimal, which both end a written number.
bool ends_number(const norm_token *t) {
    return t && (t->token_class == CLASS_CARDINAL || t->token_class == JA_CLASS_DECIMAL_DIGITS);
}
// A number after an operator word: a numeral or a decimal point that starts
// one (".5").
bool starts_number(const norm_token *t) {
    return t && (t->token_class == CLASS_CARDINAL || t->token_class == JA_CLASS_DECIMAL_POINT);
}

bool after_blank(const norm_token *t) { return t->prev && t->prev->join_state == JOIN_SPACE; }

// With blanks between the words, a number goes on past a blank only when it
// starts a word: one that starts inside a word (猫二, 零兆) ends at the blank,
// or the word before it and the number would run together.
bool crosses_blanks(const norm_token *first) { return !first->prev || after_blank(first); }

// The number that holds t (its first numeral in *first), read from the start
// of t's run of numerals (the run stops at tokens rendered in an earlier
// step). A number has at most four groups of seven numerals and their group
// words, so the reading starts at most 64 numerals back: a run of numerals
// that never ends costs each numeral the same, not the whole run.
kanji_number number_through(const norm_token *t, const norm_token **first = nullptr) {
    const norm_token *start = t;
    int back = 0;
    for (const norm_token *p = token_prev_word(t); is_numeral_token(p) && !p->committed && back < 64;
         p = token_prev_word(p), back++)
        start = p;
    kanji_number n;
    const norm_token *from = start;
    for (const norm_token *x = start;; x = token_next_word(x)) {
        if ((x != from && after_blank(x) && !crosses_blanks(from)) || !n.accept(x)) {
            n = kanji_number();
            n.accept(x);
            from = x;
        }
        if (x == t) break;
    }
    if (first) *first = from;
    return n;
}

// A kanji digit 一 to 九 (1 to 9), else 0.
int digit_of(const norm_token *t) { return is_numeral_token(t) ? digit_count(t->original_text) : 0; }

// A digit or a zero: a numeral that multiplies nothing.
bool digit_or_zero(const norm_token *t) {
    return is_numeral_token(t) && (digit_of(t) > 0 || is_zero_numeral(t->original_text));
}

// Two digits that count up by one (二 三, 五 六) before a multiplier or any
// word but a decimal point say an approximate number: 二三日 (two or three
// days), 三四十人 (thirty or forty people), 二十五六人 (25 or 26 people),
// 二三の質問. No number reads them: the numerals of the two numbers the
// digits end and start are written as said. Digits said in a longer row (一
// 二 三 四), or last in the text, keep their reading one by one; so do two
// before a multiplier that the number said before them cannot take (四 十 二
// 三 十: 42 and 30), or that digits or a decimal point follow (二 三 十 七: 2
// and 37). `before`: the numeral before a in its run (NULL: none).
bool approximate_pair(const norm_token *before, const norm_token *a, const norm_token *b) {
    const int d = digit_of(a);
    if (d == 0 || digit_of(b) != d + 1 || digit_or_zero(before)) return false;
    const norm_token *after = token_next_word(b);
    if (!after) return false;
    if (!is_numeral_token(after)) return after->token_class != JA_CLASS_DECIMAL_POINT;
    if (ja_kanji_numeral_value(after) <= 0 || (before && !number_through(a).accept(after))) return false;
    const norm_token *next = token_next_word(after);
    return !next || (digit_of(next) == 0 && next->token_class != JA_CLASS_DECIMAL_POINT);
}

// Whether t is a numeral of an approximate number (above). Only the two
// numbers of the pair are: the numbers said before or after them in the run
// are read as numbers, and a word said after the pair changes none of those
// (四 二 三 十 二 三 人: 4 and 2, then 三十二三人, however the words come).
bool in_approximate_number(const norm_token *t) {
    if (!is_numeral_token(t)) return false;
    const norm_token *first = t;
    for (int back = 0; back < 64; back++) {
        const norm_token *p = token_prev_word(first);
        if (!is_numeral_token(p) || p->committed) break;
        first = p;
    }
    const norm_token *own = nullptr;  // the first numeral of t's number
    const norm_token *before = nullptr;
    for (const norm_token *a = first; is_numeral_token(a); before = a, a = token_next_word(a)) {
        const norm_token *b = token_next_word(a);
        if (!approximate_pair(before, a, b)) continue;
        // b starts its number; a ends its own.
        if (!own) number_through(t, &own);
        const norm_token *a_first = nullptr;
        if (own == b || (number_through(a, &a_first), own == a_first)) return true;
    }
    return false;
}

// Whether the number read through t as `value` (from its numeral `first`)
// ends at t: the word after t is no numeral that goes on it.
bool number_ends_at(const norm_token *t, const norm_token *first, kanji_number value) {
    const norm_token *n = token_next_word(t);
    return !is_numeral_token(n) || (after_blank(n) && !crosses_blanks(first)) || !value.accept(n);
}

// The last numeral of the number that holds t, read through t as `value`
// (its first numeral: `first`).
const norm_token *number_end(const norm_token *t, const norm_token *first, kanji_number value) {
    for (const norm_token *x = token_next_word(t); is_numeral_token(x); x = token_next_word(x)) {
        if ((after_blank(x) && !crosses_blanks(first)) || !value.accept(x)) break;
        t = x;
    }
    return t;
}

// A number of one digit or zero, said alone (三, 〇), whose first numeral is
// t: no multiplier goes on it.
bool lone_digit_from(const norm_token *t) {
    if (!digit_or_zero(t)) return false;
    const norm_token *x = token_next_word(t);
    kanji_number n;
    n.accept(t);
    return !is_numeral_token(x) || (after_blank(x) && !crosses_blanks(t)) || !n.accept(x);
}

// A numeral rendered as it was said (its own text) rather than in digits
// (or nothing, as a numeral before the one that writes its number).
bool said_as_is(const norm_token *t) { return !t->rendered || (unsigned char)t->rendered[0] >= 0x80; }

// Two numbers said one right after the other, with no blank between them,
// would be written as one string of digits (十一 二十: 1120). Lone digits
// said one at a time (〇 三, 一 二 点 五) make the string of digits that was
// said, in the form of the digit before them; two other numbers are written
// as said, as no digits could tell them apart. A decimal stays written, and
// a number that starts after its digits (九 十 五 点 九 十 二 人: 95.9十二人)
// is as said. The number is [first, last] (its whole part; a decimal part
// follows last), `lone` when that is one digit or zero. Each number decides
// from the tokens next to it, so it reads the same however its words came.
// A numeral rendered in an earlier step is not looked at, as it ends the run
// of numerals (number_through): a step was cut there only where the numbers
// on either side read the same without each other.
bool written_as_said(const norm_token *first, const norm_token *last, bool lone) {
    const norm_token *p = first->prev;
    if (p && !p->committed && !token_is_blank(p)) {
        if (p->token_class == JA_CLASS_DECIMAL_DIGITS) return true;
        if (p->token_class == CLASS_CARDINAL) {
            // The number before ends at p, and is rendered already.
            if (!lone || !digit_or_zero(p)) return true;
            const norm_token *p_first = nullptr;
            number_through(p, &p_first);
            if (p_first != p || said_as_is(p)) return true;
        }
    }
    const norm_token *n = last->next;
    if (!n || token_is_blank(n) || n->token_class != CLASS_CARDINAL) return false;
    return !(lone && lone_digit_from(n));
}

// A numeral written as said (written_as_said) is glued to a numeral right
// after it, and a numeral as said right before it to it (no blank between
// them): the numerals of a number and of the one it runs into go out whole,
// and a held stretch is not cut between them, where the two parts would read
// otherwise. (A decimal's point and digits may be cut from its whole part:
// they read as it went out.)
qx_status_t render_as_said(norm_token *t) {
    if (t->next && t->next->token_class == CLASS_CARDINAL) t->glue_next = 1;
    norm_token *p = t->prev;
    if (p && !p->committed && p->token_class == CLASS_CARDINAL && said_as_is(p)) p->glue_next = 1;
    return token_render_verbatim(t);
}

// With blanks between the words, a number said over several words is written
// without them: no blank after `t` when the word after it continues the number.
void glue_over_blank(norm_token *t) {
    if (t && t->next && t->next->join_state == JOIN_SPACE) t->glue_next = 1;
}

qx_status_t copy_text(norm_token *t) {
    if (token_set_rendered(t, t->text) == QX_STATUS_SUCCESS) return QX_STATUS_SUCCESS;
    tn_out_of_memory();
    error_push_step(STEP_RENDER_WORD);
    return QX_STATUS_OUT_OF_MEMORY;
}

}  // namespace

// Counter words: what a number counts (人, 日, 歳), said right after it.
constexpr const char *JA_COUNTER_WORDS[JA_COUNTER_COUNT] = {
    "人", "日", "年", "歳", "才", "個", "回", "本", "枚", "冊", "匹", "頭", "羽", "台", "件", "度",
    "倍", "階", "杯", "軒", "名", "着", "足", "社", "曲", "割", "分", "秒", "時間", "日間", "週間",
    "年間", "ヶ月", "か月", "カ月", "ヵ月", "箇月", "ヶ国", "か国", "カ国"};
static_assert(JA_COUNTER_WORDS[JA_COUNTER_COUNT - 1] != nullptr, "a row for every counter word");

bool ja_is_counter(const char *text) {
    for (const char *w : JA_COUNTER_WORDS)
        if (text_equals(text, w)) return true;
    return false;
}

int32_t ja_kanji_numeral_value(const norm_token *t) {
    const char *s = t->original_text;
    if (!one_wide_character(s)) return -1;
    if (digit_count(s)) return 0;
    static const struct {
        const char *word;
        int32_t power;
    } MULTIPLIERS[] = {{"十", 1}, {"百", 2}, {"千", 3}, {"万", 4}, {"億", 8}, {"兆", 12}};
    for (const auto &m : MULTIPLIERS)
        if (memcmp(s, m.word, 3) == 0) return m.power;
    return -1;
}

bool ja_multiplier_after_decimal(const norm_token *t) {
    const norm_token *p = token_prev_word(t);
    if (!p || p->token_class != JA_CLASS_DECIMAL_DIGITS) return false;
    const int32_t power = ja_kanji_numeral_value(t);
    return power > 0 && power < 4 && (!token_next_word(t) || number_goes_on(t, power));
}

bool ja_kanji_number_breaks(const norm_token *t) {
    if (!is_numeral_token(token_next_word(t))) return true;
    const norm_token *first = nullptr;
    const kanji_number k = number_through(t, &first);
    return number_ends_at(t, first, k);
}

int64_t ja_digit_reading_value(const char *s) {
    static const char *const READINGS[] = {"ゼロ", "イチ", "ニ", "サン", "ヨン", "ゴ", "ロク", "ナナ", "ハチ", "キュー"};
    static_assert(std::size(READINGS) == 10, "a reading for every digit");
    if (!s[0] || is_zero_numeral(s) || strcmp(s, "丸") == 0) return 0;
    for (int i = 0; i < (int)std::size(READINGS); i++)
        if (text_equals(s, READINGS[i])) return i;
    const int d = digit_count(s);
    return d ? d : -1;
}

qx_status_t ja_classify_punctuation(language_analyser *a, norm_token *t, token_list *) {
    return classify_light_punctuation(a, t, weight(t));
}

qx_status_t ja_classify_cardinal(language_analyser *, norm_token *t, token_list *) {
    if (!weighs_below(t, 2)) return QX_STATUS_SUCCESS;
    const int32_t power = ja_kanji_numeral_value(t);
    // 三 点 七 億 円: 3.7億円; 数 千 人: 数千人.
    if (multiplier_stays_word(t, power)) return QX_STATUS_SUCCESS;
    if (power >= 0 || is_zero_numeral(t->original_text)) t->token_class = CLASS_CARDINAL;
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_classify_symbol(language_analyser *, norm_token *t, token_list *) {
    if (!weighs_below(t, 2)) return QX_STATUS_SUCCESS;
    const norm_token *p = token_prev_word(t);
    if (ends_number(p) && operator_sign(t->original_text)) t->token_class = JA_CLASS_SYMBOL;
    else if (is_ampersand_word(t->original_text)) t->token_class = JA_CLASS_SYMBOL;
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_classify_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!weighs_below(t, 5)) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    if (!p) return QX_STATUS_SUCCESS;
    const bool point = strcmp(p->original_text, "点") == 0;
    if ((p->token_class == JA_CLASS_DECIMAL_DIGITS || point) && ja_digit_reading_value(t->text) != -1) {
        t->token_class = JA_CLASS_DECIMAL_DIGITS;
        if (point) p->token_class = JA_CLASS_DECIMAL_POINT;
    }
    return QX_STATUS_SUCCESS;
}

// Words are copied; so is, written to spoken, a word no rule could read (é),
// which is said as it is written rather than lost.
qx_status_t ja_render_word(norm_token *t) {
    return t->token_class == CLASS_WORD || (t->token_class == CLASS_NONE && t->text[0]) ? copy_text(t)
                                                                                        : QX_STATUS_SUCCESS;
}

qx_status_t ja_convert_symbol(norm_token *t) {
    if (t->token_class != JA_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    if (is_ampersand_word(t->text)) return token_set_rendered(t, "&") == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
    norm_token *p = token_prev_word(t);
    if (!ends_number(p)) return QX_STATUS_SUCCESS;
    const char *sign = operator_sign(t->text);
    if (sign && strcmp(t->text, "パーセント") == 0) {
        p->space_after = 0;
        p->glue_next = 1;
        return token_set_rendered(t, sign) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
    }
    if (sign && starts_number(token_next_word(t)))
        return token_set_rendered(t, sign) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
    return token_render_verbatim(t);
}

qx_status_t ja_convert_decimal(norm_token *t) {
    if (t->token_class == JA_CLASS_DECIMAL_POINT || t->token_class == JA_CLASS_DECIMAL_DIGITS) {
        // A decimal whose whole part is written as said is as said too.
        const norm_token *whole = token_prev_word(t);
        while (whole && whole->token_class == JA_CLASS_DECIMAL_DIGITS) whole = token_prev_word(whole);
        if (whole && whole->token_class == JA_CLASS_DECIMAL_POINT) whole = token_prev_word(whole);
        if (is_numeral_token(whole) && said_as_is(whole)) return token_render_verbatim(t);
    }
    if (t->token_class == JA_CLASS_DECIMAL_POINT) {
        norm_token *before = token_prev_word(t);
        if (ends_number(before)) glue_over_blank(before);
        glue_over_blank(t);
        return token_set_rendered(t, ".") == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
    }
    if (t->token_class != JA_CLASS_DECIMAL_DIGITS) return QX_STATUS_SUCCESS;
    const norm_token *after = token_next_word(t);
    if (after && after->token_class == JA_CLASS_DECIMAL_DIGITS) glue_over_blank(t);
    char number[24];
    snprintf(number, sizeof number, "%" PRId64, ja_digit_reading_value(t->original_text));
    return token_set_rendered(t, number) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
}

qx_status_t ja_convert_cardinal(norm_token *t) {
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    if (in_approximate_number(t)) return token_render_verbatim(t);
    const norm_token *first = nullptr;
    const kanji_number value = number_through(t, &first);
    const bool ends = number_ends_at(t, first, value);
    // The first numeral, rendered first, tells the others whether the number
    // is written as said.
    if (first != t ? said_as_is(first)
                   : written_as_said(first, ends ? t : number_end(t, first, value), ends && digit_or_zero(t)))
        return render_as_said(t);
    // A later numeral writes the number; this one writes the empty text, so
    // its word is counted into that number's span.
    if (!ends) {
        glue_over_blank(t);
        return token_set_rendered(t, "") == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
    }
    char number[24];
    snprintf(number, sizeof number, "%" PRId64, value.value());
    return token_set_rendered(t, number) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
}

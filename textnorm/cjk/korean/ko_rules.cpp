// Korean analyser and renderer: rule tables, verbalise dispatch, finish pass,
// splitter, merge callbacks and the constant tables.
#include <string.h>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/commit.h"
#include "textnorm/cjk/cjk_rules.h"
#include "textnorm/cjk/korean/korean.h"
#include "textnorm/rule_support.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

namespace {

constexpr analyse_rule KO_TAG_RULES[] = {
    {KO_RULE_WORD, ko_tag_word},
    {KO_RULE_CUSTOM_PRONUNCIATION, ko_tag_custom_pronunciation},
    {KO_RULE_PUNCTUATION, ko_tag_punctuation},
    {KO_RULE_CARDINAL, ko_tag_cardinal},
    {KO_RULE_NEGATIVE, tag_negative_number<KO_TAG_WEIGHTS>},
    {KO_RULE_RANGE, ko_tag_range},
    {KO_RULE_SYMBOL, ko_tag_symbol},
    {KO_RULE_DECIMAL, ko_tag_decimal},
    {KO_RULE_UNIT, ko_tag_unit},
    {KO_RULE_ALPHANUMERIC, ko_tag_alphanumeric},
    {KO_RULE_TIME, ko_tag_time},
    {KO_RULE_FRACTION, ko_tag_fraction},
    {KO_RULE_URL, ko_tag_url},
    {KO_RULE_MONEY, ko_tag_money},
    {KO_RULE_TELEPHONE, ko_tag_telephone},
    {KO_RULE_DATE, ko_tag_date},
    {KO_RULE_PERIOD_LETTER, ko_tag_period_letter},
};

constexpr render_rule KO_VERBALISE_RULES[] = {
    {KO_RULE_WORD, ko_verbalise_word},
    {KO_RULE_CUSTOM_PRONUNCIATION, ko_verbalise_custom_pronunciation},
    {KO_RULE_PUNCTUATION, ko_verbalise_punctuation},
    {KO_RULE_CARDINAL, ko_verbalise_cardinal},
    {KO_RULE_NEGATIVE, ko_verbalise_negative},
    {KO_RULE_RANGE, verbalise_range<KO_RANGE_READING>},
    {KO_RULE_SYMBOL, ko_verbalise_symbol},
    {KO_RULE_DECIMAL, ko_verbalise_decimal},
    {KO_RULE_UNIT, ko_verbalise_unit},
    {KO_RULE_ALPHANUMERIC, ko_verbalise_alphanumeric},
    {KO_RULE_TIME, ko_verbalise_time},
    {KO_RULE_FRACTION, ko_verbalise_fraction},
    {KO_RULE_URL, ko_verbalise_url},
    {KO_RULE_MONEY, ko_verbalise_money},
    {KO_RULE_TELEPHONE, ko_verbalise_telephone},
    {KO_RULE_DATE, ko_verbalise_date},
    {KO_RULE_PERIOD_LETTER, ko_verbalise_period_letter},
};

constexpr analyse_rule KO_CLASSIFY_RULES[] = {
    {KO_RULE_WORD, classify_word<CJK_CLASS_WEIGHTS>},         {KO_RULE_PUNCTUATION, ko_classify_punctuation},
    {KO_RULE_CARDINAL, ko_classify_cardinal}, {KO_RULE_SYMBOL, ko_classify_symbol},
    {KO_RULE_DECIMAL, ko_classify_decimal},
};

constexpr render_rule KO_CONVERT_RULES[] = {
    {KO_RULE_WORD, convert_word},         {KO_RULE_PUNCTUATION, convert_punctuation},
    {KO_RULE_CARDINAL, ko_convert_cardinal}, {KO_RULE_SYMBOL, ko_convert_symbol},
    {KO_RULE_DECIMAL, ko_convert_decimal},
};

// Its own splitter and finish pass.
const analyser_ops KO_ANALYSER_OPS = {dispatch_tag, ko_split_token, ko_finish_tokens, analyser_destroy_with_trie,
                                      dispatch_classify};

bool spelled_out(const norm_token *t) {
    const uint32_t c = t->token_class;
    return c == KO_CLASS_ALPHANUMERIC || c == KO_CLASS_URL_KEYWORD || c == KO_CLASS_INITIAL ||
           c == KO_CLASS_SPELLED_LETTER || (c == KO_CLASS_URL_DOMAIN && ko_domain_spelled(t->table_index));
}

uint32_t spelled_class(const char *piece) {
    return piece[0] >= '0' && piece[0] <= '9' ? KO_CLASS_SPELLED_DIGIT : KO_CLASS_SPELLED_LETTER;
}

// Korean letters are the compatibility jamo a character decomposes into.
bool ko_letter(const language_characters *, const char *character, int, bool) {
    return ko_is_jamo_text(character);
}

// A character belongs to the Korean inventory when every jamo it decomposes
// into is in the alphabet. A failed decomposition (out of memory) is a
// failure, not a character outside it.
qx_status_t ko_in_inventory(uint32_t language, const char *p, int n, bool *known) {
    *known = false;
    char ch[5] = {0};
    memcpy(ch, p, (size_t)n);
    char *d = nullptr;
    if (hangul_decompose(ch, &d) != QX_STATUS_SUCCESS) return tn_out_of_memory();
    bool all = d[0] != '\0';
    for (const char *q = d; *q && all;) {
        const int m = utf8_char_len(q);
        all = m > 0 && alphabet_index(language, q, m) >= 0;
        q += m ? m : 1;
    }
    mem_free(d);
    *known = all;
    return QX_STATUS_SUCCESS;
}

// The first `n` bytes of text are a number written with marks: digits with
// "-", "~", ".", "/", "," or ":" between them, a minus sign before them and
// after a range mark (-5~-10).
bool marked_number(const char *text, size_t n) {
    size_t i = text[0] == '-' ? 1 : 0;
    bool mark = i > 0;
    if (i >= n || !is_digit(text[i]) || !is_digit(text[n - 1])) return false;
    for (; i < n; i++) {
        if (is_digit(text[i])) continue;
        if (!strchr("-~./,:", text[i])) return false;
        if (strchr("-~", text[i]) && text[i + 1] == '-' && is_digit(text[i + 2])) i++;
        else if (!is_digit(text[i + 1])) return false;
        mark = true;
    }
    return mark;
}

// Spoken words: number words and decimal digits wait for the next word, and
// so do the multipliers said after a decimal's digits that the next word may
// go on (일 점 이 백 만), and 다 after those digits, which is the copula
// only where no word follows it (이 점 오이 다 먹었다: "all"); the
// ampersand words are complete whatever else they are; operator words,
// spaces and the decimal point word 점 wait.
bool ko_spoken_held(const norm_token *t) {
    if (class_in(t, CLASS_CARDINAL, KO_CLASS_DECIMAL_DIGITS)) return true;
    if (t->token_class == KO_CLASS_SYMBOL) return !commit_word_is(t, "앰퍼샌드") && !commit_word_is(t, "앤드");
    return t->join_state == JOIN_SPACE || commit_word_is(t, "점") || ko_scale_goes_on(t) ||
           (commit_word_is(t, "다") && class_is(token_prev_word(t), KO_CLASS_DECIMAL_DIGITS));
}

// Written text: minutes, hours, spelled letters and numbers wait; any other
// token followed by a space is complete; a space waits after a number, a unit
// or a time, or after a period after a number; any other class not complete
// at once waits.
bool ko_written_held(const text_normalizer *, const norm_token *t) {
    if (class_in(t, KO_CLASS_TIME_MINUTES, KO_CLASS_TIME_HOUR, KO_CLASS_SPELLED_LETTER, CLASS_CARDINAL))
        return true;
    if (t->next && t->space_after) return false;
    if (t->token_class != KO_CLASS_SPACE) return true;
    const norm_token *prev = t->prev;
    return class_in(prev, CLASS_CARDINAL, KO_CLASS_UNIT, KO_CLASS_TIME_MINUTES, KO_CLASS_TIME_HOUR) ||
           (text_is(prev, ".") && class_in(prev->prev, CLASS_CARDINAL));
}

constexpr written_commit KO_WRITTEN_COMMIT =
    written_commit{}
        .with_complete({CLASS_CUSTOM, KO_CLASS_TIME_AM_PM, KO_CLASS_CURRENCY, KO_CLASS_ABBREVIATION})
        .with_symbol_class(KO_CLASS_SYMBOL)
        .with_symbol_waits({{"(", KO_RULE_TELEPHONE}, {"/", KO_RULE_FRACTION}})
        .with_checks({{KO_RULE_URL, SENTENCE_PERIOD},
                      {KO_RULE_TIME, TIME},
                      {KO_RULE_CARDINAL, COMMA_AFTER_NUMBER},
                      {KO_RULE_NEGATIVE, COMMA_AFTER_NUMBER},
                      {KO_RULE_DECIMAL, PERIOD_AFTER_UNSIGNED}})
        .with_numbers({CLASS_CARDINAL, CLASS_NEGATIVE})
        .with_time_parts({KO_CLASS_TIME_MINUTES, KO_CLASS_TIME_HOUR})
        .with_short_class(KO_CLASS_ALPHANUMERIC)
        .with_held(ko_written_held);

}  // namespace

// In rule-class order, except that the alphanumeric rule runs before the unit
// rule.
constexpr int32_t KO_CLASS_ORDER[KO_RULE_COUNT] = {
    KO_RULE_WORD,          KO_RULE_CUSTOM_PRONUNCIATION,
    KO_RULE_PUNCTUATION,   KO_RULE_CARDINAL,
    KO_RULE_NEGATIVE,      KO_RULE_RANGE,
    KO_RULE_SYMBOL,        KO_RULE_DECIMAL,
    KO_RULE_ALPHANUMERIC,  KO_RULE_UNIT,
    KO_RULE_TIME,          KO_RULE_FRACTION,
    KO_RULE_URL,           KO_RULE_MONEY,
    KO_RULE_TELEPHONE,     KO_RULE_DATE,
    KO_RULE_PERIOD_LETTER,
};

constexpr class_weight_table<KO_CLASS_COUNT> KO_TAG_WEIGHTS = class_weights_by_name<KO_CLASS_COUNT>({
    {CLASS_NONE, 0},
    {CLASS_WORD, 1},
    {CLASS_CUSTOM, 100},
    {CLASS_PUNCTUATION, 0.5f},
    {CLASS_CARDINAL, 1},
    {CLASS_NEGATIVE, 1},
    {CLASS_RANGE, 1},
    {KO_CLASS_SYMBOL, 1},
    {KO_CLASS_ALPHANUMERIC, 0.5f},
    {KO_CLASS_DECIMAL_POINT, 2},
    {KO_CLASS_DECIMAL_DIGITS, 4},
    {KO_CLASS_UNIT, 4},
    {KO_CLASS_UNIT_PER, 2},
    {KO_CLASS_TIME_COLON, 3},
    {KO_CLASS_TIME_MINUTES, 3},
    {KO_CLASS_TIME_HOUR, 3},
    {KO_CLASS_TIME_AM_PM, 3},
    {KO_CLASS_FRACTION_SLASH, 2},
    {KO_CLASS_URL_DOT, 1},
    {KO_CLASS_URL_COLON, 1},
    {KO_CLASS_URL_KEYWORD, 10},
    {KO_CLASS_URL_DOMAIN, 11},
    {KO_CLASS_MONEY, 5},
    {KO_CLASS_CURRENCY, 5},
    {KO_CLASS_NEGATIVE_MONEY, 5},
    {KO_CLASS_ABBREVIATION, 5},
    {KO_CLASS_PHONE_GROUP, 2},
    {KO_CLASS_PHONE_AREA, 2},
    {KO_CLASS_PHONE_SEPARATOR, 2},
    {KO_CLASS_DATE_SEPARATOR, 5},
    {KO_CLASS_DATE_DAY, 5},
    {KO_CLASS_DATE_MONTH, 5},
    {KO_CLASS_DATE_YEAR, 5},
    {KO_CLASS_INITIAL, 2},
    {KO_CLASS_INITIAL_PERIOD, 2},
    {KO_CLASS_SPELLED_LETTER, 0.5f},
    {KO_CLASS_SPELLED_DIGIT, 0.5f},
    {KO_CLASS_SPACE, 0.5f},
});

constexpr class_roles ko_class_roles = class_roles{}
                                       .with_date_day(KO_CLASS_DATE_DAY)
                                       .with_date_month(KO_CLASS_DATE_MONTH)
                                       .with_date_year(KO_CLASS_DATE_YEAR)
                                       .with_date_separator(KO_CLASS_DATE_SEPARATOR)
                                       .with_run_start(-1)
                                       // Korean merges no class runs
                                       .with_run_end(-1)
                                       .with_run_follow(-1)
                                       .with_space_class(KO_CLASS_SPACE)
                                       .with_punctuation_class(CLASS_PUNCTUATION)
                                       .with_custom_class(CLASS_CUSTOM)
                                       .with_attached_class(CLASS_PUNCTUATION)
                                       .with_spelled_class(CLASS_NONE)
                                       .with_rendered_spelled_class(CLASS_NONE);

uint32_t ko_merged_class(uint32_t first, uint32_t last) {
    if (last == KO_CLASS_MONEY) return first == CLASS_CARDINAL ? KO_CLASS_MONEY : KO_CLASS_NEGATIVE_MONEY;
    return first;
}

bool ko_is_group_separator(const char *text) { return strcmp(text, ",") == 0; }

const merge_callbacks KO_MERGE_CALLBACKS = {ko_merged_class, ko_is_group_separator, nullptr};

qx_status_t ko_finish_tokens(const language_rules *rules, token_list *list) {
    // Spelled-out tokens become one token per character (a Hangul letter
    // before a period stays one whole character, never a lone byte).
    character_cuts cuts(list);
    for (norm_token *t = list->head; t; t = t->next) {
        if (!spelled_out(t)) continue;
        norm_token *last = t;
        const qx_status_t st = cuts.cut(t, SPELLED_CUT_CHARACTERS_OR_BYTE, &last);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_SPLIT_TOKEN);
            return st;
        }
        for (;; t = t->next) {
            if (t->text[0]) t->token_class = spelled_class(t->text);
            if (t == last) break;
        }
    }
    const qx_status_t st = cuts.finish();
    if (st != QX_STATUS_SUCCESS) return st;
    set_join_states(rules->roles, false, list);
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_split_token(language_analyser *a, norm_token **tp, token_list **pieces, uint8_t *again) {
    *pieces = nullptr;
    *again = 0;
    norm_token *t = *tp;
    if (!t || t->token_class != CLASS_NONE || !t->text[0]) return QX_STATUS_SUCCESS;
    bool hyphen = false, tilde = false, symbol = false, letter = false, digit = false, hangul = false;
    int32_t split = -1;
    enum { NONE, HANGUL, LETTER, DIGIT, OTHER_ASCII, OTHER } prev = NONE;
    for (const char *p = t->text; *p;) {
        const int n = utf8_char_len(p);
        if (n == 0) {
            error_push(&ERR_ARG_INVALID, "text");
            return QX_STATUS_INVALID_ARGUMENT;
        }
        int m = 0;
        int32_t len = 0;
        qx_status_t st = match_symbol_prefix(LANG_KO, p, &m, &len);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_SYMBOL_MATCH);
            return st;
        }
        symbol = symbol || m;
        hyphen = hyphen || *p == '-';
        tilde = tilde || *p == '~';
        const char c = *p;
        const bool is_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool is_digit = c >= '0' && c <= '9';
        char one[5] = {0};
        memcpy(one, p, (size_t)n);
        const bool is_hangul = n > 1 && ko_is_jamo_text(one);
        const auto kind = is_hangul ? HANGUL : is_letter ? LETTER : is_digit ? DIGIT : n == 1 ? OTHER_ASCII : OTHER;
        letter = letter || is_letter;
        digit = digit || is_digit;
        hangul = hangul || is_hangul;
        if (split < 0 && p != t->text) {
            const int32_t at = (int32_t)(p - t->text);
            if (prev == HANGUL && n == 1) split = at;
            else if ((prev == LETTER || prev == DIGIT) && n > 1) split = at;
            else if ((prev == LETTER && kind == DIGIT) || (prev == DIGIT && kind == LETTER)) split = at;
        }
        prev = kind;
        p += n;
    }
    // A number with its sign, range, date or telephone marks and a counter
    // or particle written after it (-5도, 3~4명, 2024-05-01에) is cut before
    // the Hangul: the number keeps its marks and reads as it does alone. So
    // is a signed number before anything else (-5km를), whose sign a cut at
    // the dash would drop.
    if (split > 0 && marked_number(t->text, (size_t)split) &&
        (ko_is_jamo_text(t->text + split) || t->text[0] == '-'))
        return cjk_cut_word_at(t, (size_t)split, pieces, again);
    // A signed number written right after Hangul (기온은-5~10도) is cut from
    // it whole, sign and all: a cut at its dash would drop the sign.
    if (split > 0 && t->text[split] == '-' && is_digit(t->text[split + 1]))
        return cjk_cut_word_at(t, (size_t)split, pieces, again);
    char separator = 0;
    bool at_symbols = false;
    qx_string text = t->text;
    if (letter || digit || hangul) {
        if (symbol) at_symbols = true;
        else if (hyphen || tilde) separator = hyphen ? '-' : '~';
        else if (split > 0) {
            text.insert((size_t)split, 1, '-');
            separator = '-';
        }
    } else if (symbol) {
        at_symbols = true;
    } else if (hyphen || tilde) {
        separator = hyphen ? '-' : '~';
    }
    if (!at_symbols && !separator) return QX_STATUS_SUCCESS;
    return cjk_cut_word(a, t, text.c_str(), separator, true, pieces, again);
}

constexpr language_rules KO_RULES = with_shared_defaults(
    language_rules{}
        .with_rule_class_order(KO_CLASS_ORDER)
        .with_rule_class_count(KO_RULE_COUNT)
        .with_tag_rules(rule_table(KO_TAG_RULES))
        .with_classify_rules(rule_table(KO_CLASSIFY_RULES))
        .with_verbalise_rules(rule_table(KO_VERBALISE_RULES))
        .with_convert_rules(rule_table(KO_CONVERT_RULES))
        .with_roles(&ko_class_roles)
        .with_unit_symbols(KO_UNIT_SYMBOLS.text)
        .with_unit_symbol_count(KO_UNIT_COUNT)
        .with_unit_trie_pushes_build_step(false)
        .with_analyser(&KO_ANALYSER_OPS)
        .with_analyser_failure_id(STEP_KO_ANALYSER)
        .with_renderer_failure_id(STEP_KO_RENDERER)
        .with_characters(
            language_characters{}
                .with_is_letter(ko_letter)
                .with_hyphen_is_letter(false)
                .with_spells_letters(true)
                .with_punctuation(". : , \" ? ! \n '")
                .with_symbols_before("@ % & \n _ ( ) °C ºC °F ºF ° º")
                .with_symbols_after("+ = × ÷ / # [ ] — ; ㆍ ― … ” “")
                .with_alphabet_before(
                    "ㄱ ㄲ ㄳ ㄴ ㄵ ㄶ ㄷ ㄸ ㄹ ㄺ ㄻ ㄼ ㄽ ㄾ ㄿ ㅀ ㅁ ㅂ ㅃ ㅄ ㅅ ㅆ ㅇ ㅈ ㅉ ㅊ ㅋ ㅌ ㅍ "
                    "ㅎ ㅏ ㅐ ㅑ ㅒ ㅓ ㅔ ㅕ ㅖ ㅗ ㅘ ㅙ ㅚ ㅛ ㅜ ㅝ ㅞ ㅟ ㅠ ㅡ ㅢ ㅣ [ ] ; ㆍ ~ "
                    "〜 ～")
                .with_in_inventory(ko_in_inventory))
        .with_spoken_held(ko_spoken_held)
        .with_written_commit(&KO_WRITTEN_COMMIT));

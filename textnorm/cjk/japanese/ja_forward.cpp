// Japanese written-to-spoken rules other than the number classes: words,
// custom pronunciations, punctuation, symbols, units, spelled characters,
// abbreviations, times, web addresses, money, telephone numbers and dates.
#include <ctype.h>
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/cjk_rules.h"
#include "textnorm/cjk/japanese/ja_forward_tables.h"
#include "textnorm/cjk/japanese/japanese.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"
#include "textnorm/unit_trie.h"

namespace {

// A rule tags t only when t's current class weighs less than the bound it passes to
// tag_weighs_below in the Japanese tag weights. Rules given a higher bound (custom pronunciations
// at 100, web domains at 11) can retag tokens that rules with lower bounds (punctuation at 0.5)
// leave alone.
constexpr auto tag_weighs_below = weighs_below_in<JA_TAG_WEIGHTS>;
// These table sizes bound each table_index before it is used to index its table in the verbalise
// functions.
constexpr int32_t CURRENCY_COUNT = (int32_t)std::size(JA_CURRENCIES);
constexpr int32_t ABBREVIATION_COUNT = (int32_t)std::size(JA_ABBREVIATIONS);
constexpr int32_t DOMAIN_COUNT = (int32_t)std::size(JA_DOMAINS);
constexpr int32_t MONTH_COUNT = (int32_t)std::size(JA_MONTH_READINGS);
constexpr int32_t DAY_COUNT = (int32_t)std::size(JA_DAY_READINGS);

// Null-safe. Used wherever a unit, currency or range has to follow a number: a cardinal, a
// negative number or the digits after a decimal point.
bool is_number(const norm_token *t) {
    return t && (t->token_class == CLASS_CARDINAL || t->token_class == CLASS_NEGATIVE ||
                 t->token_class == JA_CLASS_DECIMAL_DIGITS);
}

// Turns a digit string into words with ja_number_to_words, passing `mode` through unchanged. On
// failure it pushes STEP_READ_NUMBER and leaves `out` untouched. On success `out` takes the
// allocated words.
qx_status_t reading(const char *digits, int64_t mode, qx_string &out) {
    char *words = nullptr;
    qx_status_t st = number_to_words_run(ja_number_to_words, digits, mode, &words);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_NUMBER);
        return st;
    }
    qx_string_take(&out, words);
    return QX_STATUS_SUCCESS;
}

// Gives an upper-cased copy of the text, used to compare AM/PM words, web keywords, domains and
// abbreviations without regard to case.
qx_string upper_ascii(const char *s) {
    qx_string u(s);
    for (char &c : u) c = (char)toupper((unsigned char)c);
    return u;
}

// Replaces a token's text with a longer or shorter one (a new allocation).
qx_status_t replace_text(norm_token *t, const qx_string &text) {
    // The token gets the new copy through token_set_text. If the allocation fails, the token keeps
    // its old text.
    char *c = mem_strdup(text.c_str());
    if (!c) return tn_out_of_memory();
    token_set_text(t, c);
    return QX_STATUS_SUCCESS;
}

// Removes the token right after t, folding its piece count into t.
void drop_next(token_list *list, norm_token *t) {
    // t takes n's space_after, so the blank that followed the dropped token now follows t.
    // pieces_after never drops below zero. The money rule calls this twice to drop the "." and the
    // cents after folding them into t.
    norm_token *n = t->next;
    if (!n) return;
    if (t->pieces_after > 0) t->pieces_after--;
    t->space_after = n->space_after;
    token_list_unlink(list, n);
    token_free(n);
}

// Full-width currency signs, which full-width folding leaves as they are,
// and the signs they stand for. Each starts with the byte 0xEF.
const ja_pair FULLWIDTH_CURRENCIES[] = {{"\xEF\xBF\xA5", "\xC2\xA5"}, {"\xEF\xBF\xA0", "\xC2\xA2"},
                                        {"\xEF\xBF\xA1", "\xC2\xA3"}, {"\xEF\xBF\xA6", "\xE2\x82\xA9"}};

// The currency whose sign, as the tables write it or in its full-width
// form, starts the text: its table index and the sign's byte length.
int32_t currency_sign_prefix(const char *text, int32_t *length) {
    // The tables' own signs are tried first. The full-width forms are tried only when the first
    // byte is 0xEF, which skips the loop for every other text. A full-width match is mapped
    // through the sign it stands for, but *length stays the full-width sign's byte length, so the
    // caller skips exactly the bytes that were written.
    size_t n = 0;
    int32_t i = currency_prefix(JA_CURRENCY_KEYS, text, &n);
    if (i >= 0) {
        *length = (int32_t)n;
        return i;
    }
    if ((unsigned char)text[0] != 0xEF) return -1;
    for (const ja_pair &f : FULLWIDTH_CURRENCIES)
        if (text_starts_with(text, f.key, &n)) {
            *length = (int32_t)n;
            return currency_exact(JA_CURRENCY_KEYS, f.reading);
        }
    return -1;
}

// The currency whose sign, also in its full-width form, is the whole text.
int32_t currency_sign_exact(const char *text) {
    // A full-width sign is first mapped to the sign it stands for; any other text is looked up
    // exactly as written.
    if ((unsigned char)text[0] == 0xEF)
        for (const ja_pair &f : FULLWIDTH_CURRENCIES)
            if (text_equals(text, f.key)) return currency_exact(JA_CURRENCY_KEYS, f.reading);
    return currency_exact(JA_CURRENCY_KEYS, text);
}

// A unit symbol, a currency, as its sign, its name (ドル) or the yen's
// character 円, or a counter (人, 歳): a number after "+" followed by one is
// signed.
qx_status_t unit_or_currency(language_analyser *a, const char *text, bool *is) {
    // Passed as the `measure` callback of cjk_plus_signs_number. If unit_of fails, u stays -1 and
    // the currency and counter tests still set *is, but unit_of's status is what is returned. Each
    // currency's reading is compared too, so a currency written by name counts as well.
    int32_t u = -1;
    qx_status_t st = unit_of(a, text, &u);
    *is = u >= 0 || currency_sign_exact(text) >= 0 || strcmp(text, "\xE5\x86\x86") == 0 || ja_is_counter(text);
    for (const ja_currency &c : JA_CURRENCIES) *is = *is || strcmp(text, c.reading) == 0;
    return st;
}

const char ZERO_NUMERAL[] = "\xE3\x80\x87";  // 〇

// The whole token must equal one numeral; 〇 is not among them and is handled by
// among_kanji_numerals.
bool is_kanji_numeral(const norm_token *t) {
    static const char *const NUMERALS[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八",
                                           "九", "十", "百", "千", "万", "億", "兆"};
    for (const char *n : NUMERALS)
        if (strcmp(t->text, n) == 0) return true;
    return false;
}

// b is written right after a, in one word with it.
bool written_together(const norm_token *a, const norm_token *b) {
    // Tokens cut from one written word (same source) count as written together even when a blank
    // was put between the pieces.
    return a && b && !token_is_blank(b) && (!a->space_after || token_same_source(a, b));
}

// t is in a run of kanji numerals and 〇 written together that holds a kanji
// numeral.
bool among_kanji_numerals(const norm_token *t) {
    // Walks backwards over 〇 tokens written together and stops at the first token that is neither
    // 〇 nor a numeral. In 二〇〇四, the second 〇 steps back over the first 〇, reaches 二 and returns
    // true. A lone 〇 returns false.
    for (const norm_token *p = t; written_together(p->prev, p); p = p->prev) {
        if (is_kanji_numeral(p->prev)) return true;
        if (strcmp(p->prev->text, ZERO_NUMERAL) != 0) break;
    }
    // Does the same walk forwards, so 〇 at the start of a run (〇二) is found as well.
    for (const norm_token *n = t; written_together(n, n->next); n = n->next) {
        if (is_kanji_numeral(n->next)) return true;
        if (strcmp(n->next->text, ZERO_NUMERAL) != 0) break;
    }
    return false;
}

// Maps "1".."count" to 0..count-1 and "01".."09" to count..count+8; any other text gives -1. With
// count 12, "5" gives 4 and "05" gives 16, while "0", "13" and "007" give -1.
int32_t list_position(const char *text, int32_t count) {
    // "1".."count", then "01".."09".
    for (int32_t i = 1; i <= count; i++)
        if (qx_to_string(i) == text) return i - 1;
    if (strlen(text) == 2 && text[0] == '0' && text[1] >= '1' && text[1] <= '9') return count + (text[1] - '1');
    return -1;
}

// How many positions list_position gives `count` numbers: their digits, then
// "01".."09".
constexpr int32_t list_positions(int32_t count) { return count + 9; }

// Maps both written forms of a number to the same table row. With count 12, position 16 ("05")
// gives row 4, the same row as "5". Callers first check position < list_positions(count).
int32_t reading_number(int32_t position, int32_t count) { return position < count ? position : position - count; }

// "AM" or "PM" in one token, or "a", ".", "m" (and a last ".") glued
// together; *extra counts the tokens after the first.
const char *ampm_of(const norm_token *t, int *extra = nullptr) {
    // Returns ゴゼン or ゴゴ. A one-letter "a" or "p" counts only when followed by a glued "." and an
    // "m" (in either case). For "p", ".", "m", ".", all glued, *extra is 3. A lone "A" gives
    // nullptr.
    if (extra) *extra = 0;
    if (!t) return nullptr;
    const qx_string u = upper_ascii(t->text);
    const char *half = u == "AM" || u == "A" ? "ゴゼン" : u == "PM" || u == "P" ? "ゴゴ" : nullptr;
    if (u.size() == 1 && half) {
        const norm_token *dot = t->next, *m = dot ? dot->next : nullptr;
        if (t->space_after || !text_is(dot, ".") || dot->space_after || !m || upper_ascii(m->text) != "M") return nullptr;
        if (extra) *extra = 2 + (!m->space_after && text_is(m->next, ".") ? 1 : 0);
    }
    return half;
}

// Drops exactly one leading '0' and keeps a lone "0": "05" becomes "5", "0" stays "0", and "007"
// becomes "07".
qx_string without_leading_zero(const char *s) { return s[0] == '0' && s[1] ? qx_string(s + 1) : qx_string(s); }

// Tells the shared cjk telephone helpers which Japanese classes mark an area code, a digit group
// and a separator.
constexpr telephone_classes JA_TELEPHONE = telephone_classes{}
    .with_area(JA_CLASS_PHONE_AREA)
    .with_digits(JA_CLASS_PHONE_GROUP)
    .with_separator(JA_CLASS_PHONE_SEPARATOR);

}  // namespace

// ---- words, custom pronunciations, punctuation, symbols ----

qx_status_t ja_tag_word(language_analyser *a, norm_token *t, token_list *) {
    // Empty tokens and tokens already tagged at weight 1 or more are left alone.
    if (!tag_weighs_below(t, 1) || !t->text[0]) return QX_STATUS_SUCCESS;
    // 〇 written among kanji numerals (二〇二四) is one of them, kept as written
    // as they are; alone it is a sign.
    if (strcmp(t->text, ZERO_NUMERAL) == 0 && among_kanji_numerals(t)) {
        t->token_class = CLASS_WORD;
        return QX_STATUS_SUCCESS;
    }
    // Every other token goes to tag_letter_word with the analyser's info. A failure adds
    // STEP_TAG_LETTER_WORD to the error trail.
    qx_status_t st = tag_letter_word(a->info, t);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_TAG_LETTER_WORD);
    return st;
}

qx_status_t ja_tag_custom_pronunciation(language_analyser *, norm_token *t, token_list *) {
    // The bound of 100 lets a token that carries a pronunciation take CLASS_CUSTOM over nearly any
    // earlier tag.
    if (tag_weighs_below(t, 100) && t->pronunciation) t->token_class = CLASS_CUSTOM;
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_verbalise_custom_pronunciation(norm_token *t) {
    if (t->token_class != CLASS_CUSTOM) return QX_STATUS_SUCCESS;
    // The rendering is the token's own text in braces.
    return set_rendered(t, qx_string("{") + t->text + "}");
}

qx_status_t ja_tag_punctuation(language_analyser *, norm_token *t, token_list *) {
    // Tags a token as punctuation only when it weighs below 0.5, the lowest bound any rule here
    // uses.
    if (!tag_weighs_below(t, 0.5f)) return QX_STATUS_SUCCESS;
    int punctuation = 0;
    qx_status_t st = is_punctuation(LANG_JA, t->text, &punctuation);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_PUNCTUATION_TEST);
        return st;
    }
    if (punctuation) t->token_class = CLASS_PUNCTUATION;
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_verbalise_punctuation(norm_token *t) {
    if (t->token_class != CLASS_PUNCTUATION) return QX_STATUS_SUCCESS;
    // Half-width and full-width marks map to the full-width Japanese mark. Both colons read as the
    // comma 、. Punctuation not listed here gets no rendering.
    static const ja_pair READINGS[] = {{"！", "！"}, {"!", "！"}, {"？", "？"}, {"?", "？"}, {"。", "。"},
                                       {".", "。"},  {"、", "、"}, {"：", "、"}, {",", "、"}, {":", "、"}};
    for (const ja_pair &p : READINGS)
        if (strcmp(t->text, p.key) == 0) return set_rendered(t, p.reading);
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_tag_symbol(language_analyser *, norm_token *t, token_list *) {
    if (!tag_weighs_below(t, 1) || !t->text[0]) return QX_STATUS_SUCCESS;
    int matched = 0;
    int32_t length = 0;
    char *folded = nullptr;
    // The full-width-folded text is used only for its length. The match runs on the original text.
    qx_status_t st = fold_fullwidth(t->text, &folded);
    // Malformed text is no symbol; a failed allocation is a failure.
    if (st == QX_STATUS_OUT_OF_MEMORY) {
        error_push_step(STEP_JA_FOLD_FULLWIDTH);
        error_push_step(STEP_SYMBOL_MATCH);
        return st;
    }
    // A folding failure other than running out of memory makes the token no symbol and is not an
    // error.
    if (st != QX_STATUS_SUCCESS) return QX_STATUS_SUCCESS;
    st = match_symbol_prefix(LANG_JA, t->text, &matched, &length);
    // The token is a symbol only when the matched prefix is exactly as long as the folded text,
    // that is, when the match covers the whole token. folded is freed before the match status is
    // checked, so neither path leaks it.
    const bool whole = matched && (size_t)length == strlen(folded);
    mem_free(folded);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_SYMBOL_MATCH);
        return st;
    }
    if (whole) t->token_class = JA_CLASS_SYMBOL;
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_verbalise_symbol(norm_token *t) {
    if (t->token_class != JA_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    // A token whose first byte starts no UTF-8 character is refused with
    // QX_STATUS_INVALID_ARGUMENT.
    if (utf8_char_len(t->text) == 0) {
        error_push_step(STEP_UTF8_LEAD_BYTE);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // times_divide_words chooses between the two readings passed here. When it gives one, the
    // symbol table is not consulted.
    if (const char *sign = times_divide_words(t, "カケル", "ワル")) return set_rendered(t, sign);
    const ja_symbol_word *w = nullptr;
    const qx_status_t st = ja_symbol_word_for(t->text, &w);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_JA_FOLD_FULLWIDTH);
        return st;
    }
    if (!w) return QX_STATUS_SUCCESS;
    // A symbol whose table entry is marked as punctuation is reclassed, so later steps treat it as
    // punctuation.
    if (w->punctuation) t->token_class = CLASS_PUNCTUATION;
    return set_rendered(t, w->reading);
}

// ---- alphanumerics, spelled characters, abbreviations, period letters ----

qx_status_t ja_tag_alphanumeric(language_analyser *a, norm_token *t, token_list *list) {
    // Every byte must be an ASCII letter or digit, and at least one must be a letter, so "2024"
    // and "Ａ1" are not tagged here.
    if (!tag_weighs_below(t, 0.5f) || !t->text[0]) return QX_STATUS_SUCCESS;
    bool letter = false;
    for (const char *p = t->text; *p; p++) {
        if (!isalnum((unsigned char)*p) || (unsigned char)*p >= 0x80) return QX_STATUS_SUCCESS;
        letter = letter || isalpha((unsigned char)*p);
    }
    if (!letter) return QX_STATUS_SUCCESS;
    t->token_class = JA_CLASS_ALPHANUMERIC;
    // A number with letters written after it (2000BC, 5000mAh, 3.5t): the
    // number reads as a number, the letters as they read alone.
    const size_t digits = strspn(t->text, "0123456789");
    // Applies only when the digits lead and none follow the letters. "5000mAh" is cut at 4 into
    // "5000" and "mAh", while "A4" and "2B3" stay whole.
    if (digits > 0 && !strpbrk(t->text + digits, "0123456789")) {
        qx_status_t st = token_split_at((int32_t)digits, t, list);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_SPLIT_TOKEN);
            return st;
        }
        // The class is reset so the number piece can be tagged again through dispatch_tag. The
        // letters piece after it keeps JA_CLASS_ALPHANUMERIC.
        t->token_class = CLASS_NONE;
        st = dispatch_tag(a, t, list);
        if (st != QX_STATUS_SUCCESS) error_push_step(STEP_JA_RETAG_PIECE);
        return st;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_verbalise_alphanumeric(norm_token *t) {
    // Only spelled characters are read here. The text is upper-cased in place, then table_index
    // picks the name, and a table_index of -1 leaves the token unrendered.
    if (t->token_class != JA_CLASS_SPELLED) return QX_STATUS_SUCCESS;
    qx_status_t st = utf8_upper_in_place(t->text);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_UPPER_CASE);
        return st;
    }
    if (t->table_index >= 0 && t->table_index < (int32_t)std::size(JA_CHARACTER_NAMES))
        return set_rendered(t, JA_CHARACTER_NAMES[t->table_index]);
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_tag_abbreviation(language_analyser *, norm_token *t, token_list *list) {
    // Only a "." that weighs below 5 can close an abbreviation.
    if (!tag_weighs_below(t, 5) || strcmp(t->text, ".") != 0) return QX_STATUS_SUCCESS;
    // The letters and dots before the period; a run longer than the longest
    // abbreviation matches nothing, so the walk stops there.
    static const size_t LONGEST = [] {
        // LONGEST is computed once, on the first call.
        size_t n = 0;
        for (const auto &row : JA_ABBREVIATIONS) n = strlen(row.key) > n ? strlen(row.key) : n;
        return n;
    }();
    norm_token *first = nullptr;
    size_t length = 1;
    // Walks back over glued letter runs and dots. length counts the closing period too, so "e",
    // ".", "g", "." gives 4 bytes and the key "E.G.".
    for (norm_token *p = t->prev;
         p && (p->token_class == JA_CLASS_ALPHANUMERIC || p->token_class == JA_CLASS_URL_DOT) && !p->space_after;
         p = p->prev) {
        first = p;
        length += strlen(p->text);
        // A run longer than any table key cannot match, so the walk gives up early.
        if (length > LONGEST) return QX_STATUS_SUCCESS;
    }
    if (!first) return QX_STATUS_SUCCESS;
    qx_string joined;
    for (norm_token *p = first; p != t; p = p->next) joined += p->text;
    const qx_string key = upper_ascii((joined + ".").c_str());
    for (int32_t i = 0; i < ABBREVIATION_COUNT; i++) {
        if (key != JA_ABBREVIATIONS[i].key) continue;
        norm_token *kept = nullptr;
        // first through t become one token whose text is the upper-cased key and whose source is
        // first's. kept is that token.
        qx_status_t st = token_span_replace(list, key.c_str(), first->source_text, first, t, &kept);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_SPAN_REPLACE);
            return st;
        }
        kept->token_class = JA_CLASS_ABBREVIATION;
        kept->table_index = i;
        return QX_STATUS_SUCCESS;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_verbalise_abbreviation(norm_token *t) {
    // A table_index outside the table leaves the token unrendered.
    if (t->token_class != JA_CLASS_ABBREVIATION || t->table_index < 0 || t->table_index >= ABBREVIATION_COUNT)
        return QX_STATUS_SUCCESS;
    return set_rendered(t, JA_ABBREVIATIONS[t->table_index].reading);
}

qx_status_t ja_tag_period_letter(language_analyser *, norm_token *t, token_list *) {
    // A dot inside an address or abbreviation (JA_CLASS_URL_DOT) is not a letter's period.
    if (!tag_weighs_below(t, 2) || strcmp(t->text, ".") != 0 || !t->prev || t->token_class == JA_CLASS_URL_DOT)
        return QX_STATUS_SUCCESS;
    norm_token *letter = t->prev;
    // The previous token's first byte must start a UTF-8 character; otherwise the rule fails with
    // INVALID_ARGUMENT and pushes two steps.
    if (utf8_char_len(letter->text) == 0) {
        error_push_step(STEP_UTF8_LEAD_BYTE);
        error_push_step(STEP_JA_PERIOD_LETTER);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // Only one ASCII capital letter counts; "a." and "AB." are not initials.
    if (strlen(letter->text) != 1 || letter->text[0] < 'A' || letter->text[0] > 'Z') return QX_STATUS_SUCCESS;
    // A letter right after a spelled character is part of that spelled run.
    if (letter->prev && letter->prev->token_class == JA_CLASS_SPELLED) return QX_STATUS_SUCCESS;
    // Nor is a letter written on a number (505W.) an initial.
    const norm_token *before = letter->prev;
    if (before && !token_is_blank(before) && !before->space_after && isdigit((unsigned char)before->text[0]))
        return QX_STATUS_SUCCESS;
    // Both tokens are only tagged here. Their verbalise step gives them no reading.
    letter->token_class = JA_CLASS_INITIAL;
    t->token_class = JA_CLASS_INITIAL_PERIOD;
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_verbalise_period_letter(norm_token *) { return QX_STATUS_SUCCESS; }

// ---- units ----

qx_status_t ja_tag_unit(language_analyser *a, norm_token *t, token_list *list) {
    // An empty token is never a unit.
    if (!t->text[0]) return QX_STATUS_SUCCESS;
    int32_t index = -1;
    qx_status_t st;
    // A "/" between two units reads "per".
    if (tag_weighs_below(t, 2) && strcmp(t->text, "/") == 0 && t->prev && t->next) {
        int32_t before = -1, after = -1;
        if ((st = unit_of(a, t->prev->text, &before)) != QX_STATUS_SUCCESS) return st;
        if ((st = unit_of(a, t->next->text, &after)) != QX_STATUS_SUCCESS) return st;
        if (before >= 0 && after >= 0) t->token_class = JA_CLASS_UNIT_PER;
        return QX_STATUS_SUCCESS;
    }
    if (!tag_weighs_below(t, 4)) return QX_STATUS_SUCCESS;
    // A unit after a number.
    const norm_token *p = token_prev_word(t);
    // "h" in "km / h" follows the per slash, not a number, and still counts as a unit.
    if (is_number(p) || (p && p->token_class == JA_CLASS_UNIT_PER)) {
        if ((st = unit_of(a, t->text, &index)) != QX_STATUS_SUCCESS) return st;
        if (index >= 0) {
            t->token_class = JA_CLASS_UNIT;
            t->table_index = index;
            return QX_STATUS_SUCCESS;
        }
    }
    // A failure is returned, and so is a token already taken as a unit after letters.
    bool taken = false;
    if ((st = cjk_tag_unit_after_letters(a, t, JA_CLASS_ALPHANUMERIC, JA_CLASS_UNIT, &taken)) != QX_STATUS_SUCCESS ||
        taken)
        return st;
    // A number and a unit in one token, the unit possibly "a/b".
    const char *s = t->text;
    // One token holding a number and a unit. An optional leading '-' is allowed, and at ends after
    // the digits: for "-5km", at is 2.
    size_t at = s[0] == '-' ? 1 : 0;
    if (!isdigit((unsigned char)s[at])) return QX_STATUS_SUCCESS;
    while (isdigit((unsigned char)s[at])) at++;
    // A token that is all digits is left to the number rules.
    if (!s[at]) return QX_STATUS_SUCCESS;
    const char *rest = s + at;
    const char *slash = strchr(rest, '/');
    qx_string first_unit = slash ? qx_string(rest, (size_t)(slash - rest)) : qx_string(rest);
    int32_t second = -1;
    if ((st = unit_of(a, first_unit.c_str(), &index)) != QX_STATUS_SUCCESS) return st;
    if (slash && (st = unit_of(a, slash + 1, &second)) != QX_STATUS_SUCCESS) return st;
    // Both halves of "a/b" must be units, or nothing is cut.
    if (index < 0 || (slash && second < 0)) return QX_STATUS_SUCCESS;
    if (slash) {
        // For "5km/h", the token is first cut at the slash ("5km" | "/h"), then "/h" is cut after
        // its first byte. Cutting from the right keeps `at`, measured from the start, valid for
        // the last cut into "5" | "km".
        if ((st = token_split_at((int32_t)(slash - s), t, list)) == QX_STATUS_SUCCESS)
            st = token_split_first_byte(t->next, list);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_SPLIT_TOKEN);
            return st;
        }
        t->next->token_class = JA_CLASS_UNIT_PER;
        t->next->next->token_class = JA_CLASS_UNIT;
        t->next->next->table_index = second;
    }
    if ((st = token_split_at((int32_t)at, t, list)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_SPLIT_TOKEN);
        return st;
    }
    norm_token *unit = t->next;
    // The number piece is tagged again from scratch. The unit piece becomes a unit only if that
    // tagging makes it a number; the "/" and the second unit are already tagged.
    t->token_class = CLASS_NONE;
    if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_JA_RETAG_PIECE);
        return st;
    }
    if (is_number(t)) {
        unit->token_class = JA_CLASS_UNIT;
        unit->table_index = index;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_verbalise_unit(norm_token *t) {
    // The per slash always reads マイ. A unit whose index has no reading gets no rendering.
    if (t->token_class == JA_CLASS_UNIT_PER) return set_rendered(t, "マイ");
    if (t->token_class != JA_CLASS_UNIT) return QX_STATUS_SUCCESS;
    const char *r = ja_unit_reading(t->table_index);
    return r ? set_rendered(t, r) : QX_STATUS_SUCCESS;
}

// ---- times ----

qx_status_t ja_tag_time(language_analyser *a, norm_token *t, token_list *list) {
    if (!tag_weighs_below(t, 3)) return QX_STATUS_SUCCESS;
    // 7pm: the hour is tagged again alone, the AM/PM word after it in turn.
    bool cut = false;
    // For "7pm", "7" is tagged again alone and the "pm" after it is left for this rule to tag on
    // its own turn.
    qx_status_t st = cjk_cut_glued_am_pm(t, list, &cut);
    if (st == QX_STATUS_SUCCESS && cut) {
        t->token_class = CLASS_NONE;
        if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) error_push_step(STEP_JA_RETAG_PIECE);
    }
    // Returns on any failure, and after a cut, since the pieces have been handled.
    if (st != QX_STATUS_SUCCESS || cut) return st;
    norm_token *colon = t->prev;
    norm_token *before = colon ? colon->prev : nullptr;
    // A two-digit value of at most 59 after ":" is minutes or seconds. In "10:30", "10" (at most
    // 24) becomes the hour. In "10:30:15", "15" becomes seconds only because "30" is already
    // tagged as minutes.
    if (digits_only(t->text) && strlen(t->text) == 2 && text_is(colon, ":") && before && !digits_exceed(t->text, 59)) {
        if (before->token_class == CLASS_CARDINAL && !digits_exceed(before->text, 24)) {
            before->token_class = JA_CLASS_TIME_HOUR;
            colon->token_class = JA_CLASS_TIME_COLON;
            t->token_class = JA_CLASS_TIME_MINUTES;
            return QX_STATUS_SUCCESS;
        }
        if (before->token_class == JA_CLASS_TIME_MINUTES) {
            colon->token_class = JA_CLASS_TIME_COLON;
            t->token_class = JA_CLASS_TIME_SECONDS;
            return QX_STATUS_SUCCESS;
        }
    }
    int extra = 0;
    // "3 PM" turns the cardinal "3" into the hour; "13 PM" is not a time. A four-token "p . m ."
    // form marks all four tokens (extra 3), so the loop runs extra + 1 times.
    if (ampm_of(t, &extra)) {
        norm_token *p = token_prev_word(t);
        const bool after_time = p && (p->token_class == JA_CLASS_TIME_MINUTES ||
                                      p->token_class == JA_CLASS_TIME_SECONDS || p->token_class == JA_CLASS_TIME_HOUR);
        const bool after_hour = p && p->token_class == CLASS_CARDINAL && !digits_exceed(p->text, 12);
        if (after_hour) p->token_class = JA_CLASS_TIME_HOUR;
        if (after_time || after_hour) {
            norm_token *x = t;
            for (int i = 0; i <= extra && x; i++, x = x->next) x->token_class = JA_CLASS_TIME_AM_PM;
        }
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_verbalise_time(norm_token *t) {
    const uint32_t c = t->token_class;
    if (c == JA_CLASS_TIME_HOUR) {
        qx_string r;
        // The hour is read without one leading zero ("07" reads as 7), and an empty reading is
        // replaced by レイ.
        qx_status_t st = reading(without_leading_zero(t->text).c_str(), 0, r);
        if (st != QX_STATUS_SUCCESS) return st;
        // An AM/PM word after the hour, or after its minutes and seconds.
        const norm_token *n = token_next_word(t);
        // Skips the colon, minutes and seconds, so "10:30 PM" still finds the AM/PM word. Its ゴゴ
        // then goes before the hour reading.
        while (n && (n->token_class == JA_CLASS_TIME_COLON || n->token_class == JA_CLASS_TIME_SECONDS ||
                     n->token_class == JA_CLASS_TIME_MINUTES))
            n = token_next_word(n);
        const char *half = n && n->token_class == JA_CLASS_TIME_AM_PM ? ampm_of(n) : nullptr;
        return set_rendered(t, qx_string(half ? half : "") + (r.empty() ? "レイ" : r) + "ジ");
    }
    if (c == JA_CLASS_TIME_MINUTES || c == JA_CLASS_TIME_SECONDS) {
        // "00" minutes or seconds get no rendering here.
        if (strcmp(t->text, "00") == 0) return QX_STATUS_SUCCESS;
        qx_string r;
        qx_status_t st = reading(without_leading_zero(t->text).c_str(), 0, r);
        if (st != QX_STATUS_SUCCESS) return st;
        return set_rendered(t, r + (c == JA_CLASS_TIME_MINUTES ? "プン" : "ビョウ"));
    }
    if (c == JA_CLASS_TIME_AM_PM) {
        // An AM/PM word after a time reads nothing, because the hour already carries it. The
        // trailing "." and "m" of "p.m." give ampm_of nothing, so they get no reading either.
        const norm_token *p = token_prev_word(t);
        if (p && (p->token_class == JA_CLASS_TIME_HOUR || p->token_class == JA_CLASS_TIME_MINUTES ||
                  p->token_class == JA_CLASS_TIME_SECONDS))
            return QX_STATUS_SUCCESS;
        const char *half = ampm_of(t);
        return half ? set_rendered(t, half) : QX_STATUS_SUCCESS;
    }
    return QX_STATUS_SUCCESS;
}

// ---- web addresses ----

qx_status_t ja_tag_url(language_analyser *, norm_token *t, token_list *) {
    norm_token *p = t->prev;
    // A dot or colon counts only when it is glued on both sides to tokens that are not blanks, and
    // the token before it is not a word.
    const bool glued = p && t->next && !p->space_after && !t->space_after && p->token_class != JA_CLASS_SPACE &&
                       t->next->token_class != JA_CLASS_SPACE && p->token_class != CLASS_WORD;
    if (tag_weighs_below(t, 1) && glued && strcmp(t->text, ".") == 0) t->token_class = JA_CLASS_URL_DOT;
    else if (tag_weighs_below(t, 1) && glued && strcmp(t->text, ":") == 0) t->token_class = JA_CLASS_URL_COLON;
    const qx_string u = upper_ascii(t->text);
    // Keywords use bound 10, so they can retag an alphanumeric.
    if (tag_weighs_below(t, 10) && (u == "HTTP" || u == "HTTPS" || u == "WWW" || u == "HTML")) {
        t->token_class = JA_CLASS_URL_KEYWORD;
        return QX_STATUS_SUCCESS;
    }
    // A domain must follow a "." that is glued to a glued token before it. The match then also
    // claims that dot, in case the dot rule skipped it. Table keys are compared with upper-cased
    // text.
    if (tag_weighs_below(t, 11) && p && strcmp(p->text, ".") == 0 && !p->space_after && p->prev &&
        !p->prev->space_after && p->prev->token_class != JA_CLASS_SPACE) {
        for (int32_t i = 0; i < DOMAIN_COUNT; i++)
            if (u == JA_DOMAINS[i].key) {
                t->token_class = JA_CLASS_URL_DOMAIN;
                t->table_index = i;
                p->token_class = JA_CLASS_URL_DOT;
                break;
            }
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_verbalise_url(norm_token *t) {
    if (t->token_class == JA_CLASS_URL_DOT) {
        const norm_token *p = t->prev;
        // A dot right after a unit gets no reading.
        return p && p->token_class == JA_CLASS_UNIT ? QX_STATUS_SUCCESS : set_rendered(t, "ドット");
    }
    if (t->token_class == JA_CLASS_URL_COLON) return set_rendered(t, "コロン");
    if (t->token_class == JA_CLASS_URL_DOMAIN && t->table_index >= 0 && t->table_index < DOMAIN_COUNT)
        return set_rendered(t, JA_DOMAINS[t->table_index].reading);
    return QX_STATUS_SUCCESS;
}

// ---- money ----

static const char *const JA_SCALE_WORDS[] = {"万", "億", "兆", nullptr};
// Describes the Japanese amount classes to currency_before_amount. The nullptr ends the list of
// scale words.
static constexpr amount_classes JA_AMOUNT = amount_classes{}
    .with_decimal_comma(JA_CLASS_DECIMAL_POINT)
    .with_decimal_digits(JA_CLASS_DECIMAL_DIGITS)
    .with_currency(JA_CLASS_CURRENCY)
    .with_scale_words(JA_SCALE_WORDS);

qx_status_t ja_tag_money(language_analyser *, norm_token *t, token_list *list) {
    // A currency sign before a number with a blank (¥ 15,000) is read with
    // the amount, after it.
    if (t->token_class == CLASS_CARDINAL || t->token_class == CLASS_NEGATIVE) {
        norm_token *sign = token_prev_word(t);
        const int32_t c =
            sign && sign != t->prev && sign->token_class != JA_CLASS_CURRENCY ? currency_sign_exact(sign->text) : -1;
        if (c >= 0 && !is_number(token_prev_word(sign))) {
            sign->token_class = JA_CLASS_CURRENCY;
            sign->table_index = c;
        }
    }
    if (!tag_weighs_below(t, 5) || !t->text[0]) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    const bool minus = s[0] == '-';
    int32_t length = 0;
    // "¥1000" or "-¥1000": the sign leads, optionally after "-", and the rest must be digits.
    int32_t index = currency_sign_prefix(s + (minus ? 1 : 0), &length);
    bool amount = false;
    if (index >= 0 && digits_only(s + (minus ? 1 : 0) + length)) {
        amount = true;
    } else if (!minus && isdigit((unsigned char)s[0])) {
        size_t d = 0;
        while (isdigit((unsigned char)s[d])) d++;
        const int32_t after = currency_sign_exact(s + d);
        if (after >= 0) {
            index = after;
            amount = true;
        }
    }
    if (amount) {
        t->token_class = minus ? JA_CLASS_NEGATIVE_MONEY : JA_CLASS_MONEY;
        t->table_index = index;
        // An amount whose currency follows its digits (1,000¥) joins the
        // digit groups before it (a negative one is left as it reads).
        const norm_token *g = t;
        // g walks back to the first digit group of "1,000¥", so a leading "-" there can be seen.
        while (g->prev && ja_is_group_separator(g->prev->text) && g->prev->prev && !g->prev->prev->space_after)
            g = g->prev->prev;
        // Joins the groups only when t starts with exactly three digits, as the last group of a
        // grouped number does.
        if (!minus && g->text[0] != '-' && isdigit((unsigned char)s[0]) && strspn(s, "0123456789") == 3) {
            qx_status_t st = ja_join_number_groups(t, list);
            if (st != QX_STATUS_SUCCESS) return st;
        }
        // Cents glued after the amount: "." and exactly two digits.
        norm_token *point = t->next;
        // For "¥5", ".", "99", the text becomes "¥5.99". The first drop_next removes "." and the
        // second removes "99", which is then next; the blank after "99" passes to t.
        if (!t->space_after && text_is(point, ".") && !point->space_after && point->next &&
            digits_only(point->next->text) && strlen(point->next->text) == 2) {
            qx_status_t st = replace_text(t, qx_string(t->text) + "." + point->next->text);
            if (st != QX_STATUS_SUCCESS) {
                error_push_step(STEP_INVALID_CHARACTER);
                return st;
            }
            drop_next(list, t);
            drop_next(list, t);
        }
        return QX_STATUS_SUCCESS;
    }
    // A lone sign that follows a number, such as "5 ¥", becomes that number's currency.
    const norm_token *p = token_prev_word(t);
    const int32_t exact = currency_sign_exact(s);
    if (exact >= 0 && is_number(p)) {
        t->token_class = JA_CLASS_CURRENCY;
        t->table_index = exact;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_verbalise_money(norm_token *t) {
    // A sign before the amount with a blank (¥ 15,000) reads after it, as
    // 15,000¥ does; the sign itself then reads nothing.
    if (norm_token *sign = currency_before_amount(&JA_AMOUNT, t)) {
        if (sign->table_index < 0 || sign->table_index >= CURRENCY_COUNT) return QX_STATUS_SUCCESS;
        qx_status_t st = set_rendered(t, qx_string(t->rendered ? t->rendered : "") + JA_CURRENCIES[sign->table_index].reading);
        return st == QX_STATUS_SUCCESS ? set_rendered(sign, "") : st;
    }
    const uint32_t c = t->token_class;
    // Out-of-range indices leave the token unrendered.
    if ((c != JA_CLASS_MONEY && c != JA_CLASS_CURRENCY && c != JA_CLASS_NEGATIVE_MONEY) || t->table_index < 0 ||
        t->table_index >= CURRENCY_COUNT)
        return QX_STATUS_SUCCESS;
    const ja_currency &cur = JA_CURRENCIES[t->table_index];
    if (c == JA_CLASS_CURRENCY) {
        // A sign before an amount that names its own currency (¥ 1,000円)
        // is left as written.
        const norm_token *n = token_next_word(t);
        if (!is_number(token_prev_word(t)) && n &&
            (n->token_class == JA_CLASS_MONEY || n->token_class == JA_CLASS_NEGATIVE_MONEY))
            return set_rendered(t, t->text);
        return set_rendered(t, cur.reading);
    }
    // Skips a leading sign or "-" to reach the integer digits. For "¥1500.50", whole is "1500".
    const char *s = t->text;
    while (*s && !isdigit((unsigned char)*s)) s++;
    size_t d = 0;
    while (isdigit((unsigned char)s[d])) d++;
    const qx_string whole(s, d);
    qx_string out = c == JA_CLASS_NEGATIVE_MONEY ? "マイナス" : "";
    qx_string r;
    qx_status_t st = reading(whole.c_str(), 0, r);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_MONEY_AMOUNT);
        return st;
    }
    out += r + cur.reading;
    // Everything after "." must be digits. Cents of "00", or a currency with no minor unit, add
    // nothing. "05" is read as 5.
    if (s[d] == '.' && digits_only(s + d + 1)) {
        const qx_string cents(s + d + 1, strspn(s + d + 1, "0123456789"));
        if (cents != "00" && cur.minor) {
            if ((st = reading(without_leading_zero(cents.c_str()).c_str(), 0, r)) != QX_STATUS_SUCCESS) {
                error_push_step(STEP_NEGATIVE_MONEY_AMOUNT);
                return st;
            }
            out += r + cur.minor;
        }
    }
    return set_rendered(t, out);
}

// ---- telephone numbers ----

qx_status_t ja_tag_telephone(language_analyser *a, norm_token *t, token_list *list) {
    // Telephone parts are tagged only below weight 2.
    if (!tag_weighs_below(t, 2)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    const size_t n = strlen(s);
    // "(123)" as one token is an area code: exactly three digits inside brackets.
    if (n == 5 && s[0] == '(' && s[4] == ')' && isdigit((unsigned char)s[1]) && isdigit((unsigned char)s[2]) &&
        isdigit((unsigned char)s[3])) {
        t->token_class = JA_CLASS_PHONE_AREA;
        return QX_STATUS_SUCCESS;
    }
    if (cjk_is_country_code(t)) {
        bool sign = false;
        // After "+", a number followed by a decimal part, percent, unit, counter or currency is a
        // signed number, not a country code.
        qx_status_t st = cjk_plus_signs_number(a, t, unit_or_currency, &sign);
        if (st != QX_STATUS_SUCCESS) return st;
        if (!sign) t->token_class = JA_CLASS_PHONE_GROUP;
        return QX_STATUS_SUCCESS;
    }
    // Groups and dashes of a number after an area or country code.
    bool cut = false;
    qx_status_t st = QX_STATUS_SUCCESS;
    // "-123" of a telephone number is cut into the dash and its group; a failure or a cut ends the
    // rule.
    if (s[0] == '-' && ((st = cjk_cut_telephone_dash(&JA_TELEPHONE, t, list, &cut)) != QX_STATUS_SUCCESS || cut))
        return st;
    if (cjk_continues_telephone(&JA_TELEPHONE, t) && (digits_only(s) || text_is(t, "-"))) {
        t->token_class = digits_only(s) ? JA_CLASS_PHONE_GROUP : JA_CLASS_PHONE_SEPARATOR;
        return QX_STATUS_SUCCESS;
    }
    // Digit groups joined by one repeated separator.
    if (n <= 3 || !isdigit((unsigned char)s[0])) return QX_STATUS_SUCCESS;
    char separator = 0;
    int separators = 0;
    for (const char *p = s; *p; p++) {
        if (isdigit((unsigned char)*p)) continue;
        if (!strchr(",-./", *p) || (separator && *p != separator) || !isdigit((unsigned char)p[1]) ||
            !isdigit((unsigned char)p[-1]))
            return QX_STATUS_SUCCESS;
        separator = *p;
        separators++;
    }
    if (separators < 2) return QX_STATUS_SUCCESS;
    // Cuts the token at each separator, tagging the digit pieces as groups and the separators as
    // separators.
    st = token_cut_at_separators(t, list, separator, JA_CLASS_PHONE_GROUP, JA_CLASS_PHONE_SEPARATOR, nullptr);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_RETOKENIZE);
    return st;
}

qx_status_t ja_verbalise_telephone(norm_token *t) {
    const uint32_t c = t->token_class;
    if (c == JA_CLASS_PHONE_GROUP || c == JA_CLASS_PHONE_AREA) {
        qx_string digits;
        // Keeps only the digits, so an area code's brackets are dropped before reading.
        for (const char *p = t->text; *p; p++)
            if (isdigit((unsigned char)*p)) digits += *p;
        qx_string r;
        qx_status_t st = reading(digits.c_str(), (int64_t)1 << 32, r);
        if (st != QX_STATUS_SUCCESS) return st;
        // An area code is set off by 、 on both sides; a digit group is its reading alone.
        return set_rendered(t, c == JA_CLASS_PHONE_GROUP ? r : "、 " + r + "、");
    }
    // The brackets of an area code already part it from the groups.
    if (c == JA_CLASS_PHONE_SEPARATOR && !cjk_after_area_code(&JA_TELEPHONE, t)) {
        t->token_class = CLASS_PUNCTUATION;
        return set_rendered(t, "、");
    }
    return QX_STATUS_SUCCESS;
}

// ---- dates ----

qx_status_t ja_tag_date(language_analyser *, norm_token *t, token_list *list) {
    if (!tag_weighs_below(t, 5)) return QX_STATUS_SUCCESS;
    norm_token *p = t->prev;
    // A number with its counter: 月, 年 or 日.
    if (p && p->token_class == CLASS_CARDINAL && !p->space_after) {
        int32_t position = -1;
        if (strcmp(t->text, "月") == 0 && (position = list_position(p->text, MONTH_COUNT)) >= 0) {
            p->token_class = t->token_class = JA_CLASS_DATE_MONTH;
            p->table_index = t->table_index = position;
            return QX_STATUS_SUCCESS;
        }
        if (strcmp(t->text, "年") == 0 && strlen(p->text) == 4 && p->text[0] != '0' && digits_only(p->text)) {
            p->token_class = t->token_class = JA_CLASS_DATE_YEAR;
            return QX_STATUS_SUCCESS;
        }
        if (strcmp(t->text, "日") == 0 && (position = list_position(p->text, DAY_COUNT)) >= 0) {
            p->token_class = t->token_class = JA_CLASS_DATE_DAY;
            p->table_index = t->table_index = position;
            return QX_STATUS_SUCCESS;
        }
    }
    // A whole date in one token is cut at its separators.
    bool cut = false;
    // A one-word date is cut; failing that, the month word of a spaced date is cut. After a cut,
    // the year piece is marked a cardinal.
    qx_status_t st = cjk_cut_compact_date(t, list, &cut);
    if (st == QX_STATUS_SUCCESS && !cut) st = cjk_cut_spaced_date_words(t, list);
    if (st != QX_STATUS_SUCCESS) return st;
    if (cut) t->token_class = CLASS_CARDINAL;
    // Year, separator, month, separator, day (or day before month); a blank
    // may follow both separators (2024. 05. 01).
    norm_token *run[5];
    bool spaced = false;
    if (!cjk_date_run(t, run, &spaced)) return QX_STATUS_SUCCESS;
    norm_token *s1 = run[1], *s2 = run[3];
    // The year must be four digits and must not start with 0.
    if (!digits_only(t->text) || strlen(t->text) != 4 || t->text[0] == '0') return QX_STATUS_SUCCESS;
    // Both separators must be the same one of "-", "/" or ".", with a dropped dash counting as
    // "-". "2024-05/01" is rejected.
    const char *separator = cjk_date_separator(s1);
    if (!(strcmp(separator, "-") == 0 || strcmp(separator, "/") == 0 || strcmp(separator, ".") == 0) ||
        strcmp(separator, cjk_date_separator(s2)) != 0)
        return QX_STATUS_SUCCESS;
    norm_token *month = run[2], *day = run[4];
    if (!digits_only(month->text) || !digits_only(day->text) || strlen(month->text) > 2 || strlen(day->text) > 2)
        return QX_STATUS_SUCCESS;
    // If either part is not a valid month or day, the two are swapped. "2024/25/12" reads with
    // month 12 and day 25, while "2024/40/12" fails even after the swap.
    if (list_position(month->text, MONTH_COUNT) < 0 || list_position(day->text, DAY_COUNT) < 0) std::swap(month, day);
    const int32_t mp = list_position(month->text, MONTH_COUNT), dp = list_position(day->text, DAY_COUNT);
    if (mp < 0 || dp < 0) return QX_STATUS_SUCCESS;
    t->token_class = JA_CLASS_DATE_YEAR;
    // A dash dropped from the text left no separator token, so there is nothing to tag.
    for (norm_token *separator_token : {s1, s2})
        if (separator_token) separator_token->token_class = JA_CLASS_DATE_SEPARATOR;
    month->token_class = JA_CLASS_DATE_MONTH;
    month->table_index = mp;
    day->token_class = JA_CLASS_DATE_DAY;
    day->table_index = dp;
    return spaced ? cjk_date_word_sources(run) : QX_STATUS_SUCCESS;
}

qx_status_t ja_verbalise_date(norm_token *t) {
    const uint32_t c = t->token_class;
    const norm_token *n = t->next;
    // A date is said as one word: each part is glued over the separator (and
    // the blank after it) to the next part.
    const norm_token *after = token_next_word(t);
    // A year, month or day followed by a separator, or whose written word ended in a dropped dash,
    // is glued to what follows.
    if ((c == JA_CLASS_DATE_DAY || c == JA_CLASS_DATE_MONTH || c == JA_CLASS_DATE_YEAR) && after &&
        (after->token_class == JA_CLASS_DATE_SEPARATOR || cjk_dash_dropped_after(t)))
        t->glue_next = 1;
    // The counters 年, 月 and 日 carry the class of the number before them.
    const bool counter = strcmp(t->text, "年") == 0 || strcmp(t->text, "月") == 0 || strcmp(t->text, "日") == 0;
    if (c == JA_CLASS_DATE_YEAR) {
        if (counter) return set_rendered(t, "ネン");
        qx_string r;
        qx_status_t st = reading(t->text, 0, r);
        if (st != QX_STATUS_SUCCESS) return st;
        // A year followed by its counter leaves ネン to the counter. "2024-05-01" puts ネン on the
        // year's own reading.
        return set_rendered(t, n && n->token_class == JA_CLASS_DATE_YEAR ? r : r + "ネン");
    }
    if (c == JA_CLASS_DATE_MONTH) {
        if (counter) return set_rendered(t, "ガツ");
        if (t->table_index < 0 || t->table_index >= list_positions(MONTH_COUNT)) return QX_STATUS_SUCCESS;
        // Both "5" and "05" read from the same month row.
        const qx_string r = JA_MONTH_READINGS[reading_number(t->table_index, MONTH_COUNT)];
        return set_rendered(t, n && n->token_class == JA_CLASS_DATE_MONTH ? r : r + "ガツ");
    }
    if (c == JA_CLASS_DATE_DAY) {
        if (t->table_index < 0 || t->table_index >= list_positions(DAY_COUNT)) return QX_STATUS_SUCCESS;
        // The counter 日 got the same table_index as its number, so the number renders the row's
        // key and the counter renders the row's reading. A day with no counter after it renders
        // both.
        const ja_pair &day = JA_DAY_READINGS[reading_number(t->table_index, DAY_COUNT)];
        if (counter) return set_rendered(t, day.reading);
        return set_rendered(
            t, n && n->token_class == JA_CLASS_DATE_DAY ? qx_string(day.key) : qx_string(day.key) + day.reading);
    }
    return QX_STATUS_SUCCESS;
}


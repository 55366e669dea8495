// Japanese analyser and renderer: rule tables, classify and verbalise
// dispatch, finish pass, splitter and the constant tables.
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/cjk_rules.h"
#include "textnorm/cjk/japanese/japanese.h"
#include "textnorm/commit.h"
#include "textnorm/rule_support.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

namespace {

constexpr analyse_rule JA_TAG_RULES[] = {
    {JA_RULE_WORD, ja_tag_word},
    {JA_RULE_CUSTOM_PRONUNCIATION, ja_tag_custom_pronunciation},
    {JA_RULE_PUNCTUATION, ja_tag_punctuation},
    {JA_RULE_CARDINAL, ja_tag_cardinal},
    {JA_RULE_NEGATIVE, ja_tag_negative},
    {JA_RULE_RANGE, ja_tag_range},
    {JA_RULE_SYMBOL, ja_tag_symbol},
    {JA_RULE_DECIMAL, ja_tag_decimal},
    {JA_RULE_UNIT, ja_tag_unit},
    {JA_RULE_ALPHANUMERIC, ja_tag_alphanumeric},
    {JA_RULE_TIME, ja_tag_time},
    {JA_RULE_FRACTION, ja_tag_fraction},
    {JA_RULE_URL, ja_tag_url},
    {JA_RULE_MONEY, ja_tag_money},
    {JA_RULE_ABBREVIATION, ja_tag_abbreviation},
    {JA_RULE_TELEPHONE, ja_tag_telephone},
    {JA_RULE_DATE, ja_tag_date},
    {JA_RULE_PERIOD_LETTER, ja_tag_period_letter},
};

constexpr analyse_rule JA_CLASSIFY_RULES[] = {
    {JA_RULE_WORD, classify_word<CJK_CLASS_WEIGHTS>},         {JA_RULE_PUNCTUATION, ja_classify_punctuation},
    {JA_RULE_CARDINAL, ja_classify_cardinal}, {JA_RULE_SYMBOL, ja_classify_symbol},
    {JA_RULE_DECIMAL, ja_classify_decimal},
};

constexpr render_rule JA_VERBALISE_RULES[] = {
    {JA_RULE_WORD, ja_render_word},
    {JA_RULE_CUSTOM_PRONUNCIATION, ja_verbalise_custom_pronunciation},
    {JA_RULE_PUNCTUATION, ja_verbalise_punctuation},
    {JA_RULE_CARDINAL, ja_verbalise_cardinal},
    {JA_RULE_NEGATIVE, ja_verbalise_negative},
    {JA_RULE_RANGE, verbalise_range<JA_RANGE_READING>},
    {JA_RULE_SYMBOL, ja_verbalise_symbol},
    {JA_RULE_DECIMAL, ja_verbalise_decimal},
    {JA_RULE_UNIT, ja_verbalise_unit},
    {JA_RULE_ALPHANUMERIC, ja_verbalise_alphanumeric},
    {JA_RULE_TIME, ja_verbalise_time},
    {JA_RULE_FRACTION, ja_verbalise_fraction},
    {JA_RULE_URL, ja_verbalise_url},
    {JA_RULE_MONEY, ja_verbalise_money},
    {JA_RULE_ABBREVIATION, ja_verbalise_abbreviation},
    {JA_RULE_TELEPHONE, ja_verbalise_telephone},
    {JA_RULE_DATE, ja_verbalise_date},
    {JA_RULE_PERIOD_LETTER, ja_verbalise_period_letter},
};

constexpr render_rule JA_CONVERT_RULES[] = {
    {JA_RULE_WORD, ja_render_word},          {JA_RULE_PUNCTUATION, convert_punctuation},
    {JA_RULE_CARDINAL, ja_convert_cardinal}, {JA_RULE_SYMBOL, ja_convert_symbol},
    {JA_RULE_DECIMAL, ja_convert_decimal},
};

// Its own splitter and finish pass; Japanese words are compared as they are,
// with no upper-casing before the classify rules.
const analyser_ops JA_ANALYSER_OPS = {dispatch_tag, ja_split_token, ja_finish_tokens, analyser_destroy_with_trie,
                                      dispatch_classify_keep_case};
const renderer_ops JA_RENDERER_OPS = {renderer_destroy_plain, ja_verbalise_token, dispatch_convert};

const char SPELLED_CHARACTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool spelled_class(uint32_t c) {
    return c == JA_CLASS_ALPHANUMERIC || c == JA_CLASS_URL_KEYWORD || c == JA_CLASS_INITIAL || c == JA_CLASS_SPELLED;
}

// The pieces of one word share its source text: the same pointer settles it
// without reading a long word's text for every piece.
bool same_word(const norm_token *piece, const norm_token *first) {
    return piece->piece_index > 0 && piece->source_text && first->source_text &&
           (piece->source_text == first->source_text || strcmp(piece->source_text, first->source_text) == 0);
}

// Japanese readings are joined without blanks, and what one written word says
// is one output word: the readings of the pieces of each word not yet given
// out are joined in the first piece that says something, the others say
// nothing.
qx_status_t join_word_readings(token_list *list) {
    norm_token *t = list->head;
    while (t && t->committed) t = t->next;
    while (t) {
        norm_token *last = t;
        while (last->next && same_word(last->next, t)) last = last->next;
        norm_token *holder = nullptr;
        qx_string reading;
        int said = 0;
        uint8_t glue = 0;
        int32_t position = -1;  // the last fed word the pieces came from
        for (norm_token *p = t;; p = p->next) {
            position = p->word_position > position ? p->word_position : position;
            if (p->rendered && p->rendered[0]) {
                if (!holder) holder = p;
                reading += p->rendered;
                glue = p->glue_next;
                said++;
            }
            if (p == last) break;
        }
        if (said > 1) {
            if (token_set_rendered(holder, reading.c_str()) != QX_STATUS_SUCCESS) return tn_out_of_memory();
            holder->glue_next = glue;
            // The joined reading stands for every piece: it ends with the
            // last fed word of any of them.
            holder->word_position = position;
            for (norm_token *p = holder->next;; p = p->next) {
                token_clear_rendered(p);
                if (p == last) break;
            }
        }
        t = last->next;
    }
    return QX_STATUS_SUCCESS;
}

// Japanese letters are kana and CJK ideographs.
bool ja_letter(const language_characters *, const char *character, int length, bool) {
    const uint32_t cp = utf8_decode(character, length);
    return length == 3 && ((cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF));
}

// The Japanese inventory: CJK punctuation, kana and ideographs, and the
// alphabet.
qx_status_t ja_in_inventory(uint32_t language, const char *p, int n, bool *known) {
    const uint32_t cp = n == 3 ? utf8_decode(p, n) : 0;
    *known = (cp >= 0x3001 && cp <= 0x301F) || (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
             alphabet_index(language, p, n) >= 0;
    return QX_STATUS_SUCCESS;
}

const char *const JA_LEADING_MARKS[] = {"！", "？", "。", nullptr};

// A token of dashes only.
bool is_dash_word(const norm_token *t) { return t->text[0] == '-' && strspn(t->text, "-") == strlen(t->text); }

// Spoken words: numerals, decimal digits, the decimal point word 点, a
// small multiplier after a decimal's digits, operator words and dashes wait
// for the next word, and so does a blank after one of them (with blanks
// between the words a number said over several words is still read whole);
// any other blank does not.
bool ja_spoken_held(const norm_token *t) {
    if (t->join_state == JOIN_SPACE) {
        const norm_token *w = token_prev_word(t);
        return w && ja_spoken_held(w);
    }
    return class_in(t, CLASS_CARDINAL, JA_CLASS_DECIMAL_DIGITS) || commit_word_is(t, "点") ||
           t->token_class == JA_CLASS_SYMBOL || is_dash_word(t) || ja_multiplier_after_decimal(t);
}

// Kana, an ideograph, or 々 and 〇 among them.
bool japanese_character(uint32_t cp) {
    return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF) || cp == 0x3005 || cp == 0x3007;
}

// A dash written on kana or kanji stays in spoken text: before a numeral it
// is the number's sign (気温は-五度: -5), elsewhere a mark of the text. It
// waits for the word after it (ja_spoken_held), so this reads the same
// however the words were cut.
bool ja_spoken_dash_kept(const norm_token *before, const norm_token *after) {
    if (before && !token_is_blank(before) && before->text[0]) {
        const char *end = before->text + strlen(before->text);
        const char *last = utf8_prev_char(end, before->text);
        if (japanese_character(utf8_decode(last, (int)(end - last)))) return true;
    }
    if (after && !token_is_blank(after) && after->text[0]) {
        const int n = utf8_char_len(after->text);
        if (n > 0 && japanese_character(utf8_decode(after->text, n))) return true;
    }
    return false;
}

// The written word before a blank as a part of a date written with blanks
// (2024- 5- 1, 2024. 5. 1): one to four digits and a date separator, as the
// history holds them before the date is read ("2024-", or "2024" and "."). Its
// first token, separator and digit count; false when it is none.
bool date_part_before(const norm_token *blank, const norm_token **first, char *separator, size_t *digits) {
    const norm_token *w = blank->prev;
    if (!w) return false;
    const char *text = w->text;
    *first = w;
    if (strlen(text) == 1 && w->prev && !w->prev->space_after) {
        *first = w->prev;  // the separator cut off its number
        *separator = text[0];
        text = w->prev->text;
    } else {
        const size_t n = strlen(text);
        *separator = n > 1 ? text[n - 1] : 0;
    }
    *digits = strspn(text, "0123456789");
    const size_t rest = *first == w ? 1 : 0;
    return *separator && strchr("-/.", *separator) && *digits >= 1 && *digits <= 4 &&
           strlen(text) == *digits + rest;
}

// A blank after the year of a date written with blanks, or after its month,
// waits: the day decides whether it is one, and may still be on its way.
bool in_spaced_date(const norm_token *blank) {
    const norm_token *first = nullptr;
    char separator = 0, year_separator = 0;
    size_t digits = 0, year_digits = 0;
    if (!date_part_before(blank, &first, &separator, &digits)) return false;
    if (digits == 4) return first->text[0] != '0';
    const norm_token *year = nullptr;
    return digits <= 2 && first->prev && token_is_blank(first->prev) &&
           date_part_before(first->prev, &year, &year_separator, &year_digits) && year_digits == 4 &&
           year_separator == separator && year->text[0] != '0';
}

// Written text: a space waits after a number, a unit, minutes, an hour, a day
// or a month, or inside a date written with blanks; any other class not
// complete at once waits.
bool ja_written_held(const text_normalizer *, const norm_token *t) {
    return t->token_class != JA_CLASS_SPACE ||
           class_in(t->prev, CLASS_CARDINAL, JA_CLASS_UNIT, JA_CLASS_TIME_MINUTES, JA_CLASS_TIME_HOUR,
                                     JA_CLASS_DATE_DAY, JA_CLASS_DATE_MONTH) ||
           in_spaced_date(t);
}

constexpr written_commit JA_WRITTEN_COMMIT =
    written_commit{}
        .with_complete({CLASS_WORD, CLASS_CUSTOM, JA_CLASS_TIME_AM_PM, JA_CLASS_CURRENCY, JA_CLASS_ABBREVIATION})
        .with_symbol_class(JA_CLASS_SYMBOL)
        .with_symbol_waits({{"(", JA_RULE_TELEPHONE}, {"/", JA_RULE_FRACTION}})
        .with_checks({{JA_RULE_URL, SENTENCE_PERIOD},
                      {JA_RULE_ABBREVIATION, SENTENCE_PERIOD},
                      {JA_RULE_TIME, TIME},
                      {JA_RULE_CARDINAL, COMMA_AFTER_NUMBER_OR_UNCLASSIFIED},
                      {JA_RULE_NEGATIVE, COMMA_AFTER_NUMBER_OR_UNCLASSIFIED},
                      {JA_RULE_DECIMAL, PERIOD_AFTER_NUMBER}})
        .with_numbers({CLASS_CARDINAL, CLASS_NEGATIVE})
        .with_time_parts({JA_CLASS_TIME_SECONDS, JA_CLASS_TIME_MINUTES, JA_CLASS_TIME_HOUR})
        .with_short_class(JA_CLASS_ALPHANUMERIC)
        .with_held(ja_written_held);

}  // namespace

// In rule-class order, except that the alphanumeric rule runs before the unit
// rule.
constexpr int32_t JA_CLASS_ORDER[JA_RULE_COUNT] = {
    JA_RULE_WORD,         JA_RULE_CUSTOM_PRONUNCIATION,
    JA_RULE_PUNCTUATION,  JA_RULE_CARDINAL,
    JA_RULE_NEGATIVE,     JA_RULE_RANGE,
    JA_RULE_SYMBOL,       JA_RULE_DECIMAL,
    JA_RULE_ALPHANUMERIC, JA_RULE_UNIT,
    JA_RULE_TIME,         JA_RULE_FRACTION,
    JA_RULE_URL,          JA_RULE_MONEY,
    JA_RULE_ABBREVIATION, JA_RULE_TELEPHONE,
    JA_RULE_DATE,         JA_RULE_PERIOD_LETTER,
};

constexpr class_weight_table<JA_CLASS_COUNT> JA_TAG_WEIGHTS = class_weights_by_name<JA_CLASS_COUNT>({
    {CLASS_NONE, 0},
    {CLASS_WORD, 1},
    {CLASS_CUSTOM, 100},
    {CLASS_PUNCTUATION, 0.5f},
    {CLASS_CARDINAL, 1},
    {CLASS_NEGATIVE, 1},
    {CLASS_RANGE, 1},
    {JA_CLASS_SYMBOL, 1},
    {JA_CLASS_ALPHANUMERIC, 0.5f},
    {JA_CLASS_DECIMAL_POINT, 2},
    {JA_CLASS_DECIMAL_DIGITS, 4},
    {JA_CLASS_UNIT, 4},
    {JA_CLASS_UNIT_PER, 2},
    {JA_CLASS_TIME_COLON, 3},
    {JA_CLASS_TIME_SECONDS, 3},
    {JA_CLASS_TIME_MINUTES, 3},
    {JA_CLASS_TIME_HOUR, 3},
    {JA_CLASS_TIME_AM_PM, 3},
    {JA_CLASS_FRACTION_SLASH, 2},
    {JA_CLASS_URL_DOT, 1},
    {JA_CLASS_URL_COLON, 1},
    {JA_CLASS_URL_KEYWORD, 10},
    {JA_CLASS_URL_DOMAIN, 11},
    {JA_CLASS_MONEY, 5},
    {JA_CLASS_CURRENCY, 5},
    {JA_CLASS_NEGATIVE_MONEY, 5},
    {JA_CLASS_ABBREVIATION, 5},
    {JA_CLASS_PHONE_GROUP, 2},
    {JA_CLASS_PHONE_AREA, 2},
    {JA_CLASS_PHONE_SEPARATOR, 2},
    {JA_CLASS_DATE_SEPARATOR, 5},
    {JA_CLASS_DATE_DAY, 5},
    {JA_CLASS_DATE_MONTH, 5},
    {JA_CLASS_DATE_YEAR, 5},
    {JA_CLASS_INITIAL, 2},
    {JA_CLASS_INITIAL_PERIOD, 2},
    {JA_CLASS_SPELLED, 2},
    {JA_CLASS_SPACE, 0.5f},
});
constexpr class_roles ja_class_roles = class_roles{}
                                       .with_date_day(JA_CLASS_DATE_DAY)
                                       .with_date_month(JA_CLASS_DATE_MONTH)
                                       .with_date_year(JA_CLASS_DATE_YEAR)
                                       .with_date_separator(JA_CLASS_DATE_SEPARATOR)
                                       .with_run_start(CLASS_WORD)
                                       .with_run_end(JA_CLASS_SYMBOL)
                                       .with_run_follow(CLASS_PUNCTUATION)
                                       .with_space_class(JA_CLASS_SPACE)
                                       .with_punctuation_class(CLASS_PUNCTUATION)
                                       .with_custom_class(CLASS_CUSTOM)
                                       .with_attached_class(CLASS_PUNCTUATION)
                                       .with_spelled_class(CLASS_NONE)
                                       .with_rendered_spelled_class(CLASS_NONE);

uint32_t ja_merged_class(uint32_t first, uint32_t last) {
    if (last == JA_CLASS_MONEY) return first == CLASS_CARDINAL ? JA_CLASS_MONEY : JA_CLASS_NEGATIVE_MONEY;
    return first;
}

bool ja_is_group_separator(const char *text) { return text && (strcmp(text, ",") == 0 || strcmp(text, "、") == 0); }

const merge_callbacks JA_MERGE_CALLBACKS = {ja_merged_class, ja_is_group_separator, nullptr};

// The renderer reads the tokens in list order: once the last is read, the
// readings of each written word are joined (a rule may still read a piece of
// the word before it until then).
qx_status_t ja_verbalise_token(language_renderer *r, norm_token *t, token_list *list) {
    const qx_status_t st = dispatch_verbalise(r, t, list);
    return st == QX_STATUS_SUCCESS && !t->next ? join_word_readings(list) : st;
}

qx_status_t ja_finish_tokens(const language_rules *rules, token_list *list) {
    character_cuts cuts(list);
    for (norm_token *t = list->head; t; t = t->next) {
        if (!spelled_class(t->token_class)) continue;
        // One character per token: the pieces after it keep its class, so
        // this loop reaches each of them next.
        norm_token *last = t;
        qx_status_t st = cuts.cut(t, SPELLED_CUT_CHARACTERS_OR_BYTE, &last);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_SPLIT_TOKEN);
            return st;
        }
        st = utf8_upper_in_place(t->text);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_UPPER_CASE);
            return st;
        }
        t->token_class = JA_CLASS_SPELLED;
        const char *at = t->text[0] && !t->text[1] ? strchr(SPELLED_CHARACTERS, t->text[0]) : nullptr;
        t->table_index = at ? (int32_t)(at - SPELLED_CHARACTERS) : -1;
    }
    const qx_status_t st = cuts.finish();
    if (st != QX_STATUS_SUCCESS) return st;
    set_join_states(rules->roles, false, list);
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_split_token(language_analyser *a, norm_token **tp, token_list **pieces, uint8_t *again) {
    *pieces = nullptr;
    *again = 0;
    norm_token *t = *tp;
    if (t->token_class != CLASS_NONE || !t->text[0]) return QX_STATUS_SUCCESS;
    bool hyphen = false, tilde = false, symbol = false;
    for (const char *p = t->text; *p;) {
        const int n = utf8_char_len(p);
        if (n == 0) {
            error_push(&ERR_ARG_INVALID, "text");
            return QX_STATUS_INVALID_ARGUMENT;
        }
        if (*p == '-') hyphen = true;
        if (*p == '~') tilde = true;
        if (!symbol) {
            int matched = 0;
            int32_t length = 0;
            qx_status_t st = match_symbol_prefix(LANG_JA, p, &matched, &length);
            if (st != QX_STATUS_SUCCESS) {
                error_push_step(STEP_SYMBOL_MATCH);
                return st;
            }
            symbol = matched != 0;
        }
        p += n;
    }
    if (!symbol && !hyphen && !tilde) return QX_STATUS_SUCCESS;
    return cjk_cut_word(a, t, t->text, symbol ? 0 : hyphen ? '-' : '~', false, pieces, again);
}

constexpr language_rules JA_RULES = with_shared_defaults(
    language_rules{}
        .with_rule_class_order(JA_CLASS_ORDER)
        .with_rule_class_count(JA_RULE_COUNT)
        .with_tag_rules(rule_table(JA_TAG_RULES))
        .with_classify_rules(rule_table(JA_CLASSIFY_RULES))
        .with_verbalise_rules(rule_table(JA_VERBALISE_RULES))
        .with_convert_rules(rule_table(JA_CONVERT_RULES))
        .with_roles(&ja_class_roles)
        .with_unit_symbols(JA_UNIT_SYMBOLS.text)
        .with_unit_symbol_count(JA_UNIT_COUNT)
        .with_unit_trie_pushes_build_step(true)
        .with_analyser(&JA_ANALYSER_OPS)
        .with_renderer(&JA_RENDERER_OPS)
        .with_analyser_failure_id(STEP_JA_ANALYSER)
        .with_renderer_failure_id(STEP_JA_RENDERER)
        .with_segmenter(&JA_SEGMENTER_OPS)
        .with_segmenter_failure_id(STEP_ALLOC_JA_SEGMENTER)
        .with_characters(
            language_characters{}
                .with_is_letter(ja_letter)
                .with_hyphen_is_letter(false)
                .with_spells_letters(false)
                .with_punctuation("！ ？ 。 、 ： . : , ? !")
                .with_symbols_before(
                    "' % & \n ( ) （ ） 【 】 [ ] ［ ］ 〈 〉 《 》 「 」 『 』 〒 ＃ _ @ + = / 〃 〄 々 〆 "
                    "〓 \" 〔 〕 〖 〗 〘 〙 〚 〛 〝 〞 〟 °C ºC °F ºF ° º")
                .with_symbols_after("〇 × ÷ … ” “")
                .with_folds_fullwidth(true)
                .with_alphabet_before("[ ] ~ \xE3\x80\x80 ､ ･ ！ ＃ ％ ＆ （ ） ＋ ， － ． ／ ０ １ ２ ３ ４ ５ ６ ７ "
                                      "８ ９ ： ＝ ？ ＠ Ａ "
                                      "Ｂ Ｃ Ｄ Ｅ Ｆ Ｇ Ｈ Ｉ Ｊ Ｋ Ｌ Ｍ Ｎ Ｏ Ｐ Ｑ Ｒ Ｓ Ｔ Ｕ Ｖ Ｗ Ｘ Ｙ "
                                      "Ｚ ［ ］ ＿ ａ ｂ ｃ ｄ ｅ ｆ ｇ ｈ ｉ ｊ ｋ ｌ ｍ ｎ ｏ ｐ ｑ ｒ ｓ ｔ ｕ ｖ "
                                      "ｗ ｘ ｙ ｚ ｛ ｜ ｝ ～")
                .with_in_inventory(ja_in_inventory))
        .with_leading_marks(JA_LEADING_MARKS)
        .with_spoken_dash_kept(ja_spoken_dash_kept)
        .with_spoken_held(ja_spoken_held)
        .with_written_commit(&JA_WRITTEN_COMMIT));

// Steps the Korean and Japanese rule sets share.
#include "textnorm/cjk/cjk_rules.h"

#include <string.h>

#include <initializer_list>
#include <utility>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/cjk_class_weights.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

namespace {

bool is_space(const norm_token *t) { return t && (t->join_state == JOIN_SPACE || strcmp(t->text, " ") == 0); }

bool is_number(const norm_token *t) {
    return t && (t->token_class == CLASS_CARDINAL || t->token_class == CLASS_NEGATIVE ||
                 t->token_class == CJK_CLASS_DECIMAL_DIGITS);
}

// Digits from b to e after an optional "-", at least one.
bool signed_digits(const char *b, const char *e) {
    if (b < e && *b == '-') b++;
    if (b >= e) return false;
    for (; b < e; b++)
        if (!is_digit(*b)) return false;
    return true;
}

bool letters_only(const char *s) {
    if (!s[0]) return false;
    for (; *s; s++)
        if (!is_ascii_letter(*s)) return false;
    return true;
}

qx_status_t set_source(norm_token *t, const qx_string &source) {
    if (t->source_text && source == t->source_text) return QX_STATUS_SUCCESS;
    char *copy = tn_text_new(source.c_str(), source.size());
    if (!copy) return tn_out_of_memory();
    tn_text_release(t->source_text);
    t->source_text = copy;
    return QX_STATUS_SUCCESS;
}

// b is written right after a, with no blank between: a has no blank after
// it, or both are pieces of one written word ("2024/").
bool glued(const norm_token *a, const norm_token *b) {
    if (!b || is_space(b)) return false;
    return !a->space_after || token_same_source(a, b);
}

// The pieces a word is cut into (each with whether a blank follows it inside
// the word) as tokens of that word; *pieces stays NULL when the cut gives the
// word back unchanged.
qx_status_t make_pieces(const norm_token *t, const qx_vector<std::pair<qx_string, int>> &cut,
                        bool space_after_pieces, token_list **pieces, uint8_t *again) {
    // A cut that gives the word back unchanged would be cut again without end.
    if (cut.empty() || (cut.size() == 1 && cut[0].first == t->text)) return QX_STATUS_SUCCESS;
    token_list *out = nullptr;
    qx_status_t st = token_list_new(&out);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_BUILD_TOKEN_LIST);
        return st;
    }
    const int32_t n = (int32_t)cut.size();
    for (int32_t i = 0; i < n; i++) {
        char *piece = mem_strdup(cut[(size_t)i].first.c_str());
        norm_token *made = nullptr;
        if (!piece) {
            st = tn_out_of_memory();
        } else {
            const int space = i + 1 == n ? t->space_after : space_after_pieces ? 1 : cut[(size_t)i].second;
            st = token_new_piece_of(t, piece, 0, space, n - i - 1, i, &made);
        }
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_BUILD_TOKEN_LIST);
            token_list_free(out);
            return st;
        }
        token_list_push(out, made);
    }
    *pieces = out;
    *again = 1;
    return QX_STATUS_SUCCESS;
}

// Digits, or a currency sign and digits ($5, ₩1,000, €5, ¥5), start s.
bool amount_starts(const char *s) {
    const unsigned char *u = (const unsigned char *)s;
    if (u[0] == '$') u += 1;
    else if (u[0] == 0xC2 && u[1] >= 0xA2 && u[1] <= 0xA5) u += 2;  // ¢ £ ¤ ¥
    else if (u[0] == 0xE2 && u[1] == 0x82) u += 3;                   // ₠ to ₿
    return is_digit((char)u[0]);
}

// A word that is one range glued together, a number with its unit, counter,
// currency or sign on either side of one "-" or "~" (5-10km, 10명-20명,
// 5kg-10kg, 3~5kg, ₩1,000-₩2,000), either number with a minus sign (-5~10,
// -5~-10°C, -5-10): the byte offset of that mark, else 0.
size_t glued_range_mark(const char *s) {
    const size_t first = s[0] == '-' ? 1 : 0;
    size_t at = 0;
    for (size_t i = first; s[i]; i++) {
        if (s[i] != '-' && s[i] != '~') continue;
        if (at && i == at + 1 && s[i] == '-') continue;  // the second number's sign
        if (at) return 0;
        at = i;
    }
    if (!at) return 0;
    const char *second = s + at + 1;
    return amount_starts(s + first) && amount_starts(second + (*second == '-' ? 1 : 0)) ? at : 0;
}

}  // namespace

bool cjk_dash_dropped_after(const norm_token *t) {
    const size_t n = strlen(t->text);
    return t->source_text && strncmp(t->source_text, t->text, n) == 0 && strcmp(t->source_text + n, "-") == 0 &&
           is_space(t->next);
}

qx_status_t cjk_cut_word(language_analyser *a, const norm_token *t, const char *text, char separator,
                         bool space_after_pieces, token_list **pieces, uint8_t *again) {
    *pieces = nullptr;
    *again = 0;
    if (!utf8_is_valid(text)) {
        error_push(&ERR_ARG_INVALID, "text");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // The pieces, and whether a blank follows each inside the word.
    qx_vector<std::pair<qx_string, int>> cut;
    const size_t length = strlen(text);
    if (const size_t mark = glued_range_mark(t->text)) {
        // The range mark is a piece of its own, where a cut at it would drop
        // it (5-10km would read 5 10 km) or glue it to the second number as
        // a minus sign (10%-20%); the pieces are cut again.
        const qx_string word = t->text;
        cut = {{word.substr(0, mark), 0}, {word.substr(mark, 1), 0}, {word.substr(mark + 1), 0}};
        qx_status_t st = make_pieces(t, cut, space_after_pieces, pieces, again);
        if (st == QX_STATUS_SUCCESS && *pieces) (*pieces)->head->next->token_class = CLASS_RANGE;
        return st;
    } else if (separator == '~' && length > 1 && (text[0] == '~' || text[length - 1] == '~')) {
        // A tilde at an end of the word (~5, 5~) separates nothing: it is a
        // piece of its own, kept as written, not dropped as a separator.
        const bool first = text[0] == '~';
        const qx_string rest = first ? qx_string(text + 1) : qx_string(text, length - 1);
        cut = first ? decltype(cut){{"~", 0}, {rest, 0}} : decltype(cut){{rest, 0}, {"~", 0}};
    } else {
        // Lenient: a letter the language has no name for (é) is a piece like
        // any other, as it is in the words the engine hears.
        tokenizer *tk = a->tokenizer;
        token_list *list = nullptr;
        const char sep = separator ? separator : tk->ops->word_separator();
        qx_status_t st = tk->ops->tokenize_text(
            tk->state, text, sep, tokenize_options{}.with_lenient(true).with_match_symbols(!separator), &list);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_RETOKENIZE);
            return st;
        }
        st = tn_catch_out_of_memory([&] {
            for (norm_token *c = list ? list->head : nullptr; c; c = c->next) cut.emplace_back(c->text, c->space_after);
            return QX_STATUS_SUCCESS;
        });
        token_list_free(list);
        if (st != QX_STATUS_SUCCESS) return st;
    }
    return make_pieces(t, cut, space_after_pieces, pieces, again);
}

qx_status_t cjk_cut_word_at(const norm_token *t, size_t at, token_list **pieces, uint8_t *again) {
    *pieces = nullptr;
    *again = 0;
    const size_t length = strlen(t->text);
    if (at == 0 || at >= length) return QX_STATUS_SUCCESS;
    const qx_vector<std::pair<qx_string, int>> cut = {{qx_string(t->text, at), 1}, {t->text + at, 0}};
    return make_pieces(t, cut, true, pieces, again);
}

qx_status_t cjk_tag_digits(language_analyser *a, norm_token *t, token_list *list, uint64_t boundary_options,
                           qx_status_t (*join)(norm_token *last, token_list *list)) {
    if (!digits_only(t->text)) return QX_STATUS_SUCCESS;
    t->token_class = CLASS_CARDINAL;
    int may_end = 0;
    qx_status_t st = token_at_boundary(a->language, a->rules->roles, boundary_options, t, ".", &may_end);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_BOUNDARY);
    // Letters cut off after the digits (5,000km, 5,000mAh) end the number
    // too, and so do a percent or degree sign written on it (2,500%,
    // 1,000°C).
    const norm_token *n = t->space_after ? nullptr : t->next;
    if (n && (is_ascii_letter(n->text[0]) || text_is(n, "%") || text_is(n, "\xEF\xBC\x85") ||
              strncmp(n->text, "\xC2\xB0", 2) == 0 || strncmp(n->text, "\xC2\xBA", 2) == 0))
        may_end = 1;
    if (may_end && strlen(t->text) == 3 && (st = join(t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_JOIN_NUMBER_GROUPS);
    return QX_STATUS_SUCCESS;
}

qx_status_t cjk_tag_range(analyse_rule_fn number, const class_weight_table<CJK_CLASS_COUNT> &weights,
                          language_analyser *a, norm_token *t, token_list *list) {
    if (is_lone_dash(t)) {
        t->token_class = CLASS_RANGE;
        return QX_STATUS_SUCCESS;
    }
    // A tilde written as a word of its own between two written words that
    // start with a number or an amount (5 ~ 10도, 5km ~ 10km) is their range
    // mark, as when written together (5~10도).
    if (text_is(t, "~") && t->pieces_after == 0 && t->piece_index == 0) {
        // The blanks after t may not be marked as blanks yet.
        const norm_token *before = token_prev_word(t), *after = t->next;
        while (after && (after->join_state == JOIN_SPACE || token_is_blank(after))) after = after->next;
        // A written word, or its last piece before the tilde (気温は5 ~ 10度).
        auto starts_amount = [](const norm_token *w) {
            for (const char *s : {w->source_text, w->text})
                if (s && amount_starts(s + (s[0] == '-' ? 1 : 0))) return true;
            return false;
        };
        if (before && after && starts_amount(before) && starts_amount(after)) t->token_class = CLASS_RANGE;
        return QX_STATUS_SUCCESS;
    }
    int found = 0;
    int32_t at = 0;
    is_digits_sep_digits(t->text, '-', &found, &at);
    if (!found) is_digits_sep_digits(t->text, '~', &found, &at);
    if (!found) return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at(at, t, list);
    norm_token *separator = t->next;
    if (st == QX_STATUS_SUCCESS) st = token_split_first_byte(separator, list);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *after = separator->next;
    for (norm_token *n : {t, after})
        if (class_weight(weights.weight, CJK_CLASS_COUNT, n->token_class) < 1 &&
            (st = number(a, n, list)) != QX_STATUS_SUCCESS)
            return fail(st, STEP_TAG_RANGE_NUMBER);
    separator->token_class = CLASS_RANGE;
    return QX_STATUS_SUCCESS;
}

qx_status_t cjk_tag_fraction(analyse_rule_fn tag, uint32_t slash_class, const char *tag_site, language_analyser *a,
                             norm_token *t, token_list *list) {
    const char *s = t->text;
    const char *slash = strchr(s, '/');
    if (!slash || strchr(slash + 1, '/') || !signed_digits(s, slash) || !signed_digits(slash + 1, s + strlen(s)))
        return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at((int32_t)(slash - s), t, list);
    norm_token *bar = t->next;
    if (st == QX_STATUS_SUCCESS) st = token_split_first_byte(bar, list);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *after = bar->next;
    if ((st = tag(a, t, list)) != QX_STATUS_SUCCESS || (st = tag(a, after, list)) != QX_STATUS_SUCCESS)
        return fail(st, tag_site);
    if (is_number(bar->prev) && is_number(bar->next)) bar->token_class = slash_class;
    return QX_STATUS_SUCCESS;
}

bool cjk_is_country_code(const norm_token *t) {
    const norm_token *plus = t->prev;  // no blank between: written together
    if (!digits_only(t->text) || !text_is(plus, "+")) return false;
    const norm_token *before = token_prev_word(plus);
    return !before || (before->token_class != CLASS_CARDINAL && before->token_class != CLASS_NEGATIVE &&
                       before->token_class != CJK_CLASS_DECIMAL_DIGITS);
}

qx_status_t cjk_plus_signs_number(language_analyser *a, const norm_token *t,
                                  qx_status_t (*measure)(language_analyser *a, const char *text, bool *is),
                                  bool *sign) {
    *sign = false;
    // What is written on a number, and the words after it in text without
    // blanks (5,000원늘었다): letters (a unit the tables may not know,
    // 5,000mAh) or a percent sign, or a unit or currency in its first
    // characters (no name is longer than four).
    auto written_on = [&](const char *x) -> qx_status_t {
        *sign = is_ascii_letter(x[0]) || x[0] == '%' || strncmp(x, "\xEF\xBC\x85", 3) == 0;
        for (size_t end = 0, k = 0; !*sign && k < 4 && x[end]; k++) {
            const int n = utf8_char_len(x + end);
            if (n <= 0) break;
            end += (size_t)n;
            const qx_string start(x, end);
            qx_status_t st = measure(a, start.c_str(), sign);
            if (st != QX_STATUS_SUCCESS) return st;
        }
        return QX_STATUS_SUCCESS;
    };
    // Digit groups after the digits (+5,000원): what follows the last one
    // decides, also when it is written on that group, not cut off yet.
    const char *glued = nullptr;
    t = last_digit_group(t, ",", &glued);
    if (glued) return written_on(glued);
    const norm_token *n = t->next;
    if (!t->space_after && text_is(n, ".") && !n->space_after && n->next && is_digit(n->next->text[0])) {
        *sign = true;
        return QX_STATUS_SUCCESS;
    }
    // A piece of the same written word after the digits.
    if (n && n->text[0] && !token_is_blank(n) && token_same_source(t, n)) return written_on(n->text);
    // The next word: the blanks after t may not be marked as blanks yet.
    const norm_token *w = t->next;
    while (w && (w->join_state == JOIN_SPACE || token_is_blank(w))) w = w->next;
    if (!w) return QX_STATUS_SUCCESS;
    // A word not cut yet: the marks that close it (€), %.) are not part of
    // the measure.
    const qx_string word(w->text, without_closing_marks(w->text));
    if (word == "%" || word == "\xEF\xBC\x85") {
        *sign = true;
        return QX_STATUS_SUCCESS;
    }
    return measure(a, word.c_str(), sign);
}

namespace {

// ")" closing "(" and two to four digits that start with 0, written
// together (02, 031, 0467): an area code cut at its brackets.
bool closes_area_code(const norm_token *t) {
    if (!t || t->text[0] != ')' || t->text[1]) return false;
    const norm_token *digits = t->prev, *open = digits ? digits->prev : nullptr;
    if (!open || open->text[0] != '(' || open->text[1] || digits->text[0] != '0') return false;
    // Written together: no blank after a token, or pieces of one word.
    auto joined = [](const norm_token *a, const norm_token *b) { return !a->space_after || token_same_source(a, b); };
    const size_t n = strlen(digits->text);
    return n >= 2 && n <= 4 && digits_only(digits->text) && joined(open, digits) && joined(digits, t);
}

}  // namespace

bool cjk_continues_telephone(const telephone_classes *c, const norm_token *t) {
    const norm_token *p = token_prev_word(t), *first = nullptr;
    for (; p && (p->token_class == c->digits || p->token_class == c->separator); p = token_prev_word(p)) first = p;
    if (p && (p->token_class == c->area || closes_area_code(p))) return true;
    return first && first->token_class == c->digits && cjk_is_country_code(first);
}

bool cjk_after_area_code(const telephone_classes *c, const norm_token *t) {
    const norm_token *p = token_prev_word(t);
    return p && (p->token_class == c->area || closes_area_code(p));
}

qx_status_t cjk_cut_telephone_dash(const telephone_classes *c, norm_token *t, token_list *list, bool *cut) {
    *cut = false;
    const char *s = t->text;
    if (s[0] != '-' || !s[1] || !digits_only(s + 1) || !cjk_continues_telephone(c, t)) return QX_STATUS_SUCCESS;
    const qx_status_t st = token_split_first_byte(t, list);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    t->token_class = c->separator;
    t->next->token_class = c->digits;
    *cut = true;
    return QX_STATUS_SUCCESS;
}

qx_status_t cjk_cut_glued_am_pm(norm_token *t, token_list *list, bool *cut) {
    *cut = false;
    const char *s = t->text;
    size_t digits = 0;
    while (is_digit(s[digits])) digits++;
    const char *half = s + digits;
    const bool am_pm = (half[0] == 'a' || half[0] == 'A' || half[0] == 'p' || half[0] == 'P') &&
                       (half[1] == 'm' || half[1] == 'M') && !half[2];
    if (!am_pm || digits == 0 || digits > 2) return QX_STATUS_SUCCESS;
    const qx_string number(s, digits);
    const bool minutes = text_is(t->prev, ":") && digits == 2;
    if (!minutes && digits_exceed(number.c_str(), 12)) return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at((int32_t)digits, t, list);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_SPLIT_TOKEN);
        return st;
    }
    t->next->token_class = CLASS_NONE;
    t->next->table_index = -1;
    *cut = true;
    return QX_STATUS_SUCCESS;
}

qx_status_t cjk_tag_unit_after_letters(const language_analyser *a, norm_token *t, uint32_t letters_class,
                                       uint32_t unit_class, bool *taken) {
    *taken = false;
    norm_token *p = t->prev;
    if (!p || (p->token_class != letters_class && p->token_class != unit_class) || !letters_only(t->text))
        return QX_STATUS_SUCCESS;
    int32_t before = p->token_class == unit_class ? p->table_index : -1, unit = -1;
    qx_status_t st = QX_STATUS_SUCCESS;
    if (p->token_class == letters_class && letters_only(p->text)) st = unit_of(a, p->text, &before);
    if (st == QX_STATUS_SUCCESS && before >= 0) st = unit_of(a, t->text, &unit);
    if (st != QX_STATUS_SUCCESS || before < 0 || unit < 0) return st;
    p->token_class = t->token_class = unit_class;
    p->table_index = before;
    t->table_index = unit;
    *taken = true;
    return QX_STATUS_SUCCESS;
}

qx_status_t cjk_cut_compact_date(norm_token *t, token_list *list, bool *cut) {
    *cut = false;
    const char *s = t->text;
    if (strlen(s) < 8 || !is_digits_prefix(s, 4) || !s[4] || !strchr("-/.", s[4])) return QX_STATUS_SUCCESS;
    const char separator = s[4];
    const size_t month = strspn(s + 5, "0123456789");
    if (month < 1 || month > 2 || s[5 + month] != separator) return QX_STATUS_SUCCESS;
    const char *day = s + 5 + month + 1;
    const size_t day_length = strspn(day, "0123456789");
    if (day_length < 1 || day_length > 2 || day[day_length]) return QX_STATUS_SUCCESS;
    norm_token *cur = t;
    for (size_t at : {(size_t)4, month}) {
        qx_status_t st = token_split_at((int32_t)at, cur, list);
        if (st == QX_STATUS_SUCCESS) st = token_split_first_byte(cur->next, list);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_RETOKENIZE);
            return st;
        }
        cur = cur->next->next;
    }
    *cut = true;
    return QX_STATUS_SUCCESS;
}

bool cjk_date_run(norm_token *t, norm_token *run[5], bool *spaced) {
    run[0] = t;
    *spaced = false;
    for (int i = 1; i < 5; i += 2) {
        norm_token *number = run[i - 1], *separator = nullptr, *after = nullptr;
        if (glued(number, number->next)) {
            separator = number->next;
            after = separator->next;
            if (!is_space(after) && !glued(separator, after)) return false;
        } else if (cjk_dash_dropped_after(number)) {
            after = number->next;
        } else {
            return false;
        }
        const bool blank = is_space(after);
        if (blank) after = after->next;
        if (i == 1) *spaced = blank;
        if (blank != *spaced || !after || is_space(after)) return false;
        run[i] = separator;
        run[i + 1] = after;
    }
    return true;
}

qx_status_t cjk_cut_spaced_date_words(norm_token *t, token_list *list) {
    if (strlen(t->text) != 4 || !digits_only(t->text)) return QX_STATUS_SUCCESS;
    // The year's separator: a piece of its word, or a dash dropped from it.
    const norm_token *separator = glued(t, t->next) ? t->next : nullptr;
    if (!separator && !cjk_dash_dropped_after(t)) return QX_STATUS_SUCCESS;
    const norm_token *blank = separator ? separator->next : t->next;
    if (!is_space(blank) || !blank->next) return QX_STATUS_SUCCESS;
    norm_token *month = blank->next;
    const size_t digits = strspn(month->text, "0123456789");
    if (month->token_class != CLASS_NONE || digits < 1 || digits > 2 || !month->text[digits] ||
        !strchr("-/.", month->text[digits]) || month->text[digits + 1])
        return QX_STATUS_SUCCESS;
    if (month->text[digits] == '-') {
        // The dash goes as the renderer drops it; the word's source keeps it.
        month->text[digits] = '\0';
        return QX_STATUS_SUCCESS;
    }
    const qx_status_t st = token_split_at((int32_t)digits, month, list);
    return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_SPLIT_TOKEN);
}

const char *cjk_date_separator(const norm_token *separator) { return separator ? separator->text : "-"; }

qx_status_t cjk_date_word_sources(norm_token *const run[5]) {
    for (int i = 0; i < 4; i += 2) {
        // A dash the renderer dropped left the word's text as it was.
        if (!run[i + 1]) continue;
        const qx_string word = qx_string(run[i]->text) + run[i + 1]->text;
        qx_status_t st = set_source(run[i], word);
        if (st == QX_STATUS_SUCCESS) st = set_source(run[i + 1], word);
        if (st != QX_STATUS_SUCCESS) return st;
    }
    return QX_STATUS_SUCCESS;
}


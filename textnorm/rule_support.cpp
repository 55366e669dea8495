// Word splitting at symbols and dashes, the spelled-out finish pass and the
// rendering helpers, shared by the language rule sets.
#include "textnorm/rule_support.h"

#include <inttypes.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/language_helpers.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

namespace {

bool word_is(const norm_token *t, const char *w) { return t && strcmp(t->original_text, w) == 0; }

// A number word, or the last digit word of a decimal.
bool ends_spoken_number(const spoken_numbers *l, const norm_token *t) {
    return class_is(t, CLASS_CARDINAL) || class_is(t, l->decimal_class);
}

qx_status_t write_number(norm_token *t, int64_t value) { return render_as_number(t, value, STEP_WRITE_NUMBER, true); }

// A sum too large for 64 bits: the words of the run stay as spoken.
qx_status_t write_words(norm_token *first, const norm_token *last) {
    for (norm_token *p = first; p; p = p->next) {
        if (p->join_state != JOIN_SPACE && render_as_text(p, STEP_WRITE_NUMBER) != QX_STATUS_SUCCESS)
            return QX_STATUS_OUT_OF_MEMORY;
        if (p == last) break;
    }
    return QX_STATUS_SUCCESS;
}

// sum = sum - low + max(low, 1) * 10^k with low = sum mod 10^k; false on overflow.
bool scale(int64_t *sum, int k) {
    int64_t x = 1;
    for (int i = 0; i < k; i++) x *= 10;
    const int64_t low = *sum % x;
    int64_t scaled = 0;
    return !__builtin_mul_overflow(low > 0 ? low : (int64_t)1, x, &scaled) &&
           !__builtin_add_overflow(*sum - low, scaled, sum);
}

// t writes the sign of the operator phrase from `first`: a number before a
// percent phrase is written together with it (5%).
qx_status_t write_operator_sign(const spoken_numbers *l, const norm_token *first, norm_token *t, const char *sign) {
    if (word_is(first, l->percent[0]) && word_is(token_next_word(first), l->percent[1]))
        glue_to_next(token_prev_word(first));
    return set_rendered(t, sign);
}

// Whether the word is one of the indefinite articles that are also words for
// one (UN, UNA).
bool is_one_article(const spoken_numbers *l, const char *w) {
    for (const char *a : l->articles)
        if (a && strcmp(w, a) == 0) return true;
    return false;
}

// An article (a word for one) before a word that is no number, right after a
// one-word operator that follows a number (SIETE ES UN NÚMERO PRIMO): the
// article and the operator stay words.
bool article_after_operator(const spoken_numbers *l, const norm_token *article) {
    const norm_token *op = token_prev_word(article), *next = token_next_word(article);
    return article && is_one_article(l, article->original_text) && class_is(article, CLASS_CARDINAL) && next &&
           (class_is(next, CLASS_WORD) || word_is(next, l->number_word)) && class_is(op, l->operator_class) &&
           !word_is(op, l->number_word) && ends_spoken_number(l, token_prev_word(op));
}

// A run of number words that is one word: a one or a hundred is a numeral only
// next to numbers or operators, and the hundred word that ends a percent
// phrase writes its sign. *stop tells the caller to stop.
qx_status_t check_lone_number(const spoken_numbers *l, norm_token *s, bool *stop) {
    *stop = false;
    norm_token *a1 = token_context_after(s), *b1 = token_context_before(s);
    norm_token *b2 = b1 ? token_context_before(b1) : nullptr;
    const char *sign = nullptr;
    if (const norm_token *first = operator_sign_phrase(l->operators, s, &sign)) {
        *stop = true;
        return write_operator_sign(l, first, s, sign);
    }
    if (ends_spoken_number(l, b2) && word_is(b1, l->percent[0]) && word_is(s, l->percent[1])) {
        *stop = true;
        return QX_STATUS_SUCCESS;
    }
    if (article_after_operator(l, s)) {
        *stop = true;
        return token_render_verbatim(s);
    }
    if (l->article && word_is(s, l->article)) {
        const norm_token *n = token_next_word(s);
        if (class_is(n, CLASS_CARDINAL) && !word_is(n, l->conjunction)) {
            *stop = true;
            return token_render_verbatim(s);
        }
    }
    const int v = l->number_value(s->original_text);
    if (v != 1 && v != 100) return QX_STATUS_SUCCESS;
    int32_t count = 0;
    const bool numeral =
        class_is(b1, l->operator_class) || class_is(b1, CLASS_CARDINAL) || class_is(a1, CLASS_CARDINAL) ||
        class_is(a1, l->comma_class) ||
        (class_is(a1, l->operator_class) && !word_is(a1, l->number_word) &&
         match_operator_word(l->operators, a1, &sign, &count));
    if (numeral) return QX_STATUS_SUCCESS;
    *stop = true;
    return token_render_verbatim(s);
}

}  // namespace

int32_t gender_lexicon_list(const gender_lexicon *lexicon, const char *word) {
    if (!lexicon) return -1;
    for (int32_t list = 0; list < 3; list++) {
        const char *const *words = lexicon->words[list];
        int32_t lo = 0, hi = words ? lexicon->counts[list] - 1 : -1;
        while (lo <= hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const int c = strcmp(words[mid], word);
            if (c == 0) return list;
            if (c < 0) lo = mid + 1;
            else hi = mid - 1;
        }
    }
    return -1;
}

void analyser_destroy_with_trie(language_analyser *a) {
    if (!a) return;
    unit_symbol_trie_destroy(a->trie);
    mem_free(a);
}

void renderer_destroy_plain(language_renderer *r) { mem_free(r); }

// Whether the word holds a character that starts a unit symbol (*symbol) or
// a dash (*dash). Malformed UTF-8 is refused.
static qx_status_t find_cut_marks(const language_analyser *a, const char *text, bool *symbol, bool *dash) {
    *symbol = *dash = false;
    for (const char *p = text; *p;) {
        const int n = utf8_char_len_strict(p);
        if (n == 0) {
            error_push(&ERR_ARG_INVALID, "text");
            return QX_STATUS_INVALID_ARGUMENT;
        }
        char one[5] = {0};
        const char *probe = p;
        if (a->rules->split->match_single_character) {
            memcpy(one, p, (size_t)n);
            probe = one;
        }
        int m = 0;
        int32_t len = 0;
        qx_status_t st = match_symbol_prefix(a->language, probe, &m, &len);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_SYMBOL_MATCH);
            return st;
        }
        *symbol = *symbol || m;
        *dash = *dash || *p == '-';
        p += n;
    }
    return QX_STATUS_SUCCESS;
}

// A number's text: digits, after any currency sign ($10, £5).
static bool starts_number(const char *x) {
    while (*x == '$' || (uint8_t)*x >= 0x80) x++;
    return *x >= '0' && *x <= '9';
}

// A number with its unit, currency or percent before a dash and one after it
// (10€-20€, 5kg-10kg, 20%-30%): the dash between them is a range dash of its
// own, where the cut would drop it or glue it to the second number as a minus
// sign. *rest is the text of the piece after `p`, without a dash glued to it.
static bool range_after(const norm_token *p, const char **rest) {
    *rest = p->next ? p->next->text : "";
    if (!p->dash_after || !p->next) return false;
    const norm_token *number = p;
    if (!strpbrk(p->text, "0123456789")) {
        // A sign piece (20%-30%) after the number's digits: the dash is
        // glued to the next piece.
        number = p->prev;
        if (!number || !strchr("0123456789", number->text[strlen(number->text) - 1])) return false;
        if (**rest == '-') ++*rest;
    }
    return starts_number(number->text) && starts_number(*rest);
}

// Appends a piece of word `t` with a copy of `text`.
static qx_status_t push_piece(token_list *out, const norm_token *t, const char *text, int space_after,
                              uint8_t dash_after, uint32_t token_class) {
    char *copy = mem_strdup(text);
    norm_token *piece = nullptr;
    qx_status_t r = copy ? token_new_piece_of(t, copy, 0, space_after, 0, 0, &piece) : tn_out_of_memory();
    if (r != QX_STATUS_SUCCESS) return r;
    piece->dash_after = dash_after;
    piece->token_class = token_class;
    token_list_push(out, piece);
    return QX_STATUS_SUCCESS;
}

// The pieces of word `t` from the tokenizer's cut `split`, appended to `out`
// and numbered: a range dash between two numbers becomes a piece of its own.
static qx_status_t cut_pieces(const split_options *opts, const norm_token *t, const token_list *split,
                              token_list *out) {
    qx_status_t st = QX_STATUS_SUCCESS;
    const char *skip = nullptr;
    for (norm_token *p = split->head; p && st == QX_STATUS_SUCCESS; p = p->next) {
        const int earlier_space = opts->space_after_earlier_pieces ? 1 : p->space_after;
        const char *rest = nullptr;
        const bool range = range_after(p, &rest);
        st = push_piece(out, t, skip ? skip : p->text, p->next ? earlier_space : t->space_after,
                        range ? 0 : p->dash_after, CLASS_NONE);
        skip = nullptr;
        if (st == QX_STATUS_SUCCESS && range) {
            st = push_piece(out, t, "-", earlier_space, 0, CLASS_RANGE);
            skip = rest;
        }
    }
    if (st != QX_STATUS_SUCCESS) return st;
    int32_t i = 0;
    for (norm_token *p = out->head; p; p = p->next, i++) {
        p->piece_index = i;
        p->pieces_after = out->count - 1 - i;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t split_word_pieces(language_analyser *a, norm_token **tp, token_list **pieces, uint8_t *again) {
    const split_options *opts = a->rules->split;
    *pieces = nullptr;
    *again = 0;
    norm_token *t = *tp;
    if (!t || t->token_class != CLASS_NONE || !t->text[0]) return QX_STATUS_SUCCESS;
    bool symbol = false, dash = false;
    qx_status_t st = find_cut_marks(a, t->text, &symbol, &dash);
    if (st != QX_STATUS_SUCCESS) return st;
    if (!symbol && !dash) {
        t->token_class = opts->word_class;
        return QX_STATUS_SUCCESS;
    }
    tokenizer *tk = a->tokenizer;
    token_list *split = nullptr;
    const tokenize_options lenient = tokenize_options{}.with_lenient(true);
    st = symbol ? tk->ops->tokenize_text(tk->state, t->text, tk->ops->word_separator(),
                                         lenient.with_match_symbols(true), &split)
                : tk->ops->tokenize_text(tk->state, t->text, '-', lenient, &split);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_RETOKENIZE);
        return st;
    }
    // Nothing to cut (a lone dash, or a symbol no rule read): the word as
    // written, rather than the same word again without end.
    if (!split || (split->count <= 1 && (!split->head || strcmp(split->head->text, t->text) == 0))) {
        token_list_free(split);
        t->token_class = opts->word_class;
        return QX_STATUS_SUCCESS;
    }
    *again = 1;
    token_list *out = nullptr;
    if (token_list_new(&out) != QX_STATUS_SUCCESS) {
        token_list_free(split);
        error_push_step(STEP_BUILD_TOKEN_LIST);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    st = cut_pieces(opts, t, split, out);
    token_list_free(split);
    if (st != QX_STATUS_SUCCESS) {
        token_list_free(out);
        if (!opts->piece_failure_keeps_status) return QX_STATUS_OUT_OF_MEMORY;
        error_push_step(STEP_BUILD_TOKEN_LIST);
        return st;
    }
    *pieces = out;
    return QX_STATUS_SUCCESS;
}

static uint32_t piece_class(const spelled_cut *cut, const char *text) {
    return (text[0] >= '0' && text[0] <= '9') ? cut->digit_class : cut->letter_class;
}

// Splits t at the offsets (`count` of them, rising) and frees them; *last is
// the last piece. `numbered`: the other pieces of t's word are renumbered.
static qx_status_t split_and_free(norm_token *t, token_list *list, int32_t *offsets, int32_t count,
                                  norm_token **last, bool numbered = true) {
    qx_status_t st = numbered ? token_split_at_offsets(t, list, offsets, count)
                              : token_split_at_offsets_unnumbered(t, list, offsets, count);
    mem_free(offsets);
    *last = t;
    if (st == QX_STATUS_SUCCESS)
        for (int32_t i = 0; i < count; i++) *last = (*last)->next;
    return st;
}

// A buffer for the cut offsets of a text of `length` bytes (at most one per byte).
static qx_status_t offsets_for(size_t length, int32_t **out) {
    *out = (int32_t *)mem_alloc((length > 0 ? length : 1) * sizeof(int32_t));
    return *out ? QX_STATUS_SUCCESS : tn_out_of_memory();
}

// The offsets where token_split_characters cuts t (a buffer the caller frees).
static qx_status_t character_offsets(const norm_token *t, spelled_cut_mode mode, int32_t **out, int32_t *out_count) {
    const size_t len = strlen(t->text);
    int32_t *offsets = nullptr;
    *out_count = 0;
    qx_status_t st = offsets_for(len, &offsets);
    if (st != QX_STATUS_SUCCESS) return st;
    int32_t count = 0;
    for (size_t at = 0;;) {
        int n = mode == SPELLED_CUT_BYTES ? 1 : utf8_char_len(t->text + at);
        if (n == 0) {
            if (mode == SPELLED_CUT_CHARACTERS) break;
            n = 1;
        }
        if (at + (size_t)n >= len) break;
        at += (size_t)n;
        offsets[count++] = (int32_t)at;
    }
    *out = offsets;
    *out_count = count;
    return QX_STATUS_SUCCESS;
}

qx_status_t token_split_characters(norm_token *t, token_list *list, spelled_cut_mode mode, norm_token **last) {
    *last = t;
    int32_t *offsets = nullptr, count = 0;
    qx_status_t st = character_offsets(t, mode, &offsets, &count);
    if (st != QX_STATUS_SUCCESS) return st;
    return split_and_free(t, list, offsets, count, last);
}

qx_status_t character_cuts::cut(norm_token *t, spelled_cut_mode mode, norm_token **last) {
    *last = t;
    // Room for the cut's records comes first: a cut is recorded whole, or
    // not made.
    if (split_.size() == split_.capacity()) split_.reserve(2 * split_.size() + 8);
    if (added_.size() == added_.capacity()) added_.reserve(2 * added_.size() + 8);
    int32_t *offsets = nullptr, count = 0;
    qx_status_t st = character_offsets(t, mode, &offsets, &count);
    if (st != QX_STATUS_SUCCESS) return st;
    if (count == 0) {
        mem_free(offsets);
        return QX_STATUS_SUCCESS;
    }
    // A token cut already, or a piece of such a cut, is cut after the
    // renumbering of what came before.
    if (touched_.count(t) && (st = finish()) != QX_STATUS_SUCCESS) {
        mem_free(offsets);
        return st;
    }
    st = split_and_free(t, list_, offsets, count, last, false);
    if (st != QX_STATUS_SUCCESS) return st;
    split_.push_back(t);
    added_.push_back(count);
    for (norm_token *p = t;; p = p->next) {
        touched_.insert(p);
        if (p == *last) break;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t character_cuts::renumber() noexcept {
    const qx_status_t st = token_renumber_split_pieces(list_, split_.data(), added_.data(), (int32_t)split_.size());
    split_.clear();
    added_.clear();
    touched_.clear();
    return st;
}

qx_status_t character_cuts::finish() {
    return renumber() == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
}

qx_status_t merge_and_cut_spelled(const language_rules *rules, token_list *list) {
    const spelled_cut *cut = rules->spelled;
    qx_status_t st = merge_class_runs(rules->merge, rules->roles, list);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_MERGE_CLASS_RUNS);
        return st;
    }
    character_cuts cuts(list);
    for (norm_token *t = list->head; t; t = t->next) {
        if (!cut->spelled(t)) continue;
        if (cut->skip_empty && !t->text[0]) continue;
        norm_token *last = t;
        st = cuts.cut(t, cut->mode, &last);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_SPLIT_TOKEN);
            return st;
        }
        for (;; t = t->next) {
            t->token_class = piece_class(cut, t->text);
            if (t == last) break;
        }
    }
    if ((st = cuts.finish()) != QX_STATUS_SUCCESS) return st;
    set_join_states(rules->roles, false, list);
    return QX_STATUS_SUCCESS;
}

void set_join_states(const class_roles *roles, bool rendered, token_list *list) {
    assign_join_states(list->head, (uint32_t)roles->space_class, (uint32_t)roles->attached_class,
                       (uint32_t)(rendered ? roles->rendered_spelled_class : roles->spelled_class));
}

bool digits_only(const char *text) { return text && text[0] && is_all_digits(text); }

bool weighs_below(const float *weights, int32_t count, const norm_token *t, float threshold) {
    return t && class_weight(weights, count, t->token_class) < threshold;
}

qx_status_t tag_punctuation_mark(language_analyser *a, norm_token *t, float (*weight)(const norm_token *t),
                                 uint32_t apostrophe_class) {
    if (weight(t) < 0.5f) {
        int punct = 0;
        qx_status_t st = is_punctuation(a->language, t->text, &punct);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_PUNCTUATION_TEST);
        if (punct) t->token_class = CLASS_PUNCTUATION;
    }
    if (weight(t) < 2.0f && strcmp(t->text, "'") == 0) t->token_class = apostrophe_class;
    return QX_STATUS_SUCCESS;
}

qx_status_t classify_light_punctuation(language_analyser *a, norm_token *t, float weight) {
    if (!(weight < 2.0f)) return QX_STATUS_SUCCESS;
    int punct = 0;
    qx_status_t st = is_punctuation(a->language, t->text, &punct);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_PUNCTUATION_TEST);
        return st;
    }
    if (punct) t->token_class = CLASS_PUNCTUATION;
    return QX_STATUS_SUCCESS;
}

qx_status_t render_as_text(norm_token *t, const char *site) {
    if (token_set_rendered(t, t->text) != QX_STATUS_SUCCESS) {
        tn_out_of_memory();
        if (site) error_push_step(site);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t render_as_number(norm_token *t, int64_t value, const char *site, bool push_error) {
    char buf[24];
    snprintf(buf, sizeof buf, "%" PRId64, value);
    if (token_set_rendered(t, buf) != QX_STATUS_SUCCESS) {
        if (push_error) tn_out_of_memory();
        if (site) error_push_step(site);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    return QX_STATUS_SUCCESS;
}

void glue_to_next(norm_token *t) {
    if (!t) return;
    t->space_after = 0;
    t->glue_next = 1;
}

norm_token *token_context_before(const norm_token *t) {
    norm_token *p = t->prev;
    while (p && (p->join_state == JOIN_ATTACHED || p->join_state == JOIN_SPACE)) p = p->prev;
    return p;
}

norm_token *token_context_after(const norm_token *t) {
    norm_token *p = t->next;
    while (p && (p->join_state == JOIN_ATTACHED || p->join_state == JOIN_SPACE)) p = p->next;
    return p;
}

// Whether b, the word before a number, is the decimal comma or a zero digit
// right after it (or after other zeros).
static bool after_decimal_comma(const decimal_words *d, const norm_token *b) {
    while (class_is(b, d->digit_class) && word_is(b, d->zero)) b = token_prev_word(b);
    return class_is(b, d->comma_class);
}

bool decimal_part_number(const decimal_words *d, const norm_token *t) {
    if (!class_is(t, CLASS_CARDINAL)) return false;
    const norm_token *s = t;
    for (const norm_token *p = token_prev_word(s); class_is(p, CLASS_CARDINAL) && !d->number_word_breaks(s);
         p = token_prev_word(s))
        s = p;
    return after_decimal_comma(d, token_prev_word(s));
}

void classify_decimal_number(const decimal_words *d, norm_token *t, const char *comma_word) {
    if (!class_is(t, CLASS_CARDINAL) || word_is(t, d->zero) || d->scale_power(t->original_text) > 0) return;
    norm_token *p = token_prev_word(t);
    if (word_is(p, comma_word) || class_is(p, d->comma_class)) {
        p->token_class = d->comma_class;
        return;
    }
    if (class_is(p, d->digit_class) && !word_is(p, d->zero) && after_decimal_comma(d, token_prev_word(p)) &&
        !d->number_word_breaks(t))
        p->token_class = CLASS_CARDINAL;
}

bool scale_word_stays(const decimal_words *d, const norm_token *t) {
    if (d->scale_power(t->original_text) <= 0) return false;
    const norm_token *p = token_prev_word(t);
    if (!p) return false;
    if (class_is(p, d->digit_class) || decimal_part_number(d, p)) return true;
    return (class_is(p, CLASS_WORD) && d->scale_power(p->original_text) > 0) || d->is_fraction(p->original_text);
}

static float spoken_weight(const spoken_numbers *l, const norm_token *t) {
    return class_weight(l->classify_weights, l->weight_count, t->token_class);
}

qx_status_t spoken_classify_cardinal(const spoken_numbers *l, norm_token *t) {
    if (!(spoken_weight(l, t) < 2.0f)) return QX_STATUS_SUCCESS;
    const char *w = t->original_text;
    if (strcmp(w, l->zero) != 0 && l->number_value(w) == 0 && l->multiplier_power(w) == 0) return QX_STATUS_SUCCESS;
    if (scale_word_stays(l->decimals, t)) return QX_STATUS_SUCCESS;
    if (l->plural_scale && l->plural_scale(w) && !class_is(token_prev_word(t), CLASS_CARDINAL))
        return QX_STATUS_SUCCESS;
    t->token_class = CLASS_CARDINAL;
    norm_token *p1 = token_prev_word(t);
    norm_token *p2 = p1 ? token_prev_word(p1) : nullptr;
    if (word_is(p1, l->conjunction) && class_is(p2, CLASS_CARDINAL)) p1->token_class = CLASS_CARDINAL;
    return QX_STATUS_SUCCESS;
}

qx_status_t spoken_classify_decimal(const spoken_numbers *l, norm_token *t) {
    if (!(spoken_weight(l, t) < 5.0f)) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    if (!p || (!word_is(p, l->comma_word) && !class_is(p, l->decimal_class)) || l->digit_value(t->original_text) < 0) {
        classify_decimal_number(l->decimals, t, l->comma_word);
        return QX_STATUS_SUCCESS;
    }
    if (word_is(p, l->comma_word)) p->token_class = l->comma_class;
    t->token_class = l->decimal_class;
    return QX_STATUS_SUCCESS;
}

qx_status_t spoken_classify_operator(const spoken_numbers *l, norm_token *t) {
    if (!(spoken_weight(l, t) < 2.0f)) return QX_STATUS_SUCCESS;
    const char *w = t->original_text;
    // The token and the three words before it, nearest first.
    norm_token *before[4] = {t, nullptr, nullptr, nullptr};
    for (int i = 1; i < 4 && before[i - 1]; i++) before[i] = token_prev_word(before[i - 1]);
    const operator_words *ops = l->operators;
    if (ends_spoken_number(l, before[1]))
        for (int32_t k = 0; k < ops->single_count; k++)
            if (strcmp(w, ops->singles[k].word) == 0) {
                t->token_class = l->operator_class;
                return QX_STATUS_SUCCESS;
            }
    // A phrase ends at the token, its first word right after a number.
    for (int32_t k = 0; k < ops->phrase_count; k++) {
        const char *const *phrase = ops->phrases[k].words;
        int n = 0;
        while (n < 3 && phrase[n]) n++;
        bool match = ends_spoken_number(l, before[n]);
        for (int i = 0; i < n && match; i++) match = word_is(before[n - 1 - i], phrase[i]);
        if (!match) continue;
        for (int i = 0; i < n; i++) before[i]->token_class = l->operator_class;
        return QX_STATUS_SUCCESS;
    }
    if (strcmp(w, l->number_word) == 0) t->token_class = l->operator_class;
    return QX_STATUS_SUCCESS;
}

// A conjunction between a tens word and a unit (TREINTA Y DOS): inside one
// number word group, never the start of another number.
static bool joins_tens_and_unit(const spoken_numbers *l, const norm_token *t) {
    const norm_token *p = token_prev_word(t), *n = token_next_word(t);
    return p && n && l->word_rank(p->original_text) == 3 && l->word_rank(n->original_text) == 1;
}

// Whether a multiplier of power m ends the number before it, the last two
// multipliers of that number being of powers cur and prev (INT_MAX: none):
// one not below the last ends it, but thousands count thousands of a larger
// one (MIL MILLONES, DOS MIL BILLONES).
static bool multiplier_ends_number(int m, int cur, int prev) {
    const bool thousands_of_it = m > 3 && cur == 3 && prev > m;
    return !thousands_of_it && cur <= m;
}

// Whether the hundreds word h is the form of a hundred said only alone (CEM).
static inline bool hundred_said_alone(const spoken_numbers *l, const norm_token *h) {
    return l->hundred_alone && text_equals(h->original_text, l->hundred_alone);
}

// Whether the hundreds word h is the form of a hundred said only before more
// (CENTO, where CEM is a hundred alone): never the last part of a number.
static inline bool hundred_said_before_more(const spoken_numbers *l, const norm_token *h) {
    return l->hundred_alone && l->number_value(h->original_text) == 100 && !hundred_said_alone(l, h);
}

// Whether the number word w (the word after a conjunction between them when
// conjunction is set) starts a new number after the word p by their places.
__attribute__((always_inline)) static inline bool places_break(const spoken_numbers *l, const norm_token *p,
                                                               const char *w, bool conjunction) {
    if (strcmp(w, l->zero) == 0) return true;
    const int before = l->word_rank(p->original_text), rank = l->word_rank(w);
    // Where no multiplier stands before it, a conjunction joins a smaller
    // place only, never a multiplier (TREINTA Y MIL is 30 and 1000); one that
    // joins only a tens word and its unit never follows hundreds (DOSCIENTOS
    // Y TRES is 200 and 3), nor one after the hundred said alone (CEM E VINTE
    // is 100 and 20).
    if (conjunction && before != 0 &&
        (rank == 0 || (before == 4 && (!l->conjunction_before_last_part || hundred_said_alone(l, p)))))
        return true;
    if (before == 1 || before == 2) return rank != 0;
    // A one said as the article right after a tens word, with no conjunction,
    // does not join it (DOS MIL VEINTE UN AÑO): the tens word and the
    // conjunction make the one (TREINTA Y UN).
    if (before == 3) return rank >= 2 || (!conjunction && is_one_article(l, w));
    return before == 4 && rank == 4;
}

// The thousand of the number that ends right before the conjunction c where
// that number may end as a year does: one or two thousand and what follows
// it, no word on the way starting a number by its place (QUINCE SETENTA Y
// DOS MIL), with a conjunction on the way where a number's last part follows
// one (DOIS MIL E VINTE) and none elsewhere (DOS MIL VEINTE); NULL where it
// may not.
static const norm_token *year_thousand_before(const spoken_numbers *l, const norm_token *c) {
    bool conjunction = false;
    const norm_token *p = token_prev_word(c);
    for (; class_is(p, CLASS_CARDINAL) && l->multiplier_power(p->original_text) <= 0; p = token_prev_word(p)) {
        const bool at_conjunction = word_is(p, l->conjunction);
        const norm_token *b = token_prev_word(p), *w = at_conjunction ? token_next_word(p) : p;
        if (class_is(b, CLASS_CARDINAL) && places_break(l, b, w->original_text, at_conjunction)) return nullptr;
        conjunction = conjunction || at_conjunction;
    }
    if (conjunction != l->conjunction_before_last_part || !class_is(p, CLASS_CARDINAL) ||
        l->multiplier_power(p->original_text) != 3)
        return nullptr;
    const norm_token *count = token_prev_word(p);
    if (class_is(count, CLASS_CARDINAL) &&
        (l->number_value(count->original_text) != 2 || class_is(token_prev_word(count), CLASS_CARDINAL)))
        return nullptr;
    return p;
}

// Whether the year before c, whose thousand is `thousand`, is said with the
// conjunction after its thousand and again after its hundreds, before its
// tens word (MIL E DUZENTOS E VINTE): c then joins a tens word and a unit.
static bool year_said_with_conjunctions(const spoken_numbers *l, const norm_token *c, const norm_token *thousand) {
    if (!l->conjunction_before_last_part) return false;
    const norm_token *tens = token_prev_word(c), *e = token_prev_word(tens);
    const norm_token *hundreds = token_prev_word(e), *after_thousand = token_prev_word(hundreds);
    return word_is(e, l->conjunction) && l->word_rank(tens->original_text) == 3 && hundreds &&
           l->word_rank(hundreds->original_text) == 4 && word_is(after_thousand, l->conjunction) &&
           token_prev_word(after_thousand) == thousand;
}

// What a conjunction c between a tens word and the unit two said before a
// thousand reads as after a number of one or two thousand that ends as a year
// does: a year, then either a second year that goes on as the first ended
// (DOIS MIL E VINTE E DOIS MIL E VINTE E TRÊS, DOS MIL VEINTE Y DOS MIL
// VEINTIDÓS: c stands between them) or a count of a thousand (EM DOIS MIL E
// VINTE E DOIS MIL PESSOAS, EN MIL NOVECIENTOS NOVENTA Y DOS MIL PERSONAS: c
// joins the year's unit, and the thousand counts one). Where a number's last
// part follows a conjunction, a year ends with one after its thousand (DOIS
// MIL E VINTE); elsewhere with none (DOS MIL Y TREINTA Y DOS MIL are two
// numbers, 2000 and 32000). A year said with the conjunction after its
// thousand and after its hundreds as well (MIL E DUZENTOS E VINTE) is one
// there only before the conjunction joining a number word (MIL E DUZENTOS E
// VINTE E DOIS MIL E DEZ) or before a million (MIL E DUZENTOS E VINTE E DOIS
// MIL MILHÕES). Before any other word, or at the end, c joins
// the tens word before it and the unit, and the thousand after them counts
// them: that number starts after the conjunction after the hundreds (MIL E
// DUZENTOS E VINTE E DOIS MIL is 1200 and 22000), or after the one after the
// thousand where the hundreds end no number (MIL E CENTO E QUARENTA E DOIS
// MIL is 1000 and 142000), never two numbers side by side.
enum year_reading { NOT_A_YEAR, YEAR_AND_THOUSAND, TWO_YEARS };
static year_reading years_at(const spoken_numbers *l, const norm_token *c) {
    const norm_token *unit = token_next_word(c);
    if (!unit || l->number_value(unit->original_text) != 2) return NOT_A_YEAR;
    const norm_token *thousand = token_next_word(unit);
    if (!thousand || l->multiplier_power(thousand->original_text) != 3) return NOT_A_YEAR;
    const norm_token *p = year_thousand_before(l, c);
    if (!p) return NOT_A_YEAR;
    const norm_token *next = token_next_word(thousand);
    const bool goes_on = class_is(next, CLASS_CARDINAL) && !word_is(next, l->zero) &&
                         l->multiplier_power(next->original_text) <= 0 &&
                         word_is(next, l->conjunction) == l->conjunction_before_last_part;
    if (goes_on) return TWO_YEARS;
    // A conjunction after the thousand here joins no number word. A thousand
    // before a million is one multiplier (MIL MILHÕES).
    const bool regroups = year_said_with_conjunctions(l, c, p) &&
                          !(next && l->multiplier_power(next->original_text) == 6);
    return regroups ? NOT_A_YEAR : YEAR_AND_THOUSAND;
}

bool spoken_year_waits_for_word_after_thousand(const spoken_numbers *l, const norm_token *unit) {
    const norm_token *c = token_prev_word(unit);
    if (!word_is(c, l->conjunction) || l->number_value(unit->original_text) != 2) return false;
    const norm_token *p = year_thousand_before(l, c);
    return p && year_said_with_conjunctions(l, c, p);
}

// Where a number's last part follows a conjunction, one after a hundreds
// word joins the tens word or unit after it (OITOCENTOS E SESSENTA E DOIS MIL
// goes on as 862): the number before it goes on, whatever follows. Round
// hundreds after a conjunction are the last part of a number that ends there
// (DOIS MIL E QUINHENTOS E TRÊS MIL), and DOIS MIL after the hundreds of a
// year starts the next year where it ends as a year does (ENTRE MIL
// NOVECENTOS E DOIS MIL, ENTRE MIL NOVECENTOS E DOIS MIL E DEZ): there the
// multipliers after the conjunction decide.
static bool joins_hundreds(const spoken_numbers *l, const norm_token *t) {
    if (!l->conjunction_before_last_part) return false;
    const norm_token *h = token_prev_word(t), *n = token_next_word(t);
    if (!h || !n || l->word_rank(h->original_text) != 4) return false;
    const int rank = l->word_rank(n->original_text);
    if (rank < 1 || rank > 3) return false;
    const norm_token *b = token_prev_word(h);
    if (word_is(b, l->conjunction)) return false;
    const bool year = class_is(b, CLASS_CARDINAL) && l->multiplier_power(b->original_text) == 3 &&
                      !class_is(token_prev_word(b), CLASS_CARDINAL);
    if (!year || l->number_value(n->original_text) != 2) return true;
    const norm_token *thousand = token_next_word(n), *after = thousand ? token_next_word(thousand) : nullptr;
    return !thousand || l->multiplier_power(thousand->original_text) != 3 ||
           (class_is(after, CLASS_CARDINAL) && !word_is(after, l->conjunction));
}

// Whether hundreds right after a multiplier and the conjunction t go on over
// the conjunction c after them, where they cannot be a number's last part:
// the hundred said only before more, where a unit, teen or tens word it
// joins follows c (MIL E CENTO E VINTE E CINCO MIL is 1000 and 125000; MIL
// E CENTO E MIL E DUZENTOS is 1100 and 1200), or hundreds before a one that
// counts a plural multiplier (MILHÕES E TREZENTOS E UM MILHÕES). The
// multipliers after c then decide t.
static bool hundreds_go_on(const spoken_numbers *l, const norm_token *t, const norm_token *c) {
    if (!l->conjunction_before_last_part) return false;
    const norm_token *h = token_prev_word(c);
    if (token_prev_word(h) != t || l->word_rank(h->original_text) != 4) return false;
    const norm_token *m = token_prev_word(t);
    if (!m || l->multiplier_power(m->original_text) <= 0) return false;
    const norm_token *n = token_next_word(c);
    if (!n) return false;
    if (hundred_said_before_more(l, h)) {
        const int rank = l->word_rank(n->original_text);
        return rank >= 1 && rank <= 3;
    }
    const norm_token *scale = token_next_word(n);
    return scale && l->plural_scale && l->plural_scale(scale->original_text) &&
           l->number_value(n->original_text) == 1;
}

// Whether the number after the conjunction t takes a multiplier that would
// end the number before t (from where that number starts): then t stands
// between two numbers (DOIS MIL E TRÊS MIL), where it joins a smaller number
// (MIL E UM, MIL E DUZENTOS MILHÕES). The number after t ends where a word
// starts another one (MIL E UM DOIS MIL), or at a later conjunction that
// does not join a tens word and a unit (nor follows hundreds that cannot end
// a number) or follows a year (years_at). One that
// joins a tens word and a unit stands between numbers only between two
// years.
static bool conjunction_between_numbers(const spoken_numbers *l, const norm_token *t) {
    // The multipliers after t first: without one t joins what follows. The
    // words before each are looked at only when it is found.
    int after[4], count = 0;
    const norm_token *first = token_next_word(t), *unchecked = first, *first_multiplier = nullptr;
    for (const norm_token *n = first; class_is(n, CLASS_CARDINAL) && !word_is(n, l->zero) && count < 4;
         n = token_next_word(n)) {
        const int m = word_is(n, l->conjunction) ? 0 : l->multiplier_power(n->original_text);
        if (m <= 0) continue;
        bool ends = false;
        for (const norm_token *c = unchecked; c != n && !ends; c = token_next_word(c))
            ends = word_is(c, l->conjunction) ? (!joins_tens_and_unit(l, c) && !hundreds_go_on(l, t, c)) ||
                                                    (count == 0 && years_at(l, c) != NOT_A_YEAR)
                                              : c != first && l->number_word_breaks(c);
        if (ends) break;
        unchecked = token_next_word(n);
        if (count == 0) first_multiplier = n;
        after[count++] = m;
    }
    if (count == 0) return false;
    // A one right before a singular multiplier is that multiplier's whole
    // count (Y UN MILLÓN, E UM MILHÃO): t joins it only as the last part of
    // a number with a larger multiplier.
    const bool counts_one = after[0] > 3 && first_multiplier == token_next_word(first) && l->plural_scale &&
                            !l->plural_scale(first_multiplier->original_text) &&
                            l->number_value(first->original_text) == 1;
    if (!counts_one && joins_tens_and_unit(l, t)) return years_at(l, t) == TWO_YEARS;
    // The last multiplier of the number before t, and the one before it only
    // where thousands may count a larger multiplier after t. A thousand after
    // another one starts a number (MIL NOVECENTOS E OITENTA E SETE MIL E
    // QUARENTA E TRÊS MILHÕES is 1987 and 1043000000).
    bool thousands_of_larger = false;
    for (int i = 0; i < count; i++) thousands_of_larger = thousands_of_larger || after[i] > 3;
    int cur = INT_MAX, prev = INT_MAX;
    for (const norm_token *q = t, *p = token_prev_word(t); class_is(p, CLASS_CARDINAL) && !word_is(p, l->zero);
         q = p, p = token_prev_word(p)) {
        if (q != t && l->number_word_breaks(q)) break;  // the number before t starts at q
        const int m = l->multiplier_power(p->original_text);
        if (m <= 0) continue;
        if (cur != INT_MAX) {
            if (m > cur) prev = m;
            break;
        }
        cur = m;
        if (cur != 3 || !thousands_of_larger) break;
    }
    if (cur == INT_MAX) return counts_one;
    if (counts_one) return after[0] >= cur;
    for (int i = 0; i < count; i++) {
        // Where a conjunction joins only a tens word and its unit, thousands
        // before it count no larger multiplier after it (MIL Y SETENTA Y
        // NUEVE MILLONES is 1000 and 79000000: 1079000000 is said with no
        // Y).
        const bool ends = i == 0 && !l->conjunction_before_last_part ? after[0] >= cur
                                                                      : multiplier_ends_number(after[i], cur, prev);
        if (ends) return !joins_hundreds(l, t);
        prev = cur;
        cur = after[i];
    }
    return false;
}

// Whether the count said since the multiplier last (low, its value) goes
// with the thousand after it, which then starts the next number. A bare
// thousand counts one after a count that ends a number (CIEN MIL DOSCIENTOS
// MIL is 100200 and 1000, MIL NOVECIENTOS OCHENTA MIL 1980 and 1000); a
// conjunction between two numbers has split them already (DOS MIL Y TRES
// MIL). A count that cannot end a number goes with it: one said with a form
// of one that stands only before a word (CIEN MIL VEINTIÚN MIL is 100000 and
// 21000), and, where a number's last part follows a conjunction, one below a
// hundred or of round hundreds said right after last without one (CEM MIL
// DUZENTOS MIL is 100000 and 200000, as CEM MIL E DUZENTOS would be 100200).
static bool count_goes_with_thousand(const spoken_numbers *l, const norm_token *last, const norm_token *thousand,
                                     int64_t low) {
    const norm_token *end = token_prev_word(thousand);
    for (const char *one : l->ones_before_a_word)
        if (one && word_is(end, one)) return true;
    return l->conjunction_before_last_part && (low < 100 || low % 100 == 0) &&
           !word_is(token_next_word(last), l->conjunction);
}

bool spoken_number_word_breaks(const spoken_numbers *l, const norm_token *t) {
    const norm_token *p = token_prev_word(t);
    if (!p) return false;
    if (word_is(p, l->zero)) return true;
    const char *w = t->original_text;
    const bool conjunction = strcmp(w, l->conjunction) == 0;
    if (conjunction) {
        const norm_token *n = token_next_word(t);
        if (!n) return true;
        // After a percent phrase it starts a new number (CINCO POR CIENTO Y
        // TRES POR CIENTO).
        if (word_is(p, l->percent[1])) {
            const norm_token *per = token_prev_word(p);
            if (word_is(per, l->percent[0]) && ends_spoken_number(l, token_prev_word(per))) return true;
        }
        if (conjunction_between_numbers(l, t)) return true;
        // The article after it, before a number word it does not join, goes
        // with that number (CINCO POR CIENTO Y UN TRES POR CIENTO); after a
        // multiplier it is the unit the conjunction joins (MIL Y UN DOS MIL).
        const norm_token *after = token_next_word(n);
        if (l->article && word_is(n, l->article) && class_is(after, CLASS_CARDINAL) &&
            !word_is(after, l->conjunction) && l->number_word_breaks(after) &&
            l->multiplier_power(p->original_text) <= 0)
            return true;
        w = n->original_text;
    }
    return places_break(l, p, w, conjunction);
}

qx_status_t spoken_convert_decimal(const spoken_numbers *l, norm_token *t) {
    if (t->token_class == l->comma_class) {
        norm_token *p = token_prev_word(t);
        if (class_is(p, CLASS_CARDINAL)) glue_to_next(p);
        return set_rendered(t, ",");
    }
    if (t->token_class == l->decimal_class) {
        glue_to_next(token_prev_word(t));
        const int v = l->digit_value(t->original_text);
        const char digit[2] = {(char)('0' + (v < 0 ? 0 : v)), 0};
        return set_rendered(t, digit);
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t spoken_convert_operator(const spoken_numbers *l, norm_token *t) {
    if (t->token_class != l->operator_class) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t), *n = token_next_word(t);
    if (word_is(t, l->number_word))
        return class_is(n, CLASS_CARDINAL) ? set_rendered(t, "n.\xC2\xBA") : render_as_text(t, nullptr);
    if (article_after_operator(l, n)) return render_as_text(t, nullptr);
    const char *sign = nullptr;
    if (const norm_token *first = operator_sign_phrase(l->operators, t, &sign))
        return write_operator_sign(l, first, t, sign);
    if (!ends_spoken_number(l, p)) return QX_STATUS_SUCCESS;
    int32_t count = 0;
    // A sign that stands for more words than this one is written on the last.
    if (match_operator_word(l->operators, t, &sign, &count) && sign) return QX_STATUS_SUCCESS;
    // No operand follows: the phrase stays as spoken.
    norm_token *w = t;
    for (int32_t i = 0; i < (count > 0 ? count : 1) && w; i++, w = token_next_word(w))
        if (render_as_text(w, nullptr) != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
    return QX_STATUS_SUCCESS;
}

qx_status_t spoken_convert_cardinal(const spoken_numbers *l, norm_token *t) {
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    // The number goes on when the next number word continues it.
    norm_token *stop = token_next_word(t);
    if (class_is(stop, CLASS_CARDINAL) && !l->number_word_breaks(stop)) return QX_STATUS_SUCCESS;
    norm_token *s = t;
    for (norm_token *p = token_prev_word(s); class_is(p, CLASS_CARDINAL) && !l->number_word_breaks(s);
         p = token_prev_word(s))
        s = p;
    // The article after the conjunction, before a number word it does not
    // join (Y UN SIETE): both stay words.
    if (l->article && word_is(s, l->conjunction) && token_next_word(s) == t && word_is(t, l->article)) {
        const norm_token *n = token_next_word(t);
        if (class_is(n, CLASS_CARDINAL) && !word_is(n, l->conjunction)) {
            if (render_as_text(s, STEP_WRITE_NUMBER) != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
            return token_render_verbatim(t);
        }
    }
    if (decimal_part_number(l->decimals, s)) {
        glue_to_next(token_prev_word(s));
    } else if (s == t) {
        bool done = false;
        const qx_status_t st = check_lone_number(l, s, &done);
        if (st != QX_STATUS_SUCCESS || done) return st;
    }
    norm_token *seg = s;
    norm_token *last_multiplier = nullptr;  // of the segment
    int64_t sum = 0;
    int cur = INT_MAX, prev = INT_MAX;
    bool overflow = false;
    if (word_is(seg, l->conjunction) && render_as_text(seg, STEP_WRITE_NUMBER) != QX_STATUS_SUCCESS)
        return QX_STATUS_OUT_OF_MEMORY;
    for (norm_token *p = s; p && p != stop; p = p->next) {
        if (p->join_state == JOIN_SPACE) continue;
        const char *w = p->original_text;
        norm_token *next = token_next_word(p);
        if (strcmp(w, l->zero) == 0) {
            if (write_number(p, 0) != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
            if (!next || next == stop) return QX_STATUS_SUCCESS;
            seg = next;
            last_multiplier = nullptr;
            sum = 0;
            cur = prev = INT_MAX;
            overflow = false;
            if (word_is(seg, l->conjunction) && render_as_text(seg, STEP_WRITE_NUMBER) != QX_STATUS_SUCCESS)
                return QX_STATUS_OUT_OF_MEMORY;
            continue;
        }
        overflow = overflow || __builtin_add_overflow(sum, (int64_t)l->number_value(w), &sum);
        const int m = l->multiplier_power(w);
        if (m > 0) {
            // A thousand before a million is one multiplier, a thousand
            // millions (MIL MILLONES): it ends a number with any multiplier
            // up to that before it.
            const bool thousand_millions =
                m == 3 && next && next != stop && l->multiplier_power(next->original_text) == 6;
            if (thousand_millions ? cur <= 9 : multiplier_ends_number(m, cur, prev)) {
                // A multiplier not below the one before it closes the number
                // before it and starts a new one; the count said since the
                // last multiplier goes with it (DOS MILLONES TRES MILLONES,
                // CIEN MIL TREINTA MIL MILLONES), but for a bare thousand
                // (count_goes_with_thousand).
                int64_t low = 0;
                if (!overflow && last_multiplier) {
                    int64_t unit = 1;
                    for (int i = 0; i < cur; i++) unit *= 10;
                    low = sum % unit;
                    if (m == 3 && !thousand_millions && !count_goes_with_thousand(l, last_multiplier, p, low)) low = 0;
                }
                norm_token *end = low > 0 ? last_multiplier : token_prev_word(p);
                if (end && sum - low > 0) {
                    const qx_status_t st = overflow ? write_words(seg, end) : write_number(end, sum - low);
                    if (st != QX_STATUS_SUCCESS) return st;
                }
                seg = low > 0 ? token_next_word(last_multiplier) : p;
                sum = low;
                cur = prev = INT_MAX;
                overflow = false;
                if (word_is(seg, l->conjunction) && render_as_text(seg, STEP_WRITE_NUMBER) != QX_STATUS_SUCCESS)
                    return QX_STATUS_OUT_OF_MEMORY;
            }
            overflow = overflow || !scale(&sum, m);
            prev = cur;
            cur = m;
            last_multiplier = p;
        }
        if (!next || next == stop) {
            if (overflow) return write_words(seg, p);
            return sum > 0 ? write_number(p, sum) : QX_STATUS_SUCCESS;
        }
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t tag_number_range(analyse_rule_fn number, language_analyser *a, norm_token *t, token_list *list) {
    if (is_lone_dash(t)) {
        t->token_class = CLASS_RANGE;
        return QX_STATUS_SUCCESS;
    }
    int flag = 0;
    int32_t at = 0;
    is_digits_sep_digits(t->text, '-', &flag, &at);
    if (!flag) return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at(at, t, list);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    if ((st = number(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_TAG_RANGE_NUMBER);
    // The tagger may have merged t into a longer number; the dash follows t.
    norm_token *dash = t->next;
    if ((st = token_split_first_byte(dash, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    if ((st = number(a, dash->next, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_TAG_RANGE_NUMBER);
    dash->token_class = CLASS_RANGE;
    return QX_STATUS_SUCCESS;
}

bool is_lone_dash(const norm_token *t) {
    if (!t || !t->text[0] || t->pieces_after != 0 || t->piece_index != 0) return false;
    for (const char *s = t->text; *s; s++)
        if (*s != '-') return false;
    return true;
}

const char *range_dash_words(const norm_token *t, const range_reading *reading) {
    if (!is_lone_dash(t)) return reading->range_word;
    // A number, or the digits of a decimal: digits, a minus sign before them.
    auto number = [](const norm_token *x) {
        if (!x) return false;
        const char *d = x->text + (x->text[0] == '-' ? 1 : 0);
        return d[0] && is_all_digits(d);
    };
    auto sign = [&](const norm_token *x) {
        if (!x) return false;
        for (const char *s : {"=", "+", "\xC3\x97", "\xC3\xB7", "*"})
            if (strcmp(x->text, s) == 0) return true;
        return x != t && is_lone_dash(x);
    };
    // A unit, currency, time or percent word read with the number before it
    // (5 kg, 9 Uhr, 20 %), or an amount holding its own digits (10€).
    auto measure = [&](const norm_token *x) {
        if (!x || sign(x)) return false;
        if (strcmp(x->text, "%") == 0 || strcmp(x->text, "\xEF\xBC\x85") == 0) return true;
        for (uint32_t c : reading->measures) {
            if (c == 0) break;
            if (x->token_class == c) return true;
        }
        return false;
    };
    auto amount = [&](const norm_token *x) { return measure(x) && strpbrk(x->text, "0123456789") != nullptr; };
    // The digits of a decimal before or after a number, as far as they go.
    auto first_of = [&](const norm_token *x) {
        while (class_is(token_prev_word(x), reading->point) && number(token_prev_word(token_prev_word(x))))
            x = token_prev_word(token_prev_word(x));
        return x;
    };
    auto last_of = [&](const norm_token *x) {
        while (class_is(token_next_word(x), reading->point) && number(token_next_word(token_next_word(x))))
            x = token_next_word(token_next_word(x));
        return x;
    };
    const norm_token *before = token_prev_word(t), *after = token_next_word(t);
    // The right-hand side: a number with the word it carries, or an amount.
    const norm_token *right = after;
    if (number(after)) right = last_of(after);
    else if (!amount(after)) return t->text;
    const norm_token *carried = number(after) ? token_next_word(right) : nullptr;
    if (carried && (sign(carried) || amount(carried))) carried = nullptr;
    // The left-hand side: a number; a number and the unit, currency, time or
    // percent it carries (9 Uhr - 17 Uhr), or a word that the number after
    // the dash carries too (3 hours - 4 hours); or an amount (10€ - 20€).
    const bool same_word = carried && before && !number(before) && strcmp(carried->text, before->text) == 0;
    const norm_token *left = nullptr;
    if (number(before)) {
        left = first_of(before);
    } else if (amount(before)) {
        left = before;
    } else if (number(token_prev_word(before)) && (same_word || measure(before)) && !amount(before)) {
        left = first_of(token_prev_word(before));
    }
    // A number with its unit before the dash and a bare one after it reads
    // as a subtraction (5 m - 4).
    const bool right_carries = !number(after) || (carried && (same_word || measure(carried)));
    if (!left || (!number(before) && !right_carries)) return number(after) ? reading->minus_word : t->text;
    if (carried && (same_word || measure(carried))) right = carried;
    // An equals sign or another operator beside them makes it a subtraction.
    return sign(token_prev_word(left)) || sign(token_next_word(right)) ? reading->minus_word : reading->range_word;
}

bool is_glued_range_of(const char *text) {
    const size_t first = strspn(text, "0123456789");
    if (first == 0 || text[first] != '-') return false;
    const char *second = text + first + 1;
    const size_t n = strspn(second, "0123456789");
    return n > 0 && second[n] && second[n] != '-';
}

norm_token *word_before_indicator(const norm_token *t) {
    if (!t || t->pieces_after != 0 || (strcmp(t->text, "\xC2\xBA") != 0 && strcmp(t->text, "\xC2\xAA") != 0))
        return nullptr;
    norm_token *point = t->prev;
    if (!point || strcmp(point->text, ".") != 0 || point->space_after || !token_same_source(point, t)) return nullptr;
    norm_token *first = point->prev;
    if (!first || first->space_after || first->piece_index != 0 || !token_same_source(first, t)) return nullptr;
    return first;
}

qx_status_t join_indicator(token_list *list, norm_token *first, norm_token *t, norm_token **joined) {
    const qx_string text = qx_string(first->text) + t->text;
    // The indicator keeps the word's source text (1.º).
    const qx_status_t st = token_span_replace(list, text.c_str(), t->source_text ? t->source_text : "", first, t, joined);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_SPAN_REPLACE);
    return st;
}

const char *times_divide_words(const norm_token *t, const char *times, const char *divided) {
    const bool is_times = strcmp(t->text, "\xC3\x97") == 0, is_divided = strcmp(t->text, "\xC3\xB7") == 0;
    if (!is_times && !is_divided) return nullptr;
    // Digits end the number before the sign and start the one after it (a
    // minus sign before them).
    const norm_token *before = token_prev_word(t), *after = token_next_word(t);
    const char *a = after ? after->text + (after->text[0] == '-' ? 1 : 0) : "";
    const size_t n = before ? strlen(before->text) : 0;
    if (n == 0 || !is_digit(before->text[n - 1]) || !is_digit(a[0])) return t->text;
    return is_times ? times : divided;
}

qx_status_t tag_telephone_start(const telephone_classes *c, norm_token *t, token_list *list, bool *taken) {
    *taken = true;
    const char *s = t->text;
    const size_t n = strlen(s);
    if (n == 5 && s[0] == '(' && s[4] == ')' && is_digits_prefix(s + 1, 3)) {
        t->token_class = c->area;
        return QX_STATUS_SUCCESS;
    }
    if (s[0] && is_all_digits(s) && t->prev && strcmp(t->prev->text, "+") == 0) {
        t->token_class = c->digits;
        return QX_STATUS_SUCCESS;
    }
    if (is_digit(s[0])) {
        int digits = 0, seps = 0;
        char sep = 0;
        bool ok = true;
        for (size_t i = 0; i < n && ok; i++) {
            if (is_digit(s[i])) {
                digits++;
                continue;
            }
            if (!is_telephone_separator(s[i]) || (sep && s[i] != sep) || !is_digit(s[i - 1])) ok = false;
            sep = s[i];
            seps++;
        }
        if (ok && digits > 3 && seps > 1 && is_digit(s[n - 1])) {
            const qx_status_t st = token_cut_at_separators(t, list, sep, c->digits, c->separator, nullptr);
            return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_RETOKENIZE);
        }
    }
    *taken = false;
    return QX_STATUS_SUCCESS;
}

// Cuts t before and after every `sep` byte, so that each separator and each
// run of other bytes is a token of its own; *last is the last piece.
static qx_status_t cut_around_byte(norm_token *t, token_list *list, char sep, norm_token **last) {
    const size_t len = strlen(t->text);
    int32_t *offsets = nullptr;
    qx_status_t st = offsets_for(len, &offsets);
    if (st != QX_STATUS_SUCCESS) return st;
    int32_t count = 0;
    for (size_t i = 0; i < len; i++) {
        if (t->text[i] != sep) continue;
        if (i > 0 && (count == 0 || offsets[count - 1] != (int32_t)i)) offsets[count++] = (int32_t)i;
        if (i + 1 < len) offsets[count++] = (int32_t)i + 1;
    }
    return split_and_free(t, list, offsets, count, last);
}

qx_status_t token_cut_at_separators(norm_token *t, token_list *list, char sep, uint32_t group_class,
                                    uint32_t sep_class, norm_token **last) {
    norm_token *end = t;
    qx_status_t st = cut_around_byte(t, list, sep, &end);
    if (st != QX_STATUS_SUCCESS) return st;
    for (norm_token *p = t;; p = p->next) {
        p->token_class = p->text[0] == sep && !p->text[1] ? sep_class : group_class;
        if (p == end) break;
    }
    if (last) *last = end;
    return QX_STATUS_SUCCESS;
}

qx_status_t token_cut_at_byte(norm_token *t, token_list *list, char sep) {
    norm_token *end = nullptr;
    return cut_around_byte(t, list, sep, &end);
}

qx_status_t text_upper_copy(const char *text, qx_string *out, const char *site) {
    char *u = nullptr;
    qx_status_t st = utf8_upper_dup(text, &u);
    if (st != QX_STATUS_SUCCESS) {
        if (st != QX_STATUS_OUT_OF_MEMORY) error_push_step(STEP_UPPER_CASE);
        if (site) error_push_step(site);
        return st;
    }
    qx_string_take(out, u);
    return QX_STATUS_SUCCESS;
}

qx_status_t tag_abbreviation_at_period(const abbreviation_tagging *tagging, norm_token *t, token_list *list) {
    // Once the pieces from the earliest one that is not such a mark are
    // longer than any abbreviation, nothing matches: the walk stops there,
    // so a long word costs each of its periods a bounded walk (upper-casing
    // keeps the length).
    norm_token *first = t;
    size_t length = strlen(t->text);
    for (norm_token *p = t; p->prev && strcmp(p->prev->text, " ") != 0 && strcmp(p->prev->text, "\n") != 0 &&
                            p->prev->join_state != JOIN_SPACE;) {
        p = p->prev;
        length += strlen(p->text);
        if (p->token_class == tagging->symbol_class || p->token_class == tagging->apostrophe_class) continue;
        first = p;
        if (length > tagging->longest) return QX_STATUS_SUCCESS;
    }
    qx_string joined;
    for (norm_token *p = first;; p = p->next) {
        joined += p->text;
        if (p == t) break;
    }
    qx_string u;
    qx_status_t st = tagging->upper_copy(joined.c_str(), &u);
    if (st != QX_STATUS_SUCCESS) return st;
    for (int32_t i = 0; i < tagging->count; i++) {
        if (u != tagging->rows[i].written) continue;
        // The source text: the first piece's and the period's when the word
        // ends here, unless both come from the same written word.
        qx_string source = t->source_text;
        if ((!t->next || t->space_after) && strcmp(first->source_text, t->source_text) != 0)
            source = qx_string(first->source_text) + t->source_text;
        if (first != t) {
            st = token_span_replace(list, u.c_str(), source.c_str(), first, t, nullptr);
            if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPAN_REPLACE);
        }
        t->token_class = tagging->abbreviation_class;
        t->table_index = i;
        return QX_STATUS_SUCCESS;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t number_words_pass(const qx_string &words, int measure, int32_t *length, char **out) {
    if (measure) {
        *length += (int32_t)words.size();
        return QX_STATUS_SUCCESS;
    }
    if (*length < 0) return QX_STATUS_SUCCESS;
    char *buf = (char *)mem_calloc((size_t)*length + 1, 1);
    if (!buf) return tn_out_of_memory();
    memcpy(buf, words.data(), words.size() < (size_t)*length ? words.size() : (size_t)*length);
    *out = buf;
    return QX_STATUS_SUCCESS;
}

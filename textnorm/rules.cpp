// Rule dispatch shared by every language and the rule helper library.
#include "textnorm/rules.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/rule_support.h"

namespace {

// Fills the class only while it is still CLASS_NONE, so a class set by a rule or an earlier call
// is never overwritten; any other join state leaves the class as CLASS_NONE.
void map_class_from_join_state(const class_roles *roles, norm_token *t) {
    if (t->token_class != CLASS_NONE) return;
    if (t->join_state == JOIN_SPACE) t->token_class = (uint32_t)roles->space_class;
    else if (t->join_state == JOIN_ATTACHED) t->token_class = (uint32_t)roles->punctuation_class;
    else if (t->join_state == JOIN_CUSTOM) t->token_class = (uint32_t)roles->custom_class;
}

// The run order of `table` in a rule-class order: for each class of the order
// that the table has a rule for, where that rule stands (a table lists each
// class once).
template <typename Table>
rule_run_order run_order_of(const Table &table, const int32_t *rule_class_order, int64_t rule_class_count) {
    // Zero-initialised, so an empty class order gives count 0 and `ends_without_rule` false.
    rule_run_order order = {};
    // Each class of the order adds at most one entry, so this clamp also bounds `order.count`.
    if (rule_class_count > MAX_RULE_CLASSES) rule_class_count = MAX_RULE_CLASSES;
    for (int64_t i = 0; i < rule_class_count; i++) {
        // Reset for every class, so after the loop the flag tells only whether the last class of
        // the order lacked a rule: order {3,9,7} against table ids {9,3} gives entries [1,0] and
        // true; order {3,7,9} gives [1,0] and false.
        order.ends_without_rule = true;
        for (int32_t e = 0; e < table.count; e++)
            if (table.entries[e].id == rule_class_order[i]) {
                order.entry[order.count++] = e;
                order.ends_without_rule = false;
                break;
            }
    }
    return order;
}

// Runs `run(rule)` for each rule of the table in its run order; a failing
// rule pushes `failure` with its class and stops the rest. A rule whose
// strings or containers run out of memory fails as out of memory.
template <typename Table, typename Run>
qx_status_t run_in_order(const Table &table, const rule_run_order &order, const error_record *failure, Run run) {
    // Rules run in `order.entry` sequence; the first one that does not succeed has its id pushed
    // with `failure`, and its status is returned unchanged.
    for (int32_t k = 0; k < order.count; k++) {
        const auto &rule = table.entries[order.entry[k]];
        const qx_status_t st = tn_catch_out_of_memory([&] { return run(rule); });
        if (st != QX_STATUS_SUCCESS) {
            error_push(failure, rule.id);
            return st;
        }
    }
    return QX_STATUS_SUCCESS;
}

// Unlike dispatch_tag, the class is filled from the join state only once, before all classify
// rules.
qx_status_t run_classify_rules(language_analyser *a, norm_token *t, token_list *list) {
    const language_rules *r = a->rules;
    map_class_from_join_state(r->roles, t);
    return run_in_order(r->classify_rules, a->classify_order, &ERR_TN_PROCESSING_553,
                        [&](const analyse_rule &rule) { return rule.fn(a, t, list); });
}

// Render rules get only the token; the verbalise and convert dispatchers differ only in which
// table and order they pass.
qx_status_t dispatch_render(const render_rule_table &table, const rule_run_order &order, norm_token *t) {
    return run_in_order(table, order, &ERR_TN_PROCESSING_554, [&](const render_rule &rule) { return rule.fn(t); });
}

}  // namespace

// Positional initialisers: their order must match the field order of the ops structs.
const analyser_ops SHARED_ANALYSER_OPS = {dispatch_tag, split_word_pieces, merge_and_cut_spelled,
                                          analyser_destroy_with_trie, dispatch_classify};
const renderer_ops SHARED_RENDERER_OPS = {renderer_destroy_plain, dispatch_verbalise, dispatch_convert};
// The list ends at the null pointer.
const char *const SHARED_LEADING_MARKS[] = {".", "?", "!", nullptr};

// A class at or past `count` weighs 0; the class is widened to int64_t first, so a large uint32_t
// cannot turn negative, and a count of zero or less always gives 0.
float class_weight(const float *weights, int32_t count, uint32_t c) {
    return (int64_t)c < count ? weights[c] : 0.0f;
}

// The orders are computed once from the current rule class order; the dispatchers read only these
// cached orders, so this must run again after `rule_class_order` or its count changes.
void analyser_order_rules(language_analyser *a) {
    const language_rules *r = a->rules;
    a->tag_order = run_order_of(r->tag_rules, a->rule_class_order, a->rule_class_count);
    a->classify_order = run_order_of(r->classify_rules, a->rule_class_order, a->rule_class_count);
}

void renderer_order_rules(language_renderer *rr) {
    const language_rules *r = rr->rules;
    rr->verbalise_order = run_order_of(r->verbalise_rules, rr->rule_class_order, rr->rule_class_count);
    rr->flagged_verbalise_order = run_order_of(r->flagged_verbalise_rules, rr->rule_class_order, rr->rule_class_count);
    rr->convert_order = run_order_of(r->convert_rules, rr->rule_class_order, rr->rule_class_count);
}

// The existing note below holds for each class of the order: a rule may clear the class, so it is
// refilled from the join state before every tag rule, and `ends_without_rule` covers only a
// trailing class that has no rule.
qx_status_t dispatch_tag(language_analyser *a, norm_token *t, token_list *list) {
    // The class comes from the join state before each class of the order (a
    // rule may have cleared it); the classes without a rule change nothing
    // else, so it is done before each rule and once more after the last
    // rule when a class without one follows.
    const class_roles *roles = a->rules->roles;
    const qx_status_t st = run_in_order(a->rules->tag_rules, a->tag_order, &ERR_TN_PROCESSING_553,
                                        [&](const analyse_rule &rule) {
                                            map_class_from_join_state(roles, t);
                                            return rule.fn(a, t, list);
                                        });
    // Skipped on failure, leaving the class as the failing rule left it.
    if (st == QX_STATUS_SUCCESS && a->tag_order.ends_without_rule) map_class_from_join_state(roles, t);
    return st;
}

qx_status_t dispatch_classify(language_analyser *a, norm_token *t, token_list *list) {
    // The original text may be shared with other pieces of the word.
    qx_status_t st = tn_text_make_own(&t->original_text);
    // Runs only when the text was made the token's own; either failure pushes the upper-case step,
    // and no classify rule runs.
    if (st == QX_STATUS_SUCCESS) st = utf8_upper_in_place(t->original_text);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_UPPER_CASE);
        return st;
    }
    // The classify rules thus see the original text in upper case.
    return run_classify_rules(a, t, list);
}

// Same dispatch as dispatch_classify, but `original_text` keeps its case.
qx_status_t dispatch_classify_keep_case(language_analyser *a, norm_token *t, token_list *list) {
    return run_classify_rules(a, t, list);
}

qx_status_t dispatch_verbalise(language_renderer *r, norm_token *t, token_list *) {
    return dispatch_render(r->rules->verbalise_rules, r->verbalise_order, t);
}

qx_status_t dispatch_convert(language_renderer *r, norm_token *t, token_list *) {
    return dispatch_render(r->rules->convert_rules, r->convert_order, t);
}

// `handled` is cleared before any rule runs, so with no flagged rules it stays 0; a failing rule
// leaves whatever the earlier rules set.
qx_status_t dispatch_render_flagged(language_renderer *rr, norm_token *t, uint8_t *handled) {
    *handled = 0;
    return run_in_order(rr->rules->flagged_verbalise_rules, rr->flagged_verbalise_order, &ERR_TN_PROCESSING_554,
                        [&](const flagged_render_rule &rule) { return rule.fn(rr, t, handled); });
}

// ---- digit tests ----

bool is_all_digits(const char *s) {
    // An empty string counts as all digits.
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// The NUL terminator fails the digit test, so a string shorter than `n` gives false; `n` of zero
// or less gives true.
bool is_digits_prefix(const char *s, int32_t n) {
    for (int32_t i = 0; i < n; i++)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Compares the decimal strings by length first, then by bytes, so leading zeros count: with limit
// 255, "300" and "1000" exceed, "255" does not, and "0012" exceeds 100. The 24-byte buffer holds
// the 20 digits of UINT64_MAX plus the NUL.
int digits_exceed(const char *digits, uint64_t limit) {
    char printed[24];
    snprintf(printed, sizeof printed, "%" PRIu64, limit);
    const size_t a = strlen(digits), b = strlen(printed);
    if (a != b) return a > b;
    return strcmp(digits, printed) > 0;
}

// The whole text must equal the separator; "." counts only when `period` is set.
bool is_number_separator(const char *text, bool period) {
    if (strcmp(text, "-") == 0 || strcmp(text, "/") == 0) return true;
    return period && strcmp(text, ".") == 0;
}

// Accepts exactly one separator with at least one digit on each side: "12/5" with '/' sets the
// flag and position 2. "12/", "/5" and "1/2/3" (whose second '/' fails) leave the flag 0, and
// `position` is written only on success.
void is_digits_sep_digits(const char *text, char sep, int *flag, int32_t *position) {
    *flag = 0;
    int32_t i = 0, first = 0, sep_at = -1, second = 0;
    for (; text[i]; i++) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (sep_at < 0) first++;
            else second++;
        } else if (c == sep && sep_at < 0) {
            sep_at = i;
        } else {
            return;
        }
    }
    if (first > 0 && second > 0 && sep_at >= 0) {
        *flag = 1;
        *position = sep_at;
    }
}

// ---- two-pass strings ----

void append_or_measure(char *buffer, const char *text, int32_t *length, int measure) {
    // In write mode strcat appends at the buffer's NUL, so the buffer must start as a terminated
    // string with room for every piece.
    if (measure) *length += (int32_t)strlen(text);
    else strcat(buffer, text);
}

// Two passes through the same callback: measure mode (1) with no output fills `length`, which the
// writing pass (0) then receives together with `out`; a failure in either pass pushes the
// number-to-words step.
qx_status_t number_to_words_run(number_to_words_fn fn, const char *digits, int64_t mode, char **out) {
    *out = nullptr;
    int32_t length = 0;
    qx_status_t st = fn(digits, mode, 1, &length, nullptr);
    if (st == QX_STATUS_SUCCESS) st = fn(digits, mode, 0, &length, out);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_NUMBER_TO_WORDS);
    return st;
}

qx_status_t digits_to_words(number_to_words_fn fn, const char *digits, int64_t mode, int measure, int32_t *length,
                            char *buffer) {
    // Only measure mode resets the count; write mode appends to whatever the buffer already holds.
    if (measure) *length = 0;
    // Each digit is read on its own and a blank follows every character but the last, including
    // non-digits, which add no words: "1-2" gives the words for 1, two blanks, then the words for
    // 2.
    for (const char *p = digits; *p; p++) {
        if (*p >= '0' && *p <= '9') {
            const char one[2] = {*p, 0};
            char *words = nullptr;
            qx_status_t st = number_to_words_run(fn, one, mode, &words);
            if (st != QX_STATUS_SUCCESS) {
                error_push_step(STEP_READ_NUMBER);
                return st;
            }
            // Words are freed right after use; a null result adds nothing.
            append_or_measure(buffer, words ? words : "", length, measure);
            mem_free(words);
        }
        if (p[1]) append_or_measure(buffer, " ", length, measure);
    }
    return QX_STATUS_SUCCESS;
}

// ---- rendered text ----

qx_status_t token_set_rendered(norm_token *t, const char *text) {
    // The copy is made before the old text is freed, so on failure the token keeps its old
    // rendered text.
    char *c = mem_strdup(text);
    if (!c) return QX_STATUS_OUT_OF_MEMORY;
    mem_free(t->rendered);
    t->rendered = c;
    return QX_STATUS_SUCCESS;
}

qx_status_t token_render_verbatim(norm_token *t) {
    // Any failure is reported through tn_out_of_memory rather than as the raw status.
    return token_set_rendered(t, t->text) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
}

// The measure pass gives the exact length, and calloc zeroes the buffer, so the writing pass
// starts its strcat appends from an empty string.
qx_status_t token_render_digits(number_to_words_fn fn, int64_t mode, norm_token *t) {
    int32_t length = 0;
    qx_status_t st = digits_to_words(fn, t->text, mode, 1, &length, nullptr);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_RENDER_DIGITS);
        return st;
    }
    // Plus one for the NUL; on any failure below, `rendered` is left untouched.
    char *buf = (char *)mem_calloc((size_t)length + 1, 1);
    if (!buf) return tn_out_of_memory();
    st = digits_to_words(fn, t->text, mode, 0, &length, buf);
    if (st != QX_STATUS_SUCCESS) {
        mem_free(buf);
        error_push_step(STEP_RENDER_DIGITS);
        return st;
    }
    mem_free(t->rendered);
    t->rendered = buf;
    return QX_STATUS_SUCCESS;
}

// Takes ownership of `*pending` and always leaves it null; a null pending changes nothing, and an
// empty one is freed without touching `rendered`.
qx_status_t rendered_prepend(norm_token *t, char **pending, int no_blank) {
    if (!*pending) return QX_STATUS_SUCCESS;
    qx_status_t st = QX_STATUS_SUCCESS;
    if ((*pending)[0]) {
        // An empty or missing rendered text is replaced outright by the pending buffer, with no
        // copy.
        if (!t->rendered || !t->rendered[0]) {
            mem_free(t->rendered);
            t->rendered = *pending;
            *pending = nullptr;
            return QX_STATUS_SUCCESS;
        }
        const size_t a = strlen(*pending), b = strlen(t->rendered);
        // Two extra bytes: the optional blank and the NUL. Pending "A" before rendered "B" gives
        // "A B", or "AB" with `no_blank`.
        char *joined = (char *)mem_alloc(a + b + 2);
        if (!joined) {
            // On failure the rendered text stays as it was; the pending buffer is still freed
            // below.
            st = tn_out_of_memory();
        } else {
            memcpy(joined, *pending, a);
            size_t at = a;
            if (!no_blank) joined[at++] = ' ';
            memcpy(joined + at, t->rendered, b + 1);
            mem_free(t->rendered);
            t->rendered = joined;
        }
    }
    mem_free(*pending);
    *pending = nullptr;
    return st;
}

// ---- neighbour tests ----

// A closing bracket or quotation mark: nothing written after it continues
// the number before it, so it ends the number whatever follows (5.000".).
static bool closes_number(const char *text) {
    // Each mark must equal the whole text; the first-byte test only rejects most texts before
    // strcmp.
    for (const char *mark : {")", "]", "\"", "\xE2\x80\x9D", "\xE2\x80\x9C", "\xE3\x80\x89", "\xE3\x80\x8B",
                             "\xE3\x80\x8D", "\xE3\x80\x8F", "\xE3\x80\x91"})
        if (text[0] == mark[0] && strcmp(text, mark) == 0) return true;
    return false;
}

// Sets `flag` when the number in `t` ends at `t`. Each BOUNDARY_* value names a byte of `options`,
// and a nonzero byte turns on that test; the tests run in order, each only while the flag is still
// clear.
qx_status_t token_at_boundary(uint32_t language, const class_roles *roles, uint64_t options, const norm_token *t,
                              const char *stop_text, int *flag) {
    *flag = 0;
    auto on = [&](int byte) { return ((options >> (8 * byte)) & 0xFF) != 0; };
    const norm_token *nx = t->next;
    if (nx) {
        const unsigned char c = (unsigned char)nx->text[0];
        // A next token that opens with a UTF-8 continuation byte (0x80 to 0xBF) or a byte of 0xF8
        // or more is rejected before any test.
        if ((c >= 0x80 && c <= 0xBF) || c >= 0xF8) {
            error_push_step(STEP_UTF8_LEAD_BYTE);
            error_push_step(STEP_BOUNDARY_NEXT_TOKEN);
            return QX_STATUS_INVALID_ARGUMENT;
        }
    }
    // No next token, a space after `t`, or a next token starting with '-' always ends the number,
    // whatever the options.
    if (!nx || t->space_after || nx->text[0] == '-') {
        *flag = 1;
        return QX_STATUS_SUCCESS;
    }
    // The stop text counts only when nothing is spaced after it.
    if (stop_text && strcmp(nx->text, stop_text) == 0 && !nx->space_after) *flag = 1;
    if (!*flag && on(BOUNDARY_PUNCTUATION)) {
        int punct = 0;
        qx_status_t st = is_punctuation(language, nx->text, &punct);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_PUNCTUATION_TEST);
            return st;
        }
        const norm_token *after = nx->next;
        // Punctuation ends the number when it is itself followed by a space or by no token, or,
        // when enabled, by a newline token or a token of the run-start class.
        if (punct && (nx->space_after || !after || (on(BOUNDARY_NEWLINE_AFTER) && strcmp(after->text, "\n") == 0) ||
                      (on(BOUNDARY_CLASS_AFTER) && (int32_t)after->token_class == roles->run_start)))
            *flag = 1;
    }
    if (!*flag && on(BOUNDARY_APOSTROPHE) && strcmp(nx->text, "'") == 0) *flag = 1;
    if (!*flag && on(BOUNDARY_PAREN) && closes_number(nx->text)) *flag = 1;
    if (!*flag && on(BOUNDARY_RUN_START) && (int32_t)nx->token_class == roles->run_start) *flag = 1;
    if (!*flag && on(BOUNDARY_SLASH) && nx->text[0] == '/') *flag = 1;
    if (!*flag && on(BOUNDARY_TILDE) && nx->text[0] == '~') *flag = 1;
    return QX_STATUS_SUCCESS;
}

// Needs four tokens next to `t` in the chosen direction; if any is missing the answer is false.
bool class_pattern_match(const class_roles *r, const norm_token *t, int backwards) {
    const norm_token *n[4];
    const norm_token *c = t;
    for (int i = 0; i < 4; i++) {
        c = backwards ? c->prev : c->next;
        if (!c) return false;
        n[i] = c;
    }
    auto is = [](const norm_token *x, int32_t k) { return (int32_t)x->token_class == k; };
    // Forwards: separator, day or month, separator, day or month. Backwards, walking outwards from
    // `t`: separator, month, separator, year.
    if (!backwards)
        return is(n[0], r->date_separator) && (is(n[1], r->date_day) || is(n[1], r->date_month)) &&
               is(n[2], r->date_separator) && (is(n[3], r->date_day) || is(n[3], r->date_month));
    return is(n[0], r->date_separator) && is(n[1], r->date_month) && is(n[2], r->date_separator) &&
           is(n[3], r->date_year);
}

// A "." is a sentence period unless its neighbour is also "."; a ":" is one unless its neighbour
// has CLASS_PUNCTUATION; with no neighbour both count, and any other text never does.
bool is_sentence_period(const char *text, const norm_token *nb) {
    if (strcmp(text, ".") == 0) return !nb || strcmp(nb->text, ".") != 0;
    if (strcmp(text, ":") == 0) return !nb || nb->token_class != CLASS_PUNCTUATION;
    return false;
}

// ---- span merges ----

qx_status_t token_span_merge(const merge_callbacks *cb, norm_token *first, norm_token *last, token_list *list) {
    // The span must run forwards inside one list: a reversed or foreign span
    // would free tokens that stay linked.
    int32_t n = 0;
    size_t length = 0;
    bool found = false;
    // Counts the `n` tokens of the span and the length of their text without group separators;
    // when the list ends before `last`, the error is pushed and nothing has been changed.
    for (norm_token *t = first; t; t = t->next) {
        n++;
        if (!cb->is_group_separator(t->text)) length += strlen(t->text);
        if (t == last) {
            found = true;
            break;
        }
    }
    if (!found) {
        error_push(&ERR_INVARIANT);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // Computed before the first token is freed.
    const uint32_t merged = cb->merged_class(first->token_class, last->token_class);
    char *text = (char *)mem_alloc(length + 1);
    if (!text) return tn_out_of_memory();
    size_t at = 0;
    for (norm_token *t = first;; t = t->next) {
        if (!cb->is_group_separator(t->text)) {
            const size_t k = strlen(t->text);
            memcpy(text + at, t->text, k);
            at += k;
        }
        if (t == last) break;
    }
    text[at] = '\0';
    // Saved because the loop below frees `first`.
    const int32_t first_piece = first->piece_index, first_table = first->table_index;
    norm_token *before = first->prev;
    // Every token but `last` is unlinked and freed, so `last` survives and carries the joined
    // text.
    while (first != last) {
        norm_token *next = first->next;
        token_list_unlink(list, first);
        token_free(first);
        first = next;
    }
    token_set_text(last, text);
    last->token_class = merged;
    // A table row (a currency's) comes with the first group (€1.000) or, where
    // that has none, with the last (1.000€).
    if (first_table >= 0) last->table_index = first_table;
    // The `n` pieces became one, so pieces of the same source before the span lose n-1 from
    // `pieces_after` and those after lose n-1 from `piece_index`: merging pieces 1 to 3 of 0 to 4
    // moves piece 4 to index 2, and the merged token takes index 1.
    for (norm_token *p = before; p && token_same_source(p, last); p = p->prev) p->pieces_after += 1 - n;
    for (norm_token *p = last->next; p && token_same_source(p, last); p = p->next) p->piece_index += 1 - n;
    last->piece_index = first_piece;
    return QX_STATUS_SUCCESS;
}

// Joins each run that starts at a run-start or run-end token and continues while no space or dash
// follows and the callback accepts the next class; with no callback, every class joins.
qx_status_t merge_class_runs(const merge_callbacks *cb, const class_roles *roles, token_list *list) {
    norm_token *t = list->head;
    while (t) {
        const int32_t c = (int32_t)t->token_class;
        if (c != roles->run_start && c != roles->run_end) {
            t = t->next;
            continue;
        }
        // A run token with nothing after it ends the scan.
        if (!t->next) break;
        norm_token *end = t;
        while (end->next && !end->space_after && !end->dash_after &&
               (!cb->classes_joinable || cb->classes_joinable(end->next->token_class, end->token_class)))
            end = end->next;
        // A run of one token stays as it is.
        if (end == t) {
            t = t->next;
            continue;
        }
        size_t length = 0;
        for (norm_token *p = t;; p = p->next) {
            length += strlen(p->text);
            if (p == end) break;
        }
        char *text = (char *)mem_alloc(length + 1);
        if (!text) return tn_out_of_memory();
        size_t at = 0;
        for (norm_token *p = t;; p = p->next) {
            const size_t k = strlen(p->text);
            memcpy(text + at, p->text, k);
            at += k;
            if (p == end) break;
        }
        text[at] = '\0';
        // The source text gets the last token's source appended only when the run ends in a
        // run-end token followed by a space, by nothing, or by a run-follow token; otherwise only
        // the first token's source is kept.
        const bool join_source = (int32_t)end->token_class == roles->run_end &&
                                 (end->space_after || !end->next ||
                                  (int32_t)end->next->token_class == roles->run_follow);
        char *source = nullptr;
        if (join_source) {
            const size_t a = strlen(t->source_text), b = strlen(end->source_text);
            source = (char *)mem_alloc(a + b + 1);
            if (source) {
                memcpy(source, t->source_text, a);
                memcpy(source + a, end->source_text, b + 1);
            }
        } else {
            source = mem_strdup(t->source_text);
        }
        if (!source) {
            mem_free(text);
            return tn_out_of_memory();
        }
        norm_token *kept = nullptr;
        // Both buffers are freed right after this call, whatever its outcome.
        qx_status_t st = token_span_replace(list, text, source, t, end, &kept);
        mem_free(text);
        mem_free(source);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_SPAN_REPLACE);
            return st;
        }
        kept->token_class = (uint32_t)roles->run_start;
        // Scanning resumes after the kept token, so a merged run is not joined again.
        t = kept->next;
    }
    return QX_STATUS_SUCCESS;
}


// Commit rules per language and mode.
#include "textnorm/commit.h"

#include <string.h>

#include <initializer_list>

#include "engine/errors.h"
#include "textnorm/chars.h"
#include "textnorm/pipeline.h"
#include "textnorm/rules.h"

namespace {

bool text_is(const norm_token *t, const char *s) { return t && strcmp(t->original_text, s) == 0; }
bool class_in(const norm_token *t, std::initializer_list<uint32_t> classes) {
    if (!t) return false;
    for (uint32_t c : classes)
        if (t->token_class == c) return true;
    return false;
}

// Inverse mode: true when the token must wait for later words.
bool held_inverse(uint32_t lang, const norm_token *t) {
    const bool space = t->join_state == JOIN_SPACE;
    switch (lang) {
    case LANG_EN: {
        if (class_in(t, {4, 9, 12}) || space || text_is(t, "AND") || text_is(t, "POINT")) return true;
        const norm_token *p = token_prev_word(t);
        return p && p->token_class == 4;
    }
    case LANG_DE: return class_in(t, {4, 13, 16}) || space || text_is(t, "KOMMA");
    case LANG_FR:
        return class_in(t, {4, 9, 12}) || space || text_is(t, "MULTIPLIÉ") || text_is(t, "DIVISÉ") ||
               text_is(t, "POUR") || text_is(t, "ET") || text_is(t, "VIRGULE");
    case LANG_ES:
        for (const char *w : {"MULTIPLICADO", "DIVIDIDO", "ES", "IGUAL", "POR", "Y", "COMA"})
            if (text_is(t, w)) return true;
        return class_in(t, {4, 9, 12}) || space;
    case LANG_IT:
        for (const char *w : {"MOLTIPLICATO", "DIVISO", "UGUALE", "PER", "VIRGOLA", "E"})
            if (text_is(t, w)) return true;
        return class_in(t, {4, 9, 12}) || space;
    case LANG_PT:
        for (const char *w : {"MULTIPLICADO", "DIVIDIDO", "É", "IGUAL", "POR", "E", "VÍRGULA"})
            if (text_is(t, w)) return true;
        return class_in(t, {4, 8, 19}) || space;
    case LANG_KO:
        if (class_in(t, {4, 10})) return true;
        if (text_is(t, "앰퍼샌드") || text_is(t, "앤드")) return false;
        return t->token_class == 7 || space || text_is(t, "점");
    default:  // ja: space tokens are not held
        return class_in(t, {4, 10}) || text_is(t, "点") || t->token_class == 7;
    }
}

bool in_order(const text_normalizer *tn, int32_t rule_class) {
    for (int32_t i = 0; i < tn->class_count; i++)
        if (tn->class_order[i] == rule_class) return true;
    return false;
}

bool is_number(const norm_token *t) { return class_in(t, {4, 5}); }

// English forward mode (written text).
bool held_forward_en(const text_normalizer *tn, const norm_token *t) {
    const uint32_t c = t->token_class;
    const norm_token *prev = t->prev;
    if (c == 2 || c == 25 || c == 27) return false;
    if (c == 9) {
        if (strcmp(t->text, "(") == 0) return in_order(tn, 17);
        if (strcmp(t->text, "/") == 0) return in_order(tn, 13);
        return false;
    }
    if (c == 3) {
        for (int32_t i = 0; i < tn->class_count; i++) {
            const int32_t rc = tn->class_order[i];
            if ((rc == 14 || rc == 16) && is_sentence_period(t->text, prev)) return true;
            if (rc == 12) {
                if (strcmp(t->text, ":") == 0 && prev && prev->token_class == 4 && !digits_exceed(prev->text, 24))
                    return true;
                if (strcmp(t->text, ".") == 0 && prev && strlen(prev->text) == 1 && strchr("aApP", prev->text[0])) {
                    const norm_token *q = token_prev_word(prev);
                    if (q && ((q->token_class == 4 && !digits_exceed(q->text, 24)) || q->token_class == 16 ||
                              q->token_class == 17 || (q->token_class == 10 && strlen(q->text) <= 3)))
                        return true;
                }
            }
            if ((rc == 3 || rc == 4) && strcmp(t->text, ",") == 0 && is_number(prev)) return true;
            if (rc == 9 && strcmp(t->text, ".") == 0 && is_number(prev)) return true;
        }
        return false;
    }
    if (c == 40) return prev && class_in(prev, {4, 13, 32, 33});
    return true;
}

}  // namespace

extern "C" {

bool is_number_comma(const norm_token *t) {
    if (strcmp(t->text, ",") != 0) return false;
    const norm_token *p = t->prev;
    if (!is_number(p)) return false;
    return !p->prev || strcmp(p->prev->text, "-") != 0;
}

qx_status_t text_normalizer_commit(text_normalizer *tn, token_list **out) {
    *out = nullptr;
    token_list *h = tn->history;
    if (!h->tail || h->tail->committed) return QX_STATUS_SUCCESS;
    norm_token *start = h->tail;
    while (start->prev && !start->prev->committed) start = start->prev;
    const uint32_t lang = *tn->language;
    if (lang >= LANG_COUNT) {
        error_push(&ERR_INVARIANT);
        error_push_step(tn->mode ? "554b88f" : "bd98568");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    norm_token *last = nullptr;
    for (norm_token *t = start; t; t = t->next) {
        // Written text in the other languages waits for the flush: their
        // forward rules look ahead over the whole utterance.
        const bool held = tn->mode ? held_inverse(lang, t) : lang == LANG_EN ? held_forward_en(tn, t) : true;
        if (!held) {
            t->committed = 1;
            last = t;
        }
    }
    if (!last) return QX_STATUS_SUCCESS;
    qx_status_t st = token_list_copy_range(start, last->next, out);
    if (st != QX_STATUS_SUCCESS) error_push_step("3cb09f8");
    return st;
}

}  // extern "C"

// Helpers shared by the Korean written-to-spoken rule files (internal linkage
// only).
#pragma once

#include <stdint.h>
#include <string.h>

#include "base/containers.h"
#include "base/memory.h"
#include "textnorm/cjk/korean/korean.h"
#include "textnorm/rule_support.h"

namespace {

constexpr auto below = weighs_below_in<KO_TAG_WEIGHTS>;

// Number words of a digit string; failures push the two reading sites.
qx_status_t words_of(const char *digits, int64_t mode, qx_string *out) {
    char *w = nullptr;
    qx_status_t st = number_to_words_run(ko_number_to_words, digits, mode, &w);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_READ_NUMBER);
    qx_string_take(out, w);
    return QX_STATUS_SUCCESS;
}

// Removes the token after t and appends its text to t's.
qx_status_t absorb_next(norm_token *t, token_list *list) {
    norm_token *n = t->next;
    qx_string joined = qx_string(t->text) + n->text;
    char *text = mem_strdup(joined.c_str());
    if (!text) return tn_out_of_memory();
    token_set_text(t, text);
    t->space_after = n->space_after;
    // Pieces of one word share its source text (the same pointer settles it).
    auto same_source = [&](const norm_token *p) {
        return p->source_text == t->source_text || strcmp(p->source_text, t->source_text) == 0;
    };
    if (same_source(n)) {
        for (norm_token *p = t; p && same_source(p); p = p->prev) p->pieces_after--;
        for (norm_token *p = n->next; p && same_source(p); p = p->next) p->piece_index--;
    }
    token_list_unlink(list, n);
    token_free(n);
    return QX_STATUS_SUCCESS;
}

}  // namespace

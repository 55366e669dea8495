// German analyser and renderer: dispatch, finish pass, splitter, join states,
// merge callbacks and the constant tables.
#include <string.h>

#include "engine/errors.h"
#include "engine/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/german/german.h"
#include "textnorm/european/german/german_forward.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

namespace {

const analyse_rule DE_TAG_RULES[DE_RULE_COUNT] = {
    {0, de_tag_word},         {1, de_tag_custom_pronunciation}, {2, de_tag_punctuation}, {3, de_tag_cardinal},
    {4, de_tag_negative},     {5, de_tag_range},                {6, de_tag_ordinal},     {7, de_tag_symbol},
    {8, de_tag_decimal},      {9, de_tag_unit},                 {10, de_tag_alphanumeric}, {11, de_tag_time},
    {12, de_tag_fraction},    {13, de_tag_url},                 {14, de_tag_money},      {15, de_tag_abbreviation},
    {16, de_tag_telephone},   {17, de_tag_date},                {18, de_tag_period_letter},
};

const render_rule DE_VERBALISE_RULES[DE_RULE_COUNT] = {
    {0, de_verbalise_word},       {1, de_verbalise_custom_pronunciation}, {2, de_verbalise_punctuation},
    {3, de_verbalise_cardinal},   {4, de_verbalise_negative},             {5, de_verbalise_range},
    {6, de_verbalise_ordinal},    {7, de_verbalise_symbol},               {8, de_verbalise_decimal},
    {9, de_verbalise_unit},       {10, de_verbalise_alphanumeric},        {11, de_verbalise_time},
    {12, de_verbalise_fraction},  {13, de_verbalise_url},                 {14, de_verbalise_money},
    {15, de_verbalise_abbreviation}, {16, de_verbalise_telephone},        {17, de_verbalise_date},
    {18, de_verbalise_period_letter},
};

const analyse_rule DE_CLASSIFY_RULES[DE_RULE_COUNT] = {
    {0, de_classify_word},   {1, classify_nothing},  {2, de_classify_punctuation}, {3, de_classify_cardinal},
    {4, classify_nothing},   {5, classify_nothing},  {6, classify_nothing},        {7, de_classify_symbol},
    {8, de_classify_decimal}, {9, classify_nothing}, {10, classify_nothing},       {11, classify_nothing},
    {12, classify_nothing},  {13, classify_nothing}, {14, classify_nothing},       {15, classify_nothing},
    {16, classify_nothing},  {17, classify_nothing}, {18, classify_nothing},
};

const render_rule DE_CONVERT_RULES[DE_RULE_COUNT] = {
    {0, de_convert_word},   {1, convert_nothing},    {2, de_convert_punctuation}, {3, de_convert_cardinal},
    {4, convert_nothing},   {5, convert_nothing},    {6, convert_nothing},        {7, de_convert_symbol},
    {8, de_convert_decimal}, {9, convert_nothing},   {10, convert_nothing},       {11, convert_nothing},
    {12, convert_nothing},  {13, convert_nothing},   {14, convert_nothing},       {15, convert_nothing},
    {16, convert_nothing},  {17, convert_nothing},   {18, convert_nothing},
};

const analyser_ops DE_ANALYSER_OPS = {de_tag_token, de_split_token, de_finish_tokens, de_analyser_destroy,
                                      de_classify_token};
const renderer_ops DE_RENDERER_OPS = {de_renderer_destroy, de_verbalise_token, de_set_join_states, de_convert_token};

}  // namespace

extern "C" {

const int32_t DE_CLASS_ORDER[DE_RULE_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

// Indexed by token class 0..45.
const float DE_TAG_WEIGHTS[DE_CLASS_COUNT] = {
    0,    1,    100, 0.5f, 1, 1, 1, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 1.5f, 0.5f, 2, 4, 4, 2, 3, 3, 3, 3,
    2,    1,    1,   3.9f, 11, 5, 5, 5,   5,    2,    2,    2,    5,    5,    5,    5, 2, 2, 2, 2, 1, 2, 0.5f};
const float DE_CLASSIFY_WEIGHTS[DE_CLASS_COUNT] = {0,    0.1f, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                                   5,    2,    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                                   2,    2,    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0.5f};

// Date day, month, year, separator; run start, end, follower; two more;
// then the classes given from the join state (space, punctuation, custom).
const class_roles de_class_roles = {36, 37, 38, 35, 1, 44, 45, 5, 39, 45, 3, 2};

uint32_t de_merged_class(uint32_t first, uint32_t last) {
    if (last >= 7 && last <= 12) return last;
    if (last == 28) return first == 4 ? 28 : 30;
    return first;
}

bool de_is_group_separator(const char *text) { return text && strcmp(text, ".") == 0; }

bool de_classes_joinable(uint32_t next_class, uint32_t current_class) {
    return next_class == 1 || next_class == 44 || (current_class == 44 && next_class == 37);
}

const merge_callbacks DE_MERGE_CALLBACKS = {de_merged_class, de_is_group_separator, de_classes_joinable};

qx_status_t de_tag_token(language_analyser *a, norm_token *t, token_list *list) { return dispatch_tag(a, t, list); }

qx_status_t de_classify_token(language_analyser *a, norm_token *t, token_list *list) {
    return dispatch_classify(a, t, list);
}

qx_status_t de_verbalise_token(language_renderer *r, norm_token *t, token_list *list) {
    return dispatch_verbalise(r, t, list);
}

qx_status_t de_convert_token(language_renderer *r, norm_token *t, token_list *list) {
    return dispatch_convert(r, t, list);
}

void de_analyser_destroy(language_analyser *a) {
    if (!a) return;
    unit_symbol_trie_destroy(a->trie);
    mem_free(a);
}

void de_renderer_destroy(language_renderer *r) { mem_free(r); }

void de_set_join_states(token_list *list) {
    for (norm_token *t = list->head; t; t = t->next) {
        const uint32_t c = t->token_class;
        if (c == 45) t->join_state = JOIN_SPACE;
        else if (c == 3 || c == 44) t->join_state = JOIN_ATTACHED;
        else if (c == 2) t->join_state = JOIN_CUSTOM;
        else if (t->join_state >= JOIN_CUSTOM && t->join_state <= JOIN_SPACE) t->join_state = JOIN_PLAIN;
    }
}

qx_status_t de_finish_tokens(token_list *list) {
    qx_status_t st = merge_class_runs(&DE_MERGE_CALLBACKS, &de_class_roles, list);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("9b72e87");
        return st;
    }
    // Letters, spelled keywords and spelled domains are read one character
    // at a time; these classes hold ASCII only, so bytes are characters.
    for (norm_token *t = list->head; t; t = t->next) {
        const uint32_t c = t->token_class;
        if (c != 14 && c != 26 && c != 39 && c != 41 && !(c == 27 && de_domain_is_spelled(t->table_index)))
            continue;
        while (t->text[0] && t->text[1]) {
            st = token_split_first_byte(t, list);
            if (st != QX_STATUS_SUCCESS) {
                error_push_step("b6de893");
                return st;
            }
            t->token_class = (t->text[0] >= '0' && t->text[0] <= '9') ? 42 : 41;
            t = t->next;
        }
        t->token_class = (t->text[0] >= '0' && t->text[0] <= '9') ? 42 : 41;
    }
    de_set_join_states(list);
    return QX_STATUS_SUCCESS;
}

qx_status_t de_split_token(language_analyser *a, norm_token **tp, token_list **pieces, uint8_t *again) {
    *pieces = nullptr;
    *again = 0;
    norm_token *t = *tp;
    if (!t || t->token_class != 0 || !t->text[0]) return QX_STATUS_SUCCESS;
    bool symbol = false, dash = false;
    for (const char *p = t->text; *p;) {
        const int n = utf8_char_len(p);
        if (n == 0) {
            error_push(&ERR_ARG_INVALID, "text");
            return QX_STATUS_INVALID_ARGUMENT;
        }
        int m = 0;
        int32_t len = 0;
        qx_status_t st = match_symbol_prefix(a->language, p, &m, &len);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step("125460a");
            return st;
        }
        symbol = symbol || m;
        dash = dash || *p == '-';
        p += n;
    }
    if (!symbol && !dash) return QX_STATUS_SUCCESS;
    tokenizer *tk = a->tokenizer;
    token_list *split = nullptr;
    qx_status_t st = symbol ? tk->ops->tokenize_text(tk->state, t->text, tk->ops->word_separator(), 0, 0, 1, 0, &split)
                            : tk->ops->tokenize_text(tk->state, t->text, '-', 0, 0, 0, 0, &split);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("9b4af73");
        return st;
    }
    if (!split) return QX_STATUS_SUCCESS;
    if (split->count <= 1 && (!split->head || strcmp(split->head->text, t->text) == 0)) {
        // Nothing was cut off (a lone "-" or symbol): handing the same text
        // back would be split again without end.
        token_list_free(split);
        return QX_STATUS_SUCCESS;
    }
    *again = 1;
    token_list *out = nullptr;
    if (token_list_new(&out) != QX_STATUS_SUCCESS) {
        token_list_free(split);
        error_push_step("dd2160b");
        return QX_STATUS_OUT_OF_MEMORY;
    }
    int32_t i = 0;
    for (norm_token *p = split->head; p; p = p->next, i++) {
        char *text = mem_strdup(p->text);
        char *src = text ? mem_strdup(t->source_text) : nullptr;
        if (!src) mem_free(text);
        norm_token *piece = nullptr;
        st = src ? token_new_owned(text, src, p->next ? p->space_after : t->space_after, split->count - 1 - i, i, &piece)
                 : tn_out_of_memory();
        if (st != QX_STATUS_SUCCESS) {
            token_list_free(split);
            token_list_free(out);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        piece->dash_after = p->dash_after;
        token_list_push(out, piece);
    }
    token_list_free(split);
    *pieces = out;
    return QX_STATUS_SUCCESS;
}

const language_rules DE_RULES = {
    "de",
    LANG_DE,
    DE_CLASS_ORDER,
    DE_RULE_COUNT,
    DE_TAG_RULES,
    DE_CLASSIFY_RULES,
    DE_VERBALISE_RULES,
    DE_CONVERT_RULES,
    DE_RULE_COUNT,
    DE_TAG_WEIGHTS,
    DE_CLASSIFY_WEIGHTS,
    DE_CLASS_COUNT,
    &de_class_roles,
    &DE_MERGE_CALLBACKS,
    de_number_to_words,
    nullptr,  // the unit list comes from language_unit_symbols
    92,
    &DE_ANALYSER_OPS,
    &DE_RENDERER_OPS,
    "5e0c2a1",
    "b1d7e43",
    nullptr,
    de_number_word_breaks,
    nullptr,
};

}  // extern "C"

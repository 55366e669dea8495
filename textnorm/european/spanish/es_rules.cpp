// Spanish analyser and renderer: dispatch, finish pass, splitter, join states,
// merge callbacks and the constant tables.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/spanish/spanish.h"
#include "textnorm/european/spanish/spanish_forward.h"
#include "textnorm/rule_support.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

namespace {

#define ES_TAG_ENTRY(i, name) {i, es_tag_##name},
#define ES_VERBALISE_ENTRY(i, name) {i, es_verbalise_##name},
#define ES_RULE_CLASSES(X)                                                                                      \
    X(0, word) X(1, custom_pronunciation) X(2, punctuation) X(3, cardinal) X(4, negative) X(5, range)          \
        X(6, ordinal) X(7, negative_ordinal) X(8, symbol) X(9, decimal) X(10, unit) X(11, alphanumeric)        \
            X(12, time) X(13, fraction) X(14, url) X(15, money) X(16, abbreviation) X(17, telephone)           \
                X(18, date) X(19, period_letter)

const analyse_rule ES_TAG_RULES[20] = {ES_RULE_CLASSES(ES_TAG_ENTRY)};
const render_rule ES_VERBALISE_RULES[20] = {ES_RULE_CLASSES(ES_VERBALISE_ENTRY)};

const analyse_rule ES_CLASSIFY_RULES[20] = {
    {0, es_classify_word},   {1, classify_nothing},    {2, es_classify_punctuation}, {3, es_classify_cardinal},
    {4, classify_nothing},   {5, classify_nothing},    {6, classify_nothing},        {7, classify_nothing},
    {8, es_classify_symbol}, {9, es_classify_decimal}, {10, classify_nothing},       {11, classify_nothing},
    {12, classify_nothing},  {13, classify_nothing},   {14, classify_nothing},       {15, classify_nothing},
    {16, classify_nothing},  {17, classify_nothing},   {18, classify_nothing},       {19, classify_nothing},
};

const render_rule ES_CONVERT_RULES[20] = {
    {0, es_convert_word},   {1, convert_nothing},    {2, es_convert_punctuation}, {3, es_convert_cardinal},
    {4, convert_nothing},   {5, convert_nothing},    {6, convert_nothing},        {7, convert_nothing},
    {8, es_convert_symbol}, {9, es_convert_decimal}, {10, convert_nothing},       {11, convert_nothing},
    {12, convert_nothing},  {13, convert_nothing},   {14, convert_nothing},       {15, convert_nothing},
    {16, convert_nothing},  {17, convert_nothing},   {18, convert_nothing},       {19, convert_nothing},
};

const analyser_ops ES_ANALYSER_OPS = {es_tag_token, es_split_token, es_finish_tokens, analyser_destroy_with_trie,
                                      es_classify_token};
const renderer_ops ES_RENDERER_OPS = {renderer_destroy_plain, es_verbalise_token, es_set_join_states, es_convert_token};

// Classes whose tokens the finish pass reads letter by letter.
bool spelled_class(const norm_token *t) {
    const uint32_t c = t->token_class;
    return c == 10 || c == 23 || c == 36 || c == 38 || (c == 24 && t->table_index >= 20 && t->table_index <= 75);
}

const split_options ES_SPLIT_OPTIONS = {false, true, false, 1};
const spelled_cut ES_SPELLED_CUT = {spelled_class, 38, 39, SPELLED_CUT_CHARACTERS, true};

}  // namespace

extern "C" {

const int32_t ES_CLASS_ORDER[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12, 13, 14, 15, 16, 17, 18, 19};

const float ES_TAG_WEIGHTS[42] = {0,    1,    100,  0.5f, 1,  1,  1,  1,  1,  1,  0.5f, 2,    4, 4,
                                  2,    3,    3,    3,    3,  2,  2,  1,  1,  10, 11,   5,    5, 5,
                                  5,    2,    2,    2,    5,  5,  5,  5,  2,  2,  2,    2,    2, 0.5f};
const float ES_CLASSIFY_WEIGHTS[42] = {0, 0.1f, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 2,
                                       2, 2,    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0.5f};

// Date day, month, year, separator; run start, end, follow; two spare values;
// then the classes given from the join state (space, punctuation, custom).
const class_roles es_class_roles = {33, 34, 35, 32, 1, 40, 41, 5, 39, 41, 3, 2};

uint32_t es_merged_class(uint32_t first, uint32_t last) {
    if (last == 7) return first == 4 ? 7 : 8;
    if (last == 25) return first == 4 ? 25 : 27;
    return first;
}

bool es_is_group_separator(const char *text) { return strcmp(text, ".") == 0; }

bool es_classes_joinable(uint32_t next_class, uint32_t current_class) {
    return next_class == 1 || next_class == 40 || (current_class == 40 && next_class == 34);
}

const merge_callbacks ES_MERGE_CALLBACKS = {es_merged_class, es_is_group_separator, es_classes_joinable};

qx_status_t es_tag_token(language_analyser *a, norm_token *t, token_list *list) { return dispatch_tag(a, t, list); }

qx_status_t es_classify_token(language_analyser *a, norm_token *t, token_list *list) {
    return dispatch_classify(a, t, list);
}

qx_status_t es_verbalise_token(language_renderer *r, norm_token *t, token_list *list) {
    return dispatch_verbalise(r, t, list);
}

qx_status_t es_convert_token(language_renderer *r, norm_token *t, token_list *list) {
    return dispatch_convert(r, t, list);
}

qx_status_t es_finish_tokens(token_list *list) {
    const qx_status_t st = merge_and_cut_spelled(&ES_MERGE_CALLBACKS, &es_class_roles, &ES_SPELLED_CUT, list);
    if (st != QX_STATUS_SUCCESS) return st;
    assign_join_states_b(list->head, 38);
    return QX_STATUS_SUCCESS;
}

qx_status_t es_split_token(language_analyser *a, norm_token **tp, token_list **pieces, uint8_t *again) {
    return split_word_pieces(&ES_SPLIT_OPTIONS, a, tp, pieces, again);
}

void es_set_join_states(token_list *list) {
    for (norm_token *t = list->head; t; t = t->next) {
        const uint32_t c = t->token_class;
        if (c == 41) t->join_state = JOIN_SPACE;
        else if (c == 3 || c == 40) t->join_state = JOIN_ATTACHED;
        else if (c == 2) t->join_state = JOIN_CUSTOM;
        else if (t->join_state >= JOIN_CUSTOM && t->join_state <= JOIN_SPACE) t->join_state = JOIN_PLAIN;
    }
}

const language_rules ES_RULES = {
    "es",
    LANG_ES,
    ES_CLASS_ORDER,
    20,
    ES_TAG_RULES,
    ES_CLASSIFY_RULES,
    ES_VERBALISE_RULES,
    ES_CONVERT_RULES,
    20,
    ES_TAG_WEIGHTS,
    ES_CLASSIFY_WEIGHTS,
    42,
    &es_class_roles,
    &ES_MERGE_CALLBACKS,
    es_number_to_words,
    nullptr,  // the unit list comes from language_unit_symbols
    93,
    &ES_ANALYSER_OPS,
    &ES_RENDERER_OPS,
    STEP_ES_ANALYSER,
    STEP_ES_RENDERER,
    nullptr,
    es_number_word_breaks,
    nullptr,
};

}  // extern "C"

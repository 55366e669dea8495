// German analyser and renderer: dispatch, finish pass, splitter, join states,
// merge callbacks and the constant tables.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/german/german.h"
#include "textnorm/european/german/german_forward.h"
#include "textnorm/rule_support.h"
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

const analyser_ops DE_ANALYSER_OPS = {de_tag_token, de_split_token, de_finish_tokens, analyser_destroy_with_trie,
                                      de_classify_token};
const renderer_ops DE_RENDERER_OPS = {renderer_destroy_plain, de_verbalise_token, de_set_join_states, de_convert_token};

// Letters, spelled keywords and spelled domains are read one character at a
// time; these classes hold ASCII only, so bytes are characters.
bool de_spelled_token(const norm_token *t) {
    const uint32_t c = t->token_class;
    return c == 14 || c == 26 || c == 39 || c == 41 || (c == 27 && de_domain_is_spelled(t->table_index));
}

const split_options DE_SPLIT_OPTIONS = {false, false, false, 1};
const spelled_cut DE_SPELLED_CUT = {de_spelled_token, 41, 42, SPELLED_CUT_BYTES, false};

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
    const qx_status_t st = merge_and_cut_spelled(&DE_MERGE_CALLBACKS, &de_class_roles, &DE_SPELLED_CUT, list);
    if (st != QX_STATUS_SUCCESS) return st;
    de_set_join_states(list);
    return QX_STATUS_SUCCESS;
}

qx_status_t de_split_token(language_analyser *a, norm_token **tp, token_list **pieces, uint8_t *again) {
    return split_word_pieces(&DE_SPLIT_OPTIONS, a, tp, pieces, again);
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
    STEP_DE_ANALYSER,
    STEP_DE_RENDERER,
    nullptr,
    de_number_word_breaks,
    nullptr,
};

}  // extern "C"

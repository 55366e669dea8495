// French analyser and renderer: dispatch, finish pass, splitter, join states,
// merge callbacks and the constant tables.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/french/french.h"
#include "textnorm/european/french/french_forward.h"
#include "textnorm/rule_support.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

namespace {

const analyse_rule FR_TAG_RULES[20] = {
    {0, fr_tag_word},        {1, fr_tag_custom_pronunciation}, {2, fr_tag_punctuation},     {3, fr_tag_cardinal},
    {4, fr_tag_negative},    {5, fr_tag_range},                {6, fr_tag_ordinal},         {7, fr_tag_negative_ordinal},
    {8, fr_tag_symbol},      {9, fr_tag_decimal},              {10, fr_tag_unit},           {11, fr_tag_alphanumeric},
    {12, fr_tag_time},       {13, fr_tag_fraction},            {14, fr_tag_url},            {15, fr_tag_money},
    {16, fr_tag_abbreviation}, {17, fr_tag_telephone},         {18, fr_tag_date},           {19, fr_tag_period_letter},
};

const render_rule FR_VERBALISE_RULES[20] = {
    {0, fr_verbalise_word},          {1, fr_verbalise_custom_pronunciation}, {2, fr_verbalise_punctuation},
    {3, fr_verbalise_cardinal},      {4, fr_verbalise_negative},             {5, fr_verbalise_range},
    {6, fr_verbalise_ordinal},       {7, fr_verbalise_negative_ordinal},     {8, fr_verbalise_symbol},
    {9, fr_verbalise_decimal},       {10, fr_verbalise_unit},                {11, fr_verbalise_alphanumeric},
    {12, fr_verbalise_time},         {13, fr_verbalise_fraction},            {14, fr_verbalise_url},
    {15, fr_verbalise_money},        {16, fr_verbalise_abbreviation},        {17, fr_verbalise_telephone},
    {18, fr_verbalise_date},         {19, fr_verbalise_period_letter},
};

const analyse_rule FR_CLASSIFY_RULES[20] = {
    {0, fr_classify_word},   {1, classify_nothing},    {2, fr_classify_punctuation}, {3, fr_classify_cardinal},
    {4, classify_nothing},   {5, classify_nothing},    {6, classify_nothing},        {7, classify_nothing},
    {8, fr_classify_symbol}, {9, fr_classify_decimal}, {10, classify_nothing},       {11, classify_nothing},
    {12, classify_nothing},  {13, classify_nothing},   {14, classify_nothing},       {15, classify_nothing},
    {16, classify_nothing},  {17, classify_nothing},   {18, classify_nothing},       {19, classify_nothing},
};

const render_rule FR_CONVERT_RULES[20] = {
    {0, fr_convert_word},   {1, convert_nothing},    {2, fr_convert_punctuation}, {3, fr_convert_cardinal},
    {4, convert_nothing},   {5, convert_nothing},    {6, convert_nothing},        {7, convert_nothing},
    {8, fr_convert_symbol}, {9, fr_convert_decimal}, {10, convert_nothing},       {11, convert_nothing},
    {12, convert_nothing},  {13, convert_nothing},   {14, convert_nothing},       {15, convert_nothing},
    {16, convert_nothing},  {17, convert_nothing},   {18, convert_nothing},       {19, convert_nothing},
};

const analyser_ops FR_ANALYSER_OPS = {fr_tag_token, fr_split_token, fr_finish_tokens, analyser_destroy_with_trie,
                                      fr_classify_token};
const renderer_ops FR_RENDERER_OPS = {renderer_destroy_plain, fr_verbalise_token, fr_set_join_states, fr_convert_token};

bool spelled_out(const norm_token *t) {
    const uint32_t c = t->token_class;
    return c == 10 || c == 23 || c == 36 || c == 38 || (c == 24 && t->table_index >= 20 && t->table_index <= 75);
}

// A word that the tokenizer gives back unchanged (a lone "-") is left alone:
// cutting it again would never end.
const split_options FR_SPLIT_OPTIONS = {false, true, false, 1};
const spelled_cut FR_SPELLED_CUT = {spelled_out, 38, 39, SPELLED_CUT_CHARACTERS, true};

}  // namespace

extern "C" {

// Rule class 11 runs before rule class 10.
const int32_t FR_CLASS_ORDER[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12, 13, 14, 15, 16, 17, 18, 19};

const float FR_TAG_WEIGHTS[42] = {0, 1, 100, 0.5f, 1, 1, 1, 1, 1, 1, 0.5f, 2, 4, 4, 2, 3, 3, 3, 3, 2, 2,
                                  1, 1, 10,  11,   5, 5, 5, 5, 2, 2, 2,    5, 5, 5, 5, 2, 2, 2, 2, 2, 0.5f};
const float FR_CLASSIFY_WEIGHTS[42] = {0, 0.1f, 2, 2, 2, 2, 2, 2, 2, 5, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 2,
                                       2, 2,    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0.5f};

// Date day, month, year, separator; run start, end, follow; two spare values;
// then the classes given from the join state (space, punctuation, custom).
const class_roles fr_class_roles = {33, 34, 35, 32, 1, 40, 41, 5, 40, 41, 3, 2};

uint32_t fr_merged_class(uint32_t first, uint32_t last) {
    if (last == 7) return first == 4 ? 7 : 8;
    if (last == 25) return first == 4 ? 25 : 27;
    return first;
}

bool fr_is_group_separator(const char *text) { return strcmp(text, ".") == 0; }

bool fr_classes_joinable(uint32_t next_class, uint32_t current_class) {
    return next_class == 1 || next_class == 40 || (current_class == 40 && next_class == 34);
}

const merge_callbacks FR_MERGE_CALLBACKS = {fr_merged_class, fr_is_group_separator, fr_classes_joinable};

qx_status_t fr_tag_token(language_analyser *a, norm_token *t, token_list *list) { return dispatch_tag(a, t, list); }

qx_status_t fr_classify_token(language_analyser *a, norm_token *t, token_list *list) {
    return dispatch_classify(a, t, list);
}

qx_status_t fr_verbalise_token(language_renderer *r, norm_token *t, token_list *list) {
    return dispatch_verbalise(r, t, list);
}

qx_status_t fr_convert_token(language_renderer *r, norm_token *t, token_list *list) {
    return dispatch_convert(r, t, list);
}

qx_status_t fr_finish_tokens(token_list *list) {
    const qx_status_t st = merge_and_cut_spelled(&FR_MERGE_CALLBACKS, &fr_class_roles, &FR_SPELLED_CUT, list);
    if (st != QX_STATUS_SUCCESS) return st;
    assign_join_states_b(list->head, 38);
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_split_token(language_analyser *a, norm_token **tp, token_list **pieces, uint8_t *again) {
    return split_word_pieces(&FR_SPLIT_OPTIONS, a, tp, pieces, again);
}

void fr_set_join_states(token_list *list) {
    for (norm_token *t = list->head; t; t = t->next) {
        const uint32_t c = t->token_class;
        t->join_state = c == 41                ? JOIN_SPACE
                        : (c == 3 || c == 40) ? JOIN_ATTACHED
                        : c == 2              ? JOIN_CUSTOM
                        : c == 38             ? JOIN_SPELLED
                                              : JOIN_PLAIN;
    }
}

const language_rules FR_RULES = {
    "fr",
    LANG_FR,
    FR_CLASS_ORDER,
    20,
    FR_TAG_RULES,
    FR_CLASSIFY_RULES,
    FR_VERBALISE_RULES,
    FR_CONVERT_RULES,
    20,
    FR_TAG_WEIGHTS,
    FR_CLASSIFY_WEIGHTS,
    42,
    &fr_class_roles,
    &FR_MERGE_CALLBACKS,
    fr_number_to_words,
    nullptr,  // the unit list comes from language_unit_symbols
    102,
    &FR_ANALYSER_OPS,
    &FR_RENDERER_OPS,
    STEP_FR_ANALYSER,
    STEP_FR_RENDERER,
    nullptr,
    fr_number_word_breaks,
    nullptr,
};

}  // extern "C"

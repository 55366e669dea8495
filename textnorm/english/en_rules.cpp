// English analyser and renderer: dispatch, finish pass, splitter, join states,
// merge callbacks and the constant tables.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/english/english.h"
#include "textnorm/rule_support.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

namespace {

const analyse_rule EN_TAG_RULES[20] = {
    {0, en_tag_word},       {1, en_tag_custom_pronunciation}, {2, en_tag_punctuation},   {3, en_tag_cardinal},
    {4, en_tag_negative},   {5, en_tag_range},                {6, en_tag_ordinal},       {7, en_tag_negative_ordinal},
    {8, en_tag_symbol},     {9, en_tag_decimal},              {10, en_tag_unit},         {11, en_tag_alphanumeric},
    {12, en_tag_time},      {13, en_tag_fraction},            {14, en_tag_url},          {15, en_tag_money},
    {16, en_tag_abbreviation}, {17, en_tag_telephone},        {18, en_tag_date},         {19, en_tag_period_letter},
};

const render_rule EN_VERBALISE_RULES[20] = {
    {0, en_verbalise_word},          {1, en_verbalise_custom_pronunciation}, {2, en_verbalise_punctuation},
    {3, en_verbalise_cardinal},      {4, en_verbalise_negative},             {5, en_verbalise_range},
    {6, en_verbalise_ordinal},       {7, en_verbalise_negative_ordinal},     {8, en_verbalise_symbol},
    {9, en_verbalise_decimal},       {10, en_verbalise_unit},                {11, en_verbalise_alphanumeric},
    {12, en_verbalise_time},         {13, en_verbalise_fraction},            {14, en_verbalise_url},
    {15, en_verbalise_money},        {16, en_verbalise_abbreviation},        {17, en_verbalise_telephone},
    {18, en_verbalise_date},         {19, en_verbalise_period_letter},
};

const analyse_rule EN_CLASSIFY_RULES[20] = {
    {0, en_classify_word},   {1, classify_nothing},        {2, en_classify_punctuation}, {3, en_classify_cardinal},
    {4, classify_nothing},   {5, classify_nothing},        {6, classify_nothing},        {7, classify_nothing},
    {8, en_classify_symbol}, {9, en_classify_decimal},     {10, classify_nothing},       {11, classify_nothing},
    {12, classify_nothing},  {13, classify_nothing},       {14, classify_nothing},       {15, classify_nothing},
    {16, classify_nothing},  {17, classify_nothing},       {18, classify_nothing},       {19, classify_nothing},
};

const render_rule EN_CONVERT_RULES[20] = {
    {0, en_convert_word},   {1, convert_nothing},    {2, en_convert_punctuation}, {3, en_convert_cardinal},
    {4, convert_nothing},   {5, convert_nothing},    {6, convert_nothing},        {7, convert_nothing},
    {8, en_convert_symbol}, {9, en_convert_decimal}, {10, convert_nothing},       {11, convert_nothing},
    {12, convert_nothing},  {13, convert_nothing},   {14, convert_nothing},       {15, convert_nothing},
    {16, convert_nothing},  {17, convert_nothing},   {18, convert_nothing},       {19, convert_nothing},
};

const analyser_ops EN_ANALYSER_OPS = {en_tag_token, en_split_token, en_finish_tokens, analyser_destroy_with_trie,
                                      en_classify_token};
const renderer_ops EN_RENDERER_OPS = {renderer_destroy_plain, en_verbalise_token, en_set_join_states, en_convert_token};

bool en_spelled_token(const norm_token *t) {
    const uint32_t c = t->token_class;
    const bool spelled_domain = c == 23 && t->table_index >= EN_FIRST_SPELLED_DOMAIN;
    return c == 10 || c == 22 || c == 35 || c == 37 || spelled_domain;
}

const split_options EN_SPLIT_OPTIONS = {false, false, false, 1};
const spelled_cut EN_SPELLED_CUT = {en_spelled_token, 37, 38, SPELLED_CUT_BYTES, false};

}  // namespace

extern "C" {

const int32_t EN_CLASS_ORDER[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12, 13, 14, 15, 16, 17, 18, 19};

const float EN_TAG_PRIORITY[41] = {0, 1, 100, 0.5f, 1, 1, 1, 1, 1, 1, 0.5f, 2, 4, 4, 2, 3, 3, 3, 3, 2, 1,
                                   1, 10, 11, 5, 5, 5, 5, 2, 2, 2, 5, 5, 5, 5, 2, 2, 2, 2, 2, 0.5f};
const float EN_CLASSIFY_PRIORITY[41] = {0, 0.1f, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 2,
                                        2, 2,    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0.5f};

// Date day, month, year, separator; run start, end, follow; two spare values;
// then the classes given from the join state (space, punctuation, custom).
const class_roles en_class_set = {32, 33, 34, 31, 1, 39, 40, 5, 39, 40, 3, 2};

uint32_t en_merged_class(uint32_t first, uint32_t last) {
    if (last == 7) return first == 4 ? 7 : 8;
    if (last == 24) return first == 4 ? 24 : 26;
    return first;
}

bool en_is_group_separator(const char *text) { return strcmp(text, ",") == 0; }

bool en_classes_joinable(uint32_t next_class, uint32_t) { return next_class == 1 || next_class == 39; }

const merge_callbacks EN_MERGE_CALLBACKS = {en_merged_class, en_is_group_separator, en_classes_joinable};

qx_status_t en_tag_token(language_analyser *a, norm_token *t, token_list *list) { return dispatch_tag(a, t, list); }

qx_status_t en_classify_token(language_analyser *a, norm_token *t, token_list *list) {
    return dispatch_classify(a, t, list);
}

qx_status_t en_verbalise_token(language_renderer *r, norm_token *t, token_list *list) {
    return dispatch_verbalise(r, t, list);
}

qx_status_t en_convert_token(language_renderer *r, norm_token *t, token_list *list) {
    return dispatch_convert(r, t, list);
}

qx_status_t en_finish_tokens(token_list *list) {
    const qx_status_t st = merge_and_cut_spelled(&EN_MERGE_CALLBACKS, &en_class_set, &EN_SPELLED_CUT, list);
    if (st != QX_STATUS_SUCCESS) return st;
    assign_join_states_a(list->head, 37);
    return QX_STATUS_SUCCESS;
}

qx_status_t en_split_token(language_analyser *a, norm_token **tp, token_list **pieces, uint8_t *again) {
    return split_word_pieces(&EN_SPLIT_OPTIONS, a, tp, pieces, again);
}

void en_set_join_states(token_list *list) {
    for (norm_token *t = list->head; t; t = t->next) {
        const uint32_t c = t->token_class;
        t->join_state = c == 40 ? JOIN_SPACE : (c == 3 || c == 39) ? JOIN_ATTACHED : c == 2 ? JOIN_CUSTOM
                                                                 : c == 37                 ? JOIN_SPELLED
                                                                                           : JOIN_PLAIN;
    }
}

const language_rules EN_RULES = {
    "en",
    LANG_EN,
    EN_CLASS_ORDER,
    20,
    EN_TAG_RULES,
    EN_CLASSIFY_RULES,
    EN_VERBALISE_RULES,
    EN_CONVERT_RULES,
    20,
    EN_TAG_PRIORITY,
    EN_CLASSIFY_PRIORITY,
    41,
    &en_class_set,
    &EN_MERGE_CALLBACKS,
    en_number_to_words,
    nullptr,  // the unit list comes from language_unit_symbols
    98,
    &EN_ANALYSER_OPS,
    &EN_RENDERER_OPS,
    STEP_EN_ANALYSER,
    STEP_EN_RENDERER,
    nullptr,
    en_number_word_breaks,
    nullptr,
};

}  // extern "C"

// Portuguese analyser and renderer: dispatch, finish pass, splitter, join
// states, merge callbacks and the constant tables.
#include <string.h>

#include "base/errors.h"
#include "textnorm/chars.h"
#include "textnorm/european/portuguese/portuguese.h"
#include "textnorm/rule_support.h"

namespace {

const analyse_rule PT_TAG_RULES[PT_RULE_COUNT] = {
    {0, pt_tag_word},        {1, pt_tag_custom_pronunciation}, {2, pt_tag_punctuation},   {3, pt_tag_cardinal},
    {4, pt_tag_negative},    {5, pt_tag_range},                {6, pt_tag_decimal},       {7, pt_tag_alphanumeric},
    {8, pt_tag_fraction},    {9, pt_tag_unit},                 {10, pt_tag_time},         {11, pt_tag_symbol},
    {12, pt_tag_url},        {13, pt_tag_money},               {14, pt_tag_abbreviation}, {15, pt_tag_telephone},
    {16, pt_tag_date},       {17, pt_tag_period_letter},       {18, pt_tag_ordinal},      {19, pt_tag_negative_ordinal},
};

const render_rule PT_VERBALISE_RULES[PT_RULE_COUNT] = {
    {0, pt_verbalise_word},          {1, pt_verbalise_custom_pronunciation}, {2, pt_verbalise_punctuation},
    {3, pt_verbalise_cardinal},      {4, pt_verbalise_negative},             {5, pt_verbalise_range},
    {6, pt_verbalise_decimal},       {7, pt_verbalise_alphanumeric},         {8, pt_verbalise_fraction},
    {9, pt_verbalise_unit},          {10, pt_verbalise_time},                {11, pt_verbalise_symbol},
    {12, pt_verbalise_url},          {13, pt_verbalise_money},               {14, pt_verbalise_abbreviation},
    {15, pt_verbalise_telephone},    {16, pt_verbalise_date},                {17, pt_verbalise_period_letter},
    {18, pt_verbalise_ordinal},      {19, pt_verbalise_negative_ordinal},
};

const analyse_rule PT_CLASSIFY_RULES[PT_RULE_COUNT] = {
    {0, pt_classify_word},    {1, classify_nothing},   {2, pt_classify_punctuation}, {3, pt_classify_cardinal},
    {4, classify_nothing},    {5, classify_nothing},   {6, pt_classify_decimal},     {7, classify_nothing},
    {8, classify_nothing},    {9, classify_nothing},   {10, classify_nothing},       {11, pt_classify_symbol},
    {12, classify_nothing},   {13, classify_nothing},  {14, classify_nothing},       {15, classify_nothing},
    {16, classify_nothing},   {17, classify_nothing},  {18, classify_nothing},       {19, classify_nothing},
};

const render_rule PT_CONVERT_RULES[PT_RULE_COUNT] = {
    {0, pt_convert_word},   {1, convert_nothing},  {2, pt_convert_punctuation}, {3, pt_convert_cardinal},
    {4, convert_nothing},   {5, convert_nothing},  {6, pt_convert_decimal},     {7, convert_nothing},
    {8, convert_nothing},   {9, convert_nothing},  {10, convert_nothing},       {11, pt_convert_symbol},
    {12, convert_nothing},  {13, convert_nothing}, {14, convert_nothing},       {15, convert_nothing},
    {16, convert_nothing},  {17, convert_nothing}, {18, convert_nothing},       {19, convert_nothing},
};

const analyser_ops PT_ANALYSER_OPS = {pt_tag_token, pt_split_token, pt_finish_tokens, analyser_destroy_with_trie,
                                      pt_classify_token};
const renderer_ops PT_RENDERER_OPS = {renderer_destroy_plain, pt_verbalise_token, pt_set_join_states,
                                      pt_convert_token};

// Letters and digits, HTTP/WWW keywords, a letter before a period and the
// spelled top-level domains (table rows 8 to 75) are read one character at a
// time. The rules that give these classes accept ASCII only, so bytes are
// characters.
bool pt_spelled_token(const norm_token *t) {
    const uint32_t c = t->token_class;
    return c == 9 || c == 10 || c == 22 || c == 35 || (c == 23 && t->table_index >= 8 && t->table_index <= 75);
}

const split_options PT_SPLIT_OPTIONS = {false, false, false, 1};
const spelled_cut PT_SPELLED_CUT = {pt_spelled_token, 10, 11, SPELLED_CUT_BYTES, false};

}  // namespace

extern "C" {

const int32_t PT_CLASS_ORDER[PT_RULE_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// Indexed by token class 0..40.
const float PT_TAG_WEIGHTS[PT_CLASS_COUNT] = {
    0,  1,  100, 0.5f, 1,  1,  1,  2,  4, 0.5f, 2, 2, 2, 4, 2, 3, 3, 3, 3, 1, 1,
    1,  10, 11,  5,    5,  5,  5,  2,  2, 2,    5, 5, 5, 5, 2, 2, 1, 1, 2, 0.5f};
const float PT_CLASSIFY_WEIGHTS[PT_CLASS_COUNT] = {0, 0.1f, 2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                                   2, 2,    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0.5f};

// Date day, month, year, separator; run start, end, follower; two more;
// then the classes given from the join state (space, punctuation, custom).
const class_roles pt_class_roles = {32, 33, 34, 31, 1, 39, 40, 5, 39, 40, 3, 2};

uint32_t pt_merged_class(uint32_t first, uint32_t last) {
    if (last == 37) return first == 4 ? 37 : 38;
    if (last == 24) return first == 4 ? 24 : 26;
    return first;
}

bool pt_is_group_separator(const char *text) { return strcmp(text, ".") == 0; }

bool pt_classes_joinable(uint32_t next_class, uint32_t current_class) {
    return next_class == 1 || next_class == 39 || (current_class == 39 && next_class == 33);
}

const merge_callbacks PT_MERGE_CALLBACKS = {pt_merged_class, pt_is_group_separator, pt_classes_joinable};

qx_status_t pt_out_of_memory(void) { return tn_out_of_memory(); }

qx_status_t pt_tag_token(language_analyser *a, norm_token *t, token_list *list) { return dispatch_tag(a, t, list); }

qx_status_t pt_classify_token(language_analyser *a, norm_token *t, token_list *list) {
    return dispatch_classify(a, t, list);
}

qx_status_t pt_verbalise_token(language_renderer *r, norm_token *t, token_list *list) {
    return dispatch_verbalise(r, t, list);
}

qx_status_t pt_convert_token(language_renderer *r, norm_token *t, token_list *list) {
    return dispatch_convert(r, t, list);
}

qx_status_t pt_finish_tokens(token_list *list) {
    const qx_status_t st = merge_and_cut_spelled(&PT_MERGE_CALLBACKS, &pt_class_roles, &PT_SPELLED_CUT, list);
    if (st != QX_STATUS_SUCCESS) return st;
    assign_join_states_a(list->head, 10);
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_split_token(language_analyser *a, norm_token **tp, token_list **pieces, uint8_t *again) {
    return split_word_pieces(&PT_SPLIT_OPTIONS, a, tp, pieces, again);
}

void pt_set_join_states(token_list *list) { assign_join_states_a(list->head, 10); }

const language_rules PT_RULES = {
    "pt",
    LANG_PT,
    PT_CLASS_ORDER,
    PT_RULE_COUNT,
    PT_TAG_RULES,
    PT_CLASSIFY_RULES,
    PT_VERBALISE_RULES,
    PT_CONVERT_RULES,
    PT_RULE_COUNT,
    PT_TAG_WEIGHTS,
    PT_CLASSIFY_WEIGHTS,
    PT_CLASS_COUNT,
    &pt_class_roles,
    &PT_MERGE_CALLBACKS,
    pt_number_to_words,
    nullptr,  // the unit list comes from language_unit_symbols
    92,
    &PT_ANALYSER_OPS,
    &PT_RENDERER_OPS,
    STEP_PT_ANALYSER,
    STEP_PT_RENDERER,
    nullptr,
    pt_number_word_breaks,
    nullptr,
};

}  // extern "C"

// Italian analyser and renderer: dispatch, finish pass, splitter, join states,
// merge callbacks and the constant tables.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/italian/italian.h"
#include "textnorm/european/italian/italian_forward.h"
#include "textnorm/rule_support.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

namespace {

const analyse_rule IT_TAG_RULES[20] = {
    {0, it_tag_word},           {1, it_tag_custom_pronunciation}, {2, it_tag_punctuation}, {3, it_tag_cardinal},
    {4, it_tag_negative},       {5, it_tag_range},                {6, it_tag_ordinal},     {7, it_tag_negative_ordinal},
    {8, it_tag_symbol},         {9, it_tag_decimal},              {10, it_tag_unit},       {11, it_tag_alphanumeric},
    {12, it_tag_time},          {13, it_tag_fraction},            {14, it_tag_url},        {15, it_tag_money},
    {16, it_tag_abbreviation},  {17, it_tag_telephone},           {18, it_tag_date},       {19, it_tag_period_letter},
};

const flagged_render_rule IT_VERBALISE_RULES[20] = {
    {0, it_verbalise_word},          {1, it_verbalise_custom_pronunciation}, {2, it_verbalise_punctuation},
    {3, it_verbalise_cardinal},      {4, it_verbalise_negative},             {5, it_verbalise_range},
    {6, it_verbalise_ordinal},       {7, it_verbalise_negative_ordinal},     {8, it_verbalise_symbol},
    {9, it_verbalise_decimal},       {10, it_verbalise_unit},                {11, it_verbalise_alphanumeric},
    {12, it_verbalise_time},         {13, it_verbalise_fraction},            {14, it_verbalise_url},
    {15, it_verbalise_money},        {16, it_verbalise_abbreviation},        {17, it_verbalise_telephone},
    {18, it_verbalise_date},         {19, it_verbalise_period_letter},
};

const analyse_rule IT_CLASSIFY_RULES[20] = {
    {0, it_classify_word},   {1, classify_nothing},    {2, it_classify_punctuation}, {3, it_classify_cardinal},
    {4, classify_nothing},   {5, classify_nothing},    {6, classify_nothing},        {7, classify_nothing},
    {8, it_classify_symbol}, {9, it_classify_decimal}, {10, classify_nothing},       {11, classify_nothing},
    {12, classify_nothing},  {13, classify_nothing},   {14, classify_nothing},       {15, classify_nothing},
    {16, classify_nothing},  {17, classify_nothing},   {18, classify_nothing},       {19, classify_nothing},
};

const render_rule IT_CONVERT_RULES[20] = {
    {0, it_convert_word},   {1, convert_nothing},    {2, it_convert_punctuation}, {3, it_convert_cardinal},
    {4, convert_nothing},   {5, convert_nothing},    {6, convert_nothing},        {7, convert_nothing},
    {8, it_convert_symbol}, {9, it_convert_decimal}, {10, convert_nothing},       {11, convert_nothing},
    {12, convert_nothing},  {13, convert_nothing},   {14, convert_nothing},       {15, convert_nothing},
    {16, convert_nothing},  {17, convert_nothing},   {18, convert_nothing},       {19, convert_nothing},
};

const analyser_ops IT_ANALYSER_OPS = {it_tag_token, it_split_token, it_finish_tokens, analyser_destroy_with_trie,
                                      it_classify_token};
const renderer_ops IT_RENDERER_OPS = {renderer_destroy_plain, it_verbalise_token, it_set_join_states, it_convert_token};

// Classes cut into one character per token by the finish pass.
bool spelled_class(uint32_t c) { return c == 10 || c == 22 || c == 35 || c == 37; }

// Top-level domains 20 to 75 are spelled out; 0 to 19 are read as words.
bool domain_spelled(int32_t index) { return index >= 20 && index <= 75; }

// Spelled tokens are cut by characters, so a multi-byte character stays whole.
bool it_spelled_token(const norm_token *t) {
    const uint32_t c = t->token_class;
    return spelled_class(c) || (c == 23 && domain_spelled(t->table_index));
}

const split_options IT_SPLIT_OPTIONS = {true, false, true, 1};
const spelled_cut IT_SPELLED_CUT = {it_spelled_token, 37, 38, SPELLED_CUT_CHARACTERS_OR_BYTE, true};

}  // namespace

extern "C" {

const int32_t IT_CLASS_ORDER[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

const float IT_TAG_CLASS_WEIGHTS[45] = {0,    1,  100, 0.5f, 1, 1, 1, 5, 5, 1, 0.5f, 2, 4, 4, 2,
                                        3,    3,  3,   3,    2, 1, 1, 10, 11, 5, 5,   5, 5, 2, 2,
                                        2,    5,  5,   5,    5, 2, 2, 2,  2,  0.5f, 5, 5, 1, 1, 2};
const float IT_CLASSIFY_CLASS_WEIGHTS[45] = {0, 0.1f, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                             2, 2,    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0.5f, 2, 2, 2, 2, 2};

// Date day, month, year, separator; run start, end, follow; two spare values;
// then the classes given from the join state (space, punctuation, custom).
const class_roles it_class_roles = {32, 33, 34, 31, 1, 44, 39, 5, 39, 39, 3, 2};

uint32_t it_merged_class(uint32_t first, uint32_t last) {
    if (first == 4 || first == 42) {
        if (last == 7 || last == 8 || last == 24 || last == 4) return last;
        return first;
    }
    if (last == 7) return 40;
    if (last == 8) return 41;
    if (last == 24) return 26;
    if (last == 4) return 5;
    return first;
}

bool it_is_group_separator(const char *text) { return strcmp(text, ".") == 0; }

bool it_classes_joinable(uint32_t next_class, uint32_t current_class) {
    return next_class == 1 || next_class == 44 || (current_class == 44 && next_class == 33);
}

const merge_callbacks IT_MERGE_CALLBACKS = {it_merged_class, it_is_group_separator, it_classes_joinable};

qx_status_t it_tag_token(language_analyser *a, norm_token *t, token_list *list) { return dispatch_tag(a, t, list); }

qx_status_t it_classify_token(language_analyser *a, norm_token *t, token_list *list) {
    return dispatch_classify(a, t, list);
}

// After the rules: a written 1 or -1 right before a token that a rule read
// (or before another written 1 or -1) is read UNO or MENO UNO; one before a
// word, a unit or a currency keeps the article the word gave it.
qx_status_t it_verbalise_token(language_renderer *r, norm_token *t, token_list *) {
    uint8_t handled = 0;
    qx_status_t st = dispatch_render_flagged(r, IT_VERBALISE_RULES, t, &handled);
    if (st != QX_STATUS_SUCCESS) return st;
    if (!handled && t->token_class != 42 && t->token_class != 43) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    if (!p || (p->token_class != 42 && p->token_class != 43)) return QX_STATUS_SUCCESS;
    char *reading = mem_strdup(p->token_class == 42 ? "UNO" : "MENO UNO");
    st = reading ? rendered_to_previous_unit(t, &reading) : tn_out_of_memory();
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_IT_ARTICLE_HAND_OVER);
    return st;
}

qx_status_t it_convert_token(language_renderer *r, norm_token *t, token_list *list) {
    return dispatch_convert(r, t, list);
}

qx_status_t it_finish_tokens(token_list *list) {
    const qx_status_t st = merge_and_cut_spelled(&IT_MERGE_CALLBACKS, &it_class_roles, &IT_SPELLED_CUT, list);
    if (st != QX_STATUS_SUCCESS) return st;
    assign_join_states_c(list->head);
    return QX_STATUS_SUCCESS;
}

qx_status_t it_split_token(language_analyser *a, norm_token **tp, token_list **pieces, uint8_t *again) {
    return split_word_pieces(&IT_SPLIT_OPTIONS, a, tp, pieces, again);
}

void it_set_join_states(token_list *list) { assign_join_states_c(list->head); }

const language_rules IT_RULES = {
    "it",
    LANG_IT,
    IT_CLASS_ORDER,
    20,
    IT_TAG_RULES,
    IT_CLASSIFY_RULES,
    nullptr,  // verbalise rules take the renderer and a flag: IT_VERBALISE_RULES
    IT_CONVERT_RULES,
    20,
    IT_TAG_CLASS_WEIGHTS,
    IT_CLASSIFY_CLASS_WEIGHTS,
    45,
    &it_class_roles,
    &IT_MERGE_CALLBACKS,
    it_number_to_words,
    nullptr,  // the unit list comes from language_unit_symbols
    92,
    &IT_ANALYSER_OPS,
    &IT_RENDERER_OPS,
    STEP_IT_ANALYSER,
    STEP_IT_RENDERER,
    nullptr,
    it_number_word_breaks,
    nullptr,
};

}  // extern "C"

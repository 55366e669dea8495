// Helpers the core keeps for the rule sets of German, French, Spanish,
// Italian, Portuguese, Korean and Japanese: digit-group joining, operator
// words, ordinals, times of day, years, Korean number words and the Italian
// indefinite article. What each needs of its language (merge callbacks,
// number words, the break test of number words) comes from the language's
// rule record; a language not in this build makes them answer status 3.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "base/include/qx_vellith.h"
#include "textnorm/rules.h"
#include "textnorm/token.h"

#ifdef __cplusplus
extern "C" {
#endif

qx_status_t de_join_number_groups(norm_token *last, token_list *list);
qx_status_t fr_join_number_groups(norm_token *last, token_list *list);
qx_status_t es_join_number_groups(norm_token *last, token_list *list);
qx_status_t it_join_number_groups(norm_token *last, token_list *list);
qx_status_t pt_join_number_groups(norm_token *last, token_list *list);
qx_status_t ko_join_number_groups(norm_token *last, token_list *list);
qx_status_t ja_join_number_groups(norm_token *last, token_list *list);
// The same with explicit merge callbacks (the language's own by default).
qx_status_t join_number_groups_with(uint32_t language, const merge_callbacks *cb, norm_token *last,
                                    token_list *list);

bool ko_parse_number_word(const char *text, int64_t *value, int32_t *power, int32_t *length);

bool pt_match_operator_word(const norm_token *t, const char **symbol, int32_t *count);
bool es_match_operator_word(const norm_token *t, const char **symbol, int32_t *count);
bool it_match_operator_word(const norm_token *t, const char **symbol, int32_t *count);
bool fr_match_operator_word(const norm_token *t, const char **symbol, int32_t *count);

qx_status_t es_ordinal_words(const char *text, int32_t gender, char **out);
qx_status_t fr_ordinal_words(const char *text, int32_t gender, char **out);
// The same with an explicit number-words function.
qx_status_t ordinal_words_with(uint32_t language, number_to_words_fn fn, const char *text, int32_t gender,
                               char **out);

qx_status_t es_time_of_day(const norm_token *first, int32_t count, int afternoon, char **out);
qx_status_t fr_time_of_day(const norm_token *first, int32_t count, int afternoon, char **out);

qx_status_t de_year_words(const norm_token *t, char **out);
qx_status_t year_words_with(number_to_words_fn fn, const norm_token *t, char **out);

qx_status_t it_indefinite_article(const language_analyser *italian, const char *word, int negative, char **article,
                                  int *elided);

#ifdef __cplusplus
}
#endif

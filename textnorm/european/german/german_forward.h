// German written-to-spoken rules: tag rules (analyser, token, list) and
// verbalise rules (token).
#pragma once

#include "textnorm/rules.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DE_TAG(name) qx_status_t de_tag_##name(language_analyser *a, norm_token *t, token_list *list);
#define DE_VERBALISE(name) qx_status_t de_verbalise_##name(norm_token *t);
#define DE_FORWARD_RULES(X)                                                                                         \
    X(word)                                                                                                          \
    X(custom_pronunciation) X(punctuation) X(cardinal) X(negative) X(range) X(ordinal) X(symbol) X(decimal) X(unit) \
        X(alphanumeric) X(time) X(fraction) X(url) X(money) X(abbreviation) X(telephone) X(date) X(period_letter)
DE_FORWARD_RULES(DE_TAG)
DE_FORWARD_RULES(DE_VERBALISE)
#undef DE_TAG
#undef DE_VERBALISE

// True when the top-level domain of this table row is read letter by letter.
bool de_domain_is_spelled(int32_t row);

#ifdef __cplusplus
}
#endif

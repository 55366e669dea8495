// Korean written-to-spoken rules other than the number classes.
#include <string.h>

#include <string>

#include "engine/errors.h"
#include "engine/memory.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/korean/korean.h"
#include "textnorm/language_helpers.h"

extern "C" {
#define KO_TAG_STUB(name) \
    qx_status_t ko_tag_##name(language_analyser *, norm_token *, token_list *) { return QX_STATUS_SUCCESS; }
#define KO_VERBALISE_STUB(name) \
    qx_status_t ko_verbalise_##name(norm_token *) { return QX_STATUS_SUCCESS; }
#define KO_STUBS(X) X(word) X(custom_pronunciation) X(punctuation) X(symbol) X(unit) X(alphanumeric) X(time) X(url) X(money) X(telephone) X(date) X(period_letter)
KO_STUBS(KO_TAG_STUB)
KO_STUBS(KO_VERBALISE_STUB)
}

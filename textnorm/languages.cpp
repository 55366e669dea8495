// The languages of text normalisation, in norm_language order, with their
// codes and the rule set of each that this build carries.
#include "textnorm/languages.h"

#include <string.h>

#include "base/errors.h"
#include "textnorm/cjk/japanese/japanese.h"
#include "textnorm/cjk/korean/korean.h"
#include "textnorm/english/english.h"
#include "textnorm/european/french/french.h"
#include "textnorm/european/german/german.h"
#include "textnorm/european/italian/italian.h"
#include "textnorm/european/portuguese/portuguese.h"
#include "textnorm/european/spanish/spanish.h"
#include "textnorm/rules.h"

namespace {

struct language_entry {
    const char *code;
    const language_rules *rules;  // NULL: not in this build
};

const language_entry LANGUAGES[LANG_COUNT] = {
    {"en", &EN_RULES}, {"de", &DE_RULES}, {"fr", &FR_RULES}, {"es", &ES_RULES},
    {"it", &IT_RULES}, {"pt", &PT_RULES}, {"ko", &KO_RULES}, {"ja", &JA_RULES},
};

}  // namespace

extern "C" {

const language_rules *language_rules_for(uint32_t language) {
    return language < LANG_COUNT ? LANGUAGES[language].rules : nullptr;
}

const char *norm_language_code(uint32_t language) { return language < LANG_COUNT ? LANGUAGES[language].code : nullptr; }

qx_status_t norm_language_from_code(const char *code, uint32_t *language) {
    for (uint32_t l = 0; l < LANG_COUNT; l++)
        if (code && strcmp(code, LANGUAGES[l].code) == 0) {
            *language = l;
            return QX_STATUS_SUCCESS;
        }
    error_push(&ERR_INVARIANT);
    return QX_STATUS_INVALID_ARGUMENT;
}

}  // extern "C"

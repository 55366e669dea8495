// The languages of text normalisation, in norm_language order, with their
// codes and the rule set of each that this build carries.
#include "textnorm/languages.h"

#include <iterator>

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

constexpr const char *CODES[] = {"en", "de", "fr", "es", "it", "pt", "ko", "ja"};
static_assert(std::size(CODES) == LANG_COUNT, "every language needs its two-letter code, in norm_language order");

constexpr bool two_letters_each() {
    for (const char *c : CODES)
        if (!c[0] || !c[1] || c[2]) return false;
    return true;
}
static_assert(two_letters_each(), "codes are looked up two letters at a time");

}  // namespace

const language_rules *const LANGUAGE_RULES[LANG_COUNT] = {&EN_RULES, &DE_RULES, &FR_RULES, &ES_RULES,
                                                          &IT_RULES, &PT_RULES, &KO_RULES, &JA_RULES};

const char *norm_language_code(uint32_t language) { return language < LANG_COUNT ? CODES[language] : nullptr; }

qx_status_t norm_language_from_code(const char *code, uint32_t *language) {
    // Every code is two letters; compared in place, as words ask this once each.
    if (code && code[0] && code[1] && !code[2])
        for (uint32_t l = 0; l < LANG_COUNT; l++)
            if (code[0] == CODES[l][0] && code[1] == CODES[l][1]) {
                *language = l;
                return QX_STATUS_SUCCESS;
            }
    error_push(&ERR_INVARIANT);
    return QX_STATUS_INVALID_ARGUMENT;
}


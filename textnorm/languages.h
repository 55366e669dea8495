// The languages of text normalisation: their numbers (norm_language), their
// two-letter codes and the rule set of each (languages.cpp). Adding a
// language adds it here and in languages.cpp; everything else about it lives
// in its own folder and reaches the core through its language_rules record.
#pragma once

#include <stdint.h>

#include "base/include/qx_vellith.h"

// norm_language values.
enum { LANG_EN = 0, LANG_DE, LANG_FR, LANG_ES, LANG_IT, LANG_PT, LANG_KO, LANG_JA, LANG_COUNT };

struct language_rules;

// The rule set of each language, NULL for one not in this build.
extern const struct language_rules *const LANGUAGE_RULES[LANG_COUNT];

// The rule set of a language; NULL for a number past the list. Inline: the
// character helpers ask for every character.
static inline const struct language_rules *language_rules_for(uint32_t language) {
    return language < LANG_COUNT ? LANGUAGE_RULES[language] : (const struct language_rules *)0;
}
// The two-letter code of a language ("en"), or NULL past the list.
const char *norm_language_code(uint32_t language);
// The language of a two-letter code; an unknown code (or NULL) pushes the
// invariant record and answers status 3.
qx_status_t norm_language_from_code(const char *code, uint32_t *language);


// The languages whose rule sets are part of this build.
#include "textnorm/chars.h"
#include "textnorm/cjk/japanese/japanese.h"
#include "textnorm/cjk/korean/korean.h"
#include "textnorm/english/english.h"
#include "textnorm/european/french/french.h"
#include "textnorm/european/german/german.h"
#include "textnorm/european/italian/italian.h"
#include "textnorm/european/portuguese/portuguese.h"
#include "textnorm/european/spanish/spanish.h"
#include "textnorm/rules.h"

extern "C" const language_rules *language_rules_for(uint32_t language) {
    // Each language's rule set adds its entry here as it lands.
    static const language_rules *const BUILT[LANG_COUNT] = {&EN_RULES, &DE_RULES, &FR_RULES, &ES_RULES,
                                                             &IT_RULES, &PT_RULES, &KO_RULES, &JA_RULES};
    return language < LANG_COUNT ? BUILT[language] : nullptr;
}

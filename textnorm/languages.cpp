// The languages whose rule sets are part of this build.
#include "textnorm/chars.h"
#include "textnorm/english/english.h"
#include "textnorm/european/italian/italian.h"
#include "textnorm/rules.h"

extern "C" const language_rules *language_rules_for(uint32_t language) {
    // Each language's rule set adds its entry here as it lands.
    static const language_rules *const BUILT[LANG_COUNT] = {&EN_RULES, nullptr, nullptr, nullptr,
                                                            &IT_RULES, nullptr, nullptr, nullptr};
    return language < LANG_COUNT ? BUILT[language] : nullptr;
}

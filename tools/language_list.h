// The languages the tools take, as their help and refusals name them: the
// codes of the languages record in its order, so a language added there is
// named here without a change.
#pragma once

#include <stdint.h>

#include <string>

#include "textnorm/languages.h"

// The codes joined as a sentence lists them, `last_joint` before the last:
// "en, de, ... ko or ja".
inline std::string language_list(const char *last_joint) {
    std::string list;
    for (uint32_t l = 0; l < LANG_COUNT; l++) {
        if (l > 0) list += l + 1 < LANG_COUNT ? std::string(", ") : std::string(" ") + last_joint + " ";
        list += norm_language_code(l);
    }
    return list;
}

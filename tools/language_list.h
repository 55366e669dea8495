// The languages the tools take, as their help and refusals name them: the
// codes of the languages record in its order, so a language added there is
// named here without a change.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "textnorm/languages.h"

// The codes joined as a sentence lists them, `last_joint` before the last:
// "en, de, ... ko or ja"; with `keep`, only the languages it keeps. Held in
// the object itself (no allocation, so a tool may keep one from before
// main).
struct language_list {
    char text[LANG_COUNT * 4 + 8] = {};

    explicit language_list(const char *last_joint, bool (*keep)(uint32_t language) = nullptr) {
        uint32_t codes[LANG_COUNT], count = 0;
        for (uint32_t l = 0; l < LANG_COUNT; l++)
            if (!keep || keep(l)) codes[count++] = l;
        size_t at = 0;
        auto append = [&](const char *s) {
            while (*s && at + 1 < sizeof text) text[at++] = *s++;
        };
        for (uint32_t i = 0; i < count; i++) {
            if (i > 0 && i + 1 < count) {
                append(", ");
            } else if (i > 0) {
                append(" ");
                append(last_joint);
                append(" ");
            }
            append(norm_language_code(codes[i]));
        }
    }
};

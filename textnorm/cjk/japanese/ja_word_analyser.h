// The Japanese word analyser: a morphological analyser library loaded at run
// time, so the rest of the library runs on machines without it.
#pragma once

#include <stdint.h>

#include "base/include/qx_vellith.h"

typedef struct ja_word_analyser ja_word_analyser;

// One word of a parsed text: its place in the text, character type (0 default,
// 2 kanji, 6 hiragana, 7 katakana, 8 kanji numeral, ...), node status (0 known
// word, 1 unknown word, 2 and 3 the begin and end markers) and features (comma
// separated; the ninth is the reading).
typedef struct ja_morpheme {
    int32_t offset;
    int32_t length;
    int32_t char_type;
    int32_t status;
    const char *features;
} ja_morpheme;

// Opens the analyser; a missing library or dictionary pushes a record naming
// the cause and returns status 7.
qx_status_t ja_word_analyser_open(ja_word_analyser **out);
// Parses a text into *count morphemes (begin and end markers included); the
// array and its feature strings live until the next parse or the close.
qx_status_t ja_word_analyser_parse(ja_word_analyser *a, const char *text, const ja_morpheme **morphemes,
                                   int32_t *count);
void ja_word_analyser_close(ja_word_analyser *a);

// Test seam: the shared library to load (NULL: the default name).
void ja_word_analyser_set_library(const char *name);


// Word tables of the Japanese written-to-spoken rules.
#pragma once

#include <stdint.h>

#include "base/include/qx_vellith.h"
#include "textnorm/rules.h"

typedef struct ja_pair {
    const char *key;
    const char *reading;
} ja_pair;

typedef struct ja_symbol_word {
    const char *symbol;
    const char *reading;
    int punctuation;  // the token becomes punctuation once read
} ja_symbol_word;

typedef struct ja_currency {
    const char *symbol;  // sign or three-letter code
    const char *reading;
    const char *minor;  // NULL: no minor unit
} ja_currency;

extern const ja_symbol_word JA_SYMBOL_WORDS[];
extern const int32_t JA_SYMBOL_WORD_COUNT;
// The sizes of the domain, abbreviation and currency tables.
enum { JA_DOMAIN_COUNT = 20, JA_ABBREVIATION_COUNT = 53, JA_CURRENCY_COUNT = 53 };

extern const char *const JA_CHARACTER_NAMES[36];
extern const ja_pair JA_DOMAINS[JA_DOMAIN_COUNT];
extern const ja_pair JA_ABBREVIATIONS[JA_ABBREVIATION_COUNT];
extern const ja_currency JA_CURRENCIES[JA_CURRENCY_COUNT];
// The currency signs as the tables write them: the symbol column of
// JA_CURRENCIES.
extern const text_column<JA_CURRENCY_COUNT> JA_CURRENCY_KEYS;
extern const char *const JA_MONTH_READINGS[12];
extern const ja_pair JA_DAY_READINGS[31];

// The reading of unit row `index` (NULL outside the rows).
const char *ja_unit_reading(int32_t index);
// The vocabulary entry of a symbol text (full-width forms folded) into *out,
// NULL when it has none (malformed text included); out of memory, status 1.
qx_status_t ja_symbol_word_for(const char *text, const ja_symbol_word **out);


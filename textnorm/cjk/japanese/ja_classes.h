// Japanese token classes from 7 up (0 to 6: token_classes.h; those shared
// with Korean: cjk_classes.h). The tag rules give them to written text; the
// classify rules give spoken words 4 (a kanji numeral), 7 (operator, percent
// or ampersand word) and 9, 10 (the decimal point word 点 and the digit after
// it).
#pragma once

#include "textnorm/cjk/cjk_classes.h"

enum {
    JA_CLASS_SYMBOL = CJK_CLASS_SYMBOL,                  // 7
    JA_CLASS_ALPHANUMERIC = CJK_CLASS_ALPHANUMERIC,      // 8
    JA_CLASS_DECIMAL_POINT = CJK_CLASS_DECIMAL_POINT,    // 9
    JA_CLASS_DECIMAL_DIGITS = CJK_CLASS_DECIMAL_DIGITS,  // 10
    JA_CLASS_UNIT = CJK_CLASS_UNIT,                      // 11
    JA_CLASS_UNIT_PER = CJK_CLASS_UNIT_PER,              // 12
    JA_CLASS_TIME_COLON = CJK_CLASS_TIME_COLON,          // 13
    JA_CLASS_TIME_SECONDS = 14,
    JA_CLASS_TIME_MINUTES = 15,
    JA_CLASS_TIME_HOUR = 16,
    JA_CLASS_TIME_AM_PM = 17,
    JA_CLASS_FRACTION_SLASH = 18,      // "/" of a fraction
    JA_CLASS_URL_DOT = 19,             // "." inside a web or e-mail address
    JA_CLASS_URL_COLON = 20,           // ":" inside one
    JA_CLASS_URL_KEYWORD = 21,         // HTTP, HTTPS, WWW or HTML, spelled out
    JA_CLASS_URL_DOMAIN = 22,          // one of the first 20 domains (table_index: the domain)
    JA_CLASS_MONEY = 23,               // an amount with its currency
    JA_CLASS_CURRENCY = 24,            // a currency after a number
    JA_CLASS_NEGATIVE_MONEY = 25,      // an amount with its currency after "-"
    JA_CLASS_ABBREVIATION = 26,        // ending in "." (table_index: the abbreviation)
    JA_CLASS_PHONE_GROUP = 27,         // a digit group of a telephone number
    JA_CLASS_PHONE_AREA = 28,          // its area code in parentheses
    JA_CLASS_PHONE_SEPARATOR = 29,     // the mark between two of its groups
    JA_CLASS_DATE_SEPARATOR = 30,
    JA_CLASS_DATE_DAY = 31,
    JA_CLASS_DATE_MONTH = 32,
    JA_CLASS_DATE_YEAR = 33,
    JA_CLASS_INITIAL = 34,             // a single capital letter before a period
    JA_CLASS_INITIAL_PERIOD = 35,      // that period
    // One character of a token read one at a time (table_index: its place in
    // A..Z0..9, or -1).
    JA_CLASS_SPELLED = 36,
    JA_CLASS_SPACE = CJK_CLASS_SPACE,  // 37
    JA_CLASS_COUNT = CJK_CLASS_COUNT,
};

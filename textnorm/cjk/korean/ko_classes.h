// Korean token classes from 7 up (0 to 6: token_classes.h; those shared with
// Japanese: cjk_classes.h). The tag rules give them to written text; the
// classify rules give spoken words 4 (a word that starts with a Korean
// number), 7 (operator, percent or ampersand word) and 9, 10 (the decimal
// point word 점 and the digit words after it).
#pragma once

#include "textnorm/cjk/cjk_classes.h"

enum {
    KO_CLASS_SYMBOL = CJK_CLASS_SYMBOL,                  // 7
    KO_CLASS_ALPHANUMERIC = CJK_CLASS_ALPHANUMERIC,      // 8
    KO_CLASS_DECIMAL_POINT = CJK_CLASS_DECIMAL_POINT,    // 9
    KO_CLASS_DECIMAL_DIGITS = CJK_CLASS_DECIMAL_DIGITS,  // 10
    KO_CLASS_UNIT = CJK_CLASS_UNIT,                      // 11
    KO_CLASS_UNIT_PER = CJK_CLASS_UNIT_PER,              // 12
    KO_CLASS_TIME_COLON = CJK_CLASS_TIME_COLON,          // 13
    KO_CLASS_TIME_MINUTES = 14,
    KO_CLASS_TIME_HOUR = 15,
    KO_CLASS_TIME_AM_PM = 16,
    KO_CLASS_FRACTION_SLASH = 17,      // "/" of a fraction
    KO_CLASS_URL_DOT = 18,             // "." inside a web or e-mail address
    KO_CLASS_URL_COLON = 19,           // ":" inside one
    KO_CLASS_URL_KEYWORD = 20,         // HTTP, HTTPS, WWW or HTML, spelled out
    KO_CLASS_URL_DOMAIN = 21,          // top-level domain (table_index: the domain)
    KO_CLASS_MONEY = 22,               // an amount with its currency in one token
    KO_CLASS_CURRENCY = 23,            // a currency symbol or code after a number
    KO_CLASS_NEGATIVE_MONEY = 24,      // "-" before the currency
    KO_CLASS_ABBREVIATION = 25,        // kept in the numbering; no Korean rule gives it
    KO_CLASS_PHONE_GROUP = 26,         // a digit group of a telephone number
    KO_CLASS_PHONE_AREA = 27,          // its area code in parentheses
    KO_CLASS_PHONE_SEPARATOR = 28,     // the mark between two of its groups
    KO_CLASS_DATE_SEPARATOR = 29,
    KO_CLASS_DATE_DAY = 30,
    KO_CLASS_DATE_MONTH = 31,
    KO_CLASS_DATE_YEAR = 32,
    KO_CLASS_INITIAL = 33,             // a single letter before a period
    KO_CLASS_INITIAL_PERIOD = 34,      // that period
    KO_CLASS_SPELLED_LETTER = 35,      // one letter of a token read one character at a time
    KO_CLASS_SPELLED_DIGIT = 36,       // one digit of such a token
    KO_CLASS_SPACE = CJK_CLASS_SPACE,  // 37
    KO_CLASS_COUNT = CJK_CLASS_COUNT,
};

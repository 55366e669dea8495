// French token classes from 7 up (0 to 6: token_classes.h). The tag rules give
// them to written text; the classify rules give spoken words 4 (number
// word), 9 (operator word) and 11, 12 (the words of a decimal).
#pragma once

#include "textnorm/token_classes.h"

enum {
    FR_CLASS_ORDINAL = 7,
    FR_CLASS_NEGATIVE_ORDINAL = 8,
    FR_CLASS_SYMBOL = 9,             // a symbol; spoken: an operator word, NUMÉRO or ESPERLUETTE
    FR_CLASS_ALPHANUMERIC = 10,      // letters (and digits) read one by one
    FR_CLASS_DECIMAL_COMMA = 11,     // "," of a decimal, or the word VIRGULE
    FR_CLASS_DECIMAL_DIGITS = 12,    // the digits (or digit words) after it
    FR_CLASS_UNIT = 13,              // a unit symbol after a number (table_index: the unit)
    FR_CLASS_UNIT_PER = 14,          // "/" between two units
    FR_CLASS_TIME_COLON = 15,        // ":" of a time of day
    FR_CLASS_TIME_MINUTES = 16,
    FR_CLASS_TIME_HOUR = 17,
    FR_CLASS_TIME_H = 18,            // the "h" of a time (14h30)
    FR_CLASS_TIME_AM_PM = 19,
    FR_CLASS_FRACTION_SLASH = 20,    // "/" of a fraction
    FR_CLASS_URL_DOT = 21,           // "." inside a web or e-mail address
    FR_CLASS_URL_COLON = 22,         // ":" inside one
    FR_CLASS_URL_KEYWORD = 23,       // HTTP, HTTPS, WWW or HTML
    FR_CLASS_URL_DOMAIN = 24,        // top-level domain (table_index: the domain)
    FR_CLASS_MONEY = 25,             // an amount with its currency (table_index: the currency)
    FR_CLASS_CURRENCY = 26,          // a currency written apart, after a number
    FR_CLASS_NEGATIVE_MONEY = 27,    // an amount with its currency after "-"
    FR_CLASS_ABBREVIATION = 28,
    FR_CLASS_PHONE_GROUP = 29,       // a digit group of a telephone number
    FR_CLASS_PHONE_AREA = 30,        // its area code in parentheses
    FR_CLASS_PHONE_SEPARATOR = 31,   // the mark between two of its groups
    FR_CLASS_DATE_SEPARATOR = 32,
    FR_CLASS_DATE_DAY = 33,
    FR_CLASS_DATE_MONTH = 34,        // table_index: the month name
    FR_CLASS_DATE_YEAR = 35,
    FR_CLASS_INITIAL = 36,           // a single letter before a period
    FR_CLASS_INITIAL_PERIOD = 37,    // that period
    FR_CLASS_SPELLED_LETTER = 38,    // one character (not a digit) of a token read one at a time
    FR_CLASS_SPELLED_DIGIT = 39,     // one digit of such a token
    FR_CLASS_APOSTROPHE = 40,        // a lone apostrophe, joined to the words around it
    FR_CLASS_SPACE = 41,             // a space token (join state 3)
    FR_CLASS_COUNT = 42,
};

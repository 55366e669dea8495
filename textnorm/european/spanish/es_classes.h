// Spanish token classes from 7 up (0 to 6: token_classes.h). The tag rules
// give them to written text; the classify rules give spoken words 4 (number
// word), 9 (operator word) and 11, 12 (the words of a decimal).
#pragma once

#include "textnorm/token_classes.h"

enum {
    ES_CLASS_ORDINAL = 7,
    ES_CLASS_NEGATIVE_ORDINAL = 8,
    ES_CLASS_SYMBOL = 9,             // a symbol; spoken: an operator word or NÚMERO
    ES_CLASS_ALPHANUMERIC = 10,      // letters (and digits) read one by one
    ES_CLASS_DECIMAL_COMMA = 11,     // "," of a decimal, or the word COMA
    ES_CLASS_DECIMAL_DIGITS = 12,    // the digits (or digit words) after it
    ES_CLASS_UNIT = 13,              // a unit symbol after a number (table_index: the unit)
    ES_CLASS_UNIT_PER = 14,          // "/" between two units
    ES_CLASS_TIME_COLON = 15,        // ":" of a time of day
    ES_CLASS_TIME_MINUTES = 16,
    ES_CLASS_TIME_HOUR = 17,
    ES_CLASS_TIME_H = 18,            // the "h" of a time (14h30)
    ES_CLASS_TIME_AM_PM = 19,
    ES_CLASS_FRACTION_SLASH = 20,    // "/" of a fraction
    ES_CLASS_URL_DOT = 21,           // "." inside a web or e-mail address
    ES_CLASS_URL_COLON = 22,         // ":" inside one
    ES_CLASS_URL_KEYWORD = 23,       // HTTP, HTTPS, WWW or HTML
    ES_CLASS_URL_DOMAIN = 24,        // top-level domain (table_index: the domain)
    ES_CLASS_MONEY = 25,             // an amount with its currency (table_index: the currency)
    ES_CLASS_CURRENCY = 26,          // a currency written apart, after a number
    ES_CLASS_NEGATIVE_MONEY = 27,    // an amount with its currency after "-"
    ES_CLASS_ABBREVIATION = 28,
    ES_CLASS_PHONE_GROUP = 29,       // a digit group of a telephone number
    ES_CLASS_PHONE_AREA = 30,        // its area code in parentheses
    ES_CLASS_PHONE_SEPARATOR = 31,   // the mark between two of its groups
    ES_CLASS_DATE_SEPARATOR = 32,
    ES_CLASS_DATE_DAY = 33,
    ES_CLASS_DATE_MONTH = 34,        // table_index: the month name
    ES_CLASS_DATE_YEAR = 35,
    ES_CLASS_INITIAL = 36,           // a single letter before a period
    ES_CLASS_INITIAL_PERIOD = 37,    // that period
    ES_CLASS_SPELLED_LETTER = 38,    // one character (not a digit) of a token read one at a time
    ES_CLASS_SPELLED_DIGIT = 39,     // one digit of such a token
    ES_CLASS_APOSTROPHE = 40,        // a lone apostrophe, joined to the words around it
    ES_CLASS_SPACE = 41,             // a space token (join state 3)
    ES_CLASS_COUNT = 42,
};

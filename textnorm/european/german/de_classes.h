// German token classes from 7 up (0 to 6: token_classes.h). The tag rules
// give them to written text; the classify rules give spoken words 4 (number
// word), 13 (operator word) and 15, 16 (the words of a decimal).
#pragma once

#include "textnorm/token_classes.h"

enum {
    // Ordinal numbers, by the form of the noun they go with (the list of the
    // gender lexicon that holds it: 0, 1 or 2), each also after "-".
    DE_CLASS_ORDINAL_0 = 7,
    DE_CLASS_NEGATIVE_ORDINAL_0 = 8,
    DE_CLASS_ORDINAL_1 = 9,
    DE_CLASS_NEGATIVE_ORDINAL_1 = 10,
    DE_CLASS_ORDINAL_2 = 11,
    DE_CLASS_NEGATIVE_ORDINAL_2 = 12,
    DE_CLASS_SYMBOL = 13,            // a symbol; spoken: an operator word
    DE_CLASS_ALPHANUMERIC = 14,      // letters and digits mixed, read one by one
    DE_CLASS_DECIMAL_COMMA = 15,     // "," of a decimal, or the word KOMMA
    DE_CLASS_DECIMAL_DIGITS = 16,    // the digits (or digit words) after it
    DE_CLASS_UNIT = 17,              // a unit symbol (table_index: the unit)
    DE_CLASS_UNIT_PER = 18,          // "/" between two units, read PRO
    DE_CLASS_TIME_COLON = 19,        // ":" of a time of day
    DE_CLASS_TIME_MINUTES = 20,
    DE_CLASS_TIME_HOUR = 21,
    DE_CLASS_TIME_UHR = 22,          // the word UHR after a time
    DE_CLASS_FRACTION_SLASH = 23,    // "/" of a fraction
    DE_CLASS_URL_DOT = 24,           // "." inside a web or e-mail address
    DE_CLASS_URL_COLON = 25,         // ":" inside one
    DE_CLASS_URL_KEYWORD = 26,       // HTTP, HTTPS, WWW or HTML
    DE_CLASS_URL_DOMAIN = 27,        // top-level domain
    DE_CLASS_MONEY = 28,             // an amount with its currency in front or behind
    DE_CLASS_CURRENCY = 29,          // a currency written after a number
    DE_CLASS_NEGATIVE_MONEY = 30,    // an amount with its currency in front, after "-"
    DE_CLASS_ABBREVIATION = 31,
    DE_CLASS_PHONE_GROUP = 32,       // a digit group of a telephone number
    DE_CLASS_PHONE_AREA = 33,        // its area code in parentheses
    DE_CLASS_PHONE_SEPARATOR = 34,   // the mark between two of its groups
    DE_CLASS_DATE_SEPARATOR = 35,
    DE_CLASS_DATE_DAY = 36,
    DE_CLASS_DATE_MONTH = 37,        // a month name or number
    DE_CLASS_DATE_YEAR = 38,
    DE_CLASS_INITIAL = 39,           // a single letter before a period
    DE_CLASS_INITIAL_PERIOD = 40,    // that period
    DE_CLASS_SPELLED_LETTER = 41,    // one character (not a digit) of a token read one at a time
    DE_CLASS_SPELLED_DIGIT = 42,     // one digit of such a token
    DE_CLASS_ORDINAL_PERIOD = 43,    // the period after an ordinal number (3.)
    DE_CLASS_APOSTROPHE = 44,        // an apostrophe, joined to the words around it
    DE_CLASS_SPACE = 45,             // a space token (join state 3)
    DE_CLASS_COUNT = 46,
};

// Portuguese token classes from 7 up (0 to 6: token_classes.h). The tag
// rules give them to written text; the classify rules give spoken words 4
// (number word), 7, 8 (the words of a decimal) and 19 (operator word).
#pragma once

#include "textnorm/token_classes.h"

enum {
    PT_CLASS_DECIMAL_COMMA = 7,       // "," of a decimal, or the word VÍRGULA
    PT_CLASS_DECIMAL_DIGITS = 8,      // the digits (or a digit word) after it
    PT_CLASS_ALPHANUMERIC = 9,        // letters and digits read one by one
    // One letter of a token read one character at a time; also the letters
    // of an ordinal whose number is too long to read as one.
    PT_CLASS_SPELLED_LETTER = 10,
    PT_CLASS_SPELLED_DIGIT = 11,      // one digit of such a token
    PT_CLASS_FRACTION_SLASH = 12,     // "/" of a fraction
    PT_CLASS_UNIT = 13,               // a unit symbol (table_index: the unit)
    PT_CLASS_UNIT_PER = 14,           // "/" between two units
    PT_CLASS_TIME_COLON = 15,         // ":" of a time of day
    PT_CLASS_TIME_H = 16,             // the "h" of a time (14h30)
    PT_CLASS_TIME_MINUTES = 17,
    PT_CLASS_TIME_HOUR = 18,
    PT_CLASS_SYMBOL = 19,             // a symbol; spoken: an operator word or NÚMERO
    PT_CLASS_URL_DOT = 20,            // "." inside a web or e-mail address
    PT_CLASS_URL_COLON = 21,          // ":" inside one
    PT_CLASS_URL_KEYWORD = 22,        // HTTP, HTTPS, WWW or HTML
    PT_CLASS_URL_DOMAIN = 23,         // top-level domain
    PT_CLASS_MONEY = 24,              // an amount with its currency in one token
    PT_CLASS_CURRENCY = 25,           // a currency token after a number
    PT_CLASS_NEGATIVE_MONEY = 26,     // an amount with its currency after "-"
    PT_CLASS_ABBREVIATION = 27,
    PT_CLASS_PHONE_GROUP = 28,        // a digit group of a telephone number
    PT_CLASS_PHONE_AREA = 29,         // its area code in parentheses
    PT_CLASS_PHONE_SEPARATOR = 30,    // the mark between two of its groups
    PT_CLASS_DATE_SEPARATOR = 31,
    PT_CLASS_DATE_DAY = 32,
    PT_CLASS_DATE_MONTH = 33,         // table_index: the month's written form, -1 for a number
    PT_CLASS_DATE_YEAR = 34,
    PT_CLASS_INITIAL = 35,            // a single letter before a period
    PT_CLASS_INITIAL_PERIOD = 36,     // that period
    PT_CLASS_ORDINAL = 37,
    PT_CLASS_NEGATIVE_ORDINAL = 38,
    PT_CLASS_APOSTROPHE = 39,         // an apostrophe, joined to the words around it
    PT_CLASS_SPACE = 40,              // a space token (join state 3)
    PT_CLASS_COUNT = 41,
};

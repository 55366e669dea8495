// Italian token classes from 7 up (0 to 6: token_classes.h). The tag rules
// give them to written text; the classify rules give spoken words 4 (number
// word), 9 (operator word) and 11, 12 (the words of a decimal).
#pragma once

#include "textnorm/token_classes.h"

enum {
    IT_CLASS_ORDINAL = 7,             // digits and "°" or "º" (masculine)
    IT_CLASS_ORDINAL_FEMININE = 8,    // digits and "ª"
    IT_CLASS_SYMBOL = 9,              // a symbol; spoken: an operator word or NUMERO
    IT_CLASS_ALPHANUMERIC = 10,       // letters mixed with digits, read one by one
    IT_CLASS_DECIMAL_COMMA = 11,      // "," of a decimal, or the word VIRGOLA
    IT_CLASS_DECIMAL_DIGITS = 12,     // the digits (or digit words) after it
    IT_CLASS_UNIT = 13,               // a unit symbol after a number (table_index: the unit)
    IT_CLASS_UNIT_PER = 14,           // the slash of a compound unit
    IT_CLASS_TIME_COLON = 15,         // ":" of a time of day
    IT_CLASS_TIME_MINUTES = 16,
    IT_CLASS_TIME_HOUR = 17,
    IT_CLASS_UNUSED = 18,             // no rule gives it
    IT_CLASS_FRACTION_SLASH = 19,     // "/" of a fraction
    IT_CLASS_URL_DOT = 20,            // "." inside a web or e-mail address
    IT_CLASS_URL_COLON = 21,          // ":" inside one
    IT_CLASS_URL_KEYWORD = 22,        // HTTP, HTTPS, WWW or HTML
    IT_CLASS_URL_DOMAIN = 23,         // top-level domain (table_index: the domain)
    IT_CLASS_MONEY = 24,              // an amount with its currency
    IT_CLASS_CURRENCY = 25,           // a currency alone, after a number
    IT_CLASS_NEGATIVE_MONEY = 26,     // an amount with its currency after "-"
    IT_CLASS_ABBREVIATION = 27,
    IT_CLASS_PHONE_GROUP = 28,        // a digit group of a telephone number
    IT_CLASS_PHONE_AREA = 29,         // its area code in parentheses
    IT_CLASS_PHONE_SEPARATOR = 30,    // the mark between two of its groups
    IT_CLASS_DATE_SEPARATOR = 31,
    IT_CLASS_DATE_DAY = 32,
    IT_CLASS_DATE_MONTH = 33,
    IT_CLASS_DATE_YEAR = 34,
    IT_CLASS_INITIAL = 35,            // a single letter before a period
    IT_CLASS_INITIAL_PERIOD = 36,     // that period
    IT_CLASS_SPELLED_LETTER = 37,     // one letter of a token read one character at a time
    IT_CLASS_SPELLED_DIGIT = 38,      // one digit of such a token
    IT_CLASS_SPACE = 39,              // a space token (join state 3)
    IT_CLASS_NEGATIVE_ORDINAL = 40,   // "-" and a masculine ordinal
    IT_CLASS_NEGATIVE_ORDINAL_FEMININE = 41,
    IT_CLASS_ONE = 42,                // the digit 1 alone: how it reads depends on the next word
    IT_CLASS_MINUS_ONE = 43,          // "-1"
    IT_CLASS_APOSTROPHE = 44,         // a lone apostrophe, joined to the words around it
    IT_CLASS_COUNT = 45,
};

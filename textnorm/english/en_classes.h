// English token classes from 7 up (0 to 6: token_classes.h). The tag rules
// give them to written text, the classify rules to spoken words (where 4 is
// a number word, 9 an operator word, 11 and 12 the words of a decimal).
#pragma once

#include "textnorm/token_classes.h"

enum {
    EN_CLASS_ORDINAL = 7,            // digits with an ordinal suffix (21st)
    EN_CLASS_NEGATIVE_ORDINAL = 8,   // the same after "-"
    EN_CLASS_SYMBOL = 9,             // a symbol; spoken: an operator word
    EN_CLASS_ALPHANUMERIC = 10,      // letters and digits mixed, read one by one
    EN_CLASS_DECIMAL_POINT = 11,     // "." of a decimal, or the word POINT
    EN_CLASS_DECIMAL_DIGITS = 12,    // the digits (or digit words) after it
    EN_CLASS_UNIT = 13,              // a unit of measure (table_index: the unit)
    EN_CLASS_UNIT_PER = 14,          // "/" between two units, read "per"
    EN_CLASS_TIME_COLON = 15,        // ":" of a time of day
    EN_CLASS_TIME_MINUTES = 16,      // minutes of a time
    EN_CLASS_TIME_HOUR = 17,         // hour of a time
    EN_CLASS_TIME_AM_PM = 18,        // "AM" or "PM" of a time
    EN_CLASS_FRACTION_SLASH = 19,    // "/" of a fraction
    EN_CLASS_URL_DOT = 20,           // "." inside a web address
    EN_CLASS_URL_COLON = 21,         // ":" inside a web address
    EN_CLASS_URL_KEYWORD = 22,       // HTTP, HTTPS, WWW or HTML
    EN_CLASS_URL_DOMAIN = 23,        // top-level domain (table_index: the domain)
    EN_CLASS_MONEY = 24,             // an amount with its currency sign (table_index: the currency)
    EN_CLASS_CURRENCY = 25,          // a currency written after a number
    EN_CLASS_NEGATIVE_MONEY = 26,    // an amount with its currency sign after "-"
    EN_CLASS_ABBREVIATION = 27,      // table_index: the abbreviation
    EN_CLASS_PHONE_GROUP = 28,       // a digit group of a telephone number
    EN_CLASS_PHONE_AREA = 29,        // its area code in parentheses
    EN_CLASS_PHONE_SEPARATOR = 30,   // ",", "-", "." or "/" between its groups
    EN_CLASS_DATE_SEPARATOR = 31,
    EN_CLASS_DATE_DAY = 32,
    EN_CLASS_DATE_MONTH = 33,        // table_index: the month name
    EN_CLASS_DATE_YEAR = 34,
    EN_CLASS_INITIAL = 35,           // a single letter before a period
    EN_CLASS_INITIAL_PERIOD = 36,    // that period
    EN_CLASS_SPELLED_LETTER = 37,    // one letter of a token read one character at a time
    EN_CLASS_SPELLED_DIGIT = 38,     // one digit of such a token
    EN_CLASS_APOSTROPHE = 39,        // an apostrophe, joined to the words around it
    EN_CLASS_SPACE = 40,             // a space token (join state 3)
    EN_CLASS_COUNT = 41,
};

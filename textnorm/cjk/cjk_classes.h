// The token classes Korean and Japanese number alike beyond 0 to 6
// (token_classes.h): both rule sets have 38 token classes and agree on these;
// from 14 up Japanese has one more time class (seconds) and the two
// numberings part (korean/ko_classes.h, japanese/ja_classes.h).
#pragma once

#include "textnorm/token_classes.h"

enum {
    CJK_CLASS_SYMBOL = 7,          // a symbol; spoken: an operator, percent or ampersand word
    CJK_CLASS_ALPHANUMERIC = 8,    // ASCII letters (and digits) read one by one
    CJK_CLASS_DECIMAL_POINT = 9,   // "." of a decimal, or the decimal point word
    CJK_CLASS_DECIMAL_DIGITS = 10, // the digits (or digit words) after it
    CJK_CLASS_UNIT = 11,           // a unit symbol (table_index: its place in the unit list)
    CJK_CLASS_UNIT_PER = 12,       // "/" between two units
    CJK_CLASS_TIME_COLON = 13,     // ":" of a time of day
    CJK_CLASS_SPACE = 37,          // a space token (join state 3)
    CJK_CLASS_COUNT = 38,
};

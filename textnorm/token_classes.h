// Token classes every language numbers alike: the values 0 to 6 of a
// token's token_class. Each language numbers its other classes itself, in
// its own folder (english/en_classes.h, european/german/de_classes.h, ...);
// the same number means different things in different languages from 7 up.
#pragma once

enum {
    CLASS_NONE = 0,         // not classified yet
    CLASS_WORD = 1,         // an ordinary word
    CLASS_CUSTOM = 2,       // a custom pronunciation (join state 1)
    CLASS_PUNCTUATION = 3,  // a punctuation mark (join state 2)
    // A cardinal number: written digits, or a spoken number word (with the
    // joining word inside a number, such as AND in ONE HUNDRED AND FIVE).
    CLASS_CARDINAL = 4,
    CLASS_NEGATIVE = 5,  // a negative number: "-" and digits
    CLASS_RANGE = 6,     // the dash or tilde between the two numbers of a range
};

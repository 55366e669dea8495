// The class weights the Korean and Japanese classify rules share.
#include "textnorm/cjk/cjk_class_weights.h"

// Every class weighs 2 but an unclassified token, an ordinary word, the
// digits after a decimal point and a space.
constexpr class_weight_table<CJK_CLASS_COUNT> CJK_CLASS_WEIGHTS = class_weights_but<CJK_CLASS_COUNT>(
    2, {{CLASS_NONE, 0.0f}, {CLASS_WORD, 0.1f}, {CJK_CLASS_DECIMAL_DIGITS, 5}, {CJK_CLASS_SPACE, 0.5f}});

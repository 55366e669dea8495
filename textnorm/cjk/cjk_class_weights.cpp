// The class weights the Korean and Japanese classify rules share.
#include "textnorm/cjk/cjk_class_weights.h"

const float CJK_CLASS_WEIGHTS[CJK_CLASS_COUNT] = {
    0.0f, 0.1f, 2, 2, 2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 2,
    2,    2,    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0.5f};

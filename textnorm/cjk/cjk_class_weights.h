// The class weights the Korean and Japanese classify rules share (both rule
// sets have 38 token classes).
#pragma once

#include "textnorm/cjk/cjk_classes.h"

// Indexed by token class 0..37.
extern const float CJK_CLASS_WEIGHTS[CJK_CLASS_COUNT];


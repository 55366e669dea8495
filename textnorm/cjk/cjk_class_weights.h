// The class weights the Korean and Japanese classify rules share (both rule
// sets have 38 token classes).
#pragma once

#include "textnorm/cjk/cjk_classes.h"
#include "textnorm/rules.h"

// By token class, 0..37.
extern const class_weight_table<CJK_CLASS_COUNT> CJK_CLASS_WEIGHTS;


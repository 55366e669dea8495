// The class weights the Korean and Japanese classify rules share (both rule
// sets have 38 token classes).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { CJK_CLASS_COUNT = 38 };

// Indexed by token class 0..37.
extern const float CJK_CLASS_WEIGHTS[CJK_CLASS_COUNT];

#ifdef __cplusplus
}
#endif

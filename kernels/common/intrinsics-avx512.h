// The compiler's intrinsics, for the AVX-512F files. GCC 12 reports the
// deliberately undefined pass-through operand inside several AVX-512F
// intrinsics as (maybe-)uninitialised (a known false positive); the warnings are
// silenced for the intrinsic headers only. Include this before any other
// header that may bring in the intrinsics.
#pragma once

#pragma GCC diagnostic push
#ifndef __clang__  // a GCC warning only; clang reports the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

// Sizes computed from model-file fields. Each saturates at INT64_MAX instead
// of overflowing, so a huge field gives a size that every "fits in what is
// left" check refuses rather than a wrapped one that passes.
#pragma once

#include <stdint.h>

static inline int64_t size_mul(int64_t a, int64_t b) {
    int64_t r;
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) return INT64_MAX;
    return r;
}

static inline int64_t size_mul3(int64_t a, int64_t b, int64_t c) { return size_mul(size_mul(a, b), c); }

static inline int64_t size_add(int64_t a, int64_t b) {
    int64_t r;
    if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &r)) return INT64_MAX;
    return r;
}

// The input rule of the quantised product's integer levels, written from
// the format rules: one group of 8 inputs to 8-bit codes over its range.
#pragma once

#include <stdint.h>

// One group's 8-bit input codes, minimum, step and left-to-right sum: min
// and max by fminf / fmaxf chains, step = (max - min) / 255, codes = low 8
// bits of lroundf((x - min) / step) (code 0 for a NaN input or when step is
// 0), all in single precision.
void qgroup_reference_quantise(const float x[8], uint8_t q[8], float *min, float *step, float *sum);

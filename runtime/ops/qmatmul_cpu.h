// The CPU operator of the quantised product (operator 32) by bit width: what
// op_qmatmul_cpu runs for each width that has groups, with the kernels of
// one level's configuration (dev->config->qmatmul for the device's own).
// Each splits its work over the device's pool; results do not depend on the
// thread count.
#pragma once

#include <stdint.h>

#include "runtime/cpu/cpu_device.h"

// One input row: y (16 * blocks floats) gets the width's contribution
// added. x8 holds the width's gathered inputs, 8 per group.
void qmatmul_cpu_qmv(const cpu_device *dev, const cpu_qmatmul_config *q, int32_t w, const float *x8,
                     const uint32_t *pairs, const uint8_t *codes, int32_t groups, int32_t blocks, float *y);

// Several input rows: tiles [block][row][16] get the width's contribution
// added. xg holds the width's inputs as [group][row][8]; group_scratch has
// scratch.group_bytes per (row, group), tile_scratch scratch.tile_bytes per
// (thread, row) aligned to scratch.tile_align (null when tile_bytes is 0).
void qmatmul_cpu_qmm(const cpu_device *dev, const cpu_qmatmul_config *q, int32_t w, const float *xg,
                     const uint32_t *pairs, const uint8_t *codes, int32_t groups, int32_t blocks, int32_t rows,
                     void *group_scratch, void *tile_scratch, float *tiles);
